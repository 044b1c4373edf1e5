// Where the library finds files and resources: its own folder, and the
// optional resource library "Pellar.DLL" beside it, preferred for texts,
// bitmaps and icons while it is loaded.
#pragma once

#include <windows.h>

// The module this code is linked into (the library, or a test program).
HMODULE GetAudioModuleHandle();

// Full path of name + extension in the library's folder (MAX_PATH characters); always 1.
int GetModulePath(const wchar_t* name, const wchar_t* extension, wchar_t* path);

// Loads "Pellar.DLL" from the library's folder; its handle, or fallback when missing.
HMODULE LoadResourceLibrary(HMODULE fallback);
void FreeResourceLibrary();
HMODULE GetResourceLibrary();

// Load from the resource library when loaded, else from this module; the
// system loaders' results (0 or null when missing).
int LoadResString(unsigned int id, wchar_t* buffer, int size);
HBITMAP LoadResBitmap(WORD id);
HICON LoadResIcon(WORD id);

// Finds, loads and locks a resource of this module only; 1 with both outputs
// set, 0 otherwise (outputs untouched).
int FindModuleResource(const wchar_t* type, WORD id, const void** data, DWORD* size);
