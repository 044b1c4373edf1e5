// RTP packets as the voice engine makes them, for the package and voice-path
// tests: version 2, payload type 4 (G.723.1), the header fields given and
// payload bytes counting up from seed. G.723.1 voice is 36 bytes, its
// silence description 16, an iLBC 30 ms packet 62.
#pragma once

#include "VoipPackage.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> RtpPacket(size_t length, uint16_t sequence, uint32_t timestamp,
                                      uint32_t ssrc = 0x01020304, uint8_t seed = 0x40)
{
    std::vector<uint8_t> packet(length);
    packet[0] = 0x80;
    packet[1] = 4;
    CVoipPackage::Put16(&packet[2], sequence);
    CVoipPackage::Put32(&packet[4], timestamp);
    CVoipPackage::Put32(&packet[8], ssrc);
    for (size_t i = kRtpHeaderBytes; i < length; ++i)
        packet[i] = static_cast<uint8_t>(seed + i);
    return packet;
}

// A legacy package as an audio client sends it.
inline std::vector<uint8_t> LegacyPackage(uint32_t sender, const std::vector<uint8_t>& first,
                                          const std::vector<uint8_t>& second)
{
    std::vector<uint8_t> out(kVoipSendBufferBytes);
    out.resize(CVoipPackage::WriteLegacy(first.data(), first.size(), second.data(), second.size(), sender, out.data(),
                                         out.size(), nullptr));
    return out;
}
