// Any bytes as a received message of the hybrid controller, read as a
// version-A/B package and as a plain RTP packet, and any bytes cut into two
// engine packets for the version-A writer. The sanitizers catch every access
// outside the buffers (the input is copied to an exactly sized buffer); the
// checks below catch a reader that takes lengths it cannot account for, and
// a writer whose package does not read back as the packets it was given.
#include "PacketPairInput.h"
#include "VoipPackage.h"

#include <cstring>
#include <vector>

namespace {

bool TakenLength(uint16_t length)
{
    return length >= kVersionedMinimumPacketBytes && length <= kVoipPacketBufferBytes;
}

uint16_t Le16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// An accepted package announced exactly the packets it gave, and held them.
void ReadVersioned(const uint8_t* data, size_t size)
{
    VoipPacketPair pair;
    if (!CVoipPackage::ReadVersioned(data, size, &pair)) {
        Check(pair.first.length == 0 && pair.second.length == 0);
        return;
    }
    size_t count = data[0] & kPacketCountMask;
    Check(count == 1 || count == 2);
    Check(TakenLength(pair.first.length) && pair.first.length == Le16(data + 1));
    const uint8_t* first = data + 1 + 2 * count;
    if (count == 1) {
        Check(pair.second.length == 0);
        Check(3u + pair.first.length <= size);
        Check(std::memcmp(pair.first.bytes, first, pair.first.length) == 0);
        return;
    }
    Check(TakenLength(pair.second.length) && pair.second.length == Le16(data + 3));
    size_t secondPayload = pair.second.length - kRtpHeaderBytes;
    Check(5u + pair.first.length + secondPayload <= size);
    Check(std::memcmp(pair.first.bytes + kRtpHeaderBytes, first + kRtpHeaderBytes,
                      pair.first.length - kRtpHeaderBytes) == 0);
    Check(std::memcmp(pair.second.bytes + kRtpHeaderBytes, first + pair.first.length, secondPayload) == 0);
    Check(pair.senderId == CVoipPackage::Get32(first + kRtpSsrcOffset));
    Check(static_cast<uint16_t>(CVoipPackage::Get16(pair.first.bytes + kRtpSequenceOffset) + 1) ==
          CVoipPackage::Get16(pair.second.bytes + kRtpSequenceOffset));
}

void ReadPlain(const uint8_t* data, size_t size)
{
    VoipPacketPair pair;
    if (!CVoipPackage::ReadPlainRtp(data, size, &pair)) {
        Check(pair.first.length == 0);
        return;
    }
    Check(pair.first.length == size && TakenLength(pair.first.length) && pair.second.length == 0);
    Check(std::memcmp(pair.first.bytes, data, size) == 0);
    Check(!CVoipPackage::CarriesSilenceMarker(pair.first.bytes, pair.first.length) ||
          pair.first.length >= kRtpHeaderBytes + 4);
}

// The writer never writes past an exactly sized buffer, and what it writes
// reads back as the two packets' payloads under the sender's id.
void WriteAndReadBack(const uint8_t* data, size_t size)
{
    PacketPairInput input;
    if (!CutIntoPackets(data, size, &input))
        return;
    const uint8_t *first = input.first, *second = input.second;
    size_t firstLength = input.firstLength, secondLength = input.secondLength;
    size_t room = 1 + (secondLength ? 4 : 2) + firstLength +
                  (secondLength > kRtpHeaderBytes ? secondLength - kRtpHeaderBytes : 0);
    std::vector<uint8_t> out(room);
    size_t length = CVoipPackage::WriteVersionA(first, firstLength, second, secondLength, 0x11223344, out.data(),
                                                out.size());
    if (length == 0)
        return;
    Check(length == room);
    VoipPacketPair pair;
    Check(CVoipPackage::ReadVersioned(out.data(), length, &pair));
    Check(pair.first.length == firstLength && pair.second.length == secondLength);
    Check(pair.senderId == 0x11223344);
    Check(std::memcmp(pair.first.bytes + kRtpHeaderBytes, first + kRtpHeaderBytes, firstLength - kRtpHeaderBytes) == 0);
    if (secondLength)
        Check(std::memcmp(pair.second.bytes + kRtpHeaderBytes, second + kRtpHeaderBytes,
                          secondLength - kRtpHeaderBytes) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* exact = copy.empty() ? nullptr : copy.data();
    ReadVersioned(exact, copy.size());
    ReadPlain(exact, copy.size());
    WriteAndReadBack(data, size);
    return 0;
}
