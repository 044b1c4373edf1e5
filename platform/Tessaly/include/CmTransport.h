// Transports of the framework and the connectors and acceptors that make
// them, with the connection manager's priorities and the parameters a
// transport is opened with.
#pragma once

#include "TessalyDefs.h"

// Counts the references to an object shared between threads.
class CM_VALUE_VIRTUAL_API ICmReferenceControl
{
public:
    CM_INTERFACE_MEMBERS(ICmReferenceControl);
};

class CM_VALUE_VIRTUAL_API ICmTransportSink
{
public:
    CM_INTERFACE_MEMBERS(ICmTransportSink);
};

class CM_VALUE_VIRTUAL_API ICmTransport : public ICmReferenceControl
{
public:
    CM_INTERFACE_MEMBERS(ICmTransport);
};

// Told when a connector or acceptor has made a transport.
class CM_VALUE_VIRTUAL_API ICmAcceptorConnectorSink
{
public:
    CM_INTERFACE_MEMBERS(ICmAcceptorConnectorSink);
};

class CM_VALUE_VIRTUAL_API ICmAcceptorConnectorId : public ICmReferenceControl
{
public:
    CM_INTERFACE_MEMBERS(ICmAcceptorConnectorId);
};

class CM_VALUE_VIRTUAL_API ICmConnector : public ICmAcceptorConnectorId
{
public:
    CM_INTERFACE_MEMBERS(ICmConnector);
};

// A connector that tries several transport kinds and keeps the first that
// connects.
class CM_VALUE_VIRTUAL_API ICmDetectionConnector : public ICmConnector
{
public:
    CM_INTERFACE_MEMBERS(ICmDetectionConnector);
};

class CM_VALUE_VIRTUAL_API ICmAcceptor : public ICmAcceptorConnectorId
{
public:
    CM_INTERFACE_MEMBERS(ICmAcceptor);
};

class CM_VALUE_VIRTUAL_API ACmConnectorInternal
{
public:
    CM_INTERFACE_MEMBERS(ACmConnectorInternal);
};

class CM_VALUE_API CCmConnectionManager
{
public:
    // The priority a transport's data are sent with.
    enum CPriority : long {
        CPRIORITY_HIGH = 1,
        CPRIORITY_NORMAL = 2,
        CPRIORITY_LOW = 3,
    };

    CCmConnectionManager() = default;
    CCmConnectionManager& operator=(const CCmConnectionManager& other);
};

// What a transport is opened with: a reserved word (0) and the priority,
// normal unless given.
class CM_VALUE_API CCmTransportParameter
{
public:
    CCmTransportParameter();
    CCmTransportParameter(CCmConnectionManager::CPriority priority);
    CCmTransportParameter& operator=(const CCmTransportParameter& other);

    long m_dwReserved;
    long m_Priority;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_DEFINE_INTERFACE_MEMBERS(ICmReferenceControl);
CM_DEFINE_INTERFACE_MEMBERS(ICmTransportSink);
CM_DEFINE_INTERFACE_MEMBERS(ICmTransport);
CM_DEFINE_INTERFACE_MEMBERS(ICmAcceptorConnectorSink);
CM_DEFINE_INTERFACE_MEMBERS(ICmAcceptorConnectorId);
CM_DEFINE_INTERFACE_MEMBERS(ICmConnector);
CM_DEFINE_INTERFACE_MEMBERS(ICmDetectionConnector);
CM_DEFINE_INTERFACE_MEMBERS(ICmAcceptor);
CM_DEFINE_INTERFACE_MEMBERS(ACmConnectorInternal);

CM_VALUE_INLINE CCmConnectionManager& CCmConnectionManager::operator=(const CCmConnectionManager&) = default;

CM_VALUE_INLINE CCmTransportParameter::CCmTransportParameter(CCmConnectionManager::CPriority priority)
    : m_dwReserved(0), m_Priority(priority)
{
}

CM_VALUE_INLINE CCmTransportParameter::CCmTransportParameter() : CCmTransportParameter(CCmConnectionManager::CPRIORITY_NORMAL)
{
}

CM_VALUE_INLINE CCmTransportParameter& CCmTransportParameter::operator=(const CCmTransportParameter& other)
{
    m_dwReserved = other.m_dwReserved;
    m_Priority = other.m_Priority;
    return *this;
}

#endif
