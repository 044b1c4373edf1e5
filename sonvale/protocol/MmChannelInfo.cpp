/*
 * Stores a channel's ids, description and traffic type, and for video channels a list of user ids
 * as well. The getters return copies, except GetDescription and GetUserList, which give out the
 * object's own members and so hold only while the object lives.
 */
#include "MmChannelInfo.h"

// The traffic type is a plain byte and would be undefined without this; the other members have
// constructors of their own.
CMmChannelInfo::CMmChannelInfo() : m_byTrafficType(0)
{
}

CMmChannelInfo::CMmChannelInfo(CMmSID sessionId, CMmSID channelId, CMmSID userOwnerId,
                               const CCmString& description, unsigned char trafficType)
    : m_SessionId(sessionId),
      m_ChannelId(channelId),
      m_UserOwnerId(userOwnerId),
      m_strDescription(description),
      m_byTrafficType(trafficType)
{
}

CMmChannelInfo::CMmChannelInfo(const CMmChannelInfo& other) = default;
CMmChannelInfo& CMmChannelInfo::operator=(const CMmChannelInfo& other) = default;
CMmChannelInfo::~CMmChannelInfo() = default;

CMmSID CMmChannelInfo::GetSessionId() const
{
    return m_SessionId;
}

CMmSID CMmChannelInfo::GetChannalId() const
{
    return m_ChannelId;
}

CMmSID CMmChannelInfo::GetUserOwnerId() const
{
    return m_UserOwnerId;
}

const CCmString& CMmChannelInfo::GetDescription() const
{
    return m_strDescription;
}

unsigned char CMmChannelInfo::GetTrafficType() const
{
    return m_byTrafficType;
}

unsigned long CMmChannelInfo::GetLength() const
{
    // 15 is 3 x 4 for the ids, 2 for the length and 1 for the type; a 10-byte description gives
    // 25.
    return static_cast<unsigned long>(m_strDescription.size()) + 15;
}

void CMmChannelInfo::SetUserOwnerId(CMmSID userOwnerId)
{
    m_UserOwnerId = userOwnerId;
}

CMmVideoChannelInfo::CMmVideoChannelInfo() = default;

// The user list starts empty.
CMmVideoChannelInfo::CMmVideoChannelInfo(const CMmChannelInfo& channel) : CMmChannelInfo(channel)
{
}

CMmVideoChannelInfo::CMmVideoChannelInfo(CMmSID sessionId, CMmSID channelId, CMmSID userOwnerId,
                                         const CCmString& description, unsigned char trafficType)
    : CMmChannelInfo(sessionId, channelId, userOwnerId, description, trafficType)
{
}

CMmVideoChannelInfo::CMmVideoChannelInfo(const CMmVideoChannelInfo& other) = default;

CMmVideoChannelInfo& CMmVideoChannelInfo::operator=(const CMmVideoChannelInfo& other)
{
    // A hand-written operator has to copy the base part itself, or the ids and the description
    // would keep their old values.
    CMmChannelInfo::operator=(other);
    if (this != &other)
        m_UserList = other.m_UserList;
    return *this;
}

CMmVideoChannelInfo::~CMmVideoChannelInfo() = default;

std::list<CMmSID>* CMmVideoChannelInfo::GetUserList()
{
    return &m_UserList;
}

void CMmVideoChannelInfo::AddUser(CMmSID userId)
{
    m_UserList.push_back(userId);
}

void CMmVideoChannelInfo::RemoveUser(CMmSID userId)
{
    // userId is a copy, so it may come from an element of this very list. An id that is not listed
    // changes nothing.
    m_UserList.remove(userId);
}
