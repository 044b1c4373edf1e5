// Byte strings for the PDU tests: golden bytes spelled field by field, and
// encoding and decoding through the library as a client does.
#pragma once

#include "MmPduDecoder.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline Bytes Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes U8(uint8_t v) { return {v}; }
inline Bytes Raw(const std::string& text) { return Bytes(text.begin(), text.end()); }
// A string field: u16 big-endian length and the bytes.
inline Bytes Str(const std::string& text)
{
    Bytes out = Be16(static_cast<uint16_t>(text.size()));
    for (char c : text)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        for (uint8_t b : part)
            out.push_back(b);
    return out;
}

// The bytes a writer encoded (empty when it encoded nothing).
inline Bytes EncodedBytes(const CMmPdu& pdu)
{
    CCmMessageBlock* block = pdu.GetPDUData();
    if (!block)
        return {};
    Bytes out(block->GetChainedLength());
    if (!out.empty())
        block->Read(out.data(), static_cast<uint32_t>(out.size()), false);
    return out;
}

inline std::unique_ptr<CMmPdu> Decode(const Bytes& bytes)
{
    return std::unique_ptr<CMmPdu>(MmDecodeCommand(static_cast<uint32_t>(bytes.size()), bytes.data()));
}

inline std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}
