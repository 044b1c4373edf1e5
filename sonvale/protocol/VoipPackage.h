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
// Bits 2-7 are always clear: a byte 0 with any of them set belongs to
// another form (a hybrid client's version-A package, for one).
constexpr uint8_t kLegacyFlagsMask = kLegacyFirstLongFlag | kLegacySecondLongFlag;
constexpr size_t kLegacyLongPacketBytes = 36;
constexpr size_t kLegacyShortPacketBytes = 16;
constexpr size_t kLegacyMinimumBytes = 2 * kLegacyShortPacketBytes - (kRtpHeaderBytes - 1);
// The first packet's timestamp travels advanced by one packet's duration.
constexpr uint32_t kLegacyTimestampStep = 240;

// Byte 0 and the first packet's header stay clear when the payload is
// encrypted end to end.
constexpr size_t kVoipClearPrefixBytes = 1 + kRtpHeaderBytes;

constexpr size_t kKeepAliveBytes = 14;

// Versioned forms (A written by the hybrid controller, B only read): byte 0
// is the version in the high nibble and the packet count n (1 or 2) in the
// low one; then L1 and, for n = 2, L2, each u16 little-endian; then the
// first packet whole and the second without its header.
//
//   offset 0  0xA0 + n (version A) or 0xB0 + n (version B)
//          1  L1
//          3  n = 2 only: L2
//   3 or 5    the first packet (L1 bytes), then L2 - 12 bytes of the second
//
// The lengths come from the sender: a reader takes only packets of 12 to 120
// bytes whose bytes are all present.
constexpr uint8_t kVersionMask = 0xF0;
constexpr uint8_t kVersionA = 0xA0;
constexpr uint8_t kVersionB = 0xB0;
constexpr uint8_t kPacketCountMask = 0x0F;
constexpr size_t kVersionedLengthsOffset = 1;
constexpr size_t kVersionedMinimumBytes = 15;
constexpr size_t kVersionedMinimumPacketBytes = kRtpHeaderBytes;
// Payload-type bytes (byte 1 of an RTP header, marker bit included) that
// decide how the hybrid form rebuilds the second packet.
constexpr uint8_t kHybridVoiceType = 0x66;        // iLBC, payload type 102
constexpr uint8_t kHybridVoiceMarkedType = 0xE6;  // the same with the marker bit
constexpr uint8_t kHybridWideVoiceType = 0x67;    // 60 ms frames
constexpr uint8_t kComfortNoiseType = 13;
// A hybrid-voice packet shorter than this is comfort noise, not voice.
constexpr size_t kComfortNoiseBelowBytes = 50;
// What the second packet's timestamp lies past the first's.
constexpr uint32_t kVersionedTimestampStep = 240;
constexpr uint32_t kWideVoiceTimestampStep = 480;
constexpr uint32_t kComfortNoiseTimestampStep = 800;
// The payload-type byte a legacy package stands for: G.723.1.
constexpr uint8_t kLegacyPayloadType = 4;
// Byte 0 of a plain RTP packet (version 2) has this high nibble.
constexpr uint8_t kPlainRtpVersion = 0x80;

// What byte 0 of a received data message says it is.
enum VoipPackageForm {
    VOIP_FORM_UNKNOWN,
    VOIP_FORM_LEGACY,
    VOIP_FORM_VERSION_A,
    VOIP_FORM_VERSION_B,
    VOIP_FORM_PLAIN_RTP,
};

// One RTP packet rebuilt from a package.
struct VoipPacket {
    uint8_t bytes[kVoipPacketBufferBytes];
    uint16_t length;  // 0: no packet
};

// What a package carried: up to two packets and who sent them.
struct VoipPacketPair {
    VoipPacket first;
    VoipPacket second;
    uint32_t senderId;     // the first packet's SSRC, host order
    uint8_t payloadType;   // byte 1 of the first packet as received; 4 for a legacy package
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
    // with pair emptied, for anything else, a byte 0 with bits 2-7 set
    // included.
    static bool ReadLegacy(const uint8_t* data, size_t length, VoipPacketPair* pair);

    // The form byte 0 of a received message announces (its high nibble),
    // whether or not the rest of the message can be read.
    static VoipPackageForm FormOf(uint8_t firstByte);

    // Writes the version-A package of one engine packet (second null or
    // secondLength 0) or two into out (outSize bytes): the package length,
    // or 0 when a packet is not 12 to 120 bytes long or the package is
    // larger than out. The first packet's SSRC becomes ownUserId; with two
    // packets its sequence number is also shifted right by one, and a
    // payload-type byte other than 0x66 and 0xE6 becomes 0x66. The
    // timestamp stays as the engine wrote it.
    static size_t WriteVersionA(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength,
                                uint32_t ownUserId, uint8_t* out, size_t outSize);
    // Reads a version-A or version-B package into pair: true when it held
    // one or two whole packets of 12 to 120 bytes. A second packet gets the
    // first one's header with sequence numbers x 2 and x 2 + 1 and a
    // timestamp past the first (240, 480 for 0x67 packets, 800 for comfort
    // noise); in version A a hybrid-voice packet shorter than 50 bytes is
    // marked comfort noise (payload type 13). False, with pair emptied, for
    // anything else.
    static bool ReadVersioned(const uint8_t* data, size_t length, VoipPacketPair* pair);
    // Takes a plain RTP packet of 12 to 120 bytes whole as the first packet;
    // false, with pair emptied, for anything else.
    static bool ReadPlainRtp(const uint8_t* data, size_t length, VoipPacketPair* pair);

    // True when the packet's first payload word is the silence marker; a
    // packet too short to hold one does not carry it.
    static bool CarriesSilenceMarker(const uint8_t* packet, size_t length);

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
    static bool VersionedLengths(const uint8_t* data, size_t length, size_t* first, size_t* second);
    static void RebuildVersionedSecond(bool versionA, VoipPacketPair* pair);
};
