// Library entry: loads the resource library at attach and frees it at detach.
// The host must delete its controllers before unloading the library; the
// library never deletes a controller on its own.
#include "AudioMedia.h"
#include "WindowSupport.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        AudioTrace(0, L"SONVALE DLL_PROCESS_ATTACH");
        DisableThreadLibraryCalls(instance);
        LoadResourceLibrary(instance);
        break;
    case DLL_PROCESS_DETACH:
        AudioTrace(0, L"SONVALE DLL_PROCESS_DETACH begin");
        AudioTrace(0, L"KzRleaseResDll begin");
        FreeResourceLibrary();
        CWindowModule::Term();
        AudioTrace(0, L"SONVALE DLL_PROCESS_DETACH end");
        break;
    default:
        break;
    }
    return TRUE;
}
