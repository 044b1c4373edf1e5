// The stand-in's one entry: the version of the library, for hosts that want
// to see it loaded.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD __cdecl VossikVersion()
{
    return 0x00010000;
}
