// UTF-8 and UTF-16, status codes and COM references for the verifier's Windows files.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "devices/utf8.h"

namespace sigverify {

inline std::wstring WideFromUtf8(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

inline std::string Utf8FromWide(const wchar_t* w, size_t length) {
    return Utf16ToUtf8(reinterpret_cast<const char16_t*>(w), length);
}

inline std::string Utf8FromWide(const std::wstring& w) { return Utf8FromWide(w.data(), w.size()); }

// An HRESULT or NTSTATUS as "0x8000FFFF".
inline std::string StatusText(long status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// Releases the COM object it holds when it goes.
template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// "text (Win32 error=N)" with the system's message for the error.
inline std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n ? Utf8FromWide(text, n) : std::string("error");
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message + " (Win32 error=" + std::to_string(error) + ")";
}

}  // namespace sigverify
