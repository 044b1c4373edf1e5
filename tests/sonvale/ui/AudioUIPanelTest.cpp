// The volume panel as a real window over scripted sound cards (the system's
// mixer on older systems) or the emulated mixer (newer systems), with a
// controller that logs what the panel asks of it: its controls, the volumes
// it applies, remembers and gives back, the mute boxes, the sliders, the
// posted commands, the meters and icons it draws, and the hover tips.
#include "AudioResources.h"
#include "AudioSettings.h"
#include "AudioSystem.h"
#include "AudioUIPanel.h"
#include "FornixTestHooks.h"
#include "MixerTestSupport.h"
#include "PanelTestSupport.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <atomic>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace {

// The panel with its state in reach of the tests.
class TestPanel : public CAudioUIPanel
{
public:
    using CAudioUIPanel::CAudioUIPanel;
    using CAudioUIPanel::CheckHover;
    using CAudioUIPanel::m_bMicMuted;
    using CAudioUIPanel::m_bSpeakerMuted;
    using CAudioUIPanel::m_MicTip;
    using CAudioUIPanel::m_playMixerID;
    using CAudioUIPanel::m_recordMixerID;
    using CAudioUIPanel::m_SpeakerTip;
};

// These are COLORREF values, 0x00BBGGRR: 0x0000FF is red and 0x00FFFF, red plus green, is yellow.
constexpr COLORREF kBackground = 0xE7E7E7;
constexpr COLORREF kUnlit = 0x007800;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kIconBody = 0x282828; // the resource library's icons are drawn in this grey
constexpr SIZE kPanelSize = {278, 210};
// (245 - 167) / 3 + 1 = 27, which makes three strokes for each of the nine levels a meter can
// show.
constexpr int kStrokes = 27; // x 167 to 245, every 3 pixels

// Gives each test one scripted speaker card and one record card, both mapped to wave device 0, and
// an owner that logs its calls. The panel itself is made by the test through Create, after it has
// set up the owner and the cards, because much of what is tested happens while the window is being
// created.
class PanelTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        FornixTest_Reset();
        speakerCard = MakeSpeakerCard(api);
        recordCard = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
        api.MapWaveDevice(MIXER_OBJECTF_WAVEOUT, 0, speakerCard.device);
        api.MapWaveDevice(MIXER_OBJECTF_WAVEIN, 0, recordCard.device);
    }
    void TearDown() override
    {
        // The panel goes first, while its parent window, the owner and the mixer it was given
        // still exist.
        panel.reset();
        // Tests that loop over cases have destroyed their last parent already, which IsWindow
        // detects. The shown parent is left standing for the next test.
        if (IsWindow(parent) && parent != ShownParent())
            DestroyWindow(parent);
        FreeResourceLibrary();
        FornixTest_Reset();
        RegistryFixture::TearDown();
    }

    // The one shown parent of the program: hiding a shown top-level window
    // costs two seconds under a display without a window manager, so it
    // stays until the process ends. Topmost and away from the corner where
    // other test programs on the same display show their windows: the hover
    // check asks which window is under the cursor.
    static HWND ShownParent()
    {
        // A function's static is set on the first call only, so later callers get the same window.
        // At 300 by 240 it has room for the 278 by 210 panel.
        static HWND shown = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 640, 480, 300,
                                            240, nullptr, nullptr, nullptr, nullptr);
        return shown;
    }
    // The panel in a top-level pop-up; a shown one where pixels are read.
    void Create(int osCode = OS_CODE_WINXP, bool shown = false)
    {
        // Overwrites the parent handle. A test that calls Create again must first reset the panel
        // and destroy the old parent, or that window is lost to TearDown.
        parent = shown ? ShownParent()
                       : CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 240, nullptr, nullptr, nullptr,
                                         nullptr);
        ASSERT_NE(nullptr, parent);
        panel = std::make_unique<TestPanel>(&owner, osCode, &api);
        ASSERT_NE(nullptr, panel->Create(parent, kPanelSize));
        // Handles what was posted during creation, so tests start from a settled panel.
        PumpMessages();
    }
    HWND Child(UINT id) const { return GetDlgItem(panel->m_hWnd, static_cast<int>(id)); }
    int SliderPosition(UINT id) const { return static_cast<int>(SendMessageW(Child(id), TBM_GETPOS, 0, 0)); }
    bool Checked(UINT id) const { return SendMessageW(Child(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // A user's click on a box.
    void Click(UINT id) const
    {
        // BM_CLICK makes the button toggle itself and notify its parent as a real click does.
        // Setting the check state directly would not notify the panel.
        SendMessageW(Child(id), BM_CLICK, 0, 0);
        PumpMessages();
    }
    // Destroys the window but keeps the C++ object, so a test can look at what closing wrote and
    // gave back. The later panel.reset() then meets a panel whose window is already gone.
    void DestroyPanelWindow() const { DestroyWindow(panel->m_hWnd); }
    COLORREF Pixel(int x, int y) const
    {
        // Reads what is on the window now and does not paint first. A test that has just changed
        // something must call UpdateWindow or otherwise have it drawn.
        HDC dc = GetDC(panel->m_hWnd);
        COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(panel->m_hWnd, dc);
        return colour;
    }
    // The meter's strokes as letters: L lit in colour, u unlit, ? anything else.
    std::string Meter(int strokeRow, COLORREF lit) const
    {
        std::string strokes;
        // Visits x 167, 170 and so on to 245, one pixel for each stroke, so the result has
        // kStrokes letters and can be compared with Lit().
        for (int x = 167; x < 248; x += 3) {
            COLORREF colour = Pixel(x, strokeRow);
            strokes += colour == lit ? 'L' : colour == kUnlit ? 'u' : '?';
        }
        return strokes;
    }
    // Sends the panel's timer message directly, so a test decides when a tick happens and need not
    // wait for the real timer.
    void MeterTick() const { SendMessageW(panel->m_hWnd, WM_TIMER, 13, 0); }
    static std::wstring Setting(int code)
    {
        wchar_t text[kAudioSettingChars];
        // The marker text tells a setting that was never written from one that holds some value.
        return ReadAudioSetting(code, text) ? text : L"<missing>";
    }

    ScriptedMixerApi api;
    SpeakerCard speakerCard = {};
    RecordCard recordCard = {};
    RecordingOwner owner;
    HWND parent = nullptr;
    std::unique_ptr<TestPanel> panel;
};

std::string Lit(int count)
{
    // Lit(9) is nine L and eighteen u. The count must lie between 0 and kStrokes, since a negative
    // remainder would turn into a huge string length.
    return std::string(count, 'L') + std::string(kStrokes - count, 'u');
}

TEST_F(PanelTest, ChildrenAreTheTwoSlidersAndTheTwoMuteBoxes)
{
    Create();
    struct Expected {
        UINT id;
        const wchar_t* className;
        DWORD style;
        RECT rect;
    } children[] = {
        {PANEL_SPEAKER_SLIDER, TRACKBAR_CLASSW, 0x54012009, {40, 20, 258, 70}},
        {PANEL_MICROPHONE_SLIDER, TRACKBAR_CLASSW, 0x54012009, {40, 100, 258, 150}},
        {PANEL_SPEAKER_MUTE, L"Button", 0x50010103, {50, 70, 160, 100}},
        {PANEL_MICROPHONE_MUTE, L"Button", 0x50010103, {50, 150, 160, 180}},
    };
    for (const Expected& c : children) {
        SCOPED_TRACE(c.id);
        HWND child = Child(c.id);
        ASSERT_NE(nullptr, child);
        wchar_t name[64] = L"";
        GetClassNameW(child, name, 64);
        EXPECT_EQ(0, _wcsicmp(c.className, name)) << "class " << std::string(name, name + wcslen(name));
        // WS_DISABLED is masked out because whether a slider is enabled depends on its mixer,
        // which other tests check.
        EXPECT_EQ(c.style, static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & ~WS_DISABLED);
        RECT rect;
        GetWindowRect(child, &rect);
        // Passing the RECT as two points converts both corners from screen to panel coordinates in
        // one call.
        MapWindowPoints(HWND_DESKTOP, panel->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(c.rect.left, rect.left);
        EXPECT_EQ(c.rect.top, rect.top);
        EXPECT_EQ(c.rect.right, rect.right);
        EXPECT_EQ(c.rect.bottom, rect.bottom);
    }
    EXPECT_EQ(1, SendMessageW(Child(PANEL_MICROPHONE_SLIDER), TBM_GETRANGEMIN, 0, 0));
    EXPECT_EQ(0, SendMessageW(Child(PANEL_SPEAKER_SLIDER), TBM_GETRANGEMIN, 0, 0));
    // A slider from 0 to 100 has ticks at 0, 20, 40, 60, 80 and 100, and the count includes both
    // ends.
    EXPECT_EQ(6, SendMessageW(Child(PANEL_SPEAKER_SLIDER), TBM_GETNUMTICS, 0, 0)) << "a tick every 20";

    wchar_t caption[32] = L"";
    GetWindowTextW(Child(PANEL_MICROPHONE_MUTE), caption, 32);
    EXPECT_STREQ(L"Mute", caption);
    LOGFONTW font = {};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(Child(PANEL_SPEAKER_MUTE), WM_GETFONT, 0, 0));
    ASSERT_EQ(static_cast<int>(sizeof font), GetObjectW(handle, sizeof font, &font));
    EXPECT_STREQ(L"Tahoma", font.lfFaceName);
    // A positive lfHeight is the height of the character cell; a negative one would ask for the
    // character height.
    EXPECT_EQ(15, font.lfHeight);
    EXPECT_EQ(FW_BOLD, font.lfWeight);
}

TEST_F(PanelTest, TooltipWindowsExistExceptOnWindows98AndNT4)
{
    struct Case {
        int osCode;
        bool tips;
    } cases[] = {{OS_CODE_WIN98, false}, {OS_CODE_NT4, false}, {OS_CODE_WINXP, true}, {OS_CODE_WIN7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osCode);
        Create(c.osCode);
        EXPECT_EQ(c.tips, panel->m_SpeakerTip.m_hWnd != nullptr);
        EXPECT_EQ(c.tips, panel->m_MicTip.m_hWnd != nullptr);
        // Child before parent, and both before the next round, because Create overwrites the two
        // members.
        panel.reset();
        DestroyWindow(parent);
    }
}

// On newer systems the sliders set the engine's volumes (0 to 255) through
// the controller; the stored volumes decide where they start.
TEST_F(PanelTest, MeetingVolumesStartTheSlidersAndTheEngine)
{
    // A stored volume from 1 to 100 becomes the slider position; 0, a negative value or 101 falls
    // back to 30. The engine gets the position times 2.55 with the fraction cut off: 30 gives 76.5
    // and so 76, 75 gives 191.25 and so 191, 1 gives 2.
    struct Case {
        int record, playback;
        int microphone, speaker;             // slider positions
        const char *microphoneSet, *speakerSet; // engine volumes
    } cases[] = {
        {0, 0, 30, 30, "SetMicVolume 76", "SetSpeakerVolume 76"},
        {-4, 75, 30, 75, "SetMicVolume 76", "SetSpeakerVolume 191"},
        {45, 100, 45, 100, "SetMicVolume 114", "SetSpeakerVolume 255"}, // 2.55 x 100 in floating point lies below 255
        {1, 101, 1, 30, "SetMicVolume 2", "SetSpeakerVolume 76"}, // beyond the slider: no volume the panel wrote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.record << " " << c.playback);
        // Cleared before Create, because the calls under test are made during creation. The
        // comparisons below then demand exactly one call for each side.
        owner.calls.clear();
        owner.recordVolume = c.record;
        owner.playbackVolume = c.playback;
        Create(OS_CODE_WIN7);
        EXPECT_EQ(c.microphone, SliderPosition(PANEL_MICROPHONE_SLIDER));
        EXPECT_EQ(c.speaker, SliderPosition(PANEL_SPEAKER_SLIDER));
        EXPECT_EQ(std::vector<std::string>{c.microphoneSet}, owner.CallsOf("SetMicVolume"));
        EXPECT_EQ(std::vector<std::string>{c.speakerSet}, owner.CallsOf("SetSpeakerVolume"));
        panel.reset();
        DestroyWindow(parent);
    }
}

TEST_F(PanelTest, ASideWhoseMixerIsNotFoundShowsThirtyDisabledAndIsLeftAlone)
{
    struct Case {
        const char* what;
        // No card is mapped to wave device 7, so the lookup fails. Device 0 is mapped, and there
        // it is the opening that is made to fail.
        int waveIn;
        bool opens;
    } cases[] = {
        {"no mixer for the wave device", 7, true},
        {"the mixer does not open", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Failures stay set in the shared api, so those of the previous round are taken back
        // first.
        api.ClearFailures();
        if (!c.opens)
            api.Fail(ScriptedMixerApi::OPEN, recordCard.device);
        owner.waveIn = c.waveIn;
        owner.recordVolume = 70;
        owner.playbackVolume = 60;
        // Puts the user's volume into the settings beforehand. If closing saved the disabled
        // slider as well, this 70 would become 30.
        ASSERT_EQ(1, WriteAudioSetting(SETTING_RECORD_VOLUME, L"70"));
        TraceCapture trace;
        Create();
        EXPECT_EQ(-1, panel->m_recordMixerID);
        EXPECT_EQ(static_cast<int>(speakerCard.device), panel->m_playMixerID);
        EXPECT_TRUE(trace.Contains("ERROR,CAudioUIPanel::SaveMixerSettings() m_recordMixerID is -1"));
        EXPECT_EQ(30, SliderPosition(PANEL_MICROPHONE_SLIDER));
        EXPECT_FALSE(IsWindowEnabled(Child(PANEL_MICROPHONE_SLIDER)));
        // The two sides are independent: the speaker side still finds its mixer and starts at its
        // stored 60.
        EXPECT_EQ(60, SliderPosition(PANEL_SPEAKER_SLIDER));
        EXPECT_TRUE(IsWindowEnabled(Child(PANEL_SPEAKER_SLIDER)));
        // Forgets the writes made at the start, so that the checks below see only what closing the
        // window writes.
        api.ClearWrites();
        DestroyPanelWindow();
        EXPECT_TRUE(api.WritesTo(recordCard.device, recordCard.micVolume).empty());
        EXPECT_FALSE(api.WritesTo(speakerCard.device, speakerCard.speakerVolume).empty());
        EXPECT_EQ(L"70", Setting(SETTING_RECORD_VOLUME)) << "the user's volume, not the disabled slider's 30";
        EXPECT_EQ(L"60", Setting(SETTING_PLAYBACK_VOLUME));
        panel.reset();
        DestroyWindow(parent);
    }
}

TEST_F(PanelTest, SystemVolumesAreGivenBackAndTheSlidersSavedWhenTheWindowGoes)
{
    owner.recordVolume = 80;
    owner.playbackVolume = 90;
    Create();
    // 40000 and 39321 are the values the cards had before the panel. They must have changed by
    // now, or finding them again after closing would prove nothing.
    EXPECT_NE(40000u, api.Value(speakerCard.device, speakerCard.speakerVolume)) << "the meeting's volume applied";
    EXPECT_NE(39321u, api.Value(recordCard.device, recordCard.micVolume));
    // TBM_SETPOS moves the slider without sending WM_HSCROLL, so the panel hears nothing of it.
    // The values 44 and 66 can be saved only by reading the sliders as the window goes.
    SendMessageW(Child(PANEL_MICROPHONE_SLIDER), TBM_SETPOS, TRUE, 44);
    SendMessageW(Child(PANEL_SPEAKER_SLIDER), TBM_SETPOS, TRUE, 66);

    DestroyPanelWindow();
    EXPECT_EQ(40000u, api.Value(speakerCard.device, speakerCard.speakerVolume));
    EXPECT_EQ(30000u, api.Value(speakerCard.device, speakerCard.waveOutVolume));
    EXPECT_EQ(39321u, api.Value(recordCard.device, recordCard.micVolume));
    EXPECT_EQ(L"44", Setting(SETTING_RECORD_VOLUME));
    EXPECT_EQ(L"66", Setting(SETTING_PLAYBACK_VOLUME));
    EXPECT_EQ(0, api.OpenHandles()) << "the mixer is closed";
}

TEST_F(PanelTest, EngineVolumesAreGivenBackWhenTheWindowGoes)
{
    owner.micVolume = 100;
    owner.speakerVolume = 200;
    Create(OS_CODE_WIN7);
    // Checks that the start replaced both engine volumes; otherwise the restore below would pass
    // without having done anything.
    EXPECT_NE(100, owner.micVolume);
    EXPECT_NE(200, owner.speakerVolume);
    DestroyPanelWindow();
    EXPECT_EQ(100, owner.micVolume);
    EXPECT_EQ(200, owner.speakerVolume);
}

TEST_F(PanelTest, ASpeakerLineMutedBeforeTheStartChecksTheBoxUntilTheLineIsUnmuted)
{
    // Both lines muted, and the start's unmute does not take.
    for (DWORD mute : {speakerCard.speakerMute, speakerCard.waveOutMute}) {
        api.SetValue(speakerCard.device, mute, 1);
        // From here writes to this mute control fail, so the line is still muted when the panel
        // looks at it.
        api.Fail(ScriptedMixerApi::SET_VALUES, mute);
    }
    Create();
    EXPECT_TRUE(Checked(PANEL_SPEAKER_MUTE));
    EXPECT_EQ(1, panel->m_bSpeakerMuted) << "the speaker icon shows the mute too";
    EXPECT_EQ(std::vector<std::string>{"SetPlayback 0"}, owner.CallsOf("SetPlayback"));

    api.ClearFailures();
    owner.calls.clear();
    // The test unmutes just the speaker line; it leaves the wave-out mute as it is. This change
    // alone must clear the box and start playout again.
    api.ChangeElsewhere(speakerCard.device, speakerCard.speakerMute, 0);
    PumpMessages();
    EXPECT_FALSE(Checked(PANEL_SPEAKER_MUTE));
    EXPECT_EQ(0, panel->m_bSpeakerMuted);
    EXPECT_EQ(std::vector<std::string>{"SetPlayback 1"}, owner.CallsOf("SetPlayback"));
}

TEST_F(PanelTest, SpeakerBoxTheUserCheckedStaysWhenTheLineIsUnmuted)
{
    Create();
    Click(PANEL_SPEAKER_MUTE);
    ASSERT_TRUE(Checked(PANEL_SPEAKER_MUTE));
    // A mute and an unmute from elsewhere would clear a box that the line itself had checked. Here
    // the user checked it first, so it stays, and the log below holds no second SetPlayback.
    api.ChangeElsewhere(speakerCard.device, speakerCard.speakerMute, 1);
    PumpMessages();
    api.ChangeElsewhere(speakerCard.device, speakerCard.speakerMute, 0);
    PumpMessages();
    EXPECT_TRUE(Checked(PANEL_SPEAKER_MUTE));
    EXPECT_EQ(std::vector<std::string>{"SetPlayback 0"}, owner.CallsOf("SetPlayback"));
}

TEST_F(PanelTest, SpeakerBoxSwitchesPlayoutAndClearingItUnmutesTheSystemLines)
{
    Create();
    api.SetValue(speakerCard.device, speakerCard.waveOutMute, 1); // muted elsewhere, unnoticed
    api.ClearWrites();
    owner.calls.clear();
    Click(PANEL_SPEAKER_MUTE);
    // The whole log is compared, not one kind of call, so any further request to the owner fails
    // the test.
    EXPECT_EQ(std::vector<std::string>{"SetPlayback 0"}, owner.calls);
    EXPECT_TRUE(api.Writes().empty()) << "checking leaves the system mute alone";
    EXPECT_EQ(1, panel->m_bSpeakerMuted);

    Click(PANEL_SPEAKER_MUTE);
    EXPECT_EQ((std::vector<std::string>{"SetPlayback 0", "SetPlayback 1"}), owner.calls);
    EXPECT_EQ(0u, api.Value(speakerCard.device, speakerCard.waveOutMute));
    // The speaker mute was not set in this test, so its value would read 0 without any write as
    // well. That is why the write is checked here and the value for the wave-out line.
    EXPECT_FALSE(api.WritesTo(speakerCard.device, speakerCard.speakerMute).empty());
    EXPECT_EQ(0, panel->m_bSpeakerMuted);
}

TEST_F(PanelTest, MicrophoneBoxMutesTheOwnUserAndFollowsTheController)
{
    Create();
    Click(PANEL_MICROPHONE_MUTE);
    Click(PANEL_MICROPHONE_MUTE);
    // Checking and clearing the box each send one request, with the new state as the number.
    EXPECT_EQ((std::vector<std::string>{"MuteSelf 1", "MuteSelf 0"}), owner.calls);

    // The controller's mute state arrives from the session's thread.
    owner.calls.clear();
    std::atomic<bool> done{false};
    std::thread session([&] {
        EXPECT_EQ(0, panel->SetMicrophoneMute(1));
        done = true;
    });
    // A message sent from another thread blocks the sender until this thread handles it. Calling
    // join() at once would leave both threads waiting for each other, so messages are pumped until
    // the call has returned.
    while (!done) // the box's messages are sent to this thread
        PumpMessages();
    session.join();
    EXPECT_TRUE(Checked(PANEL_MICROPHONE_MUTE));
    EXPECT_EQ(1, panel->m_bMicMuted);
    EXPECT_TRUE(owner.calls.empty()) << "a state the controller set is not sent back";

    EXPECT_EQ(1, panel->SetMicrophoneMuteEx(0, 0));
    EXPECT_FALSE(Checked(PANEL_MICROPHONE_MUTE));
    EXPECT_FALSE(IsWindowEnabled(Child(PANEL_MICROPHONE_MUTE)));
    EXPECT_EQ(1, panel->SetMicrophoneMuteEx(1, 1));
    EXPECT_TRUE(IsWindowEnabled(Child(PANEL_MICROPHONE_MUTE)));
}

TEST_F(PanelTest, ASliderActsOnlyWhenTheMoveEnds)
{
    Create(OS_CODE_WIN7);
    owner.calls.clear();
    HWND speaker = Child(PANEL_SPEAKER_SLIDER);
    SendMessageW(speaker, TBM_SETPOS, TRUE, 50);
    // A drag reports its position again and again with TB_THUMBTRACK. While it lasts the engine is
    // not called and no setting is written.
    SendMessageW(panel->m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 50), reinterpret_cast<LPARAM>(speaker));
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(L"<missing>", Setting(SETTING_PLAYBACK_VOLUME));

    // The end of the move applies and stores the position: 50 times 2.55 is 127.5, cut to 127,
    // while the setting keeps the slider's own 50.
    SendMessageW(panel->m_hWnd, WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(speaker));
    EXPECT_EQ(std::vector<std::string>{"SetSpeakerVolume 127"}, owner.calls);
    EXPECT_EQ(L"50", Setting(SETTING_PLAYBACK_VOLUME));

    owner.calls.clear();
    HWND microphone = Child(PANEL_MICROPHONE_SLIDER);
    // The trackbar holds a position within its range, so 0 becomes 1. The engine then gets 2.55
    // cut to 2, and 1 is stored.
    SendMessageW(microphone, TBM_SETPOS, TRUE, 0);
    SendMessageW(panel->m_hWnd, WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(microphone));
    EXPECT_EQ(std::vector<std::string>{"SetMicVolume 2"}, owner.calls) << "the microphone slider stops at 1";
    EXPECT_EQ(L"1", Setting(SETTING_RECORD_VOLUME));
}

TEST_F(PanelTest, CommandsPostedByTheControllersTimersRunOnThePanelsThread)
{
    Create();
    struct Case {
        // The command sits in the low word of wParam and its value in lParam. 31053 is not known
        // to the panel, and in the last case the high word is 1, as in a control's notification,
        // so 31052 is not taken as a posted command. Both must call nothing.
        WPARAM command;
        LPARAM value;
        std::vector<std::string> calls;
    } cases[] = {
        {31050, 12, {"ActiveDeviceDetect_I 12"}},
        {31050, 8, {"ActiveDeviceDetect_I 8"}},
        {31051, 0, {"ResetUnusedChannel"}},
        {31052, 1, {"SetRecorderActive 1"}},
        {31053, 1, {}},
        {MAKEWPARAM(31052, 1), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        owner.calls.clear();
        // Posted, not sent, so the command waits in the queue until PumpMessages runs it on this
        // thread.
        PostMessageW(panel->m_hWnd, WM_COMMAND, c.command, c.value);
        PumpMessages();
        EXPECT_EQ(c.calls, owner.calls);
    }
}

TEST_F(PanelTest, WithoutAnOwnerVolumesStartAtThirtyAndNothingIsCalled)
{
    // Built by hand because Create passes the fixture's owner to the panel. The parent is still
    // stored in the member, so TearDown removes it.
    parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 240, nullptr, nullptr, nullptr, nullptr);
    panel = std::make_unique<TestPanel>(nullptr, OS_CODE_WINXP, &api);
    ASSERT_NE(nullptr, panel->Create(parent, kPanelSize));
    EXPECT_EQ(30, SliderPosition(PANEL_SPEAKER_SLIDER));
    EXPECT_EQ(30, SliderPosition(PANEL_MICROPHONE_SLIDER));
    Click(PANEL_SPEAKER_MUTE);
    Click(PANEL_MICROPHONE_MUTE);
    PostMessageW(panel->m_hWnd, WM_COMMAND, 31051, 0);
    PumpMessages();
    EXPECT_TRUE(Checked(PANEL_MICROPHONE_MUTE));
    // The reset must also cope without an owner to name the devices, and still return 1.
    EXPECT_EQ(1, panel->ResetMixerSettings());
}

TEST_F(PanelTest, ResetFollowsTheOwnersNewDeviceAndKeepsReportingIt)
{
    Create();
    // The panel is already running on wave device 0 when this card appears, and nothing changes
    // until the owner names device 1 and the panel is reset.
    SpeakerCard headset = MakeSpeakerCard(api, 20000, 20000);
    api.MapWaveDevice(MIXER_OBJECTF_WAVEOUT, 1, headset.device);
    owner.waveOut = 1;
    TraceCapture trace;
    EXPECT_EQ(1, panel->ResetMixerSettings());
    EXPECT_EQ(static_cast<int>(headset.device), panel->m_playMixerID);
    // The numbers in this text are the cards' device ids, so they depend on which cards the
    // fixture made before the headset.
    EXPECT_TRUE(trace.Contains("CAudioUIPanel::ResetMixerSettings m_recordMixerID 1, m_playMixerID 2"));
    // A reset that opened the headset without closing the old playback mixer would leave three
    // handles.
    EXPECT_EQ(2, api.OpenHandles()) << "one record and one playback mixer";

    api.ChangeElsewhere(headset.device, headset.speakerMute, 1);
    PumpMessages();
    EXPECT_TRUE(Checked(PANEL_SPEAKER_MUTE)) << "the new mixer's changes reach the panel";
}

TEST_F(PanelTest, ControlColoursTheSkinDoesNotAnswerAreReflectedToTheControl)
{
    Create();
    // A subclass procedure that notes the last reflected message in the variable passed as its
    // reference data, then lets the control go on as usual. A local struct is used because a
    // function cannot be defined inside another.
    struct Recorder {
        static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR seen)
        {
            // A parent hands a control's own notification back to it with 0x2000 added, which
            // keeps it apart from ordinary window messages. WM_CTLCOLORBTN, 0x0135, arrives as
            // 0x2135.
            if (message >= 0x2000)
                *reinterpret_cast<UINT*>(seen) = message;
            return DefSubclassProc(window, message, wParam, lParam);
        }
    };
    UINT reflected = 0;
    HWND box = Child(PANEL_SPEAKER_MUTE);
    ASSERT_TRUE(SetWindowSubclass(box, Recorder::Proc, 1, reinterpret_cast<DWORD_PTR>(&reflected)));
    HDC dc = GetDC(box);

    LRESULT brush = SendMessageW(panel->m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(box));
    LOGBRUSH info = {};
    // GetObject fills in a LOGBRUSH only for a real brush, so this also shows that the message
    // returned one. As long as the skin answers, the control must see nothing.
    ASSERT_NE(0, GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof info, &info));
    EXPECT_EQ(kBackground, info.lbColor);
    EXPECT_EQ(0u, reflected);

    FornixTest_SetCtlColorAnswer(FALSE);
    SendMessageW(panel->m_hWnd, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(0x2000u + WM_CTLCOLORBTN, reflected);
    ReleaseDC(box, dc);
    // The box lives on until TearDown, but the variable the procedure writes to ends with this
    // function, so the subclass has to come off here.
    RemoveWindowSubclass(box, Recorder::Proc, 1);
}

// ---- Pixels ----

TEST_F(PanelTest, MetersLightTheLevelsShareInTheNetworkStatusColour)
{
    Create(OS_CODE_WINXP, true);
    struct Case {
        // A level lights three strokes for each step: 3 gives 9, 6 gives 18 and 9 gives all 27.
        // Anything higher, such as 12, stays at 27. The status picks the colour for both meters: 0
        // and -5 are green, 15 is yellow, 20 and 35 are red.
        unsigned level;
        int status;
        COLORREF colour;
        int lit;
    } cases[] = {
        {9, 0, kGreen, 27},         {3, 0, kGreen, 9},      {0, 0, kGreen, 0},
        {12, 0, kGreen, 27},        {0xFFFFFFFF, 0, kGreen, 27}, // a negative level, taken unsigned
        {9, 15, kYellow, 27},       {9, 20, kRed, 27},      {6, 35, kRed, 18},
        {9, -5, kGreen, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " at " << c.status);
        // A tick without new levels empties the meters. Without this, a case that repeats the
        // previous level would not be redrawn and would keep the previous colour.
        MeterTick(); // both meters back to 0
        panel->SetNetworkStatus(c.status);
        panel->SetMicrophoneLevel(c.level);
        // The speaker gets another level than the microphone in each case, 9 against 3 and
        // otherwise 3, so that swapped meters would be noticed.
        panel->SetSpeakerLevel(c.level == 3 ? 9 : 3);
        MeterTick();
        EXPECT_EQ(Lit(c.lit), Meter(163, c.colour));
        EXPECT_EQ(Lit(c.level == 3 ? 27 : 9), Meter(83, c.colour));
    }
    // A meter is drawn again only when its level changes.
    panel->SetNetworkStatus(20);
    panel->SetMicrophoneLevel(6);
    MeterTick();
    panel->SetNetworkStatus(0);
    // The level is set again because the tick before used it up. It is 6 both times, so the 18
    // strokes stay red although the status now asks for green.
    panel->SetMicrophoneLevel(6);
    MeterTick();
    EXPECT_EQ(Lit(18), Meter(163, kRed));
}

TEST_F(PanelTest, EachTickConsumesTheLevelAndReportsItToTheOwner)
{
    Create(OS_CODE_WINXP, true);
    owner.calls.clear();
    panel->SetMicrophoneLevel(4);
    MeterTick();
    // 4 times 3 strokes.
    EXPECT_EQ(Lit(12), Meter(163, kGreen));
    MeterTick();
    EXPECT_EQ(Lit(0), Meter(163, kGreen)) << "no new level: the meter falls back";
    // A tick without a new level reports too, with 0, so the owner learns that the activity has
    // ended.
    EXPECT_EQ((std::vector<std::string>{"OnMicrophoneActivity 4", "OnMicrophoneActivity 0"}),
              owner.CallsOf("OnMicrophoneActivity"));
}

TEST_F(PanelTest, PaintingShowsTheBackgroundTheMeterFramesAndTheMuteStatesIcons)
{
    // The icon pixels read below belong to the separate resource library. Getting the module's own
    // handle back would mean that it is not in use, so the test stops here. It is loaded before
    // the panel is created.
    ASSERT_NE(GetAudioModuleHandle(), LoadResourceLibrary(GetAudioModuleHandle()));
    Create(OS_CODE_WINXP, true);
    UpdateWindow(panel->m_hWnd);
    EXPECT_EQ(kBackground, Pixel(100, 5));
    EXPECT_EQ(kBlack, Pixel(165, 78)) << "speaker meter frame";
    EXPECT_EQ(kBlack, Pixel(247, 169)) << "microphone meter frame";
    EXPECT_EQ(Lit(0), Meter(83, kGreen));
    EXPECT_EQ(Lit(0), Meter(163, kGreen));
    // The icons' dark body, and no red slash: (1, 13) of the icon lies on it.
    EXPECT_EQ(kIconBody, Pixel(23, 37)) << "speaker icon at (20, 30)";
    EXPECT_EQ(kIconBody, Pixel(27, 115)) << "microphone icon at (20, 110)";
    // The slash point (1, 13) added to the icon corners (20, 30) and (20, 110) gives (21, 43) and
    // (21, 123).
    EXPECT_NE(kRed, Pixel(21, 43));
    EXPECT_NE(kRed, Pixel(21, 123));

    Click(PANEL_SPEAKER_MUTE);
    Click(PANEL_MICROPHONE_MUTE);
    // Paints at once, so the pixels below show the new icons even if the clicks left the repaint
    // pending.
    UpdateWindow(panel->m_hWnd);
    EXPECT_EQ(kRed, Pixel(21, 43)) << "speaker icon muted";
    EXPECT_EQ(kRed, Pixel(21, 123)) << "microphone icon muted";
}

// ---- Hover tips ----

class PanelHoverTest : public PanelTest
{
protected:
    // Puts the cursor at a point of the panel and runs one hover check.
    void HoverAt(int x, int y)
    {
        POINT at = {x, y};
        // SetCursorPos takes screen coordinates, and the panel need not lie at the screen's
        // corner.
        ClientToScreen(panel->m_hWnd, &at);
        ASSERT_TRUE(SetCursorPos(at.x, at.y));
        panel->CheckHover();
    }
    // Turns a tip without text into an empty string, because a std::wstring must not be built from
    // null.
    static std::wstring Text(const CAudioToolTip& tip) { return tip.Text() ? tip.Text() : L""; }
};

TEST_F(PanelHoverTest, TheIconUnderTheCursorShowsItsTextTheRestHide)
{
    Create(OS_CODE_WINXP, true);
    // The speaker icon starts at (20, 30), so this point lies 8 pixels inside it each way. (28,
    // 118) does the same for the microphone icon at (20, 110).
    HoverAt(28, 38);
    EXPECT_TRUE(IsWindowVisible(panel->m_SpeakerTip.m_hWnd));
    EXPECT_EQ(L"VOIP Speaker", Text(panel->m_SpeakerTip));
    EXPECT_FALSE(IsWindowVisible(panel->m_MicTip.m_hWnd));

    // The box is clicked before the tip is shown, so the text chosen for the hover has to follow
    // the mute state.
    Click(PANEL_MICROPHONE_MUTE);
    HoverAt(28, 118);
    EXPECT_FALSE(IsWindowVisible(panel->m_SpeakerTip.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(panel->m_MicTip.m_hWnd));
    EXPECT_EQ(L"VOIP Microphone Muted", Text(panel->m_MicTip));

    HoverAt(36, 118); // just off the icon
    EXPECT_FALSE(IsWindowVisible(panel->m_MicTip.m_hWnd));
    // Brings the tip back, so that its hiding below comes from leaving the panel and not from the
    // step before.
    HoverAt(28, 118);
    SetCursorPos(290, 230); // over the parent, not the panel
    panel->CheckHover();
    EXPECT_FALSE(IsWindowVisible(panel->m_MicTip.m_hWnd));
}

// Each panel's own hover timer serves that panel: a newer panel, made and
// deleted, takes nothing from the older one.
TEST_F(PanelHoverTest, TheHoverTimerServesItsOwnPanelAfterANewerOneIsDeleted)
{
    Create(OS_CODE_WINXP, true);
    HWND otherParent =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, otherParent);
    // Shares the owner and the mixer with the older panel and is deleted while that one is still
    // running.
    auto newer = std::make_unique<TestPanel>(&owner, OS_CODE_WINXP, &api);
    ASSERT_NE(nullptr, newer->Create(otherParent, kPanelSize));
    newer.reset();
    DestroyWindow(otherParent);

    POINT icon = {28, 38};
    ClientToScreen(panel->m_hWnd, &icon);
    // The cursor is placed without calling CheckHover, which HoverAt would do. Only the older
    // panel's own timer can then show the tip.
    ASSERT_TRUE(SetCursorPos(icon.x, icon.y));
    const DWORD start = GetTickCount();
    // The limit of 3 seconds ends the wait if the timer never fires. Subtracting unsigned tick
    // counts gives the right span even when the counter wraps round.
    while (!IsWindowVisible(panel->m_SpeakerTip.m_hWnd) && GetTickCount() - start < 3000) {
        // Sleeps until a message arrives or 50 ms have passed, so the loop does not spin;
        // PumpMessages then delivers the timer's message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        PumpMessages();
    }
    EXPECT_TRUE(IsWindowVisible(panel->m_SpeakerTip.m_hWnd)) << "the older panel's timer shows its tip";
    EXPECT_EQ(L"VOIP Speaker", Text(panel->m_SpeakerTip));
}

// The resource library carries the same English texts as the fallbacks.
TEST_F(PanelHoverTest, TextsOfTheResourceLibraryAreThePanelsEnglishTexts)
{
    ASSERT_NE(GetAudioModuleHandle(), LoadResourceLibrary(GetAudioModuleHandle()));
    const struct {
        UINT id;
        const wchar_t* text;
    } texts[] = {{25055, L"VOIP Microphone"},
                 {25056, L"VOIP Speaker"},
                 {25057, L"VOIP Microphone Muted"},
                 {25058, L"VOIP Speaker Muted"}};
    for (const auto& t : texts) {
        wchar_t loaded[64] = L"";
        // LoadStringW returns the number of characters it copied and 0 when the text is missing,
        // so this tells a missing text from a different one.
        EXPECT_LT(0, LoadStringW(GetResourceLibrary(), t.id, loaded, 64)) << t.id;
        EXPECT_EQ(std::wstring(t.text), loaded) << t.id;
    }
    Create(OS_CODE_WINXP, true);
    // With one box checked and the other clear, the two hovers below cover a muted and an unmuted
    // text while the library is loaded.
    Click(PANEL_SPEAKER_MUTE);
    HoverAt(28, 38);
    EXPECT_EQ(L"VOIP Speaker Muted", Text(panel->m_SpeakerTip));
    HoverAt(28, 118);
    EXPECT_EQ(L"VOIP Microphone", Text(panel->m_MicTip));
}

} // namespace
