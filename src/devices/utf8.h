// Texts from pads and windows as UTF-8. Platform-neutral.
#pragma once

#include <cstddef>
#include <string>

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, size_t length);
inline std::string Utf16ToUtf8(const std::u16string& text) {
    return Utf16ToUtf8(text.data(), text.size());
}
// A fixed-size text field of a library's record: up to its NUL or the field's end.
std::string FieldText(const char* field, size_t size);
// A wide text (UTF-16 on Windows, UTF-32 elsewhere) to UTF-8; what is not a valid code point
// becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);
