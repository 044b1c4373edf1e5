/*
 * Finds the module that holds this code, builds paths beside it and loads resources for the
 * library. LoadResourceLibrary keeps the optional DLL's handle in one global, and ResourceModule
 * picks that handle or the module's own for each text, bitmap and icon. FindModuleResource
 * bypasses that choice.
 */
#include "AudioResources.h"
#include "AudioStrings.h"

#include <cstdlib>

namespace {

// Written only at attach and detach, while no other thread of the library runs.
HMODULE g_resourceLibrary = nullptr;

HMODULE ResourceModule()
{
    return g_resourceLibrary ? g_resourceLibrary : GetAudioModuleHandle();
}

} // namespace

HMODULE GetAudioModuleHandle()
{
    HMODULE module = nullptr;
    // The function's own address identifies the module. The reference count stays unchanged, so
    // the caller must not free the handle.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&GetAudioModuleHandle), &module);
    return module;
}

int GetModulePath(const wchar_t* name, const wchar_t* extension, wchar_t* path)
{
    wchar_t modulePath[MAX_PATH] = L"";
    GetModuleFileNameW(GetAudioModuleHandle(), modulePath, MAX_PATH);
    wchar_t drive[_MAX_DRIVE], folder[_MAX_DIR];
    // Drive and folder are kept, name and extension dropped: C:\App\Some.dll with Pellar and .DLL
    // gives C:\App\Pellar.DLL.
    _wsplitpath_s(modulePath, drive, _MAX_DRIVE, folder, _MAX_DIR, nullptr, 0, nullptr, 0);
    path[0] = L'\0';
    AppendWideString(path, drive, MAX_PATH);
    AppendWideString(path, folder, MAX_PATH);
    AppendWideString(path, name, MAX_PATH);
    AppendWideString(path, extension, MAX_PATH);
    return 1;
}

HMODULE LoadResourceLibrary(HMODULE fallback)
{
    g_resourceLibrary = nullptr;
    wchar_t path[MAX_PATH];
    GetModulePath(L"Pellar", L".DLL", path);
    g_resourceLibrary = LoadLibraryW(path);
    // The fallback is handed back but not stored, so GetResourceLibrary still returns null after a
    // failed load.
    return g_resourceLibrary ? g_resourceLibrary : fallback;
}

void FreeResourceLibrary()
{
    if (g_resourceLibrary)
        FreeLibrary(g_resourceLibrary);
    g_resourceLibrary = nullptr;
}

HMODULE GetResourceLibrary()
{
    return g_resourceLibrary;
}

int LoadResString(unsigned int id, wchar_t* buffer, int size)
{
    return LoadStringW(ResourceModule(), id, buffer, size);
}

HBITMAP LoadResBitmap(WORD id)
{
    return LoadBitmapW(ResourceModule(), MAKEINTRESOURCEW(id));
}

HICON LoadResIcon(WORD id)
{
    return static_cast<HICON>(LoadImageW(ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
}

int FindModuleResource(const wchar_t* type, WORD id, const void** data, DWORD* size)
{
    if (!type || !data || !size)
        return 0;
    HMODULE module = GetAudioModuleHandle();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found)
        return 0;
    HGLOBAL loaded = LoadResource(module, found);
    // The pointer refers to the mapped module: nothing has to be freed, and it lasts while the
    // module stays loaded.
    const void* locked = loaded ? LockResource(loaded) : nullptr;
    if (!locked)
        return 0;
    *data = locked;
    *size = SizeofResource(module, found);
    return 1;
}
