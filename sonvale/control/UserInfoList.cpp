#include "UserInfoList.h"
#include "AudioStrings.h"

#include <iterator>

void UserInfo::SetName(const std::string& name)
{
    strName = name;
    wchar_t wide[kUserNameWideChars];
    // A name too long for the buffer keeps its first characters.
    std::string text = name.c_str();
    if (text.size() >= static_cast<size_t>(kUserNameWideChars))
        text.resize(kUserNameWideChars - 1);
    wstrName = AnsiToWide(text.c_str(), wide, kUserNameWideChars) > 0 ? wide : L"";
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
    m_users.erase(it);
    return info;
}

bool CUserInfoList::Insert(uint32_t userID, PUserInfo info)
{
    if (!m_users.emplace(userID, info).second)
        return false;
    m_byNode.insert({info->dwNodeID, userID});
    return true;
}

uint32_t CUserInfoList::CountNode(uint32_t nodeID) const
{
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

void CUserInfoList::SetNode(PUserInfo info, uint32_t nodeID)
{
    auto it = m_users.find(info->dwUserID);
    bool listed = it != m_users.end() && it->second == info;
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
}
