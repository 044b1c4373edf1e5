// Corbel: the root library that Quadrel links against. Relocatable handles and
// pointer blocks, memory operations, the resources of every registered module,
// text helpers and C-style allocation. Single-threaded like its callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

#ifdef CORBEL_BUILD
#define CORBELAPI extern "C" __declspec(dllexport)
#else
#define CORBELAPI extern "C" __declspec(dllimport)
#endif

// A relocatable block: a pointer to the block's master pointer. Dereference it
// again after every call that may resize it.
typedef char** Handle;

constexpr uint32_t kBMZeroFill = 2;  // allocation flag: the new bytes are zero
constexpr int16_t kBMNoError = 0;
constexpr int16_t kBMMemFull = -108; // the last allocation failed
constexpr int16_t kBMBadHandle = -109;

// Handles and pointer blocks. Each allocation call sets what BMError reports.
CORBELAPI Handle BMAllocateHandle(size_t size, uint32_t flags);
CORBELAPI int16_t BMReallocHandle(Handle handle, size_t size); // new bytes are zero
CORBELAPI size_t BMGetHandleSize(Handle handle);                // 0 for null
CORBELAPI void BMKillHandle(Handle handle);
CORBELAPI void* BMAllocatePtr(size_t size, uint32_t flags);
CORBELAPI void BMKillPtr(void* block);
CORBELAPI int16_t BMError();

// Memory operations; source first, as the Toolbox's block moves.
CORBELAPI void BNFillMemory(void* destination, size_t size, uint8_t value);
CORBELAPI void BNCopyMemory(const void* source, void* destination, size_t size);
CORBELAPI void BNMoveMemory(const void* source, void* destination, size_t size); // overlap allowed
CORBELAPI int BNCompareMemory(const void* a, const void* b, size_t size);        // 0 when equal

// Resources of the registered modules, searched in the order of registration.
CORBELAPI BOOL RSAddModule(HMODULE module);
CORBELAPI void RSRemoveModule(HMODULE module);
// The first registered module holding the resource, or null.
CORBELAPI HMODULE RSSearchResource(const char* type, const char* name);
// A new handle with the payload of a counted resource (a 4-byte little-endian
// length, then that many bytes); null when missing or when the length does not
// fit the resource.
CORBELAPI Handle RSLoadResource(const char* type, const char* name);

// Text helpers (ANSI).
// Copies at most size - 1 characters and terminates; returns the length copied.
CORBELAPI size_t CHTruncate(const char* source, char* destination, size_t size);
CORBELAPI char* CHCopyC(const char* source, char* destination); // returns destination
CORBELAPI char* CHSearchCharLeft(const char* text, char c);     // first occurrence or null
CORBELAPI char* CHSearchCharRight(const char* text, char c);    // last occurrence or null
CORBELAPI void CHtoLower(char* text);
// Converts length UTF-16 units (-1: up to the terminator) into at most size
// bytes, not terminated; returns the bytes written. code 0 is the ANSI code page.
CORBELAPI int CHUnicode2ANSI(const wchar_t* text, int length, char* buffer, int size, int code, int flags,
                             BOOL noCache);

CORBELAPI void* Qx_malloc(size_t size);
CORBELAPI void Qx_free(void* block);
