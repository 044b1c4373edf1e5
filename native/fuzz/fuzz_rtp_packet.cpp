// Any bytes as a received RTP packet for the voice engine's parser. The
// sanitizers catch a read outside the packet (it is copied to an exactly
// sized buffer); the checks catch a parser that takes a packet it cannot
// account for: the payload must lie inside it, after the fixed header, its
// CSRC list and extension, and before its padding, and the fields must be
// the bytes of the header. A packet the parser takes, written again with
// the engine's writer, reads back the same.
#include "Rtp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Where the payload may start: after the header, CSRCs and extension.
size_t PayloadStart(const uint8_t* data)
{
    size_t start = voe::kRtpHeaderBytes + 4 * (data[0] & 0x0F);
    if (data[0] & 0x10)
        start += 4 + 4 * (data[start + 2] << 8 | data[start + 3]);
    return start;
}

void WriteAndReadBack(const voe::RtpHeader& header, const uint8_t* payload, int length)
{
    std::vector<uint8_t> packet(voe::kRtpHeaderBytes + length);
    Check(voe::WriteRtpHeader(header, packet.data()) == voe::kRtpHeaderBytes);
    std::memcpy(packet.data() + voe::kRtpHeaderBytes, payload, length);
    voe::RtpHeader again;
    const uint8_t* payloadAgain = nullptr;
    int lengthAgain = 0;
    Check(voe::ParseRtpPacket(packet.data(), static_cast<int>(packet.size()), &again, &payloadAgain, &lengthAgain));
    Check(again.marker == header.marker && again.payloadType == header.payloadType &&
          again.sequence == header.sequence && again.timestamp == header.timestamp && again.ssrc == header.ssrc);
    Check(lengthAgain == length && std::memcmp(payloadAgain, payload, length) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* exact = copy.empty() ? nullptr : copy.data();
    voe::RtpHeader header;
    const uint8_t* payload = nullptr;
    int length = 0;
    if (!voe::ParseRtpPacket(exact, static_cast<int>(size), &header, &payload, &length))
        return 0;
    Check(size >= voe::kRtpHeaderBytes && size <= voe::kMaxRtpPacketBytes && (exact[0] >> 6) == 2);
    const size_t start = PayloadStart(exact);
    const size_t padding = exact[0] & 0x20 ? exact[size - 1] : 0;
    Check(payload == exact + start && length > 0 && start + length + padding == size);
    Check(header.marker == ((exact[1] & 0x80) != 0) && header.payloadType == (exact[1] & 0x7F));
    Check(header.sequence == (exact[2] << 8 | exact[3]));
    Check(header.timestamp == (uint32_t(exact[4]) << 24 | exact[5] << 16 | exact[6] << 8 | exact[7]));
    Check(header.ssrc == (uint32_t(exact[8]) << 24 | exact[9] << 16 | exact[10] << 8 | exact[11]));
    WriteAndReadBack(header, payload, length);
    return 0;
}
