// RTP packets as the engine writes and reads them: the fixed 12-byte header,
// big-endian, with the optional CSRC list, extension and padding accepted on
// receipt.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                           timestamp                           |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                             SSRC                              |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#pragma once

#include <cstdint>

namespace voe {

constexpr int kRtpHeaderBytes = 12;
constexpr int kMaxRtpPacketBytes = 1500;

struct RtpHeader {
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

// Writes the fixed header (version 2, no CSRC, extension or padding); 12.
int WriteRtpHeader(const RtpHeader& header, uint8_t* out);

// Checks and splits one received packet; false for anything malformed
// (too short or long, not version 2, CSRC, extension or padding running past
// the end, no payload).
bool ParseRtpPacket(const uint8_t* data, int length, RtpHeader* header, const uint8_t** payload,
                    int* payloadLength);

} // namespace voe
