// The hybrid family of the C API as the host sees it: the controller it
// makes, the once-only guards, the values each function forwards, and the
// equipment check beside a running audio controller.
#include "MMAudioClientCtrl.h"
#include "MMHybridClientCtrl.h"
#include "MmApiGlobals.h"
#include "MmAudioApi.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Calls the hybrid C functions and checks what they leave in the API's globals: the controller
// pointer and the flags for initialisation and start. A controller is made first, then
// initialised, then started, and the flags let initialisation and start through once until the
// controller is deleted. Captured trace lines serve as the second witness: a missing line shows
// that a call was stopped before it reached a controller or made a temporary one. The equipment
// checks must leave an engine in use by either family open.
class HybridApiTest : public RegistryFixture
{
protected:
    // Runs even when an ASSERT has left the test early, so no controller leaks into the next test
    // through the globals. The controllers go before the base fixture's clean-up, and deleting
    // must tolerate a controller the test has already deleted.
    void TearDown() override
    {
        MMHDeleteAudioInstance(0);
        MMDeleteAudioInstance(0);
        RegistryFixture::TearDown();
    }
};

class NullHybridSink : public IMmHybridClientSink
{
public:
    void OnNotify(uint32_t, uint32_t) override {}
    void OnRosterNotify(uint32_t, uint32_t) override {}
    void OnMuteNotify(uint32_t, uint32_t) override {}
    void OnSessionSelect(const void*) override {}
    void OnTalking(uint32_t) override {}
};

TEST_F(HybridApiTest, NewInstanceMakesOneControllerAndHandsOutTheObject)
{
    NullHybridSink first, second;
    void* handle = MMHNewAudioInstance(&first);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(static_cast<void*>(m_pHybridClientCtrl), handle);
    EXPECT_EQ(handle, MMHNewAudioInstance(&second)) << "a second call keeps the controller";
    // Deleted here and not left to TearDown, because the two sinks go out of scope before TearDown
    // runs.
    MMHDeleteAudioInstance(0);
    EXPECT_EQ(nullptr, m_pHybridClientCtrl);
}

TEST_F(HybridApiTest, StartsShareOneGuardAndInitialisationComesFirst)
{
    ASSERT_NE(nullptr, MMHNewAudioInstance(nullptr));
    const MmBoSessionInfo bo = {L"sub", 1};
    TraceCapture trace;
    // Without an initialisation the controller has no session and refuses;
    // the guard is set all the same.
    EXPECT_EQ(-1, MmHStartAudioBo(L"127.0.0.1", 9, 80, &bo));
    EXPECT_TRUE(trace.Contains("session dll is error"));
    EXPECT_EQ(1, m_bHybridSessionStart);
    // Drops the first start's "session dll is error", which would otherwise make the check for its
    // absence below fail.
    trace.Clear();
    EXPECT_EQ(-1, MmHStartAudio(L"127.0.0.1", 9, 80, 0));
    EXPECT_TRUE(trace.Contains("MmHStartAudio ERROR, m_pHybridClientCtrl 1, m_bHybridSessionInit 0, m_bHybridSessionStart 1"));
    EXPECT_FALSE(trace.Contains("session dll is error")) << "the second start must not reach the controller";
    MmSessionUserInfo user = {L"Ann", 7, 0, 0, nullptr, nullptr};
    EXPECT_EQ(-1, MmHInitAudioTypeEx(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 1, 2, 3, 1002))
        << "no initialisation after a start";
    // The refused call passed 1002, so a type still at 1001 shows that it never got through to the
    // controller.
    EXPECT_EQ(1001u, m_pHybridClientCtrl->SessionType());
    MMHDeleteAudioInstance(0);
    EXPECT_EQ(0, m_bHybridSessionStart);
}

TEST_F(HybridApiTest, InitialisationIsForwardedOnce)
{
    ASSERT_NE(nullptr, MMHNewAudioInstance(nullptr));
    MmSessionUserInfo user = {L"Ann", 7, 0, 0, nullptr, nullptr};
    EXPECT_EQ(0, MmHInitAudioTypeEx(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 1, 2, 3, 1002));
    EXPECT_EQ(1002u, m_pHybridClientCtrl->SessionType());
    TraceCapture trace;
    // Differs from the first call only in the type, 7 instead of 1002, so a call that slipped
    // through would show in SessionType.
    EXPECT_EQ(-1, MmHInitAudioTypeEx(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 1, 2, 3, 7));
    EXPECT_EQ(1002u, m_pHybridClientCtrl->SessionType()) << "the second initialisation must not reach it";
    EXPECT_TRUE(trace.Contains("MmHInitAudioTypeEx ERROR, m_pHybridClientCtrl 1, m_bHybridSessionInit 1, m_bHybridSessionStart 0"));
    MMHDeleteAudioInstance(0);
    EXPECT_EQ(0, m_bHybridSessionInit);
}

TEST_F(HybridApiTest, FunctionsAnswerTheControllersValues)
{
    ASSERT_NE(nullptr, MMHNewAudioInstance(nullptr));
    // Starts at a value neither option row expects, so a getter that writes nothing is noticed.
    // The second row is covered too: it would still find the 11 of the first.
    int32_t option = -1;
    struct Row {
        const char* name;
        std::function<intptr_t()> call;
        intptr_t expected;
    } rows[] = {
        {"MmHGetOption codec", [&] { MmHGetOption(AUDIO_OPTION_AUDIO_CODEC, &option); return intptr_t(option); }, 11},
        {"MmHGetOption speaker mode", [&] { MmHGetOption(AUDIO_OPTION_SPEAKER_MODE, &option); return intptr_t(option); }, 0},
        {"MmHEnableASN", [] { return intptr_t(MmHEnableASN(0)); }, 1},
        {"MmHEnableUnmute", [] { return intptr_t(MmHEnableUnmute(0)); }, 0},
        {"MmHSetBeepType", [] { return intptr_t(MmHSetBeepType(2, 1)); }, 0},
        {"MmHSetCanUnMuteSelfAnyTime", [] { return intptr_t(MmHSetCanUnMuteSelfAnyTime(1)); }, 0},
        {"MmHSetLocationID", [] { return intptr_t(MmHSetLocationID(L"Room 4")); }, 0},
        {"MmHGetCallInUserID", [] { return intptr_t(MmHGetCallInUserID()); }, 0},
        {"MmHGetMuteStatus", [] { return intptr_t(MmHGetMuteStatus(5)); }, MM_NOTIFY_MIC_UNMUTED},
        {"MmHCallMediaServer", [] { return intptr_t(MmHCallMediaServer(nullptr)); }, 0},
        {"MmHGetLastError", [] { return intptr_t(MmHGetLastError()); }, 0},
    };
    // The rows run in order on one controller, so a new row sees the state that earlier setters
    // left behind.
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, row.call()) << row.name;
    // The row's answer of 0 would not show whether the two arguments were passed on; the
    // controller's stored word does.
    EXPECT_EQ(0x42000000u, m_pHybridClientCtrl->BeepWord()) << "MmHSetBeepType (2, 1) reached the controller";
}

TEST_F(HybridApiTest, EquipmentCheckWithoutAControllerUsesATemporaryOne)
{
    TraceCapture trace;
    // The answer is left unchecked. What counts is that a controller was both made and destroyed
    // during the call and never appeared in the global pointer.
    MmHIsAudioEquipmentNormal();
    EXPECT_EQ(nullptr, m_pHybridClientCtrl);
    EXPECT_TRUE(trace.Contains("CMMHybridClientCtrl::CMMHybridClientCtrl()"));
    EXPECT_TRUE(trace.Contains("CMMHybridClientCtrl::~CMMHybridClientCtrl()"));
}

// The temporary controller's destructor would close the process's one
// engine under a running audio controller.
TEST_F(HybridApiTest, EquipmentCheckLeavesARunningAudioControllerAlone)
{
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    ASSERT_EQ(0, MmInitAudio(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    CAudioGIPSChannel* engine = m_pAudioClientCtrl->EngineWrapper();
    ASSERT_NE(nullptr, engine);
    // Without an engine open at this point, finding it open after the check would prove nothing.
    ASSERT_EQ(1, engine->IsOpened());
    TraceCapture trace;
    // Compares with the running controller's own answer instead of a fixed value, so the test does
    // not depend on the machine's audio devices.
    EXPECT_EQ(m_pAudioClientCtrl->MMIsAudioEquipmentNormal(), MmHIsAudioEquipmentNormal());
    EXPECT_FALSE(trace.Contains("CMMHybridClientCtrl::CMMHybridClientCtrl()"));
    EXPECT_EQ(1, engine->IsOpened());
}

// The audio family's check beside a running hybrid controller: a temporary
// audio controller would take the engine's callbacks over and close the
// engine the hybrid uses.
TEST_F(HybridApiTest, AudioEquipmentCheckAsksARunningHybridController)
{
    ASSERT_NE(nullptr, MMHNewAudioInstance(nullptr));
    MmSessionUserInfo user = {L"Ann", 7, 0, 0, nullptr, nullptr};
    ASSERT_EQ(0, MmHInitAudioTypeEx(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 1, 2, 3, 1002));
    CAudioGIPSChannel* engine = m_pHybridClientCtrl->EngineWrapper();
    ASSERT_NE(nullptr, engine);
    ASSERT_EQ(1, engine->IsOpened());
    // Taken as a base class pointer before the check, to be compared with the engine's sink both
    // now and afterwards.
    CMMClientCtrlImpl* hybrid = m_pHybridClientCtrl;
    ASSERT_EQ(hybrid, engine->Sink());
    TraceCapture trace;
    EXPECT_EQ(m_pHybridClientCtrl->MMIsAudioEquipmentNormal(), MmIsAudioEquipmentNormal());
    EXPECT_FALSE(trace.Contains("CMMAudioClientCtrl::CMMAudioClientCtrl()")) << "no temporary controller";
    // The check must not leave an audio controller behind in the other family's global either.
    EXPECT_EQ(nullptr, m_pAudioClientCtrl);
    EXPECT_EQ(1, engine->IsOpened());
    EXPECT_EQ(hybrid, engine->Sink()) << "the engine's packets still reach the hybrid controller";
}

} // namespace
