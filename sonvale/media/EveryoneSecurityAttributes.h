// CEveryoneSecurityAttributes: security attributes whose DACL gives Everyone
// full access, under which a client creates the shared recording block so that
// the outside recorder can open it whatever account it runs under.
//
// One process-wide object, built when the library loads and destroyed at
// process exit; nothing changes it after construction, so any thread may call Get.
#pragma once

#include <windows.h>

class CEveryoneSecurityAttributes
{
public:
    CEveryoneSecurityAttributes();
    ~CEveryoneSecurityAttributes();
    CEveryoneSecurityAttributes(const CEveryoneSecurityAttributes&) = delete;
    CEveryoneSecurityAttributes& operator=(const CEveryoneSecurityAttributes&) = delete;

    // The attributes, or null when the DACL could not be built (the caller then
    // passes null and gets default security).
    SECURITY_ATTRIBUTES* Get();

private:
    bool Build();

    PACL m_pDacl;
    SECURITY_ATTRIBUTES m_attributes;
    SECURITY_DESCRIPTOR m_descriptor;
};

extern CEveryoneSecurityAttributes g_everyoneSecurityAttributes;
