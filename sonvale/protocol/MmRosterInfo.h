// CMmRosterInfo: one participant of the session as the session library
// reports it in roster changes. A plain value; copies are deep.
#pragma once

#include "MmSID.h"
#include "SonvaleDefs.h"

#include <CmString.h>

class SONVALE_CLASS_API CMmRosterInfo
{
public:
    CMmRosterInfo();
    // The user id starts at 0; set it with SetUserId.
    CMmRosterInfo(unsigned long nodeId, unsigned long ticketUserId, unsigned long ticketSiteId,
                  const CCmString& userName, unsigned long role);
    CMmRosterInfo(const CMmRosterInfo& other);
    CMmRosterInfo& operator=(const CMmRosterInfo& other);
    ~CMmRosterInfo();

    unsigned long GetNodeId() const;
    unsigned long GetTicketUserId() const;
    unsigned long GetTicketSiteId() const;
    CMmSID GetUserId() const;
    const CCmString& GetUserNameW() const;
    unsigned long GetRole() const;
    // Four 32-bit ids, a 16-bit name length, the name and the role.
    unsigned long GetLength() const;

    void SetUserId(CMmSID userId);
    void SetRole(unsigned long role);

private:
    uint32_t m_dwNodeId;
    uint32_t m_dwTicketUserId;
    uint32_t m_dwTicketSiteId;
    CMmSID m_UserId;
    CCmString m_strUserName;
    uint32_t m_dwRole;
};
