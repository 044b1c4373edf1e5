// The processor-load meter: its arithmetic over scripted system answers
// (several processors, the tick count's wrap, a clock that stands still,
// failing queries), and the queries as Wine itself answers them.
#include "CpuUsageMeter.h"
#include "ScriptedSystemCalls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Scripts the system's answers step by step and compares the meter's percentage after each step.
// The expected usage is 100 minus the idle share of the time passed on all processors, rounded.
// The first good sample only sets the baseline, so a usage needs another one at least 100 ms
// later. The other tests cover a missing or failing query and the real NtQuerySystemInformation,
// which LoggedQuery calls and records.
struct MeterStep {
    DWORD msec;      // tick count moved on
    LONGLONG time;   // system time moved on (100 ns)
    LONGLONG idle;   // idle time moved on, all processors (100 ns)
    int usage;       // the meter's usage after the sample
};

struct MeterCase {
    const char* name;
    int processors;
    DWORD firstTick;
    std::vector<MeterStep> steps;
};

TEST(CpuUsageMeter, UsageFromIdleTimeAcrossProcessorsAndTime)
{
    // With 3 processors, 19920000 idle of 30000000 is 66.4 percent, so 33.6 becomes 34. A sample
    // that comes too early must not move the baseline: both steps of the 100 ms case give 10000000
    // idle of 20000000, so 50, while the last step alone would give 25. In the wrap case
    // 0xFFFFFFF0 plus 96 is 0x50; 16 more make 112 ms, and 2000000 idle of 10000000 gives 80.
    const MeterCase cases[] = {
        {"one processor", 1, 1000, {{1000, 10000000, 2500000, 75}, {1000, 10000000, 10000000, 0}}},
        {"four processors, half idle", 4, 1000, {{1000, 10000000, 20000000, 50}}},
        {"a count of 0 counts as one", 0, 1000, {{1000, 10000000, 5000000, 50}}},
        {"rounds to the nearest percent", 3, 1000, {{1000, 10000000, 19920000, 34}}},
        {"half a percent rounds up", 1, 1000, {{1000, 10000000, 4950000, 51}, {1000, 10000000, 4950001, 50}}},
        {"samples less than 100 ms apart wait", 1, 1000,
         {{99, 10000000, 2500000, 0}, {1, 10000000, 7500000, 50}}},
        {"the tick count wraps", 1, 0xFFFFFFF0u, {{96, 5000000, 1000000, 0}, {16, 5000000, 1000000, 80}}},
        {"a system time that stands still keeps the usage", 1, 1000,
         {{1000, 10000000, 0, 100}, {1000, 1, 0, 100}, {1000, 10000000, 5000000, 50}}},
        {"idle above the time passed gives 0", 1, 1000, {{1000, 10000000, 15000000, 0}}},
    };
    for (const MeterCase& c : cases) {
        ScriptedSystemCalls system;
        system.processors = c.processors;
        system.tick = c.firstTick;
        CCpuUsageMeter meter = system.Meter();
        meter.Sample();
        EXPECT_EQ(0, meter.GetUsage()) << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const MeterStep& step = c.steps[i];
            system.tick += step.msec;
            system.systemTime += step.time;
            system.idleTime += step.idle;
            meter.Sample();
            EXPECT_EQ(step.usage, meter.GetUsage()) << c.name << ", step " << i;
        }
        // A failed query leaves the usage as it was, so a step that expects no change could pass
        // for the wrong reason; the logged statuses rule that out.
        for (const SystemQuery& query : system.queries)
            EXPECT_EQ(0, query.status) << c.name << ": class " << query.infoClass << ", length " << query.length;
    }
}

TEST(CpuUsageMeter, WithoutTheQueryOrOffWindowsNtTheUsageStaysZero)
{
    ScriptedSystemCalls system;
    CCpuUsageMeter notNt = system.Meter(0);
    CCpuUsageMeter noQuery(nullptr, &GetTickCount, 1);
    for (int i = 0; i < 3; ++i) {
        system.Load(90);
        notNt.Sample();
        noQuery.Sample();
    }
    EXPECT_EQ(0, notNt.GetUsage());
    EXPECT_EQ(0, noQuery.GetUsage());
    // A usage of 0 could also come from answers that were fetched and ignored; the empty log shows
    // that notNt never asked.
    EXPECT_TRUE(system.queries.empty());
}

TEST(CpuUsageMeter, AFailedQueryChangesNothingAndTheFirstSampleIsTriedAgain)
{
    ScriptedSystemCalls system;
    system.processors = 2;
    system.failClass = 0;
    CCpuUsageMeter meter = system.Meter();
    meter.Sample();
    system.failClass = -1;
    system.Load(60);
    meter.Sample();  // now the first sample
    EXPECT_EQ(0, meter.GetUsage());
    system.Load(60);
    system.failClass = 2;
    // Class 3 is answered, then class 2 fails. The clock stays put afterwards, so had this sample
    // stored its tick, the next one would see 0 ms passed and leave the usage at 0.
    meter.Sample();
    EXPECT_EQ(0, meter.GetUsage());
    system.failClass = -1;
    meter.Sample();  // the failed sample remembered nothing, its tick neither
    EXPECT_EQ(60, meter.GetUsage());

    std::vector<ULONG> classes;
    for (const SystemQuery& query : system.queries)
        classes.push_back(query.infoClass);
    // The first sample ends at the failed class 0; the second asks 0, 3, 2; the third and fourth
    // ask 3, 2. Once class 0 has been answered it is not asked again.
    EXPECT_EQ((std::vector<ULONG>{0, 0, 3, 2, 3, 2, 3, 2}), classes);
}

// Wine's own NtQuerySystemInformation, with a log of what it answered.
LONG(WINAPI* g_realQuery)(ULONG, PVOID, ULONG, PULONG) = nullptr;
std::vector<SystemQuery> g_realQueries;

LONG WINAPI LoggedQuery(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned)
{
    LONG status = g_realQuery(infoClass, buffer, length, returned);
    g_realQueries.push_back({infoClass, length, status});
    return status;
}

TEST(CpuUsageMeter, TheSystemAnswersEveryQueryOfTheMeter)
{
    EXPECT_EQ(1, CCpuUsageMeter::IsWindowsNT());
    g_realQuery = reinterpret_cast<decltype(g_realQuery)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    ASSERT_NE(nullptr, g_realQuery);
    CCpuUsageMeter meter(&LoggedQuery, &GetTickCount, 1);
    meter.Sample();
    DWORD start = GetTickCount();
    volatile unsigned spin = 0;
    // Spins past the 100 ms minimum; the unsigned difference stays right even if the tick count
    // wraps meanwhile.
    while (GetTickCount() - start < 150)
        spin = spin + 1;
    meter.Sample();

    // Stops the test on a wrong count, because the loop below indexes the five expected classes by
    // the log's size.
    ASSERT_EQ(5u, g_realQueries.size());
    const ULONG expectedClasses[] = {0, 3, 2, 3, 2};
    for (size_t i = 0; i < g_realQueries.size(); ++i) {
        EXPECT_EQ(expectedClasses[i], g_realQueries[i].infoClass) << i;
        EXPECT_EQ(0, g_realQueries[i].status) << "class " << g_realQueries[i].infoClass << ", length "
                                              << g_realQueries[i].length;
    }
    EXPECT_GE(meter.GetUsage(), 0);
    EXPECT_LE(meter.GetUsage(), 100);
}

} // namespace
