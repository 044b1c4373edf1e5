// CRTPFrame, one owned copy of an RTP packet, and CRTPFrameBuffer, the locked
// first-in first-out queue of outgoing frames that each controller keeps.
//
// The send path appends and pops on the engine's sending thread, the 60 ms
// timer looks at and drops the oldest frame on its own thread. Every
// operation holds the buffer's lock for its whole run; callers that hold the
// controller's lock take it first, never the other way round.
#pragma once

#include "AudioCriticalSection.h"

#include <cstdint>
#include <map>

class CRTPFrame
{
public:
    // Copies length bytes (zeros for null bytes). When the copy cannot be
    // allocated, data is null and length 0.
    CRTPFrame(const void* bytes, uint32_t length);
    virtual ~CRTPFrame();
    CRTPFrame(const CRTPFrame&) = delete;
    CRTPFrame& operator=(const CRTPFrame&) = delete;

    uint8_t* data;
    uint32_t reserved;
    uint32_t length;
};

// What the queue holds, and owns with its frame while queued.
struct RTPFrameRecord {
    CRTPFrame* pRTPframe;
    int level;  // microphone level of the packet, 0 to 9
};

class CRTPFrameBuffer
{
public:
    CRTPFrameBuffer() = default;
    virtual ~CRTPFrameBuffer();
    CRTPFrameBuffer(const CRTPFrameBuffer&) = delete;
    CRTPFrameBuffer& operator=(const CRTPFrameBuffer&) = delete;

    // Queues the record and takes it over: 1. A null record or one without a
    // frame is traced and refused: 0, and the caller keeps it.
    int Append(RTPFrameRecord* record);
    // The oldest record, now the caller's with its frame; null when empty.
    RTPFrameRecord* PopFront();
    // The oldest record, still the queue's; null when empty. It stays valid
    // only while the caller keeps every other user of the queue out (the
    // controller's lock).
    RTPFrameRecord* Front();
    // Deletes the oldest record and its frame.
    void RemoveFront();
    int IsEmpty();
    // Deletes every record and its frame.
    void Clear();

private:
    // Ascending keys are arrival order.
    std::map<uint32_t, RTPFrameRecord*> m_frames;
    CAudioCriticalSection m_lock;
    uint32_t m_nextKey = 1;
};
