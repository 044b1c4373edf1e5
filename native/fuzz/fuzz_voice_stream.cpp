// Any bytes as what a voice channel's receive path is fed (the steps of
// VoiceStreamInput.h): packets with any sequence numbers, timestamps, SSRCs,
// markers and lengths, raw bytes through the RTP parser, playout ticks that
// pop, decode and conceal as the channel does, a channel that stops playing;
// and a delay manager of its own fed any stream positions. Whatever came,
// the buffer never holds more than its slots and hands out only payloads it
// took whole; concealment never comes before a packet played nor runs past
// its limit; the delay manager's figures stay in their bounds; and a
// well-formed stream that follows (a sender starting: a marker, then 30 ms
// frames one after the other from any sequence number, timestamp and SSRC
// the input picks) plays again.
#include "DelayManager.h"
#include "JitterBuffer.h"
#include "TimeScaler.h"
#include "VoiceStreamInput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

using voe::CDelayManager;
using voe::CJitterBuffer;
using voe::JitterPacket;
using voe::RtpHeader;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class CReader
{
public:
    CReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Has(size_t bytes) const { return m_size - m_at >= bytes; }
    uint64_t Take(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; i++)
            value = value << 8 | (m_at < m_size ? m_data[m_at++] : 0);
        return value;
    }
    const uint8_t* Bytes(size_t count)
    {
        const uint8_t* at = m_data + m_at;
        m_at += count;
        return at;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The channel around the buffer: it pops and decodes while less than a
// block is waiting, a payload decoding to as many samples as it has bytes
// (mu-law), and offers each decoded frame back with what still waits before
// it; the speed it is told to play at lies within the time scaler's range.
class CChannel
{
public:
    bool Receive(const RtpHeader& header, const uint8_t* payload, int length)
    {
        const bool taken = m_buffer.Insert(header, payload, length);
        Check(m_buffer.Count() >= 0 && m_buffer.Count() <= CJitterBuffer::kSlots);
        return taken;
    }
    void Tick()
    {
        m_buffer.Tick();
        while (m_decoded < voe::kBlockSamples) {
            const CJitterBuffer::NextFrame next = m_buffer.PopNext();
            if (next.concealed >= 0) {
                Conceal(next);
                continue;
            }
            const JitterPacket* packet = next.packet;
            if (!packet)
                break;
            m_concealedRunMs = 0;
            m_lastLength = packet->length;
            Check(packet->length > 0 && packet->length <= voe::kMaxPayloadBytes);
            const CJitterBuffer::FramePlan plan = m_buffer.Decoded(packet->length, m_decoded);
            Check(plan.speedPermille >= voe::CTimeScaler::kSlowestPermille &&
                  plan.speedPermille <= voe::CTimeScaler::kFastestPermille);
            const bool played = plan.action == CJitterBuffer::FrameAction::Play;
            if (played)
                m_decoded += packet->length;
            if (m_watching && packet->payload[packet->length - 1] == kWatchedByte)
                (played ? m_played : m_discarded).insert(packet->sequence);
        }
        m_decoded -= std::min(m_decoded, voe::kBlockSamples);
        Check(m_buffer.Count() >= 0 && m_buffer.Count() <= CJitterBuffer::kSlots);
    }
    void Clear()
    {
        m_buffer.Clear();
        m_decoded = 0;
        m_lastLength = 0;
        m_concealedRunMs = 0;
    }
    // From now on, packets whose last byte is kWatchedByte are noted.
    void Watch() { m_watching = true; }
    bool Played(uint16_t sequence) const { return m_played.count(sequence) > 0; }
    bool Discarded(uint16_t sequence) const { return m_discarded.count(sequence) > 0; }

    static constexpr uint8_t kWatchedByte = 0xA5;

private:
    // A wait is concealed a tick at a time, a missing packet's place for
    // what the wait before it left of its frame; only once a packet played,
    // and only while the run stays within the buffer's limit.
    void Conceal(const CJitterBuffer::NextFrame& next)
    {
        Check(m_lastLength > 0);
        const int frameMs = std::max(1, m_lastLength * 1000 / voe::kSampleRate);
        Check(next.waiting ? next.concealedMs == CJitterBuffer::kTickMs
                           : next.concealedMs > 0 && next.concealedMs <= frameMs);
        m_concealedRunMs += next.concealedMs;
        Check(m_concealedRunMs <= CJitterBuffer::kMostConcealedMs);
        m_decoded += next.concealedMs * voe::kSampleRate / 1000;
    }

    CJitterBuffer m_buffer;
    int m_decoded = 0;
    int m_lastLength = 0;     // what the last packet decoded to, 0 before any
    int m_concealedRunMs = 0;   // concealed since a packet played
    bool m_watching = false;
    std::set<uint16_t> m_played, m_discarded;
};

const uint32_t kSenders[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

struct Last {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
};

void FuzzedPacket(CReader& in, CChannel& channel, Last& last)
{
    const uint8_t flags = static_cast<uint8_t>(in.Take(1));
    RtpHeader header;
    header.sequence = static_cast<uint16_t>(in.Take(2));
    header.timestamp = static_cast<uint32_t>(in.Take(4));
    const uint8_t choice = static_cast<uint8_t>(in.Take(1));
    header.ssrc = choice < 4 ? kSenders[choice] : choice * 0x01010101u;
    const int length = static_cast<int>(in.Take(2));
    header.marker = flags & voice_fuzz::kMarker;
    header.payloadType = voe::kPayloadPCMU;
    if (flags & voice_fuzz::kFollows) {
        header.sequence = static_cast<uint16_t>(last.sequence + 1);
        header.timestamp = last.timestamp + voice_fuzz::kFrameTicks;
    }
    last = {header.sequence, header.timestamp};
    // Exactly as long as it says, so that a read past it is caught.
    std::vector<uint8_t> payload(length, static_cast<uint8_t>(flags & ~voice_fuzz::kQuiet));
    if (!payload.empty())
        payload[0] = flags;
    channel.Receive(header, payload.data(), length);
}

void RawPacket(CReader& in, CChannel& channel)
{
    const size_t length = std::min<size_t>(in.Take(2), voe::kMaxRtpPacketBytes + 16);
    if (!in.Has(length))
        return;
    const uint8_t* at = in.Bytes(length);
    std::vector<uint8_t> bytes(at, at + length);
    RtpHeader header;
    const uint8_t* payload = nullptr;
    int payloadLength = 0;
    if (!voe::ParseRtpPacket(bytes.data(), static_cast<int>(bytes.size()), &header, &payload, &payloadLength))
        return;
    Check(payload >= bytes.data() + voe::kRtpHeaderBytes && payloadLength > 0 &&
          payload + payloadLength <= bytes.data() + bytes.size());
    channel.Receive(header, payload, payloadLength);
}

void DelayArrival(CReader& in, CDelayManager& delay, int64_t nowMs)
{
    const int64_t mediaMs = static_cast<int64_t>(in.Take(8)) >> 16;   // within what a stream can reach
    delay.Arrived(nowMs, mediaMs, in.Take(1) & 1);
    Check(delay.JitterMs() >= 0 && delay.JitterMs() <= CDelayManager::kMaxDelayMs);
    Check(delay.TargetMs(nowMs) >= 0 && delay.TargetMs(nowMs) <= CDelayManager::kMaxDelayMs);
    const int ofNext = delay.DelayOf(nowMs, mediaMs + 30);
    Check(ofNext >= -CDelayManager::kMaxDelayMs && ofNext <= 4 * CDelayManager::kMaxDelayMs);
}

// A sender that starts: 8 s of 30 ms frames, a packet each 3 ticks, then
// 4 s of playout. Whatever came before, the last 4 s of it play: each of
// those packets is popped, and most of them are heard (a depth the stream
// before built up may still be played down by discarding frames, a
// quiet one or a frame of speech in two).
void WellFormedStream(const uint8_t* data, size_t size, CChannel& channel)
{
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; i++)
        seed = (seed ^ data[i]) * 16777619u;
    RtpHeader header;
    header.ssrc = size % 2 ? kSenders[seed % 4] : seed;
    header.sequence = static_cast<uint16_t>(seed >> 8);
    header.timestamp = seed * 2654435761u;
    header.payloadType = voe::kPayloadPCMU;
    const int packets = 8000 / 30, watched = 4000 / 30;
    std::vector<uint8_t> payload(240, 0);
    payload.back() = CChannel::kWatchedByte;
    channel.Watch();
    for (int i = 0; i < packets; i++) {
        header.marker = i == 0;
        payload[0] = static_cast<uint8_t>(i % 7 == 0 ? voice_fuzz::kQuiet : 0);
        channel.Receive(header, payload.data(), static_cast<int>(payload.size()));
        header.sequence++;
        header.timestamp += voice_fuzz::kFrameTicks;
        for (int t = 0; t < 3; t++)
            channel.Tick();
    }
    for (int t = 0; t < 400; t++)
        channel.Tick();
    int discarded = 0;
    for (int i = packets - watched; i < packets; i++) {
        const uint16_t sequence = static_cast<uint16_t>(header.sequence - packets + i);
        Check(channel.Played(sequence) || channel.Discarded(sequence));
        discarded += channel.Discarded(sequence);
    }
    Check(discarded * 2 <= watched);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CChannel channel;
    CDelayManager delay;
    int64_t nowMs = 0;
    Last last;
    CReader in(data, size);
    while (in.Has(1)) {
        switch (in.Take(1) & 3) {
        case voice_fuzz::kPacket:
            FuzzedPacket(in, channel, last);
            break;
        case voice_fuzz::kTicks:
            for (int n = static_cast<int>(in.Take(1)); n >= 0; n--, nowMs += CJitterBuffer::kTickMs)
                channel.Tick();
            break;
        case voice_fuzz::kRaw:
            RawPacket(in, channel);
            break;
        case voice_fuzz::kOther:
            if (in.Take(1) & 1)
                channel.Clear();
            else
                DelayArrival(in, delay, nowMs);
            break;
        }
    }
    WellFormedStream(data, size, channel);
    return 0;
}
