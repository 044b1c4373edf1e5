// Library entry: loads the resource library and creates the voice-engine
// wrapper at attach; deletes the wrapper and frees the library at detach.
// The host must delete its controllers before unloading the library; the
// library never deletes a controller on its own.
#include "AudioGIPSChannel.h"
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
        CAudioGIPSChannel::CreateInstance();
        break;
    case DLL_PROCESS_DETACH:
        AudioTrace(0, L"SONVALE DLL_PROCESS_DETACH begin");
        CAudioGIPSChannel::DeleteInstance();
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
