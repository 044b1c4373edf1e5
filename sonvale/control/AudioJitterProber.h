// CAudioJitterProber: every period it pings through its controller (PDU
// 251), measures the delay from the echo that comes back through the
// session, keeps delay, jitter and processor-load statistics and, every
// report interval, has the controller send a report (PDU 252) with them and
// the memory figures.
//
// Owned by its controller, which is also its sink. The framework's timer
// thread calls OnTimer; the session library's callback thread calls
// OnReceive; the controller calls Init, StartTimer, StopTimer and Stop, one
// at a time.
// m_lock guards the two records, the echo flag and the meter; the sink is
// always called without it, with a copy of the record.
#pragma once

#include "AudioCriticalSection.h"
#include "AudioJitterProberSink.h"
#include "CpuUsageMeter.h"
#include "MmProberPdu.h"

#include <CmTimerWrapperID.h>
#include <windows.h>

#include <cstdint>

// Network status handed to the sink's IndicateStatus.
enum : int {
    PROBER_NETWORK_GOOD = 0,
    PROBER_NETWORK_FAIR = 10,
    PROBER_NETWORK_BAD = 20,
};

// The system calls of the prober's clock and memory report; tests hand it
// scripted ones.
struct ProberSystemApi {
    BOOL(WINAPI* queryPerformanceCounter)(LARGE_INTEGER* count);
    BOOL(WINAPI* queryPerformanceFrequency)(LARGE_INTEGER* frequency);
    void(WINAPI* globalMemoryStatus)(LPMEMORYSTATUS status);

    static ProberSystemApi System();
};

class CAudioJitterProber : public CCmTimerWrapperIDSink
{
public:
    CAudioJitterProber();
    CAudioJitterProber(const ProberSystemApi& system, const CCpuUsageMeter& meter);
    ~CAudioJitterProber() override;
    CAudioJitterProber(const CAudioJitterProber&) = delete;
    CAudioJitterProber& operator=(const CAudioJitterProber&) = delete;

    // Makes fresh records for a joined session. 1 done; 0 when a record
    // cannot be made or the period or report interval is below 1.
    int Init(IAudioJitterProberSink* sink, uint32_t confId, uint8_t type, uint32_t sessionId, uint32_t userId,
             const char* userName, int period, int reportInterval);
    // Both return 1. StartTimer pings every period until StopTimer.
    int StartTimer();
    int StopTimer();
    // StopTimer, then drops the records; returns 1.
    int Stop();

    void OnTimer(CCmTimerWrapperID* aId) override;
    // 1 when the ping went to the sink, 0 without a sink or records.
    int Ping();
    // 1 when the report went to the sink, 0 without a sink or records.
    int Report();
    // A received PDU 251: 0 when it is the first echo of the last ping, 1
    // when it is ignored (anyone else's ping, a stale or repeated echo).
    int OnReceive(const CMmPduProberPing* pdu);
    // PROBER_NETWORK_GOOD, _FAIR or _BAD, from the delay statistics.
    int GetNetworkStatus();
    // Milliseconds of the performance counter (of clock () without one),
    // truncated to the 32 bits that travel in the ping.
    uint32_t GetTickMs() const;

private:
    bool IsEchoOfLastPing(const CPingInfo& echo) const;
    void Calculate(const CPingInfo* echo);
    void CopyReport(CJitterInfo& report);
    void ClearStatistics();
    void DeleteRecords();

    CPingInfo* m_pPingInfo = nullptr;
    CJitterInfo* m_pJitterInfo = nullptr;
    IAudioJitterProberSink* m_pAudioJitterProberSink = nullptr;
    int m_nPeriod = 10;          // seconds between pings
    int m_nReportInterval = 6;   // pings per report
    CCmTimerWrapperID m_Timer;
    int m_bScheduled = 0;
    CCpuUsageMeter m_CpuMeter;
    LONGLONG m_llFrequency = 0;  // performance-counter ticks per second; 0: none
    int m_bEchoed = 1;           // the last ping's echo has arrived
    MEMORYSTATUS m_MemStatus{};
    ProberSystemApi m_System;
    CAudioCriticalSection m_lock;
};
