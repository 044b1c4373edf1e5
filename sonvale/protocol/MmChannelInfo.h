// CMmChannelInfo: one channel of the session as the session library reports
// it; CMmVideoChannelInfo adds a list of users. Plain values; copies are deep.
#pragma once

#include "MmSID.h"
#include "SonvaleDefs.h"

#include <CmString.h>

#include <list>

class SONVALE_CLASS_API CMmChannelInfo
{
public:
    CMmChannelInfo();
    CMmChannelInfo(CMmSID sessionId, CMmSID channelId, CMmSID userOwnerId, const CCmString& description,
                   unsigned char trafficType);
    CMmChannelInfo(const CMmChannelInfo& other);
    CMmChannelInfo& operator=(const CMmChannelInfo& other);
    ~CMmChannelInfo();

    CMmSID GetSessionId() const;
    CMmSID GetChannalId() const;
    CMmSID GetUserOwnerId() const;
    const CCmString& GetDescription() const;
    unsigned char GetTrafficType() const;
    // Three 32-bit ids, a 16-bit description length, the description and the
    // traffic-type byte.
    unsigned long GetLength() const;

    void SetUserOwnerId(CMmSID userOwnerId);

private:
    CMmSID m_SessionId;
    CMmSID m_ChannelId;
    CMmSID m_UserOwnerId;
    CCmString m_strDescription;
    unsigned char m_byTrafficType;
};

class SONVALE_CLASS_API CMmVideoChannelInfo : public CMmChannelInfo
{
public:
    CMmVideoChannelInfo();
    explicit CMmVideoChannelInfo(const CMmChannelInfo& channel);
    CMmVideoChannelInfo(CMmSID sessionId, CMmSID channelId, CMmSID userOwnerId, const CCmString& description,
                        unsigned char trafficType);
    CMmVideoChannelInfo(const CMmVideoChannelInfo& other);
    CMmVideoChannelInfo& operator=(const CMmVideoChannelInfo& other);
    ~CMmVideoChannelInfo();

    // The list itself: callers may change it through the pointer.
    std::list<CMmSID>* GetUserList();
    // Appends the id, also when it is already listed.
    void AddUser(CMmSID userId);
    // Removes every element equal to the id.
    void RemoveUser(CMmSID userId);

private:
    std::list<CMmSID> m_UserList;
};
