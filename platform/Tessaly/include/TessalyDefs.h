// Export macros of the framework library.
//
// TESSALY_API marks what the framework library itself defines and exports.
// CM_VALUE_API marks the framework's value types, whose inline members every
// user compiles: Sonvale (SONVALE_BUILD) exports them again under their
// decorated names, other users import them, and the framework library itself
// only exports its out-of-line members (each marked TESSALY_API).
#pragma once

#if !defined(_WIN32)
#define TESSALY_API
#elif defined(TESSALY_BUILD)
#define TESSALY_API __declspec(dllexport)
#else
#define TESSALY_API __declspec(dllimport)
#endif

#if !defined(_WIN32) || defined(TESSALY_BUILD)
#define CM_VALUE_API
#elif defined(SONVALE_BUILD)
#define CM_VALUE_API __declspec(dllexport)
#else
#define CM_VALUE_API __declspec(dllimport)
#endif

// Value classes with virtual operations (the timer interfaces): Sonvale
// exports them as it does the others, but every other user compiles their
// inline members and their table of operations itself, so that a program
// that uses the framework's timers does not have to import them from Sonvale.
#if defined(_WIN32) && defined(SONVALE_BUILD)
#define CM_VALUE_VIRTUAL_API __declspec(dllexport)
#else
#define CM_VALUE_VIRTUAL_API
#endif

// GCC exports no inline member of an exported class, so Sonvale compiles
// the value types' inline members once, out of line, in the one unit that
// defines CM_EMIT_VALUE_MEMBERS, and exports them from there; its other units
// see declarations only. Every other user compiles the members inline.
#if defined(_WIN32) && defined(SONVALE_BUILD)
#define CM_VALUE_INLINE
#define CM_VALUE_OUT_OF_LINE 1
#else
#define CM_VALUE_INLINE inline
#endif
#if !defined(CM_VALUE_OUT_OF_LINE) || defined(CM_EMIT_VALUE_MEMBERS)
#define CM_VALUE_DEFINE_MEMBERS 1
#endif

// The members of an interface whose inline members only set the table of
// operations: construction, copy and destruction, and an assignment that
// does nothing. CM_INTERFACE_MEMBERS declares them inside the class,
// CM_DEFINE_INTERFACE_MEMBERS defines them beside it.
#define CM_INTERFACE_MEMBERS(Name)                                                                                     \
    Name();                                                                                                           \
    Name(const Name&);                                                                                                \
    virtual ~Name();                                                                                                  \
    Name& operator=(const Name&)
#define CM_DEFINE_INTERFACE_MEMBERS(Name)                                                                              \
    CM_VALUE_INLINE Name::Name() = default;                                                                           \
    CM_VALUE_INLINE Name::Name(const Name&) = default;                                                                \
    CM_VALUE_INLINE Name::~Name() = default;                                                                          \
    CM_VALUE_INLINE Name& Name::operator=(const Name&) = default

#if !defined(_WIN32) && !defined(__cdecl)
#define __cdecl
#endif
