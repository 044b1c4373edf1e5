// The trace sink's small value types: tick and time stamps, the stamps a
// line is formatted with, the start-up timer, the trace file and the table
// entries that map a module to its trace level. Their assignments copy
// member by member.
#pragma once

#include "TessalyDefs.h"

#include <windows.h>

// The system tick count when made.
class CM_VALUE_API tick_type
{
public:
    TESSALY_API tick_type();
    tick_type& operator=(const tick_type& other);

    DWORD GetTick() const { return m_dwTick; }

private:
    DWORD m_dwTick;
};

class CM_VALUE_API time_type
{
public:
    time_type& operator=(const time_type& other);

    long m_lSec = 0;
    long m_lUsec = 0;
};

class CM_VALUE_API formatted_ticker
{
public:
    formatted_ticker();
    formatted_ticker& operator=(const formatted_ticker& other);

    tick_type m_Tick;
};

class CM_VALUE_API formatted_timer
{
public:
    formatted_timer();
    formatted_timer& operator=(const formatted_timer& other);

    tick_type m_Tick;
    time_type m_Time;
};

class CM_VALUE_API PretInitialationTimer
{
public:
    PretInitialationTimer& operator=(const PretInitialationTimer& other);

    tick_type m_Start;
};

class CM_VALUE_API CCmT120TraceFile
{
public:
    CCmT120TraceFile& operator=(const CCmT120TraceFile& other);

    HANDLE m_hFile = nullptr;
    unsigned long m_dwWritten = 0;
};

class CM_VALUE_API CCmT120TraceMapEntry
{
public:
    CCmT120TraceMapEntry& operator=(const CCmT120TraceMapEntry& other);

    const char* m_pszModule = nullptr;
    long m_lLevel = 0;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE tick_type& tick_type::operator=(const tick_type& other) = default;
CM_VALUE_INLINE time_type& time_type::operator=(const time_type& other) = default;
CM_VALUE_INLINE formatted_ticker::formatted_ticker() : m_Tick() {}
CM_VALUE_INLINE formatted_ticker& formatted_ticker::operator=(const formatted_ticker& other) = default;
CM_VALUE_INLINE formatted_timer::formatted_timer() : m_Tick() {}
CM_VALUE_INLINE formatted_timer& formatted_timer::operator=(const formatted_timer& other) = default;
CM_VALUE_INLINE PretInitialationTimer& PretInitialationTimer::operator=(const PretInitialationTimer& other) = default;
CM_VALUE_INLINE CCmT120TraceFile& CCmT120TraceFile::operator=(const CCmT120TraceFile& other) = default;
CM_VALUE_INLINE CCmT120TraceMapEntry& CCmT120TraceMapEntry::operator=(const CCmT120TraceMapEntry& other) = default;

#endif
