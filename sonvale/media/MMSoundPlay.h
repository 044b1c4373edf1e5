// CMMSoundPlay: plays a stored, already coded sound into one playback index
// of the voice-engine wrapper by posing as a remote sender: a beep thread
// cuts the sound into RTP packets and hands one to the wrapper every frame
// interval.
//
// Owned by the hybrid controller, which calls it from its own thread; the
// playout of the index must be started on the wrapper's loading thread, so
// StartPlay is called there. m_lock guards the state, the sounds, the format
// and the owner, shared with the beep thread.
#pragma once

#include "AudioCriticalSection.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class CAudioGIPSChannel;
class CRTPFrame;

enum : uint16_t {
    SOUND_PLAY_IDLE = 0,
    SOUND_PLAY_READY = 1,
    SOUND_PLAY_PLAYING = 2,
    SOUND_PLAY_STOPPING = 3,
};

constexpr int SOUND_PLAY_SLOTS = 5;
constexpr int RTP_HEADER_BYTES = 12;

class CMMSoundPlay
{
public:
    CMMSoundPlay();
    ~CMMSoundPlay();
    CMMSoundPlay(const CMMSoundPlay&) = delete;
    CMMSoundPlay& operator=(const CMMSoundPlay&) = delete;

    // The wrapper and playback index to play into; index -1 disables
    // playing. Always 1.
    int SetOwner(CAudioGIPSChannel* owner, int playIndex);
    // Replaces slot 0..4 with a copy of the bytes: 1, or 0 for a null
    // pointer, no bytes or another slot.
    int SetSound(int slot, const void* bytes, unsigned length);
    // Packet format: 1, or 0 (nothing stored) when the interval, the
    // timestamp units per ms or the bytes per packet is below 1.
    int SetFormat(uint8_t payloadType, int intervalMs, int timestampPerMs, int bytesPerPacket);
    // Starts playing a slot on a beep thread: 1 (also when a play is under
    // way, the player is stopped, or there is no owner: nothing new plays);
    // 0 when the previous beep thread still runs, the slot is not 0..4, or
    // the index's playout or the thread could not be started (the player is
    // then idle again).
    int StartPlay(int slot);
    // The beep thread leaves at its next step; the player stays stopped
    // until Reset. 1.
    int Stop();
    // Back to idle. 1.
    int Reset();
    // 1 from StartPlay until the beep thread ends its sound.
    int IsPlaying();
    // Stops the beep thread and waits for it. 1.
    int Destroy();

    uint16_t GetState();

private:
    // What one play needs, copied under the lock when the thread starts.
    struct Play {
        std::vector<uint8_t> sound;
        CAudioGIPSChannel* owner;
        int playIndex;
        uint8_t payloadType;
        int intervalMs;
        int bytesPerPacket;
        uint32_t timestampStep;
    };

    static unsigned __stdcall ThreadProc(void* self);
    void PlayFunc();
    void PlayPackets(const Play& play);
    CRTPFrame* BuildRTPPacket(const Play& play, const uint8_t* payload, uint32_t ssrc);
    // Closes the handle of a beep thread that has finished its sound,
    // waiting for its last steps.
    void ForgetThread();
    int AbandonPlay();
    bool FormatSet() const;

    std::vector<uint8_t> m_sounds[SOUND_PLAY_SLOTS];   // owned copies
    int m_nCurrentSlot = 0;
    CAudioGIPSChannel* m_pOwner = nullptr;
    int m_nPlayIndex = 0;
    int m_bStarted = 0;   // the index's playout could be started for this play
    CAudioCriticalSection m_lock;
    uint8_t m_payloadType = 0;
    int m_nIntervalMs = 0;
    int m_nTimestampPerMs = 0;
    int m_nBytesPerPacket = 0;
    uint16_t m_wSequence = 1;   // both continue from one play to the next
    uint32_t m_dwTimestamp = 0;
    uint16_t m_wState = SOUND_PLAY_IDLE;
    HANDLE m_hStopEvent;
    HANDLE m_hThread = nullptr;
    int m_bThreadWorking = 0;   // from the thread's start until it has ended its sound
};
