/*
 * Rates a connection by sending numbered, time-stamped pings and timing the echo of the latest
 * one. Init has to succeed before StartTimer is of use, because the ticks work on the records it
 * makes. The first tick only pings; later ones pass on the network status, report when the
 * sequence reaches a multiple of the report interval, and ping again. A ping is scored in
 * Calculate either by OnReceive when its echo arrives or by the next Ping as lost. Report copies
 * the figures out and clears them for the next period.
 */
#include "AudioJitterProber.h"
#include "AudioTrace.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// What a ping without an echo counts as.
constexpr uint32_t kLostPingDelayMs = 10000;
// Compared with the smoothed delay, while the next threshold is compared with the largest single
// delay of the period.
constexpr uint32_t kBadDelayAverageMs = 1000;
constexpr uint32_t kFairDelayMaximumMs = 800;
constexpr int kMemRecords = 3;

// The running averages: 0.8 of the old value, 0.2 of the new, truncated; in
// integers, so that no build's rounding decides a whole result.
uint32_t Smooth(uint32_t average, uint32_t value)
{
    // The 64-bit product cannot overflow. Smooth(100, 200) is 600 / 5 = 120. Truncation favours
    // falling values: Smooth(100, 104) stays at 100, but Smooth(100, 99) gives 99.
    return static_cast<uint32_t>((uint64_t{4} * average + value) / 5);
}

MmMemInfo MemRecord(const char* name, uint32_t value)
{
    MmMemInfo record;  // zero-filled: the name's last byte stays 0
    // Copies at most one byte less than the field holds, so a longer name is cut and still
    // terminated.
    std::memcpy(record.szName, name, std::min(std::strlen(name), sizeof record.szName - 1));
    record.dwValue = value;
    return record;
}

} // namespace

ProberSystemApi ProberSystemApi::System()
{
    return {&QueryPerformanceCounter, &QueryPerformanceFrequency, &GlobalMemoryStatus};
}

CAudioJitterProber::CAudioJitterProber() : CAudioJitterProber(ProberSystemApi::System(), CCpuUsageMeter())
{
}

CAudioJitterProber::CAudioJitterProber(const ProberSystemApi& system, const CCpuUsageMeter& meter)
    : m_CpuMeter(meter), m_System(system)
{
    LARGE_INTEGER frequency;
    // Read once and kept. If it stays 0, GetTickMs uses clock() for the life of the object.
    if (m_System.queryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        m_llFrequency = frequency.QuadPart;
    m_CpuMeter.Sample();
}

CAudioJitterProber::~CAudioJitterProber()
{
    // Cancels the timer before the members go away, so that no tick reaches a destroyed object,
    // and frees the records.
    Stop();
}

// Called with the lock held, by Init and Stop. The null tests in the other methods depend on the
// pointers being cleared along with the records.
void CAudioJitterProber::DeleteRecords()
{
    MmPduDelete(m_pPingInfo);
    MmPduDelete(m_pJitterInfo);
}

int CAudioJitterProber::Init(IAudioJitterProberSink* sink, uint32_t confId, uint8_t type, uint32_t sessionId,
                             uint32_t userId, const char* userName, int period, int reportInterval)
{
    CAudioAutoLock lock(m_lock);
    // Records of an earlier session are dropped before the arguments are checked, so an Init
    // refused for its period or interval leaves no records rather than the old ones.
    if (m_pJitterInfo || m_pPingInfo) {
        AudioTrace(0, L"prober::init error:m_pJitterInfo=%d,m_pPingInfo=%d", m_pJitterInfo ? 1 : 0,
                   m_pPingInfo ? 1 : 0);
        DeleteRecords();
    }
    // The report interval is a divisor in OnTimer and Calculate, so 0 would be a division by zero
    // there.
    if (period < 1 || reportInterval < 1) {
        AudioTrace(0, L"prober init failed: period=%d, report interval=%d", period, reportInterval);
        return 0;
    }
    m_pPingInfo = MmPduNew<CPingInfo>();
    m_pJitterInfo = MmPduNew<CJitterInfo>();
    // If either allocation fails both are released, so the records exist together or not at all.
    if (!m_pPingInfo || !m_pJitterInfo) {
        AudioTrace(0, L"prober init  failed:m_pPingInfo=%d,m_pJitterInfo=%d", m_pPingInfo ? 1 : 0,
                   m_pJitterInfo ? 1 : 0);
        DeleteRecords();
        return 0;
    }
    m_pPingInfo->m_byType = type;
    m_pPingInfo->m_dwConfId = confId;
    m_pPingInfo->m_dwUserId = userId;
    m_pJitterInfo->m_byType = type;
    m_pJitterInfo->m_dwConfId = confId;
    m_pJitterInfo->m_dwSessionId = sessionId;
    m_pJitterInfo->m_dwUserId = userId;
    m_pJitterInfo->m_strUserName = userName ? userName : "";
    m_pAudioJitterProberSink = sink;
    m_nPeriod = period;
    m_nReportInterval = reportInterval;
    // No ping is out yet; with 0 here the first Ping would count a loss.
    m_bEchoed = 1;
    return 1;
}

int CAudioJitterProber::StartTimer()
{
    // A running timer keeps its period. A new one given to Init takes effect only after StopTimer
    // and another StartTimer.
    if (m_bScheduled)
        return 1;
    CmResult result = m_Timer.Schedule(this, CCmTimeValue(static_cast<long>(m_nPeriod), 0L), 0);
    if (result != CM_OK)
        AudioTrace(0, L"prober timer not scheduled: %d", static_cast<int>(result));
    // After a failed schedule the flag stays 0, so a later StartTimer tries again and StopTimer
    // has nothing to cancel.
    m_bScheduled = result == CM_OK ? 1 : 0;
    return 1;
}

int CAudioJitterProber::StopTimer()
{
    if (!m_bScheduled)
        return 1;
    m_Timer.Cancel();
    m_bScheduled = 0;
    return 1;
}

// The timer goes first, outside the lock: cancelling waits for a tick in
// flight, which takes the lock.
int CAudioJitterProber::Stop()
{
    StopTimer();
    CAudioAutoLock lock(m_lock);
    DeleteRecords();
    return 1;
}

void CAudioJitterProber::OnTimer(CCmTimerWrapperID*)
{
    uint32_t sequence = 0;
    uint32_t interval = 0;
    IAudioJitterProberSink* sink = nullptr;
    {
        CAudioAutoLock lock(m_lock);
        if (!m_pPingInfo) {
            AudioTrace(0, L"OnTimer::m_pPingInfo==0");
            return;
        }
        // Copied out under the lock, because the calls below take the lock themselves or go to the
        // sink, which is called without it.
        sequence = m_pPingInfo->m_dwSequence;
        interval = static_cast<uint32_t>(m_nReportInterval);
        sink = m_pAudioJitterProberSink;
    }
    if (!sink) {
        AudioTrace(0, L"Prober:OnReceive error,m_pAudioJitterProberSink=0\n");
    } else if (sequence == 0) {
        // Nothing has been measured yet, so the first tick sends neither a status nor a report.
        Ping();
        return;
    } else {
        sink->IndicateStatus(GetNetworkStatus());
    }
    // Runs before Ping moves the sequence on. With an interval of 6 the report goes out while the
    // sequence is 6, and ping 7 then opens the next period.
    if (sequence != 0 && sequence % interval == 0)
        Report();
    Ping();
}

int CAudioJitterProber::Ping()
{
    CPingInfo ping;
    IAudioJitterProberSink* sink = nullptr;
    {
        CAudioAutoLock lock(m_lock);
        if (!m_pAudioJitterProberSink || !m_pPingInfo || !m_pJitterInfo) {
            AudioTrace(0, L"Prober::Ping error,m_pAudioJitterProberSink=%d,m_pPingInfo=%d,m_pJitterInfo=%d",
                       m_pAudioJitterProberSink ? 1 : 0, m_pPingInfo ? 1 : 0, m_pJitterInfo ? 1 : 0);
            return 0;
        }
        // The previous ping is still unanswered, so it is counted as lost. This has to happen
        // before the sequence is raised, since Calculate derives the lost ping's place in the
        // period from it.
        if (!m_bEchoed) {
            ++m_pJitterInfo->m_dwLost;
            Calculate(nullptr);
        }
        m_pPingInfo->m_dwSendTime = GetTickMs();
        ++m_pPingInfo->m_dwSequence;
        // Cleared before the ping leaves: its echo may come back on the
        // session's thread before the sink returns.
        m_bEchoed = 0;
        // The sink gets a copy because Stop may delete the record once the lock is released.
        ping = *m_pPingInfo;
        sink = m_pAudioJitterProberSink;
    }
    sink->Ping(&ping);
    return 1;
}

void CAudioJitterProber::CopyReport(CJitterInfo& report)
{
    const CJitterInfo& figures = *m_pJitterInfo;
    report.m_byVersion = figures.m_byVersion;
    report.m_byType = figures.m_byType;
    report.m_dwConfId = figures.m_dwConfId;
    report.m_dwSessionId = figures.m_dwSessionId;
    report.m_dwUserId = figures.m_dwUserId;
    report.m_dwReserved = figures.m_dwReserved;
    // The name stays in the record: reports travel with an empty name, the
    // form their receivers have always been sent.
    report.m_dwTotal = figures.m_dwTotal;
    report.m_dwLost = figures.m_dwLost;
    report.m_dwJitterMax = figures.m_dwJitterMax;
    report.m_dwJitterMin = figures.m_dwJitterMin;
    report.m_dwJitterAvg = figures.m_dwJitterAvg;
    report.m_dwDelayMax = figures.m_dwDelayMax;
    report.m_dwDelayMin = figures.m_dwDelayMin;
    report.m_dwDelayAvg = figures.m_dwDelayAvg;
    report.m_dwCpuMax = figures.m_dwCpuMax;
    report.m_dwCpuMin = figures.m_dwCpuMin;
    report.m_dwCpuAvg = figures.m_dwCpuAvg;
}

// Called with the lock held, after CopyReport has saved the figures. The identity fields stay, as
// later reports need them.
void CAudioJitterProber::ClearStatistics()
{
    CJitterInfo& figures = *m_pJitterInfo;
    figures.m_dwTotal = figures.m_dwLost = 0;
    figures.m_dwJitterMax = figures.m_dwJitterMin = figures.m_dwJitterAvg = 0;
    figures.m_dwDelayMax = figures.m_dwDelayMin = figures.m_dwDelayAvg = 0;
    figures.m_dwCpuMax = figures.m_dwCpuMin = figures.m_dwCpuAvg = 0;
}

int CAudioJitterProber::Report()
{
    CJitterInfo report;
    IAudioJitterProberSink* sink = nullptr;
    {
        CAudioAutoLock lock(m_lock);
        if (!m_pAudioJitterProberSink || !m_pJitterInfo) {
            AudioTrace(0, L"Prober::Report error,m_pAudioJitterProberSink=%d,m_pJitterInfo=%d",
                       m_pAudioJitterProberSink ? 1 : 0, m_pJitterInfo ? 1 : 0);
            return 0;
        }
        m_MemStatus.dwLength = sizeof m_MemStatus;
        m_System.globalMemoryStatus(&m_MemStatus);
        SIZE_T total = m_MemStatus.dwTotalPhys;
        SIZE_T available = m_MemStatus.dwAvailPhys;
        // The guards avoid a division by zero and a negative difference. The multiplication is
        // done in 64 bits before dividing: 4000 total with 1000 available gives 3000 * 100 / 4000
        // = 75.
        const uint32_t usage =
            total && available <= total ? static_cast<uint32_t>(uint64_t{total - available} * 100 / total) : 0;
        const MmMemInfo memory[kMemRecords] = {
            MemRecord("AllMem", static_cast<uint32_t>(total / 1024)),
            MemRecord("AvaiMem", static_cast<uint32_t>(available / 1024)),
            MemRecord("Usage", usage),
        };
        // The number of pings is not counted but taken from the interval, as one report covers
        // that many.
        m_pJitterInfo->m_dwTotal = static_cast<uint32_t>(m_nReportInterval);
        const CJitterInfo& f = *m_pJitterInfo;
        AudioTrace(0,
                   L"prober:Report,total =%d,lost=%d,avgjitter=%d,minjitter=%d,maxjitter=%d,avgdelay=%d,"
                   L"minDelay=%d,maxdelay=%d,avgcpu=%d%%,mincpu=%d%%,maxcpu=%d%%,totalMem=%dKB,"
                   L"availableMem=%dKB,memusage=%d%%",
                   f.m_dwTotal, f.m_dwLost, f.m_dwJitterAvg, f.m_dwJitterMin, f.m_dwJitterMax, f.m_dwDelayAvg,
                   f.m_dwDelayMin, f.m_dwDelayMax, f.m_dwCpuAvg, f.m_dwCpuMin, f.m_dwCpuMax, memory[0].dwValue,
                   memory[1].dwValue, memory[2].dwValue);
        CopyReport(report);
        report.SetMemInfo(memory, kMemRecords);
        ClearStatistics();
        sink = m_pAudioJitterProberSink;
    }
    sink->Report(&report);
    return 1;
}

// An echo is the very ping this prober sent last: every client receives
// every client's pings, and a ping may come back more than once.
bool CAudioJitterProber::IsEchoOfLastPing(const CPingInfo& echo) const
{
    // The send time matters besides the sequence: numbering starts again with the fresh records of
    // Init, so an echo from before it could carry the same number.
    return echo.m_dwUserId == m_pPingInfo->m_dwUserId && echo.m_dwConfId == m_pPingInfo->m_dwConfId &&
           echo.m_dwSequence == m_pPingInfo->m_dwSequence && echo.m_dwSendTime == m_pPingInfo->m_dwSendTime;
}

int CAudioJitterProber::OnReceive(const CMmPduProberPing* pdu)
{
    CAudioAutoLock lock(m_lock);
    if (!pdu || !m_pPingInfo) {
        AudioTrace(0, L"Prober:OnReceive,pPdu=%d,m_pPingInfo=%d", pdu ? 1 : 0, m_pPingInfo ? 1 : 0);
        return 1;
    }
    if (!pdu->m_pPingInfo) {
        AudioTrace(0, L"Prober:OnReceive,info=%d", 0);
        return 1;
    }
    // The flag turns away a second copy of an echo. One that arrives after the next ping has left
    // no longer matches the sequence, and that ping has already been counted as lost.
    if (m_bEchoed || !IsEchoOfLastPing(*pdu->m_pPingInfo))
        return 1;
    // Tells the next Ping that nothing was lost.
    m_bEchoed = 1;
    Calculate(pdu->m_pPingInfo);
    return 0;
}

// Called with the lock held. A ping without an echo counts as a delay of
// kLostPingDelayMs in the period of the last ping.
void CAudioJitterProber::Calculate(const CPingInfo* echo)
{
    if (!m_pJitterInfo || !m_pPingInfo) {
        AudioTrace(0, L"Calculate error:m_pJitterInfo=%d,m_pPingInfo=%d,newinfo=%d", m_pJitterInfo ? 1 : 0,
                   m_pPingInfo ? 1 : 0, echo ? 1 : 0);
        return;
    }
    const uint32_t interval = static_cast<uint32_t>(m_nReportInterval);
    uint32_t delay = kLostPingDelayMs;
    // The ping's place in the report period: with an interval of 6, pings 1 to 6 have phases 1, 2,
    // 3, 4, 5 and 0.
    uint32_t phase = m_pPingInfo->m_dwSequence % interval;
    if (echo) {
        uint32_t now = GetTickMs();
        // The 32-bit millisecond count wraps after about 49.7 days. An echo that straddles the
        // wrap counts as 0 instead of a huge delay.
        delay = now >= echo->m_dwSendTime ? now - echo->m_dwSendTime : 0;
        phase = echo->m_dwSequence % interval;
    }
    m_CpuMeter.Sample();
    uint32_t load = static_cast<uint32_t>(std::min(m_CpuMeter.GetUsage(), 100));

    CJitterInfo& s = *m_pJitterInfo;
    // The first ping of a period sets the figures instead of merging, so the zeros left by
    // ClearStatistics do not become the minimum. It yields no jitter, as there is no earlier delay
    // to compare with.
    if (phase == 1) {
        s.m_dwDelayMax = s.m_dwDelayMin = s.m_dwDelayAvg = delay;
        s.m_dwCpuMax = s.m_dwCpuMin = s.m_dwCpuAvg = load;
        return;
    }
    s.m_dwDelayMax = std::max(s.m_dwDelayMax, delay);
    s.m_dwDelayMin = std::min(s.m_dwDelayMin, delay);
    s.m_dwDelayAvg = Smooth(s.m_dwDelayAvg, delay);
    s.m_dwCpuMax = std::max(s.m_dwCpuMax, load);
    s.m_dwCpuMin = std::min(s.m_dwCpuMin, load);
    if (m_pPingInfo->m_dwSequence % 7 != 0)
        s.m_dwCpuAvg = Smooth(s.m_dwCpuAvg, load);

    // Jitter is the distance from the average that already includes this delay. Delays of 100 and
    // then 200 give an average of 120 and a jitter of 80; a third of 120 keeps the average at 120,
    // has jitter 0 and brings the jitter average to 320 / 5 = 64.
    uint32_t jitter = delay > s.m_dwDelayAvg ? delay - s.m_dwDelayAvg : s.m_dwDelayAvg - delay;
    // The second ping has the period's first jitter, so it sets these figures as phase 1 does the
    // delays.
    if (phase == 2) {
        s.m_dwJitterMax = s.m_dwJitterMin = s.m_dwJitterAvg = jitter;
        return;
    }
    s.m_dwJitterMax = std::max(s.m_dwJitterMax, jitter);
    s.m_dwJitterMin = std::min(s.m_dwJitterMin, jitter);
    s.m_dwJitterAvg = Smooth(s.m_dwJitterAvg, jitter);
}

int CAudioJitterProber::GetNetworkStatus()
{
    CAudioAutoLock lock(m_lock);
    if (!m_pJitterInfo) {
        AudioTrace(0, L"CAudioJitterProber::GetNetworkStatus error, m_pJitterInfo==0\n");
        return PROBER_NETWORK_BAD;
    }
    // The worse grade is tested first. After an average of 100, one lost ping gives (400 + 10000)
    // / 5 = 2080, which is bad.
    if (m_pJitterInfo->m_dwDelayAvg >= kBadDelayAverageMs)
        return PROBER_NETWORK_BAD;
    // A lost ping enters the maximum as 10000, so even when the average recovers the status stays
    // at fair or worse until the maximum is reset.
    if (m_pJitterInfo->m_dwDelayMax >= kFairDelayMaximumMs)
        return PROBER_NETWORK_FAIR;
    return PROBER_NETWORK_GOOD;
}

uint32_t CAudioJitterProber::GetTickMs() const
{
    LARGE_INTEGER count;
    if (m_llFrequency > 0 && m_System.queryPerformanceCounter(&count) && count.QuadPart >= 0) {
        // In whole numbers: exact to the millisecond however long the system runs.
        uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
        uint64_t frequency = static_cast<uint64_t>(m_llFrequency);
        // Splitting off the whole seconds keeps the multiplication by 1000 from overflowing. At
        // 10,000,000 ticks per second, 25,000,000 ticks give 2 * 1000 + 500 = 2500.
        return static_cast<uint32_t>(ticks / frequency * 1000 + ticks % frequency * 1000 / frequency);
    }
    // This clock has another starting point than the counter, which is no matter for delays, as
    // they are differences of two readings.
    return static_cast<uint32_t>(static_cast<uint64_t>(clock()) * 1000 / CLOCKS_PER_SEC);
}
