/*
 * Holds one participant's ids, name and role, and computes the size of its serialized form. The
 * numeric fields are stored as 32 bits although the interface uses unsigned long, so higher bits
 * are dropped where that type is wider.
 */
#include "MmRosterInfo.h"

CMmRosterInfo::CMmRosterInfo() : m_dwNodeId(0), m_dwTicketUserId(0), m_dwTicketSiteId(0), m_dwRole(0)
{
}

CMmRosterInfo::CMmRosterInfo(unsigned long nodeId, unsigned long ticketUserId, unsigned long ticketSiteId,
                             const CCmString& userName, unsigned long role)
    : m_dwNodeId(static_cast<uint32_t>(nodeId)),
      m_dwTicketUserId(static_cast<uint32_t>(ticketUserId)),
      m_dwTicketSiteId(static_cast<uint32_t>(ticketSiteId)),
      m_strUserName(userName),
      m_dwRole(static_cast<uint32_t>(role))
{
}

CMmRosterInfo::CMmRosterInfo(const CMmRosterInfo& other) = default;
CMmRosterInfo& CMmRosterInfo::operator=(const CMmRosterInfo& other) = default;
CMmRosterInfo::~CMmRosterInfo() = default;

unsigned long CMmRosterInfo::GetNodeId() const
{
    return m_dwNodeId;
}

unsigned long CMmRosterInfo::GetTicketUserId() const
{
    return m_dwTicketUserId;
}

unsigned long CMmRosterInfo::GetTicketSiteId() const
{
    return m_dwTicketSiteId;
}

CMmSID CMmRosterInfo::GetUserId() const
{
    return m_UserId;
}

// Returns a reference into this object: it must not outlive the object, and assigning to the
// object changes what it shows.
const CCmString& CMmRosterInfo::GetUserNameW() const
{
    return m_strUserName;
}

unsigned long CMmRosterInfo::GetRole() const
{
    return m_dwRole;
}

unsigned long CMmRosterInfo::GetLength() const
{
    // 22 is four ids of 4 bytes, the name length of 2 and the role of 4; a 5-byte name gives 27.
    return static_cast<unsigned long>(m_strUserName.size()) + 22;
}

void CMmRosterInfo::SetUserId(CMmSID userId)
{
    m_UserId = userId;
}

void CMmRosterInfo::SetRole(unsigned long role)
{
    m_dwRole = static_cast<uint32_t>(role);
}
