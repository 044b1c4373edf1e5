#include "EveryoneSecurityAttributes.h"

CEveryoneSecurityAttributes g_everyoneSecurityAttributes;

CEveryoneSecurityAttributes::CEveryoneSecurityAttributes() : m_pDacl(nullptr), m_attributes{}, m_descriptor{}
{
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    if (!Build() && m_pDacl) {
        HeapFree(GetProcessHeap(), 0, m_pDacl);
        m_pDacl = nullptr;
    }
}

CEveryoneSecurityAttributes::~CEveryoneSecurityAttributes()
{
    if (m_pDacl)
        HeapFree(GetProcessHeap(), 0, m_pDacl);
}

SECURITY_ATTRIBUTES* CEveryoneSecurityAttributes::Get()
{
    return m_pDacl ? &m_attributes : nullptr;
}

// One access-allowed ACE: Everyone, GENERIC_ALL. The SID is copied into the
// ACE, so it is freed whatever happened.
bool CEveryoneSecurityAttributes::Build()
{
    if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION))
        return false;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    // The ACL header and the ACE header with its mask take 16 bytes besides the SID.
    DWORD aclBytes = GetLengthSid(everyone) + 16;
    m_pDacl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, aclBytes));
    bool built = m_pDacl && InitializeAcl(m_pDacl, aclBytes, ACL_REVISION) &&
                 AddAccessAllowedAce(m_pDacl, ACL_REVISION, GENERIC_ALL, everyone) &&
                 SetSecurityDescriptorDacl(&m_descriptor, TRUE, m_pDacl, FALSE);
    FreeSid(everyone);
    return built;
}
