// Device choice: the stored names and ids against scripted device lists (for
// the rules one sound device cannot show), then against the devices Wine
// really offers, and the outside recorder's hold on the record device.
#include "AudioDeviceManager.h"
#include "AudioSettings.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the device manager against a scripted device list, then against the system's own devices,
// and checks which device id it chooses, under which name and after which opens. The stored names
// and ids are written through WriteAudioSetting before the manager is asked. The scripted list
// logs each open with its direction, so a test can tell a device that was tried from one that was
// passed over. A table covers the choice rules for recording and playback alike. The tests on the
// outside recorder create a named shared memory block and set words in it, which can make a device
// that does not open count as usable.
struct ScriptedDevice {
    const wchar_t* name;
    bool readable;  // its capabilities can be read
    bool opens;
};

// Answers from a script and logs every open.
class ScriptedWaveDevices : public IWaveDeviceList
{
public:
    explicit ScriptedWaveDevices(std::vector<ScriptedDevice> devices) : m_devices(std::move(devices)) {}

    // Both directions share one list, so the same script serves the record and the playback cases.
    unsigned Count(WaveDirection) override { return static_cast<unsigned>(m_devices.size()); }

    bool ProductName(WaveDirection, unsigned deviceID, std::wstring& name) override
    {
        // An id past the end and an unreadable device fail alike, and the name is left untouched.
        if (deviceID >= m_devices.size() || !m_devices[deviceID].readable)
            return false;
        name = m_devices[deviceID].name;
        return true;
    }

    bool Open(WaveDirection direction, int deviceID) override
    {
        // Logged before the answer is known, so failed opens show up in the log as well.
        opened.push_back(deviceID);
        directions.push_back(direction);
        // The sign is tested before the cast; -1 as a size_t would be a huge number. The range
        // test in turn guards the index.
        return deviceID >= 0 && static_cast<size_t>(deviceID) < m_devices.size() && m_devices[deviceID].opens;
    }

    // Hands out the live list, so a test can close or remove a device after the manager has been
    // made.
    std::vector<ScriptedDevice>& Devices() { return m_devices; }

    std::vector<int> opened;
    std::vector<WaveDirection> directions;

private:
    std::vector<ScriptedDevice> m_devices;
};

// The record device's settings and their playback twins.
struct DirectionCodes {
    WaveDirection direction;
    int nameCode;
    int idCode;
    const char* label;
};

const DirectionCodes kRecord{WAVE_DIRECTION_IN, SETTING_RECORD_DEVICE, SETTING_RECORD_ID, "Record"};
const DirectionCodes kPlayback{WAVE_DIRECTION_OUT, SETTING_PLAYBACK_DEVICE, SETTING_PLAYBACK_ID, "Playback"};

// Calls the chooser for the direction. It returns 0 when the device comes from the stored name and
// 1 when it had to be found by trying, and the id goes out through the pointer.
int Choose(CAudioDeviceManager& manager, const DirectionCodes& codes, int* id)
{
    return codes.direction == WAVE_DIRECTION_IN ? manager.GetWaveInDeviceID_I(id) : manager.GetWaveOutDeviceID_I(id);
}

const std::wstring& ChosenName(CAudioDeviceManager& manager, const DirectionCodes& codes)
{
    return codes.direction == WAVE_DIRECTION_IN ? manager.GetRecordDeviceName() : manager.GetPlaybackDeviceName();
}

const ScriptedDevice kLineIn{L"Line In (Realtek)", true, true};
// This name is wholly contained in that of kHeadset2, and both contain "USB Headset", so one
// stored name can match two devices.
const ScriptedDevice kHeadset{L"Mic (USB Headset)", true, true};
const ScriptedDevice kHeadset2{L"Mic (USB Headset) #2", true, true};

// Works on its own copy, so the shared constants stay open and readable for the other cases.
ScriptedDevice Closed(ScriptedDevice device)
{
    device.opens = false;
    return device;
}

ScriptedDevice Unreadable(ScriptedDevice device)
{
    device.readable = false;
    return device;
}

// One row of the choice table: the installed devices, what the registry holds, and the result
// expected for it. The same row must hold for both directions.
struct ChoiceCase {
    const char* name;
    std::vector<ScriptedDevice> devices;
    const wchar_t* storedName;  // null: not stored
    const wchar_t* storedID;
    // Expected id, -1 when no device opens.
    int id;
    // 0 when the stored name led to the device, 1 for the fallback and for no device at all.
    int result;
    // The stored text itself after a match, the product name after a fallback, and empty when
    // nothing opens.
    const wchar_t* chosenName;
    // Device ids in the order they are tried. {2, 0, 1} means the match, device 2, failed to open
    // and the search then began again at device 0.
    std::vector<int> opened;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const DirectionCodes& codes, std::ostream* out)
{
    *out << codes.label;
}

class DeviceChoiceTest : public RegistryFixture,
                         public ::testing::WithParamInterface<std::tuple<ChoiceCase, DirectionCodes>>
{
};

TEST_P(DeviceChoiceTest, ChoosesFromTheStoredNameOrTheFirstDeviceThatOpens)
{
    const ChoiceCase& c = std::get<0>(GetParam());
    const DirectionCodes& codes = std::get<1>(GetParam());
    // A null leaves the setting unwritten, which is a different case from storing an empty text.
    if (c.storedName) {
        ASSERT_EQ(1, WriteAudioSetting(codes.nameCode, c.storedName));
    }
    if (c.storedID) {
        ASSERT_EQ(1, WriteAudioSetting(codes.idCode, c.storedID));
    }
    ScriptedWaveDevices devices(c.devices);
    CAudioDeviceManager manager(&devices);

    // No row expects 99, so an id the manager failed to set would show.
    int id = 99;
    EXPECT_EQ(c.result, Choose(manager, codes, &id));
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(std::wstring(c.chosenName), ChosenName(manager, codes));
    EXPECT_EQ(c.opened, devices.opened);
    // Each logged open must be for the direction under test; a record choice may not try a
    // playback device.
    for (WaveDirection direction : devices.directions)
        EXPECT_EQ(codes.direction, direction);
}

// Fourteen rows times two directions give 28 tests. As an example, "USB Headset" matches devices 1
// and 2 of the three: without a stored id the later one, 2, wins; a stored "1" picks device 1; a
// stored "0" is ignored because Line In does not match the name, so 2 wins again.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeviceChoiceTest,
    ::testing::Combine(
        ::testing::Values(
            ChoiceCase{"LaterOfTwoMatchesWins", {kLineIn, kHeadset, kHeadset2}, L"USB Headset", nullptr,
                       2, 0, L"USB Headset", {2}},
            ChoiceCase{"StoredIdPicksAmongTheMatches", {kLineIn, kHeadset, kHeadset2}, L"USB Headset", L"1",
                       1, 0, L"USB Headset", {1}},
            ChoiceCase{"StoredIdOfAnotherDeviceIsIgnored", {kLineIn, kHeadset, kHeadset2}, L"USB Headset", L"0",
                       2, 0, L"USB Headset", {2}},
            ChoiceCase{"StoredIdThatIsNoNumberIsIgnored", {kLineIn, kHeadset, kHeadset2}, L"USB Headset", L"one",
                       2, 0, L"USB Headset", {2}},
            ChoiceCase{"StoredNameMayContainTheProductName", {kLineIn, kHeadset, kHeadset2},
                       L"Mic (USB Headset) on hub 3", nullptr, 1, 0, L"Mic (USB Headset) on hub 3", {1}},
            ChoiceCase{"UnopenableChoiceFallsBackToTheFirstThatOpens",
                       {Closed(kLineIn), kHeadset, Closed(kHeadset2)}, L"USB Headset", nullptr,
                       1, 1, L"Mic (USB Headset)", {2, 0, 1}},
            ChoiceCase{"NoStoredNameTakesTheFirstThatOpens", {Closed(kLineIn), kHeadset, kHeadset2}, nullptr,
                       nullptr, 1, 1, L"Mic (USB Headset)", {0, 1}},
            ChoiceCase{"UnmatchedNameTakesTheFirstThatOpens", {kLineIn, kHeadset}, L"Speakers", L"1",
                       0, 1, L"Line In (Realtek)", {0}},
            ChoiceCase{"NoDeviceOpens", {Closed(kLineIn), Closed(kHeadset)}, L"USB Headset", nullptr,
                       -1, 1, L"", {1, 0, 1}},
            ChoiceCase{"NoDeviceAtAll", {}, L"USB Headset", nullptr, -1, 1, L"", {}},
            ChoiceCase{"EmptyStoredNameMatchesNothing", {kLineIn, kHeadset}, L"", nullptr,
                       0, 1, L"Line In (Realtek)", {0}},
            ChoiceCase{"EmptyProductNameMatchesNothing", {kHeadset, ScriptedDevice{L"", true, true}},
                       L"Mic (USB Headset)", nullptr, 0, 0, L"Mic (USB Headset)", {0}},
            ChoiceCase{"UnreadableDeviceIsNeitherMatchedNorTaken", {Unreadable(kHeadset), kHeadset2}, L"USB Headset",
                       L"0", 1, 0, L"USB Headset", {1}},
            ChoiceCase{"UnreadableDeviceIsNoFallback", {Unreadable(kHeadset), kLineIn}, nullptr, nullptr,
                       1, 1, L"Line In (Realtek)", {1}}),
        ::testing::Values(kRecord, kPlayback)),
    [](const ::testing::TestParamInfo<std::tuple<ChoiceCase, DirectionCodes>>& info) {
        // Joins row and direction, as in NoDeviceOpensRecord. The names must be unique within the
        // suite, and GoogleTest accepts only letters, digits and underscores in them.
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).label;
    });

class DeviceManagerTest : public RegistryFixture
{
};

TEST_F(DeviceManagerTest, ChoiceIsTraced)
{
    WriteAudioSetting(SETTING_RECORD_DEVICE, L"USB Headset");
    WriteAudioSetting(SETTING_RECORD_ID, L"1");
    WriteAudioSetting(SETTING_PLAYBACK_DEVICE, L"Speakers");
    ScriptedWaveDevices devices({kLineIn, kHeadset, kHeadset2});
    CAudioDeviceManager manager(&devices);
    TraceCapture trace;
    // Devices 1 and 2 both match the name, and the stored id settles it for 1, hence the traced
    // result 0.
    EXPECT_EQ(1, manager.GetWaveInDeviceID());
    // No product name matches "Speakers", so the first device that opens is taken, with result 1.
    // No playback id was stored, and the trace shows that as -1.
    EXPECT_EQ(0, manager.GetWaveOutDeviceID());
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::GetWaveInDeviceID_I get device from register Name USB Headset, ID 1"));
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::GetWaveInDeviceID() 1 , USB Headset,GetResult 0"));
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::GetWaveOutDeviceID_I get device from register Name Speakers, ID -1"));
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::GetWaveOutDeviceID() 0 , Line In (Realtek) , GetResult 1"));
}

TEST_F(DeviceManagerTest, PlaybackDeviceStaysPresentWhileItsNameIsInstalled)
{
    WriteAudioSetting(SETTING_PLAYBACK_DEVICE, L"USB Headset");
    ScriptedWaveDevices devices({kLineIn, kHeadset});
    CAudioDeviceManager manager(&devices);
    TraceCapture trace;
    // No choice has been made yet, so there is no name to look for, although the setting is
    // already in the registry.
    EXPECT_FALSE(manager.CheckPlaybackDevice(false));
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::CheckPlaybackDevice m_playbackDeviceName is not initilized"));

    // This choice fills in the playback device name that the checks below look for.
    ASSERT_EQ(1, manager.GetWaveOutDeviceID());
    // The choice itself opened device 1; that entry has to go before the log can show what the
    // checks open.
    devices.opened.clear();
    EXPECT_TRUE(manager.CheckPlaybackDevice(false));
    EXPECT_TRUE(devices.opened.empty()) << "presence alone opens nothing";
    EXPECT_TRUE(manager.CheckPlaybackDevice(true));
    EXPECT_EQ(std::vector<int>{1}, devices.opened);

    // The headset is still listed but no longer opens, so the check for presence passes and the
    // one that opens the device fails.
    devices.Devices()[1].opens = false;
    EXPECT_TRUE(manager.CheckPlaybackDevice(false));
    EXPECT_FALSE(manager.CheckPlaybackDevice(true));
    // With the headset gone from the list, even the check for presence fails.
    devices.Devices().erase(devices.Devices().begin() + 1);
    EXPECT_FALSE(manager.CheckPlaybackDevice(false));
}

TEST_F(DeviceManagerTest, NegativeIdsAreRefusedWithoutOpening)
{
    ScriptedWaveDevices devices({kLineIn});
    CAudioDeviceManager manager(&devices);
    TraceCapture trace;
    EXPECT_FALSE(manager.CheckRecordDevice(-1));
    EXPECT_FALSE(manager.CheckPlaybackDevice(-1));
    EXPECT_TRUE(devices.opened.empty());
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::CheckRecordDevice(-1) Can not OpenDevice() for record Channel, invalid ID "));
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::CheckPlaybackDevice(-1) Can not OpenDevice() for Play Channel, invalid ID "));
}

// The outside recorder's block, made here as the recorder would make it.
class RecordingBlock
{
public:
    // The block is found by its name, so it stands in for the recorder for as long as this object
    // lives. It is backed by the paging file, not by a file on disk.
    explicit RecordingBlock(DWORD bytes)
        : m_mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes,
                                       "Velmar Voip&Recording Share buffer"))
    {
        // A length of zero maps the whole block.
        m_view = m_mapping ? static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    }
    ~RecordingBlock()
    {
        // Either step of the constructor may have failed, so both are tested here; the view goes
        // before the handle it came from.
        if (m_view)
            UnmapViewOfFile(m_view);
        if (m_mapping)
            CloseHandle(m_mapping);
    }
    // Writes the 32-bit word at byte offset index * 4; word 8 covers bytes 32 to 35. There is no
    // range check, so the caller must stay inside the block and have seen Made() return true.
    void SetWord(unsigned index, uint32_t value) { std::memcpy(m_view + index * 4, &value, 4); }
    bool Made() const { return m_view != nullptr; }

private:
    HANDLE m_mapping;
    uint8_t* m_view;
};

constexpr DWORD kRecordingBlockBytes = 883908;

TEST_F(DeviceManagerTest, RecordDeviceHeldByTheRecorderCounts)
{
    WriteAudioSetting(SETTING_RECORD_DEVICE, L"USB Headset");
    // The headset is matched but does not open, so a success further down can come only from the
    // recorder's block.
    ScriptedWaveDevices devices({kLineIn, Closed(kHeadset)});
    CAudioDeviceManager manager(&devices);
    // The block does not exist yet, which counts as not held.
    EXPECT_EQ(0u, manager.IsRecordDeviceHeldByRecorder(1));
    EXPECT_FALSE(manager.CheckRecordDevice(1));

    RecordingBlock block(kRecordingBlockBytes);
    ASSERT_TRUE(block.Made());
    block.SetWord(6, 1);  // the recorder's device word is not what counts
    EXPECT_FALSE(manager.CheckRecordDevice(1));
    // Word 8 is the one that counts. Its value 3 is returned as it is, and being non-zero it makes
    // device 1 pass the check without opening.
    block.SetWord(8, 3);
    EXPECT_EQ(3u, manager.IsRecordDeviceHeldByRecorder(1));
    EXPECT_TRUE(manager.CheckRecordDevice(1));
    int id = -1;
    // The choice goes through the same rule: the stored name is accepted with result 0, with no
    // fall back to Line In.
    EXPECT_EQ(0, manager.GetWaveInDeviceID_I(&id));
    EXPECT_EQ(1, id);
}

TEST_F(DeviceManagerTest, BlockTooSmallForTheStatusWordIsNotRead)
{
    ScriptedWaveDevices devices({Closed(kHeadset)});
    CAudioDeviceManager manager(&devices);
    // Thirty-two bytes hold words 0 to 7, so word 8 would begin just past the end of the block.
    RecordingBlock block(32);
    ASSERT_TRUE(block.Made());
    EXPECT_EQ(0u, manager.IsRecordDeviceHeldByRecorder(0));
    EXPECT_FALSE(manager.CheckRecordDevice(0));
}

// Wine's one waveIn and one waveOut device, opened for real.
class SystemDeviceTest : public RegistryFixture
{
protected:
    static std::wstring InName()
    {
        WAVEINCAPSW caps = {};
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so does not compile
        // in a function that returns one. On failure the zeroed caps give an empty name.
        EXPECT_EQ(MMSYSERR_NOERROR, waveInGetDevCapsW(0, &caps, sizeof caps));
        return caps.szPname;
    }
    static std::wstring OutName()
    {
        WAVEOUTCAPSW caps = {};
        EXPECT_EQ(MMSYSERR_NOERROR, waveOutGetDevCapsW(0, &caps, sizeof caps));
        return caps.szPname;
    }
};

TEST_F(SystemDeviceTest, WithoutSettingsTheDeviceThatOpensIsChosen)
{
    // The checks below expect id 0, which is the one possible answer only while the system has a
    // single device each way.
    ASSERT_EQ(1u, waveInGetNumDevs());
    ASSERT_EQ(1u, waveOutGetNumDevs());
    CAudioDeviceManager manager;
    int id = -1;
    // Nothing is stored, so the device is found by trying and the result is 1.
    EXPECT_EQ(1, manager.GetWaveInDeviceID_I(&id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(InName(), manager.GetRecordDeviceName());
    EXPECT_EQ(1, manager.GetWaveOutDeviceID_I(&id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(OutName(), manager.GetPlaybackDeviceName());
    EXPECT_TRUE(manager.CheckPlaybackDevice(true));
}

TEST_F(SystemDeviceTest, StoredNamesAreVerifiedByOpening)
{
    WriteAudioSetting(SETTING_RECORD_DEVICE, InName().c_str());
    // The stored text is longer than the product name and contains it, which the matching accepts
    // as well.
    WriteAudioSetting(SETTING_PLAYBACK_DEVICE, (L"Speakers - " + OutName()).c_str());
    CAudioDeviceManager manager;
    int id = -1;
    EXPECT_EQ(0, manager.GetWaveInDeviceID_I(&id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, manager.GetWaveOutDeviceID_I(&id));
    EXPECT_EQ(0, id);
    EXPECT_TRUE(manager.CheckPlaybackDevice(true));
}

TEST_F(SystemDeviceTest, OnlyInstalledDevicesOpen)
{
    CAudioDeviceManager manager;
    TraceCapture trace;
    EXPECT_TRUE(manager.CheckRecordDevice(0));
    EXPECT_TRUE(manager.CheckPlaybackDevice(0));
    // Id 3 is not negative, so it gets past the check for invalid ids and is refused because no
    // such device opens.
    EXPECT_FALSE(manager.CheckRecordDevice(3));
    EXPECT_FALSE(manager.CheckPlaybackDevice(3));
    EXPECT_TRUE(trace.Contains("CAudioDeviceManager::CheckPlaybackDevice(3) Can not OpenDevice() for Play Channel"));
}

} // namespace
