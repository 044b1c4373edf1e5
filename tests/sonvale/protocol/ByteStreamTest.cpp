// The byte stream over a message block: byte order, strings, and the sticky
// results that let a decoder test once at its end.
#include "MmByteStream.h"
#include "PduBytes.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

namespace {

// A block over a copy of the bytes, the write position at their end.
struct Filled {
    // The block starts with its write position at the end of the data, so it is readable at once.
    // DONT_DELETE keeps ownership of the bytes with the vector.
    explicit Filled(const Bytes& bytes)
        : data(bytes), block(static_cast<uint32_t>(data.size()), reinterpret_cast<const char*>(data.data()),
                             CCmMessageBlock::DONT_DELETE, static_cast<uint32_t>(data.size()))
    {
    }
    // Must stay declared before the block: members are built in this order, and the block takes
    // its pointer and size from this copy.
    Bytes data;
    CCmMessageBlock block;
};

Bytes Written(CCmMessageBlock& block)
{
    // Peeks at the block: the last argument, false, leaves the read position alone, so a test can
    // still decode the same block afterwards.
    Bytes out(block.GetTopLevelLength());
    if (!out.empty())
        block.Read(out.data(), static_cast<uint32_t>(out.size()), false);
    return out;
}

TEST(ByteStream, NetworkOrderIsMostSignificantFirstAndHostOrderLeast)
{
    // Six bytes hold exactly one 32-bit and one 16-bit value.
    CCmMessageBlock network(6), host(6);
    CCmByteStreamNetwork n(network);
    CCmByteStreamHost h(host);
    n << uint32_t(0x01020304) << uint16_t(0x0102);
    h << uint32_t(0x01020304) << uint16_t(0x0102);
    EXPECT_EQ(Hex({1, 2, 3, 4, 1, 2}), Hex(Written(network)));
    EXPECT_EQ(Hex({4, 3, 2, 1, 2, 1}), Hex(Written(host)));

    uint32_t word = 0;
    uint16_t half = 0;
    // Works only because Written left both blocks unread.
    CCmByteStreamNetwork(network) >> word >> half;
    EXPECT_EQ(0x01020304u, word);
    EXPECT_EQ(0x0102, half);
    CCmByteStreamHost(host) >> word >> half;
    EXPECT_EQ(0x01020304u, word);
    EXPECT_EQ(0x0102, half);
}

TEST(ByteStream, StringsAreALengthAndTheBytes)
{
    // Ten bytes are exactly enough: 2 + 3 for "abc", 2 for the empty string and 2 + 1 for "z".
    CCmMessageBlock block(10);
    CCmByteStreamNetwork s(block);
    s << CCmString("abc");
    EXPECT_TRUE(s.WriteString("", 0));
    s << CCmString("z");
    EXPECT_TRUE(s.IsGood());
    EXPECT_EQ(Hex({0, 3, 'a', 'b', 'c', 0, 0, 0, 1, 'z'}), Hex(Written(block)));
}

TEST(ByteStream, AnEmptyStringLeavesTheTargetAsItWas)
{
    Filled f({0, 0});
    CCmString text("abc");
    CCmByteStreamNetwork(f.block) >> text;
    EXPECT_EQ("abc", text);
}

TEST(ByteStream, Length65535FailsBothWaysWith10006)
{
    TraceCapture trace;
    CCmMessageBlock out(8);
    CCmByteStreamNetwork writer(out);
    // Only one character backs the claimed length, so the limit has to be tested before the text
    // is touched. The error is also not the one for a full block, although 65535 bytes would not
    // fit in eight.
    EXPECT_FALSE(writer.WriteString("x", 65535));
    EXPECT_EQ(CM_ERROR_INVALID_ARG, writer.GetResultWrite());
    EXPECT_EQ(0u, out.GetTopLevelLength());
    EXPECT_TRUE(trace.Contains("CCmByteStreamT::WriteString, too long, len=65535 this="));

    // A single byte follows the length, yet the length itself is what must be refused, ahead of
    // any check for missing data.
    Filled f({0xFF, 0xFF, 'a'});
    CCmString text("keep");
    CCmByteStreamNetwork reader(f.block);
    reader >> text;
    EXPECT_EQ(CM_ERROR_INVALID_ARG, reader.GetResultRead());
    EXPECT_EQ("keep", text);
    EXPECT_TRUE(trace.Contains("CCmByteStreamT::operator>>CCmString, too long, len=65535 this="));
}

TEST(ByteStream, AFailedReadIsStickyAndLeavesEveryLaterTargetZero)
{
    TraceCapture trace;
    Filled f({0xAA, 0xBB, 0xCC, 0x01, 0x02});
    CCmByteStreamNetwork s(f.block);
    // Nonzero start values, so that a zero afterwards proves the failed read wrote it.
    uint32_t first = 0xDEADBEEF, second = 0xDEADBEEF;
    uint16_t third = 0xBEEF;
    uint8_t fourth = 0xEE;
    s >> first;   // four of five bytes: fine
    s >> second;  // one byte left: fails
    s >> third >> fourth;  // would fit, but the stream has failed
    EXPECT_EQ(0xAABBCC01u, first);
    EXPECT_EQ(0u, second);
    EXPECT_EQ(0u, third);
    EXPECT_EQ(0u, fourth);
    EXPECT_FALSE(s.IsGood());
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, s.GetResultRead());
    // One trace line for each failed read: second, third and fourth.
    EXPECT_EQ(3u, trace.Matching("CCmByteStreamT::Read, can't read. m_ResultRead=10009 this=").size());
    EXPECT_EQ(1u, f.block.GetTopLevelLength()) << "the failed reads took nothing";
}

TEST(ByteStream, AWriteBeyondTheBlockIsStickyAndWritesNothing)
{
    TraceCapture trace;
    CCmMessageBlock block(5);
    CCmByteStreamNetwork s(block);
    // The first value takes four of five bytes, the second needs two and fails, and the third
    // would fit but is refused because the stream has already failed.
    s << uint32_t(1) << uint16_t(2) << uint8_t(3);
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, s.GetResultWrite());
    EXPECT_EQ(Hex({0, 0, 0, 1}), Hex(Written(block)));
    EXPECT_EQ(2u, trace.Matching("CCmByteStreamT::Write, can't write. m_ResultWrite=10009").size());
}

TEST(ByteStream, CanReadRefusesCountsTheDataCannotBack)
{
    Filled f(Bytes(24, 0));
    CCmByteStreamNetwork s(f.block);
    EXPECT_TRUE(s.CanRead(2, 12));
    EXPECT_TRUE(s.IsGood());
    // 0x80000000 * 12 is 0x600000000, whose low 32 bits are zero. A 32-bit product would look like
    // a request for nothing and pass.
    EXPECT_FALSE(s.CanRead(0x80000000u, 12)) << "a product beyond 32 bits must not wrap";
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, s.GetResultRead());
}

TEST(ByteOrderHelpers, SwapReversesFieldsInPlace)
{
    uint8_t field[3] = {1, 2, 3};
    SwapHostNetwork(field, sizeof field);
    // With an odd size the middle byte stays where it is.
    EXPECT_EQ(Hex({3, 2, 1}), Hex(Bytes(field, field + 3)));
    uint32_t word = 0x01020304;
    // Source and target are the same word, so the swap must read the value before it overwrites
    // it.
    Swap32(&word, &word);
    EXPECT_EQ(0x04030201u, word);
    uint16_t half = 0x0102, swapped = 0;
    Swap16(&half, &swapped);
    EXPECT_EQ(0x0201, swapped);
}

} // namespace
