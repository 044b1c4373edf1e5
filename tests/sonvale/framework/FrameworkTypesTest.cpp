// The framework value types whose inline members this library exports:
// time values, atomic counters and the function tracer.
#include "TraceCapture.h"

#include <CmAtomicOperationT.h>
#include <CmT120FuncTracer.h>
#include <CmTimeValue.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Sets time values, atomic counters and the function tracer to work and compares what they return
// or trace. Time values go through a table of cases whose expected seconds and microseconds are
// worked out by hand. The counter steps run once for each of the two lock types, followed by one
// test per lock type for use from several threads. The single-thread counter and the tracer show
// their effect in the trace, so those tests open a TraceCapture before they make the object.
struct TimeCase {
    const char* name;
    CCmTimeValue value;
    long sec, usec;
};

TEST(CCmTimeValue, PartsAfterEachWayOfSettingThem)
{
    CCmTimeValue fromMsec;
    // Both parts keep the minus sign: -1500 ms becomes -1 s and -500000 us, not -2 s and 500000
    // us.
    fromMsec.SetByTotalMsec(-1500);
    CCmTimeValue sum(1, 700000);
    sum += CCmTimeValue(0, 600000);
    // 2 s less 1 us has to borrow a second, which gives 1 s and 999999 us.
    CCmTimeValue difference = CCmTimeValue(2, 0) - CCmTimeValue(0, 1);
    // The microseconds hold more than two seconds on purpose: 5 s + 2500000 us must come out as 7
    // s and 500000 us.
    timeval tv = {5, 2500000};
    const TimeCase cases[] = {
        {"double", CCmTimeValue(2.75), 2, 750000},
        {"a double whose microseconds fall just short in a wider product", CCmTimeValue(0.3), 0, 300000},
        {"negative msec, not normalised", fromMsec, -1, -500000},
        {"carry out of microseconds", CCmTimeValue(1, 1500000), 2, 500000},
        {"borrow for a positive second", CCmTimeValue(1, -1), 0, 999999},
        {"sign of a negative second", CCmTimeValue(-1, 1), 0, -999999},
        {"seconds only", CCmTimeValue(7L), 7, 0},
        {"timeval", CCmTimeValue(tv), 7, 500000},
        {"sum", sum, 2, 300000},
        {"difference", difference, 1, 999999},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(c.sec, c.value.GetSec()) << c.name;
        EXPECT_EQ(c.usec, c.value.GetUsec()) << c.name;
    }
    // 3 s and 999999 us are 3999.999 ms; the fraction is cut off, not rounded up to 4000.
    EXPECT_EQ(3999, CCmTimeValue(3, 999999).GetTotalInMsec());
}

TEST(CCmTimeValue, OrderIsSecondsThenMicroseconds)
{
    EXPECT_LT(CCmTimeValue(1, 5), CCmTimeValue(2, 0));
    EXPECT_LT(CCmTimeValue(2, 4), CCmTimeValue(2, 5));
    EXPECT_EQ(CCmTimeValue(2, 5), CCmTimeValue(2, 5));
    EXPECT_GE(CCmTimeValue(2, 5), CCmTimeValue(2, 5));
    EXPECT_NE(CCmTimeValue(2, 5), CCmTimeValue(2, 6));
    // -1 s + 999999 us is one microsecond below zero, so the large microsecond part must not make
    // it the greater value.
    EXPECT_GT(CCmTimeValue(0, 0), CCmTimeValue(-1, 999999));
}

template <class T>
class AtomicTest : public testing::Test
{
};
typedef testing::Types<CCmAtomicOperationT<CCmMutexThread>, CCmAtomicOperationT<CCmMutexNullSingleThread>>
    AtomicTypes;
TYPED_TEST_SUITE(AtomicTest, AtomicTypes);

TYPED_TEST(AtomicTest, StepsReturnWhatTheyPromise)
{
    // The value runs 7, 8, 11, 10, 9, 5, 6. The postfix forms return the value before the step,
    // the prefix and compound forms the value after it.
    TypeParam value(7);
    EXPECT_EQ(7, value++);
    EXPECT_EQ(8, value.GetValue());
    EXPECT_EQ(11, value += 3);
    EXPECT_EQ(10, --value);
    EXPECT_EQ(10, value--);
    EXPECT_EQ(5, value -= 4);
    EXPECT_EQ(6, ++value);
    value = 42;
    EXPECT_TRUE(value == 42);
    EXPECT_TRUE(value > 41 && value >= 42 && value < 43 && value <= 42 && value != 0);
    TypeParam other(1);
    value = other;
    EXPECT_EQ(1, value.GetValue());
}

TEST(AtomicThreadCounter, ManyThreadsLoseNoStep)
{
    CCmAtomicOperationT<CCmMutexThread> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Each round adds 1 + 2 - 1 = 2, so four threads of 20000 rounds end at 160000; a
                // lost update would leave another total.
                ++counter;
                counter += 2;
                counter -= 1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(4 * 20000 * 2, counter.GetValue());
}

TEST(AtomicSingleThreadCounter, AnotherThreadIsTraced)
{
    TraceCapture trace;
    CCmAtomicOperationT<CCmMutexNullSingleThread> counter(1);
    ++counter;
    EXPECT_FALSE(trace.Contains("EnsureSingleThread"));
    // The join comes before the trace is searched, so the other thread's step has finished by
    // then.
    std::thread([&] { ++counter; }).join();
    EXPECT_TRUE(trace.Contains("CCmEnsureSingleThread::EnsureSingleThread"));
}

TEST(CCmT120FuncTracer, EntersAndLeavesAtLevel23)
{
    TraceCapture trace;
    {
        CCmT120FuncTracer tracer("CSomething::Work");
        EXPECT_TRUE(trace.Contains("Enter CSomething::Work"));
        EXPECT_FALSE(trace.Contains("Leave"));
    }
    // The inner scope has ended here, so the tracer's destructor has written the second line.
    std::vector<TraceLine> lines = trace.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(23, lines[1].level);
    EXPECT_EQ("Leave CSomething::Work", lines[1].text);
}

} // namespace
