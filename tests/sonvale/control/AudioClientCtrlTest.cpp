// The audio controller's settings, options and host operations.
#include "MMAudioClientCtrl.h"
#include "MmAudioApi.h"
#include "NotificationWindow.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class AudioClientCtrlTest : public RegistryFixture
{
protected:
    // The tests for loaded settings store their registry values before calling this, so that the
    // new controller finds them.
    std::unique_ptr<CMMAudioClientCtrl> Make()
    {
        return std::make_unique<CMMAudioClientCtrl>(nullptr);
    }
    int32_t Get(CMMAudioClientCtrl& controller, uint32_t code)
    {
        // MMGetOption returns 0 even for options it does not fill in, so the return value cannot
        // tell the two apart. A result of -12345 means that nothing was written.
        int32_t value = -12345;
        EXPECT_EQ(0, controller.MMGetOption(code, &value));
        return value;
    }
};

// One registry value and the option it should load as. A null stored text means that the value is
// absent, which tests the default.
struct SettingCase {
    const wchar_t* name;
    const wchar_t* stored;
    uint32_t option;
    int32_t loaded;
};

// Joins the registry fixture with the parameter interface, so that the test body has SetString and
// Get as well as GetParam.
class LoadSettingTest : public AudioClientCtrlTest, public ::testing::WithParamInterface<SettingCase>
{
};

TEST_P(LoadSettingTest, LoadsWithDefaultsAndRanges)
{
    const SettingCase& c = GetParam();
    if (c.stored)
        SetString(kDorvaneKey, c.name, c.stored);
    auto controller = Make();
    EXPECT_EQ(c.loaded, Get(*controller, c.option));
}

// Values out of range fall back to the default: a jitter of 0 or 10 loads as 5, while 9 is kept. A
// microphone number of 0 loads as 2000. For the codec 12 falls back to 1, but 267, which is 0x10B,
// loads as its low byte, 11. A listen mode of 7 loads as 1, and an absent one as 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, LoadSettingTest,
    ::testing::Values(SettingCase{L"Audio_Wizard_JITTER", nullptr, AUDIO_OPTION_BUFFER_MODE, 5},
                      SettingCase{L"Audio_Wizard_JITTER", L"0", AUDIO_OPTION_BUFFER_MODE, 5},
                      SettingCase{L"Audio_Wizard_JITTER", L"10", AUDIO_OPTION_BUFFER_MODE, 5},
                      SettingCase{L"Audio_Wizard_JITTER", L"9", AUDIO_OPTION_BUFFER_MODE, 9},
                      SettingCase{L"Audio_Option_Mic_Number", nullptr, AUDIO_OPTION_DUPLEX_MODE, 2000},
                      SettingCase{L"Audio_Option_Mic_Number", L"0", AUDIO_OPTION_DUPLEX_MODE, 2000},
                      SettingCase{L"Audio_Option_Mic_Number", L"2000", AUDIO_OPTION_DUPLEX_MODE, 2000},
                      SettingCase{L"Audio_Option_Mic_Number", L"3", AUDIO_OPTION_DUPLEX_MODE, 3},
                      SettingCase{L"Audio_Wizard_CODEC_MODE", nullptr, AUDIO_OPTION_AUDIO_CODEC, 1},
                      SettingCase{L"Audio_Wizard_CODEC_MODE", L"12", AUDIO_OPTION_AUDIO_CODEC, 1},
                      SettingCase{L"Audio_Wizard_CODEC_MODE", L"11", AUDIO_OPTION_AUDIO_CODEC, 11},
                      SettingCase{L"Audio_Wizard_CODEC_MODE", L"267", AUDIO_OPTION_AUDIO_CODEC, 11},
                      SettingCase{L"Audio_Wizard_LISTEN_MODE", L"7", AUDIO_OPTION_SPEAKER_MODE, 1},
                      SettingCase{L"Audio_Wizard_LISTEN_MODE", nullptr, AUDIO_OPTION_SPEAKER_MODE, 0}));

TEST_F(AudioClientCtrlTest, GetOptionLeavesUnknownAndAttendeeIdleValuesAlone)
{
    auto controller = Make();
    EXPECT_EQ(-12345, Get(*controller, AUDIO_OPTION_ATTENDEE_IDLE));
    EXPECT_EQ(-12345, Get(*controller, 0x20099));
    // A null value pointer is accepted, and the call still reports success.
    EXPECT_EQ(0, controller->MMGetOption(AUDIO_OPTION_DUPLEX_MODE, nullptr));
}

TEST_F(AudioClientCtrlTest, SetOptionBeforeTheJoinStoresTheValues)
{
    auto controller = Make();
    int32_t value = 5000;
    EXPECT_EQ(0, controller->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &value));
    EXPECT_EQ(5000, Get(*controller, AUDIO_OPTION_DUPLEX_MODE)) << "the controller sees the unclamped value";
    // 42 would not survive loading from the registry, where a jitter of 10 already falls back to
    // 5. Setting the option applies no such range.
    value = 42;
    controller->MMSetOption(AUDIO_OPTION_BUFFER_MODE, &value);
    EXPECT_EQ(42, Get(*controller, AUDIO_OPTION_BUFFER_MODE));
    value = 11;
    controller->MMSetOption(AUDIO_OPTION_AUDIO_CODEC, &value);
    EXPECT_EQ(1, Get(*controller, AUDIO_OPTION_AUDIO_CODEC)) << "the codec option changes nothing";
}

TEST_F(AudioClientCtrlTest, SpeakerModeChangeIsPostedToTheHost)
{
    // Starts from mode 1 so that the first call is a real change: 5 is stored as 0 and posted
    // once. The second call passes 5 again, which is 0 once more, and posts nothing.
    SetString(kDorvaneKey, L"Audio_Wizard_LISTEN_MODE", L"1");
    NotificationWindow notify;
    auto controller = Make();
    // The second argument is the window that receives the notifications. Without this call the
    // controller has nowhere to post them.
    ASSERT_EQ(0, controller->MMInitAudio(nullptr, notify.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    int32_t value = 5; // not 1: full duplex
    controller->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &value);
    EXPECT_EQ(0, Get(*controller, AUDIO_OPTION_SPEAKER_MODE));
    EXPECT_EQ((Posted{{MM_NOTIFY_SPEAKER_MODE, 0}}), notify.Take());
    controller->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &value);
    EXPECT_TRUE(notify.Take().empty()) << "an unchanged mode is not told again";
    value = 1;
    controller->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &value);
    EXPECT_EQ((Posted{{MM_NOTIFY_SPEAKER_MODE, 1}}), notify.Take());
}

TEST_F(AudioClientCtrlTest, UserInfoRequestForAnUnknownNodePostsUserGoneOnly)
{
    NotificationWindow notify;
    auto controller = Make();
    ASSERT_EQ(0, controller->MMInitAudio(nullptr, notify.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(1, controller->MMRequestUserInfo(77));
    // Compares the whole list of posted messages, so an extra notification beside this one would
    // fail the test.
    EXPECT_EQ((Posted{{MM_NOTIFY_USER_GONE, 77}}), notify.Take());
}

TEST_F(AudioClientCtrlTest, NothingIsPostedBeforeANotificationWindowIsKnown)
{
    auto controller = Make();
    EXPECT_EQ(1, controller->MMRequestUserInfo(77));
    MSG msg;
    // Looking with a null window also finds messages posted to the thread itself. That is where
    // PostMessage puts a message whose window is null, so a post without a known window would be
    // caught here.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
}

TEST_F(AudioClientCtrlTest, ShowVolumePanelShowsOnlyForOne)
{
    // Created without WS_VISIBLE, so the window starts hidden and being visible later can only
    // come from the panel call.
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    auto controller = Make();
    ASSERT_EQ(0, controller->MMInitAudio(host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(0, controller->MMShowVolumePanel(1));
    EXPECT_TRUE(IsWindowVisible(host));
    // A value other than 1 hides the window again and still returns 0.
    EXPECT_EQ(0, controller->MMShowVolumePanel(2));
    EXPECT_FALSE(IsWindowVisible(host));
    DestroyWindow(host);
}

// Once the conference has ended the host window is no longer the panel's frame.
TEST_F(AudioClientCtrlTest, ShowVolumePanelAfterTheConferenceEndedLeavesTheHostAlone)
{
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    auto controller = Make();
    ASSERT_EQ(0, controller->MMInitAudio(host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(0, controller->DestroyPanelWhenEndConf());
    // The call still returns 0 although it has no window to act on. The host window was created
    // hidden, so it would be visible now if the call had reached it.
    EXPECT_EQ(0, controller->MMShowVolumePanel(1));
    EXPECT_FALSE(IsWindowVisible(host));
    DestroyWindow(host);
}

TEST_F(AudioClientCtrlTest, ActiveSpeakerOutsideTheFloorChangesNothing)
{
    auto controller = Make();
    // No session has been joined here. The call reports success for a speaker and for 0 alike,
    // unlike MMSetHost, which answers -1 in the same state.
    EXPECT_EQ(0, controller->MMActiveSpeaker(1));
    EXPECT_EQ(0, controller->MMActiveSpeaker(0));
}

TEST_F(AudioClientCtrlTest, HostRoleNeedsAJoinedSession)
{
    auto controller = Make();
    EXPECT_EQ(-1, controller->MMSetHost(1));
}

TEST_F(AudioClientCtrlTest, LocationIdIsKeptOnlyWhenGiven)
{
    auto controller = Make();
    // Only the return values are checked; the id that was kept is not read back.
    EXPECT_EQ(0, controller->MmHSetLocationID(L"Room 4"));
    EXPECT_EQ(-1, controller->MmHSetLocationID(L""));
    EXPECT_EQ(-1, controller->MmHSetLocationID(nullptr));
}

TEST_F(AudioClientCtrlTest, WizardStatusReadsTheRunCount)
{
    auto controller = Make();
    // Starts at 9 so that the 0 for a missing count is shown to have been written.
    uint32_t status = 9;
    EXPECT_EQ(0, controller->GetWizardStatus(&status));
    EXPECT_EQ(0u, status);
    // Stored after the controller was made and still found, so the count is read when it is asked
    // for and not held from construction.
    SetString(kDorvaneKey, L"Audio_Wizard", L"3");
    EXPECT_EQ(0, controller->GetWizardStatus(&status));
    EXPECT_EQ(3u, status);
}

TEST_F(AudioClientCtrlTest, InitialisationKeepsTheParametersAndTracesNoTicketBytes)
{
    // Created before the controller, so that lines traced during its construction are captured
    // too.
    TraceCapture trace;
    auto controller = Make();
    // Readable letters, so that a trace that printed the ticket would contain a word to search
    // for. There is no terminator; the length goes along as a separate argument.
    const uint8_t ticket[] = {'S', 'E', 'C', 'R', 'E', 'T'};
    MmSessionUserInfo user = {L"Ann", 7, 0, 1, nullptr, nullptr};
    // The last three numbers differ from one another, so swapped arguments would show in the
    // traced line.
    EXPECT_EQ(0, controller->MMInitAudio(nullptr, nullptr, ticket, sizeof ticket, &user, 1, nullptr, 0, 11, 22, 33));
    EXPECT_EQ(1, controller->IsInitialised());
    EXPECT_TRUE(trace.Contains("m_bEncryption: 1 , m_dwMeetingKey: 11 , m_dwSiteID: 22 , m_dwConfID : 33"));
    EXPECT_TRUE(trace.Contains("load session dll success"));
    EXPECT_FALSE(trace.Contains("SECRET"));
    // Ending the conference also takes back the initialised state, not only the panel.
    EXPECT_EQ(0, controller->DestroyPanelWhenEndConf());
    EXPECT_EQ(0, controller->IsInitialised());
}

TEST_F(AudioClientCtrlTest, LastErrorStartsAtZero)
{
    auto controller = Make();
    EXPECT_EQ(0, controller->MMGetLastError());
}

} // namespace
