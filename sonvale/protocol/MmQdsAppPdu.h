// The network recording service's PDUs (types 49 to 54). The clients write
// start, stop and pause; the recording service writes the status report,
// the information PDU and the pause report, which every client decodes. A
// failed decode of this family sets type 48. Integers big-endian.
//
//   49 start         CMmSID user; u32 record id; u16 L1; L1 bytes service
//                    address; u32 L2; L2 bytes record location; u8 flag
//                    (L1, L2 below 1024)                           16 + L1 + L2
//   50 stop          CMmSID user; u32 reason                       9
//   51 status report CMmSID user; u32 reason 0 to 4                9
//   52 pause         CMmSID user; u8 status (2 pause, 6 resume); u32   10
//   53 information   CMmSID user; u8 status; u32 record id; four strings
//                    (u16 length, below 512 bytes each); CMmSID second id;
//                    CMmSID first id; u8; u32                      31 + texts
//   54 pause report  CMmSID user; u8 status (2 paused, 6 resumed); u32   10
#pragma once

#include "MmPdu.h"

#include <CmString.h>

class CMmPduQdsAppStart : public CMmPdu
{
public:
    // Both texts travel into buffers of this size on the receiving side.
    static constexpr uint32_t kMaxText = 1024;

    CMmPduQdsAppStart() : CMmPdu(MMMSG_TYPE_QDS_APP_START) {}
    static uint32_t LengthFor(uint32_t address, uint32_t location) { return 16 + address + location; }
    // Refuses (traced, nothing encoded) a text of kMaxText bytes or more.
    bool Encode(CMmSID userId, uint32_t recordId, const CCmString& address, const CCmString& location,
                uint8_t flag);
    bool Decode(CCmMessageBlock& block);

    CMmSID m_UserId;
    uint32_t m_dwRecordId = 0;
    CCmString m_strCBIP;
    CCmString m_strRcdLocation;
    uint8_t m_byFlag = 0;

private:
    void Clear();
};

// Types 50 and 51: CMmSID; u32.
template <uint8_t Type>
class CMmPduQdsSidWordT : public CMmPdu
{
public:
    static constexpr uint32_t kLength = 9;

    CMmPduQdsSidWordT() : CMmPdu(Type) {}
    bool Encode(CMmSID userId, uint32_t reason)
    {
        m_dwLength = kLength;
        return EncodeWith([&](CCmByteStreamNetwork& s) {
            WriteSID(s, userId);
            s << reason;
        });
    }
    bool Decode(CCmMessageBlock& block)
    {
        return DecodeWith<CCmByteStreamNetwork>(
            block, MMMSG_TYPE_QDS_DECODE_FAILED,
            [&](CCmByteStreamNetwork& s) {
                ReadSID(s, m_UserId);
                s >> m_dwReason;
            },
            [&] {
                m_UserId.Clear();
                m_dwReason = 0;
            });
    }

    CMmSID m_UserId;
    uint32_t m_dwReason = 0;
};

// Types 52 and 54: CMmSID; u8 status; u32.
template <uint8_t Type>
class CMmPduQdsSidStatusT : public CMmPdu
{
public:
    static constexpr uint32_t kLength = 10;

    CMmPduQdsSidStatusT() : CMmPdu(Type) {}
    // Encodes at once.
    CMmPduQdsSidStatusT(CMmSID userId, uint8_t status, uint32_t value) : CMmPdu(Type)
    {
        Encode(userId, status, value);
    }
    bool Encode(CMmSID userId, uint8_t status, uint32_t value)
    {
        m_dwLength = kLength;
        return EncodeWith([&](CCmByteStreamNetwork& s) {
            WriteSID(s, userId);
            s << status << value;
        });
    }
    bool Decode(CCmMessageBlock& block)
    {
        return DecodeWith<CCmByteStreamNetwork>(
            block, MMMSG_TYPE_QDS_DECODE_FAILED,
            [&](CCmByteStreamNetwork& s) {
                ReadSID(s, m_UserId);
                s >> m_byStatus >> m_dwValue;
            },
            [&] {
                m_UserId.Clear();
                m_byStatus = 0;
                m_dwValue = 0;
            });
    }

    CMmSID m_UserId;
    uint8_t m_byStatus = 0;
    uint32_t m_dwValue = 0;
};

// Status of PDUs 52 and 54.
enum : uint8_t {
    MM_QDS_PAUSE = 2,
    MM_QDS_RESUME = 6,
};

typedef CMmPduQdsSidWordT<MMMSG_TYPE_QDS_APP_STOP> CMmPduQdsAppStop;
typedef CMmPduQdsSidWordT<MMMSG_TYPE_QDS_APP_STATUS_REPORT> CMmPduQdsAppStatusReport;
typedef CMmPduQdsSidStatusT<MMMSG_TYPE_QDS_APP_PAUSE> CMmPduQdsAppPause;
typedef CMmPduQdsSidStatusT<MMMSG_TYPE_QDS_APP_PAUSE_REPORT> CMmPduQdsAppPauseReport;

class CMmPduQdsAppInfo : public CMmPdu
{
public:
    static constexpr uint32_t kTexts = 4;
    // Each text travels into a buffer of this size on the receiving side.
    static constexpr uint32_t kMaxText = 512;

    CMmPduQdsAppInfo() : CMmPdu(MMMSG_TYPE_QDS_APP_INFO) {}
    static uint32_t LengthFor(const CCmString (&texts)[kTexts]);
    bool Encode(CMmSID userId, uint8_t status, uint32_t recordId, const CCmString (&texts)[kTexts],
                CMmSID secondId, CMmSID firstId, uint8_t value, uint32_t word);
    bool Decode(CCmMessageBlock& block);

    CCmString GetServiceAddress() const { return m_strTexts[0]; }
    CCmString GetRecordLocation() const { return m_strTexts[1]; }

    CMmSID m_UserId;
    uint8_t m_byStatus = 0;  // 0 stopped, 1 started, 2 paused, 3 blocked
    uint32_t m_dwRecordId = 0;
    CCmString m_strTexts[kTexts];
    CMmSID m_SecondId;
    CMmSID m_FirstId;
    uint8_t m_byValue = 0;
    uint32_t m_dwValue = 0;

private:
    void Clear();
};
