// Conversion of Chinese text stored in code page 936 (GBK) to UTF-16, independent of the
// system's ANSI code page.
#pragma once

#include <cstddef>

namespace ridgeon {

// Converts `length` bytes into at most `maxUnits` UTF-16 units; returns the number written.
// Invalid sequences become U+FFFD. No terminating zero is added.
size_t GbkToUtf16(const char* bytes, size_t length, char16_t* out, size_t maxUnits);

}  // namespace ridgeon
