// Message blocks: bounded reads and writes, shared data blocks, chains and
// the framework's assert lines. Also built natively under the sanitizers.
#include "TraceCapture.h"

#include <CmMessageBlock.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises message blocks through reads, writes, pointer steps, duplicates and chains, and checks
// after each step how much data and space is left. This helper reads a given number of bytes as a
// string and expects the read to succeed; the tests use it wherever the content matters. Refused
// calls return CM_ERROR_PARTIAL_DATA and must leave lengths and buffers as they were. Blocks made
// with new are given back through DestroyChained, while those on the stack end with their test.
std::string Take(CCmMessageBlock& block, uint32_t count, bool advance = true)
{
    std::string out(count, '\0');
    EXPECT_EQ(CM_OK, block.Read(&out[0], count, advance));
    return out;
}

TEST(MessageBlock, ReadsAndWritesStayInsideTheBlock)
{
    CCmMessageBlock block(4);
    EXPECT_EQ(4u, block.GetTopLevelSpace());
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, block.Write("abcde", 5));
    EXPECT_EQ(0u, block.GetTopLevelLength()) << "a refused write writes nothing";
    EXPECT_EQ(CM_OK, block.Write("abc", 3));
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, block.Read(out, 4));
    EXPECT_EQ('x', out[0]) << "a refused read copies nothing";
    // Reading without advancing leaves the position at 'a', so the next read gets all three bytes.
    EXPECT_EQ("ab", Take(block, 2, false));
    EXPECT_EQ("abc", Take(block, 3));
    EXPECT_EQ(0u, block.GetTopLevelLength());
}

TEST(MessageBlock, AdvancingPastTheEndsIsRefusedWithTheAssertLine)
{
    TraceCapture trace;
    CCmMessageBlock block(8);
    block.Write("abcd", 4);
    // Four bytes are readable, so a step of five is refused and the length stays four.
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, block.AdvanceTopLevelReadPtr(5));
    EXPECT_TRUE(trace.Contains(
        "..\\..\\..\\..\\platform\\src\\h\\CmMessageBlock:290 Assert failed: m_pWritePtr >= m_pReadPtr + aStep"));
    EXPECT_EQ(4u, block.GetTopLevelLength());
    // A step that would wrap a pointer sum round to below the end.
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, block.AdvanceTopLevelWritePtr(0xFFFFFFFFu));
    EXPECT_TRUE(trace.Contains(
        "..\\..\\..\\..\\platform\\src\\h\\CmMessageBlock:282 Assert failed: m_pWritePtr + aStep <= m_pEndPtr"));
    EXPECT_EQ(4u, block.GetTopLevelSpace());
    // Four bytes written plus a step of four reach exactly the end of the eight, which is still
    // allowed.
    EXPECT_EQ(CM_OK, block.AdvanceTopLevelWritePtr(4));
    EXPECT_EQ(0u, block.GetTopLevelSpace());
}

TEST(MessageBlock, AWrapperReadsTheCallersBytesWithoutCopying)
{
    char bytes[] = "hello";
    // The last argument marks all five bytes as already written, which is why they can be read at
    // once and no space is left. DONT_DELETE fits here because the array lives on the stack.
    CCmMessageBlock wrapper(5, bytes, CCmMessageBlock::DONT_DELETE, 5);
    // Changed after the wrapper is made, so a private copy would still read "hello".
    bytes[0] = 'j';
    EXPECT_EQ("jello", Take(wrapper, 5));
    EXPECT_EQ(0u, wrapper.GetTopLevelSpace());
}

TEST(MessageBlock, ADuplicateSharesTheBytesAndOutlivesTheOriginal)
{
    CCmMessageBlock* original = new CCmMessageBlock(6, "abcdef", 0, 6);
    CCmMessageBlock* duplicate = original->DuplicateChained();
    ASSERT_NE(nullptr, duplicate);
    EXPECT_EQ(original->GetTopLevelReadPtr(), duplicate->GetTopLevelReadPtr());
    EXPECT_EQ("ab", Take(*original, 2));
    EXPECT_EQ(6u, duplicate->GetTopLevelLength()) << "positions are the view's own";
    // The duplicate must keep the shared bytes alive from here on.
    original->DestroyChained();
    EXPECT_EQ("abcdef", Take(*duplicate, 6));
    duplicate->DestroyChained();
}

TEST(MessageBlock, ChainsReadAndWriteAcrossTheirBlocks)
{
    CCmMessageBlock* head = new CCmMessageBlock(3);
    head->Append(new CCmMessageBlock(3));
    EXPECT_EQ(6u, head->GetChainedSpace());
    // Three bytes fill the head and the other two go into the second block, so the chain holds
    // five while the top level holds three.
    EXPECT_EQ(CM_OK, head->Write("abcde", 5));
    EXPECT_EQ(5u, head->GetChainedLength());
    EXPECT_EQ(3u, head->GetTopLevelLength());
    CCmMessageBlock* copy = head->DuplicateChained();
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(nullptr, copy->GetNext());
    EXPECT_EQ("abcde", Take(*copy, 5));
    // One of the six bytes is free. The chain refuses two bytes as a whole instead of storing the
    // first.
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, head->Write("xy", 2));
    copy->DestroyChained();
    head->DestroyChained();
}

TEST(MessageBlock, LocksSetTheirFlagBits)
{
    CCmMessageBlock block(1);
    block.LockReading();
    EXPECT_EQ(0x100u, block.GetFlags() & 0x300u);
    block.LockWriting();
    // The second lock adds 0x200 and keeps the 0x100 set before.
    EXPECT_EQ(0x300u, block.GetFlags() & 0x300u);
}

TEST(MessageBlock, ABlockWithoutBytesRefusesEverything)
{
    CCmMessageBlock block(0);
    EXPECT_EQ(nullptr, block.GetTopLevelReadPtr());
    EXPECT_EQ(CM_ERROR_PARTIAL_DATA, block.Write("a", 1));
    // A write of no bytes needs no space, so it succeeds even where there is no buffer.
    EXPECT_EQ(CM_OK, block.Write("", 0));
}

} // namespace
