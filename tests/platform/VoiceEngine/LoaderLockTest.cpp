// The engine is made and deleted inside a library's entry point, where the
// loader lock is held: it must neither start nor wait for a thread there.
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

DWORD WINAPI Unload(LPVOID module)
{
    FreeLibrary(static_cast<HMODULE>(module));
    return 0;
}

TEST(VoiceEngineLoaderLockTest, EngineMadeAndDeletedUnderTheLoaderLockWhileItsThreadRuns)
{
    HMODULE probe = LoadLibraryW(L"VoiceEngineLoaderProbe.dll");
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(1, VETest_WaitIdle(0)) << "making the engine starts no thread";
    auto start = reinterpret_cast<int(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(probe, "ProbeStartPlayout")));
    ASSERT_NE(nullptr, start);
    ASSERT_EQ(0, start());
    Sleep(100);
    EXPECT_EQ(0, VETest_WaitIdle(0)) << "the audio thread runs";

    HANDLE unloader = CreateThread(nullptr, 0, Unload, probe, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(unloader, 15000)) << "unloading hung on the engine's thread";
    CloseHandle(unloader);
    // Closing the devices can take seconds on a loaded machine.
    EXPECT_EQ(1, VETest_WaitIdle(10000)) << "the thread ends by itself once its engine is gone";
}

} // namespace
