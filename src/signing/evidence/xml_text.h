// Text for XML documents from outside sources (window titles, device strings): UTF-16 and
// UTF-8 that may be invalid, and characters XML 1.0 cannot carry. Platform-neutral.
#pragma once

#include <cstddef>
#include <string>

#include "devices/utf8.h"

// Appends `utf8` escaped for XML 1.0 character data (`attribute` false) or a double-quoted
// attribute value (`attribute` true): & < > " ' as entities; in attributes also tab, line
// feed and carriage return as character references, so that they survive the attribute
// value normalisation. Invalid UTF-8 (each byte of a bad sequence), code points XML 1.0 does
// not allow (C0 controls other than tab, LF, CR; surrogates; U+FFFE, U+FFFF) become U+FFFD.
void AppendXmlEscaped(std::string& out, const char* utf8, size_t length, bool attribute);
inline void AppendXmlEscaped(std::string& out, const std::string& utf8, bool attribute) {
    AppendXmlEscaped(out, utf8.data(), utf8.size(), attribute);
}
