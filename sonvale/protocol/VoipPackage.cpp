#include "VoipPackage.h"

#include <cstring>

namespace {

bool IsG723Length(size_t length)
{
    return length == kLegacyShortPacketBytes || length == kLegacyLongPacketBytes;
}

void Empty(VoipPacketPair* pair)
{
    pair->first.length = 0;
    pair->second.length = 0;
    pair->senderId = 0;
}

} // namespace

// The flag bits describe G.723.1 packets only. Packets of any other codec are
// written with flags 0 when both have the same length, which a reader recovers
// from the package length; a reader could not split any other pair.
int CVoipPackage::LegacyFlags(size_t firstLength, size_t secondLength)
{
    if (IsG723Length(firstLength) && IsG723Length(secondLength))
        return (firstLength == kLegacyLongPacketBytes ? kLegacyFirstLongFlag : 0) |
               (secondLength == kLegacyLongPacketBytes ? kLegacySecondLongFlag : 0);
    if (firstLength == secondLength && firstLength >= kLegacyShortPacketBytes &&
        firstLength <= kVoipPacketBufferBytes)
        return 0;
    return -1;
}

size_t CVoipPackage::WriteLegacy(const uint8_t* first, size_t firstLength, const uint8_t* second,
                                 size_t secondLength, uint32_t ownUserId, uint8_t* out, size_t outSize,
                                 VoipPackageHeader* written)
{
    int flags = LegacyFlags(firstLength, secondLength);
    if (!first || !second || !out || flags < 0)
        return 0;
    size_t total = 1 + firstLength + secondLength - kRtpHeaderBytes;
    if (total > outSize)
        return 0;
    out[0] = static_cast<uint8_t>(flags);
    uint8_t* header = out + 1;
    std::memcpy(header, first, firstLength);
    std::memcpy(header + firstLength, second + kRtpHeaderBytes, secondLength - kRtpHeaderBytes);
    uint16_t sequence = static_cast<uint16_t>(Get16(first + kRtpSequenceOffset) >> 1);
    uint32_t timestamp = Get32(first + kRtpTimestampOffset) + kLegacyTimestampStep;
    Put16(header + kRtpSequenceOffset, sequence);
    Put32(header + kRtpTimestampOffset, timestamp);
    Put32(header + kRtpSsrcOffset, ownUserId);
    if (written)
        *written = {sequence, timestamp};
    return total;
}

bool CVoipPackage::LegacyLengths(const uint8_t* data, size_t length, size_t* first, size_t* second)
{
    if (length < kLegacyMinimumBytes)
        return false;
    uint8_t flags = data[0] & (kLegacyFirstLongFlag | kLegacySecondLongFlag);
    if (flags == 0) {
        // Equal packets: the package is 2 L - 11 bytes long.
        size_t doubled = length + kRtpHeaderBytes - 1;
        if (doubled % 2 != 0 || doubled / 2 > kVoipPacketBufferBytes)
            return false;
        *first = *second = doubled / 2;
        return true;
    }
    *first = flags & kLegacyFirstLongFlag ? kLegacyLongPacketBytes : kLegacyShortPacketBytes;
    *second = flags & kLegacySecondLongFlag ? kLegacyLongPacketBytes : kLegacyShortPacketBytes;
    return length >= 1 + *first + *second - kRtpHeaderBytes;
}

bool CVoipPackage::ReadLegacy(const uint8_t* data, size_t length, VoipPacketPair* pair)
{
    if (!pair)
        return false;
    Empty(pair);
    size_t firstLength = 0, secondLength = 0;
    if (!data || !LegacyLengths(data, length, &firstLength, &secondLength))
        return false;
    const uint8_t* header = data + 1;
    uint16_t sequence = Get16(header + kRtpSequenceOffset);

    uint8_t* first = pair->first.bytes;
    std::memcpy(first, header, firstLength);
    Put32(first + kRtpTimestampOffset, Get32(header + kRtpTimestampOffset) - kLegacyTimestampStep);
    Put16(first + kRtpSequenceOffset, static_cast<uint16_t>(sequence * 2));

    uint8_t* second = pair->second.bytes;
    std::memcpy(second, header, kRtpHeaderBytes);
    std::memcpy(second + kRtpHeaderBytes, header + firstLength, secondLength - kRtpHeaderBytes);
    Put16(second + kRtpSequenceOffset, static_cast<uint16_t>(sequence * 2 + 1));

    pair->first.length = static_cast<uint16_t>(firstLength);
    pair->second.length = static_cast<uint16_t>(secondLength);
    pair->senderId = Get32(header + kRtpSsrcOffset);
    return true;
}

uint8_t CVoipPackage::LevelByte(int firstLevel, int secondLevel)
{
    return static_cast<uint8_t>((firstLevel + secondLevel) / 2 * 100 / 9);
}

void CVoipPackage::WriteKeepAlive(uint8_t* out, uint16_t counter, uint32_t timestamp, uint32_t ownUserId)
{
    std::memset(out, 0, kKeepAliveBytes);
    Put16(out + 3, counter);
    Put32(out + 5, timestamp);
    Put32(out + 9, ownUserId);
}
