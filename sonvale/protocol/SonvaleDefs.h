// Class export macro of this library. The classes it exports (the session
// information types and the session interfaces) are shared with the host
// and the session library; the session library compiles the same headers
// with DRUMVEL_BUILD and defines only its own members.
#pragma once

#if !defined(_WIN32) || defined(DRUMVEL_BUILD)
#define SONVALE_CLASS_API
#elif defined(SONVALE_BUILD)
#define SONVALE_CLASS_API __declspec(dllexport)
#else
#define SONVALE_CLASS_API __declspec(dllimport)
#endif

// GCC exports no inline member of an exported class: this library compiles
// the shared classes' inline members once, out of line, in the unit that
// defines MM_EMIT_SHARED_MEMBERS; its other units see declarations only. The
// session library and every other user compile them inline.
#if defined(_WIN32) && defined(SONVALE_BUILD)
#define MM_SHARED_INLINE
#define MM_SHARED_OUT_OF_LINE 1
#else
#define MM_SHARED_INLINE inline
#endif
#if !defined(MM_SHARED_OUT_OF_LINE) || defined(MM_EMIT_SHARED_MEMBERS)
#define MM_DEFINE_SHARED_MEMBERS 1
#endif

#if !defined(_WIN32) && !defined(__cdecl)
#define __cdecl
#endif
