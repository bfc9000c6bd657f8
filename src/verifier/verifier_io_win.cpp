// Files and the console on Windows: wide paths, and the report written to a console as UTF-16
// so that a document title in any language shows as it is.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "verifier/verifier_io.h"
#include "verifier/win_text.h"

namespace sigverify {

bool ReadWholeFile(const std::string& path, size_t limit, Bytes& bytes, std::string& error) {
    HANDLE f = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    bytes.clear();
    uint8_t buffer[64 * 1024];
    DWORD n = 0;
    bool ok = true;
    for (;;) {
        if (!ReadFile(f, buffer, sizeof buffer, &n, nullptr)) {
            error = SystemMessage(GetLastError());
            ok = false;
            break;
        }
        if (n == 0) break;
        if (bytes.size() + n > limit) {
            error = "the file is larger than " + std::to_string(limit) + " bytes";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    CloseHandle(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, ByteView bytes, std::string& error) {
    HANDLE f = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size - done, 1u << 20));
        if (!WriteFile(f, bytes.data + done, chunk, &n, nullptr) || n == 0) {
            error = SystemMessage(GetLastError());
            ok = false;
            break;
        }
        done += n;
    }
    if (!CloseHandle(f) && ok) {
        error = SystemMessage(GetLastError());
        ok = false;
    }
    return ok;
}

namespace {

void Print(DWORD which, FILE* stream, const std::string& text) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode)) {
        const std::wstring w = WideFromUtf8(text);
        DWORD written = 0;
        WriteConsoleW(h, w.data(), DWORD(w.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void PrintOut(const std::string& text) { Print(STD_OUTPUT_HANDLE, stdout, text); }
void PrintError(const std::string& text) {
    std::fflush(stdout);
    Print(STD_ERROR_HANDLE, stderr, text);
}

}  // namespace sigverify
