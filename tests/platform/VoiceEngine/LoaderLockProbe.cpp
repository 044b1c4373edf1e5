// A library that makes an engine while it loads and deletes it while it
// unloads, both under the loader lock, as the client library does.
#include "GipsVoiceEngine.h"

#include <windows.h>

namespace {
GIPSVoiceEngine* g_engine = nullptr;
}

// Starts playout on a new channel, which starts the engine's audio thread.
extern "C" __declspec(dllexport) int __cdecl ProbeStartPlayout()
{
    int channel = g_engine->GIPSVE_CreateChannel();
    return g_engine->GIPSVE_StartPlayout(channel);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_engine = GetNewVoiceEngineLib();
        return g_engine && g_engine->GIPSVE_Init(0, 0, 0, 0, 0, 1) == 0;
    }
    if (reason == DLL_PROCESS_DETACH) {
        DeleteVoiceEngineLib(g_engine);
        g_engine = nullptr;
    }
    return TRUE;
}
