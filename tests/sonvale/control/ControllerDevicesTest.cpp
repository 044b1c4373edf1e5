// How the audio controller and the wizard status check choose and check
// their devices, on the one waveIn and one waveOut device Wine offers.
#include "MMAudioClientCtrl.h"
#include "AudioSettings.h"
#include "AudioTrace.h"
#include "MmAudioApi.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Checks how the controller picks its wave devices and how the wizard status is worked out from
// stored settings. The expected names are read from device 0 through the wave API, so the cases
// hold whatever Wine calls its devices. Settings go into the registry fixture before the code
// under test reads them, and results are read from return values and captured traces. The first
// half drives a controller that has no host; the second runs MmCheckWizardStatus over a table of
// stored names and run counts.
std::wstring InName()
{
    WAVEINCAPSW caps = {};
    EXPECT_EQ(MMSYSERR_NOERROR, waveInGetDevCapsW(0, &caps, sizeof caps));
    return caps.szPname;
}

std::wstring OutName()
{
    WAVEOUTCAPSW caps = {};
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutGetDevCapsW(0, &caps, sizeof caps));
    return caps.szPname;
}

// Cuts each wide character to a char to match the narrow trace text, which is right only for names
// in plain ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class ControllerDevicesTest : public RegistryFixture
{
protected:
    void TearDown() override
    {
        // One case lowers the trace level to 2; it is put back here so that later cases, which
        // look for trace lines, do not depend on the order of the tests.
        SetAudioTraceLevel(10);
        RegistryFixture::TearDown();
    }
    std::unique_ptr<CMMAudioClientCtrl> Make() { return std::make_unique<CMMAudioClientCtrl>(nullptr); }
};

TEST_F(ControllerDevicesTest, DeviceIdsComeFromTheDeviceManager)
{
    // Only the playback name is stored. Both lookups end at device 0, but the traces differ:
    // GetResult is 1 for the record device, which has no stored name, and 0 for playback.
    WriteAudioSetting(SETTING_PLAYBACK_DEVICE, OutName().c_str());
    auto controller = Make();
    TraceCapture trace;
    EXPECT_EQ(0, controller->GetWaveInDeviceID());
    EXPECT_EQ(0, controller->GetWaveOutDeviceID());
    EXPECT_TRUE(trace.Contains("GetWaveInDeviceID() 0 , " + Narrow(InName()) + ",GetResult 1"));
    EXPECT_TRUE(trace.Contains("GetWaveOutDeviceID() 0 , " + Narrow(OutName()) + " , GetResult 0"));
}

TEST_F(ControllerDevicesTest, EquipmentIsNormalWhenBothDevicesOpen)
{
    auto controller = Make();
    EXPECT_EQ(0, controller->MMIsAudioEquipmentNormal());
}

TEST_F(ControllerDevicesTest, InitialisationChoosesBothDevicesBeforeCheckingThem)
{
    SetAudioTraceLevel(2);
    auto controller = Make();
    // Capturing begins after construction, so the order found below is that of MMInitAudio alone.
    TraceCapture trace;
    ASSERT_EQ(0, controller->MMInitAudio(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    std::vector<TraceLine> lines = trace.Lines();
    // Gives the index of the first trace line that holds the text, or -1 when there is none.
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    int outChosen = at("GetWaveOutDeviceID() 0 ");
    int inChosen = at("GetWaveInDeviceID() 0 ");
    int check = at("CMMAudioClientCtrl::AudioDeviceInfo()");
    // Needed because a missing playback line gives -1, which would pass the next comparison. The
    // other two need no such check: a -1 for either fails against an index of 0 or more.
    ASSERT_GE(outChosen, 0);
    EXPECT_LT(outChosen, inChosen);
    EXPECT_LT(inChosen, check);
}

// Vista and later lose playback devices while a meeting runs; the periodic
// check asks the device manager whether the chosen one is still there.
TEST_F(ControllerDevicesTest, PlaybackActivityCheckAsksForTheChosenDevice)
{
    auto controller = Make();
    TraceCapture trace;
    // The check returns 0 with or without a chosen device, so only the trace tells the two
    // situations apart.
    EXPECT_EQ(0, controller->CheckPlaybackDeviceActivity());
    EXPECT_TRUE(trace.Contains("CheckPlaybackDevice m_playbackDeviceName is not initilized"));
    // Gives the controller its playback device name. The trace is then cleared, or the complaint
    // from the first check would still be found.
    controller->AudioDeviceInfo();
    trace.Clear();
    EXPECT_EQ(0, controller->CheckPlaybackDeviceActivity());
    EXPECT_FALSE(trace.Contains("not initilized"));
}

// What a case stores as a device name.
enum StoredName { NOT_STORED, INSTALLED, CONTAINING_INSTALLED, UNINSTALLED };

// The enum value is the index into texts, so both must keep the same order. NOT_STORED returns
// early and leaves the value absent instead of writing an empty string.
void Store(int code, StoredName stored, const std::wstring& installed)
{
    const std::wstring texts[] = {L"", installed, L"Speakers - " + installed, L"USB Headset"};
    if (stored == NOT_STORED)
        return;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(1, WriteAudioSetting(code, texts[stored].c_str()));
}

// One row: how often the wizard ran, what is stored for each device, and the status expected, 1
// when the wizard counts as completed and 0 when not.
struct WizardCase {
    const char* name;
    const wchar_t* runCount;  // null: never run
    StoredName record;
    StoredName playback;
    uint32_t result;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const WizardCase& c, std::ostream* out)
{
    *out << c.name;
}

class WizardStatusTest : public RegistryFixture, public ::testing::WithParamInterface<WizardCase>
{
};

TEST_P(WizardStatusTest, CompletedWizardCountsWhileItsDevicesAreInstalled)
{
    const WizardCase& c = GetParam();
    if (c.runCount)
        SetString(kDorvaneKey, L"Audio_Wizard", c.runCount);
    Store(SETTING_RECORD_DEVICE, c.record, InName());
    Store(SETTING_PLAYBACK_DEVICE, c.playback, OutName());
    TraceCapture trace;
    // Neither 0 nor 1, so the comparison fails if the call leaves the result unwritten.
    uint32_t result = 99;
    // The call succeeds in every row; a wizard that does not count shows only in the result.
    EXPECT_EQ(0, MmCheckWizardStatus(&result));
    EXPECT_EQ(c.result, result);
    // An absent run count is traced as 0.
    std::string count = c.runCount ? Narrow(c.runCount) : "0";
    EXPECT_TRUE(trace.Contains("MmCheckWizardStatus result " + std::to_string(c.result) + " , m_iRunWizardNum " + count));
}

// Each row that expects 0 breaks just one condition: a wizard run, a record device stored and
// installed, or a playback device stored and installed. A stored name matches when it contains the
// installed one, as "Speakers - " plus the name does. The names become test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardStatusTest,
    ::testing::Values(WizardCase{"BothDevicesInstalled", L"1", INSTALLED, INSTALLED, 1},
                      WizardCase{"StoredNameContainsTheDevice", L"3", INSTALLED, CONTAINING_INSTALLED, 1},
                      WizardCase{"PlaybackDeviceNotStored", L"1", INSTALLED, NOT_STORED, 0},
                      WizardCase{"RecordDeviceNotStored", L"1", NOT_STORED, INSTALLED, 0},
                      WizardCase{"PlaybackDeviceGone", L"1", INSTALLED, UNINSTALLED, 0},
                      WizardCase{"RecordDeviceGone", L"1", UNINSTALLED, INSTALLED, 0},
                      WizardCase{"WizardNeverRun", nullptr, INSTALLED, INSTALLED, 0}),
    [](const ::testing::TestParamInfo<WizardCase>& info) { return std::string(info.param.name); });

} // namespace
