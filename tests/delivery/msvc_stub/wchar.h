/* The one thing Ridgeon.h takes from <wchar.h>, as Microsoft's C library defines it; lets the
 * headers be checked in Microsoft's dialect without that library. */
#ifndef SIGVANE_MSVC_STUB_WCHAR_H
#define SIGVANE_MSVC_STUB_WCHAR_H
#ifndef __cplusplus
typedef unsigned short wchar_t;
#endif
#endif
