// The beep player over the voice-engine wrapper: the RTP packets a scripted
// engine receives (header, payload, rhythm, continuity from beep to beep),
// the player's states and refusals, and the library's own beep played
// through the real engine stand-in.
#include "AudioGIPSChannel.h"
#include "AudioSystem.h"
#include "FakeVoiceEngine.h"
#include "MMSoundPlay.h"
#include "SignalTools.h"
#include "TraceCapture.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Index of the beep channel in the wrapper. SetUp checks that Open hands back the id of this
// index, so a moved channel fails there and not in the packet checks.
constexpr int kBeepIndex = 8;

// One call of the engine: its own copy of the bytes, and the GetTickCount value at arrival, from
// which the spacing of packets is measured.
struct ReceivedPacket {
    int channel;
    std::vector<uint8_t> bytes;
    DWORD tick;
};

// A scripted engine that keeps every received packet; it can hold the
// sending thread inside the call until the test lets it go.
class PacketEngine : public FakeVoiceEngine
{
public:
    // A manual-reset event that starts signalled: calls pass straight through until Hold, and one
    // Release frees every later call too, since a wait does not use the signal up.
    PacketEngine() : m_release(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    ~PacketEngine() override { CloseHandle(m_release); }

    // Runs on the sender's thread. The packet is stored before the wait, so the test can count a
    // packet whose sender is still held.
    int GIPSVE_ReceivedRTPPacket(int channel, const void* data, int length) override
    {
        auto bytes = static_cast<const uint8_t*>(data);
        {
            // The lock ends with this block, before the wait. Held across it, Packets and Count
            // would block the test thread while it waits for a held packet.
            std::lock_guard<std::mutex> guard(m_lock);
            m_packets.push_back({channel, std::vector<uint8_t>(bytes, bytes + length), GetTickCount()});
        }
        WaitForSingleObject(m_release, INFINITE);
        return 0;
    }

    // Returns a copy made under the lock, so a test can walk the list while the beep thread goes
    // on adding to it.
    std::vector<ReceivedPacket> Packets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_packets;
    }
    size_t Count() { return Packets().size(); }
    void Hold() { ResetEvent(m_release); }
    void Release() { SetEvent(m_release); }

private:
    std::mutex m_lock;
    std::vector<ReceivedPacket> m_packets;
    HANDLE m_release;
};

GIPSVoiceEngine* CreatePacketEngine()
{
    return new PacketEngine;
}

// The cast is valid because the same factory pairs this function with CreatePacketEngine, which
// makes nothing but PacketEngine objects.
void ReleasePacketEngine(GIPSVoiceEngine* engine)
{
    delete static_cast<PacketEngine*>(engine);
}

const GIPSEngineFactory kPacketEngineFactory = {&CreatePacketEngine, &ReleasePacketEngine};

// Reads network byte order, high byte first: 0x01 0x40 gives 320. The caller must make sure that
// at + 1 lies inside the packet.
unsigned Get16(const std::vector<uint8_t>& b, int at)
{
    return static_cast<unsigned>(b[at] << 8 | b[at + 1]);
}

uint32_t Get32(const std::vector<uint8_t>& b, int at)
{
    return static_cast<uint32_t>(Get16(b, at)) << 16 | Get16(b, at + 2);
}

// A sound whose bytes tell where they came from.
std::vector<uint8_t> Pattern(size_t length)
{
    std::vector<uint8_t> sound(length);
    // i * 7 alone repeats every 256 bytes, so the packet at 1280 would equal the one at 0. Adding
    // i / 256 makes byte 1280 a 5 and byte 0 a 0, and a wrong offset shows.
    for (size_t i = 0; i < length; i++)
        sound[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return sound;
}

template <class Condition>
bool WaitFor(Condition condition, DWORD milliseconds = 5000)
{
    // The unsigned difference stays right when the tick count wraps to 0.
    for (DWORD start = GetTickCount(); GetTickCount() - start < milliseconds; Sleep(5))
        if (condition())
            return true;
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

class MMSoundPlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Instance: the cast of the current engine below holds only for an engine
        // made by this factory.
        CAudioGIPSChannel::SetEngineFactory(&kPacketEngineFactory);
        m_wrapper = CAudioGIPSChannel::Instance(&m_sink);
        ASSERT_NE(nullptr, m_wrapper);
        m_engine = static_cast<PacketEngine*>(FakeVoiceEngine::current);
        int beepChannel = -1;
        ASSERT_EQ(1, m_wrapper->Open(0, 0, 1, &beepChannel));
        ASSERT_EQ(m_wrapper->ChannelId(kBeepIndex), beepChannel);
        m_player.reset(new CMMSoundPlay);
        m_player->SetOwner(m_wrapper, kBeepIndex);
        // Payload type 0, one packet per 20 ms, 8 timestamp units per ms, 160 bytes a packet. The
        // timestamp therefore steps 20 x 8 = 160.
        ASSERT_EQ(1, m_player->SetFormat(0, 20, 8, 160));
        ASSERT_EQ(1, m_player->SetSound(0, m_beep.data(), static_cast<unsigned>(m_beep.size())));
    }
    void TearDown() override
    {
        // Order matters: a beep thread held in the engine is let go first, then the player goes
        // while the wrapper and engine it uses still exist. The factory is cleared last.
        m_engine->Release();
        m_player.reset();
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(nullptr);
    }

    // Plays a slot to its end; the packets it sent.
    std::vector<ReceivedPacket> PlayWhole(int slot)
    {
        // The engine keeps the packets of earlier beeps, so this beep's share starts at the old
        // count: 12 for a second beep of the standard sound.
        size_t before = m_engine->Count();
        EXPECT_EQ(1, m_player->StartPlay(slot));
        EXPECT_TRUE(WaitFor([&] { return !m_player->IsPlaying(); })) << "the beep never ended";
        // Both iterators below must come from one snapshot, as each call of Packets returns a new
        // vector.
        std::vector<ReceivedPacket> all = m_engine->Packets();
        return std::vector<ReceivedPacket>(all.begin() + before, all.end());
    }

    RecordingEngineSink m_sink;
    CAudioGIPSChannel* m_wrapper = nullptr;
    PacketEngine* m_engine = nullptr;
    std::unique_ptr<CMMSoundPlay> m_player;
    // 1920 bytes are 12 packets of 160, which last 240 ms.
    std::vector<uint8_t> m_beep = Pattern(1920);
};

TEST_F(MMSoundPlayTest, BeepGoesOutAsTwelveRtpPacketsTwentyMillisecondsApart)
{
    // Seeded twice with the same value: the first run foretells the number the player will draw
    // for its SSRC, the second rewinds the generator so that the player draws it.
    SetAudioRandSeed(4242);
    uint32_t ssrc = 0x1234 + AudioRand() % 100;
    SetAudioRandSeed(4242);

    std::vector<ReceivedPacket> packets = PlayWhole(0);
    ASSERT_EQ(12u, packets.size());
    for (size_t k = 0; k < packets.size(); k++) {
        SCOPED_TRACE("packet " + std::to_string(k));
        const std::vector<uint8_t>& p = packets[k].bytes;
        EXPECT_EQ(m_wrapper->ChannelId(kBeepIndex), packets[k].channel);
        // 12 bytes of RTP header and 160 of payload.
        ASSERT_EQ(172u, p.size());
        EXPECT_EQ(0x80, p[0]) << "version 2, no padding, extension or CSRC";
        EXPECT_EQ(0x00, p[1]) << "marker 0, payload type 0";
        EXPECT_EQ(2 + k, Get16(p, 2)) << "the sequence starts at 1 and steps before each packet";
        EXPECT_EQ(160 * (k + 1), Get32(p, 4));
        EXPECT_EQ(ssrc, Get32(p, 8));
        EXPECT_TRUE(std::equal(p.begin() + 12, p.end(), m_beep.begin() + 160 * k)) << "payload";
        if (k > 0) {
            // 15 and not 20, because GetTickCount moves in steps of about 10 to 16 ms and can show
            // a 20 ms gap as a single step.
            EXPECT_GE(packets[k].tick - packets[k - 1].tick, 15u) << "one packet per interval";
        }
    }
    EXPECT_EQ(1, m_wrapper->IsPlaying(kBeepIndex)) << "StartPlay started the channel's playout";

    // The first beep ended at sequence 13 and timestamp 1920, so this one runs from 14 and 2080.
    // Its SSRC is checked by range alone.
    std::vector<ReceivedPacket> second = PlayWhole(0);
    ASSERT_EQ(12u, second.size());
    for (size_t k = 0; k < second.size(); k++) {
        EXPECT_EQ(14 + k, Get16(second[k].bytes, 2)) << "packet " << k << ": sequence goes on";
        EXPECT_EQ(160 * (13 + k), Get32(second[k].bytes, 4)) << "packet " << k << ": timestamp goes on";
        uint32_t secondSsrc = Get32(second[k].bytes, 8);
        EXPECT_TRUE(secondSsrc >= 0x1234 && secondSsrc < 0x1234 + 100) << secondSsrc;
    }
}

TEST_F(MMSoundPlayTest, OnlyWholePacketsArePlayed)
{
    // The rest that fills no packet is dropped: 200 bytes give one packet and leave 40, 1930 give
    // twelve and leave 10. With 159 the start still succeeds, but nothing is sent.
    struct Row {
        size_t length;
        size_t packets;
    } rows[] = {{200, 1}, {159, 0}, {320, 2}, {1930, 12}};
    for (const Row& row : rows) {
        // The pattern is a temporary that is gone after this statement, so the beep below relies
        // on the player having its own copy.
        ASSERT_EQ(1, m_player->SetSound(2, Pattern(row.length).data(), static_cast<unsigned>(row.length)));
        EXPECT_EQ(row.packets, PlayWhole(2).size()) << row.length << " bytes";
    }
}

TEST_F(MMSoundPlayTest, FormatAndSoundRefusals)
{
    // Each row spoils one value and asks for payload type 8. Had a refused format been taken in
    // part, the type byte checked below would be 8 instead of 0.
    struct FormatRow {
        int interval, perMs, bytes;
    } badFormats[] = {{0, 8, 160}, {20, 0, 160}, {20, 8, 0}, {-20, 8, 160}};
    for (const FormatRow& row : badFormats)
        EXPECT_EQ(0, m_player->SetFormat(8, row.interval, row.perMs, row.bytes))
            << row.interval << " " << row.perMs << " " << row.bytes;
    uint8_t byte = 1;
    EXPECT_EQ(0, m_player->SetSound(0, nullptr, 10));
    EXPECT_EQ(0, m_player->SetSound(0, &byte, 0));
    EXPECT_EQ(0, m_player->SetSound(-1, &byte, 1));
    EXPECT_EQ(0, m_player->SetSound(5, &byte, 1));
    EXPECT_EQ(0, m_player->StartPlay(5));
    EXPECT_EQ(0, m_player->StartPlay(-1));
    EXPECT_EQ(0, m_player->IsPlaying());

    std::vector<ReceivedPacket> packets = PlayWhole(0);
    ASSERT_EQ(12u, packets.size()) << "format and sound are as they were";
    EXPECT_EQ(172u, packets[0].bytes.size());
    EXPECT_EQ(0, packets[0].bytes[1]);

    // 1920 / 240 gives 8 packets of 12 + 240 = 252 bytes, and the timestamp steps 30 x 16 = 480.
    // The step is checked as a difference because timestamps carry on from the beep before.
    ASSERT_EQ(1, m_player->SetFormat(8, 30, 16, 240));
    packets = PlayWhole(0);
    ASSERT_EQ(8u, packets.size());
    EXPECT_EQ(252u, packets[0].bytes.size());
    EXPECT_EQ(8, packets[0].bytes[1]);
    EXPECT_EQ(480u, Get32(packets[1].bytes, 4) - Get32(packets[0].bytes, 4));
}

TEST_F(MMSoundPlayTest, StopEndsTheBeepAndHoldsUntilReset)
{
    ASSERT_EQ(1, m_player->StartPlay(0));
    ASSERT_TRUE(WaitFor([&] { return m_engine->Count() >= 3; }));
    EXPECT_EQ(1, m_player->IsPlaying());
    EXPECT_EQ(1, m_player->StartPlay(0)) << "a beep under way";
    EXPECT_EQ(1, m_player->Stop());
    EXPECT_EQ(SOUND_PLAY_STOPPING, m_player->GetState());
    EXPECT_EQ(0, m_player->IsPlaying());
    // Longer than the whole 240 ms beep, so a beep that ignored Stop would have sent all twelve
    // packets by now.
    Sleep(400);
    size_t played = m_engine->Count();
    // Three packets were seen before Stop; a fourth may already have been on its way.
    EXPECT_LE(played, 4u) << "stopping takes effect within one interval";

    // The start reports success though nothing plays, so the packet count and the state have to
    // prove the silence.
    EXPECT_EQ(1, m_player->StartPlay(0));
    Sleep(100);
    EXPECT_EQ(played, m_engine->Count()) << "a stopped player plays nothing";
    EXPECT_EQ(SOUND_PLAY_STOPPING, m_player->GetState());

    EXPECT_EQ(1, m_player->Reset());
    EXPECT_EQ(SOUND_PLAY_IDLE, m_player->GetState());
    EXPECT_EQ(12u, PlayWhole(0).size());
}

TEST_F(MMSoundPlayTest, DestroyStopsAndWaitsForTheBeepThread)
{
    ASSERT_EQ(1, m_player->StartPlay(0));
    ASSERT_TRUE(WaitFor([&] { return m_engine->Count() >= 2; }));
    EXPECT_EQ(1, m_player->Destroy());
    // Counted right after Destroy. Fewer than 12 shows that the beep was cut short, and the same
    // count 100 ms later, five intervals on, that its thread is gone.
    size_t played = m_engine->Count();
    EXPECT_LT(played, 12u);
    Sleep(100);
    EXPECT_EQ(played, m_engine->Count()) << "no packet after Destroy returned";
    EXPECT_EQ(SOUND_PLAY_STOPPING, m_player->GetState());
}

TEST_F(MMSoundPlayTest, StartPlayIsRefusedWhileTheLastBeepThreadStillRuns)
{
    TraceCapture trace;
    // Held before the start, so that the very first packet traps the beep thread.
    m_engine->Hold();
    ASSERT_EQ(1, m_player->StartPlay(0));
    ASSERT_TRUE(WaitFor([&] { return m_engine->Count() == 1; }));
    m_player->Stop();
    // Reset takes away the stopping state, which leaves the running thread as the reason for the
    // refusal below.
    m_player->Reset();
    EXPECT_EQ(0, m_player->StartPlay(0)) << "the thread is held inside the engine";
    EXPECT_TRUE(trace.Contains("CMMSoundPlay::StartPlay beep thread Error"));

    m_engine->Release();
    // The next start would be refused while the old thread runs, so its exit trace is awaited
    // first.
    ASSERT_TRUE(WaitFor([&] { return trace.Contains("CMMSoundPlay::PlayFunc play beep Exit"); }));
    EXPECT_EQ(1u, m_engine->Count()) << "the reset player made the old thread leave";
    EXPECT_EQ(12u, PlayWhole(0).size());
}

TEST_F(MMSoundPlayTest, NothingPlaysWithoutAnOwnerOrOffTheLoadingThread)
{
    CMMSoundPlay player;
    player.SetFormat(0, 20, 8, 160);
    player.SetSound(0, m_beep.data(), 1920);
    struct Row {
        const char* what;
        CAudioGIPSChannel* owner;
        int index;
    } rows[] = {{"no owner", nullptr, kBeepIndex}, {"index -1", m_wrapper, -1}};
    // Both rows report success and stay idle. The packet count of 0 further down covers these
    // starts as well.
    for (const Row& row : rows) {
        player.SetOwner(row.owner, row.index);
        EXPECT_EQ(1, player.StartPlay(0)) << row.what;
        EXPECT_EQ(SOUND_PLAY_IDLE, player.GetState()) << row.what;
    }

    // Only the thread that loaded the library may start a channel's
    // playout: from another thread the start fails, nothing is sent, and the
    // player is idle again, so the next beep on the right thread plays.
    player.SetOwner(m_wrapper, kBeepIndex);
    int result = -1;
    // The join makes the result ready to read; the -1 it starts with would show a call that never
    // stored one.
    std::thread([&] { result = player.StartPlay(0); }).join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(SOUND_PLAY_IDLE, player.GetState());
    EXPECT_EQ(0, player.IsPlaying());
    Sleep(100);
    EXPECT_EQ(0u, m_engine->Count());
    EXPECT_EQ(0, m_wrapper->IsPlaying(kBeepIndex));

    TraceCapture trace;
    ASSERT_EQ(1, player.StartPlay(0));
    // After the exit trace the thread sends no more, so the count below is final.
    ASSERT_TRUE(WaitFor([&] { return trace.Contains("CMMSoundPlay::PlayFunc play beep Exit"); }));
    EXPECT_EQ(12u, m_engine->Count());
}

// The library's own beep, played through the real engine stand-in on its
// manual clock.
TEST(MMSoundPlayEngineTest, LibraryBeepIsHeardAsAQuarterSecondOfOneKilohertz)
{
    HMODULE library = LoadLibraryExW(L"Sonvale.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, library);
    HRSRC resource = FindResourceW(library, MAKEINTRESOURCEW(223), L"PCM");
    ASSERT_NE(nullptr, resource);
    ASSERT_EQ(1920u, SizeofResource(library, resource));
    auto bytes = static_cast<const uint8_t*>(LockResource(LoadResource(library, resource)));
    // Copied out because the resource memory belongs to the mapped library and goes with
    // FreeLibrary.
    std::vector<uint8_t> beep(bytes, bytes + 1920);
    FreeLibrary(library);

    RecordingEngineSink sink;
    CAudioGIPSChannel* wrapper = CAudioGIPSChannel::Instance(&sink);
    ASSERT_NE(nullptr, wrapper);
    // On the manual clock, sound advances with the VETest_Playout calls below, so the test's own
    // speed does not alter what is heard.
    ASSERT_EQ(0, VETest_SetManualClock(wrapper->Engine(), 1));
    int beepChannel = -1;
    ASSERT_EQ(1, wrapper->Open(0, 0, 1, &beepChannel));
    // 40 blocks of 80 samples are 400 ms at 8 kHz, which leaves room around the 240 ms beep.
    std::vector<short> played(40 * 80);
    {
        // The inner block destroys the player before DeleteInstance removes the wrapper it points
        // to.
        CMMSoundPlay player;
        player.SetOwner(wrapper, kBeepIndex);
        player.SetFormat(0, 20, 8, 160);
        player.SetSound(0, beep.data(), 1920);
        ASSERT_EQ(1, player.StartPlay(0));
        ASSERT_TRUE(WaitFor([&] { return !player.IsPlaying(); }));
        for (size_t at = 0; at < played.size(); at += 80)
            ASSERT_EQ(0, VETest_Playout(wrapper->Engine(), played.data() + at, 80));
    }
    CAudioGIPSChannel::DeleteInstance();

    auto loud = [](short s) { return std::abs(static_cast<int>(s)) > 500; };
    auto first = std::find_if(played.begin(), played.end(), loud);
    // base() of the reverse iterator is one past the last loud sample, so first and last form a
    // half-open range. With no loud sample, first is the end and last the beginning, and the check
    // below fails.
    auto last = std::find_if(played.rbegin(), played.rend(), loud).base();
    ASSERT_LT(first, last) << "nothing was played";
    EXPECT_NEAR(1920, last - first, 160) << "240 ms";
    EXPECT_NEAR(1000, DominantFrequency(std::vector<short>(first, last)), 10);
    short peak = *std::max_element(first, last);
    EXPECT_GT(peak, 6000);
    EXPECT_LT(peak, 9000);
}

} // namespace
