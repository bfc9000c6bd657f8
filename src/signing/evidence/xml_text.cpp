#include "signing/evidence/xml_text.h"

#include <cstdint>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Decodes one code point at `p`; answers the bytes it took (at least 1) and sets `c`, or
// 0xFFFFFFFF for a byte that starts no valid sequence (overlong forms, surrogates and values
// above U+10FFFF are invalid).
size_t DecodeUtf8(const unsigned char* p, size_t left, uint32_t& c) {
    const unsigned char b = p[0];
    c = 0xFFFFFFFFu;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    size_t n;
    uint32_t value, least;
    if ((b & 0xE0) == 0xC0) {
        n = 2, value = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, value = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, value = b & 0x07, least = 0x10000;
    } else {
        return 1;
    }
    if (left < n) return 1;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    c = value;
    return n;
}

bool XmlAllows(uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

}  // namespace

void AppendXmlEscaped(std::string& out, const char* utf8, size_t length, bool attribute) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (i < length) {
        uint32_t c;
        const size_t n = DecodeUtf8(p + i, length - i, c);
        if (c == 0xFFFFFFFFu || !XmlAllows(c)) {
            out += kReplacement;
        } else {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            case '\r': out += "&#13;"; break;  // a literal CR would become LF when parsed
            default: out.append(utf8 + i, n); break;
            }
        }
        i += n;
    }
}
