/* In place of the library's telephony.h, which on Windows declares every
 * function dllimport and __stdcall for its own DLL: this is a static library,
 * so its functions are plain C functions that no DLL of ours exports. */
#if !defined(_SPANDSP_TELEPHONY_H_)
#define _SPANDSP_TELEPHONY_H_

#define SPAN_DECLARE(type) type
#define SPAN_DECLARE_NONSTD(type) type
#define SPAN_DECLARE_DATA

#endif
