// The framework timer: a sink called on the timer thread, repeats and counts,
// cancelling (also from the callback, and while a callback runs), the thread
// that goes away with the last timer, and the test hooks.
#include <CmTimerWrapperID.h>
#include <TessalyTestHooks.h>

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The tests schedule framework timers against a recording sink and check when, where and how often
// it is called. The timer thread appends a Call under the sink's lock and notifies; the test
// thread waits for a count and then inspects a copy of the records. What is still scheduled is
// read through the test hooks, which cover the whole process, so each test has to leave no timer
// behind. Each sink is declared before the timers that use it, so the timers are destroyed, and
// thereby cancelled, while the sink still exists.
struct Call {
    DWORD thread;
    ULONGLONG tick;
    const CCmTimerWrapperID* id;
};

// Records each callback; optionally cancels its own timer from the callback
// or holds the callback until released.
class RecordingSink : public CCmTimerWrapperIDSink
{
public:
    void OnTimer(CCmTimerWrapperID* aId) override
    {
        {
            // The lock covers only the recording. It is released before the callback cancels or
            // blocks, so the test thread can still read the calls while a callback is held.
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.push_back({GetCurrentThreadId(), GetTickCount64(), aId});
        }
        m_changed.notify_all();
        if (m_cancelInCallback)
            aId->Cancel();
        if (m_hold) {
            // Set after the notification, so a test woken by WaitFor may read false for a moment;
            // the cancelling test sleeps before it looks.
            m_inCallback = true;
            WaitForSingleObject(m_release, INFINITE);
            m_inCallback = false;
        }
    }

    // Waits up to 5 s for at least n callbacks; returns those seen.
    std::vector<Call> WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate is checked under the lock before sleeping, so callbacks that came before
        // the wait count too. A timeout is not reported: the vector is then shorter than n, which
        // is why callers check its size.
        m_changed.wait_for(guard, std::chrono::seconds(5), [&] { return m_calls.size() >= n; });
        return m_calls;
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

    // This flag and m_hold are plain bools read on the timer thread, so they must be set before
    // the timer is scheduled.
    bool m_cancelInCallback = false;
    bool m_hold = false;
    std::atomic<bool> m_inCallback{false};
    // A manual-reset event: once set it stays set, so callbacks after the release pass straight
    // through.
    HANDLE m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    ~RecordingSink() override { CloseHandle(m_release); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

long ScheduledTimers()
{
    return TessalyListTimers(nullptr, 0);
}

// Whether a thread of this process with the id still runs. Followed by id,
// not by counting the process's threads: Wine starts and ends threads of its
// own at any time.
bool ThreadRuns(DWORD id)
{
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize holds the structure's size.
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry))
        found = entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID == id;
    CloseHandle(snapshot);
    return found;
}

// Waits up to 2 s for the thread to end.
bool ThreadEnds(DWORD id)
{
    for (int i = 0; i < 200; ++i) {
        if (!ThreadRuns(id))
            return true;
        Sleep(10);
    }
    return !ThreadRuns(id);
}

TEST(CmTimer, RepeatsOnTheTimerThreadNoEarlierThanItsInterval)
{
    RecordingSink sink;
    CCmTimerWrapperID timer;
    ULONGLONG start = GetTickCount64();
    ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(0, 20000)));

    std::vector<Call> calls = sink.WaitFor(3);
    timer.Cancel();
    ASSERT_GE(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(GetCurrentThreadId(), calls[i].thread);
        EXPECT_EQ(calls[0].thread, calls[i].thread);
        EXPECT_EQ(&timer, calls[i].id);
        // With 20 ms intervals the three callbacks may come no earlier than 20, 40 and 60 ms after
        // start. There is no upper bound, so a busy machine does not fail the test.
        EXPECT_GE(calls[i].tick, start + 20 * (i + 1)) << "callback " << i;
    }
}

TEST(CmTimer, ACountedTimerRunsThatOftenAndLeavesTheQueue)
{
    RecordingSink sink;
    CCmTimerWrapperID timer;
    ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(0, 5000), 3));
    ASSERT_EQ(3u, sink.WaitFor(3).size());
    // The sink notifies from inside the third callback, when the timer may still be listed, so its
    // removal is polled for up to about a second.
    for (int i = 0; i < 100 && ScheduledTimers() != 0; ++i)
        Sleep(10);
    EXPECT_EQ(0, ScheduledTimers());
    // Ten intervals of 5 ms, long enough for a wrongly scheduled fourth call to show.
    Sleep(50);
    EXPECT_EQ(3u, sink.Calls().size());
}

TEST(CmTimer, TimersFireInTheOrderTheyFallDue)
{
    RecordingSink sink;
    CCmTimerWrapperID slow, fast;
    // The slow timer is scheduled first but is due at 500 ms, after the fast one's calls at about
    // 20, 40 and 60 ms, so the order of scheduling cannot pass for the order of falling due.
    ASSERT_EQ(CM_OK, slow.Schedule(&sink, CCmTimeValue(0, 500000), 1));
    ASSERT_EQ(CM_OK, fast.Schedule(&sink, CCmTimeValue(0, 20000), 3));
    std::vector<Call> calls = sink.WaitFor(4);
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(&fast, calls[0].id);
    EXPECT_EQ(&fast, calls[1].id);
    EXPECT_EQ(&fast, calls[2].id);
    EXPECT_EQ(&slow, calls[3].id);
}

struct BadSchedule {
    const char* name;
    bool withSink;
    CCmTimeValue interval;
    CmResult expected;
};

TEST(CmTimer, RefusesAMissingSinkAndIntervalsThatAreNotPositive)
{
    // The row without a sink has a valid interval of one second, so only the null pointer can
    // cause its refusal.
    const BadSchedule cases[] = {
        {"no sink", false, CCmTimeValue(1, 0), CM_ERROR_NULL_POINTER},
        {"zero", true, CCmTimeValue(0, 0), CM_ERROR_INVALID_ARG},
        {"negative seconds", true, CCmTimeValue(-1, 0), CM_ERROR_INVALID_ARG},
        {"negative microseconds", true, CCmTimeValue(0, -5), CM_ERROR_INVALID_ARG},
    };
    for (const BadSchedule& c : cases) {
        RecordingSink sink;
        CCmTimerWrapperID timer;
        EXPECT_EQ(c.expected, timer.Schedule(c.withSink ? &sink : nullptr, c.interval)) << c.name;
        EXPECT_EQ(0, ScheduledTimers()) << c.name;
    }
}

TEST(CmTimer, HooksListTheTimerAndFireItAtOnce)
{
    RecordingSink sink;
    CCmTimerWrapperID timer;
    // Part of a millisecond counts as a whole one.
    ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(3600, 400)));
    // Two slots for one expected timer; the return value is the number of timers listed.
    TessalyTimerInfo info[2] = {};
    ASSERT_EQ(1, TessalyListTimers(info, 2));
    EXPECT_EQ(&timer, info[0].handler);
    // 3600 s and 400 microseconds make 3600000.4 ms, rounded up to 3600001. An interval of an hour
    // also keeps the timer from firing by itself during the test.
    EXPECT_EQ(3600001, info[0].intervalMsec);
    EXPECT_EQ(0u, info[0].remaining);

    EXPECT_EQ(1, TessalyFireTimersNow());
    // Read without waiting: the hook has to return only after the callback has run, although that
    // happens on another thread.
    std::vector<Call> calls = sink.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(GetCurrentThreadId(), calls[0].thread);
    EXPECT_EQ(1, ScheduledTimers());  // a repeating timer stays

    // Scheduling again replaces the interval and count.
    ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(7200, 0), 2));
    ASSERT_EQ(1, TessalyListTimers(info, 2));
    EXPECT_EQ(7200000, info[0].intervalMsec);
    EXPECT_EQ(2u, info[0].remaining);

    timer.Cancel();
    EXPECT_EQ(0, ScheduledTimers());
    EXPECT_EQ(0, TessalyFireTimersNow());
}

TEST(CmTimer, CancelFromTheCallbackEndsTheTimer)
{
    RecordingSink sink;
    sink.m_cancelInCallback = true;
    CCmTimerWrapperID timer;
    ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(0, 5000)));
    ASSERT_EQ(1u, sink.WaitFor(1).size());
    // Twelve intervals of 5 ms in which a timer that survived its own cancelling would call again.
    Sleep(60);
    EXPECT_EQ(1u, sink.Calls().size());
    EXPECT_EQ(0, ScheduledTimers());
}

TEST(CmTimer, CancelWaitsForACallbackInFlight)
{
    RecordingSink sink;
    sink.m_hold = true;
    CCmTimerWrapperID timer;
    ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(0, 5000)));
    ASSERT_EQ(1u, sink.WaitFor(1).size());

    std::atomic<bool> cancelled{false};
    // Cancel is expected to block until the callback returns, so it needs a thread of its own;
    // this one has to stay free to release the callback.
    std::thread canceller([&] {
        timer.Cancel();
        cancelled = true;
    });
    Sleep(100);
    EXPECT_TRUE(sink.m_inCallback);
    EXPECT_FALSE(cancelled) << "Cancel returned while the callback still ran";
    SetEvent(sink.m_release);
    canceller.join();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(sink.m_inCallback);
    // Counted after Cancel has returned: from here on no further call may arrive, tested over ten
    // intervals.
    size_t seen = sink.Calls().size();
    Sleep(50);
    EXPECT_EQ(seen, sink.Calls().size());
}

TEST(CmTimer, TheTimerThreadEndsWithTheLastTimerAndComesBack)
{
    RecordingSink sink;
    DWORD first = 0;
    {
        CCmTimerWrapperID timer;
        ASSERT_EQ(CM_OK, timer.Schedule(&sink, CCmTimeValue(0, 5000)));
        // A 5 ms timer may have fired more than once before this thread wakes.
        ASSERT_GE(sink.WaitFor(1).size(), 1u);
        first = sink.Calls()[0].thread;
        EXPECT_NE(GetCurrentThreadId(), first);
        EXPECT_TRUE(ThreadRuns(first));
    }  // the destructor cancels
    EXPECT_TRUE(ThreadEnds(first)) << "the timer thread outlived the last timer";
    // The sink keeps the first timer's calls, so the second timer is recognised by the count
    // rising above this.
    size_t seen = sink.Calls().size();

    CCmTimerWrapperID again;
    ASSERT_EQ(CM_OK, again.Schedule(&sink, CCmTimeValue(0, 5000)));
    std::vector<Call> calls = sink.WaitFor(seen + 1);
    ASSERT_GT(calls.size(), seen);
    // The new thread's id is not compared with the first one, because Windows may reuse the id of
    // a thread that has ended.
    EXPECT_TRUE(ThreadRuns(calls.back().thread)) << "a new timer thread serves the next timer";
}

} // namespace
