// The outgoing RTP frame queue: order, ownership of records and frames, and
// concurrent use from two threads.
#include "RTPFrameBuffer.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A frame that counts how many of its kind are alive, so the tests see who
// deleted what. Its first four bytes carry a sequence number.
class CountingFrame : public CRTPFrame
{
public:
    // The base class has to copy the bytes, because the parameter they come from is gone once the
    // constructor returns.
    explicit CountingFrame(uint32_t sequence) : CRTPFrame(&sequence, sizeof sequence) { ++s_alive; }
    // Runs also when the queue deletes the frame through a CRTPFrame pointer, which is how the
    // counters see deletions made there.
    ~CountingFrame() override
    {
        --s_alive;
        ++s_deleted;
    }

    uint32_t Sequence() const
    {
        uint32_t sequence = 0;
        std::memcpy(&sequence, data, sizeof sequence);
        return sequence;
    }

    // Atomic because the two-thread test creates and deletes frames on both threads.
    static std::atomic<int> s_alive;
    static std::atomic<int> s_deleted;
};

std::atomic<int> CountingFrame::s_alive{0};
std::atomic<int> CountingFrame::s_deleted{0};

// Record and frame are two separate allocations. Whoever ends up owning the record has to delete
// both, as DeleteRecord does.
RTPFrameRecord* MakeRecord(uint32_t sequence, int level = 3)
{
    return new RTPFrameRecord{new CountingFrame(sequence), level};
}

uint32_t SequenceOf(const RTPFrameRecord* record)
{
    // The cast is valid only for records made by MakeRecord, whose frames are CountingFrame
    // objects.
    return static_cast<const CountingFrame*>(record->pRTPframe)->Sequence();
}

void DeleteRecord(RTPFrameRecord* record)
{
    // The frame goes first, since its pointer is read from the record.
    delete record->pRTPframe;
    delete record;
}

class RTPFrameBufferTest : public ::testing::Test
{
protected:
    // The test body's local queues are already destroyed at this point, so what their destructors
    // delete is counted. A positive rest means a leak, a negative one a double deletion.
    void TearDown() override { EXPECT_EQ(0, CountingFrame::s_alive.load()) << "frames leaked or deleted twice"; }
};

TEST_F(RTPFrameBufferTest, FrameKeepsItsOwnCopy)
{
    uint8_t packet[] = {0x80, 0x04, 0x12, 0x34};
    CRTPFrame frame(packet, sizeof packet);
    // Changing the source after construction tells a copy from a kept pointer: data[0] must still
    // be 0x80.
    packet[0] = 0;
    ASSERT_NE(nullptr, frame.data);
    EXPECT_NE(packet, frame.data);
    EXPECT_EQ(4u, frame.length);
    EXPECT_EQ(0x80, frame.data[0]);
    EXPECT_EQ(0x34, frame.data[3]);
}

TEST_F(RTPFrameBufferTest, EmptyQueueHasNothingToGive)
{
    CRTPFrameBuffer queue;
    EXPECT_EQ(1, queue.IsEmpty());
    EXPECT_EQ(nullptr, queue.PopFront());
    EXPECT_EQ(nullptr, queue.Front());
    // Neither call reports a result. Both must simply leave an empty queue empty.
    queue.RemoveFront();
    queue.Clear();
    EXPECT_EQ(1, queue.IsEmpty());
}

TEST_F(RTPFrameBufferTest, RecordsLeaveInArrivalOrder)
{
    CRTPFrameBuffer queue;
    // The sequence numbers are deliberately unsorted, so a queue ordered by number would fail. The
    // levels 3, 1 and 2 show that the record arrives with its own level.
    for (uint32_t sequence : {30u, 10u, 20u})
        ASSERT_EQ(1, queue.Append(MakeRecord(sequence, static_cast<int>(sequence / 10))));
    EXPECT_EQ(0, queue.IsEmpty());
    for (uint32_t expected : {30u, 10u, 20u}) {
        RTPFrameRecord* front = queue.Front();
        ASSERT_NE(nullptr, front);
        EXPECT_EQ(expected, SequenceOf(front));
        RTPFrameRecord* popped = queue.PopFront();
        EXPECT_EQ(front, popped) << "Front must show what PopFront hands out";
        EXPECT_EQ(static_cast<int>(expected / 10), popped->level);
        DeleteRecord(popped);
    }
    EXPECT_EQ(1, queue.IsEmpty());
}

TEST_F(RTPFrameBufferTest, OrderHoldsAcrossPopsAndNewArrivals)
{
    CRTPFrameBuffer queue;
    queue.Append(MakeRecord(1));
    queue.Append(MakeRecord(2));
    DeleteRecord(queue.PopFront());
    queue.Append(MakeRecord(3));
    // Record 1 is popped and 3 arrives behind 2, so this drops 2 and leaves 3 at the front.
    queue.RemoveFront();
    RTPFrameRecord* next = queue.PopFront();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(3u, SequenceOf(next));
    DeleteRecord(next);
}

TEST_F(RTPFrameBufferTest, PoppedRecordBelongsToTheCaller)
{
    // Declared outside the block so that the record outlives the queue it came from.
    RTPFrameRecord* popped = nullptr;
    {
        CRTPFrameBuffer queue;
        queue.Append(MakeRecord(1));
        popped = queue.PopFront();
    }
    ASSERT_NE(nullptr, popped);
    EXPECT_EQ(1, CountingFrame::s_alive.load()) << "the queue deleted a frame it had handed out";
    EXPECT_EQ(1u, SequenceOf(popped));
    DeleteRecord(popped);
}

TEST_F(RTPFrameBufferTest, QueueDeletesWhatItStillHolds)
{
    CRTPFrameBuffer queue;
    for (uint32_t sequence = 1; sequence <= 4; ++sequence)
        queue.Append(MakeRecord(sequence));
    queue.RemoveFront();
    EXPECT_EQ(3, CountingFrame::s_alive.load());
    // Front only lends the record. The queue still owns it, and Clear deletes it below.
    EXPECT_EQ(2u, SequenceOf(queue.Front()));
    queue.Clear();
    EXPECT_EQ(0, CountingFrame::s_alive.load());
    EXPECT_EQ(1, queue.IsEmpty());

    // Allocated on the heap so that the destructor runs at a chosen point, before the count is
    // checked.
    auto* dying = new CRTPFrameBuffer;
    dying->Append(MakeRecord(5));
    dying->Append(MakeRecord(6));
    delete dying;
    EXPECT_EQ(0, CountingFrame::s_alive.load());
}

TEST_F(RTPFrameBufferTest, RecordWithoutAFrameIsRefusedAndLeftToTheCaller)
{
    CRTPFrameBuffer queue;
    TraceCapture trace;
    EXPECT_EQ(0, queue.Append(nullptr));
    EXPECT_TRUE(trace.Contains("CRTPFrameBuffer::Append packet == NULL"));
    // Lives on the stack, so a queue that kept or deleted a refused record would break here.
    RTPFrameRecord frameless{nullptr, 4};
    EXPECT_EQ(0, queue.Append(&frameless));
    EXPECT_TRUE(trace.Contains("CRTPFrameBuffer::Append packet->pRTPframe == NULL"));
    EXPECT_EQ(1, queue.IsEmpty());
    EXPECT_EQ(nullptr, queue.Front());
}

// The engine's sending thread appends and pops while the timer thread drops
// the oldest record: no record may be lost, handed out twice, handed out of
// order or leaked.
TEST_F(RTPFrameBufferTest, TwoThreadsShareTheQueueSafely)
{
    constexpr int kRecords = 20000;
    CRTPFrameBuffer queue;
    // Unlike s_alive, this counter is not back at zero after earlier tests, so it is reset before
    // the total is compared.
    CountingFrame::s_deleted = 0;
    std::atomic<bool> producing{true};
    std::vector<uint32_t> popped;

    std::thread sender([&] {
        for (uint32_t sequence = 1; sequence <= kRecords; ++sequence) {
            queue.Append(MakeRecord(sequence));
            // The sender pops at most once for every two records it appends, so at least half of
            // them are left for the timer thread.
            if (sequence % 2 == 0)
                if (RTPFrameRecord* record = queue.PopFront()) {
                    popped.push_back(SequenceOf(record));
                    DeleteRecord(record);
                }
        }
        // Set only after the sender's last use of the queue, so from then on the timer thread
        // alone changes it.
        producing = false;
    });
    std::thread timer([&] {
        // The order of the two tests matters. Once producing reads false, no record can arrive, so
        // an empty queue is final. Asked the other way round, the queue could look empty just
        // before the last Append and the loop would leave that record behind.
        while (producing || !queue.IsEmpty())
            queue.RemoveFront();
    });
    // Only the sender writes popped, without a lock, so it may be read here only after the join.
    sender.join();
    timer.join();

    EXPECT_FALSE(popped.empty());
    // The numbers must rise strictly but may have gaps, which are the records dropped by the timer
    // thread.
    for (size_t i = 1; i < popped.size(); ++i)
        ASSERT_LT(popped[i - 1], popped[i]) << "at " << i;
    EXPECT_EQ(kRecords, CountingFrame::s_deleted.load()) << "every record is deleted exactly once";
    EXPECT_EQ(1, queue.IsEmpty());
}

} // namespace
