// Building blocks of the PDUs made of fixed-size records: record arrays read
// against the bytes that are really there, and CMmPduRecordListT, the shape
// "u8 n; n records; tail" shared by several types.
#pragma once

#include "MmPdu.h"

// Writes count records in order.
template <class Stream, class Record>
void WriteRecords(Stream& stream, const Record* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        records[i].Write(stream);
}

// A new array of count records read in order, or null. Fails the stream,
// before allocating anything, when the unread bytes cannot hold the records,
// and when the array cannot be allocated, so that a count never stands
// beside a missing array.
template <class Record, class Stream>
Record* ReadRecords(Stream& stream, uint32_t count)
{
    if (count == 0 || !stream.CanRead(count, Record::kWireSize))
        return nullptr;
    Record* records = MmPduNewArray<Record>(count);
    if (!records) {
        stream.FailRead(CM_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        records[i].Read(stream);
    return records;
}

// Tails of the record lists.
struct MmNoTail {
    static constexpr uint32_t kWireSize = 0;
    template <class S> void Write(S&) const {}
    template <class S> void Read(S&) {}
};

// A u32 that the senders write 0 and nobody reads.
struct MmTailWord {
    static constexpr uint32_t kWireSize = 4;
    uint32_t dwValue = 0;
    template <class S> void Write(S& s) const { s << dwValue; }
    template <class S> void Read(S& s) { s >> dwValue; }
};

struct MmTailSID {
    static constexpr uint32_t kWireSize = 4;
    CMmSID id;
    template <class S> void Write(S& s) const { WriteSID(s, id); }
    template <class S> void Read(S& s) { ReadSID(s, id); }
};

struct MmTailTwoWords {
    static constexpr uint32_t kWireSize = 8;
    uint32_t dwFirst = 0;
    uint32_t dwSecond = 0;
    template <class S> void Write(S& s) const { s << dwFirst << dwSecond; }
    template <class S> void Read(S& s) { s >> dwFirst >> dwSecond; }
};

// Type byte; u8 n; n records; the tail. Length 2 + n x record + tail.
template <uint8_t Type, class Record, class Tail>
class CMmPduRecordListT : public CMmPdu
{
public:
    CMmPduRecordListT() : CMmPdu(Type) {}
    // Encodes (count, records, tail) at once; keeps no records.
    CMmPduRecordListT(uint8_t count, const Record* records, const Tail& tail) : CMmPdu(Type)
    {
        Encode(count, records, tail);
    }
    ~CMmPduRecordListT() override { Clear(); }

    static uint32_t LengthFor(uint32_t count) { return 2 + count * Record::kWireSize + Tail::kWireSize; }

    bool Encode(uint8_t count, const Record* records, const Tail& tail)
    {
        if (count && !records)
            return false;
        m_dwLength = LengthFor(count);
        return EncodeWith([&](CCmByteStreamNetwork& s) {
            s << count;
            WriteRecords(s, records, count);
            tail.Write(s);
        });
    }

    bool Decode(CCmMessageBlock& block)
    {
        return DecodeWith<CCmByteStreamNetwork>(
            block, MMMSG_TYPE_DECODE_FAILED,
            [&](CCmByteStreamNetwork& s) {
                s >> m_byCount;
                m_pRecords = ReadRecords<Record>(s, m_byCount);
                m_Tail.Read(s);
            },
            [&] { Clear(); });
    }

    uint8_t m_byCount = 0;
    Record* m_pRecords = nullptr;
    Tail m_Tail;

private:
    void Clear()
    {
        MmPduDeleteArray(m_pRecords);
        m_byCount = 0;
        m_Tail = Tail();
    }
};
