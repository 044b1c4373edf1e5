// CMmSID: a session-object id of the session library, one 32-bit word:
// kind in bits 28-31 (valid 1 to 7), server id in bits 20-27, sequence in
// bits 0-19; 0 means no id. User, node, session and channel ids are all
// CMmSID words. A plain value; the coders on a message block belong to the
// session library.
#pragma once

#include "DrumvelDefs.h"
#include "SonvaleDefs.h"

#include <cstdint>

class CCmMessageBlock;

class SONVALE_CLASS_API CMmSID
{
public:
    enum IType {
        SID_TYPE_NONE = 0,
        SID_TYPE_SESSION = 1,
        SID_TYPE_CHANNEL = 2,
        SID_TYPE_USER = 3,
        SID_TYPE_NODE = 4,
        SID_TYPE_SERVER = 5,
        SID_TYPE_RESERVED6 = 6,
        SID_TYPE_RESERVED7 = 7,
    };

    CMmSID();
    CMmSID(unsigned long id);
    // Nothing is masked: callers keep the server id below 256 and the
    // sequence below 0x100000.
    CMmSID(IType type, unsigned long serverId, unsigned long sequence);
    CMmSID(const CMmSID& other) = default;

    void SetId(unsigned long id);
    CMmSID& operator=(const CMmSID& other);
    void Clear();

    unsigned long GetBuffer() const;
    operator unsigned long() const;
    IType GetType() const;
    unsigned long GetServerId() const;
    unsigned long GetSequence() const;
    // 1 when the kind is 1 to 7.
    int IsValid() const;

    // Equality and order of the whole word, unsigned.
    bool operator==(const CMmSID& other) const;
    bool operator==(const int& other) const;
    bool operator==(const unsigned long& other) const;
    bool operator==(const unsigned int& other) const;
    bool operator!=(const CMmSID& other) const;
    bool operator!=(const int& other) const;
    bool operator!=(const unsigned long& other) const;
    bool operator!=(const unsigned int& other) const;
    bool operator<(const CMmSID& other) const;
    bool operator>(const CMmSID& other) const;

    // Writes or reads the id as 4 bytes, most significant first; the result
    // is the message block's.
    DRUMVEL_API long Encode(CCmMessageBlock& block) const;
    DRUMVEL_API long Decode(CCmMessageBlock& block);

private:
    uint32_t m_dwId;
};

static_assert(sizeof(CMmSID) == 4, "a CMmSID is one 32-bit word");

#if defined(MM_DEFINE_SHARED_MEMBERS)

MM_SHARED_INLINE CMmSID::CMmSID() : m_dwId(0) {}
MM_SHARED_INLINE CMmSID::CMmSID(unsigned long id) : m_dwId(static_cast<uint32_t>(id)) {}

MM_SHARED_INLINE CMmSID::CMmSID(IType type, unsigned long serverId, unsigned long sequence)
    : m_dwId(static_cast<uint32_t>((((static_cast<unsigned long>(type) << 8) | serverId) << 20) | sequence))
{
}

MM_SHARED_INLINE void CMmSID::SetId(unsigned long id) { m_dwId = static_cast<uint32_t>(id); }

MM_SHARED_INLINE CMmSID& CMmSID::operator=(const CMmSID& other)
{
    m_dwId = other.m_dwId;
    return *this;
}

MM_SHARED_INLINE void CMmSID::Clear() { m_dwId = 0; }
MM_SHARED_INLINE unsigned long CMmSID::GetBuffer() const { return m_dwId; }
MM_SHARED_INLINE CMmSID::operator unsigned long() const { return m_dwId; }
MM_SHARED_INLINE CMmSID::IType CMmSID::GetType() const { return static_cast<IType>(m_dwId >> 28); }
MM_SHARED_INLINE unsigned long CMmSID::GetServerId() const { return (m_dwId >> 20) & 0xFF; }
MM_SHARED_INLINE unsigned long CMmSID::GetSequence() const { return m_dwId & 0xFFFFF; }
MM_SHARED_INLINE int CMmSID::IsValid() const { return GetType() >= 1 && GetType() <= 7 ? 1 : 0; }

MM_SHARED_INLINE bool CMmSID::operator==(const CMmSID& other) const { return m_dwId == other.m_dwId; }
MM_SHARED_INLINE bool CMmSID::operator==(const int& other) const { return m_dwId == static_cast<uint32_t>(other); }
MM_SHARED_INLINE bool CMmSID::operator==(const unsigned long& other) const { return m_dwId == other; }
MM_SHARED_INLINE bool CMmSID::operator==(const unsigned int& other) const { return m_dwId == other; }
MM_SHARED_INLINE bool CMmSID::operator!=(const CMmSID& other) const { return !(*this == other); }
MM_SHARED_INLINE bool CMmSID::operator!=(const int& other) const { return !(*this == other); }
MM_SHARED_INLINE bool CMmSID::operator!=(const unsigned long& other) const { return !(*this == other); }
MM_SHARED_INLINE bool CMmSID::operator!=(const unsigned int& other) const { return !(*this == other); }
MM_SHARED_INLINE bool CMmSID::operator<(const CMmSID& other) const { return m_dwId < other.m_dwId; }
MM_SHARED_INLINE bool CMmSID::operator>(const CMmSID& other) const { return m_dwId > other.m_dwId; }

#endif
