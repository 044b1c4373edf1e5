#include "DelayManager.h"

#include <algorithm>

namespace voe {

namespace {

int BucketIndex(int64_t number)
{
    const int64_t count = CDelayManager::kJitterBuckets;
    return static_cast<int>((number % count + count) % count);
}

int ClampDelay(int64_t delay)
{
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(delay, CDelayManager::kMaxDelayMs)));
}

} // namespace

bool CDelayManager::Arrived(int64_t nowMs, int64_t mediaMs, bool rebase)
{
    AdvanceTo(nowMs);
    const int jitter = JitterMs();
    const int64_t transit = nowMs - mediaMs;
    rebase = rebase && !KeepsTime(transit);
    if (rebase)
        ForgetBase();
    Bucket& bucket = m_buckets[BucketIndex(m_newest)];
    if (!bucket.used || transit < bucket.fastest)
        bucket.fastest = transit;
    bucket.used = true;
    if (rebase)
        m_base = transit;   // the delays kept were measured against the old base
    else
        FollowBase();
    m_timed = true;
    const int delay = ClampDelay(transit - m_base);
    if (!NotePeak(nowMs, delay, jitter))
        bucket.slowest = std::max(bucket.slowest, delay);
    return rebase;
}

// Delays are kept as measured against the base of their arrival. A base
// that rises (the old fastest packets left the window: the sender's clock
// runs slow, or the path got slower) lowers them by as much; one that falls
// leaves them: a burst whose newest packets came fastest is no jitter.
void CDelayManager::FollowBase()
{
    const int64_t base = Base();
    if (base > m_base)
        for (Bucket& bucket : m_buckets)
            bucket.slowest = static_cast<int>(std::max<int64_t>(0, bucket.slowest - (base - m_base)));
    m_base = base;
}

// A packet far slower than the jitter starts a peak; the packets after it
// belong to that peak while they stay slower than the jitter (the rest of
// the burst a spike or stall leaves), so the peak never inflates the jitter.
bool CDelayManager::NotePeak(int64_t nowMs, int delayMs, int jitterMs)
{
    if (nowMs - m_measuredFromMs < kBucketMs)
        return false;   // no jitter known yet to be far above
    const bool far = delayMs > jitterMs + kPeakMarginMs;
    const bool close = m_peakCount > 0 && nowMs - m_lastPeakPacketMs <= kPeakBurstMs;
    m_inPeak = close && m_inPeak && delayMs > jitterMs;
    if (!far && !m_inPeak)
        return false;
    if (close) {
        Peak& last = m_peaks[m_peakCount - 1];
        last.heightMs = std::max(last.heightMs, delayMs);
    } else {
        // A peak too long after the last one starts the record anew.
        if (m_peakCount > 0 && nowMs - m_peaks[m_peakCount - 1].startMs > kMaxPeakPeriodMs)
            m_peakCount = 0;
        if (m_peakCount == kPeaks) {
            std::copy(m_peaks + 1, m_peaks + kPeaks, m_peaks);
            m_peakCount--;
        }
        m_peaks[m_peakCount++] = {nowMs, delayMs};
    }
    m_lastPeakPacketMs = nowMs;
    m_inPeak = true;
    return true;
}

int CDelayManager::PeakHoldMs(int64_t nowMs) const
{
    if (m_peakCount < 2)
        return 0;
    int64_t longestPeriod = 0;
    int height = m_peaks[0].heightMs;
    for (int i = 1; i < m_peakCount; i++) {
        longestPeriod = std::max(longestPeriod, m_peaks[i].startMs - m_peaks[i - 1].startMs);
        height = std::max(height, m_peaks[i].heightMs);
    }
    if (4 * (nowMs - m_peaks[m_peakCount - 1].startMs) > 5 * longestPeriod)
        return 0;
    return height;
}

int CDelayManager::JitterMs() const
{
    int slowest = 0;
    for (const Bucket& bucket : m_buckets)
        slowest = std::max(slowest, bucket.slowest);
    return slowest;
}

int CDelayManager::TargetMs(int64_t nowMs) const
{
    return std::max(JitterMs(), PeakHoldMs(nowMs));
}

int CDelayManager::DelayOf(int64_t nowMs, int64_t mediaMs) const
{
    if (!m_started)
        return 0;
    int64_t delay = nowMs - mediaMs - m_base;
    return static_cast<int>(std::max<int64_t>(-kMaxDelayMs, std::min<int64_t>(delay, 4 * kMaxDelayMs)));
}

// The fastest transit of the newest kBaseBuckets buckets; when none of them
// saw a packet, the base as it was.
int64_t CDelayManager::Base() const
{
    int64_t base = m_base;
    bool found = false;
    for (int back = 0; back < kBaseBuckets; back++) {
        const Bucket& bucket = m_buckets[BucketIndex(m_newest - back)];
        if (bucket.used && (!found || bucket.fastest < base)) {
            base = bucket.fastest;
            found = true;
        }
    }
    return base;
}

void CDelayManager::AdvanceTo(int64_t nowMs)
{
    const int64_t number = nowMs / kBucketMs;
    if (!m_started || number - m_newest >= kJitterBuckets) {
        for (Bucket& bucket : m_buckets)
            bucket = Bucket();
        m_newest = number;
        m_started = true;
        m_measuredFromMs = nowMs;
        return;
    }
    while (m_newest < number) {
        m_newest++;
        m_buckets[BucketIndex(m_newest)] = Bucket();
    }
    FollowBase();
}

bool CDelayManager::KeepsTime(int64_t transit) const
{
    const int64_t delay = transit - m_base;
    return m_timed && delay >= -kPeakMarginMs && delay <= JitterMs() + kPeakMarginMs;
}

void CDelayManager::ForgetBase()
{
    for (Bucket& bucket : m_buckets)
        bucket.used = false;
    m_inPeak = false;
}

void CDelayManager::Reset()
{
    *this = CDelayManager();
}

} // namespace voe
