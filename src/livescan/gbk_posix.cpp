/*
 * Converts GBK bytes to UTF-16 with iconv into a little-endian scratch buffer. Each byte iconv
 * rejects becomes U+FFFD, and conversion resumes after it. The units are then assembled, cut to
 * maxUnits.
 */
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "livescan/gbk.h"

namespace ridgeon {

size_t GbkToUtf16(const char* bytes, size_t length, char16_t* out, size_t maxUnits) {
    if (maxUnits == 0 || length == 0) return 0;
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::vector<char> in(bytes, bytes + length);
    // Every GBK byte yields at most one UTF-16 unit (two-byte characters are in the BMP).
    std::vector<char> converted(length * 2 + 2);
    char* src = in.data();
    size_t srcLeft = length;
    char* dst = converted.data();
    size_t dstLeft = converted.size();
    while (srcLeft > 0) {
        // A result other than -1 means all input was converted. Any other error, such as E2BIG,
        // ends the loop.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // Undecodable or cut-off sequence: a replacement character for the byte.
        ++src;
        --srcLeft;
        // Stops once the scratch buffer has no room for another two-byte unit.
        if (dstLeft < 2) break;
        *dst++ = static_cast<char>(0xFD);
        *dst++ = static_cast<char>(0xFF);
        dstLeft -= 2;
    }
    iconv_close(cd);
    // Twelve output bytes give six units; with maxUnits 4, four are written.
    size_t units = static_cast<size_t>(dst - converted.data()) / 2;
    size_t written = units < maxUnits ? units : maxUnits;
    for (size_t i = 0; i < written; ++i) {
        unsigned char lo = static_cast<unsigned char>(converted[i * 2]);
        unsigned char hi = static_cast<unsigned char>(converted[i * 2 + 1]);
        out[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return written;
}

}  // namespace ridgeon
