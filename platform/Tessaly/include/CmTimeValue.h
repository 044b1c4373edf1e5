// A time span or point as whole seconds and microseconds, both signed. Every
// step that can leave the microseconds out of range normalises through the
// framework, so that both parts carry the same sign.
#pragma once

#include "TessalyDefs.h"

#include <sys/time.h>

class CM_VALUE_API CCmTimeValue
{
public:
    CCmTimeValue();
    explicit CCmTimeValue(long sec);
    CCmTimeValue(long sec, long usec);
    explicit CCmTimeValue(const timeval& value);
    explicit CCmTimeValue(double seconds);
    CCmTimeValue(const CCmTimeValue& other) = default;

    void Set(long sec, long usec);
    void Set(const timeval& value);
    // Whole seconds truncated; the rest in microseconds, truncated.
    void Set(double seconds);
    // No normalisation: a negative total gives two negative parts.
    void SetByTotalMsec(long msec);

    long GetSec() const;
    long GetUsec() const;
    long GetTotalInMsec() const;

    CCmTimeValue& operator=(const CCmTimeValue& other);
    CCmTimeValue& operator+=(const CCmTimeValue& other);
    CCmTimeValue& operator-=(const CCmTimeValue& other);

    // Carries whole seconds out of the microseconds and gives both the
    // same sign.
    TESSALY_API void Normalize();

private:
    long m_lSec;
    long m_lUsec;
};

CM_VALUE_API CCmTimeValue operator+(const CCmTimeValue& a, const CCmTimeValue& b);
CM_VALUE_API CCmTimeValue operator-(const CCmTimeValue& a, const CCmTimeValue& b);
// Ordered by seconds, then microseconds, both signed.
CM_VALUE_API bool operator<(const CCmTimeValue& a, const CCmTimeValue& b);
CM_VALUE_API bool operator>(const CCmTimeValue& a, const CCmTimeValue& b);
CM_VALUE_API bool operator<=(const CCmTimeValue& a, const CCmTimeValue& b);
CM_VALUE_API bool operator>=(const CCmTimeValue& a, const CCmTimeValue& b);
CM_VALUE_API bool operator==(const CCmTimeValue& a, const CCmTimeValue& b);
CM_VALUE_API bool operator!=(const CCmTimeValue& a, const CCmTimeValue& b);

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE void CCmTimeValue::Set(long sec, long usec)
{
    m_lSec = sec;
    m_lUsec = usec;
    Normalize();
}

CM_VALUE_INLINE void CCmTimeValue::Set(const timeval& value)
{
    Set(static_cast<long>(value.tv_sec), static_cast<long>(value.tv_usec));
}

CM_VALUE_INLINE void CCmTimeValue::Set(double seconds)
{
    long whole = static_cast<long>(seconds);
    // The microseconds as a double before they are truncated: the 32-bit FPU
    // would otherwise truncate a wider product (0.3 s would give 299999).
    volatile double usec = (seconds - whole) * 1000000.0;
    Set(whole, static_cast<long>(usec));
}

CM_VALUE_INLINE CCmTimeValue::CCmTimeValue() : m_lSec(0), m_lUsec(0) {}
CM_VALUE_INLINE CCmTimeValue::CCmTimeValue(long sec) : m_lSec(sec), m_lUsec(0) {}
CM_VALUE_INLINE CCmTimeValue::CCmTimeValue(long sec, long usec) { Set(sec, usec); }
CM_VALUE_INLINE CCmTimeValue::CCmTimeValue(const timeval& value) { Set(value); }
CM_VALUE_INLINE CCmTimeValue::CCmTimeValue(double seconds) { Set(seconds); }

CM_VALUE_INLINE void CCmTimeValue::SetByTotalMsec(long msec)
{
    m_lSec = msec / 1000;
    m_lUsec = (msec - m_lSec * 1000) * 1000;
}

CM_VALUE_INLINE long CCmTimeValue::GetSec() const { return m_lSec; }
CM_VALUE_INLINE long CCmTimeValue::GetUsec() const { return m_lUsec; }
CM_VALUE_INLINE long CCmTimeValue::GetTotalInMsec() const { return m_lSec * 1000 + m_lUsec / 1000; }

CM_VALUE_INLINE CCmTimeValue& CCmTimeValue::operator=(const CCmTimeValue& other)
{
    m_lSec = other.m_lSec;
    m_lUsec = other.m_lUsec;
    return *this;
}

CM_VALUE_INLINE CCmTimeValue& CCmTimeValue::operator+=(const CCmTimeValue& other)
{
    Set(m_lSec + other.m_lSec, m_lUsec + other.m_lUsec);
    return *this;
}

CM_VALUE_INLINE CCmTimeValue& CCmTimeValue::operator-=(const CCmTimeValue& other)
{
    Set(m_lSec - other.m_lSec, m_lUsec - other.m_lUsec);
    return *this;
}

CM_VALUE_INLINE CCmTimeValue operator+(const CCmTimeValue& a, const CCmTimeValue& b)
{
    return CCmTimeValue(a.GetSec() + b.GetSec(), a.GetUsec() + b.GetUsec());
}

CM_VALUE_INLINE CCmTimeValue operator-(const CCmTimeValue& a, const CCmTimeValue& b)
{
    return CCmTimeValue(a.GetSec() - b.GetSec(), a.GetUsec() - b.GetUsec());
}

CM_VALUE_INLINE bool operator<(const CCmTimeValue& a, const CCmTimeValue& b)
{
    return a.GetSec() < b.GetSec() || (a.GetSec() == b.GetSec() && a.GetUsec() < b.GetUsec());
}

CM_VALUE_INLINE bool operator>(const CCmTimeValue& a, const CCmTimeValue& b) { return b < a; }
CM_VALUE_INLINE bool operator<=(const CCmTimeValue& a, const CCmTimeValue& b) { return !(b < a); }
CM_VALUE_INLINE bool operator>=(const CCmTimeValue& a, const CCmTimeValue& b) { return !(a < b); }

CM_VALUE_INLINE bool operator==(const CCmTimeValue& a, const CCmTimeValue& b)
{
    return a.GetSec() == b.GetSec() && a.GetUsec() == b.GetUsec();
}

CM_VALUE_INLINE bool operator!=(const CCmTimeValue& a, const CCmTimeValue& b) { return !(a == b); }

#endif
