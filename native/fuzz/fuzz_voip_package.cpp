// Any bytes as a received VoIP package, read as a receiving controller does,
// and any bytes cut into two engine packets for the writer. The sanitizers
// catch every access outside the buffers; the checks below catch a reader
// that accepts what it cannot account for, and a writer whose package does
// not read back as the packets it was given.
#include "PacketPairInput.h"
#include "VoipPackage.h"

#include <cstring>
#include <vector>

namespace {

bool ValidLength(uint16_t length)
{
    return length >= kLegacyShortPacketBytes && length <= kVoipPacketBufferBytes;
}

// An accepted package is exactly what the writer makes of the pair it gave.
void ReadAndRewrite(const uint8_t* data, size_t size)
{
    VoipPacketPair pair;
    if (!CVoipPackage::ReadLegacy(data, size, &pair)) {
        Check(pair.first.length == 0 && pair.second.length == 0);
        return;
    }
    Check(ValidLength(pair.first.length) && ValidLength(pair.second.length));
    Check(static_cast<uint16_t>(CVoipPackage::Get16(pair.first.bytes + 2) + 1) ==
          CVoipPackage::Get16(pair.second.bytes + 2));
    std::vector<uint8_t> out(kVoipSendBufferBytes);
    size_t length = CVoipPackage::WriteLegacy(pair.first.bytes, pair.first.length, pair.second.bytes,
                                              pair.second.length, pair.senderId, out.data(), out.size(), nullptr);
    Check(length > 0 && length <= size);
    // Byte 0 may differ (flags 0 on two 36-byte packets is read, never
    // written), and the sequence number travels halved: its top bit does
    // not survive. Everything else comes back as it was.
    std::vector<uint8_t> expected(data, data + length);
    expected[0] = out[0];
    expected[1 + kRtpSequenceOffset] &= 0x7F;
    Check(std::memcmp(out.data(), expected.data(), length) == 0);
}

// The writer never writes past an exactly sized buffer, and what it writes
// reads back as the two packets.
void WriteAndReadBack(const uint8_t* data, size_t size)
{
    PacketPairInput input;
    if (!CutIntoPackets(data, size, &input))
        return;
    const uint8_t *first = input.first, *second = input.second;
    size_t firstLength = input.firstLength, secondLength = input.secondLength;
    size_t available = firstLength + secondLength;
    // Exactly the package's size when the pair can be written.
    size_t room = available > kRtpHeaderBytes ? 1 + available - kRtpHeaderBytes : 1;
    std::vector<uint8_t> out(room);
    size_t length = CVoipPackage::WriteLegacy(first, firstLength, second, secondLength, 0x11223344, out.data(),
                                              out.size(), nullptr);
    if (length == 0)
        return;
    VoipPacketPair pair;
    Check(CVoipPackage::ReadLegacy(out.data(), length, &pair));
    Check(pair.first.length == firstLength && pair.second.length == secondLength);
    Check(pair.senderId == 0x11223344);
    Check(std::memcmp(pair.first.bytes + kRtpHeaderBytes, first + kRtpHeaderBytes, firstLength - kRtpHeaderBytes) == 0);
    Check(std::memcmp(pair.second.bytes + kRtpHeaderBytes, second + kRtpHeaderBytes,
                      secondLength - kRtpHeaderBytes) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read one byte past the input is caught.
    std::vector<uint8_t> copy(data, data + size);
    ReadAndRewrite(copy.empty() ? nullptr : copy.data(), copy.size());
    WriteAndReadBack(data, size);
    return 0;
}
