// The framing between session objects and the hub: every message is one
// frame, an 8-byte header and a body, all integers big-endian.
//
//   offset 0  u16 magic 0x4456 ("DV")
//          2  u8  version (1)
//          3  u8  message type (DvMessages.h)
//          4  u32 body length, at most kMaxFrameBody
//          8  the body
//
// CDvWriter builds one frame; CDvReader reads a body with bounds checks and a
// sticky failure; CDvFrameStream cuts a byte stream into frames and refuses a
// header it cannot trust. Plain values, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dv {

constexpr uint16_t kFrameMagic = 0x4456;
constexpr uint8_t kFrameVersion = 1;
constexpr uint32_t kMaxFrameBody = 1u << 20;

struct FrameHeader {
    uint8_t magic[2];
    uint8_t version;
    uint8_t type;
    uint8_t bodyLength[4];
};
static_assert(sizeof(FrameHeader) == 8, "frame header layout");
static_assert(offsetof(FrameHeader, type) == 3, "frame header layout");
static_assert(offsetof(FrameHeader, bodyLength) == 4, "frame header layout");
constexpr uint32_t kFrameHeaderSize = sizeof(FrameHeader);

// One frame's bytes, header included.
class CDvWriter
{
public:
    explicit CDvWriter(uint8_t type);

    CDvWriter& U8(uint8_t value);
    CDvWriter& U16(uint16_t value);
    CDvWriter& U32(uint32_t value);
    // u16 length and the bytes; a text longer than 65535 bytes fails the frame.
    CDvWriter& Text(const std::string& text);
    // u32 length and the bytes.
    CDvWriter& Blob(const uint8_t* data, uint32_t length);

    // The frame with its length filled in; empty when the body outgrew
    // kMaxFrameBody or a text was too long.
    std::vector<uint8_t> Finish();
    // The body alone, for bytes that travel inside a message (a PDU written
    // with this writer); empty on the same failures as Finish.
    std::vector<uint8_t> FinishBody();
    size_t BodySize() const { return m_bytes.size() - kFrameHeaderSize; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_failed = false;
};

class CDvReader
{
public:
    CDvReader(const uint8_t* data, uint32_t length) : m_data(data), m_length(length) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    std::string Text();
    // The blob's bytes stay in the reader's buffer.
    const uint8_t* Blob(uint32_t* length);

    // Marks the body malformed; every later read fails.
    void Fail() { m_failed = true; }
    // True while every read found its bytes.
    bool Good() const { return !m_failed; }
    // True when every read found its bytes and nothing is left over.
    bool Done() const { return !m_failed && m_offset == m_length; }
    uint32_t Remaining() const { return m_failed ? 0 : m_length - m_offset; }

private:
    const uint8_t* Take(uint32_t count);

    const uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_offset = 0;
    bool m_failed = false;
};

struct DvFrame {
    uint8_t type = 0;
    std::vector<uint8_t> body;
};

class CDvFrameStream
{
public:
    enum Result { FRAME, NEED_MORE, BROKEN };

    void Feed(const uint8_t* data, size_t length);
    // The next whole frame. BROKEN when a header has the wrong magic or
    // version or announces a body above kMaxFrameBody: nothing after it can
    // be trusted, and every later call answers BROKEN too.
    Result Next(DvFrame* frame);
    size_t Buffered() const { return m_buffer.size() - m_offset; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
    bool m_broken = false;
};

} // namespace dv
