// The reactor: an event queue and a timer queue on one thread, with the
// property it was made with; and the base of the handlers it dispatches to.
#pragma once

#include "CmEvent.h"
#include "CmTimerWrapperID.h"
#include "TessalyDefs.h"

class CM_VALUE_VIRTUAL_API ICmReactor : public ICmEventQueue, public ICmTimerQueue
{
public:
    explicit ICmReactor(long property);
    ICmReactor(const ICmReactor& other);
    ~ICmReactor() override;
    ICmReactor& operator=(const ICmReactor& other);

    long GetProperty() const;

private:
    long m_lProperty;
};

class CM_VALUE_VIRTUAL_API ACmEventHandler
{
public:
    CM_INTERFACE_MEMBERS(ACmEventHandler);
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE ICmReactor::ICmReactor(long property) : m_lProperty(property) {}

CM_VALUE_INLINE ICmReactor::ICmReactor(const ICmReactor& other)
    : ICmEventQueue(other), ICmTimerQueue(other), m_lProperty(other.m_lProperty)
{
}

CM_VALUE_INLINE ICmReactor::~ICmReactor() {}

CM_VALUE_INLINE ICmReactor& ICmReactor::operator=(const ICmReactor& other)
{
    m_lProperty = other.m_lProperty;
    return *this;
}

CM_VALUE_INLINE long ICmReactor::GetProperty() const
{
    return m_lProperty;
}

CM_DEFINE_INTERFACE_MEMBERS(ACmEventHandler);

#endif
