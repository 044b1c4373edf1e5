/*
 * Turns integers and strings into bytes and passes them through Read and Write, the two methods
 * that move data from and to the block. Both keep the first failure of their direction, so a chain
 * of << or >> runs without checks in between. FailRead, FailWrite and CanRead put a coder's own
 * failures into the same results. The streams take their byte order from the template argument and
 * not from the host; of the free swap functions, SwapHostNetwork alone looks at the host.
 */
#include "MmByteStream.h"

#include <CmT120Trace.h>

#include <cstdio>
#include <cstring>

namespace {

// Set once at load: the byte-order helpers reverse only on a little-endian
// host.
const bool g_bHostLittleEndian = [] {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}();

// Builds the value from its most significant byte down, by shifts, so the host's order plays no
// part. Bytes 12 34 (hex) give 0x1234 when bigEndian is true and 0x3412 when it is false.
template <typename T>
T FromBytes(const uint8_t* bytes, bool bigEndian)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t at = bigEndian ? i : sizeof(T) - 1 - i;
        value = static_cast<T>((value << 8) | bytes[at]);
    }
    return value;
}

template <typename T>
void ToBytes(T value, uint8_t* bytes, bool bigEndian)
{
    // The lowest byte is taken off first, so the big-endian form fills the array from its end:
    // 0x1234 puts 34 in bytes[1], then 12 in bytes[0].
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t at = bigEndian ? sizeof(T) - 1 - i : i;
        bytes[at] = static_cast<uint8_t>(value);
        value = static_cast<T>(value >> 8);
    }
}

} // namespace

namespace {

void TraceLine(const char* text, const long* code, const char* tail, const void* self)
{
    // Room for "0x", two hex digits per pointer byte and the terminator: 19 characters for an
    // 8-byte pointer. snprintf cuts off a longer form.
    char address[2 + 2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%p", self);
    char line[256];
    CCmT120Trace::Text_Formator formatter(line, sizeof line);
    formatter << text;
    // The code comes by pointer so that a code of 0 is still printed; null means there is none.
    if (code)
        formatter << *code;
    formatter << tail << address;
    CCmT120Trace::instance()->trace_string(0, formatter.text());
}

} // namespace

void MmTraceCode(const char* text, long code, const char* tail, const void* self)
{
    TraceLine(text, &code, tail, self);
}

void MmTraceThis(const char* text, const void* self)
{
    TraceLine(text, nullptr, " this=", self);
}

template <bool N>
bool CCmByteStreamT<N>::Read(void* buffer, uint32_t count)
{
    if (m_ResultRead == CM_OK)
        m_ResultRead = m_pBlock->Read(buffer, count);
    if (m_ResultRead == CM_OK)
        return true;
    // The >> operators convert their buffer without looking at the result, so after a failure they
    // must find zeros and not uninitialised bytes. The block itself is no longer called once the
    // side has failed.
    if (count)
        std::memset(buffer, 0, count);
    MmTraceCode("CCmByteStreamT::Read, can't read. m_ResultRead=", m_ResultRead, " this=", this);
    return false;
}

template <bool N>
bool CCmByteStreamT<N>::Write(const void* data, uint32_t count)
{
    // A failure does not take back what earlier calls put into the block.
    if (m_ResultWrite == CM_OK)
        m_ResultWrite = m_pBlock->Write(data, count);
    if (m_ResultWrite == CM_OK)
        return true;
    MmTraceCode("CCmByteStreamT::Write, can't write. m_ResultWrite=", m_ResultWrite, " this=", this);
    return false;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator<<(uint8_t value)
{
    Write(&value, 1);
    return *this;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator<<(uint16_t value)
{
    uint8_t bytes[2];
    ToBytes(value, bytes, N);
    Write(bytes, sizeof bytes);
    return *this;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator<<(uint32_t value)
{
    uint8_t bytes[4];
    ToBytes(value, bytes, N);
    Write(bytes, sizeof bytes);
    return *this;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator>>(uint8_t& value)
{
    Read(&value, 1);
    return *this;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator>>(uint16_t& value)
{
    uint8_t bytes[2];
    Read(bytes, sizeof bytes);
    value = FromBytes<uint16_t>(bytes, N);
    return *this;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator>>(uint32_t& value)
{
    uint8_t bytes[4];
    Read(bytes, sizeof bytes);
    value = FromBytes<uint32_t>(bytes, N);
    return *this;
}

template <bool N>
bool CCmByteStreamT<N>::WriteString(const char* data, size_t length)
{
    // Tested before the cast to u16, which would turn a length of 65536 into 0.
    if (length > kMmMaxStringLength) {
        MmTraceCode("CCmByteStreamT::WriteString, too long, len=", static_cast<long>(length), " this=", this);
        if (m_ResultWrite == CM_OK)
            m_ResultWrite = CM_ERROR_INVALID_ARG;
        return false;
    }
    *this << static_cast<uint16_t>(length);
    if (length)
        Write(data, static_cast<uint32_t>(length));
    // The sticky result is returned, so this is false also when an earlier write had failed.
    return m_ResultWrite == CM_OK;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator<<(const CCmString& text)
{
    WriteString(text.data(), text.size());
    return *this;
}

template <bool N>
CCmByteStreamT<N>& CCmByteStreamT<N>::operator>>(CCmString& text)
{
    uint16_t length = 0;
    *this >> length;
    if (m_ResultRead != CM_OK)
        return *this;
    // The length is a u16, so 65535 is the one value that gets here.
    if (length > kMmMaxStringLength) {
        MmTraceCode("CCmByteStreamT::operator>>CCmString, too long, len=", length, " this=", this);
        m_ResultRead = CM_ERROR_INVALID_ARG;
        return *this;
    }
    if (length == 0)
        return *this;
    // Gives Read its storage. If that read fails, the text keeps this length, filled with zeros.
    text.assign(length, '\0');
    Read(&text[0], length);
    return *this;
}

template <bool N>
void CCmByteStreamT<N>::FailRead(long code)
{
    if (m_ResultRead != CM_OK || code == CM_OK)
        return;
    m_ResultRead = code;
    MmTraceCode("CCmByteStreamT::Read, can't read. m_ResultRead=", m_ResultRead, " this=", this);
}

// CM_OK is ignored, so a caller can pass on another stream's result untested, as
// CMmPduType171::Encode does.
template <bool N>
void CCmByteStreamT<N>::FailWrite(long code)
{
    if (m_ResultWrite != CM_OK || code == CM_OK)
        return;
    m_ResultWrite = code;
    MmTraceCode("CCmByteStreamT::Write, can't write. m_ResultWrite=", m_ResultWrite, " this=", this);
}

template <bool N>
bool CCmByteStreamT<N>::CanRead(uint32_t count, uint32_t size)
{
    if (m_ResultRead != CM_OK)
        return false;
    // Multiplied in 64 bits: 0x40000001 items of 4 bytes would wrap to 4 in 32 bits and pass the
    // test.
    uint64_t needed = static_cast<uint64_t>(count) * size;
    if (needed <= m_pBlock->GetChainedLength())
        return true;
    FailRead(CM_ERROR_PARTIAL_DATA);
    return false;
}

// The member templates are defined in this source file, so other files can link only against the
// two forms instantiated here.
template class CCmByteStreamT<true>;
template class CCmByteStreamT<false>;

void SwapHostNetwork(void* buffer, size_t size)
{
    if (!g_bHostLittleEndian || !buffer)
        return;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // j stays one past the partner of i, so size 0 does not wrap and the middle byte of an odd
    // size stays put. Size 4 swaps 0 with 3, then 1 with 2.
    for (size_t i = 0, j = size; i + 1 < j; ++i, --j) {
        uint8_t kept = bytes[i];
        bytes[i] = bytes[j - 1];
        bytes[j - 1] = kept;
    }
}

void Swap32(const uint32_t* source, uint32_t* target)
{
    // The copy lets source and target be the same. 0x11223344 becomes 0x44332211, whatever the
    // host's order.
    uint32_t v = *source;
    *target = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

void Swap16(const uint16_t* source, uint16_t* target)
{
    // The shift is done in int, so 0x1234 gives 0x123412 and the cast cuts it to 0x3412.
    uint16_t v = *source;
    *target = static_cast<uint16_t>((v >> 8) | (v << 8));
}
