// The jitter prober over scripted clocks: the pings and reports it hands its
// sink (encoded as the controller encodes them), the statistics of delay,
// jitter, loss and processor load, which received pings count as its echo,
// and the framework timer that drives it.
#include "AudioJitterProber.h"
#include "PduBytes.h"
#include "ScriptedSystemCalls.h"
#include "TraceCapture.h"

#include <TessalyTestHooks.h>

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The ids differ from one another, so a value written into the wrong field of a ping or report
// shows up in the comparisons.
constexpr uint32_t kConf = 0x01020304;
constexpr uint32_t kSession = 77;
constexpr uint32_t kUser = 0x30000005;
constexpr int kLost = INT_MIN;  // a ping whose echo never comes
// Matches the period of 10 that MakeProber gives to Init: the period is in seconds, the scripted
// clock in milliseconds.
constexpr LONGLONG kPeriodMs = 10000;

// Encodes what it is handed as the controller does and keeps the bytes, the
// calling thread and the order of the calls.
class RecordingSink : public IAudioJitterProberSink
{
public:
    // Encodes before taking the lock and calls onPing after releasing it. The callback may wait
    // for another thread, and that thread must still be able to enter the sink meanwhile.
    int Ping(CPingInfo* ping) override
    {
        CMmPduProberPing pdu;
        EXPECT_TRUE(pdu.Encode(*ping));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            events.push_back("ping " + std::to_string(ping->m_dwSequence));
            pings.push_back(EncodedBytes(pdu));
            pingThreads.push_back(GetCurrentThreadId());
        }
        if (onPing)
            onPing(EncodedBytes(pdu));
        return 1;
    }
    int Report(CJitterInfo* info) override
    {
        CMmPduProberReport pdu;
        EXPECT_TRUE(pdu.Encode(*info));
        std::lock_guard<std::mutex> guard(m_lock);
        events.push_back("report");
        reports.push_back(EncodedBytes(pdu));
        return 1;
    }
    void IndicateStatus(int status) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        events.push_back("status " + std::to_string(status));
        statuses.push_back(status);
    }

    // The last report as a receiver decodes it.
    const CJitterInfo& LastReport()
    {
        // These expectations do not stop the test, so the code below still needs a value to return
        // when no report was recorded or the decoded PDU has another type.
        EXPECT_FALSE(reports.empty());
        // The member keeps the decoded PDU alive behind the returned reference. The next call
        // replaces it, so a reference from an earlier call must not be read after that.
        m_decoded = Decode(reports.empty() ? Bytes{} : reports.back());
        EXPECT_EQ(MMMSG_TYPE_PROBER_REPORT, m_decoded->GetType());
        static const CJitterInfo none;
        auto* pdu = dynamic_cast<CMmPduProberReport*>(m_decoded.get());
        return pdu && pdu->m_pJitterInfo ? *pdu->m_pJitterInfo : none;
    }

    // Leaves onPing set and takes no lock, so it may be called only while no other thread can
    // reach the sink.
    void Clear()
    {
        events.clear();
        pings.clear();
        pingThreads.clear();
        reports.clear();
        statuses.clear();
    }

    std::vector<std::string> events;
    std::vector<Bytes> pings;
    std::vector<DWORD> pingThreads;
    std::vector<Bytes> reports;
    std::vector<int> statuses;
    std::function<void(const Bytes&)> onPing;

private:
    // Guards the recorded vectors, because pings can come from the framework's timer thread. The
    // tests read the vectors without it, once the call that filled them has returned.
    std::mutex m_lock;
    std::unique_ptr<CMmPdu> m_decoded;
};

// A received PDU 251 as the command dispatch hands it over.
std::unique_ptr<CMmPdu> Received(const Bytes& bytes)
{
    std::unique_ptr<CMmPdu> pdu = Decode(bytes);
    EXPECT_EQ(MMMSG_TYPE_PROBER_PING, pdu->GetType());
    return pdu;
}

// Turns a record back into wire bytes, which lets a test change one field of a real ping and play
// it back as if received.
Bytes PingBytes(const CPingInfo& ping)
{
    CMmPduProberPing pdu;
    EXPECT_TRUE(pdu.Encode(ping));
    return EncodedBytes(pdu);
}

// Returns a copy, as the decoded PDU is destroyed on return. The bytes must be a complete ping: a
// truncated one decodes without a record to copy.
CPingInfo PingOf(const Bytes& bytes)
{
    std::unique_ptr<CMmPdu> pdu = Received(bytes);
    return *static_cast<CMmPduProberPing&>(*pdu).m_pPingInfo;
}

// The members are public because EchoOnOtherThread, a free function, calls Echo through a pointer
// to the fixture.
class JitterProberTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The cast comes before the multiplication because 4000000 * 1024 = 4096000000 does not
        // fit in an int. The report gives these figures back in KB, as 4000000 and 1024000.
        system.totalPhys = static_cast<SIZE_T>(4000000) * 1024;
        system.availPhys = static_cast<SIZE_T>(1024000) * 1024;
        MakeProber(system.Meter());
    }

    // The old prober is destroyed before its successor is built, so two never share the sink. Ping
    // numbers and statistics start afresh, while tickTime runs on. The 8 comes back as the ping's
    // m_byType, 10 is the period in seconds and 6 the number of ticks between reports.
    void MakeProber(const CCpuUsageMeter& meter)
    {
        prober.reset();
        prober = std::make_unique<CAudioJitterProber>(system.Api(), meter);
        ASSERT_EQ(1, prober->Init(&sink, kConf, 8, kSession, kUser, "Bo", 10, 6));
    }

    // The next timer tick, 10 s after the last one.
    void Tick()
    {
        // Counts from the last tick and not from the counter, which Step moves on by the delay.
        // Ticks therefore stay exactly 10000 apart, whatever the echoes did.
        tickTime += kPeriodMs;
        // The clock must be set before OnTimer, since the ping takes its send time from it: the
        // first tick sets 510000, and the ping carries 510000.
        system.counter = tickTime;
        prober->OnTimer(nullptr);
    }

    // Returns OnReceive's result: 0 when the ping is accepted as the echo awaited, 1 when it is
    // ignored. The PDU is freed on return, so the prober has to take what it needs during the
    // call.
    int Echo(const Bytes& ping)
    {
        std::unique_ptr<CMmPdu> pdu = Received(ping);
        return prober->OnReceive(static_cast<CMmPduProberPing*>(pdu.get()));
    }

    // A tick whose ping comes back after delay ms (kLost: never; below 0:
    // the clock went back by that much before it came).
    void Step(int delay)
    {
        // A ping left unanswered here is not yet a loss; the prober counts it at the next tick.
        Tick();
        if (delay == kLost)
            return;
        system.counter = tickTime + delay;
        EXPECT_EQ(0, Echo(sink.pings.back()));
    }

    ScriptedSystemCalls system;
    RecordingSink sink;
    // Declared after the scripted system and the sink, so it is destroyed before them and both
    // still exist while its destructor runs.
    std::unique_ptr<CAudioJitterProber> prober;
    LONGLONG tickTime = 500000;
};

TEST_F(JitterProberTest, PingsEveryTickAndReportsBeforeThePingOfEverySixth)
{
    for (int i = 0; i < 13; ++i)
        Step(30);

    // The first tick has no earlier ping to judge, so it brings no status. Later ticks give a
    // status and then the ping, with the report between them when 6 ticks have passed since the
    // last one: at pings 7 and 13.
    std::vector<std::string> expected = {"ping 1"};
    for (int seq = 2; seq <= 13; ++seq) {
        expected.push_back("status 0");
        if (seq % 6 == 1)
            expected.push_back("report");
        expected.push_back("ping " + std::to_string(seq));
    }
    EXPECT_EQ(expected, sink.events);

    CPingInfo first = PingOf(sink.pings[0]);
    EXPECT_EQ(39u, sink.pings[0].size());
    EXPECT_EQ(0, first.m_byVersion);
    EXPECT_EQ(8, first.m_byType);
    EXPECT_EQ(kConf, first.m_dwConfId);
    EXPECT_EQ(kUser, first.m_dwUserId);
    EXPECT_EQ(510000u, first.m_dwSendTime);
    EXPECT_EQ(1u, first.m_dwSequence);
    // The seventh tick is at 500000 + 7 * 10000.
    EXPECT_EQ(570000u, PingOf(sink.pings[6]).m_dwSendTime);

    // The first report covers pings 1 to 6 and the second, read here, pings 7 to 12. Ping 13 goes
    // out after it.
    ASSERT_EQ(2u, sink.reports.size());
    const CJitterInfo& report = sink.LastReport();
    EXPECT_EQ(kConf, report.m_dwConfId);
    EXPECT_EQ(kSession, report.m_dwSessionId);
    EXPECT_EQ(kUser, report.m_dwUserId);
    EXPECT_EQ(6u, report.m_dwTotal);
    EXPECT_EQ(0u, report.m_dwLost);
    EXPECT_EQ(30u, report.m_dwDelayAvg);
    EXPECT_EQ(30u, report.m_dwDelayMin);
}

// One run of the prober: the delays go to Step in order, and the other fields are what a report
// asked for after one more tick has to hold.
struct StatsCase {
    const char* name;
    std::vector<int> delays;
    uint32_t lost;
    uint32_t delayAvg, delayMax, delayMin;
    uint32_t jitterAvg, jitterMax, jitterMin;
    int status;  // at the tick after the last step
};

TEST_F(JitterProberTest, DelayJitterLossAndNetworkStatus)
{
    // A new average is 4/5 of the old one plus 1/5 of the sample, cut to a whole number; jitter is
    // the distance of a delay from the average that already includes it. For 100 then 900: 80 +
    // 180 = 260 and 900 - 260 = 640. A lost ping counts as 10000 ms, so with one lost between
    // echoes the average goes 100, 2080, 1684 and the jitters are 7920 and 1584, averaging 6652. A
    // negative delay counts as 0.
    const StatsCase cases[] = {
        {"steady", {50, 50, 50}, 0, 50, 50, 50, 0, 0, 0, PROBER_NETWORK_GOOD},
        {"100 then 900 ms", {100, 900}, 0, 260, 900, 100, 640, 640, 640, PROBER_NETWORK_FAIR},
        {"rising", {100, 200, 300, 400}, 0, 204, 400, 100, 112, 196, 80, PROBER_NETWORK_GOOD},
        {"two pings lost", {kLost, kLost}, 2, 10000, 10000, 10000, 0, 0, 0, PROBER_NETWORK_BAD},
        {"one lost between echoes", {100, kLost, 100}, 1, 1684, 10000, 100, 6652, 7920, 1584, PROBER_NETWORK_BAD},
        {"the clock went back", {100, -5}, 0, 80, 100, 0, 80, 80, 80, PROBER_NETWORK_GOOD},
    };
    for (const StatsCase& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        MakeProber(system.Meter());
        for (int delay : c.delays)
            Step(delay);
        // The extra tick settles the last ping: its loss is counted and the status is given with
        // all steps included. The ping this tick sends is still open and does not count.
        Tick();
        ASSERT_FALSE(sink.statuses.empty());
        EXPECT_EQ(c.status, sink.statuses.back());
        // Asked for directly because the longest case makes five ticks, and the prober reports by
        // itself no earlier than the seventh.
        ASSERT_EQ(1, prober->Report());
        const CJitterInfo& r = sink.LastReport();
        EXPECT_EQ(c.lost, r.m_dwLost);
        EXPECT_EQ(c.delayAvg, r.m_dwDelayAvg);
        EXPECT_EQ(c.delayMax, r.m_dwDelayMax);
        EXPECT_EQ(c.delayMin, r.m_dwDelayMin);
        EXPECT_EQ(c.jitterAvg, r.m_dwJitterAvg);
        EXPECT_EQ(c.jitterMax, r.m_dwJitterMax);
        EXPECT_EQ(c.jitterMin, r.m_dwJitterMin);
    }
}

TEST_F(JitterProberTest, OnlyTheFirstEchoOfItsOwnLastPingCounts)
{
    Tick();
    const CPingInfo sent = PingOf(sink.pings.back());
    struct Foreign {
        const char* name;
        std::function<void(CPingInfo&)> change;
    };
    // Each entry changes a single field, so each of the four fields is shown to matter by itself.
    // The changed send time is that of the tick before.
    const Foreign foreign[] = {
        {"another user's ping", [](CPingInfo& p) { p.m_dwUserId += 1; }},
        {"another conference", [](CPingInfo& p) { p.m_dwConfId += 1; }},
        {"another sequence number", [](CPingInfo& p) { p.m_dwSequence += 1; }},
        {"another send time", [](CPingInfo& p) { p.m_dwSendTime -= 10000; }},
    };
    system.counter = tickTime + 40;
    for (const Foreign& f : foreign) {
        CPingInfo ping = sent;
        f.change(ping);
        EXPECT_EQ(1, Echo(PingBytes(ping))) << f.name;
    }
    // The rejected pings must not have used up the open one: the true echo is still accepted after
    // them, with a delay of 40.
    EXPECT_EQ(0, Echo(sink.pings.back()));
    system.counter = tickTime + 900;
    // Had the repeat been counted, the largest delay below would be 900 and not 40.
    EXPECT_EQ(1, Echo(sink.pings.back())) << "the same echo again";

    Tick();
    ASSERT_EQ(1, prober->Report());
    EXPECT_EQ(0u, sink.LastReport().m_dwLost);
    EXPECT_EQ(40u, sink.LastReport().m_dwDelayMax);
}

TEST_F(JitterProberTest, AStaleEchoDoesNotClearTheLoss)
{
    Tick();
    Bytes first = sink.pings.back();
    Tick();
    // The second ping is now the open one, so the echo of the first comes too late to be matched.
    system.counter = tickTime + 5;
    EXPECT_EQ(1, Echo(first));
    Tick();
    ASSERT_EQ(1, prober->Report());
    // Ping 1 was counted as lost at the second tick and ping 2 at the third. The late echo neither
    // takes back the first loss nor answers the second ping.
    EXPECT_EQ(2u, sink.LastReport().m_dwLost);
}

TEST_F(JitterProberTest, ReceivedPingsWithoutARecordAreTracedAndIgnored)
{
    TraceCapture trace;
    Tick();
    EXPECT_EQ(1, prober->OnReceive(nullptr));
    EXPECT_TRUE(trace.Contains("Prober:OnReceive,pPdu=0,m_pPingInfo=1"));

    // A truncated ping decodes without a record.
    Bytes truncated = sink.pings.back();
    // Keeps 20 of the 39 bytes, enough for Decode to yield a ping PDU but not its record.
    truncated.resize(20);
    std::unique_ptr<CMmPdu> pdu = Decode(truncated);
    auto* ping = dynamic_cast<CMmPduProberPing*>(pdu.get());
    ASSERT_NE(nullptr, ping);
    EXPECT_EQ(1, prober->OnReceive(ping));
    EXPECT_TRUE(trace.Contains("Prober:OnReceive,info=0"));

    // Neither ignored call closed the open ping, so its real echo still counts.
    EXPECT_EQ(0, Echo(sink.pings.back()));
}

// Hands an echo to the prober on a thread of its own, as the session does.
struct EchoJob {
    JitterProberTest* test;
    const Bytes* ping;
    int result;
};

DWORD WINAPI EchoOnOtherThread(void* argument)
{
    auto* job = static_cast<EchoJob*>(argument);
    job->result = job->test->Echo(*job->ping);
    return 0;
}

// The session may deliver the echo on its own thread before the controller
// has returned from sending the ping.
TEST_F(JitterProberTest, AnEchoThatArrivesWhileThePingIsSentCounts)
{
    // The result starts at -1, which OnReceive returns in none of these tests, so a thread that
    // never delivered its echo cannot pass for one that did.
    EchoJob job{this, nullptr, -1};
    sink.onPing = [&](const Bytes& ping) {
        // Moves the clock while the ping is still being sent. The echo then measures 7 ms, which
        // needs the send time and sequence number to be in place before the sink is called.
        system.counter += 7;
        job.ping = &ping;
        HANDLE thread = CreateThread(nullptr, 0, &EchoOnOtherThread, &job, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        // This runs inside the prober's call to the sink. A prober that held a lock there which
        // OnReceive also needs would block the echo thread; the bounded wait turns that into a
        // failure.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000)) << "the echo waited for the ping to be sent";
        CloseHandle(thread);
    };
    Tick();
    // The second tick is there to settle the first ping and must not start another echo thread.
    sink.onPing = nullptr;
    EXPECT_EQ(0, job.result);
    Tick();
    ASSERT_EQ(1, prober->Report());
    EXPECT_EQ(0u, sink.LastReport().m_dwLost);
    EXPECT_EQ(7u, sink.LastReport().m_dwDelayMax);
}

struct CpuCase {
    const char* name;
    int isWindowsNT;
    uint32_t average, maximum, minimum;
};

// The processor load is sampled at each echo; its average skips the pings
// whose sequence number is a multiple of 7 (here ping 14).
TEST_F(JitterProberTest, ProcessorLoadFigures)
{
    const CpuCase cases[] = {
        {"Windows NT", 1, 34, 90, 10},
        {"no system query", 0, 0, 0, 0},
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        MakeProber(system.Meter(c.isWindowsNT));
        // The prober reports by itself at ticks 7 and 13 and restarts its figures, so the report
        // asked for below covers pings 13 to 15 with loads 40, 90 and 10. With ping 14 skipped the
        // average is 40 * 4/5 + 10 * 1/5 = 34; with it counted it would be 42. The 90 still makes
        // the maximum.
        for (int seq = 1; seq <= 15; ++seq) {
            Tick();
            // Has to come before the echo, since that is when the load is sampled.
            system.Load(seq < 13 ? 50 : seq == 13 ? 40 : seq == 14 ? 90 : 10);
            system.counter = tickTime + 20;
            ASSERT_EQ(0, Echo(sink.pings.back()));
        }
        ASSERT_EQ(1, prober->Report());
        const CJitterInfo& r = sink.LastReport();
        EXPECT_EQ(c.average, r.m_dwCpuAvg);
        EXPECT_EQ(c.maximum, r.m_dwCpuMax);
        EXPECT_EQ(c.minimum, r.m_dwCpuMin);
    }
}

TEST_F(JitterProberTest, ReportCarriesTheMemoryFiguresAndRestartsTheStatistics)
{
    TraceCapture trace;
    Step(100);
    Step(900);
    ASSERT_EQ(1, prober->Report());

    ASSERT_EQ(1u, sink.reports.size());
    EXPECT_EQ(105u, sink.reports[0].size()) << "three memory records and an empty name";
    const CJitterInfo& r = sink.LastReport();
    // Init was given the name "Bo", yet the report carries an empty one.
    EXPECT_EQ("", r.m_strUserName);
    ASSERT_EQ(3u, r.m_dwMemCount);
    EXPECT_STREQ("AllMem", r.m_pMemInfo[0].szName);
    EXPECT_EQ(4000000u, r.m_pMemInfo[0].dwValue);
    EXPECT_STREQ("AvaiMem", r.m_pMemInfo[1].szName);
    EXPECT_EQ(1024000u, r.m_pMemInfo[1].dwValue);
    EXPECT_STREQ("Usage", r.m_pMemInfo[2].szName);
    // The share in use, cut to a whole number: (4000000 - 1024000) / 4000000 = 74.4 %.
    EXPECT_EQ(74u, r.m_pMemInfo[2].dwValue);
    // The total is 6 although two pings were sent: it is the report interval, not a count. The
    // second report below shows 6 again with no ping in between.
    EXPECT_TRUE(trace.Contains("prober:Report,total =6,lost=0,avgjitter=640,minjitter=640,maxjitter=640,"
                               "avgdelay=260,minDelay=100,maxdelay=900,avgcpu=0%,mincpu=0%,maxcpu=0%,"
                               "totalMem=4000000KB,availableMem=1024000KB,memusage=74%"));

    ASSERT_EQ(1, prober->Report());
    // This replaces the PDU that r refers to, so r must not be read from here on.
    const CJitterInfo& next = sink.LastReport();
    EXPECT_EQ(6u, next.m_dwTotal);
    EXPECT_EQ(0u, next.m_dwDelayMax);
    EXPECT_EQ(0u, next.m_dwDelayAvg);
    EXPECT_EQ(0u, next.m_dwJitterMax);
}

// failAllocation picks the allocation that fails: 1 is the ping record, 2 the statistics record, 0
// none. The trace is the text expected for that failure.
struct InitFailure {
    const char* name;
    unsigned int failAllocation;
    int period;
    int reportInterval;
    const char* trace;
};

TEST_F(JitterProberTest, InitFailuresLeaveNoRecords)
{
    const InitFailure cases[] = {
        {"no ping record", 1, 10, 6, "prober init  failed:m_pPingInfo=0,m_pJitterInfo=1"},
        {"no statistics record", 2, 10, 6, "prober init  failed:m_pPingInfo=1,m_pJitterInfo=0"},
        {"no period", 0, 0, 6, "prober init failed: period=0, report interval=6"},
        {"no report interval", 0, 10, 0, "prober init failed: period=10, report interval=0"},
    };
    for (const InitFailure& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        MmPduFailAllocation(c.failAllocation);
        EXPECT_EQ(0, prober->Init(&sink, kConf, 8, kSession, kUser, "Bo", c.period, c.reportInterval));
        // Switched off at once, so the Init at the end of the round gets its records.
        MmPduFailAllocation(0);
        EXPECT_TRUE(trace.Contains("prober::init error:m_pJitterInfo=1,m_pPingInfo=1"));
        EXPECT_TRUE(trace.Contains(c.trace));
        size_t pings = sink.pings.size();
        // A failed Init drops both records, also the one it did obtain: the timer finds no ping
        // record even where the statistics record was the one refused.
        prober->OnTimer(nullptr);
        EXPECT_EQ(pings, sink.pings.size());
        EXPECT_TRUE(trace.Contains("OnTimer::m_pPingInfo==0"));
        // Gives the prober both records again, as the next round expects Init to find them and to
        // trace both as 1.
        ASSERT_EQ(1, prober->Init(&sink, kConf, 8, kSession, kUser, "Bo", 10, 6));
    }
}

TEST_F(JitterProberTest, InitAgainStartsAFreshRun)
{
    Step(100);
    // Leaves a ping open, which would count as a loss at the next tick if Init carried it over.
    Step(kLost);
    TraceCapture trace;
    ASSERT_EQ(1, prober->Init(&sink, kConf, 8, kSession + 1, kUser, "Bo", 10, 6));
    EXPECT_TRUE(trace.Contains("prober::init error:m_pJitterInfo=1,m_pPingInfo=1"));
    // The sink still holds the events of the first run, so the check below looks only at what
    // comes after this point.
    size_t events = sink.events.size();
    Tick();
    EXPECT_EQ(std::vector<std::string>{"ping 1"}, std::vector<std::string>(sink.events.begin() + events, sink.events.end()))
        << "no status, no loss for the ping of the earlier run";
    ASSERT_EQ(1, prober->Report());
    EXPECT_EQ(kSession + 1, sink.LastReport().m_dwSessionId);
    EXPECT_EQ(0u, sink.LastReport().m_dwLost);
}

TEST_F(JitterProberTest, AfterStopNothingIsSentAndTheNetworkCountsAsBad)
{
    Step(100);
    ASSERT_EQ(1, prober->Stop());
    // Starts after Stop, so the texts below come from the calls on the stopped prober. Each call
    // has to notice the dropped records by itself.
    TraceCapture trace;
    prober->OnTimer(nullptr);
    EXPECT_EQ(0, prober->Ping());
    EXPECT_EQ(0, prober->Report());
    EXPECT_EQ(PROBER_NETWORK_BAD, prober->GetNetworkStatus());
    EXPECT_EQ(1, Echo(sink.pings.back()));
    EXPECT_EQ(1u, sink.pings.size());
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_TRUE(trace.Contains("OnTimer::m_pPingInfo==0"));
    EXPECT_TRUE(trace.Contains("Prober::Ping error,m_pAudioJitterProberSink=1,m_pPingInfo=0,m_pJitterInfo=0"));
    EXPECT_TRUE(trace.Contains("Prober::Report error,m_pAudioJitterProberSink=1,m_pJitterInfo=0"));
    EXPECT_TRUE(trace.Contains("CAudioJitterProber::GetNetworkStatus error, m_pJitterInfo==0"));
    EXPECT_TRUE(trace.Contains("Prober:OnReceive,pPdu=1,m_pPingInfo=0"));
}

TEST_F(JitterProberTest, WithoutASinkNothingIsSent)
{
    TraceCapture trace;
    ASSERT_EQ(1, prober->Init(nullptr, kConf, 8, kSession, kUser, "Bo", 10, 6));
    Tick();
    Tick();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(0, prober->Report());
    // No ping is received in this test, so this text comes from Init, the ticks or Report,
    // although it names OnReceive.
    EXPECT_TRUE(trace.Contains("Prober:OnReceive error,m_pAudioJitterProberSink=0"));
    EXPECT_TRUE(trace.Contains("Prober::Ping error,m_pAudioJitterProberSink=0,m_pPingInfo=1,m_pJitterInfo=1"));
}

TEST_F(JitterProberTest, TheFrameworkTimerDrivesItEveryPeriodOnItsOwnThread)
{
    TessalyTimerInfo timers[2] = {};
    ASSERT_EQ(1, prober->StartTimer());
    // A second start succeeds but adds no second timer, as the list of one shows; two timers would
    // double the pings.
    ASSERT_EQ(1, prober->StartTimer());
    ASSERT_EQ(1, TessalyListTimers(timers, 2));
    EXPECT_EQ(10000, timers[0].intervalMsec);
    EXPECT_EQ(0u, timers[0].remaining);

    EXPECT_EQ(1, TessalyFireTimersNow());
    ASSERT_EQ(1u, sink.pings.size());
    // The timer calls the prober on a thread other than the one that fires it, so the prober's
    // state is shared between threads.
    EXPECT_NE(GetCurrentThreadId(), sink.pingThreads[0]);

    ASSERT_EQ(1, prober->StopTimer());
    EXPECT_EQ(0, TessalyListTimers(nullptr, 0));
    EXPECT_EQ(0, TessalyFireTimersNow());
    EXPECT_EQ(1u, sink.pings.size());

    ASSERT_EQ(1, prober->StartTimer());
    EXPECT_EQ(1, TessalyListTimers(nullptr, 0));
    // Destroying the prober with its timer running has to remove the timer, which would otherwise
    // go on calling a dead object.
    prober.reset();
    EXPECT_EQ(0, TessalyListTimers(nullptr, 0));
}

TEST_F(JitterProberTest, TickMillisecondsKeepTheLow32BitsAndFallBackToTheClock)
{
    // One unit of the scripted counter is one millisecond, so 2^32 + 1234 leaves 1234 once cut to
    // 32 bits.
    system.counter = (LONGLONG(1) << 32) + 1234;
    EXPECT_EQ(1234u, prober->GetTickMs());

    system.frequency = 0;
    // A second prober, built after the change so that the zero frequency holds for its whole life.
    CAudioJitterProber noCounter(system.Api(), system.Meter());
    // The fallback reads the process clock, whose value cannot be foreseen, so the result is held
    // between a reading before and one after.
    uint32_t before = static_cast<uint32_t>(clock() * 1000 / CLOCKS_PER_SEC);
    uint32_t ms = noCounter.GetTickMs();
    uint32_t after = static_cast<uint32_t>(clock() * 1000 / CLOCKS_PER_SEC);
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
}

} // namespace
