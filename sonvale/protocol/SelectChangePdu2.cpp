/*
 * Writes and reads the selection list, switching byte order within one block: the type and count
 * go through a network-order stream, the entries through a host-order one. Both streams work on
 * the same block, so the header must be handled before the entries, and each stream's result must
 * be passed on by hand.
 */
#include "SelectChangePdu2.h"

#include <CmT120Trace.h>

CSelectChangePdu2::CSelectChangePdu2()
    : CMmPdu(MMMSG_TYPE_SELECT_CHANGE), m_changeInfo(MmPduNew<std::list<SelectChangeInfo>>())
{
}

CSelectChangePdu2::~CSelectChangePdu2()
{
    MmPduDelete(m_changeInfo);
}

bool CSelectChangePdu2::Encode(const SelectChangeInfo* entries, uint16_t count)
{
    if (count && !entries)
        return false;
    m_dwLength = LengthFor(count);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        s << count;
        CCmByteStreamHost host(s.GetBlock());
        for (uint16_t i = 0; i < count; ++i) {
            host << entries[i].dwMark;
            WriteSID(host, entries[i].userId);
            host << entries[i].dwValue;
        }
        // Errors met by the host stream are unknown to s until handed over here.
        s.FailWrite(host.GetResultWrite());
    });
}

long CSelectChangePdu2::Decode(CCmMessageBlock& block)
{
    if (!m_changeInfo) {
        CCmT120Trace::instance()->trace_string(0, "..\\..\\h\\SelectChangePdu2:77 Assert failed: m_changeInfo");
        return CM_ERROR_NULL_POINTER;
    }
    CCmByteStreamNetwork s(block);
    uint8_t type = 0;
    uint16_t count = 0;
    s >> type >> count;
    CCmByteStreamHost host(block);
    // A failed header read must also stop the entry loop.
    host.FailRead(s.GetResultRead());
    if (host.IsGood())
        host.CanRead(count, 12);
    // The CanRead above tests the whole list at once: a count of 3 needs 36 bytes.
    for (uint16_t i = 0; i < count && host.IsGood(); ++i) {
        SelectChangeInfo entry;
        host >> entry.dwMark;
        ReadSID(host, entry.userId);
        host >> entry.dwValue;
        if (host.IsGood())
            m_changeInfo->push_back(entry);
    }
    if (!host.IsGood()) {
        // A failed PDU carries no entries: nothing of it may be acted on.
        m_changeInfo->clear();
        MmTraceThis("CSelectChangePdu2::Decode FALIED!", this);
        return CM_ERROR_FAILURE;
    }
    m_bNotDecoded = false;
    return CM_OK;
}
