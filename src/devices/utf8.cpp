/*
 * Converts UTF-16 and wide texts to UTF-8 and reads NUL-padded fixed-size fields; AppendUtf8
 * writes each code point as one to four bytes.
 */
#include "devices/utf8.h"

#include <cstdint>

namespace {

// Callers pass at most 0x10FFFF; U+00E9, for example, becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one forms one code point: 0xD83D, 0xDE00 gives
        // 0x1F600, written as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    // With a 16-bit wchar_t the units go through the UTF-16 path so pairs are joined; otherwise
    // each unit is a code point, and anything above 0x10FFFF or in the surrogate range becomes
    // U+FFFD.
    if (sizeof(wchar_t) == 2) {
        std::u16string units(text.begin(), text.end());
        return Utf16ToUtf8(units);
    }
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const uint32_t c = static_cast<uint32_t>(w);
        AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFDu : c);
    }
    return out;
}

std::string FieldText(const char* field, size_t size) {
    // The field needs no NUL: a full field yields all size bytes.
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}
