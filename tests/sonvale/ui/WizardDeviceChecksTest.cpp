// The wizard's device tests over Wine's sound devices, whose default ALSA
// device writes what is played into a file (VELMAR_PLAYBACK_FILE): the
// sample sound plays as it decodes, a recording is played back, the sample
// file's faults each give their message, and the window's end is not held up
// by a test thread sitting in a message box. Only the tests of the sample
// made at build time need Audio.gsm beside the program.
#include "AudioResources.h"
#include "KzAudioCodec.h"
#include "RegistryFixture.h"
#include "WizardTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::vector<uint8_t> ReadFileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *(wcsrchr(path, L'\\') + 1) = 0;
    return path;
}

std::wstring PlaybackFile()
{
    wchar_t path[MAX_PATH] = {};
    GetEnvironmentVariableW(L"VELMAR_PLAYBACK_FILE", path, MAX_PATH);
    return path;
}

int SampleFrames(const std::vector<uint8_t>& file)
{
    const uint32_t size = file[16] | (file[17] << 8) | (file[18] << 16) | (static_cast<uint32_t>(file[19]) << 24);
    return static_cast<int>(size / 33);
}

// The PCM that the sample's whole frames decode to, from a codec that had
// already decoded the first `primed` frames (a playback stopped early leaves
// the wizard's codec in that state).
std::vector<uint8_t> DecodedSample(const std::vector<uint8_t>& file, int primed = 0)
{
    const int frames = SampleFrames(file);
    std::vector<uint8_t> pcm(static_cast<size_t>(frames) * 320);
    CKzGSM610Codec codec;
    codec.DecodeFrames(file.data() + 20, primed, reinterpret_cast<short*>(pcm.data()));
    codec.DecodeFrames(file.data() + 20, frames, reinterpret_cast<short*>(pcm.data()));
    return pcm;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Wine's ALSA driver puts a lead-in of silence before the next data whenever
// its device ran dry (a starved player on a loaded machine), and the device
// went on playing silence after the last frame while the player waited for
// its queue to run out: so what was played is the expected PCM, every sample
// in order, with runs of silence put in anywhere and after it.
::testing::AssertionResult PlayedAsExpected(const std::vector<uint8_t>& playedBytes,
                                            const std::vector<uint8_t>& expectedBytes)
{
    const std::vector<int16_t> played = Samples(playedBytes);
    const std::vector<int16_t> expected = Samples(expectedBytes);
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i, ++at) {
        if (expected[i] != 0) {
            while (at < played.size() && played[at] == 0)
                ++at;
        }
        if (at == played.size())
            return ::testing::AssertionFailure() << "played " << i << " samples of " << expected.size();
        if (played[at] != expected[i])
            return ::testing::AssertionFailure() << "sample " << i << " of " << expected.size() << " played as "
                                                 << played[at] << " at " << at << ", expected " << expected[i];
    }
    for (; at < played.size(); ++at) {
        if (played[at] != 0)
            return ::testing::AssertionFailure() << "a sound after the expected PCM, at sample " << at;
    }
    return ::testing::AssertionSuccess();
}

// The replay of a sample whose first playback was stopped after some frames.
::testing::AssertionResult ReplayedWhole(const std::vector<uint8_t>& played, const std::vector<uint8_t>& sample)
{
    ::testing::AssertionResult fresh = PlayedAsExpected(played, DecodedSample(sample));
    for (int primed = 1; !fresh && primed <= SampleFrames(sample); ++primed) {
        if (PlayedAsExpected(played, DecodedSample(sample, primed)))
            return ::testing::AssertionSuccess();
    }
    return fresh;
}

// A RIFF file of the given form with the given chunks (id, bytes).
std::vector<uint8_t> Riff(const char* form, std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> chunks,
                          int32_t dataSizeDelta = 0)
{
    std::vector<uint8_t> body(form, form + 4);
    for (const auto& chunk : chunks) {
        body.insert(body.end(), chunk.first, chunk.first + 4);
        uint32_t size = static_cast<uint32_t>(chunk.second.size());
        if (std::strcmp(chunk.first, "data") == 0)
            size += static_cast<uint32_t>(dataSizeDelta);
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(size >> (8 * i)));
        body.insert(body.end(), chunk.second.begin(), chunk.second.end());
        if (chunk.second.size() & 1)
            body.push_back(0);
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

class WizardDeviceChecksTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        system.scripted = false;
        ASSERT_FALSE(PlaybackFile().empty());
        DeleteFileW(PlaybackFile().c_str());
    }

    // Opens a wizard on the speaker-test page (2) or the microphone page (3).
    std::unique_ptr<HiddenWizard> WizardOnPage(int page)
    {
        auto wizard = std::make_unique<HiddenWizard>(&system);
        EXPECT_NE(nullptr, wizard->Open());
        for (int i = 0; i < page; ++i)
            wizard->Click(CWizardWnd::CONTROL_NEXT);
        return wizard;
    }

    // Presses a test button and waits until the test has run and stopped.
    void RunTest(HiddenWizard& wizard, CWizardWnd::Control button, LONG runningStatus)
    {
        wizard.Click(button);
        ASSERT_EQ(runningStatus, wizard.Status());
        ASSERT_TRUE(PumpUntil([&] { return wizard.Status() == STATUS_STOPED; }, 30000));
    }

    FakeWizardSystem system;
};

// The sample sound made at build time (espeak-ng and sox): only these tests
// need it; the others make the files they play or play none.
class WizardSampleSoundTest : public WizardDeviceChecksTest
{
protected:
    void SetUp() override
    {
        WizardDeviceChecksTest::SetUp();
        sample = ReadFileBytes(ExecutableFolder() + L"Audio.gsm");
        if (sample.size() < 20)
            GTEST_SKIP() << "no Audio.gsm beside the test (espeak-ng or sox missing at build time)";
    }
    std::vector<uint8_t> sample;
};

TEST_F(WizardSampleSoundTest, SamplePlaysAsItDecodes)
{
    auto wizard = WizardOnPage(2);
    RunTest(*wizard, CWizardWnd::CONTROL_PLAY_SAMPLE, STATUS_PLAYING);
    wizard.reset(); // the device is closed and the file complete
    EXPECT_TRUE(PlayedAsExpected(ReadFileBytes(PlaybackFile()), DecodedSample(sample)));
    EXPECT_TRUE(system.Boxes().empty());
}

TEST_F(WizardSampleSoundTest, NextStopsTheSampleAndPlayAgainWaitsForTheFirstPlayback)
{
    auto wizard = WizardOnPage(2);
    wizard->Click(CWizardWnd::CONTROL_PLAY_SAMPLE);
    wizard->Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_EQ(STATUS_STOPED, wizard->Status());
    wizard->Click(CWizardWnd::CONTROL_BACK);
    RunTest(*wizard, CWizardWnd::CONTROL_PLAY_SAMPLE, STATUS_PLAYING);
    wizard.reset();
    // The device file starts again with each playback: it holds the second, whole.
    EXPECT_TRUE(ReplayedWhole(ReadFileBytes(PlaybackFile()), sample));
    EXPECT_TRUE(system.Boxes().empty());
}

TEST_F(WizardDeviceChecksTest, RecordingIsPlayedBack)
{
    auto wizard = WizardOnPage(3);
    RunTest(*wizard, CWizardWnd::CONTROL_RECORD, STATUS_RECORDING);
    const LONG recorded = wizard->RecordedBytes();
    EXPECT_EQ(300 * 320, recorded) << "300 capture attempts of 20 ms";
    RunTest(*wizard, CWizardWnd::CONTROL_PLAY_RECORDING, STATUS_PLAYING_RECORD);
    wizard.reset();
    // Wine's null device records silence: every recorded byte is heard, the last ones included.
    EXPECT_TRUE(PlayedAsExpected(ReadFileBytes(PlaybackFile()), std::vector<uint8_t>(recorded, 0)));
    EXPECT_TRUE(system.Boxes().empty());
}

TEST_F(WizardDeviceChecksTest, PlayingBackBeforeAnyRecordingSaysSo)
{
    auto wizard = WizardOnPage(3);
    wizard->Click(CWizardWnd::CONTROL_PLAY_RECORDING);
    EXPECT_EQ(STATUS_STOPED, wizard->Status());
    std::vector<std::wstring> boxes = system.Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(L"skin:No voice data could be played now; Please record first.", boxes[0]);
}

// ---- The sample file, found beside the loaded Vossik library ----

struct SampleFileCase {
    const char* name;
    std::vector<uint8_t> file; // empty: no file
    const wchar_t* box;        // nullptr: none
    int playedFrames;
};

std::vector<uint8_t> Frames(size_t bytes)
{
    return std::vector<uint8_t>(bytes, 0x5A);
}

const SampleFileCase kSampleFiles[] = {
    {"Missing", {}, L"The Program can't find the sample wave file!", 0},
    {"NotRiff", {'J', 'U', 'N', 'K', 0, 0, 0, 0, 'V', 'L', 'M', 'R'}, nullptr, 0},
    {"OtherForm", Riff("WAVE", {{"data", Frames(66)}}), L"Can't support the file format!", 0},
    {"NoDataChunk", Riff("VLMR", {{"fmt ", Frames(16)}}), nullptr, 0},
    {"ShortRead", Riff("VLMR", {{"data", Frames(66)}}, 33), L"Read data error!", 0},
    {"HugeChunk", Riff("VLMR", {{"data", Frames(66)}}, 0x7FFFFF00), L"Read data error!", 0},
    {"OtherChunksSkippedAndPartFramesDropped", Riff("VLMR", {{"LIST", Frames(5)}, {"data", Frames(33 * 3 + 20)}}),
     nullptr, 3},
};

// A folder of the test's own with a copy of Vossik loaded from it, for the
// sample files the tests write there.
class WizardSampleFolderTest : public WizardDeviceChecksTest
{
protected:
    void SetUp() override
    {
        WizardDeviceChecksTest::SetUp();
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"wizard-sample-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"Vossik.dll").c_str(), (folder + L"Vossik.dll").c_str(), FALSE));
        vossik = LoadLibraryW((folder + L"Vossik.dll").c_str());
        ASSERT_NE(nullptr, vossik);
    }
    void TearDown() override
    {
        if (vossik)
            FreeLibrary(vossik);
        DeleteFileW((folder + L"Audio.gsm").c_str());
        DeleteFileW((folder + L"Vossik.dll").c_str());
        RemoveDirectoryW(folder.c_str());
        WizardDeviceChecksTest::TearDown();
    }
    std::wstring folder;
    HMODULE vossik = nullptr;
};

class WizardSampleFileTest : public WizardSampleFolderTest, public ::testing::WithParamInterface<SampleFileCase>
{
};

TEST_P(WizardSampleFileTest, EachFaultGivesItsMessageAndNothingPlays)
{
    const SampleFileCase& row = GetParam();
    if (!row.file.empty())
        WriteFileBytes(folder + L"Audio.gsm", row.file);
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    auto wizard = WizardOnPage(2);
    wizard->Click(CWizardWnd::CONTROL_PLAY_SAMPLE);
    ASSERT_TRUE(PumpUntil([&] { return wizard->Status() == STATUS_STOPED; }, 30000));
    wizard.reset();
    std::vector<std::wstring> boxes = system.Boxes();
    if (row.box) {
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(row.box, boxes[0]);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    const std::vector<uint8_t> played = ReadFileBytes(PlaybackFile());
    if (row.playedFrames == 0) {
        EXPECT_TRUE(played.empty());
    } else {
        // The frames the file's data chunk holds, decoded as the wizard does.
        std::vector<uint8_t> expected(static_cast<size_t>(row.playedFrames) * 320);
        CKzGSM610Codec codec;
        std::vector<uint8_t> frames = Frames(static_cast<size_t>(row.playedFrames) * 33);
        codec.DecodeFrames(frames.data(), row.playedFrames, reinterpret_cast<short*>(expected.data()));
        EXPECT_TRUE(PlayedAsExpected(played, expected));
    }
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(before, after) << "the host's current directory is left alone";
}

INSTANTIATE_TEST_SUITE_P(Files, WizardSampleFileTest, ::testing::ValuesIn(kSampleFiles),
                         [](const ::testing::TestParamInfo<SampleFileCase>& info) { return info.param.name; });

// The mean absolute sample of the last 160 of the PCM.
unsigned LastFrameLevel(const std::vector<short>& pcm)
{
    uint64_t sum = 0;
    for (size_t i = pcm.size() - 160; i < pcm.size(); ++i)
        sum += static_cast<unsigned>(std::abs(static_cast<int>(pcm[i])));
    return static_cast<unsigned>(sum / 160);
}

// The meter of the sample shows four times the codec's level: a loud sample
// fills it, it does not wrap round to a quiet one.
TEST_F(WizardSampleFolderTest, ALoudSampleFillsTheMeter)
{
    constexpr int kFrames = 25;
    std::vector<short> tone(kFrames * 160);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(25700 * std::sin(2 * 3.14159265358979 * 400 * static_cast<double>(i) / 8000));
    std::vector<uint8_t> gsm(kFrames * 33);
    CKzGSM610Codec encoder;
    for (int frame = 0; frame < kFrames; ++frame) {
        unsigned length = 0;
        ASSERT_EQ(0, encoder.EncodeFrame(&tone[frame * 160], &length, &gsm[frame * 33]));
        ASSERT_EQ(33u, length);
    }
    std::vector<short> decoded(tone.size());
    CKzGSM610Codec decoder;
    decoder.DecodeFrames(gsm.data(), kFrames, decoded.data());
    const unsigned level = LastFrameLevel(decoded);
    ASSERT_GT(level, 12288u) << "four times the level must not fit in a short";
    ASSERT_LT(level, 20480u) << "and wrap to a short of less than the full meter";
    WriteFileBytes(folder + L"Audio.gsm", Riff("VLMR", {{"data", gsm}}));

    ShownWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Show());
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    PumpUntil([] { return false; }, 100);
    wizard.Click(CWizardWnd::CONTROL_PLAY_SAMPLE);
    ASSERT_EQ(STATUS_PLAYING, wizard.Status());
    // No messages run meanwhile: the meter's last drawing stays on the window
    // until the next paint.
    const DWORD start = GetTickCount();
    while (wizard.Status() != STATUS_STOPED && GetTickCount() - start < 30000)
        Sleep(10);
    ASSERT_EQ(STATUS_STOPED, wizard.Status());
    RECT client = {};
    GetClientRect(wizard.m_hWnd, &client);
    int lastGroup = client.left + 172;
    while (lastGroup + 6 < client.right - 72)
        lastGroup += 6;
    const int row = wizard.LevelMeterFrame().top + 7;
    HDC dc = GetDC(wizard.m_hWnd);
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(dc, client.left + 172, row)) << "the first group";
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(dc, lastGroup, row)) << "the last group, x " << lastGroup;
    ReleaseDC(wizard.m_hWnd, dc);
    EXPECT_TRUE(system.Boxes().empty());
    SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ---- Ending the window while a test thread shows a message box ----

class WizardBoxTest : public WizardDeviceChecksTest
{
protected:
    // A wizard on the microphone page whose record thread sits in a real
    // message box: the chosen device is not there.
    std::unique_ptr<HiddenWizard> WizardWithARecordBox(HWND& box)
    {
        system.scripted = true;
        system.realBoxes = true;
        system.record = {{L"Gone"}, {L"Gone"}, {L"Gone"}, {L"Gone"}, {L"Gone"}, {L"Gone"}, {L"Gone"}, {L"Missing"}};
        SetString(kDorvaneKey, L"Record.Device", L"Missing");
        auto wizard = WizardOnPage(3);
        EXPECT_EQ(7u, wizard->SelectedWaveIn()) << "a device id the system does not have";
        wizard->Click(CWizardWnd::CONTROL_RECORD);
        EXPECT_TRUE(PumpUntil([&] {
            box = nullptr;
            for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window;
                 window = GetWindow(window, GW_HWNDNEXT)) {
                if (GetWindow(window, GW_OWNER) == wizard->m_hWnd && IsWindowVisible(window))
                    box = window;
            }
            return box != nullptr;
        }));
        return wizard;
    }
    void ExpectTheRecordBusyBox()
    {
        std::vector<std::wstring> boxes = system.Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(0u, boxes[0].find(L"skin:Another application is recording audio."));
    }
};

TEST_F(WizardBoxTest, ClosingEndsATestThreadsMessageBox)
{
    HWND box = nullptr;
    auto wizard = WizardWithARecordBox(box);
    ASSERT_NE(nullptr, box);
    const DWORD start = GetTickCount();
    SendMessageW(wizard->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(nullptr, wizard->m_hWnd);
    EXPECT_LT(GetTickCount() - start, 5000u) << "the window waited for the thread in its box";
    EXPECT_FALSE(IsWindow(box));
    ExpectTheRecordBusyBox();
}

// Destroyed without a close first (the host deletes it, or a quit ends its
// loop): the box has lost its owner by then, and the wizard must still end
// it and outlive the thread that showed it.
TEST_F(WizardBoxTest, DeletingTheWizardEndsTheBoxAndOutlivesItsThread)
{
    HWND box = nullptr;
    auto wizard = WizardWithARecordBox(box);
    ASSERT_NE(nullptr, box);
    HANDLE boxThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(box, nullptr));
    ASSERT_NE(nullptr, boxThread);
    wizard.reset();
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(boxThread, 0)) << "the wizard was freed under its record thread";
    CloseHandle(boxThread);
    ExpectTheRecordBusyBox();
}

} // namespace
