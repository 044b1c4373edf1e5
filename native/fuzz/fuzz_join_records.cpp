// Any bytes as a user-information PDU (249), a telephony call (174) or a
// call result (253), the PDUs that carry the join and media-session records:
// the first byte picks one of them (any other byte means 249). A record that
// decodes must encode again to bytes that decode to the same record.
#include "MmPduDecoder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const CMmPdu& pdu)
{
    std::vector<uint8_t> out(pdu.GetLength());
    if (!pdu.GetPDUData() || pdu.GetPDUData()->Read(out.data(), pdu.GetLength(), false) != CM_OK)
        std::abort();
    return out;
}

// Encodes a decoded PDU again with its own writer.
std::vector<uint8_t> Reencode(CMmPdu& decoded)
{
    if (auto* user = dynamic_cast<CMmPduUserInfo*>(&decoded)) {
        CMmPduUserInfo again;
        if (!again.Encode(user->m_UserInfo))
            std::abort();
        return Bytes(again);
    }
    if (auto* call = dynamic_cast<CMmPduTavrinCall*>(&decoded)) {
        CMmPduTavrinCall again;
        if (!again.Encode(call->m_pMediaSessionInfo))
            std::abort();
        return Bytes(again);
    }
    auto& result = dynamic_cast<CMmPduTavrinCallResult&>(decoded);
    CMmPduTavrinCallResult again;
    if (!again.Encode(result.m_pMediaSessionInfo, result.m_dwResult, result.m_pCallResultInfo))
        std::abort();
    return Bytes(again);
}

CMmPdu* DecodeBytes(const std::vector<uint8_t>& bytes)
{
    CMmPdu* pdu = MmDecodeCommand(static_cast<uint32_t>(bytes.size()), bytes.data());
    if (!pdu)
        std::abort();
    return pdu;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> input(data, data + size);
    if (input[0] != MMMSG_TYPE_TAVRIN_CALL && input[0] != MMMSG_TYPE_TAVRIN_CALL_RESULT)
        input[0] = MMMSG_TYPE_USER_INFO;
    CMmPdu* pdu = DecodeBytes(input);
    if (pdu->GetType() == input[0]) {
        std::vector<uint8_t> first = Reencode(*pdu);
        CMmPdu* again = DecodeBytes(first);
        if (again->GetType() != input[0] || Reencode(*again) != first)
            std::abort();
        delete again;
    } else if (pdu->GetType() != MMMSG_TYPE_DECODE_FAILED) {
        std::abort();
    }
    delete pdu;
    return 0;
}
