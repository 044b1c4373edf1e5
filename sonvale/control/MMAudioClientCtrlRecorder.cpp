// The audio controller's recorder feed and its three winmm timers: the shared
// recording block of the session, the 120 ms detect tick that follows the
// outside recorder's status (through the volume panel's thread), the 30 ms
// silence markers of the own channel, the 60 ms lone-packet check, and the
// mixed playout coded with iLBC for the recorder.
//
// Threads: the timer procs run on winmm's timer thread, OnMixedPlayout on the
// engine's audio thread, the feed switch on the panel's thread, set-up and
// release on the session and host threads. m_lock guards the block and the
// coder; timers are stopped before it is taken, never under it (a timer's
// callback may be waiting for it, and the stop waits for the callback).
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// A teardown that waits longer for the session callbacks says which.
constexpr DWORD kLongTeardownWaitMs = 3000;

constexpr UINT kDetectPeriod = 120;
constexpr UINT kRecorderPeriod = 30;
constexpr UINT kSendPeriod = 60;
// Every fourth detect tick checks the playback device.
constexpr uint32_t kDeviceCheckEvery = 480;

constexpr int kMixedBlockSamples = 160;  // 10 ms at 16 kHz
constexpr int kDecimatedBlockSamples = kMixedBlockSamples / 2;
constexpr int kDecimatedBlocks = 3;      // one 30 ms iLBC frame
constexpr unsigned kOwnChannel = 0;
constexpr unsigned kMixedChannel = 1;
constexpr unsigned kMarkerType = 1;
constexpr unsigned kMarkerBytes = 4;
constexpr int kSessionFlagMode = 2;
constexpr unsigned kClientStateConfigured = 2;
constexpr unsigned kClientStateEnded = 0;

// While the feed is on at join, the engine's send start is retried this
// often, 100 ms apart.
constexpr int kSendStartRetries = 10;
constexpr DWORD kSendStartRetryMs = 100;

constexpr int kMixedTraceEvery = 300;
std::atomic<int> g_mixedSizeTraces{0};

unsigned ScaledLevel(int level)
{
    return static_cast<unsigned>(level * 16384 / 9);
}

} // namespace

// ---- Timers ----

// A timer that cannot be set up is traced and left off: 0. It is set up
// under m_lock, so that a teardown that began first refuses it and one that
// begins after finds it running and stops it (setting up waits for no
// callback; the stop does, and runs outside the lock).
int CMMAudioClientCtrl::StartTimer(MMTimerRecord& timer, UINT period, LPTIMECALLBACK proc)
{
    if (timer.running)
        return 1;
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
        AudioTrace(0, L"time get device caps erro , can not create timer");
        return 0;
    }
    EnterControllerLock();
    if (m_bTearingDown) {
        LeaveControllerLock();
        AudioTrace(0, L"%ls: teardown has begun, the %u ms timer is not started", m_pszCtrlName, period);
        return 0;
    }
    timer.delay = period;
    timer.resolution = period;
    timeBeginPeriod(period);
    // Synchronous kill: once the stop returns, no callback runs on this object.
    timer.id = timeSetEvent(period, period, proc, reinterpret_cast<DWORD_PTR>(this),
                            TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (timer.id == 0)
        timeEndPeriod(period);
    else
        timer.running = 1;
    LeaveControllerLock();
    return timer.running;
}

void CMMAudioClientCtrl::StopTimer(MMTimerRecord& timer)
{
    if (!timer.running)
        return;
    timeKillEvent(timer.id);
    timeEndPeriod(timer.resolution);
    timer.id = 0;
    timer.running = 0;
}

int CMMAudioClientCtrl::StartDetectTimer()
{
    return StartTimer(m_detectTimer, kDetectPeriod, &DetectTimerProc);
}

int CMMAudioClientCtrl::StopDetectTimer()
{
    StopTimer(m_detectTimer);
    return 0;
}

int CMMAudioClientCtrl::StartRecorderTimer()
{
    return StartTimer(m_recorderTimer, kRecorderPeriod, &RecorderTimerProc);
}

int CMMAudioClientCtrl::StopRecorderTimer()
{
    StopTimer(m_recorderTimer);
    return 1;
}

int CMMAudioClientCtrl::StartSendTimer()
{
    return StartTimer(m_sendTimer, kSendPeriod, &SendTimerProc);
}

int CMMAudioClientCtrl::StopSendTimer()
{
    StopTimer(m_sendTimer);
    return 1;
}

void CMMAudioClientCtrl::StopAllTimers()
{
    StopRecorderTimer();
    StopDetectTimer();
    StopSendTimer();
}

void CALLBACK CMMAudioClientCtrl::DetectTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* self = reinterpret_cast<CMMAudioClientCtrl*>(user);
    if (!self)
        return;
    self->DetectRecorderStatus();
    self->m_dwDetectClock += kDetectPeriod;
    self->PostToPanel(MM_PANEL_RESET_CHANNELS, 0);
    if (self->m_dwDetectClock % kDeviceCheckEvery == 0)
        self->CheckPlaybackDeviceActivity();
}

void CALLBACK CMMAudioClientCtrl::RecorderTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    if (auto* self = reinterpret_cast<CMMAudioClientCtrl*>(user))
        self->WriteRecorderMarker();
}

void CALLBACK CMMAudioClientCtrl::SendTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    if (auto* self = reinterpret_cast<CMMAudioClientCtrl*>(user))
        self->SendBufferedFrame();
}

// Timer threads touch only the panel's handle, read once: the panel may go
// meanwhile, and a post to a window that is gone does nothing.
void CMMAudioClientCtrl::PostToPanel(uint32_t id, LPARAM value)
{
    HWND panel = m_hPanelWnd;
    PostMmNotification(panel, id, value);
}

// ---- Join and teardown ----

void CMMAudioClientCtrl::BeginTeardown()
{
    EnterControllerLock();
    m_bTearingDown = 1;
    m_hostLine->Close();
    LeaveControllerLock();
}

// A callback of the session torn down that still tells the host holds the
// old line, closed.
void CMMAudioClientCtrl::EndTeardown()
{
    EnterControllerLock();
    m_bTearingDown = 0;
    if (!m_hostLine->IsOpen())
        m_hostLine = std::make_shared<CHostLine>();
    LeaveControllerLock();
}

bool CMMAudioClientCtrl::TeardownBegun()
{
    EnterControllerLock();
    bool begun = m_bTearingDown != 0;
    LeaveControllerLock();
    return begun;
}

void CMMAudioClientCtrl::EnterControllerLock() const
{
    EnterCriticalSection(&m_lock);
}

void CMMAudioClientCtrl::LeaveControllerLock() const
{
    LeaveCriticalSection(&m_lock);
}

// A callback under way may be waiting for this thread: the join sets the
// panel's mute box, a window of the host's thread. Messages sent to this
// thread's windows are served while it waits; a callback waits for nothing
// else that teardown holds (it tells the host only once out of its gate).
void CMMAudioClientCtrl::BeginTeardownAfterCallbacks()
{
    BeginTeardown();
    ReleaseWaitingSender();
    const DWORD started = GetTickCount();
    bool traced = false;
    while (OtherCallbacksUnderWay()) {
        if (!traced && GetTickCount() - started >= kLongTeardownWaitMs) {
            TraceCallbacksWaitedFor();
            traced = true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (traced)
        AudioTrace(0, L"%ls: teardown waited %u ms for the session callbacks", m_pszCtrlName,
                   static_cast<unsigned>(GetTickCount() - started));
}

// A callback on this thread is the one teardown was called from.
bool CMMAudioClientCtrl::OtherCallbacksUnderWay()
{
    const DWORD self = GetCurrentThreadId();
    EnterControllerLock();
    bool others = std::any_of(m_callbacks.begin(), m_callbacks.end(),
                              [self](const CallbackUnderWay& callback) { return callback.thread != self; });
    LeaveControllerLock();
    return others;
}

void CMMAudioClientCtrl::TraceCallbacksWaitedFor()
{
    const DWORD self = GetCurrentThreadId();
    EnterControllerLock();
    std::vector<CallbackUnderWay> callbacks = m_callbacks;
    LeaveControllerLock();
    for (const CallbackUnderWay& callback : callbacks) {
        if (callback.thread != self)
            AudioTrace(0, L"%ls: teardown waits for the %ls callback on thread %u", m_pszCtrlName,
                       callback.what ? callback.what : L"data", static_cast<unsigned>(callback.thread));
    }
}

// The sender's result is then 0, whatever the host's handler returns.
void CMMAudioClientCtrl::ReleaseWaitingSender()
{
    if ((InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) != ISMEX_SEND)
        return;
    AudioTrace(0, L"%ls: teardown inside a message sent by another thread, the sender is answered first",
               m_pszCtrlName);
    ReplyMessage(0);
}

void CMMAudioClientCtrl::ResetVoiceCounters()
{
    EnterControllerLock();
    m_lastPackageHeader = {};
    m_wKeepAliveCounter = 0;
    // Nothing was sent yet: the recorder hears silence markers until voice comes.
    m_bSilence = 1;
    m_nLoneTicks = 0;
    LeaveControllerLock();
}

CKzILBCCodec* CMMAudioClientCtrl::NewRecordCoder()
{
    return new (std::nothrow) CKzILBCCodec;
}

// The block, once made, stays for the controller's life: the host may hold
// its object (MmGetMapHandle), so a rejoin configures the same one again.
void CMMAudioClientCtrl::InitMapConfigure()
{
    AudioTrace(1, L"[InitMapConfigure] - Begin InitMapConfigure");
    EnterControllerLock();
    if (!m_pRecordCoder)
        m_pRecordCoder = NewRecordCoder();
    if (m_pMapfile) {
        m_pMapfile->SetClientState(kClientStateConfigured);
        m_pMapfile->SetClientConfigured(1);
        m_pMapfile->SetClientValue(m_dwClientValue);
        LeaveControllerLock();
        AudioTrace(1, L"[InitMapConfigure] - Leave....");
        return;
    }
    CKzMapFile* map = new (std::nothrow) CKzMapFile;
    RecordingBlock* block = nullptr;
    if (map && map->Open()) {
        block = map->MapView(kSessionFlagMode, 0);
        map->SetClientState(kClientStateConfigured);
        map->SetClientConfigured(1);
        map->SetSessionFlag(kSessionFlagMode, 1, 0);
    } else if (map && map->Create()) {
        block = map->MapView(kSessionFlagMode, 0);
        map->SetClientState(kClientStateConfigured);
    }
    // Without a block there is nothing to feed: no map file at all.
    if (!block) {
        delete map;
        map = nullptr;
    }
    if (map) {
        map->SetClientConfigured(1);
        map->SetClientValue(m_dwClientValue);
    }
    m_pMapfile = map;
    LeaveControllerLock();
    AudioTrace(1, L"[InitMapConfigure] - Leave....");
}

// At join, after InitMapConfigure: a recorder that already records gets the
// feed at once rather than at the next detect tick, and the engine must then
// be sending before the join goes on. The block is read under m_lock, as
// teardown may release it meanwhile; the feed is switched outside it. A
// teardown that begins during a pause between retries ends them: the
// microphone it closes stays closed.
void CMMAudioClientCtrl::StartRecorderFeedAtJoin()
{
    m_bRecorderFeed = 0;
    InitMapConfigure();
    int status = RecorderStatus();
    if (status)
        SetRecorderActive(status);
    for (int i = 0; i < kSendStartRetries && m_bRecorderFeed && m_pAudioGIPSChannel &&
                    !m_pAudioGIPSChannel->IsSending();
         ++i) {
        WaitBeforeSendRetry();
        if (!FeedStillWanted()) {
            AudioTrace(0, L"%ls: teardown has begun or the feed ended, the send start is not retried", m_pszCtrlName);
            break;
        }
        m_pAudioGIPSChannel->StartRecord();
    }
    EnterControllerLock();
    if (m_pMapfile)
        m_pMapfile->SetClientConfigured(1);
    LeaveControllerLock();
}

void CMMAudioClientCtrl::WaitBeforeSendRetry()
{
    Sleep(kSendStartRetryMs);
}

bool CMMAudioClientCtrl::FeedStillWanted()
{
    EnterControllerLock();
    bool wanted = m_bRecorderFeed && !m_bTearingDown;
    LeaveControllerLock();
    return wanted;
}

void CMMAudioClientCtrl::ReleaseMapFile()
{
    EnterControllerLock();
    if (m_pMapfile) {
        m_pMapfile->Close();
        delete m_pMapfile;
        m_pMapfile = nullptr;
    }
    LeaveControllerLock();
}

// A join on the session's thread may be using the block meanwhile: from the
// start of teardown it switches nothing on, and the block is read and
// marked under m_lock.
void CMMAudioClientCtrl::EndMapConfigure()
{
    AudioTrace(1, L"%ls::EndMapConfigure() enter", m_pszCtrlName);
    BeginTeardown();
    StopAllTimers();
    if (!HeldBlock()) {
        AudioTrace(0, L"m_pMapfile == NULL return ");
        return;
    }
    StopRecorderFeed();
    EnterControllerLock();
    if (m_pMapfile) {
        m_pMapfile->SetSessionFlag(kSessionFlagMode, 1, 0);
        m_pMapfile->SetClientState(kClientStateEnded);
        m_pMapfile->SetSessionFlag(kSessionFlagMode, 0, 0);
        m_pMapfile->SetClientConfigured(0);
    }
    delete m_pRecordCoder;
    m_pRecordCoder = nullptr;
    LeaveControllerLock();
    ReleaseMapFile();
    AudioTrace(1, L"%ls::EndMapConfigure() leave", m_pszCtrlName);
}

CKzMapFile* CMMAudioClientCtrl::HeldBlock()
{
    EnterControllerLock();
    CKzMapFile* map = m_pMapfile;
    LeaveControllerLock();
    return map;
}

// ---- Recorder status and feed ----

int CMMAudioClientCtrl::RecorderStatus()
{
    EnterControllerLock();
    int status = m_pMapfile ? static_cast<int>(m_pMapfile->GetRecorderStatus()) : 0;
    LeaveControllerLock();
    return status;
}

// On the timer thread: the panel's thread switches the feed.
int CMMAudioClientCtrl::DetectRecorderStatus()
{
    int status = RecorderStatus();
    if (status == m_bRecorderFeed)
        return 1;
    AudioTrace(0, L"%ls::DetectRecorderStatus() result == %d", m_pszCtrlName, status);
    PostToPanel(MM_PANEL_RECORDER_STATUS, status);
    return 1;
}

// A switch the detect tick asked for before the session ended may come after:
// without a joined session there is nothing to feed, and the microphone stays
// closed.
int CMMAudioClientCtrl::SetRecorderActive(int on)
{
    if (on && !m_bRecorderFeed && (!m_bEnrool || !HoldsSession())) {
        AudioTrace(0, L"%ls::SetRecorderActive() no session joined, the feed stays off", m_pszCtrlName);
        return m_bRecorderFeed;
    }
    if (on && !m_bRecorderFeed) {
        StartRecorderFeed();
        StartRecorderTimer();
    } else if (!on && m_bRecorderFeed) {
        StopRecorderTimer();
        StopRecorderFeed();
    }
    return m_bRecorderFeed;
}

// While the feed is on the engine sends (SetRecord), whether or not the user
// speaks, and its mixed playout comes to OnMixedPlayout.
//
// The join switches the feed on the session's thread while teardown may
// begin on another: once it has begun the feed stays off. The engine is
// switched outside m_lock (stopping it waits for callbacks that take the
// lock), so a teardown that begins while the feed starts is looked for
// again after, and the feed goes off as teardown found it.
void CMMAudioClientCtrl::StartRecorderFeed()
{
    EnterControllerLock();
    bool refused = m_bTearingDown != 0;
    if (!refused) {
        m_bRecorderFeed = 1;
        if (m_pMapfile)
            m_pMapfile->SetSessionFlag(kSessionFlagMode, 1, 0);
    }
    LeaveControllerLock();
    if (refused) {
        AudioTrace(0, L"%ls::StartRecorderFeed() teardown has begun, the feed stays off", m_pszCtrlName);
        return;
    }
    SetRecord(1);
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->EnableExternalMediaProcessing(1);
    if (TeardownBegun())
        StopRecorderFeed();
}

void CMMAudioClientCtrl::StopRecorderFeed()
{
    m_bRecorderFeed = 0;
    SetRecord(0);
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->EnableExternalMediaProcessing(0);
}

// Every 30 ms while the feed is on: a silence marker fills the own channel
// while no voice frame comes.
int CMMAudioClientCtrl::WriteRecorderMarker()
{
    EnterControllerLock();
    if (m_pMapfile && m_bSilence == 1) {
        uint8_t marker[kMarkerBytes];
        uint32_t word = SilenceFrameMarker;
        for (unsigned i = 0; i < kMarkerBytes; ++i)
            marker[i] = static_cast<uint8_t>(word >> (8 * i));
        m_pMapfile->WriteShareEntry(marker, 0, RecorderMarkerType(), kMarkerBytes);
    }
    LeaveControllerLock();
    return 1;
}

unsigned CMMAudioClientCtrl::RecorderMarkerType() const
{
    return kMarkerType;
}

// The engine's mix, 10 ms at 16 kHz per call, taken down to 8 kHz without a
// filter and coded in 30 ms iLBC frames for the recorder's mixed channel.
void CMMAudioClientCtrl::OnMixedPlayout(int, const short* samples, int count, int)
{
    if (count != kMixedBlockSamples || !samples) {
        if (AudioTraceThinned(g_mixedSizeTraces, kMixedTraceEvery))
            AudioTrace(0, L"Record error size %d ", count);
        return;
    }
    if (!m_bRecorderFeed)
        return;
    EnterControllerLock();
    if (m_bRecorderFeed && m_pMapfile && m_pAudioGIPSChannel)
        CodeMixedBlock(samples);
    LeaveControllerLock();
}

// Under m_lock.
void CMMAudioClientCtrl::CodeMixedBlock(const short* samples)
{
    if (m_nDecimatedBlocks < 0 || m_nDecimatedBlocks >= kDecimatedBlocks)
        m_nDecimatedBlocks = 0;
    short* block = m_decimated + kDecimatedBlockSamples * m_nDecimatedBlocks;
    for (int i = 0; i < kDecimatedBlockSamples; ++i)
        block[i] = samples[2 * i];
    ++m_nDecimatedBlocks;
    unsigned value = ScaledLevel(m_pAudioGIPSChannel->GetOutputLevel());
    if (m_nDecimatedBlocks < kDecimatedBlocks)
        return;
    if (m_pRecordCoder) {
        uint8_t coded[RECORDING_PAYLOAD_BYTES];
        unsigned codedLength = 0;
        if (m_pRecordCoder->EncodeWithVad(m_decimated, &codedLength, coded, 0) == KZ_CODEC_OK)
            m_pMapfile->WriteChannelEntry(coded, value, kMixedChannel, AUDIO_CODEC_ILBC, codedLength);
        else if (AudioTraceThinned(g_mixedSizeTraces, kMixedTraceEvery))
            AudioTrace(0, L"Record error, the mixed block was not coded");
    }
    m_nDecimatedBlocks = 0;
}

// ---- Short-lived readers and accessors ----

int CMMAudioClientCtrl::CheckRecorderRunning(unsigned* device)
{
    AudioTrace(1, L"check Recorder Running");
    CKzMapFile map;
    if (map.OpenForReading() && map.MapView(0, 0)) {
        if (device)
            *device = map.GetRecorderDevice();
        map.Close();
        return 1;
    }
    map.Close();
    AudioTrace(1, L"check Record Running Leave.... result == %d", 0);
    return 0;
}

int CMMAudioClientCtrl::GetRecorderdeviceInfoFromMap()
{
    int result = m_pMapfile && m_pMapfile->GetRecorderDevice() == 0 ? 1 : 0;
    AudioTrace(0, L"[GetRecorderdeviceInfoFromMap] - Device is %d", result);
    return result;
}

int CMMAudioClientCtrl::GetMapRecorderStatus()
{
    return m_pMapfile ? static_cast<int>(m_pMapfile->IsRecorderRecording()) : 0;
}

void* CMMAudioClientCtrl::GetMapFile()
{
    return m_pMapfile;
}

void CMMAudioClientCtrl::SetRecorderSessionFlag(unsigned value)
{
    m_dwClientValue = value;
    if (m_pMapfile)
        m_pMapfile->SetClientValue(value);
}

// ---- Channel reset, send codec, send rate ----

// On the panel's thread after each detect tick.
int CMMAudioClientCtrl::ResetUnusedChannel()
{
    StopAgedPlayouts();
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->CheckIdlePlayback();
    return 1;
}

// Users silent for long give their playback index back, and its playout stops.
void CMMAudioClientCtrl::StopAgedPlayouts()
{
    uint32_t freed[MAX_SPEAKER_NUM];
    uint32_t freedCount = 0;
    if (!m_PlaybackChannelTable.Age(freed, &freedCount, 0))
        return;
    AudioTrace(20, L"Reset unused channel %d", static_cast<int>(freedCount));
    for (uint32_t i = 0; i < freedCount && i < MAX_SPEAKER_NUM; ++i)
        if (m_pAudioGIPSChannel && freed[i] < MAX_SPEAKER_NUM)
            m_pAudioGIPSChannel->StopPlayBack_Ex(static_cast<int>(freed[i]));
}

int CMMAudioClientCtrl::SetSendCodec(uint8_t codec)
{
    AudioTrace(0, L"CMMAudioClientCtrl::SetSendCodec %d", codec);
    m_byCodecMode = codec;
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->SetAudioCodec(codec);
    return 1;
}

// The ratio of packages received to the session's count; the hooks it
// calls do nothing in this controller.
void CMMAudioClientCtrl::OnSendRateCheck(uint32_t count)
{
    CSessionCallback callback(*this, L"send rate check");
    if (!callback.Entered())
        return;
    if (count == 0)
        return;
    uint32_t ratio = static_cast<uint32_t>(m_nReceivedPackages) / count;
    if (ratio >= 1 && m_nComparedRate == 0)
        OnDataRatioHigh();
    else if (ratio == 0)
        OnDataRatioLow();
}
