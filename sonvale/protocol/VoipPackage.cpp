/*
 * Packs one or two RTP packets into a single message and rebuilds them on receipt. A pair shares
 * the first packet's header, so the writers halve the sequence number and the readers derive both
 * numbers and the second timestamp from it. FormOf tells a receiver which reader fits. Each reader
 * empties the result, has the lengths checked against the message and the packet buffers, and only
 * then copies.
 */
#include "VoipPackage.h"

#include "AudioFrameMarkers.h"

#include <cstring>

namespace {

bool IsG723Length(size_t length)
{
    return length == kLegacyShortPacketBytes || length == kLegacyLongPacketBytes;
}

// Clears lengths and sender data only; the packet bytes keep their old content, so a length of 0
// is what marks a packet as absent.
void Empty(VoipPacketPair* pair)
{
    pair->first.length = 0;
    pair->second.length = 0;
    pair->senderId = 0;
    pair->payloadType = 0;
}

bool IsVersionedPacketLength(size_t length)
{
    return length >= kVersionedMinimumPacketBytes && length <= kVoipPacketBufferBytes;
}

uint16_t GetLe16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void PutLe16(uint8_t* at, size_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The caller must have checked that length fits the 120-byte packet buffer.
void Take(VoipPacket* packet, const uint8_t* bytes, size_t length)
{
    std::memcpy(packet->bytes, bytes, length);
    packet->length = static_cast<uint16_t>(length);
}

} // namespace

// The flag bits describe G.723.1 packets only. Packets of any other codec are
// written with flags 0 when both have the same length, which a reader recovers
// from the package length; a reader could not split any other pair.
int CVoipPackage::LegacyFlags(size_t firstLength, size_t secondLength)
{
    // Lengths 36 and 16 give flags 2, 16 and 36 give 1, two of 36 give 3 and two of 16 give 0.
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
    // A negative flags value must be refused before the total is computed: accepted lengths are at
    // least 16, so taking off the 12-byte header cannot wrap below zero.
    if (!first || !second || !out || flags < 0)
        return 0;
    size_t total = 1 + firstLength + secondLength - kRtpHeaderBytes;
    if (total > outSize)
        return 0;
    out[0] = static_cast<uint8_t>(flags);
    uint8_t* header = out + 1;
    std::memcpy(header, first, firstLength);
    std::memcpy(header + firstLength, second + kRtpHeaderBytes, secondLength - kRtpHeaderBytes);
    // The shift drops the lowest bit, which the reader replaces with 0 for the first packet and 1
    // for the second: 100 travels as 50 and comes back as 100 and 101. An odd 101 also travels as
    // 50, so the first packet then returns as 100.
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
    if (length < kLegacyMinimumBytes || (data[0] & ~kLegacyFlagsMask) != 0)
        return false;
    uint8_t flags = data[0];
    // Flags 0 leaves the split to the package length, so extra bytes would change the result. 21
    // bytes give 32 / 2 = 16 per packet; 22 give 33, which is odd and refused. The largest
    // accepted package is 229 bytes, for two packets of 120.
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
    // Here the flags fix both lengths, so trailing bytes are tolerated: flags 1 or 2 need 41
    // bytes, flags 3 needs 61.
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
    // The package carries the advanced timestamp, which is the second packet's own. With 1240 in
    // the package the first packet gets 1000, and the second keeps 1240 through its copied header.
    // Unsigned arithmetic keeps this right across a wrap.
    Put32(first + kRtpTimestampOffset, Get32(header + kRtpTimestampOffset) - kLegacyTimestampStep);
    Put16(first + kRtpSequenceOffset, static_cast<uint16_t>(sequence * 2));

    uint8_t* second = pair->second.bytes;
    std::memcpy(second, header, kRtpHeaderBytes);
    std::memcpy(second + kRtpHeaderBytes, header + firstLength, secondLength - kRtpHeaderBytes);
    Put16(second + kRtpSequenceOffset, static_cast<uint16_t>(sequence * 2 + 1));

    pair->first.length = static_cast<uint16_t>(firstLength);
    pair->second.length = static_cast<uint16_t>(secondLength);
    pair->senderId = Get32(header + kRtpSsrcOffset);
    pair->payloadType = kLegacyPayloadType;
    return true;
}

// Looks at the high nibble only, so bytes 0x04 to 0x0F count as legacy here although LegacyLengths
// refuses them.
VoipPackageForm CVoipPackage::FormOf(uint8_t firstByte)
{
    switch (firstByte & kVersionMask) {
    case 0x00: return VOIP_FORM_LEGACY;
    case kVersionA: return VOIP_FORM_VERSION_A;
    case kVersionB: return VOIP_FORM_VERSION_B;
    case kPlainRtpVersion: return VOIP_FORM_PLAIN_RTP;
    default: return VOIP_FORM_UNKNOWN;
    }
}

size_t CVoipPackage::WriteVersionA(const uint8_t* first, size_t firstLength, const uint8_t* second,
                                   size_t secondLength, uint32_t ownUserId, uint8_t* out, size_t outSize)
{
    // A null second packet or a zero length selects the single form; a second packet of 1 to 11
    // bytes fails the call instead.
    bool pair = second && secondLength > 0;
    if (!first || !out || !IsVersionedPacketLength(firstLength) || (pair && !IsVersionedPacketLength(secondLength)))
        return 0;
    size_t lengthsBytes = pair ? 4 : 2;
    // Two packets of 62 bytes need 1 + 4 + 62 + 50 = 117; one alone needs 1 + 2 + 62 = 65.
    size_t total = 1 + lengthsBytes + firstLength + (pair ? secondLength - kRtpHeaderBytes : 0);
    if (total > outSize)
        return 0;
    out[0] = static_cast<uint8_t>(kVersionA | (pair ? 2 : 1));
    PutLe16(out + kVersionedLengthsOffset, firstLength);
    if (pair)
        PutLe16(out + kVersionedLengthsOffset + 2, secondLength);
    uint8_t* header = out + 1 + lengthsBytes;
    std::memcpy(header, first, firstLength);
    Put32(header + kRtpSsrcOffset, ownUserId);
    // A single packet keeps its sequence number and payload type, matching ReadVersioned, which
    // returns before rebuilding when there is no second packet.
    if (!pair)
        return total;
    std::memcpy(header + firstLength, second + kRtpHeaderBytes, secondLength - kRtpHeaderBytes);
    Put16(header + kRtpSequenceOffset, static_cast<uint16_t>(Get16(first + kRtpSequenceOffset) >> 1));
    if (header[1] != kHybridVoiceType && header[1] != kHybridVoiceMarkedType)
        header[1] = kHybridVoiceType;
    return total;
}

// Only lengths whose packets the receive buffers hold and whose bytes the
// package holds: a sender's L2 below 12 would otherwise make a negative
// copy, and a large L1 a read past the package.
bool CVoipPackage::VersionedLengths(const uint8_t* data, size_t length, size_t* first, size_t* second)
{
    // 15 bytes are byte 0, one length field and a bare header. That also covers the second length
    // field at offset 3, so both can be read before the exact size is known.
    if (length < kVersionedMinimumBytes)
        return false;
    VoipPackageForm form = FormOf(data[0]);
    if (form != VOIP_FORM_VERSION_A && form != VOIP_FORM_VERSION_B)
        return false;
    size_t count = data[0] & kPacketCountMask;
    if (count != 1 && count != 2)
        return false;
    *first = GetLe16(data + kVersionedLengthsOffset);
    *second = count == 2 ? GetLe16(data + kVersionedLengthsOffset + 2) : 0;
    if (!IsVersionedPacketLength(*first) || (count == 2 && !IsVersionedPacketLength(*second)))
        return false;
    // Bytes beyond the needed size are ignored. A second length of 0 tells ReadVersioned that the
    // package holds one packet.
    size_t needed = 1 + 2 * count + *first + (count == 2 ? *second - kRtpHeaderBytes : 0);
    return length >= needed;
}

bool CVoipPackage::ReadVersioned(const uint8_t* data, size_t length, VoipPacketPair* pair)
{
    if (!pair)
        return false;
    Empty(pair);
    size_t firstLength = 0, secondLength = 0;
    if (!data || !VersionedLengths(data, length, &firstLength, &secondLength))
        return false;
    const uint8_t* first = data + (secondLength ? 5 : 3);
    Take(&pair->first, first, firstLength);
    pair->senderId = Get32(first + kRtpSsrcOffset);
    pair->payloadType = first[1];
    if (secondLength == 0)
        return true;
    VoipPacket& second = pair->second;
    std::memcpy(second.bytes, first, kRtpHeaderBytes);
    std::memcpy(second.bytes + kRtpHeaderBytes, first + firstLength, secondLength - kRtpHeaderBytes);
    // The length must be set before the rebuild, which uses it to tell voice from comfort noise.
    second.length = static_cast<uint16_t>(secondLength);
    RebuildVersionedSecond(FormOf(data[0]) == VOIP_FORM_VERSION_A, pair);
    return true;
}

// The second packet travels under the first one's header: its payload type,
// timestamp and sequence number are worked out here.
void CVoipPackage::RebuildVersionedSecond(bool versionA, VoipPacketPair* pair)
{
    uint8_t* first = pair->first.bytes;
    uint8_t* second = pair->second.bytes;
    // Taken from the pair, not from the first packet's header, because that byte may be rewritten
    // below. The pair goes on reporting the type as received.
    uint8_t type = pair->payloadType;
    bool hybridVoice = versionA && (type == kHybridVoiceType || type == kHybridVoiceMarkedType);
    uint32_t step = kVersionedTimestampStep;
    if (hybridVoice) {
        // Lengths include the 12-byte header, so fewer than 38 payload bytes count as noise. Each
        // packet is judged by its own length; voice in the second one gets 0x66, without the
        // marker bit.
        if (pair->first.length < kComfortNoiseBelowBytes)
            first[1] = kComfortNoiseType;
        bool noise = pair->second.length < kComfortNoiseBelowBytes;
        second[1] = noise ? kComfortNoiseType : kHybridVoiceType;
        if (noise)
            step = kComfortNoiseTimestampStep;
    } else if (versionA && type == kHybridWideVoiceType) {
        step = kWideVoiceTimestampStep;
    }
    // From a first timestamp of 1000 the second becomes 1240 by default, 1480 for version A type
    // 0x67 and 1800 when it is comfort noise. Version B always uses 240 and leaves the copied type
    // byte alone.
    Put32(second + kRtpTimestampOffset, Get32(first + kRtpTimestampOffset) + step);
    uint16_t sequence = Get16(first + kRtpSequenceOffset);
    Put16(first + kRtpSequenceOffset, static_cast<uint16_t>(sequence * 2));
    Put16(second + kRtpSequenceOffset, static_cast<uint16_t>(sequence * 2 + 1));
}

bool CVoipPackage::ReadPlainRtp(const uint8_t* data, size_t length, VoipPacketPair* pair)
{
    if (!pair)
        return false;
    Empty(pair);
    if (!data || length < kRtpHeaderBytes || length > kVoipPacketBufferBytes ||
        FormOf(data[0]) != VOIP_FORM_PLAIN_RTP)
        return false;
    // Sequence number and timestamp stay as received, since a plain packet was never halved or
    // advanced.
    Take(&pair->first, data, length);
    pair->senderId = Get32(data + kRtpSsrcOffset);
    pair->payloadType = data[1];
    return true;
}

bool CVoipPackage::CarriesSilenceMarker(const uint8_t* packet, size_t length)
{
    if (!packet || length < kRtpHeaderBytes + sizeof(SilenceFrameMarker))
        return false;
    const uint8_t* word = packet + kRtpHeaderBytes;
    // The word is assembled least significant byte first, so the comparison does not depend on the
    // host's byte order or on alignment.
    uint32_t value = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                     static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
    return value == SilenceFrameMarker;
}

uint8_t CVoipPackage::LevelByte(int firstLevel, int secondLevel)
{
    // The mean is rounded down before scaling, and the multiplication comes before the division by
    // 9: levels 5 and 6 give 5, then 500 / 9 = 55. Two levels of 9 give 100.
    return static_cast<uint8_t>((firstLevel + secondLevel) / 2 * 100 / 9);
}

void CVoipPackage::WriteKeepAlive(uint8_t* out, uint16_t counter, uint32_t timestamp, uint32_t ownUserId)
{
    // Bytes 0 to 2 and 13 stay zero. The fields sit where an RTP header after byte 0 would have
    // its sequence number, timestamp and SSRC. FormOf calls such a message legacy, but at 14 bytes
    // it is below the 21-byte minimum, so ReadLegacy refuses it.
    std::memset(out, 0, kKeepAliveBytes);
    Put16(out + 3, counter);
    Put32(out + 5, timestamp);
    Put32(out + 9, ownUserId);
}
