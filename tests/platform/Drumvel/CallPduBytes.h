// The telephony call PDUs and a hybrid client's join user data as the
// controllers' own coders write and read them, for the tests of the hub's
// telephony service.
#pragma once

#include "MmJoinPdu.h"
#include "MmPduDecoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace callpdu {

inline std::vector<uint8_t> BytesOf(const CMmPdu& pdu)
{
    std::vector<uint8_t> bytes(pdu.GetLength());
    if (!bytes.empty() && pdu.GetPDUData())
        pdu.GetPDUData()->Read(bytes.data(), pdu.GetLength(), false);
    return bytes;
}

// PDU 249 (or 248 for a breakout join) carrying the call model.
inline std::vector<uint8_t> HybridJoinUserData(const std::string& name, uint32_t nodeId, uint32_t callModel,
                                               bool breakout = false)
{
    MmJoinUserInfo info;
    info.strUserName = name;
    info.dwNodeId = nodeId;
    info.pMediaSessionInfo = new MmMediaSessionInfo;
    info.pMediaSessionInfo->dwVersion = 2;
    info.pMediaSessionInfo->dwCallModel = callModel;
    if (breakout) {
        info.pBoSessionRecord = new MmBoSessionRecord;
        info.pBoSessionRecord->strTavrinSubConfID = "sub-7";
        CMmPduUserInfoEx pdu;
        return pdu.Encode(info) ? BytesOf(pdu) : std::vector<uint8_t>();
    }
    info.pSessionWords = new MmSessionWords;
    CMmPduUserInfo pdu;
    return pdu.Encode(info) ? BytesOf(pdu) : std::vector<uint8_t>();
}

// A call request as the hybrid controller makes it: call model 0, third text empty.
constexpr uint32_t kVersion = 3;
constexpr uint32_t kHybridEnabled = 0x101;
constexpr const char* kServerAddress = "tel.example:4430";
constexpr const char* kConferenceText = "88123";

inline std::vector<uint8_t> CallRequest()
{
    MmMediaSessionInfo record;
    record.dwVersion = kVersion;
    record.dwHybridEnabled = kHybridEnabled;
    record.strAppSrvAddr = kServerAddress;
    record.dwTavrinConfId = kConferenceText;
    CMmPduTavrinCall pdu;
    return pdu.Encode(&record) ? BytesOf(pdu) : std::vector<uint8_t>();
}

// What the controller reads of a call result; ok is false when the bytes
// do not decode as one.
struct CallResult {
    bool ok = false;
    bool hasRecord = false;
    bool hasExtended = false;
    uint32_t result = 0;
    MmMediaSessionInfo record;
};

inline CallResult ReadCallResult(const std::vector<uint8_t>& bytes)
{
    CallResult read;
    std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(static_cast<uint32_t>(bytes.size()), bytes.data()));
    if (!pdu || pdu->GetType() != MMMSG_TYPE_TAVRIN_CALL_RESULT)
        return read;
    auto* result = static_cast<CMmPduTavrinCallResult*>(pdu.get());
    read.ok = true;
    read.result = result->m_dwResult;
    read.hasExtended = result->m_pCallResultInfo != nullptr;
    if (result->m_pMediaSessionInfo) {
        read.hasRecord = true;
        const MmMediaSessionInfo& r = *result->m_pMediaSessionInfo;
        read.record.dwVersion = r.dwVersion;
        read.record.dwHybridEnabled = r.dwHybridEnabled;
        read.record.dwCallModel = r.dwCallModel;
        read.record.strAppSrvAddr = r.strAppSrvAddr;
        read.record.dwTavrinConfId = r.dwTavrinConfId;
        read.record.strThirdText = r.strThirdText;
    }
    return read;
}

} // namespace callpdu
