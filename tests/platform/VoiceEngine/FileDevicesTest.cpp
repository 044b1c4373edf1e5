// The engine's file devices: WAV files in place of the microphone and the
// speaker, on the engine's own clock. The reader and writer are compiled in
// directly; the devices are reached as a host does, through the environment
// before the engine is initialised.
#include "GipsVoiceEngine.h"
#include "SignalTools.h"
#include "VoiceEngineTestHooks.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first tests build WAV files byte by byte and run the reader and writer on them directly; the
// others run a whole engine whose microphone, sent and speaker files are named in environment
// variables. The fixture sets the variables before an engine is initialised, and the tests wait on
// a transport that counts outgoing packets. An engine has to be deleted before its output files
// are read, since that closes them. Positions are counted in blocks of 80 samples, 10 ms at 8 kHz,
// which lets a place in a file be compared with wall-clock time.
constexpr int kBlock = 80;

// The process id in the name keeps test runs at the same time apart. A folder that exists already
// is simply used again, so repeated calls give the same path; it ends in a backslash, ready for a
// file name.
std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"voe-files-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    // CREATE_ALWAYS empties an existing file, so the table tests can write row after row to one
    // path.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Appends the low size bytes of value, lowest first, as WAV wants them: 8000 (0x1F40) in 4 bytes
// becomes 40 1F 00 00.
void Put(std::vector<uint8_t>* bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>* bytes, const char* tag)
{
    bytes->insert(bytes->end(), tag, tag + 4);
}

// The test tables fill this by position, so the order of the fields matters to them.
struct WavShape {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t dataLengthSaid = 0;   // 0: the true length
    bool listChunkFirst = false;
};

// A WAV file of the samples in the shape given.
std::vector<uint8_t> WavBytes(const std::vector<short>& samples, const WavShape& shape = WavShape())
{
    std::vector<uint8_t> bytes;
    PutTag(&bytes, "RIFF");
    // The RIFF length is left at 0, so the reader can accept these files only if it does not rely
    // on that field.
    Put(&bytes, 0, 4);
    PutTag(&bytes, "WAVE");
    if (shape.listChunkFirst) {
        PutTag(&bytes, "LIST");
        // The chunk says 3 bytes but occupies 4, because RIFF pads chunks to even length without
        // counting the pad. A reader that skipped only 3 would miss the format chunk.
        Put(&bytes, 3, 4);
        bytes.insert(bytes.end(), {'a', 'b', 'c', 0});   // odd length, padded
    }
    PutTag(&bytes, "fmt ");
    Put(&bytes, 16, 4);
    Put(&bytes, shape.format, 2);
    Put(&bytes, shape.channels, 2);
    Put(&bytes, shape.rate, 4);
    // Bytes per second, 8000 * 1 * 16 / 8 = 16000 for the default shape; the next field is the
    // bytes per sample frame, 2.
    Put(&bytes, shape.rate * shape.channels * shape.bits / 8, 4);
    Put(&bytes, shape.channels * shape.bits / 8, 2);
    Put(&bytes, shape.bits, 2);
    PutTag(&bytes, "data");
    // The samples are written as 16 bits whatever the shape claims, so 400 samples give a length
    // of 800. The shape changes only the header.
    Put(&bytes, shape.dataLengthSaid ? shape.dataLengthSaid : static_cast<uint32_t>(samples.size() * 2), 4);
    for (short sample : samples)
        Put(&bytes, static_cast<uint16_t>(sample), 2);
    return bytes;
}

// Values run from 1 to 30000 and then start again at 1. They fit a short and are never 0, so a
// zero in an output file can only be silence.
std::vector<short> Ramp(int samples)
{
    std::vector<short> ramp(samples);
    for (int i = 0; i < samples; i++)
        ramp[i] = static_cast<short>(i % 30000 + 1);
    return ramp;
}

struct WavRow {
    const char* name;
    WavShape shape;
    bool readable;
    size_t samplesRead;
};

TEST(WavFileTest, ReaderTakesOnly16BitMono8kHzAndStopsAtTheFileEnd)
{
    std::wstring path = TempFolder() + L"shape.wav";
    std::vector<short> samples = Ramp(400);
    const WavRow rows[] = {
        {"plain", WavShape(), true, 400},
        {"chunk before the format, odd length padded", {1, 1, 8000, 16, 0, true}, true, 400},
        {"data longer than the file (a writer that died)", {1, 1, 8000, 16, 100000, false}, true, 400},
        {"16 kHz", {1, 1, 16000, 16, 0, false}, false, 0},
        {"stereo", {1, 2, 8000, 16, 0, false}, false, 0},
        {"8-bit", {1, 1, 8000, 8, 0, false}, false, 0},
        {"not PCM", {3, 1, 8000, 16, 0, false}, false, 0},
    };
    for (const WavRow& row : rows) {
        WriteBytes(path, WavBytes(samples, row.shape));
        std::vector<int16_t> read;
        EXPECT_EQ(row.readable, voe::ReadWav(path, &read)) << row.name;
        // The size is asserted before the comparison, which uses the size read and would otherwise
        // run past the 400 expected samples.
        ASSERT_EQ(row.samplesRead, read.size()) << row.name;
        if (row.readable) {
            EXPECT_EQ(0, std::memcmp(samples.data(), read.data(), read.size() * 2)) << row.name;
        }
    }
    std::vector<uint8_t> truncated = WavBytes(samples);
    // The RIFF header takes 12 bytes and the format chunk's own header 8, so byte 30 falls 10
    // bytes into the 16 bytes of format data.
    truncated.resize(30);   // inside the format chunk
    WriteBytes(path, truncated);
    std::vector<int16_t> read;
    EXPECT_FALSE(voe::ReadWav(path, &read));
    EXPECT_FALSE(voe::ReadWav(path + L".missing", &read));
    DeleteFileW(path.c_str());
}

TEST(WavFileTest, WriterKeepsItsTimeLineWithSilenceInTheGaps)
{
    std::wstring path = TempFolder() + L"written.wav";
    std::vector<short> one(kBlock, 1000), two(kBlock, -2000), three(kBlock, 3000);
    voe::CWavWriter writer;
    ASSERT_TRUE(writer.Open(path));
    // The first argument is a position in blocks. Blocks 0, 1, 3 and 4 are never written and must
    // read as silence; the second write at 5 lands in block 6, which makes seven blocks in all.
    writer.WriteAt(2, one.data(), kBlock);
    writer.WriteAt(5, two.data(), kBlock);
    writer.WriteAt(5, three.data(), kBlock);   // a late block goes after the last one
    writer.Close();

    std::vector<int16_t> read;
    ASSERT_TRUE(voe::ReadWav(path, &read));
    ASSERT_EQ(7u * kBlock, read.size());
    const int expected[] = {0, 0, 1000, 0, 0, -2000, 3000};
    for (int block = 0; block < 7; block++)
        for (int i = 0; i < kBlock; i++)
            ASSERT_EQ(expected[block], read[block * kBlock + i]) << "block " << block << " sample " << i;
    DeleteFileW(path.c_str());
}

// Counts packets and signals when the count reaches a target; may feed each
// packet back into a playing channel.
class CountingTransport : public GIPS_transport
{
public:
    CountingTransport() : reached(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CountingTransport() override { CloseHandle(reached); }

    int SendPacket(int, const void* data, int length) override
    {
        // The packet is handed to the playing channel before it is counted, so when a waiter
        // wakes, the counted packets have already been received there.
        if (loopbackEngine)
            loopbackEngine->GIPSVE_ReceivedRTPPacket(loopbackChannel, data, length);
        // Checked before the count goes up, so the time is taken for the first packet only.
        if (packets == 0)
            firstPacketAt = timeGetTime();
        if (++packets >= target)
            SetEvent(reached);
        return 0;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }

    // Waits (bounded) until count more packets went out.
    bool WaitFor(int count)
    {
        ResetEvent(reached);
        target = packets + count;
        // Looks at the count first, so packets that went out meanwhile need no wait; otherwise it
        // gives up after 20 s.
        return packets >= target || WaitForSingleObject(reached, 20000) == WAIT_OBJECT_0;
    }

    HANDLE reached;
    std::atomic<int> packets{0};
    // Out of reach at the start, so packets sent before the first WaitFor do not signal.
    std::atomic<int> target{1 << 30};
    std::atomic<uint32_t> firstPacketAt{0};  // timeGetTime() of the first packet
    // Both loopback fields are read without a lock on every packet, so they are set before sending
    // starts.
    GIPSVoiceEngine* loopbackEngine = nullptr;
    int loopbackChannel = -1;
};

class FileDevicesTest : public ::testing::Test
{
protected:
    // Also called in the middle of a test to restore the variables after one was pointed
    // elsewhere.
    void SetUp() override
    {
        m_folder = TempFolder();
        m_mic = m_folder + L"mic.wav";
        m_sent = m_folder + L"sent.wav";
        m_speaker = m_folder + L"speaker.wav";
        // The same origin goes to the engine as decimal text and stays here, so the test can turn
        // its own timeGetTime readings into block positions of the sent file.
        m_origin = timeGetTime();
        SetEnvironmentVariableW(L"VOICEENGINE_MIC_WAV", m_mic.c_str());
        SetEnvironmentVariableW(L"VOICEENGINE_SENT_WAV", m_sent.c_str());
        SetEnvironmentVariableW(L"VOICEENGINE_SPEAKER_WAV", m_speaker.c_str());
        SetEnvironmentVariableW(L"VOICEENGINE_CLOCK_ORIGIN", std::to_wstring(m_origin).c_str());
    }
    void TearDown() override
    {
        // The engine goes first because it holds the files open. Finished clears the pointer, so
        // an engine it ended is not deleted twice.
        if (m_engine)
            DeleteVoiceEngineLib(m_engine);
        EXPECT_EQ(1, VETest_WaitIdle(5000));
        for (const wchar_t* name :
             {L"VOICEENGINE_MIC_WAV", L"VOICEENGINE_SENT_WAV", L"VOICEENGINE_SPEAKER_WAV", L"VOICEENGINE_CLOCK_ORIGIN"})
            SetEnvironmentVariableW(name, nullptr);
        for (const std::wstring& path : {m_mic, m_sent, m_speaker})
            DeleteFileW(path.c_str());
        // RemoveDirectoryW removes only an empty folder, so the files have to be deleted before
        // it.
        RemoveDirectoryW(m_folder.c_str());
    }

    void StartEngine(const std::vector<short>& microphone)
    {
        // The microphone file has to exist before the engine is initialised, since a missing one
        // makes Init fail.
        WriteBytes(m_mic, WavBytes(microphone));
        m_engine = GetNewVoiceEngineLib();
        ASSERT_EQ(0, m_engine->GIPSVE_Init(0, 0, 0, 0, 0, 1));
        m_channel = m_engine->GIPSVE_CreateChannel();
        GIPS_CodecInst codec = {};
        m_engine->GIPSVE_GetCodec(3, &codec);
        ASSERT_STREQ("iLBC", codec.plname);
        ASSERT_EQ(0, m_engine->GIPSVE_SetSendCodec(m_channel, &codec));
        ASSERT_EQ(0, m_engine->GIPSVE_SetSendTransport(m_channel, m_transport));
    }

    // Ends the engine (which closes the files) and reads one of them.
    std::vector<int16_t> Finished(const std::wstring& path)
    {
        DeleteVoiceEngineLib(m_engine);
        m_engine = nullptr;
        std::vector<int16_t> samples;
        EXPECT_TRUE(voe::ReadWav(path, &samples));
        return samples;
    }

    std::wstring m_folder, m_mic, m_sent, m_speaker;
    uint32_t m_origin = 0;
    GIPSVoiceEngine* m_engine = nullptr;
    int m_channel = -1;
    // As a member of the fixture it is destroyed after TearDown, and so outlives the engine that
    // sends through it.
    CountingTransport m_transport;
};

// The microphone file holds a ramp whose blocks are numbered (each block's
// first sample is its number times 80, plus 1), so the sent file shows which
// block of the speaker's talk went out when.
TEST_F(FileDevicesTest, SentFileShowsTheTalkOnTheWallClockAndAMutedSpeakerKeepsTalking)
{
    // 30000 samples are 375 blocks or 3.75 s, and no value occurs twice, so each sample sent
    // identifies its place in the microphone file.
    StartEngine(Ramp(30000));
    uint32_t sendStart = timeGetTime();
    ASSERT_EQ(0, m_engine->GIPSVE_StartSend(m_channel));
    ASSERT_TRUE(m_transport.WaitFor(10)) << "30 ms packets from the file microphone";
    ASSERT_EQ(0, m_engine->GIPSVE_StopSend(m_channel));
    // Read after StopSend returned, as muteEnd is read before StartSend, so the two enclose only
    // time in which nothing was being sent.
    uint32_t muteStart = timeGetTime();
    Sleep(300);   // the speaker talks on while muted
    uint32_t muteEnd = timeGetTime();
    ASSERT_EQ(0, m_engine->GIPSVE_StartSend(m_channel));
    ASSERT_TRUE(m_transport.WaitFor(10));
    std::vector<int16_t> sent = Finished(m_sent);

    ASSERT_GT(sent.size(), 0u);
    // A block that starts with 161 is number (161 - 1) / 80 = 2. Silence gives 0 as well, so the
    // result means something only for blocks known to carry talk.
    auto blockNumber = [&](size_t block) { return (sent[block * kBlock] - 1) / kBlock; };
    size_t first = 0;
    while (first * kBlock < sent.size() && sent[first * kBlock] == 0)
        first++;
    ASSERT_LT(first * kBlock, sent.size()) << "nothing was sent";
    EXPECT_EQ(0, blockNumber(first)) << "the talk starts when the microphone opens";
    // The first block sent lies on the wall clock between the start of the
    // send and the first packet that carried it, give or take the 100 ms by
    // which the writer lets a block follow the one before.
    EXPECT_GE(first + 10, (sendStart - m_origin) / 10) << "the sent file starts at the clock origin";
    // Ten milliseconds are one block: a first packet 250 ms after the origin allows the talk to
    // start at block 35 at the latest, 25 plus the 10 of tolerance.
    EXPECT_LE(first, (m_transport.firstPacketAt - m_origin) / 10 + 10) << "the sent file starts at the clock origin";
    // The longest run of silent blocks is the time the engine did not send;
    // a stall of the machine may leave shorter ones.
    size_t blocks = sent.size() / kBlock, gap = first, resumed = first;
    // Each pass measures the silent run starting at block; a block with talk gives a run of length
    // 0. With silence in blocks 4 to 6, end stops at 7, gap becomes 4 and resumed 7, and the scan
    // goes on at 8, since 7 is known to carry talk.
    for (size_t block = first; block < blocks;) {
        size_t end = block;
        while (end < blocks && sent[end * kBlock] == 0)
            end++;
        if (end - block > resumed - gap) {
            gap = block;
            resumed = end;
        }
        block = end + 1;
    }
    ASSERT_LT(resumed, blocks) << "the send resumed";
    // A mute of 300 ms is 30 blocks, of which at least 18 must be silent; the 12 allow for timing.
    EXPECT_GE(resumed - gap, (muteEnd - muteStart) / 10 - 12) << "silence while not sending";
    // The blocks skipped in the microphone file must match the length of the silence. If block
    // number 29 came before the gap and 60 after it, 30 were skipped, so about 30 silent blocks
    // are expected.
    EXPECT_NEAR(static_cast<double>(resumed - gap), static_cast<double>(blockNumber(resumed) - blockNumber(gap - 1) - 1),
                12)
        << "the talk went on while nothing was sent";
    for (size_t block = first; block < blocks; block++) {
        if (sent[block * kBlock] == 0)
            continue;
        for (int i = 0; i < kBlock; i++)
            ASSERT_EQ(blockNumber(block) * kBlock + i + 1, static_cast<size_t>(sent[block * kBlock + i]))
                << "block " << block << " carries one block of the microphone file unchanged";
        // Only neighbours that both carry talk must have consecutive numbers; across silence the
        // number may jump.
        if (block > first && sent[(block - 1) * kBlock] != 0) {
            ASSERT_EQ(blockNumber(block - 1) + 1, blockNumber(block)) << "block " << block << " follows the one before";
        }
    }
}

TEST_F(FileDevicesTest, SpeakerFileHoldsThePlayoutOfWhatWasReceived)
{
    std::vector<short> tone = Tone(440, 8000);
    tone.resize(24000);   // a second of tone, then silence
    StartEngine(tone);
    int playing = m_engine->GIPSVE_CreateChannel();
    ASSERT_EQ(0, m_engine->GIPSVE_StartPlayout(playing));
    m_transport.loopbackEngine = m_engine;
    m_transport.loopbackChannel = playing;
    ASSERT_EQ(0, m_engine->GIPSVE_StartSend(m_channel));
    // 50 packets of 30 ms cover the second of tone and half a second more, which leaves time for
    // the tone's end to be played before the engine is deleted.
    ASSERT_TRUE(m_transport.WaitFor(50)) << "1.5 s of packets";
    std::vector<int16_t> played = Finished(m_speaker);

    size_t start = 0;
    while (start < played.size() && std::abs(played[start]) < 500)
        start++;
    // Makes sure that the slice taken below, up to start + 5000, lies inside the file.
    ASSERT_LT(start + 6000, played.size()) << "the tone was played";
    // Half a second from inside the tone, away from its onset and its end.
    std::vector<short> middle(played.begin() + start + 1000, played.begin() + start + 5000);
    EXPECT_NEAR(440, DominantFrequency(middle), 10);
    // Searching backwards finds the last loud sample, so quiet samples within the tone do not end
    // it early. The length may be off by 400 samples, or 50 ms.
    size_t end = played.size();
    while (end > start && std::abs(played[end - 1]) < 500)
        end--;
    EXPECT_NEAR(8000.0, static_cast<double>(end - start), 400) << "a second of tone, then silence";
}

TEST_F(FileDevicesTest, InitRefusesFilesItCannotUse)
{
    const std::wstring missing = m_folder + L"none\\file.wav";
    // Each row has one thing wrong: a variable pointing into a folder that does not exist or,
    // where variable is null, the microphone file's own format.
    const struct {
        const char* name;
        std::vector<uint8_t> microphone;
        const wchar_t* variable;   // set to a path in a missing folder
    } rows[] = {
        {"missing microphone", WavBytes(Ramp(800)), L"VOICEENGINE_MIC_WAV"},
        {"speaker in a missing folder", WavBytes(Ramp(800)), L"VOICEENGINE_SPEAKER_WAV"},
        {"sent file in a missing folder", WavBytes(Ramp(800)), L"VOICEENGINE_SENT_WAV"},
        {"16 kHz microphone", WavBytes(Ramp(800), {1, 1, 16000, 16, 0, false}), nullptr},
    };
    for (const auto& row : rows) {
        WriteBytes(m_mic, row.microphone);
        if (row.variable)
            SetEnvironmentVariableW(row.variable, missing.c_str());
        // Kept in a local variable, not in m_engine, so each row deletes its own engine, even
        // after a failed Init, and TearDown has none to delete.
        GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
        EXPECT_EQ(-1, engine->GIPSVE_Init(0, 0, 0, 0, 0, 1)) << row.name;
        EXPECT_EQ(GIPS_ERROR_SOUND_DEVICE, engine->GIPSVE_GetLastError()) << row.name;
        EXPECT_EQ(-1, engine->GIPSVE_CreateChannel()) << row.name;
        DeleteVoiceEngineLib(engine);
        // Puts back the variable this row changed, so the next row fails for its own reason alone.
        SetUp();
    }
}

} // namespace
