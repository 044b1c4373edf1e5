// The framework's event, reactor, thread and transport value types whose
// inline members this library exports: what each keeps and what it checks.
#include "TraceCapture.h"

#include <CmReactor.h>
#include <CmT120Trace.h>
#include <CmT120TraceTypes.h>
#include <CmThread.h>
#include <CmTransport.h>

#include <string>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The join makes sure the id is written before it is returned. The calling thread is still
// running, so its own id cannot be the one returned.
DWORD OtherThreadId()
{
    DWORD id = 0;
    std::thread([&] { id = GetCurrentThreadId(); }).join();
    return id;
}

TEST(ICmEvent, KeepsItsTypeAndTheThreadThatMadeIt)
{
    ICmEvent plain;
    EXPECT_EQ(0ul, plain.GetEventType());
    EXPECT_EQ(GetCurrentThreadId(), plain.GetThreadId());

    ICmEvent* made = nullptr;
    DWORD maker = 0;
    // Made on another thread because the copies are made on this one: a copy that stamped itself
    // anew would carry the wrong thread id.
    std::thread([&] {
        maker = GetCurrentThreadId();
        made = new ICmEvent(7);
    }).join();
    ICmEvent copy(*made);
    EXPECT_EQ(7ul, copy.GetEventType());
    EXPECT_EQ(maker, copy.GetThreadId()) << "a copy keeps the maker's thread";
    // The target was made here with type 0, so both of its values have to change.
    plain = *made;
    EXPECT_EQ(7ul, plain.GetEventType());
    EXPECT_EQ(maker, plain.GetThreadId());
    delete made;
}

TEST(CCmSignalStop, CopiesTakeTypeThreadAndTarget)
{
    // Only their addresses matter here; neither thread is started.
    ACmThread first, second;
    CCmSignalStop* made = nullptr;
    DWORD maker = 0;
    std::thread([&] {
        maker = GetCurrentThreadId();
        made = new CCmSignalStop(&first);
    }).join();
    CCmSignalStop copy(*made);
    EXPECT_EQ(&first, copy.GetThread());
    EXPECT_EQ(maker, copy.GetThreadId());
    // Starts with the other target and this thread's id, so the assignment has to replace both the
    // event's base part and its own pointer.
    CCmSignalStop assigned(&second);
    assigned = *made;
    EXPECT_EQ(&first, assigned.GetThread());
    EXPECT_EQ(maker, assigned.GetThreadId());
    delete made;
}

// A reactor needs a timer queue's operations; none are called here.
class Reactor : public ICmReactor
{
public:
    using ICmReactor::ICmReactor;
    CmResult ScheduleTimer(ICmTimerHandler*, void*, const CCmTimeValue&, DWORD) override { return CM_OK; }
    CmResult CancelTimer(ICmTimerHandler*) override { return CM_OK; }
};

TEST(ICmReactor, KeepsItsProperty)
{
    Reactor reactor(0x41);
    EXPECT_EQ(0x41, reactor.GetProperty());
    Reactor copy(reactor);
    EXPECT_EQ(0x41, copy.GetProperty());
    // Starts with a different property, so an assignment that copied nothing would leave 5.
    Reactor other(5);
    other = reactor;
    EXPECT_EQ(0x41, other.GetProperty());
}

TEST(CCmStopFlag, StartsStoppedAndTracesAnotherThread)
{
    TraceCapture trace;
    CCmStopFlag flag;
    EXPECT_TRUE(flag.IsFlagStopped());
    // The flag was made and read on the same thread, which must not be traced.
    EXPECT_FALSE(trace.Contains("EnsureSingleThread"));
    BOOL seen = FALSE;
    // Reading from a second thread is traced but not refused: the value still comes back.
    std::thread([&] { seen = flag.IsFlagStopped(); }).join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(trace.Contains("CCmEnsureSingleThread::EnsureSingleThread"));
}

TEST(CCmThreadManager, ComparesThreadIdsAndHandsOutItsOwnMutexes)
{
    const DWORD self = CCmThreadManager::GetThreadSelfId();
    const DWORD other = OtherThreadId();
    EXPECT_EQ(GetCurrentThreadId(), self);
    EXPECT_TRUE(CCmThreadManager::IsThreadEqual(self, GetCurrentThreadId()));
    EXPECT_FALSE(CCmThreadManager::IsThreadEqual(self, other));
    EXPECT_TRUE(CCmThreadManager::IsEqualCurrentThread(self));
    EXPECT_FALSE(CCmThreadManager::IsEqualCurrentThread(other));

    CCmThreadManager manager;
    CCmMutexThreadBase* singleton = nullptr;
    CCmMutexThreadBase* reference = nullptr;
    EXPECT_EQ(CM_OK, manager.GetSingletonMutex(singleton));
    EXPECT_EQ(CM_OK, manager.GetReferenceControlMutex(reference));
    // The address checks pin the layout: the first mutex starts where the manager starts, and the
    // second follows it within the same object.
    EXPECT_EQ(static_cast<void*>(&manager), static_cast<void*>(singleton)) << "the first member";
    EXPECT_GT(reference, singleton);
    EXPECT_LT(static_cast<void*>(reference), static_cast<void*>(&manager + 1));

    // Each mutex is a working recursive lock of its own, also after an
    // assignment between them.
    *reference = *singleton;
    // Taken after the assignment. Had that copied the lock's contents, the two mutexes could no
    // longer be relied on to lock separately.
    CRITICAL_SECTION& held = singleton->GetMutexType();
    EnterCriticalSection(&held);
    EXPECT_TRUE(TryEnterCriticalSection(&held)) << "recursive";
    // Both start at the opposite of what is expected, so the thread has to set each of them for
    // the test to pass.
    BOOL heldIsFree = TRUE, otherIsFree = FALSE;
    // Tried from another thread, since the holder would always get in again through recursion.
    // What is taken there is also released there, as a critical section belongs to the thread that
    // entered it.
    std::thread([&] {
        if ((heldIsFree = TryEnterCriticalSection(&held)))
            LeaveCriticalSection(&held);
        if ((otherIsFree = TryEnterCriticalSection(&reference->GetMutexType())))
            LeaveCriticalSection(&reference->GetMutexType());
    }).join();
    EXPECT_FALSE(heldIsFree);
    EXPECT_TRUE(otherIsFree);
    // Entered twice above, so it takes two leaves to free it before the manager goes.
    LeaveCriticalSection(&held);
    LeaveCriticalSection(&held);
}

TEST(CCmTransportParameter, ReservedZeroThenThePriorityNormalByDefault)
{
    // The default is expected to give 2, the normal priority, between 1 for high and 3 for low.
    const struct {
        CCmTransportParameter parameter;
        long priority;
    } cases[] = {
        {CCmTransportParameter(), 2},
        {CCmTransportParameter(CCmConnectionManager::CPRIORITY_HIGH), 1},
        {CCmTransportParameter(CCmConnectionManager::CPRIORITY_LOW), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(0, c.parameter.m_dwReserved);
        EXPECT_EQ(c.priority, c.parameter.m_Priority);
    }
    // Leaves no room for a virtual table pointer or a further field.
    static_assert(sizeof(CCmTransportParameter) == 2 * sizeof(long), "two longs");
}

TEST(TraceValueTypes, StampsTakeTheTickCountWhenMade)
{
    // The tick cannot be known exactly, so it is bracketed: each stamp must lie between a reading
    // taken before and one taken after.
    const DWORD before = GetTickCount();
    formatted_ticker ticker;
    formatted_timer timer;
    const DWORD after = GetTickCount();
    for (DWORD tick : {ticker.m_Tick.GetTick(), timer.m_Tick.GetTick()}) {
        EXPECT_LE(before, tick);
        EXPECT_GE(after, tick);
    }
}

TEST(TraceValueTypes, ACopiedFormatterWritesOnWhereTheOriginalStood)
{
    char line[16];
    CCmT120Trace::Text_Formator text(line, sizeof line);
    text << "abc";
    // The copy shares the buffer but has a position of its own. It writes "def" at offset 3 of
    // line and reaches length 6, while the original still counts 3.
    CCmT120Trace::Text_Formator copy(text);
    copy << "def";
    EXPECT_EQ(std::string("abcdef"), copy.text());
    EXPECT_EQ(6u, copy.length());
    char other[8];
    CCmT120Trace::Text_Formator assigned(other, sizeof other);
    assigned = text;
    // Compares addresses, not text: after the assignment the formatter works on line and has let
    // go of its own buffer.
    EXPECT_EQ(line, assigned.text());
    EXPECT_EQ(3u, assigned.length()) << "the original's own length is unchanged by its copy";
}

} // namespace
