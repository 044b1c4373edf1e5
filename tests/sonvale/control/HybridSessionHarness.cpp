/*
 * Puts each test on a fresh hybrid controller over the fake voice engine and brings it forward in
 * stages. Init feeds Start, Joined adds the join callback, and InMeeting adds the answered call.
 * Joined and InMeeting end by clearing the reports, so a test sees only what its own steps cause.
 */
#include "HybridSessionHarness.h"

namespace {

const GIPSEngineFactory kFakeFactory = {&FakeVoiceEngine::Create, &FakeVoiceEngine::Release};

} // namespace

void HybridSessionTest::SetUp()
{
    RegistryFixture::SetUp();
    // A wrapper left by an earlier test goes first, so that the next one is made with the fake
    // factory.
    CAudioGIPSChannel::DeleteInstance();
    CAudioGIPSChannel::SetEngineFactory(&kFakeFactory);
    ctrl = std::make_unique<HybridSessionCtrl>(&host);
}

void HybridSessionTest::TearDown()
{
    // The controller goes before the engine wrapper, and the fake factory stays set until both are
    // gone.
    ctrl.reset();
    CAudioGIPSChannel::DeleteInstance();
    CAudioGIPSChannel::SetEngineFactory(nullptr);
    RegistryFixture::TearDown();
}

void HybridSessionTest::Init(uint32_t sessionType, uint32_t callModel, bool presenter)
{
    static const uint8_t ticket[] = {'T', 'K', 'T'};
    static const uint8_t random[] = {9, 8, 7, 6};
    const MmHostMediaSessionInfo media = {3, 1, callModel, L"app.example", L"conf-77"};
    MmSessionUserInfo user = {L"Ann", kOwnNode, 0x0102, presenter ? 1u : 0u, &media, nullptr};
    ASSERT_EQ(0, ctrl->MMInitAudioTypeEx(nullptr, notify.Handle(), ticket, sizeof ticket, &user, 1, random,
                                         sizeof random, 55, 66, kConfId, sessionType));
}

int HybridSessionTest::Start()
{
    return ctrl->MMStartAudio(L"10.1.2.3:99", 8, 1270, 0);
}

void HybridSessionTest::Joined(uint32_t callModel, bool presenter)
{
    Init(VOIP_SESSION_TYPE_HYBRID, callModel, presenter);
    ASSERT_EQ(0, Start());
    // The test plays this callback itself; result 0 means success.
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    ClearReports();
}

void HybridSessionTest::InMeeting()
{
    Joined();
    ctrl->Command(CallResultCommand(0, 0, "1234"));
    ASSERT_EQ(HYBRID_CALL_JOINED, ctrl->CallState());
    ClearReports();
}

void HybridSessionTest::ClearReports()
{
    // The session's joins are kept, so JoinPdu still works after Joined.
    notify.Take();
    host.calls.clear();
    ctrl->session.calls.clear();
    ctrl->session.sent.clear();
    ctrl->session.data.clear();
    if (Engine())
        Engine()->calls.clear();
}

std::unique_ptr<CMmPdu> HybridSessionTest::JoinPdu() const
{
    if (ctrl->session.joins.empty())
        return nullptr;
    // The last join counts, and the caller owns the decoded PDU.
    const std::vector<uint8_t>& bytes = ctrl->session.joins.back().userData;
    return std::unique_ptr<CMmPdu>(MmDecodeCommand(static_cast<uint32_t>(bytes.size()), bytes.data()));
}
