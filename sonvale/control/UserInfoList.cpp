#include "UserInfoList.h"
#include "AudioStrings.h"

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
    m_users.erase(it);
    return info;
}

bool CUserInfoList::Insert(uint32_t userID, PUserInfo info)
{
    return m_users.emplace(userID, info).second;
}

uint32_t CUserInfoList::CountNode(uint32_t nodeID) const
{
    uint32_t count = 0;
    for (const auto& user : m_users)
        if (user.second->dwNodeID == nodeID)
            ++count;
    return count;
}

void CUserInfoList::DeleteAll()
{
    for (auto& user : m_users)
        delete user.second;
    m_users.clear();
}
