/*
 * Copies packets into frames of their own and queues them in a map under rising keys, so the first
 * element is the oldest. Append takes ownership, PopFront gives it back, and RemoveFront, Clear
 * and the destructor delete what is still queued.
 */
#include "RTPFrameBuffer.h"
#include "AudioTrace.h"

#include <cstring>
#include <new>

// data is declared before length and so is set first, which lets length test it. An empty packet
// still gets one byte, so null data means a failed allocation.
CRTPFrame::CRTPFrame(const void* bytes, uint32_t length)
    : data(new (std::nothrow) uint8_t[length ? length : 1]), reserved(0), length(data ? length : 0)
{
    if (!data)
        return;
    if (bytes)
        std::memcpy(data, bytes, length);
    else
        std::memset(data, 0, length);
}

CRTPFrame::~CRTPFrame()
{
    delete[] data;
}

namespace {

void DeleteRecord(RTPFrameRecord* record)
{
    delete record->pRTPframe;
    delete record;
}

} // namespace

CRTPFrameBuffer::~CRTPFrameBuffer()
{
    Clear();
}

int CRTPFrameBuffer::Append(RTPFrameRecord* record)
{
    if (!record) {
        AudioTrace(0, L"CRTPFrameBuffer::Append packet == NULL");
        return 0;
    }
    if (!record->pRTPframe) {
        AudioTrace(0, L"CRTPFrameBuffer::Append packet->pRTPframe == NULL");
        return 0;
    }
    CAudioAutoLock hold(m_lock);
    // The key is drawn under the lock, so key order matches insertion order.
    m_frames.emplace(m_nextKey++, record);
    return 1;
}

RTPFrameRecord* CRTPFrameBuffer::PopFront()
{
    CAudioAutoLock hold(m_lock);
    if (m_frames.empty())
        return nullptr;
    auto oldest = m_frames.begin();
    RTPFrameRecord* record = oldest->second;
    m_frames.erase(oldest);
    return record;
}

RTPFrameRecord* CRTPFrameBuffer::Front()
{
    CAudioAutoLock hold(m_lock);
    return m_frames.empty() ? nullptr : m_frames.begin()->second;
}

void CRTPFrameBuffer::RemoveFront()
{
    CAudioAutoLock hold(m_lock);
    if (m_frames.empty())
        return;
    auto oldest = m_frames.begin();
    DeleteRecord(oldest->second);
    m_frames.erase(oldest);
}

int CRTPFrameBuffer::IsEmpty()
{
    CAudioAutoLock hold(m_lock);
    return m_frames.empty() ? 1 : 0;
}

void CRTPFrameBuffer::Clear()
{
    CAudioAutoLock hold(m_lock);
    for (auto& queued : m_frames)
        DeleteRecord(queued.second);
    m_frames.clear();
}
