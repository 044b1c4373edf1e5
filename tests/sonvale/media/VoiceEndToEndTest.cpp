// The wrapper over the real engine stand-in and Wine's sound devices: RTP
// packets of the right size and rhythm reach the sink, and fed back as
// received packets they are decoded and played. The playback device is
// ALSA's file plugin (the test's own ALSA configuration, set up by CTest), so
// the test reads back what was played.
#include "AudioGIPSChannel.h"
#include "FakeVoiceEngine.h"
#include "SignalTools.h"
#include "SleepUntil.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

class PacketSink : public RecordingEngineSink
{
public:
    void SendVoIPData(const void* packet, int length, int codecId, int level) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto bytes = static_cast<const unsigned char*>(packet);
        packets.emplace_back(bytes, bytes + length);
        codecs.push_back(codecId);
        (void)level;
    }
    std::vector<std::vector<unsigned char>> Packets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return packets;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return packets.size();
    }
    std::vector<std::vector<unsigned char>> packets;
    std::vector<int> codecs;

private:
    std::mutex m_lock;
};

void __cdecl ToneSource(void* context, short* samples, int count)
{
    int* position = static_cast<int*>(context);
    std::vector<short> tone = Tone(440, *position + count);
    for (int i = 0; i < count; i++)
        samples[i] = tone[*position + i];
    *position += count;
}

// The played samples from the first one that is not silence.
std::vector<short> Audible(const std::vector<short>& played)
{
    size_t start = 0;
    while (start < played.size() && std::abs(played[start]) < 500)
        start++;
    return std::vector<short>(played.begin() + start, played.end());
}

unsigned Get16(const std::vector<unsigned char>& p, int at)
{
    return static_cast<unsigned>(p[at] << 8 | p[at + 1]);
}

unsigned Get32(const std::vector<unsigned char>& p, int at)
{
    return Get16(p, at) << 16 | Get16(p, at + 2);
}

TEST(VoiceEndToEndTest, SentPacketsComeBackAsTheTonePlayed)
{
    const char* playedFile = std::getenv("VELMAR_PLAYBACK_FILE");
    ASSERT_NE(nullptr, playedFile) << "run by CTest, which sets the ALSA file device up";
    struct Row {
        uint16_t codec;
        size_t packetBytes;
    } rows[] = {{GIPS_CODEC_ILBC, 62}, {GIPS_CODEC_G723, 36}};
    for (const Row& row : rows) {
        SCOPED_TRACE("codec " + std::to_string(row.codec));
        PacketSink sink;
        CAudioGIPSChannel* wrapper = CAudioGIPSChannel::Instance(&sink);
        ASSERT_NE(nullptr, wrapper);
        ASSERT_EQ(1, wrapper->Open(0, 0, 0, nullptr));
        wrapper->SetAudioCodec(row.codec);
        ASSERT_EQ(row.codec, wrapper->SendCodec());
        int position = 0;
        VETest_SetCaptureSource(&ToneSource, &position);

        // Opening the capture device takes long on a loaded machine: wait for
        // the first packet, then for 40 more (1.2 s of voice), not for a
        // fixed time.
        ASSERT_EQ(1, wrapper->StartRecord());
        const bool flowing = SleepUntil([&] { return sink.Count() > 0; }, 10000);
        const DWORD start = GetTickCount();
        const size_t before = sink.Count();
        const bool enough = flowing && SleepUntil([&] { return sink.Count() >= before + 40; }, 20000);
        wrapper->StopRecord();
        const DWORD window = GetTickCount() - start;
        VETest_SetCaptureSource(nullptr, nullptr);

        std::vector<std::vector<unsigned char>> sent = sink.Packets();
        ASSERT_TRUE(enough) << sent.size() << " packets";
        // The engine catches up on at most 100 ms it fell behind.
        EXPECT_LE(sent.size() - before, (window + 100) / 30 + 3) << "one packet per 30 ms, whatever the device delivers";
        for (size_t i = 0; i < sent.size(); i++) {
            ASSERT_EQ(row.packetBytes, sent[i].size()) << "packet " << i;
            EXPECT_EQ((Get16(sent[0], 2) + i) & 0xFFFF, Get16(sent[i], 2)) << "packet " << i;
            EXPECT_EQ(Get32(sent[0], 4) + 240 * i, Get32(sent[i], 4)) << "packet " << i;
        }

        for (const std::vector<unsigned char>& packet : sent)
            wrapper->ReceivedRTPPacket(packet.data(), static_cast<int>(packet.size()), 0);
        EXPECT_EQ(1, wrapper->IsPlaying(0));
        Sleep(static_cast<DWORD>(sent.size()) * 30 + 300);
        wrapper->CloseMediaDevice();
        CAudioGIPSChannel::DeleteInstance();
        ASSERT_EQ(1, VETest_WaitIdle(10000));

        std::vector<short> audible = Audible(ReadPcmFile(playedFile));
        ASSERT_GT(audible.size(), 4000u) << "the tone was played";
        std::vector<short> middle(audible.begin() + 800, audible.begin() + 3200);
        EXPECT_NEAR(440, DominantFrequency(middle), 10);
    }
}

} // namespace
