/*
 * Reads and writes values in private profile files through the Win32 calls, and answers the
 * working directory, falling back to ".".
 */
#include "app/profile_store_win.h"

#include <windows.h>

std::wstring PrivateProfileStore::Read(const std::wstring& path, const std::wstring& section,
                                       const std::wstring& key) {
    // 260 units: a longer value comes back cut to 259 characters.
    wchar_t buffer[260] = {};
    GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer, 260, path.c_str());
    return buffer;
}

int PrivateProfileStore::Write(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& value) {
    if (WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str()))
        return 1;
    // Write answers 1 on success, otherwise the Win32 error code.
    return static_cast<int>(GetLastError());
}

std::wstring CurrentDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    // Zero means the call failed, and MAX_PATH or more means the path did not fit; both give ".".
    if (n == 0 || n >= MAX_PATH) return L".";
    return buffer;
}
