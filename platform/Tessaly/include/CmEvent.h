// Events of the framework's event queues. An event remembers its type and
// the thread that made it; copies take both.
#pragma once

#include "TessalyDefs.h"

#include <windows.h>

class CM_VALUE_VIRTUAL_API ICmEvent
{
public:
    ICmEvent();
    explicit ICmEvent(unsigned long type);
    ICmEvent(const ICmEvent& other);
    virtual ~ICmEvent();
    ICmEvent& operator=(const ICmEvent& other);

    unsigned long GetEventType() const { return m_EventType; }
    DWORD GetThreadId() const { return m_Tid; }

private:
    unsigned long m_EventType;
    DWORD m_Tid;   // the thread that made the event
};

// Where events are posted to be run on a queue's thread.
class CM_VALUE_VIRTUAL_API ICmEventQueue
{
public:
    CM_INTERFACE_MEMBERS(ICmEventQueue);
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE ICmEvent::ICmEvent() : ICmEvent(0) {}
CM_VALUE_INLINE ICmEvent::ICmEvent(unsigned long type) : m_EventType(type), m_Tid(GetCurrentThreadId()) {}
CM_VALUE_INLINE ICmEvent::ICmEvent(const ICmEvent& other) : m_EventType(other.m_EventType), m_Tid(other.m_Tid) {}
CM_VALUE_INLINE ICmEvent::~ICmEvent() {}

CM_VALUE_INLINE ICmEvent& ICmEvent::operator=(const ICmEvent& other)
{
    m_EventType = other.m_EventType;
    m_Tid = other.m_Tid;
    return *this;
}

CM_DEFINE_INTERFACE_MEMBERS(ICmEventQueue);

#endif
