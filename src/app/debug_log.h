// Diagnostics: single English lines to the debugger output ("[Tag] text\r\n").
#pragma once

// printf-style; the caller's format carries the tag and the line end.
void DebugLog(const wchar_t* format, ...);
// "<what> failed (Win32 error=<code>).\r\n" after the tag.
void DebugLogWin32Failure(const wchar_t* tag, const wchar_t* what, unsigned long error);
