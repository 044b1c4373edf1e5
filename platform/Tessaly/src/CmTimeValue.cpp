/*
 * Brings seconds and microseconds to one sign: 2 s and -300000 us become 1 s and 700000 us.
 */
#include "CmTimeValue.h"

namespace {

const long kUsecPerSec = 1000000;

} // namespace

void CCmTimeValue::Normalize()
{
    m_lSec += m_lUsec / kUsecPerSec;
    m_lUsec %= kUsecPerSec;
    if (m_lSec > 0 && m_lUsec < 0) {
        --m_lSec;
        m_lUsec += kUsecPerSec;
    } else if (m_lSec < 0 && m_lUsec > 0) {
        ++m_lSec;
        m_lUsec -= kUsecPerSec;
    }
}
