// The built library loaded by name, as the meeting application loads it.
#include "MmAudioApi.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

namespace {

const char* const kExports[] = {
#include "SonvaleExports.inc"
};

class SonvaleDllTest : public RegistryFixture
{
protected:
    // The base fixture is set up before the library loads and torn down after it is freed, so the
    // library's whole life falls within the registry fixture's.
    void SetUp() override
    {
        RegistryFixture::SetUp();
        m_module = LoadLibraryW(L"Sonvale.dll");
        ASSERT_NE(nullptr, m_module);
    }
    void TearDown() override
    {
        // A test that frees the library itself sets the handle to null, which keeps this from
        // freeing it a second time.
        if (m_module)
            FreeLibrary(m_module);
        RegistryFixture::TearDown();
    }
    template <typename F>
    F Get(const char* name)
    {
        // The detour through void* lets one template give both function pointers and the plain
        // addresses that the export test compares.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

    // As a member it exists before SetUp runs, so it already captures what the library traces
    // while loading.
    TraceCapture trace;
    HMODULE m_module = nullptr;
};

TEST_F(SonvaleDllTest, ExportsEveryNameOfTheThreeFamilies)
{
    for (const char* name : kExports)
        EXPECT_NE(nullptr, Get<void*>(name)) << name;
    EXPECT_EQ(Get<void*>("MmDestroyModalDialog"), Get<void*>("MmHDestroyModalDialog"));
}

TEST_F(SonvaleDllTest, AttachTracesAndLoadsTheResourceLibrary)
{
    EXPECT_TRUE(trace.Contains("[SONVALE] SONVALE DLL_PROCESS_ATTACH"));
    EXPECT_NE(nullptr, GetModuleHandleW(L"Pellar.DLL"));
    // Freed inside the test so that the detach trace and the unloading of the resource library can
    // be checked before TearDown.
    FreeLibrary(m_module);
    m_module = nullptr;
    EXPECT_TRUE(trace.Contains("SONVALE DLL_PROCESS_DETACH end"));
    EXPECT_EQ(nullptr, GetModuleHandleW(L"Pellar.DLL"));
}

TEST_F(SonvaleDllTest, AHostCreatesDrivesAndDeletesAnAudioClient)
{
    auto newInstance = Get<IAudioClient*(MMAUDIOAPI*)(IMmAudioClientSink*)>("MMNewAudioInstance");
    auto startAudio = Get<int(MMAUDIOAPI*)(const wchar_t*, uint32_t, uint32_t, uint32_t)>("MmStartAudio");
    auto setOption = Get<int(MMAUDIOAPI*)(uint32_t, int32_t*)>("MmSetOption");
    auto getOption = Get<int(MMAUDIOAPI*)(uint32_t, int32_t*)>("MmGetOption");
    auto deleteInstance = Get<void(MMAUDIOAPI*)(uint32_t)>("MMDeleteAudioInstance");
    ASSERT_TRUE(newInstance && startAudio && setOption && getOption && deleteInstance);

    // Starting fails both here, with no instance made, and below, with one; only the second call
    // is checked for its trace.
    EXPECT_EQ(-1, startAudio(L"10.0.0.2", 8, 443, 0));
    ASSERT_NE(nullptr, newInstance(nullptr));
    int32_t value = 3;
    EXPECT_EQ(0, setOption(AUDIO_OPTION_DUPLEX_MODE, &value));
    EXPECT_EQ(L"3", GetString(kDorvaneKey, L"Audio_Option_Mic_Number"));
    // Cleared first, so the 3 expected below can only come from the getter.
    value = 0;
    EXPECT_EQ(0, getOption(AUDIO_OPTION_DUPLEX_MODE, &value));
    EXPECT_EQ(3, value);
    EXPECT_EQ(-1, startAudio(L"10.0.0.2", 8, 443, 0));
    EXPECT_TRUE(trace.Contains("MmStartAudio()"));
    deleteInstance(0);
    EXPECT_TRUE(trace.Contains("MMDeleteAudioInstance(0) , m_pAudioClientCtrl == 1 "));
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl::~CMMAudioClientCtrl()"));
}

} // namespace
