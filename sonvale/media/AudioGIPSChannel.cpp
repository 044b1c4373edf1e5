/*
 * Wraps one voice engine behind a process-wide singleton and carries audio both ways between it
 * and the current sink. Open creates the channels, picks one for sending and loads the codec
 * records; sending starts only with StartRecord. Received packets enter by playback index, start
 * that channel when needed and go to the engine, while packets the engine has coded come back
 * through SendPacket and go on to the sink with a level. Per-channel playing flags, the stop flags
 * and the device flags decide what runs, and CloseMediaDevice must undo an open while the opened
 * flag is still set.
 */
#include "AudioGIPSChannel.h"
#include "AudioTrace.h"
#include "MMClientCtrlImpl.h"

#include <cstring>
#include <new>

namespace {

CAudioGIPSChannel* g_pAudioGIPSChannel = nullptr;

const GIPSEngineFactory kKitFactory = {&GetNewVoiceEngineLib, &DeleteVoiceEngineLib};
// Read only when a wrapper is constructed, so a change here leaves a living wrapper as it is.
const GIPSEngineFactory* g_pEngineFactory = &kKitFactory;

constexpr int kVersionBytes = 1024;
// The counter runs from 0 to 12 and the packet that finds it at 12 reports, hence one more than
// the constant.
constexpr int kLevelReportSent = 12;       // every 13th sent packet
constexpr int kLevelReportReceived = 18;   // every 19th received packet
constexpr int kPlayFailureTraceEvery = 300;

struct CodecName {
    uint16_t id;
    const char* name;
    const wchar_t* setError;
};

// Names must match the engine's plname exactly, case included. Each id here also needs a case in
// CodecRecord, because InitCodec and SetSendCodecRecord dereference its result without a check.
const CodecName kCodecNames[] = {
    {GIPS_CODEC_ISAC, "ISAC", L"GIPS setSendcodec ISAC error"},
    {GIPS_CODEC_G723, "G723", L"GIPS setSendcodec G723 error"},
    {GIPS_CODEC_G729, "G729", L"GIPS setSendcodec G729 error"},
    {GIPS_CODEC_ILBC, "iLBC", L"GIPS setSendcodec iLBC error"},
};

const CodecName* FindCodec(uint16_t id)
{
    for (const CodecName& codec : kCodecNames)
        if (codec.id == id)
            return &codec;
    return nullptr;
}

} // namespace

// ---- Singleton ----

// A wrapper without an engine is no wrapper: callers see null.
CAudioGIPSChannel* CAudioGIPSChannel::MakeWrapper(CMMClientCtrlImpl* sink)
{
    CAudioGIPSChannel* wrapper = new (std::nothrow) CAudioGIPSChannel(sink);
    // The constructor cannot return a failure, so a missing engine is detected here. Deleting such
    // a wrapper is fine: it was never opened, and the destructor returns before it touches the
    // engine.
    if (wrapper && !wrapper->m_gipsVoiceEngine) {
        delete wrapper;
        return nullptr;
    }
    return wrapper;
}

void CAudioGIPSChannel::CreateInstance()
{
    // A second call changes nothing. After a failed creation the pointer stays null and Instance
    // tries again.
    if (!g_pAudioGIPSChannel)
        g_pAudioGIPSChannel = MakeWrapper(nullptr);
}

void CAudioGIPSChannel::DeleteInstance()
{
    AudioTrace(0, L"CAudioGIPSChannel::DeleteInstance() begin");
    delete g_pAudioGIPSChannel;
    g_pAudioGIPSChannel = nullptr;
    AudioTrace(0, L"CAudioGIPSChannel::DeleteInstance() end");
}

CAudioGIPSChannel* CAudioGIPSChannel::Instance(CMMClientCtrlImpl* sink)
{
    if (!g_pAudioGIPSChannel)
        g_pAudioGIPSChannel = MakeWrapper(sink);
    if (!g_pAudioGIPSChannel)
        return nullptr;
    // The sink is replaced on each call, even for an existing wrapper, so the last caller wins and
    // a null argument leaves no sink.
    g_pAudioGIPSChannel->m_pSink = sink;
    AudioTrace(0, L"CAudioGIPSChannel::Instance == 0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_pAudioGIPSChannel)));
    return g_pAudioGIPSChannel;
}

void CAudioGIPSChannel::SetEngineFactory(const GIPSEngineFactory* factory)
{
    g_pEngineFactory = factory ? factory : &kKitFactory;
}

CAudioGIPSChannel::CAudioGIPSChannel(CMMClientCtrlImpl* sink) : m_pSink(sink)
{
    for (int i = 0; i < GIPS_MAX_CHANNELS; i++) {
        // -1 marks an unused slot; the arrays have no initializers in the class, so they are
        // filled here.
        m_iChannelId[i] = -1;
        m_bPlaying[i] = 0;
        m_nIdleRounds[i] = 0;
    }
    m_gipsVoiceEngine = g_pEngineFactory->create();
    // The release function is kept beside the engine, so the engine goes back to the factory that
    // made it even if SetEngineFactory has been called since.
    m_releaseEngine = g_pEngineFactory->release;
    if (m_gipsVoiceEngine) {
        char version[kVersionBytes] = {};
        m_gipsVoiceEngine->GIPSVE_GetVersion(version, kVersionBytes);
        // Ends the text even if the engine filled the whole buffer, because the trace below reads
        // up to a zero byte.
        version[kVersionBytes - 1] = 0;
        AudioTrace(0, L"GIPS VERSION: %hs", version);
        m_nCodecCount = m_gipsVoiceEngine->GIPSVE_GetNofCodecs();
    }
    // Whichever thread constructs the wrapper becomes the loading thread that OnLoadingThread
    // tests for. If Instance has to make the wrapper, that is the thread of its caller.
    m_HoldThreadID = GetCurrentThreadId();
}

CAudioGIPSChannel::~CAudioGIPSChannel()
{
    // Channels are stopped and deleted while the engine still exists; only then is it terminated
    // and released. A failed terminate is traced and the release still follows.
    CloseMediaDevice();
    if (!m_gipsVoiceEngine)
        return;
    AudioTrace(0, L"GIPSVE_Terminate begin");
    if (m_gipsVoiceEngine->GIPSVE_Terminate() == -1)
        AudioTrace(0, L"ERROR:CAudioGIPSChannel::Close, GIPS applicataion terminate unsuccessfully.");
    AudioTrace(0, L"DeleteVoiceEngineLib begin");
    m_releaseEngine(m_gipsVoiceEngine);
    m_gipsVoiceEngine = nullptr;
    AudioTrace(0, L"GIPSVE_Terminate end");
}

void CAudioGIPSChannel::ReleaseSink(CMMClientCtrlImpl* sink)
{
    CMMClientCtrlImpl* expected = sink;
    // The exchange clears the sink only if it is still this controller. When a newer controller
    // has taken over, the old one leaves both the sink and the tap alone.
    if (!sink || !m_pSink.compare_exchange_strong(expected, nullptr))
        return;
    // The engine was given its own sink pointer for the tap, so clearing m_pSink is not enough.
    // The flag drops only when the engine accepts, so it keeps matching the engine's state.
    if (m_bMediaTapOn && m_gipsVoiceEngine &&
        m_gipsVoiceEngine->GIPSVE_EnableExternalMediaProcessing(0, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, nullptr) != -1)
        m_bMediaTapOn = 0;
}

IRecordDataSink* CAudioGIPSChannel::RecordSink() const
{
    CMMClientCtrlImpl* sink = m_pSink;
    return sink ? static_cast<IRecordDataSink*>(sink) : nullptr;
}

// ---- Open and close ----

int CAudioGIPSChannel::Open(int vadLevel, int tapOn, int extraPlaybackChannels, int* extraChannelIdsOut)
{
    AudioTrace(0, L"CAudioGIPSChannel::Open enter");
    // Opening twice succeeds without doing anything: the arguments are ignored and
    // extraChannelIdsOut is not written.
    if (m_bOpened)
        return 1;
    if (!OpenMediaDevice(vadLevel, tapOn, extraPlaybackChannels, extraChannelIdsOut)) {
        AudioTrace(0, L"ERROR:CAudioGIPSChannel::Open(), Open mudia device false\n");
        return 0;
    }
    if (!InitCodec()) {
        AudioTrace(0, L"ERROR:CAudioGIPSChannel::Open(), Init codec false\n");
        return 0;
    }
    // Clears the playout-stop flag that an earlier CloseMediaDevice may have set; without this a
    // reopened wrapper would drop each received packet.
    StartPlayBack();
    m_bOpened = 1;
    AudioTrace(0, L"CAudioGIPSChannel::Open leave");
    return 1;
}

void CAudioGIPSChannel::InitVoiceEngine()
{
    // Initialisation happens once per wrapper. Closing deletes the channels but does not terminate
    // the engine, so a later open skips this step.
    if (m_bEngineInitialised)
        return;
    AudioTrace(0, L"before GIPSVE_Init()");
    int result = m_gipsVoiceEngine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    AudioTrace(0, L"end GIPSVE_Init()");
    if (result == -1)
        AudioTrace(0, L"CAudioGIPSChannel::CAudioGIPSChannel(), GIPS initialize unsuccessfully.");
    m_bEngineInitialised = 1;
}

int CAudioGIPSChannel::OpenMediaDevice(int vadLevel, int tapOn, int extra, int* extraChannelIdsOut)
{
    AudioTrace(0, L"CAudioGIPSChannel::OpenMediaDevice enter");
    if (!m_gipsVoiceEngine)
        return 0;
    InitVoiceEngine();
    m_nChannelCount = 0;
    // Indexes 0 to 7 take eight channels and the extras follow: extra = 2 gives 2 + 7 + 1 = 10,
    // the size of the arrays. Larger requests are cut to 10 and negative ones can go no lower than
    // 1.
    int toCreate = extra + GIPS_SEND_CHANNEL_INDEX + 1;
    if (toCreate > GIPS_MAX_CHANNELS)
        toCreate = GIPS_MAX_CHANNELS;
    if (toCreate < 1)
        toCreate = 1;
    AudioTrace(0, L"GIPS need to create channel NeedCreateChannelNum %d, include MAX_SPEAKER_NUM %d extendsPlayChannelNum %d",
               toCreate, static_cast<int>(MAX_SPEAKER_NUM), extra);
    // Ids are stored by m_nChannelCount, not by attempt, so the table has no gaps. If attempt 3
    // fails, the id from attempt 4 lands at index 3 and later channels move down by one too. Only
    // a failure of the first attempt fails the open.
    for (int attempt = 0; attempt < toCreate; attempt++) {
        int id = m_gipsVoiceEngine->GIPSVE_CreateChannel();
        if (id == -1) {
            AudioTrace(0, L"ERROR: GIPS create channel: \u00a1\u00be%d\u00a1\u00bf unsuccessfully.", attempt);
            if (attempt == 0)
                return 0;
            continue;
        }
        m_iChannelId[m_nChannelCount] = id;
        // The first channel is a stand-by for sending, used when too few channels are created to
        // reach index 7.
        if (attempt == 0)
            m_iChannelId_Record = id;
        m_nChannelCount++;
        // The count is already raised here, so the ninth channel (index 8) goes to slot 9 - 9 = 0
        // and the tenth to slot 1. At most two entries are written.
        if (m_nChannelCount > GIPS_SEND_CHANNEL_INDEX + 1 && extraChannelIdsOut)
            extraChannelIdsOut[m_nChannelCount - 9] = id;
    }
    if (m_nChannelCount > GIPS_SEND_CHANNEL_INDEX && m_iChannelId[GIPS_SEND_CHANNEL_INDEX] != -1) {
        m_iChannelId_Record = m_iChannelId[GIPS_SEND_CHANNEL_INDEX];
        AudioTrace(0, L"GIPS create channel: %d for just playback none", m_iChannelId_Record);
    } else {
        AudioTrace(0, L"GIPS create channel: for just playback none failure");
    }
    // Not yet open, so this leaves the tap off; the controllers switch it later.
    EnableExternalMediaProcessing(tapOn);
    // This and SilenceDetect work on m_iChannelId_Record, so they must come after the send channel
    // has been chosen.
    SetSendTransport();
    SilenceDetect(1, vadLevel);
    AudioTrace(0, L"CAudioGIPSChannel::OpenMediaDevice leave");
    return 1;
}

void CAudioGIPSChannel::SetSendTransport()
{
    if (m_iChannelId_Record == -1) {
        AudioTrace(0, L"ERROR:CAudioGIPSChannel::SetSendTransport(), GIPS set send transport unsuccessfully.");
        return;
    }
    m_gipsVoiceEngine->GIPSVE_SetSendTransport(m_iChannelId_Record, *this);
}

GIPS_CodecInst* CAudioGIPSChannel::CodecRecord(uint16_t codecId)
{
    // Returns the member itself, not a copy: InitCodec writes through this pointer and
    // SetSendCodecRecord reads through it.
    switch (codecId) {
    case GIPS_CODEC_ISAC: return &m_ISAC;
    case GIPS_CODEC_G723: return &m_G723;
    case GIPS_CODEC_G729: return &m_G729;
    case GIPS_CODEC_ILBC: return &m_iLBC;
    default: return nullptr;
    }
}

int CAudioGIPSChannel::InitCodec()
{
    AudioTrace(0, L"CAudioGIPSChannel::InitCodec() enter");
    for (int i = 0; i < m_nCodecCount; i++) {
        GIPS_CodecInst scratch = {};
        if (m_gipsVoiceEngine->GIPSVE_GetCodec(i, &scratch) == -1)
            continue;
        // The name is compared with strcmp next, so it must end inside its array. If the engine
        // lists a name twice, the later entry overwrites the earlier one.
        scratch.plname[sizeof scratch.plname - 1] = 0;
        for (const CodecName& codec : kCodecNames)
            if (std::strcmp(scratch.plname, codec.name) == 0)
                *CodecRecord(codec.id) = scratch;
    }
    // A new send channel starts with the engine's own codec: the label names
    // iLBC only once the engine took it, so a later SetAudioCodec(11) retries.
    m_wSendCodec = GIPS_CODEC_NONE;
    if (m_iChannelId_Record == -1) {
        AudioTrace(0, L"CAudioGIPSChannel::InitCodec() set codec error m_iChannelId_Record == -1");
        return 0;
    }
    // A refusal of iLBC does not fail the open. The label stays GIPS_CODEC_NONE and the channel
    // goes on with the codec it has.
    if (SetSendCodecRecord(GIPS_CODEC_ILBC) != -1)
        m_wSendCodec = GIPS_CODEC_ILBC;
    AudioTrace(0, L"CAudioGIPSChannel::InitCodec() leave");
    return 1;
}

// Hands the codec's record to the engine; -1 when the engine refused it or
// never offered it.
int CAudioGIPSChannel::SetSendCodecRecord(uint16_t codecId)
{
    // The id must be one from kCodecNames, since neither this pointer nor FindCodec's result is
    // tested. SetAudioCodec checks the id first.
    const GIPS_CodecInst* record = CodecRecord(codecId);
    int result = -1;
    if (record->plname[0])
        result = m_gipsVoiceEngine->GIPSVE_SetSendCodec(m_iChannelId_Record, record);
    else
        AudioTrace(0, L"ERROR:CAudioGIPSChannel, the engine offers no codec record %d", codecId);
    if (result == -1)
        AudioTrace(0, L"%ls", FindCodec(codecId)->setError);
    return result;
}

void CAudioGIPSChannel::CloseMediaDevice()
{
    if (!m_bOpened)
        return;
    // The order matters: CloseDevice switches the tap off through EnableExternalMediaProcessing,
    // which does nothing once m_bOpened is 0. So the flag is cleared last.
    StopPlayBack();
    StopRecord();
    CloseDevice();
    m_bOpened = 0;
    AudioTrace(0, L"close media Device");
}

void CAudioGIPSChannel::CloseDevice()
{
    AudioTrace(3, L"CAudioGIPSChannel::CloseDevice");
    // The tap goes off before the channels whose mix it receives are deleted.
    EnableExternalMediaProcessing(0);
    // Stops both directions on each channel whatever the flags say, which also covers the send
    // channel that StopPlayBack leaves playing. An engine error is traced and the loop goes on, so
    // that no channel is skipped.
    for (int i = 0; i < m_nChannelCount; i++) {
        int id = m_iChannelId[i];
        if (m_gipsVoiceEngine->GIPSVE_StopSend(id) == -1)
            AudioTrace(0, L"ERROR:CAudioGIPSChannel::Stop,  stop record unsuccessfully. %d", id);
        m_bPlaying[i] = 0;
        if (m_gipsVoiceEngine->GIPSVE_StopPlayout(id) == -1)
            AudioTrace(0, L"ERROR:CAudioGIPSChannel::Stop,  stop play out unsuccessfully. %d", id);
        if (m_gipsVoiceEngine->GIPSVE_DeleteChannel(id) == -1)
            AudioTrace(0, L"CAudioGIPSChannel::CloseDevice, delete GIPS channel unsuccessfully. %d", id);
        m_iChannelId[i] = -1;
    }
    // With no send channel and a count of 0, later calls to start sending or to play a packet end
    // at their range checks.
    m_iChannelId_Record = -1;
    m_nChannelCount = 0;
}

// ---- Codec ----

int CAudioGIPSChannel::SetAudioCodec(uint16_t codecId)
{
    AudioTrace(0, L"CAudioGIPSChannel::SetAudioCodec(%d) ", codecId);
    // Compares with the codec the engine last accepted, so a refused codec can be asked for again,
    // while the current one costs no stop and restart.
    if (codecId == m_wSendCodec)
        return 0;
    AudioTrace(0, L"CAudioGIPSChannel::SetAudioCodec(%d) begin", codecId);
    if (m_iChannelId_Record == -1) {
        AudioTrace(0, L"ERROR:CAudioGIPSChannel::SetAudioCodec() set codec error m_iChannelId_Record == -1");
        return 0;
    }
    // Sending pauses while the codec changes and resumes even if the new one is unknown or
    // refused. In that case both the old label and the old codec remain.
    int wasSending = !m_bSendStopped;
    if (wasSending)
        StopRecord();
    if (!FindCodec(codecId))
        AudioTrace(0, L"CAudioGIPSChannel::SetAudioCodec(%d) not support", codecId);
    else if (SetSendCodecRecord(codecId) != -1)
        m_wSendCodec = codecId;
    if (wasSending)
        StartRecord();
    return 0;
}

// ---- Sending ----

int CAudioGIPSChannel::IndexOfSendChannel() const
{
    for (int i = 0; i < m_nChannelCount; i++)
        if (m_iChannelId[i] == m_iChannelId_Record)
            return i;
    // -1 also comes back when no channels exist; StartPlayBack and StopPlayBackIndex both reject
    // it as out of range.
    return -1;
}

int CAudioGIPSChannel::StartRecord()
{
    if (!m_bSendStopped)
        return 1;
    // StartPlayBack(index) takes m_lock again below, so the lock has to allow re-entry by the same
    // thread.
    CAudioAutoLock guard(m_lock);
    if (m_iChannelId_Record == -1)
        return 0;
    // Failure to play the send channel is only traced; sending is attempted all the same.
    if (StartPlayBack(IndexOfSendChannel()))
        AudioTrace(0, L"CAudioGIPSChannel::StartRecord startplayout for channel_playbackNone %d  OK", m_iChannelId_Record);
    else
        AudioTrace(0, L"CAudioGIPSChannel::StartRecord startplayout for channel_playbackNone %d  failure", m_iChannelId_Record);
    int result = m_gipsVoiceEngine->GIPSVE_StartSend(m_iChannelId_Record);
    AudioTrace(0, L"m_gipsVoiceEngine->GIPSVE_StartSend %d ", result);
    // Any result but 0 counts as failure here and leaves m_bSendStopped at 1, so the next call
    // tries again.
    if (result != 0)
        return 0;
    m_bSendStopped = 0;
    return 1;
}

int CAudioGIPSChannel::StopRecord()
{
    if (m_bSendStopped)
        return 1;
    CAudioAutoLock guard(m_lock);
    // Set before the engine is asked, so the wrapper counts as not sending even if there is no
    // channel or the engine fails to stop.
    m_bSendStopped = 1;
    if (m_iChannelId_Record == -1)
        return 0;
    int result = m_gipsVoiceEngine->GIPSVE_StopSend(m_iChannelId_Record);
    AudioTrace(0, L"m_gipsVoiceEngine->GIPSVE_StopSend %d ", result);
    return 1;
}

// ---- Playout ----

void CAudioGIPSChannel::StartPlayBack()
{
    if (!OnLoadingThread())
        AudioTrace(20, L"CAudioGIPSChannel::StartPlayBack Can not call in Other Thread,m_HoldThreadID is %d, current threadID is %d",
                   static_cast<int>(m_HoldThreadID), static_cast<int>(GetCurrentThreadId()));
    CAudioAutoLock guard(m_lock);
    // Only permits playout. No channel starts here; each one starts when ReceivedRTPPacket or
    // StartRecord asks for its index.
    m_bPlayoutStopped = 0;
    AudioTrace(0, L"GIPS start playout");
}

int CAudioGIPSChannel::StartPlayBack(int index)
{
    if (index < 0 || index >= m_nChannelCount || m_bPlayoutStopped)
        return 0;
    // Comes before the thread test, so another thread asking for a channel that already plays gets
    // 1 without a trace.
    if (m_bPlaying[index])
        return 1;
    if (!OnLoadingThread()) {
        AudioTrace(20, L"CAudioGIPSChannel::StartPlayBack %i Can not call in Other Thread,m_HoldThreadID is %d, current threadID is %d",
                   index, static_cast<int>(m_HoldThreadID), static_cast<int>(GetCurrentThreadId()));
        return 0;
    }
    CAudioAutoLock guard(m_lock);
    // Tested again under the lock, because the flag may have changed since the first look. On
    // engine failure it stays 0 and the next packet for this index tries again.
    if (!m_bPlaying[index]) {
        if (m_gipsVoiceEngine->GIPSVE_StartPlayout(m_iChannelId[index]) != -1) {
            m_bPlaying[index] = 1;
            AudioTrace(20, L"CAudioGIPSChannel::StartPlayBack, start playout %d audio data successfully.", index);
        } else {
            AudioTrace(20, L"ERROR:CAudioGIPSChannel::StartPlayBack, start playout %d audio data unsuccessfully.", index);
        }
    }
    return m_bPlaying[index];
}

void CAudioGIPSChannel::StopPlayBack()
{
    if (!OnLoadingThread()) {
        AudioTrace(20, L"CAudioGIPSChannel::StopPlayBack Can not call in Other Thread, m_HoldThreadID is %d, current thread is %d",
                   static_cast<int>(m_HoldThreadID), static_cast<int>(GetCurrentThreadId()));
        return;
    }
    AudioTrace(0, L"GIPS stop PlayOut");
    CAudioAutoLock guard(m_lock);
    // Set before the channels are stopped, so that a packet arriving meanwhile cannot start one
    // again through StartPlayBack(index).
    m_bPlayoutStopped = 1;
    for (int i = 0; i < m_nChannelCount; i++) {
        // The send channel plays on even though the calls below are forced; CloseDevice or
        // SetPlaybackDeviceStatus(0) stops it.
        if (m_iChannelId[i] == m_iChannelId_Record) {
            AudioTrace(0, L"CAudioGIPSChannel::StopPlayBack_Ex need not stop record channel playback %d", i);
            continue;
        }
        StopPlayBackIndex(i, true);
    }
}

void CAudioGIPSChannel::StopPlayBack_Ex(int index)
{
    StopPlayBackIndex(index, false);
}

// The plain form leaves the send channel playing; the forced form stops it too.
void CAudioGIPSChannel::StopPlayBackIndex(int index, bool force)
{
    if (index < 0 || index >= m_nChannelCount)
        return;
    if (!OnLoadingThread()) {
        AudioTrace(20, L"CAudioGIPSChannel::StopPlayBack_Ex %d Can not call in Other Thread", index);
        return;
    }
    if (!force && m_iChannelId[index] == m_iChannelId_Record) {
        AudioTrace(0, L"CAudioGIPSChannel::StopPlayBack_Ex %d need not stop record channel playback %d", index,
                   m_iChannelId_Record);
        return;
    }
    CAudioAutoLock guard(m_lock);
    if (!m_bPlaying[index])
        return;
    // Cleared whatever the engine answers, so a later StartPlayBack(index) asks the engine again
    // instead of trusting an old flag.
    m_bPlaying[index] = 0;
    if (m_gipsVoiceEngine->GIPSVE_StopPlayout(m_iChannelId[index]) != -1)
        AudioTrace(20, L"CAudioGIPSChannel::StopPlayBack_Ex, stop playout %d audio data successfully.", index);
    else
        AudioTrace(20, L"ERROR:CAudioGIPSChannel::StopPlayBack_Ex, stop playout %d audio data unsuccessfully.", index);
}

// ---- Devices ----

int CAudioGIPSChannel::SetSoundDevices(int waveInId, int waveOutId)
{
    if (m_gipsVoiceEngine)
        m_gipsVoiceEngine->GIPSVE_SetSoundDevices(waveInId, waveOutId, 0, 0, 0);
    return 1;
}

void CAudioGIPSChannel::SetPlaybackDeviceStatus(int on)
{
    CAudioAutoLock guard(m_lock);
    if (!on) {
        int wasOn = m_bPlaybackDeviceOn;
        m_bPlaybackDeviceOn = 0;
        if (!wasOn)
            return;
        AudioTrace(0, L"CAudioGIPSChannel::SetPlaybackDeviceStatus() %d, Stop Playback ", on);
        // With the device off the send channel is stopped as well, hence the forced form for each
        // index.
        for (int i = 0; i < m_nChannelCount; i++)
            StopPlayBackIndex(i, true);
        return;
    }
    if (m_bPlaybackDeviceOn) {
        m_bPlaybackDeviceOn = on;
        return;
    }
    AudioTrace(0, L"CAudioGIPSChannel::SetPlaybackDeviceStatus() %d, Start Playback ", on);
    if (!m_bPlayoutStopped)
        StartPlayBack();
    // Only the send channel is restarted by hand, and only while sending, since no received packet
    // is sure to start it. The others start again with their next packet.
    if (m_iChannelId_Record != -1 && !m_bSendStopped && m_nChannelCount > 0) {
        int index = IndexOfSendChannel();
        StopPlayBackIndex(index, true);
        if (StartPlayBack(index))
            AudioTrace(0, L"CAudioGIPSChannel::SetPlaybackDeviceStatus RE startplayout for channel_playbackNone %d  OK", m_iChannelId_Record);
        else
            AudioTrace(0, L"CAudioGIPSChannel::SetPlaybackDeviceStatus RE startplayout for channel_playbackNone %d  failure", m_iChannelId_Record);
    }
    // Raised last: until then ReceivedRTPPacket drops packets, so they cannot start channels
    // halfway through the change.
    m_bPlaybackDeviceOn = on;
}

void CAudioGIPSChannel::SetRecordDeviceStatus(int on)
{
    if (on == m_bRecordDeviceOn || m_iChannelId_Record == -1)
        return;
    // m_bSendStopped is left alone, so it keeps recording that sending is wanted. Off while
    // sending stops the engine's send, and the next on finds the flag still 0 and starts it again.
    m_bRecordDeviceOn = on;
    if (m_bSendStopped)
        return;
    CAudioAutoLock guard(m_lock);
    int stopResult = m_gipsVoiceEngine->GIPSVE_StopSend(m_iChannelId_Record);
    if (on) {
        int startResult = m_gipsVoiceEngine->GIPSVE_StartSend(m_iChannelId_Record);
        AudioTrace(0, L"CAudioGIPSChannel::SetRecordDeviceStatus() value = %d ReStart Record channel, stop result %d , start result %d",
                   on, stopResult, startResult);
    } else {
        AudioTrace(0, L"CAudioGIPSChannel::SetRecordDeviceStatus() value = %d stop Record channel, result %d", on, stopResult);
    }
}

// ---- Received packets and idle channels ----

void CAudioGIPSChannel::ReceivedRTPPacket(const void* packet, int length, int index)
{
    // Keeps the low byte, so a negative index cannot get below the table: -1 becomes 255 and fails
    // the range test, while 256 becomes 0.
    index &= 0xFF;
    if (m_bPlayoutStopped || !m_bPlaybackDeviceOn || index >= m_nChannelCount)
        return;
    StartPlayBack(index);
    // Playout may have been stopped since the first test, so the flag is read again. The result of
    // StartPlayBack is not used: a packet is offered to the engine even if its channel did not
    // start.
    if (m_bPlayoutStopped)
        return;
    int result;
    {
        // The inner block ends the lock before the sink is called further down; no sink may be
        // called with m_lock held.
        CAudioAutoLock guard(m_lock);
        result = m_gipsVoiceEngine->GIPSVE_ReceivedRTPPacket(m_iChannelId[index], packet, length);
    }
    // Only a packet the engine took keeps the channel from the idle check:
    // a stream it refuses throughout plays nothing.
    if (result == -1) {
        // The counter rises after the test, so failures 1, 301, 601 and so on are traced, not a
        // whole refused stream.
        if (m_nPlayFailures % kPlayFailureTraceEvery == 0)
            AudioTrace(0, L"GIPS received RTP packet can not be play %d", m_nPlayFailures);
        m_nPlayFailures++;
    } else {
        m_nIdleRounds[index] = 0;
    }
    // Refused packets count too. Packets 1 to 18 raise the counter, the 19th finds it at 18,
    // reports the output level and resets it.
    if (m_nReceivedPackets < kLevelReportReceived) {
        m_nReceivedPackets++;
        return;
    }
    int level = m_gipsVoiceEngine->GIPSVE_GetOutputLevel(-1);
    if (CMMClientCtrlImpl* sink = m_pSink)
        sink->OnSpeakerLevel(level);
    m_nReceivedPackets = 0;
}

void CAudioGIPSChannel::CheckIdlePlayback()
{
    for (int i = 0; i < m_nChannelCount; i++) {
        if (!m_bPlaying[i])
            continue;
        // Each call is one round, and a packet the engine accepts sets the count back to 0. Two
        // rounds without one stop the channel, but only at indexes 8 and 9; speakers and the send
        // channel are counted and left playing.
        m_nIdleRounds[i]++;
        if (m_nIdleRounds[i] >= 2 && i > GIPS_SEND_CHANNEL_INDEX)
            StopPlayBack_Ex(i);
    }
}

// ---- Sent packets ----

// Raises a voice frame reported as silence to level 1 and lowers a silence
// description to 0, by packet length (12 header bytes included).
int CAudioGIPSChannel::CorrectedLevel(int level, int length)
{
    if (m_wSendCodec == GIPS_CODEC_G723) {
        // The length test comes before the level, so a 16-byte packet gives 0 however loud the
        // input. At 36 bytes (12 + 24) a level of 0 becomes 1, and lengths between keep the
        // engine's level.
        if (length < 17)
            return 0;
        return length == 36 && level < 1 ? 1 : level;
    }
    if (m_wSendCodec != GIPS_CODEC_ILBC)
        return level;
    // The full voice packet depends on the accepted iLBC record: 12 + 38 = 50 bytes for pacsize
    // 160 and 12 + 50 = 62 for 240. Any other pacsize leaves the level unchanged.
    int voiceLength = m_iLBC.pacsize == 160 ? 50 : m_iLBC.pacsize == 240 ? 62 : -1;
    if (voiceLength < 0)
        return level;
    if (length < 26)
        return 0;
    return length == voiceLength && level < 1 ? 1 : level;
}

int CAudioGIPSChannel::SendPacket(int, const void* packet, int length)
{
    // The sink is loaded once and that copy is used throughout, because another thread may replace
    // or clear m_pSink between two reads.
    CMMClientCtrlImpl* sink = m_pSink;
    if (length < 0 || !sink)
        return 0;
    m_nInputLevel = CorrectedLevel(m_gipsVoiceEngine->GIPSVE_GetInputLevel(), length);
    // Each packet carries the codec label and its corrected level, while OnMicrophoneLevel gets
    // only the level of every 13th packet.
    sink->SendVoIPData(packet, length, m_wSendCodec, m_nInputLevel);
    if (m_nSentPackets < kLevelReportSent) {
        m_nSentPackets++;
        return 0;
    }
    sink->OnMicrophoneLevel(m_nInputLevel);
    m_nSentPackets = 0;
    return 0;
}

int CAudioGIPSChannel::SendRTCPPacket(int, const void*, int)
{
    // Nothing is forwarded to the sink; 0 is the same answer SendPacket gives.
    return 0;
}

// ---- Mixed-playout tap ----

int CAudioGIPSChannel::EnableExternalMediaProcessing(int on)
{
    if (!m_bOpened)
        return 0;
    // Asking for the current state returns that state, so off when already off gives 0, whereas a
    // real switch to off gives 1.
    if (on == m_bMediaTapOn)
        return m_bMediaTapOn;
    IRecordDataSink* sink = RecordSink();
    // Switching on needs a sink to receive the mix; switching off goes ahead without one.
    if (on && !sink) {
        AudioTrace(0, L"ERROR: GIPS GIPSVE_EnableExternalMediaProcessing(TRUE) PLAYBACK_ALL_CHANNELS_MIXED failure");
        return 0;
    }
    if (m_gipsVoiceEngine->GIPSVE_EnableExternalMediaProcessing(on ? 1 : 0, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0,
                                                                sink) == -1) {
        AudioTrace(0, on ? L"ERROR: GIPS GIPSVE_EnableExternalMediaProcessing(TRUE) PLAYBACK_ALL_CHANNELS_MIXED failure"
                         : L"ERROR: GIPS GIPSVE_EnableExternalMediaProcessing(FALSE) PLAYBACK_ALL_CHANNELS_MIXED failure");
        return 0;
    }
    // Changed only after the engine accepts, so a refused switch can be tried again instead of
    // ending at the equality test above.
    m_bMediaTapOn = on;
    AudioTrace(0, on ? L"GIPS GIPSVE_EnableExternalMediaProcessing(TRUE) PLAYBACK_ALL_CHANNELS_MIXED OK"
                     : L"GIPS GIPSVE_EnableExternalMediaProcessing(FALSE) PLAYBACK_ALL_CHANNELS_MIXED OK");
    return 1;
}

// ---- Voice processing ----

int CAudioGIPSChannel::EchoCancellation(int on)
{
    AudioTrace(2, L"CAudioGIPSChannel::EchoCancellation, bEnabled:%d", on);
    return m_gipsVoiceEngine->GIPSVE_SetECStatus(on ? 1 : 0);
}

void CAudioGIPSChannel::SetAGCEnable(int on)
{
    AudioTrace(2, L"CAudioGIPSChannel::SetAGCEnable, bEnabled:%d", on);
    if (m_gipsVoiceEngine->GIPSVE_SetAGCStatus(on ? 1 : 0) == -1) {
        AudioTrace(0, L"CAudioGIPSChannel::SetAGCEnable, GIPS set AGC status unsuccessfully error: %d.",
                   m_gipsVoiceEngine->GIPSVE_GetLastError());
        return;
    }
    AudioTrace(0, L"CAudioGIPSChannel::SetAGCEnable, GIPS set AGC status successfully.");
    // The type is set only after AGC has been switched on; if the engine refuses the type, AGC
    // stays on.
    if (!on)
        return;
    if (m_gipsVoiceEngine->GIPSVE_SetAGCType(0) != -1)
        AudioTrace(0, L"CAudioGIPSChannel::SetAGCEnable, GIPS set AGC Type to %d (analog/digital) OK", 0);
    else
        AudioTrace(0, L"CAudioGIPSChannel::SetAGCEnable, GIPS set AGC Type to %d (analog/digital) failure, %d", 0,
                   m_gipsVoiceEngine->GIPSVE_GetLastError());
}

void CAudioGIPSChannel::GIPSVE_SetNRStatus(int on, int grade)
{
    if (!on) {
        if (m_gipsVoiceEngine->GIPSVE_SetNRStatus(0) != -1)
            AudioTrace(0, L"CAudioGIPSChannel::GIPSVE_SetNRStatus(), GIPS set NR status to disabled successfully.");
        else
            AudioTrace(0, L"CAudioGIPSChannel::GIPSVE_SetNRStatus(), GIPS set NR status to disabled unsuccessfully.");
        return;
    }
    if (m_gipsVoiceEngine->GIPSVE_SetNRStatus(1) == -1) {
        AudioTrace(0, L"CAudioGIPSChannel::GIPSVE_SetNRStatus(), GIPS set NR status unsuccessfully.");
        return;
    }
    AudioTrace(0, L"CAudioGIPSChannel::GIPSVE_SetNRStatus(), GIPS set NR status successfully.");
    // Grades outside 0 to 3 fall back to 2, so 7 or -1 both set policy 2. If the policy is
    // refused, noise reduction itself stays on.
    if (grade < 0 || grade > 3)
        grade = 2;
    if (m_gipsVoiceEngine->GIPSVE_SetNRpolicy(grade) != -1)
        AudioTrace(0, L"CAudioGIPSChannel::GIPSVE_SetNRpolicy() success, set NR grade to %d", grade);
    else
        AudioTrace(0, L"CAudioGIPSChannel::GIPSVE_SetNRpolicy() fails, grade to %d", grade);
}

void CAudioGIPSChannel::SilenceDetect(int on, int level)
{
    AudioTrace(2, L"CAudioGIPSChannel::SilenceDetect, bEnabled:%d", on);
    // The same fallback as for the noise reduction grade: a level outside 0 to 3 becomes 2.
    if (level < 0 || level > 3)
        level = 2;
    if (m_iChannelId_Record == -1) {
        AudioTrace(1, L"ERROR, m_iChannelId_Record == -1 can not set VAD");
        return;
    }
    if (m_gipsVoiceEngine->GIPSVE_SetVADStatus(m_iChannelId_Record, on ? 1 : 0, level, 0) != -1)
        AudioTrace(1, L"CAudioGIPSChannel::SilenceDetect(), GIPS set VAD status OK enable == %d , level == %d.", on, level);
    else
        AudioTrace(1, L"ERROR:CAudioGIPSChannel::SilenceDetect(), GIPS set VAD status unsuccessfully.");
}

// ---- Levels and volumes ----

int CAudioGIPSChannel::GetOutputLevel()
{
    // Without an engine the getters answer 0, which callers cannot tell apart from a real reading
    // of 0.
    return m_gipsVoiceEngine ? m_gipsVoiceEngine->GIPSVE_GetOutputLevel(-1) : 0;
}

int CAudioGIPSChannel::GetSpeakerVolume()
{
    return m_gipsVoiceEngine ? m_gipsVoiceEngine->GIPSVE_GetSpeakerVolume() : 0;
}

int CAudioGIPSChannel::GetMicVolume()
{
    return m_gipsVoiceEngine ? m_gipsVoiceEngine->GIPSVE_GetMicVolume() : 0;
}

void CAudioGIPSChannel::SetSpeakerVolume(int volume)
{
    if (m_gipsVoiceEngine)
        m_gipsVoiceEngine->GIPSVE_SetSpeakerVolume(volume);
}

void CAudioGIPSChannel::SetMicVolume(int volume)
{
    if (m_gipsVoiceEngine)
        m_gipsVoiceEngine->GIPSVE_SetMicVolume(volume);
}
