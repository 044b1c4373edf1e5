// Any bytes as a received command, decoded as a receiving client does: the
// first byte chooses the PDU class. The sanitizers catch every read past the
// bytes, leak and undefined step; the checks below catch a decode that ends
// neither as its own type nor as the failure type of its family.
#include "MmPduDecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMmPdu* pdu = MmDecodeCommand(static_cast<uint32_t>(size), data);
    if (!pdu)
        std::abort();
    uint8_t type = size ? data[0] : MMMSG_TYPE_DECODE_FAILED;
    uint8_t failed = type >= 49 && type <= 54 ? MMMSG_TYPE_QDS_DECODE_FAILED : MMMSG_TYPE_DECODE_FAILED;
    if (pdu->GetType() != type && pdu->GetType() != failed)
        std::abort();
    if (auto* select = dynamic_cast<CSelectChangePdu2*>(pdu))
        if (!select->IsDecoded() && !select->m_changeInfo->empty())
            std::abort();
    delete pdu;
    return 0;
}
