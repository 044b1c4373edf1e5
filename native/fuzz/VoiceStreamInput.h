// The step encoding fuzz_voice_stream reads and voice_seeds writes: what a
// channel's receive path is fed (RTP packets, playout ticks, a channel that
// stops playing) as bytes. Each step starts with a byte whose low two bits
// say what it is:
//   0  a packet: flags, sequence (2), timestamp (4), SSRC choice, payload
//      length (2), all big-endian. Flags: bit 0 the marker; bit 1 the packet
//      follows on from the last one (its sequence and timestamp bytes are
//      then ignored: the next sequence, a frame later); bits 2-7 fill the
//      payload (bit 2: a quiet frame). SSRC choice 0-3 picks one of four
//      senders, any other value v is v * 0x01010101.
//   1  playout ticks: one byte n, n + 1 ticks of 10 ms
//   2  raw bytes for the RTP parser: length (2), the bytes
//   3  one byte: bit 0 set, the channel stops playing (the buffer clears);
//      clear, an arrival for a delay manager of its own follows: the
//      stream position in ms (8, two's complement) and a re-base flag byte
#pragma once

#include <cstdint>
#include <vector>

namespace voice_fuzz {

enum Step : uint8_t { kPacket = 0, kTicks = 1, kRaw = 2, kOther = 3 };
enum Flags : uint8_t { kMarker = 1, kFollows = 2, kQuiet = 4 };
constexpr int kFrameTicks = 240;   // a frame of 30 ms at 8 kHz

inline void Put(std::vector<uint8_t>* out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void Packet(std::vector<uint8_t>* out, uint8_t flags, uint16_t sequence, uint32_t timestamp, uint8_t ssrc,
                   uint16_t length)
{
    out->push_back(kPacket);
    out->push_back(flags);
    Put(out, sequence, 2);
    Put(out, timestamp, 4);
    out->push_back(ssrc);
    Put(out, length, 2);
}

inline void Ticks(std::vector<uint8_t>* out, int count)
{
    for (; count > 0; count -= 256) {
        out->push_back(kTicks);
        out->push_back(static_cast<uint8_t>((count > 256 ? 256 : count) - 1));
    }
}

} // namespace voice_fuzz
