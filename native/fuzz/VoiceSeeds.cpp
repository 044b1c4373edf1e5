// voice_seeds <rtp folder> <stream folder>: writes seed inputs for
// fuzz_rtp_packet (packets with and without CSRCs, extension and padding)
// and for fuzz_voice_stream (its step encoding: a steady stream, a stray far
// ahead, a sender that starts again from 0, a new SSRC, talk turns with
// markers, frames of 20 and 30 ms in turn, a stream that stops playing).
#include "Rtp.h"
#include "VoiceStreamInput.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using voice_fuzz::Packet;
using voice_fuzz::Ticks;

// A failed open leaves nothing to close. After that the file is closed even when the write came up
// short, and a failing close counts as failure too, because buffered bytes may reach the disk only
// then.
bool Write(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

Bytes Rtp(uint8_t first, const Bytes& between, int payload, int padding)
{
    voe::RtpHeader header;
    header.payloadType = 102;
    header.sequence = 7;
    header.timestamp = 1680;
    header.ssrc = 0x11111111;
    Bytes packet(voe::kRtpHeaderBytes);
    voe::WriteRtpHeader(header, packet.data());
    // Replaces the first byte the writer set, so the caller picks version, padding bit, extension
    // bit and CSRC count; between and padding have to match those bits.
    packet[0] = first;
    packet.insert(packet.end(), between.begin(), between.end());
    packet.insert(packet.end(), payload, 0x55);
    // The last padding byte holds the padding's length and the others are 0: a padding of 4 gives
    // 0, 0, 0, 4.
    for (int i = 0; i < padding; i++)
        packet.push_back(static_cast<uint8_t>(i + 1 == padding ? padding : 0));
    return packet;
}

// count packets of 30 ms from sequence and timestamp, a packet each 3 ticks.
void Talk(Bytes* s, uint16_t sequence, uint32_t timestamp, uint8_t ssrc, int count, bool marker = true)
{
    Packet(s, marker ? voice_fuzz::kMarker : 0, sequence, timestamp, ssrc, 240);
    Ticks(s, 3);
    for (int i = 1; i < count; i++) {
        // The zeros are placeholders: with kFollows the reader takes the last sequence plus 1 and
        // the last timestamp plus 240.
        Packet(s, voice_fuzz::kFollows, 0, 0, ssrc, 240);
        Ticks(s, 3);
    }
}

Bytes Steady()
{
    Bytes s;
    Talk(&s, 100, 24000, 0, 60);
    return s;
}

Bytes StrayAhead()
{
    Bytes s;
    Talk(&s, 1, 240, 0, 20);
    // The first talk ends at sequence 20, timestamp 4800. The stray and its follower are 1021 and
    // 1022, so the resumed talk must spell out 21 and 5040, and it carries no marker.
    Packet(&s, 0, 1021, 1021 * 240, 0, 240);
    Packet(&s, voice_fuzz::kFollows, 0, 0, 0, 240);
    Ticks(&s, 3);
    Talk(&s, 21, 21 * 240, 0, 20, false);
    return s;
}

// With ssrc 0 the same sender drops from sequence 5019 back to 0; another value makes the restart
// a different sender.
Bytes StartsAgain(uint8_t ssrc)
{
    Bytes s;
    Talk(&s, 5000, 5000 * 240, 0, 20);
    Talk(&s, 0, 0, ssrc, 20);
    return s;
}

Bytes TalkTurns()
{
    Bytes s;
    uint32_t timestamp = 0;
    uint16_t sequence = 0;
    for (int turn = 0; turn < 4; turn++) {
        Talk(&s, sequence, timestamp, 0, 30);
        sequence += 30;
        timestamp += 30 * 240;
        // 600 ms of playout without packets. The timestamp does not count this pause: the second
        // turn starts at sequence 30, timestamp 7200.
        Ticks(&s, 60);
    }
    return s;
}

Bytes TwoFrameLengths()
{
    Bytes s;
    uint32_t timestamp = 0;
    for (uint16_t sequence = 0; sequence < 60; sequence++) {
        // Lengths change every two packets: 160, 160, 240, 240. Timestamps are written out because
        // kFollows would step by 240 whatever the length.
        const int samples = sequence / 2 % 2 ? 240 : 160;
        Packet(&s, sequence == 0 ? voice_fuzz::kMarker : 0, sequence, timestamp, 0, static_cast<uint16_t>(samples));
        Ticks(&s, samples / 80);
        timestamp += samples;
    }
    return s;
}

Bytes StopsPlaying()
{
    Bytes s = Steady();
    // The first two bytes clear the channel; the rest is one delay manager arrival, eight position
    // bytes and a set re-base flag.
    s.insert(s.end(), {voice_fuzz::kOther, 1, voice_fuzz::kOther, 0, 0, 0, 0, 0, 0, 1, 0x2C, 0, 1});
    Bytes raw = Rtp(0x80, {}, 240, 0);
    // The length's high byte is fixed at 0, so the raw packet must stay below 256 bytes; here it
    // is 12 + 240 = 252.
    s.insert(s.end(), {voice_fuzz::kRaw, 0, static_cast<uint8_t>(raw.size())});
    s.insert(s.end(), raw.begin(), raw.end());
    Ticks(&s, 10);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: voice_seeds <rtp folder> <stream folder>\n");
        return 2;
    }
    const std::string rtp = argv[1], stream = argv[2];
    // The first byte matches what follows: 0x82 announces two CSRCs (8 bytes), 0x90 an extension
    // whose length field 1 means one 4-byte word, 0xB1 one CSRC, an empty extension and padding.
    const std::pair<const char*, Bytes> packets[] = {
        {"plain", Rtp(0x80, {}, 50, 0)},
        {"csrcs", Rtp(0x82, Bytes(8, 0xCC), 38, 0)},
        {"extension", Rtp(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4}, 50, 0)},
        {"padding", Rtp(0xA0, {}, 24, 4)},
        {"everything", Rtp(0xB1, {0, 0, 0, 9, 0xBE, 0xDE, 0, 0}, 20, 3)},
    };
    const std::pair<const char*, Bytes> streams[] = {
        {"steady", Steady()},
        {"stray-ahead", StrayAhead()},
        {"starts-again", StartsAgain(0)},
        {"new-ssrc", StartsAgain(2)},
        {"talk-turns", TalkTurns()},
        {"two-frame-lengths", TwoFrameLengths()},
        {"stops-playing", StopsPlaying()},
    };
    for (const auto& seed : packets)
        if (!Write(rtp + "/" + seed.first, seed.second))
            return 1;
    for (const auto& seed : streams)
        if (!Write(stream + "/" + seed.first, seed.second))
            return 1;
    return 0;
}
