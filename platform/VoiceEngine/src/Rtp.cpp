/*
 * Converts header fields to and from bytes by shifting, so host byte order and alignment don't
 * matter. Parsing narrows a start and an end offset around the payload, checking bounds before
 * reading further.
 */
#include "Rtp.h"

namespace voe {

namespace {

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t* p)
{
    // Widened before the shift: as a promoted int, 0x8000 << 16 would overflow.
    return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

} // namespace

int WriteRtpHeader(const RtpHeader& header, uint8_t* out)
{
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7F));
    Put16(out + 2, header.sequence);
    Put32(out + 4, header.timestamp);
    Put32(out + 8, header.ssrc);
    return kRtpHeaderBytes;
}

bool ParseRtpPacket(const uint8_t* data, int length, RtpHeader* header, const uint8_t** payload,
                    int* payloadLength)
{
    if (!data || length < kRtpHeaderBytes || length > kMaxRtpPacketBytes)
        return false;
    if ((data[0] >> 6) != 2)
        return false;
    int start = kRtpHeaderBytes + 4 * (data[0] & 0x0F);
    if (start > length)
        return false;
    if (data[0] & 0x10) {
        if (start + 4 > length)
            return false;
        // The length field counts 32-bit words after the extension's own 4 bytes: a value of 2
        // moves start by 12.
        start += 4 + 4 * Get16(data + start + 2);
        if (start > length)
            return false;
    }
    int end = length;
    if (data[0] & 0x20) {
        int padding = data[length - 1];
        // The padding count includes its own byte, so 0 is invalid.
        if (padding == 0 || padding > end - start)
            return false;
        end -= padding;
    }
    if (end <= start)
        return false;
    // Outputs stay untouched on failure; the payload pointer aliases data and lives only as long
    // as it.
    header->marker = (data[1] & 0x80) != 0;
    header->payloadType = data[1] & 0x7F;
    header->sequence = Get16(data + 2);
    header->timestamp = Get32(data + 4);
    header->ssrc = Get32(data + 8);
    *payload = data + start;
    *payloadLength = end - start;
    return true;
}

} // namespace voe
