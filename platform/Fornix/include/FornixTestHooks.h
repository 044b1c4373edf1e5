// Test hooks of the UI skin library stand-in; not part of the library's own
// interface (exported by name). The log keeps the last kFornixLogCapacity
// calls of the ordinal entries, in order.
#pragma once

#include "Fornix.h"

extern "C" {
constexpr int kFornixLogCapacity = 4096;

struct FornixCall {
    int ordinal;        // the entry's ordinal
    const void* object; // the helper, button or combo box; null for free entries
    HWND window;        // the window concerned, null when none is known yet
    UINT message;       // handlers: the message
    INT_PTR arg1;       // handlers: wParam; setters and free entries: their first value
    INT_PTR arg2;       // handlers: lParam; the second value
    wchar_t text[64];   // message box: its text, cut
};

// Empties the log and drops every script; skinning on again.
FORNIX_API void __cdecl FornixTest_Reset();
// Copies up to capacity calls, oldest first; returns how many the log holds.
FORNIX_API int __cdecl FornixTest_Calls(FornixCall* calls, int capacity);
// The frame helpers' gate (on at load).
FORNIX_API void __cdecl FornixTest_SetSkinning(BOOL on);
// From now on the frame handler of message leaves the handled flag at
// handled and returns result, whatever it would have done.
FORNIX_API void __cdecl FornixTest_ScriptFrameMessage(UINT message, BOOL handled, LRESULT result);
// While answer is 0 the control-colour handler answers nothing (clears the flag).
FORNIX_API void __cdecl FornixTest_SetCtlColorAnswer(BOOL answer);
}
