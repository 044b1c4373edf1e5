// The call log and the scripts behind the test hooks. One lock guards both;
// the entries are called from the window threads (and, for the buttons'
// active mark, from any thread).
#include "FornixInternal.h"

#include <cwchar>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Entries append what they were called with to a bounded log and ask here for the answers a test
// has scripted; the FornixTest_ functions read the log and set those answers. A frame message
// without a script gets no answer here, which leaves its handler to act by itself. Both switches
// start on, and a reset brings back that starting state, so a test that begins with one sees
// nothing of an earlier test.
struct FrameScript {
    BOOL handled;
    LRESULT result;
};

std::mutex g_lock;
std::deque<FornixCall> g_calls;
std::map<UINT, FrameScript> g_frameScripts;
BOOL g_skinning = TRUE;
BOOL g_ctlColorAnswer = TRUE;

} // namespace

void LogCall(int ordinal, const void* object, HWND window, UINT message, INT_PTR arg1, INT_PTR arg2,
             const wchar_t* text)
{
    FornixCall call = {ordinal, object, window, message, arg1, arg2, {}};
    // The empty braces zeroed call.text and the copy stops one short of its size, so a longer text
    // is cut but still ends in a null.
    if (text)
        wcsncpy(call.text, text, sizeof call.text / sizeof call.text[0] - 1);
    std::lock_guard<std::mutex> guard(g_lock);
    // At capacity the oldest call gives way to the new one.
    if (g_calls.size() == kFornixLogCapacity)
        g_calls.pop_front();
    g_calls.push_back(call);
}

BOOL SkinningOn()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_skinning;
}

bool ScriptedFrameAnswer(UINT message, BOOL* handled, LRESULT* result)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto script = g_frameScripts.find(message);
    if (script == g_frameScripts.end())
        return false;
    *handled = script->second.handled;
    *result = script->second.result;
    return true;
}

BOOL CtlColorAnswers()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_ctlColorAnswer;
}

void __cdecl FornixTest_Reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.clear();
    g_frameScripts.clear();
    g_skinning = TRUE;
    g_ctlColorAnswer = TRUE;
}

int __cdecl FornixTest_Calls(FornixCall* calls, int capacity)
{
    std::lock_guard<std::mutex> guard(g_lock);
    int count = static_cast<int>(g_calls.size());
    // A null calls pointer skips the copy; the returned count may exceed capacity.
    for (int i = 0; calls && i < count && i < capacity; ++i)
        calls[i] = g_calls[i];
    return count;
}

void __cdecl FornixTest_SetSkinning(BOOL on)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_skinning = on;
}

void __cdecl FornixTest_ScriptFrameMessage(UINT message, BOOL handled, LRESULT result)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_frameScripts[message] = {handled, result};
}

void __cdecl FornixTest_SetCtlColorAnswer(BOOL answer)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_ctlColorAnswer = answer;
}
