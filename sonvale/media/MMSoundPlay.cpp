/*
 * Plays a stored, already coded sound by wrapping it in RTP packets and handing them to a voice
 * channel as if they had been received. The owner, sound and format are set first; StartPlay then
 * starts the channel's playout and a thread that sends one packet per interval. m_lock guards the
 * state and settings shared with that thread. m_hThread is used outside the lock, so StartPlay and
 * Destroy must not run at the same time. After Stop or Destroy the player stays in the stopping
 * state until Reset.
 */
#include "MMSoundPlay.h"
#include "AudioGIPSChannel.h"
#include "AudioSystem.h"
#include "AudioTrace.h"
#include "RTPFrameBuffer.h"

#include <process.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint8_t kRtpVersion2 = 0x80;
constexpr uint32_t kSsrcBase = 0x1234;

unsigned HandleWord(HANDLE handle)
{
    // Keeps the low 32 bits, to match the %x in the traces on 64-bit builds too.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

void Put16(uint8_t* at, uint16_t value)
{
    // RTP fields are big-endian: 0x1234 is written as 0x12, 0x34.
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* at, uint32_t value)
{
    Put16(at, static_cast<uint16_t>(value >> 16));
    Put16(at + 2, static_cast<uint16_t>(value));
}

} // namespace

CMMSoundPlay::CMMSoundPlay()
    : m_hStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CMMSoundPlay::~CMMSoundPlay()
{
    // The thread reads the sounds, so it goes first.
    Destroy();
    // Closed only after Destroy has joined the thread, which waits on this event.
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

int CMMSoundPlay::SetOwner(CAudioGIPSChannel* owner, int playIndex)
{
    // A play under way keeps the owner it began with, so that channel must outlive the play;
    // Destroy waits for its end.
    CAudioAutoLock hold(m_lock);
    m_pOwner = owner;
    m_nPlayIndex = playIndex;
    return 1;
}

int CMMSoundPlay::SetSound(int slot, const void* bytes, unsigned length)
{
    if (!bytes || length == 0 || slot < 0 || slot >= SOUND_PLAY_SLOTS)
        return 0;
    auto first = static_cast<const uint8_t*>(bytes);
    CAudioAutoLock hold(m_lock);
    // The bytes are copied, so the caller's buffer may go once this returns.
    m_sounds[slot].assign(first, first + length);
    return 1;
}

int CMMSoundPlay::SetFormat(uint8_t payloadType, int intervalMs, int timestampPerMs, int bytesPerPacket)
{
    // All three are checked before any is stored, so a bad call leaves the old format whole.
    // PlayPackets later divides by bytesPerPacket.
    if (intervalMs < 1 || timestampPerMs < 1 || bytesPerPacket < 1)
        return 0;
    CAudioAutoLock hold(m_lock);
    m_payloadType = payloadType;
    m_nIntervalMs = intervalMs;
    m_nTimestampPerMs = timestampPerMs;
    m_nBytesPerPacket = bytesPerPacket;
    return 1;
}

bool CMMSoundPlay::FormatSet() const
{
    // Reads fields that SetFormat changes, so the caller must hold m_lock.
    return m_nIntervalMs >= 1 && m_nTimestampPerMs >= 1 && m_nBytesPerPacket >= 1;
}

// A result of 1 does not prove that the sound plays: it is also returned when the player is not
// idle, which includes stopped, and when no owner or index is set.
int CMMSoundPlay::StartPlay(int slot)
{
    if (slot < 0 || slot >= SOUND_PLAY_SLOTS)
        return 0;
    CAudioGIPSChannel* owner;
    int playIndex;
    {
        CAudioAutoLock hold(m_lock);
        if (m_wState != SOUND_PLAY_IDLE)
            return 1;
        m_nCurrentSlot = slot;
        owner = m_pOwner;
        playIndex = m_nPlayIndex;
    }
    if (!owner || playIndex == -1)
        return 1;

    m_bStarted = 0;
    // A finished play leaves its handle behind, and it is collected here.
    if (m_hThread) {
        DWORD exitCode = 0;
        bool working;
        {
            CAudioAutoLock hold(m_lock);
            working = m_bThreadWorking != 0;
        }
        // An idle state with a working thread arises when Reset comes before the old thread has
        // noticed. The call is then refused rather than blocked until that thread ends.
        if (working && GetExitCodeThread(m_hThread, &exitCode)) {
            AudioTrace(0, L"CMMSoundPlay::StartPlay beep thread still working 0x%x", HandleWord(m_hThread));
            if (exitCode == STILL_ACTIVE) {
                AudioTrace(0, L"CMMSoundPlay::StartPlay beep thread Error m_threadHandle 0x%x, dwExitCode %d",
                           HandleWord(m_hThread), static_cast<int>(exitCode));
                return 0;
            }
        }
        ForgetThread();
    }
    {
        CAudioAutoLock hold(m_lock);
        // Set before the thread exists, because PlayFunc plays only from this state. A Stop that
        // arrives in between replaces it, and the thread then exits without playing.
        m_wState = SOUND_PLAY_READY;
    }
    m_bStarted = owner->StartPlayBack(playIndex);
    if (!m_bStarted) {
        AudioTrace(0, L"CMMSoundPlay::StartPlay playout of index %d could not be started", playIndex);
        return AbandonPlay();
    }

    {
        CAudioAutoLock hold(m_lock);
        // Set before the thread is created: a quick thread could otherwise clear it first and
        // leave it wrongly at 1.
        m_bThreadWorking = 1;
    }
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CMMSoundPlay::ThreadProc, this, 0, nullptr));
    if (!m_hThread) {
        AudioTrace(0, L"CMMSoundPlay::StartPlay create thread error");
        return AbandonPlay();
    }
    return 1;
}

// A play that cannot start leaves the player idle, so the next beep is tried
// again instead of being skipped as one under way.
int CMMSoundPlay::AbandonPlay()
{
    CAudioAutoLock hold(m_lock);
    // Only the ready state is taken back, so a Stop that came in meanwhile stays in force.
    if (m_wState == SOUND_PLAY_READY)
        m_wState = SOUND_PLAY_IDLE;
    m_bThreadWorking = 0;
    return 0;
}

int CMMSoundPlay::Stop()
{
    // State and event change under one lock, so Stop and Reset cannot leave them half mixed. Stop
    // does not wait for the thread.
    CAudioAutoLock hold(m_lock);
    m_wState = SOUND_PLAY_STOPPING;
    SetEvent(m_hStopEvent);
    return 1;
}

int CMMSoundPlay::Reset()
{
    CAudioAutoLock hold(m_lock);
    // A thread still in its interval wait sends one more packet, then sees that the state is no
    // longer playing and ends.
    m_wState = SOUND_PLAY_IDLE;
    ResetEvent(m_hStopEvent);
    return 1;
}

int CMMSoundPlay::IsPlaying()
{
    CAudioAutoLock hold(m_lock);
    return m_wState == SOUND_PLAY_READY || m_wState == SOUND_PLAY_PLAYING ? 1 : 0;
}

uint16_t CMMSoundPlay::GetState()
{
    CAudioAutoLock hold(m_lock);
    return m_wState;
}

int CMMSoundPlay::Destroy()
{
    Stop();
    if (!m_hThread)
        return 1;
    DWORD exitCode = 0;
    if (GetExitCodeThread(m_hThread, &exitCode) && exitCode == STILL_ACTIVE)
        AudioTrace(0, L"CMMSoundPlay::Destroy beep thread still working 0x%x, dwExitCode %d", HandleWord(m_hThread),
                   static_cast<int>(exitCode));
    // The thread takes m_lock on its way out, so calling this with the lock held, or from the play
    // thread itself, would never return.
    WaitForSingleObject(m_hThread, INFINITE);
    GetExitCodeThread(m_hThread, &exitCode);
    AudioTrace(0, L"CMMSoundPlay::Destroy beep thread exit 0x%x dwExitCode %d", HandleWord(m_hThread),
               static_cast<int>(exitCode));
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return 1;
}

void CMMSoundPlay::ForgetThread()
{
    // StartPlay comes here once the thread has cleared its working flag or has exited, so the wait
    // is short.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

unsigned __stdcall CMMSoundPlay::ThreadProc(void* self)
{
    static_cast<CMMSoundPlay*>(self)->PlayFunc();
    return 0;
}

void CMMSoundPlay::PlayFunc()
{
    Play play = {};
    int ready = 0;
    {
        CAudioAutoLock hold(m_lock);
        if (!FormatSet())
            AudioTrace(0, L"CMMSoundPlay::PlayFunc() not initialize error");
        else if (m_wState == SOUND_PLAY_READY) {
            m_wState = SOUND_PLAY_PLAYING;
            ready = 1;
            // Settings are gathered under one lock, so a setter called during the play cannot
            // change its format midway. The timestamp step is ticks per ms times interval: 8 x 20
            // gives 160.
            play = {m_sounds[m_nCurrentSlot],
                    m_pOwner,
                    m_nPlayIndex,
                    m_payloadType,
                    m_nIntervalMs,
                    m_nBytesPerPacket,
                    static_cast<uint32_t>(m_nTimestampPerMs) * static_cast<uint32_t>(m_nIntervalMs)};
        }
    }
    AudioTrace(0, L"CMMSoundPlay::PlayFunc begin to play beep, readyToPlay %d", ready);
    if (ready)
        PlayPackets(play);
    {
        CAudioAutoLock hold(m_lock);
        // A stopping state set during the play is kept, so Stop holds until Reset.
        if (m_wState == SOUND_PLAY_PLAYING)
            m_wState = SOUND_PLAY_IDLE;
        m_bThreadWorking = 0;
    }
    AudioTrace(0, L"CMMSoundPlay::PlayFunc play beep Exit");
}

void CMMSoundPlay::PlayPackets(const Play& play)
{
    // Whole packets only: a remainder shorter than one packet is not played.
    size_t packets = play.sound.size() / static_cast<size_t>(play.bytesPerPacket);
    // Chosen once per play, so all its packets belong to one RTP stream.
    uint32_t ssrc = kSsrcBase + static_cast<uint32_t>(AudioRand() % 100);
    for (size_t i = 0; i < packets; i++) {
        // The wait both paces the packets and reacts to Stop at once. It precedes the first packet
        // too, so 10 packets of 20 ms take about 200 ms.
        if (WaitForSingleObject(m_hStopEvent, static_cast<DWORD>(play.intervalMs)) == WAIT_OBJECT_0) {
            AudioTrace(0, L"Quit audio play thread");
            break;
        }
        // Sequence and timestamp run on from one play to the next. They need no lock, as StartPlay
        // collects the old thread before making another.
        m_wSequence++;
        m_dwTimestamp += play.timestampStep;
        std::unique_ptr<CRTPFrame> packet(BuildRTPPacket(play, play.sound.data() + i * play.bytesPerPacket, ssrc));
        // If no packet could be built, the sequence number has already advanced, so the gap looks
        // like a lost packet.
        if (packet && packet->data && play.owner && play.playIndex != -1)
            play.owner->ReceivedRTPPacket(packet->data, static_cast<int>(packet->length), play.playIndex);
        if (GetState() != SOUND_PLAY_PLAYING)
            break;
    }
}

// RTP header (version 2, no padding, extension or CSRC, marker 0) with the
// current sequence number and timestamp, then bytesPerPacket of payload.
CRTPFrame* CMMSoundPlay::BuildRTPPacket(const Play& play, const uint8_t* payload, uint32_t ssrc)
{
    auto frame = new (std::nothrow) CRTPFrame(nullptr, RTP_HEADER_BYTES + play.bytesPerPacket);
    // Returned as it is, null or without a buffer; PlayPackets checks for both and frees the
    // frame.
    if (!frame || !frame->data)
        return frame;
    uint8_t* at = frame->data;
    at[0] = kRtpVersion2;
    at[1] = static_cast<uint8_t>(play.payloadType & 0x7F);
    Put16(at + 2, m_wSequence);
    Put32(at + 4, m_dwTimestamp);
    Put32(at + 8, ssrc);
    // The caller counts whole packets only, so bytesPerPacket bytes are always there to read.
    std::memcpy(at + RTP_HEADER_BYTES, payload, play.bytesPerPacket);
    return frame;
}
