// The VoIP packages that carry RTP packets as session data messages, and the
// keep-alive message: writers and readers of their bytes, nothing else. Plain
// functions over caller buffers, with no Windows header, so that both
// controllers share them and the readers build natively for fuzzing.
//
// Everything a reader is given comes from the network: any length, any bytes.
// A reader either fills its result completely or reports failure, and never
// reads or writes outside the buffers it was given.
#pragma once

#include <cstddef>
#include <cstdint>

// RTP header (no CSRC entries in the packets of this system): byte 0 version
// and CSRC count, byte 1 marker and payload type, sequence number at 2,
// timestamp at 4, SSRC at 8, all in network order.
constexpr size_t kRtpHeaderBytes = 12;
constexpr size_t kRtpSequenceOffset = 2;
constexpr size_t kRtpTimestampOffset = 4;
constexpr size_t kRtpSsrcOffset = 8;

// The send package buffer and each rebuilt packet's buffer.
constexpr size_t kVoipSendBufferBytes = 240;
constexpr size_t kVoipPacketBufferBytes = 120;

// Legacy form: byte 0 flags, the first packet whole, the second without its
// header. Flag 2 marks a 36-byte first packet, flag 1 a 36-byte second one;
// a packet without its flag is 16 bytes (G.723.1 voice and silence frames).
constexpr uint8_t kLegacyFirstLongFlag = 2;
constexpr uint8_t kLegacySecondLongFlag = 1;
constexpr size_t kLegacyLongPacketBytes = 36;
constexpr size_t kLegacyShortPacketBytes = 16;
constexpr size_t kLegacyMinimumBytes = 2 * kLegacyShortPacketBytes - (kRtpHeaderBytes - 1);
// The first packet's timestamp travels advanced by one packet's duration.
constexpr uint32_t kLegacyTimestampStep = 240;

// Byte 0 and the first packet's header stay clear when the payload is
// encrypted end to end.
constexpr size_t kVoipClearPrefixBytes = 1 + kRtpHeaderBytes;

constexpr size_t kKeepAliveBytes = 14;

// One RTP packet rebuilt from a package.
struct VoipPacket {
    uint8_t bytes[kVoipPacketBufferBytes];
    uint16_t length;  // 0: no packet
};

// What a package carried: up to two packets and who sent them.
struct VoipPacketPair {
    VoipPacket first;
    VoipPacket second;
    uint32_t senderId;  // the first packet's SSRC, host order
};

// The first packet's header fields as the writer put them into the package.
struct VoipPackageHeader {
    uint16_t sequence;   // host order
    uint32_t timestamp;  // host order
};

class CVoipPackage
{
public:
    // Writes the legacy package of two engine packets into out (outSize
    // bytes): the package length, or 0 when the pair cannot be written so
    // that a reader gets the same packets back (a packet without a whole
    // header, one longer than a receive buffer, a result larger than out, or
    // two packets of different lengths that are not both G.723.1 sizes).
    // The first packet's SSRC becomes ownUserId, its timestamp + 240 and its
    // sequence number shifted right by one; written gets those two values.
    static size_t WriteLegacy(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength,
                              uint32_t ownUserId, uint8_t* out, size_t outSize, VoipPackageHeader* written);
    // Reads a legacy package into pair: true when both packets were rebuilt
    // (sequence numbers x 2 and x 2 + 1, the first timestamp - 240); false,
    // with pair emptied, for anything else.
    static bool ReadLegacy(const uint8_t* data, size_t length, VoipPacketPair* pair);

    // The level byte of a package from its packets' levels (0 to 9 each): 0 to 100.
    static uint8_t LevelByte(int firstLevel, int secondLevel);

    // The 14-byte keep-alive message.
    static void WriteKeepAlive(uint8_t* out, uint16_t counter, uint32_t timestamp, uint32_t ownUserId);

    // Big-endian fields of RTP headers and packages.
    static uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
    static uint32_t Get32(const uint8_t* at)
    {
        return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
               static_cast<uint32_t>(at[2]) << 8 | at[3];
    }
    static void Put16(uint8_t* at, uint16_t value)
    {
        at[0] = static_cast<uint8_t>(value >> 8);
        at[1] = static_cast<uint8_t>(value);
    }
    static void Put32(uint8_t* at, uint32_t value)
    {
        Put16(at, static_cast<uint16_t>(value >> 16));
        Put16(at + 2, static_cast<uint16_t>(value));
    }

private:
    // The flags byte that describes the pair, or -1 when no reader could
    // split it.
    static int LegacyFlags(size_t firstLength, size_t secondLength);
    static bool LegacyLengths(const uint8_t* data, size_t length, size_t* first, size_t* second);
};
