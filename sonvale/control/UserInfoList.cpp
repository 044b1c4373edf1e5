/*
 * Holds the roster in a map ordered by user id, with three sets derived from it. Insert files a
 * record in them and sets its m_pList; from then on each floor flag assignment reaches IndexFlags
 * through that pointer, until Remove clears it. The sets store ids, not pointers, so index walks
 * look each record up again with Find.
 */
#include "UserInfoList.h"
#include "AudioStrings.h"

#include <iterator>
#include <vector>

void UserInfo::SetName(const std::string& name)
{
    strName = name;
    wchar_t wide[kUserNameWideChars];
    // A name too long for the buffer keeps its first characters.
    std::string text = name.c_str();
    // The buffer holds 512 wide characters including the terminator, so at most 511 bytes are
    // converted. strName keeps the full name.
    if (text.size() >= static_cast<size_t>(kUserNameWideChars))
        text.resize(kUserNameWideChars - 1);
    wstrName = AnsiToWide(text.c_str(), wide, kUserNameWideChars) > 0 ? wide : L"";
}

FloorFlag& FloorFlag::operator=(uint32_t value)
{
    m_value = value;
    // A record in no list only stores the value; Insert indexes it later. The value is set first
    // because IndexFlags reads it back from the record.
    if (m_record.m_pList)
        m_record.m_pList->IndexFlags(m_record, true);
    return *this;
}

CUserInfoList::~CUserInfoList()
{
    DeleteAll();
}

PUserInfo CUserInfoList::Find(uint32_t userID) const
{
    auto it = m_users.find(userID);
    return it == m_users.end() ? nullptr : it->second;
}

PUserInfo CUserInfoList::First() const
{
    return m_users.empty() ? nullptr : m_users.begin()->second;
}

PUserInfo CUserInfoList::Next(uint32_t userID) const
{
    // The id itself need not be listed any more, so a walk can go on after its last record was
    // removed.
    auto it = m_users.upper_bound(userID);
    return it == m_users.end() ? nullptr : it->second;
}

PUserInfo CUserInfoList::Remove(uint32_t userID)
{
    auto it = m_users.find(userID);
    if (it == m_users.end())
        return nullptr;
    PUserInfo info = it->second;
    m_byNode.erase({info->dwNodeID, userID});
    IndexFlags(*info, false);
    // From here the record is the caller's, and its flag assignments no longer touch this list's
    // indexes.
    info->m_pList = nullptr;
    m_users.erase(it);
    return info;
}

bool CUserInfoList::Insert(uint32_t userID, PUserInfo info)
{
    // A duplicate id returns before the record or an index is touched. userID must equal the
    // record's dwUserID, since IndexFlags files the flags under that field.
    if (!m_users.emplace(userID, info).second)
        return false;
    m_byNode.insert({info->dwNodeID, userID});
    info->m_pList = this;
    IndexFlags(*info, true);
    return true;
}

uint32_t CUserInfoList::CountNode(uint32_t nodeID) const
{
    // The two bounds enclose every key of the node. With keys {5,1}, {5,9} and {6,2}, node 5
    // counts 2. The distance is found by stepping through the set, so the cost grows with the
    // node's records.
    auto first = m_byNode.lower_bound({nodeID, 0});
    auto end = m_byNode.upper_bound({nodeID, UINT32_MAX});
    return static_cast<uint32_t>(std::distance(first, end));
}

PUserInfo CUserInfoList::FirstOfNode(uint32_t nodeID, uint32_t exceptUserID) const
{
    for (auto it = m_byNode.lower_bound({nodeID, 0}); it != m_byNode.end() && it->first == nodeID; ++it)
        if (it->second != exceptUserID)
            return Find(it->second);
    return nullptr;
}

PUserInfo CUserInfoList::FirstOfNode(uint32_t nodeID) const
{
    auto it = m_byNode.lower_bound({nodeID, 0});
    return it != m_byNode.end() && it->first == nodeID ? Find(it->second) : nullptr;
}

PUserInfo CUserInfoList::NextOfNode(uint32_t nodeID, uint32_t userID) const
{
    // The next key may belong to a higher node, hence the check of the node id below.
    auto it = m_byNode.upper_bound({nodeID, userID});
    return it != m_byNode.end() && it->first == nodeID ? Find(it->second) : nullptr;
}

void CUserInfoList::SetNode(PUserInfo info, uint32_t nodeID)
{
    auto it = m_users.find(info->dwUserID);
    // Compares the pointer too: an unlisted record may carry the same user id as a listed one,
    // whose key must then stay.
    bool listed = it != m_users.end() && it->second == info;
    // The old key has to go while dwNodeID still has the old value; otherwise it could not be
    // found and CountNode would go on counting it.
    if (listed)
        m_byNode.erase({info->dwNodeID, info->dwUserID});
    info->dwNodeID = nodeID;
    if (listed)
        m_byNode.insert({nodeID, info->dwUserID});
}

void CUserInfoList::DeleteAll()
{
    for (auto& user : m_users)
        delete user.second;
    m_users.clear();
    m_byNode.clear();
    m_speakers.clear();
    m_granted.clear();
}

void CUserInfoList::SettleGranted()
{
    // The records are collected first because assigning bMicGranted changes m_granted, which must
    // not happen while it is being walked. With granted {2,5} and speakers {5,7}, records 2 and 7
    // are collected, and granted ends as {5,7}.
    std::vector<PUserInfo> differing;
    for (uint32_t userID : m_granted)
        if (!m_speakers.count(userID))
            differing.push_back(Find(userID));
    for (uint32_t userID : m_speakers)
        if (!m_granted.count(userID))
            differing.push_back(Find(userID));
    for (PUserInfo info : differing)
        info->bMicGranted = info->bSpeaker;
}

PUserInfo CUserInfoList::FirstIn(const std::set<uint32_t>& ids) const
{
    return ids.empty() ? nullptr : Find(*ids.begin());
}

PUserInfo CUserInfoList::NextIn(const std::set<uint32_t>& ids, uint32_t userID) const
{
    auto it = ids.upper_bound(userID);
    return it == ids.end() ? nullptr : Find(*it);
}

void CUserInfoList::IndexFlags(const UserInfo& info, bool listed)
{
    auto follow = [&info](std::set<uint32_t>& ids, bool member) {
        if (member)
            ids.insert(info.dwUserID);
        else
            ids.erase(info.dwUserID);
    };
    follow(m_speakers, listed && info.bSpeaker);
    follow(m_granted, listed && info.bMicGranted);
}
