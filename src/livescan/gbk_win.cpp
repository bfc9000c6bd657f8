/*
 * Converts code-page-936 text to UTF-16 with the Windows converter; when the text is longer than
 * the caller's room it is cut to fit instead of failing.
 */
#include <windows.h>

#include "livescan/gbk.h"

namespace ridgeon {

size_t GbkToUtf16(const char* bytes, size_t length, char16_t* out, size_t maxUnits) {
    if (maxUnits == 0 || length == 0) return 0;
    // A first call without an output buffer returns how many UTF-16 units the whole text needs;
    // zero or less means the bytes could not be converted, and nothing is written.
    int needed = MultiByteToWideChar(936, 0, bytes, static_cast<int>(length), nullptr, 0);
    if (needed <= 0) return 0;
    if (static_cast<size_t>(needed) <= maxUnits) {
        return static_cast<size_t>(MultiByteToWideChar(936, 0, bytes, static_cast<int>(length),
                                                       reinterpret_cast<wchar_t*>(out),
                                                       static_cast<int>(maxUnits)));
    }
    // Too long for the room given: convert the whole text and keep the part that fits.
    wchar_t* all = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, needed * sizeof(wchar_t)));
    if (!all) return 0;
    MultiByteToWideChar(936, 0, bytes, static_cast<int>(length), all, needed);
    // Only the first maxUnits units of the full conversion are copied, so the result is always
    // exactly maxUnits here.
    for (size_t i = 0; i < maxUnits; ++i) out[i] = static_cast<char16_t>(all[i]);
    HeapFree(GetProcessHeap(), 0, all);
    return maxUnits;
}

}  // namespace ridgeon
