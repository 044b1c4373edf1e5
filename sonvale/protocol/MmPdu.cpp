/*
 * Keeps the bytes an encoding produced, hands them to the session, and counts down the test hook
 * that makes an allocation fail.
 */
#include "MmPdu.h"
#include "MmClientSession.h"

#include <atomic>

namespace {

std::atomic<unsigned int> g_failAllocationIn{0};

} // namespace

bool MmPduAllocationAllowed()
{
    unsigned int countdown = g_failAllocationIn.load();
    // A countdown of 3 lets two calls pass, fails the third and then rests at 0; the exchange
    // gives each step to one thread.
    while (countdown != 0 && !g_failAllocationIn.compare_exchange_weak(countdown, countdown - 1)) {
    }
    return countdown != 1;
}

unsigned int MmPduFailAllocation(unsigned int nth)
{
    return g_failAllocationIn.exchange(nth);
}

bool CMmPdu::KeepEncoded(CCmMessageBlock& block, bool good)
{
    // The old bytes go first, so after a failed encoding SendTo returns -1 instead of sending
    // them.
    if (m_pEncoded)
        m_pEncoded->DestroyChained();
    m_pEncoded = nullptr;
    if (!good || block.GetTopLevelSpace() != 0)
        return false;
    m_pEncoded = block.DuplicateChained();
    return m_pEncoded != nullptr;
}

int CMmPdu::SendTo(IMmClientSession* session, uint32_t sessionId) const
{
    if (!session || !m_pEncoded)
        return -1;
    return session->SendCommand(sessionId, 1, m_dwLength,
                                reinterpret_cast<const uint8_t*>(m_pEncoded->GetTopLevelReadPtr()), 0);
}
