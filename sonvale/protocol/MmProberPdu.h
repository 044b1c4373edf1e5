// The jitter prober's PDUs: the ping (251), echoed back by the session to
// its sender, and the report (252). Their bodies are the prober's records,
// which code themselves on a stream (0 when the stream stayed good, 10001
// otherwise). Writers encode straight from the prober's record; decoded
// PDUs own the record they read. Integers big-endian.
//
//   251  u8 0; u8 8; u32 conference; u32 user; u32 send time (ms);
//        u32 sequence; 5 x u32 0                                   39
//   252  u8 0; u8 8; u32 conference; u32 session; u32 0; u32 user;
//        string name; u32 total; u32 lost; u32 delay avg, max, min;
//        u32 jitter avg, max, min; u32 cpu avg, max, min;
//        u32 n; n x {8-byte name, zero-padded, last byte 0; u32}   69 + S + 12n
#pragma once

#include "MmPdu.h"

#include <CmString.h>

class CPingInfo
{
public:
    static constexpr uint32_t kWireSize = 38;

    virtual ~CPingInfo() = default;
    long Encode(CCmByteStreamNetwork& stream) const;
    long Decode(CCmByteStreamNetwork& stream);

    uint8_t m_byVersion = 0;
    uint8_t m_byType = 8;
    uint32_t m_dwConfId = 0;
    uint32_t m_dwUserId = 0;
    uint32_t m_dwSendTime = 0;
    uint32_t m_dwSequence = 0;
    uint32_t m_dwReserved[5] = {0, 0, 0, 0, 0};
};

struct MmMemInfo {
    static constexpr uint32_t kWireSize = 12;
    char szName[8] = {0};  // zero-padded; the last byte is always 0
    uint32_t dwValue = 0;
};

class CJitterInfo
{
public:
    CJitterInfo() = default;
    CJitterInfo(const CJitterInfo&) = delete;
    CJitterInfo& operator=(const CJitterInfo&) = delete;
    virtual ~CJitterInfo();

    uint32_t WireLength() const;
    long Encode(CCmByteStreamNetwork& stream) const;
    long Decode(CCmByteStreamNetwork& stream);
    // Replaces the memory records; false when they cannot be allocated.
    bool SetMemInfo(const MmMemInfo* entries, uint32_t count);

    uint8_t m_byVersion = 0;
    uint8_t m_byType = 8;
    uint32_t m_dwConfId = 0;
    uint32_t m_dwSessionId = 0;
    uint32_t m_dwUserId = 0;
    uint32_t m_dwReserved = 0;
    CCmString m_strUserName;
    uint32_t m_dwTotal = 0;
    uint32_t m_dwLost = 0;
    uint32_t m_dwJitterMax = 0;
    uint32_t m_dwJitterMin = 0;
    uint32_t m_dwJitterAvg = 0;
    uint32_t m_dwDelayMax = 0;
    uint32_t m_dwDelayMin = 0;
    uint32_t m_dwDelayAvg = 0;
    uint32_t m_dwCpuMax = 0;
    uint32_t m_dwCpuMin = 0;
    uint32_t m_dwCpuAvg = 0;
    uint32_t m_dwMemCount = 0;
    MmMemInfo* m_pMemInfo = nullptr;
};

class CMmPduProberPing : public CMmPdu
{
public:
    static constexpr uint32_t kLength = 39;

    CMmPduProberPing() : CMmPdu(MMMSG_TYPE_PROBER_PING) {}
    ~CMmPduProberPing() override { MmPduDelete(m_pPingInfo); }
    bool Encode(const CPingInfo& info);
    bool Decode(CCmMessageBlock& block);

    CPingInfo* m_pPingInfo = nullptr;
};

class CMmPduProberReport : public CMmPdu
{
public:
    CMmPduProberReport() : CMmPdu(MMMSG_TYPE_PROBER_REPORT) {}
    ~CMmPduProberReport() override { MmPduDelete(m_pJitterInfo); }
    bool Encode(const CJitterInfo& info);
    bool Decode(CCmMessageBlock& block);

    CJitterInfo* m_pJitterInfo = nullptr;
};
