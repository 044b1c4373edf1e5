// PDU types that other clients send and that this library decodes and drops:
// their fields are read in order, so that a malformed one shows as failed
// (type 150), and never used. Integers big-endian except in type 171.
//
//   151-153  u32
//   154-155  u8 n; n x u32
//   156      u8; u8 n; n x {u32; u8}
//   157      u8 n; n x {u16; u16}
//   170      u8 m; u8 k; m x {u16; u16}; k x {u32; u8}; u32
//   171      little-endian: u32; u32; u8; u32 L; L - 4 text bytes when L is
//            not 0 (no length prefix); u8 n; n x {u32; u32; u8}
//   173      u8 n; n x {u32; u8; u8; u8}; u32; u32
//   175      CMmSID; u8; u32
#pragma once

#include "MmPduRecordList.h"

#include <CmString.h>

struct MmWordRecord {
    static constexpr uint32_t kWireSize = 4;
    uint32_t dwValue = 0;
    template <class S> void Write(S& s) const { s << dwValue; }
    template <class S> void Read(S& s) { s >> dwValue; }
};

struct MmWordByteRecord {
    static constexpr uint32_t kWireSize = 5;
    uint32_t dwValue = 0;
    uint8_t byValue = 0;
    template <class S> void Write(S& s) const { s << dwValue << byValue; }
    template <class S> void Read(S& s) { s >> dwValue >> byValue; }
};

struct MmHalfWordPairRecord {
    static constexpr uint32_t kWireSize = 4;
    uint16_t wFirst = 0;
    uint16_t wSecond = 0;
    template <class S> void Write(S& s) const { s << wFirst << wSecond; }
    template <class S> void Read(S& s) { s >> wFirst >> wSecond; }
};

struct MmWordThreeBytesRecord {
    static constexpr uint32_t kWireSize = 7;
    uint32_t dwValue = 0;
    uint8_t byValues[3] = {0, 0, 0};
    template <class S> void Write(S& s) const { s << dwValue << byValues[0] << byValues[1] << byValues[2]; }
    template <class S> void Read(S& s) { s >> dwValue >> byValues[0] >> byValues[1] >> byValues[2]; }
};

struct MmTwoWordsByteRecord {
    static constexpr uint32_t kWireSize = 9;
    uint32_t dwFirst = 0;
    uint32_t dwSecond = 0;
    uint8_t byValue = 0;
    template <class S> void Write(S& s) const { s << dwFirst << dwSecond << byValue; }
    template <class S> void Read(S& s) { s >> dwFirst >> dwSecond >> byValue; }
};

// Types 151 to 153: one u32.
template <uint8_t Type>
class CMmPduWordT : public CMmPdu
{
public:
    static constexpr uint32_t kLength = 5;

    CMmPduWordT() : CMmPdu(Type) {}
    bool Encode(uint32_t value)
    {
        m_dwLength = kLength;
        return EncodeWith([&](CCmByteStreamNetwork& s) { s << value; });
    }
    bool Decode(CCmMessageBlock& block)
    {
        return DecodeWith<CCmByteStreamNetwork>(
            block, MMMSG_TYPE_DECODE_FAILED, [&](CCmByteStreamNetwork& s) { s >> m_dwValue; },
            [&] { m_dwValue = 0; });
    }

    uint32_t m_dwValue = 0;
};

typedef CMmPduWordT<MMMSG_TYPE_151> CMmPduType151;
typedef CMmPduWordT<MMMSG_TYPE_152> CMmPduType152;
typedef CMmPduWordT<MMMSG_TYPE_153> CMmPduType153;
typedef CMmPduRecordListT<MMMSG_TYPE_154, MmWordRecord, MmNoTail> CMmPduType154;
typedef CMmPduRecordListT<MMMSG_TYPE_155, MmWordRecord, MmNoTail> CMmPduType155;
typedef CMmPduRecordListT<MMMSG_TYPE_157, MmHalfWordPairRecord, MmNoTail> CMmPduType157;
typedef CMmPduRecordListT<MMMSG_TYPE_173, MmWordThreeBytesRecord, MmTailTwoWords> CMmPduType173;

class CMmPduType156 : public CMmPdu
{
public:
    CMmPduType156() : CMmPdu(MMMSG_TYPE_156) {}
    ~CMmPduType156() override { Clear(); }
    static uint32_t LengthFor(uint32_t count) { return 3 + count * MmWordByteRecord::kWireSize; }
    bool Encode(uint8_t value, uint8_t count, const MmWordByteRecord* records);
    bool Decode(CCmMessageBlock& block);

    uint8_t m_byValue = 0;
    uint8_t m_byCount = 0;
    MmWordByteRecord* m_pRecords = nullptr;

private:
    void Clear();
};

class CMmPduType170 : public CMmPdu
{
public:
    CMmPduType170() : CMmPdu(MMMSG_TYPE_170) {}
    ~CMmPduType170() override { Clear(); }
    static uint32_t LengthFor(uint32_t pairs, uint32_t words)
    {
        return 7 + pairs * MmHalfWordPairRecord::kWireSize + words * MmWordByteRecord::kWireSize;
    }
    bool Encode(uint8_t pairCount, const MmHalfWordPairRecord* pairs, uint8_t wordCount,
                const MmWordByteRecord* words, uint32_t tail);
    bool Decode(CCmMessageBlock& block);

    uint8_t m_byPairCount = 0;
    uint8_t m_byWordCount = 0;
    MmHalfWordPairRecord* m_pPairs = nullptr;
    MmWordByteRecord* m_pWords = nullptr;
    uint32_t m_dwTail = 0;

private:
    void Clear();
};

class CMmPduType171 : public CMmPdu
{
public:
    // The text's own buffer: a length field below 4, or one whose text would
    // not fit, is refused.
    static constexpr uint32_t kMaxText = 1024;

    CMmPduType171() : CMmPdu(MMMSG_TYPE_171) {}
    ~CMmPduType171() override { Clear(); }
    static uint32_t LengthFor(uint32_t textLength, uint32_t count)
    {
        return 15 + textLength + count * MmTwoWordsByteRecord::kWireSize;
    }
    // An empty text goes as L = 0; otherwise L = text length + 4.
    bool Encode(uint32_t first, uint32_t second, uint8_t value, const CCmString& text, uint8_t count,
                const MmTwoWordsByteRecord* records);
    bool Decode(CCmMessageBlock& block);

    uint32_t m_dwFirst = 0;
    uint32_t m_dwSecond = 0;
    uint8_t m_byValue = 0;
    CCmString m_strText;
    uint8_t m_byCount = 0;
    MmTwoWordsByteRecord* m_pRecords = nullptr;

private:
    void Clear();
};

class CMmPduType175 : public CMmPdu
{
public:
    static constexpr uint32_t kLength = 10;

    CMmPduType175() : CMmPdu(MMMSG_TYPE_175) {}
    bool Encode(CMmSID id, uint8_t value, uint32_t word);
    bool Decode(CCmMessageBlock& block);

    CMmSID m_Id;
    uint8_t m_byValue = 0;
    uint32_t m_dwValue = 0;
};
