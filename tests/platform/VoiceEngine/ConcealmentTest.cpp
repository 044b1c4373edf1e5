// A lost packet's place through a playing channel, on the manual clock: a
// voiced signal (harmonics of one fundamental) encoded by each codec, its
// packets arriving as they are sent but for the lost ones, and what the
// channel played, with each tick's record of what it concealed. The
// concealed stretch is located from the records: it ends a tick's block
// where it starts, and starts one where it ends.
#include "GipsVoiceEngine.h"
#include "PayloadTransport.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr int kBlock = 80;
constexpr uint32_t kSsrc = 0x5151;
constexpr uint8_t kPayloadPcmu = 0;

struct Codec {
    const char* name;   // the engine's codec record, or "PCMU"
    int frameSamples;
};

const Codec kCodecs[] = {{"G723", 240}, {"iLBC", 240}, {"iLBC", 160}, {"PCMU", 160}};

std::string NameOf(const Codec& codec)
{
    return std::string(codec.name) + "/" + std::to_string(codec.frameSamples / 8) + "ms";
}

// Harmonics of f0 up to 3 kHz, each 1/k as loud as the fundamental.
std::vector<short> Voiced(double f0, int samples)
{
    std::vector<short> out(samples);
    for (int i = 0; i < samples; i++) {
        double value = 0;
        for (int k = 1; k * f0 < 3000; k++)
            value += std::sin(2 * 3.14159265358979323846 * k * f0 * i / kRate) / k;
        out[i] = static_cast<short>(5000 * value);
    }
    return out;
}

// G.711 mu-law's code for a linear sample.
uint8_t MuLaw(int sample)
{
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(std::abs(sample), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(magnitude & mask); mask >>= 1)
        exponent--;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

// The signal as the codec's payloads, one per frame; the payload type in type.
std::vector<std::vector<uint8_t>> Encode(const Codec& codec, const std::vector<short>& signal, uint8_t* type)
{
    std::vector<std::vector<uint8_t>> payloads;
    if (std::string(codec.name) == "PCMU") {
        *type = kPayloadPcmu;
        for (size_t at = 0; at + codec.frameSamples <= signal.size(); at += codec.frameSamples) {
            payloads.emplace_back();
            for (int i = 0; i < codec.frameSamples; i++)
                payloads.back().push_back(MuLaw(signal[at + i]));
        }
        return payloads;
    }
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    const int channel = engine->GIPSVE_CreateChannel();
    GIPS_CodecInst record = {};
    for (int i = 0; engine->GIPSVE_GetCodec(i, &record) == 0; i++)
        if (std::string(record.plname) == codec.name)
            break;
    record.pacsize = codec.frameSamples;
    *type = static_cast<uint8_t>(record.pltype);
    PayloadTransport transport;
    engine->GIPSVE_SetSendCodec(channel, &record);
    engine->GIPSVE_SetSendTransport(channel, transport);
    engine->GIPSVE_StartSend(channel);
    for (size_t at = 0; at + kBlock <= signal.size(); at += kBlock)
        VETest_Capture(engine, signal.data() + at, kBlock);
    DeleteVoiceEngineLib(engine);
    return transport.payloads;
}

// One packet of the stream: its frame, sequence number and timestamp (in
// frames from the first), whether marked, and the tick it arrives.
struct Packet {
    int frame;
    int sequence;
    int timestampFrames;
    bool marker;
    int arrivalTick;
};

// What a channel played: its samples, and per tick the record.
struct Played {
    std::vector<short> samples;
    std::vector<VETestPlayoutTick> ticks;
    std::vector<int> refused;   // sequence numbers the engine refused
    // The concealed stretches starting before sample, as [first, end)
    // sample positions: runs of ticks that concealed, the first tick's at
    // its end, the last one's at its start.
    std::vector<std::pair<int, int>> StretchesBefore(int sample) const
    {
        std::vector<std::pair<int, int>> stretches;
        for (size_t t = 0; t < ticks.size(); t++) {
            if (ticks[t].concealedSamples == 0)
                continue;
            const size_t first = t;
            while (t + 1 < ticks.size() && ticks[t + 1].concealedSamples > 0)
                t++;
            const int start = static_cast<int>(first + 1) * kBlock - ticks[first].concealedSamples;
            const int end = t == first ? static_cast<int>(t + 1) * kBlock
                                       : static_cast<int>(t) * kBlock + ticks[t].concealedSamples;
            if (start < sample)
                stretches.push_back({start, end});
        }
        return stretches;
    }
};

Played Play(uint8_t type, const std::vector<std::vector<uint8_t>>& payloads, const std::vector<Packet>& packets,
            int frameSamples, int ticks)
{
    Played played;
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    const int channel = engine->GIPSVE_CreateChannel();
    engine->GIPSVE_StartPlayout(channel);
    short block[kBlock];
    for (int t = 0; t < ticks; t++) {
        for (const Packet& p : packets) {
            if (p.arrivalTick != t)
                continue;
            const std::vector<uint8_t>& payload = payloads[p.frame];
            const uint32_t timestamp = static_cast<uint32_t>(p.timestampFrames * frameSamples);
            std::vector<uint8_t> bytes = {0x80, static_cast<uint8_t>(type | (p.marker ? 0x80 : 0)),
                                          static_cast<uint8_t>(p.sequence >> 8), static_cast<uint8_t>(p.sequence),
                                          static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                                          static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                                          static_cast<uint8_t>(kSsrc >> 24), static_cast<uint8_t>(kSsrc >> 16),
                                          static_cast<uint8_t>(kSsrc >> 8), static_cast<uint8_t>(kSsrc)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            if (engine->GIPSVE_ReceivedRTPPacket(channel, bytes.data(), static_cast<int>(bytes.size())) != 0)
                played.refused.push_back(p.sequence);
        }
        VETest_Playout(engine, block, kBlock);
        played.samples.insert(played.samples.end(), block, block + kBlock);
        VETestPlayoutTick tick = {};
        VETest_LastPlayout(engine, channel, &tick);
        played.ticks.push_back(tick);
    }
    DeleteVoiceEngineLib(engine);
    return played;
}

// Frame i sent at its own time and arriving then, but for the lost ones.
std::vector<Packet> Stream(int frames, int frameTicks, const std::set<int>& lost)
{
    std::vector<Packet> packets;
    for (int i = 0; i < frames; i++)
        if (!lost.count(i))
            packets.push_back({i, i, i, i == 0, i * frameTicks});
    return packets;
}

double Rms(const std::vector<short>& s, int from, int count)
{
    double energy = 0;
    for (int i = from; i < from + count; i++)
        energy += double(s[i]) * s[i];
    return std::sqrt(energy / count);
}

// The fundamental in Hz: the shortest lag whose normalised autocorrelation
// comes within 10 % of the best between 50 and 400 Hz.
double Fundamental(const std::vector<short>& s, int from, int count)
{
    std::vector<double> score(161, 0.0);
    double best = 0;
    for (int lag = 20; lag <= 160 && lag < count - 40; lag++) {
        double c = 0, e0 = 0, e1 = 0;
        for (int i = from + lag; i < from + count; i++) {
            c += double(s[i]) * s[i - lag];
            e0 += double(s[i]) * s[i];
            e1 += double(s[i - lag]) * s[i - lag];
        }
        score[lag] = e0 > 0 && e1 > 0 ? c / std::sqrt(e0 * e1) : 0;
        best = std::max(best, score[lag]);
    }
    for (int lag = 20; lag <= 160; lag++)
        if (score[lag] >= 0.9 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1])
            return double(kRate) / lag;
    return 0;
}

int LargestStep(const std::vector<short>& s, int from, int end)
{
    int step = 0;
    for (int i = std::max(1, from); i < end; i++)
        step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
}

struct Voice {
    const char* name;
    double f0;
};
const Voice kVoices[] = {{"120 Hz", 120}, {"210 Hz", 210}};

// One frame lost 600 ms in: its place carries the voice on at its pitch and
// level, and the frame after it joins without a step the signal lacks.
TEST(ConcealmentTest, OneLostFrameKeepsPitchAndLevelAndJoinsSmoothly)
{
    for (const Codec& codec : kCodecs) {
        for (const Voice& voice : kVoices) {
            const std::string where = NameOf(codec) + ", " + voice.name;
            const int frameTicks = codec.frameSamples / kBlock;
            const int frames = 1200 / (codec.frameSamples / 8);
            const int lost = 600 / (codec.frameSamples / 8);
            uint8_t type = 0;
            const auto payloads = Encode(codec, Voiced(voice.f0, frames * codec.frameSamples), &type);
            ASSERT_EQ(static_cast<size_t>(frames), payloads.size()) << where;
            const Played played =
                Play(type, payloads, Stream(frames, frameTicks, {lost}), codec.frameSamples, frames * frameTicks + 20);

            // The stream's end is waited for, concealed, like any other wait.
            const auto stretches = played.StretchesBefore(frames * codec.frameSamples);
            ASSERT_EQ(1u, stretches.size()) << where;
            const int from = stretches[0].first, end = stretches[0].second, length = end - from;
            EXPECT_EQ(codec.frameSamples, length) << where;
            ASSERT_GE(from, 2 * length) << where;
            const double fundamental = Fundamental(played.samples, from, length);
            EXPECT_NEAR(voice.f0, fundamental, 0.05 * voice.f0) << where;
            const double level = Rms(played.samples, from, length);
            for (int neighbour : {from - length, end}) {
                const double dB = 20 * std::log10(level / Rms(played.samples, neighbour, length));
                EXPECT_LE(std::abs(dB), 6.0) << where << ", neighbour at " << neighbour;
            }
            const int own = LargestStep(played.samples, 800, from - 8);
            EXPECT_LE(LargestStep(played.samples, from - 8, from + 8), own) << where << ", concealment starting";
            EXPECT_LE(LargestStep(played.samples, end - 8, end + length), own) << where << ", the join";
        }
    }
}

// Ten frames lost in a row: the concealment fades, and from 120 ms into the
// loss until the stream comes back the channel plays silence.
TEST(ConcealmentTest, ARunOfLossesFadesAndIsSilentBy120Ms)
{
    for (const Codec& codec : kCodecs) {
        const std::string where = NameOf(codec);
        const int frameTicks = codec.frameSamples / kBlock;
        const int frames = 1500 / (codec.frameSamples / 8);
        const int first = 600 / (codec.frameSamples / 8);
        std::set<int> lost;
        for (int i = first; i < first + 10; i++)
            lost.insert(i);
        uint8_t type = 0;
        const auto payloads = Encode(codec, Voiced(120, frames * codec.frameSamples), &type);
        ASSERT_EQ(static_cast<size_t>(frames), payloads.size()) << where;
        const Played played =
            Play(type, payloads, Stream(frames, frameTicks, lost), codec.frameSamples, frames * frameTicks + 20);

        // The first stretch is the loss's (waits after it may be concealed too).
        const auto stretches = played.StretchesBefore(frames * codec.frameSamples);
        ASSERT_LE(1u, stretches.size()) << where;
        const int from = stretches[0].first, end = stretches[0].second;
        EXPECT_LE(end - from, 90 * 8) << where;
        EXPECT_LT(Rms(played.samples, end - kBlock, kBlock), Rms(played.samples, from, kBlock) / 4) << where;
        int comesBack = 0;   // the block in which the frame after the loss starts
        for (size_t t = 0; t < played.ticks.size() && comesBack == 0; t++)
            if (played.ticks[t].startedSequence == first + 10)
                comesBack = static_cast<int>(t) * kBlock;
        ASSERT_GT(comesBack, from + 150 * 8) << where;
        for (int i = from + 120 * 8; i < comesBack; i++)
            ASSERT_EQ(0, played.samples[i]) << where << ", " << (i - from) / 8 << " ms into the loss";
        EXPECT_GT(Rms(played.samples, comesBack + 2 * codec.frameSamples, codec.frameSamples), 100) << where;
    }
}

// A packet that comes after its place was concealed and passed is refused
// as late: each packet starts playing once at most, and that one never.
TEST(ConcealmentTest, APacketWhosePlaceWasConcealedIsLateAndNothingPlaysTwice)
{
    for (const Codec& codec : kCodecs) {
        const std::string where = NameOf(codec);
        const int frameTicks = codec.frameSamples / kBlock;
        const int frames = 1200 / (codec.frameSamples / 8);
        const int late = 600 / (codec.frameSamples / 8);
        uint8_t type = 0;
        const auto payloads = Encode(codec, Voiced(210, frames * codec.frameSamples), &type);
        ASSERT_EQ(static_cast<size_t>(frames), payloads.size()) << where;
        std::vector<Packet> packets = Stream(frames, frameTicks, {});
        packets[late].arrivalTick += 3 * frameTicks;   // after the two after it
        const Played played = Play(type, payloads, packets, codec.frameSamples, frames * frameTicks + 20);

        EXPECT_EQ(std::vector<int>{late}, played.refused) << where;
        std::set<int> started;
        for (const VETestPlayoutTick& tick : played.ticks) {
            if (tick.startedSequence < 0)
                continue;
            EXPECT_TRUE(started.insert(tick.startedSequence).second) << where << ": " << tick.startedSequence << " twice";
        }
        EXPECT_EQ(0u, started.count(late)) << where;
        EXPECT_EQ(1u, started.count(late + 1)) << where;
        const auto stretches = played.StretchesBefore(frames * codec.frameSamples);
        ASSERT_EQ(1u, stretches.size()) << where;
        EXPECT_EQ(codec.frameSamples, stretches[0].second - stretches[0].first) << where;
    }
}

// A backlog plays faster (time-scaled) with a packet missing from it: the
// records count as concealed only what concealed the missing packet, not
// what the scaler still held of the frames before it.
TEST(ConcealmentTest, ATimeScaledFlowCountsOnlyTheConcealment)
{
    const Codec codec = {"PCMU", 160};
    const int frameTicks = 2, frames = 150, backlog = 50, missing = 30;
    uint8_t type = 0;
    const auto payloads = Encode(codec, Voiced(120, frames * codec.frameSamples), &type);
    std::vector<Packet> packets = Stream(frames, frameTicks, {missing});
    for (Packet& packet : packets)
        packet.arrivalTick = std::max(packet.arrivalTick, backlog * frameTicks);
    const Played played = Play(type, payloads, packets, codec.frameSamples, frames * frameTicks + 20);

    int concealed = 0, scaled = 0;
    for (const VETestPlayoutTick& tick : played.ticks) {
        concealed += tick.concealedSamples;
        scaled += tick.scaledSamples;
        if (tick.startedSequence == missing + 1)
            break;
    }
    ASSERT_GT(scaled, 0);
    EXPECT_EQ(codec.frameSamples, concealed);
}

// A talk spurt's end: the sender pauses, and marks the packet after the
// pause, whose timestamp leaves the pause's gap. The first spurt's packets
// but its last come up to 100 ms late, so that the target holds packets
// that long. When the
// packet after the pause is there before the spurt has played out, the
// pause is known and plays as silence, nothing concealed; when it comes
// after the buffer ran dry, the wait before it is concealed for no longer
// than a run of concealment, as for any wait, and the rest of the pause is
// silent.
TEST(ConcealmentTest, NothingIsConcealedOverAPauseTheSenderMeant)
{
    struct Row {
        const char* name;
        int pauseMs;
        int mostConcealedMs;
    } rows[] = {{"a pause shorter than the depth", 60, 0}, {"a pause longer than the depth", 600, 90}};
    for (const Codec& codec : kCodecs) {
        for (const Row& row : rows) {
            const std::string where = NameOf(codec) + ", " + row.name;
            const int frameMs = codec.frameSamples / 8, frameTicks = frameMs / 10;
            const int frames = 1200 / frameMs, spurt = 600 / frameMs, gap = row.pauseMs / frameMs;
            uint8_t type = 0;
            const auto payloads = Encode(codec, Voiced(120, frames * codec.frameSamples), &type);
            ASSERT_EQ(static_cast<size_t>(frames), payloads.size()) << where;
            std::vector<Packet> packets;
            for (int i = 0; i < frames; i++) {
                const int timestamp = i < spurt ? i : i + gap;
                packets.push_back({i, i, timestamp, i == 0 || i == spurt, timestamp * frameTicks + (i < spurt - 1 ? i * 7 % 11 : 0)});
            }
            const Played played = Play(type, payloads, packets, codec.frameSamples, (frames + gap) * frameTicks + 20);

            int lastOfSpurt = -1, resumed = -1;
            for (size_t t = 0; t < played.ticks.size(); t++) {
                if (played.ticks[t].startedSequence == spurt - 1)
                    lastOfSpurt = static_cast<int>(t);
                if (played.ticks[t].startedSequence == spurt)
                    resumed = static_cast<int>(t);
            }
            ASSERT_LT(0, lastOfSpurt) << where;
            ASSERT_LT(lastOfSpurt, resumed) << where;
            int concealed = 0, silent = 0;
            for (int t = lastOfSpurt; t <= resumed; t++) {
                concealed += played.ticks[t].concealedSamples;
                silent += played.ticks[t].silentSamples;
            }
            EXPECT_LE(concealed, row.mostConcealedMs * 8) << where;
            EXPECT_GE(silent, (row.pauseMs - row.mostConcealedMs - 2 * frameMs) * 8) << where;
        }
    }
}

} // namespace
