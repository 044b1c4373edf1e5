// CCmByteStreamT: integers and length-prefixed strings on a message block,
// with one sticky result per direction. Once a read (write) fails, every
// later read (write) of the stream is skipped, traced again and leaves its
// target zeroed, so a decoder tests IsGood once at its end.
//
// The network-order stream (CCmByteStreamNetwork) stores 16- and 32-bit
// integers most significant byte first and serves every PDU; the host-order
// stream (CCmByteStreamHost) stores them least significant first and serves
// only the body of PDU 171. The stream does not own its block; one thread
// uses a stream at a time. Traces go to the framework trace at level 0.
#pragma once

#include <CmError.h>
#include <CmMessageBlock.h>
#include <CmString.h>

#include <cstddef>
#include <cstdint>

// The longest string the u16 length field can carry; 65535 is refused.
constexpr uint32_t kMmMaxStringLength = 65534;

template <bool bNetworkOrder>
class CCmByteStreamT
{
public:
    explicit CCmByteStreamT(CCmMessageBlock& block) : m_pBlock(&block), m_ResultRead(CM_OK), m_ResultWrite(CM_OK) {}

    // Reads count bytes; on failure the buffer is zeroed.
    bool Read(void* buffer, uint32_t count);
    bool Write(const void* data, uint32_t count);

    CCmByteStreamT& operator<<(uint8_t value);
    CCmByteStreamT& operator<<(uint16_t value);
    CCmByteStreamT& operator<<(uint32_t value);
    CCmByteStreamT& operator>>(uint8_t& value);
    CCmByteStreamT& operator>>(uint16_t& value);
    CCmByteStreamT& operator>>(uint32_t& value);

    // A u16 length and the bytes; a length above 65534 fails with
    // CM_ERROR_INVALID_ARG and writes nothing.
    bool WriteString(const char* data, size_t length);
    CCmByteStreamT& operator<<(const CCmString& text);
    // A length of 0 leaves the target as it was; 65535 fails the stream.
    CCmByteStreamT& operator>>(CCmString& text);

    // Takes a result for the read (write) side unless that side failed
    // before; a failure is traced. For the decoders' own checks (lengths,
    // counts) and for coders that step the block themselves.
    void FailRead(long code);
    void FailWrite(long code);
    CCmMessageBlock& GetBlock() { return *m_pBlock; }
    // True when the unread bytes can hold count items of size bytes each;
    // otherwise fails the read side, so no array is sized from a count the
    // data cannot back.
    bool CanRead(uint32_t count, uint32_t size);

    bool IsGood() const { return m_ResultRead == CM_OK && m_ResultWrite == CM_OK; }
    long GetResultRead() const { return m_ResultRead; }
    long GetResultWrite() const { return m_ResultWrite; }

private:
    CCmMessageBlock* m_pBlock;
    long m_ResultRead;
    long m_ResultWrite;
};

typedef CCmByteStreamT<true> CCmByteStreamNetwork;
typedef CCmByteStreamT<false> CCmByteStreamHost;

// Reverses a field of size bytes in place while the host is little-endian
// (RTP header fields).
void SwapHostNetwork(void* buffer, size_t size);
// *target := *source with its bytes reversed; the two may be the same.
void Swap32(const uint32_t* source, uint32_t* target);
void Swap16(const uint16_t* source, uint16_t* target);

// One framework trace line at level 0: text, a code and an address, as the
// stream and the PDU coders write them.
void MmTraceCode(const char* text, long code, const char* tail, const void* self);
// The same without a code: text, " this=" and the address.
void MmTraceThis(const char* text, const void* self);
