// The library entry: version check and registration with Corbel on load,
// removal on unload.
#include "QuadrelPrivate.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return QuadrelAttach(module);
    case DLL_PROCESS_DETACH:
        QuadrelDetach(module);
        return TRUE;
    default:
        return TRUE;
    }
}
