// The hybrid controller's volume panel in a real host window: the mute box
// as the unmute rules allow it, and the controller still initialised after
// the panel is gone while the host window lives.
#include "AudioUIPanel.h"
#include "HybridSessionHarness.h"
#include "TraceCapture.h"

namespace {

class HybridPanelTest : public HybridSessionTest
{
protected:
    void SetUp() override
    {
        HybridSessionTest::SetUp();
        // A real top-level window, needed as parent for the panel. It has no WS_VISIBLE style and
        // is never shown, so the tests work on the controls' state alone.
        m_host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 40, 30, 300, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(nullptr, m_host);
    }
    void TearDown() override
    {
        // The controller goes first, so that it can take its panel down while the host window
        // still exists.
        ctrl.reset();
        if (IsWindow(m_host))
            DestroyWindow(m_host);
        HybridSessionTest::TearDown();
    }
    void InitInHost()
    {
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 0, nullptr, nullptr};
        ASSERT_EQ(0, ctrl->MMInitAudioTypeEx(m_host, notify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 0, 0, kConfId,
                                             VOIP_SESSION_TYPE_HYBRID));
    }
    // "enabled/checked" of the panel's microphone box.
    std::string MuteBox() const
    {
        // Without a panel or a box the caller gets the text "no box", which fails the comparison
        // readably. "0/1" means greyed and ticked: muted, with no way for the user to unmute.
        HWND box = GetDlgItem(ctrl->PanelWindow(), PANEL_MICROPHONE_MUTE);
        if (!box)
            return "no box";
        return std::to_string(IsWindowEnabled(box) ? 1 : 0) + "/" +
               std::to_string(SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    }

    HWND m_host = nullptr;
};

TEST_F(HybridPanelTest, InitialisationEnablesAnUnmutedBox)
{
    InitInHost();
    EXPECT_EQ(1, ctrl->IsInitialised());
    EXPECT_EQ("1/0", MuteBox());
}

TEST_F(HybridPanelTest, EnableUnmuteSetsTheMuteBox)
{
    // The box is enabled for a muted user only if unmuting is on and he either muted himself or
    // may unmute at any time. Thus 1, 1, 0, 1 gives "1/1", while 1, 1, 0, 0 gives "0/1".
    struct Row {
        const char* what;
        uint32_t enable;
        int muted, bySelf, canUnmuteAnyTime;
        const char* box;
    } rows[] = {
        {"off, muted", 0, 1, 1, 1, "0/1"},
        {"off, not muted: box as it was", 0, 0, 0, 0, "1/0"},
        {"on, not muted", 1, 0, 0, 0, "1/0"},
        {"on, muted by self", 1, 1, 1, 0, "1/1"},
        {"on, muted by the host, may unmute any time", 1, 1, 0, 1, "1/1"},
        {"on, muted by the host", 1, 1, 0, 0, "0/1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        InitInHost();
        // Written after the initialisation, which leaves the box at "1/0". Writing the fields does
        // not touch the box.
        ctrl->m_bMicMuted = row.muted;
        ctrl->m_bMutedBySelf = row.bySelf;
        ctrl->MMSetCanUnMuteSelfAnyTime(static_cast<uint32_t>(row.canUnmuteAnyTime));
        EXPECT_EQ(0, ctrl->MMEnableUnmute(row.enable));
        EXPECT_EQ(row.box, MuteBox());
    }
}

TEST_F(HybridPanelTest, PanelEndsButTheControllerStaysInitialisedWhileTheHostLives)
{
    InitInHost();
    ASSERT_NE(nullptr, ctrl->PanelWindow());
    EXPECT_EQ(0, ctrl->MMDestroyPanelWhenEndConf());
    EXPECT_EQ(nullptr, ctrl->PanelWindow());
    // The flag does not depend on the panel. Initialising again without a host window is what
    // clears it, as the network status test does.
    EXPECT_EQ(1, ctrl->IsInitialised());
}

TEST_F(HybridPanelTest, OwnMuteSetsTheMuteBox)
{
    // mutedBySelf packs two flags into one value: -1 is not muted, 0 is muted by the host and 1 is
    // muted by self.
    struct Row {
        const char* what;
        int mutedBySelf;  // before: -1 not muted
        uint32_t canUnmuteAnyTime, mute, bySelf;
        const char* box;
    } rows[] = {
        {"mute by self", -1, 0, 1, 1, "1/1"},
        {"mute by the host", -1, 0, 1, 0, "0/1"},
        {"mute by the host, may unmute any time", -1, 1, 1, 0, "1/1"},
        {"unmute", 1, 0, 0, 1, "1/0"},
        {"unmute refused after the host muted", 0, 0, 0, 1, "0/1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        InitInHost();
        // The session must be started and joined first, since muting without one returns -1 and
        // would not test the box.
        ASSERT_EQ(0, Start());
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        ctrl->MMSetCanUnMuteSelfAnyTime(row.canUnmuteAnyTime);
        // Unpacks the value: -1 becomes 0 and 0, 0 becomes 1 and 0, 1 becomes 1 and 1.
        ctrl->m_bMicMuted = row.mutedBySelf >= 0 ? 1 : 0;
        ctrl->m_bMutedBySelf = row.mutedBySelf > 0 ? 1 : 0;
        uint32_t node = kOwnNode;
        // A refused unmute also returns 0, so the box is what shows the difference: "0/1" when
        // refused, "1/0" when carried out.
        EXPECT_EQ(0, ctrl->MMDisableMicrophone(&node, 1, row.mute, row.bySelf));
        EXPECT_EQ(row.box, MuteBox());
    }
}

TEST_F(HybridPanelTest, BecomingPresenterEnablesAnUnmutedBox)
{
    InitInHost();
    ASSERT_EQ(0, Start());
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    uint32_t node = kOwnNode;
    // Muted through the call itself rather than by setting fields, so that the box really is
    // disabled and ticked before the role changes.
    ctrl->MMDisableMicrophone(&node, 1, 1, 0);
    ASSERT_EQ("0/1", MuteBox());
    EXPECT_EQ(0, ctrl->MMSetPresenter(1));
    // Both halves change: the presenter is unmuted, and the box is enabled again although the host
    // had muted him.
    EXPECT_EQ("1/0", MuteBox());
}

// The prober's status reaches the panel only for an initialised controller
// whose user keeps the indication on; each refusal says why.
TEST_F(HybridPanelTest, NetworkStatusReachesThePanelWhenTheIndicationIsOn)
{
    // The last row fails all three conditions but expects only the panel's refusal, which fixes
    // that the panel is checked first.
    struct Row {
        const char* what;
        const wchar_t* indication;  // stored setting; null: none stored
        bool panel, initialised;
        int shown;  // the panel's status afterwards
        const char* refusal;  // "" when the status is shown
    } rows[] = {
        {"default setting", nullptr, true, true, NETWORK_STATUS_BAD, ""},
        {"indication on", L"1", true, true, NETWORK_STATUS_BAD, ""},
        {"indication off", L"0", true, true, NETWORK_STATUS_GOOD, "IndicateStatus error,m_bEnableIndication=0"},
        {"not initialised", L"1", true, false, NETWORK_STATUS_GOOD, "IndicateStatus error,m_bInitFlag=0"},
        {"no panel, the others refused too", L"0", false, false, -1, "IndicateStatus error,m_pAudioUIPanel=0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Wipes the setting of the previous row, as the first row needs none stored. The new value
        // is written before the controller is made, so it is there whenever the controller reads
        // it.
        WipeKeys();
        if (row.indication)
            SetString(kDorvaneKey, L"Audio_Network_Indication", row.indication);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        InitInHost();
        if (!row.panel) {
            ASSERT_EQ(0, ctrl->MMDestroyPanelWhenEndConf());
        }
        // Initialised again without a host window: the panel stays, the
        // controller is not initialised.
        if (!row.initialised) {
            ASSERT_EQ(0, ctrl->MMInitAudioTypeEx(nullptr, notify.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                                 kConfId, VOIP_SESSION_TYPE_HYBRID));
        }
        ASSERT_EQ(row.initialised ? 1 : 0, ctrl->IsInitialised());
        // Started after the setup, so traces from building and initialising the controller are not
        // counted.
        TraceCapture trace;
        ctrl->IndicateStatus(NETWORK_STATUS_BAD);
        // A refused status leaves the panel at NETWORK_STATUS_GOOD, its value before the call; -1
        // stands for no panel.
        EXPECT_EQ(row.shown, ctrl->PanelNetworkStatus());
        std::vector<std::string> refusals = trace.Matching("IndicateStatus error");
        if (*row.refusal) {
            // Exactly one refusal is allowed: the first failed condition ends the call. The
            // assertion also guards the index below.
            ASSERT_EQ(1u, refusals.size()) << ::testing::PrintToString(refusals);
            EXPECT_NE(std::string::npos, refusals[0].find(row.refusal)) << refusals[0];
        } else {
            EXPECT_TRUE(refusals.empty()) << ::testing::PrintToString(refusals);
        }
    }
}

} // namespace
