/*
 * Formats one diagnostic line into a fixed buffer and sends it to the debugger output; the Win32
 * failure helper goes through the same formatter.
 */
#include "app/debug_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

void DebugLog(const wchar_t* format, ...) {
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(line, 1023, format, args);
    va_end(args);
    // A negative answer means the text was cut, so the line keeps its first 1023 characters.
    if (n < 0) n = 1023;
    line[n] = L'\0';
    OutputDebugStringW(line);
}

void DebugLogWin32Failure(const wchar_t* tag, const wchar_t* what, unsigned long error) {
    DebugLog(L"%ls%ls failed (Win32 error=%lu).\r\n", tag, what, error);
}
