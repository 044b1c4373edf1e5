/*
 * Builds, reads and splits frames over plain byte buffers. The writer lays down the header first,
 * appends the body behind it and fills in the length last. Writer and reader remember a failure
 * instead of reporting it per call, so calls can be chained and the outcome checked once at the
 * end. On the receiving side, Feed appends whatever arrived and Next is called until it stops
 * answering FRAME.
 */
#include "DvFrame.h"

#include <cstring>

namespace dv {

namespace {

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// Bytes 4 to 7 stay zero until Finish; BodySize counts on the header being present from the start.
CDvWriter::CDvWriter(uint8_t type) : m_bytes(kFrameHeaderSize, 0)
{
    m_bytes[0] = static_cast<uint8_t>(kFrameMagic >> 8);
    m_bytes[1] = static_cast<uint8_t>(kFrameMagic);
    m_bytes[2] = kFrameVersion;
    m_bytes[3] = type;
}

CDvWriter& CDvWriter::U8(uint8_t value)
{
    m_bytes.push_back(value);
    return *this;
}

CDvWriter& CDvWriter::U16(uint16_t value)
{
    return U8(static_cast<uint8_t>(value >> 8)).U8(static_cast<uint8_t>(value));
}

CDvWriter& CDvWriter::U32(uint32_t value)
{
    return U16(static_cast<uint16_t>(value >> 16)).U16(static_cast<uint16_t>(value));
}

CDvWriter& CDvWriter::Text(const std::string& text)
{
    if (text.size() > 0xFFFF) {
        m_failed = true;
        return *this;
    }
    U16(static_cast<uint16_t>(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

CDvWriter& CDvWriter::Blob(const uint8_t* data, uint32_t length)
{
    if (length > kMaxFrameBody) {
        m_failed = true;
        return *this;
    }
    U32(length);
    // An empty blob is just its four length bytes, and data may then be null.
    if (length)
        m_bytes.insert(m_bytes.end(), data, data + length);
    return *this;
}

std::vector<uint8_t> CDvWriter::Finish()
{
    size_t body = BodySize();
    if (m_failed || body > kMaxFrameBody)
        return {};
    // A body of 300 bytes is written as 0, 0, 1, 44. The buffer is then moved out, so Finish must
    // be the writer's last call.
    for (int i = 0; i < 4; ++i)
        m_bytes[4 + i] = static_cast<uint8_t>(body >> (24 - 8 * i));
    return std::move(m_bytes);
}

std::vector<uint8_t> CDvWriter::FinishBody()
{
    std::vector<uint8_t> frame = Finish();
    if (frame.empty())
        return frame;
    return std::vector<uint8_t>(frame.begin() + kFrameHeaderSize, frame.end());
}

const uint8_t* CDvReader::Take(uint32_t count)
{
    // Comparing with what is left avoids a 32-bit wrap: at offset 4 of 10, a count of 0xFFFFFFFF
    // added to the offset would give 3 and pass, but it exceeds the 6 bytes left.
    if (m_failed || count > m_length - m_offset) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* at = m_data + m_offset;
    m_offset += count;
    return at;
}

uint8_t CDvReader::U8()
{
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

uint16_t CDvReader::U16()
{
    const uint8_t* p = Take(2);
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t CDvReader::U32()
{
    const uint8_t* p = Take(4);
    return p ? Get32(p) : 0;
}

std::string CDvReader::Text()
{
    uint16_t length = U16();
    const uint8_t* p = Take(length);
    return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

// Null means failure; an empty blob gives a non-null pointer and length 0.
const uint8_t* CDvReader::Blob(uint32_t* length)
{
    uint32_t count = U32();
    const uint8_t* p = Take(count);
    *length = p ? count : 0;
    return p;
}

void CDvFrameStream::Feed(const uint8_t* data, size_t length)
{
    if (m_broken || length == 0)
        return;
    // Drop what was consumed before growing the buffer.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 64 * 1024) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + length);
}

CDvFrameStream::Result CDvFrameStream::Next(DvFrame* frame)
{
    if (m_broken)
        return BROKEN;
    if (Buffered() < kFrameHeaderSize)
        return NEED_MORE;
    const uint8_t* head = m_buffer.data() + m_offset;
    // The header is judged before its body has arrived, so a bad length is refused at once instead
    // of being waited for.
    uint32_t body = Get32(head + 4);
    if (head[0] != (kFrameMagic >> 8) || head[1] != (kFrameMagic & 0xFF) || head[2] != kFrameVersion ||
        body > kMaxFrameBody) {
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        return BROKEN;
    }
    // m_offset stays on the header, so the next call parses it again: a 20-byte body needs 28
    // bytes buffered.
    if (Buffered() - kFrameHeaderSize < body)
        return NEED_MORE;
    frame->type = head[3];
    frame->body.assign(head + kFrameHeaderSize, head + kFrameHeaderSize + body);
    m_offset += kFrameHeaderSize + body;
    return FRAME;
}

} // namespace dv
