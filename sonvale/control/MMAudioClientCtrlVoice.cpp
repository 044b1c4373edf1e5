// The audio controller's voice data path: engine packets paired into legacy
// VoIP packages (encrypted end to end when the meeting asks for it) on the
// speaker channel, received packages unpacked to the engine's playback
// channels, keep-alive messages, and the talking and network-quality notices.
//
// Threads: SendVoIPData on the engine's sending thread and SendBufferedFrame on
// the winmm timer thread, both under m_lock around the frame buffer, the send
// buffer and the recording block; OnReceiveData on the session library's
// callback thread without the lock (its buffers are its own).
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr int kSkippedPacketsAfterStart = 6;
constexpr int kLoneTicksBeforeDrop = 3;
constexpr uint32_t kVoipDataType = 4;
constexpr uint32_t kSendFlagsWhileRecordingService = 68;
constexpr uint32_t kCryptCipher = 1;
constexpr int kCryptMaxLength = 512;
constexpr int kCryptEncrypt = 1;
constexpr int kCryptDecrypt = 0;
constexpr int kTalkingLevel = 1;
constexpr size_t kSilentPayloadBytes = 4;

// Per-packet traces go out once per so many events; the counters are
// process-wide and unlocked, like the traces they thin.
constexpr int kSendTraceEvery = 5000;
constexpr int kRefusalTraceEvery = 300;
std::atomic<int> g_sendTraces{0};
std::atomic<int> g_refusalTraces{0};
std::atomic<int> g_dropTraces{0};

uint32_t FirstPayloadWord(const uint8_t* packet)
{
    const uint8_t* word = packet + kRtpHeaderBytes;
    return static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
           static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
}

} // namespace

// ---- Sending ----

void CMMAudioClientCtrl::SendVoIPData(const void* data, int length, int codecId, int level)
{
    if (SkipWarmUpPacket())
        return;
    auto packet = static_cast<const uint8_t*>(data);
    if (!packet || length < static_cast<int>(kRtpHeaderBytes))
        return;
    if (m_bRecorderFeed)
        CopyToRecorder(packet, length, static_cast<unsigned>(codecId), static_cast<int>(kSilentPayloadBytes) + 1, level);
    if (MaySend())
        PairOrQueue(packet, length, level);
}

// The engine's first packets after a start carry its warm-up.
bool CMMAudioClientCtrl::SkipWarmUpPacket()
{
    if (!m_nSendState[0])
        return false;
    if (++m_nSendState[1] <= kSkippedPacketsAfterStart)
        return true;
    m_nSendState[0] = 0;
    m_nSendState[1] = 0;
    return false;
}

void CMMAudioClientCtrl::PairOrQueue(const uint8_t* packet, int length, int level)
{
    EnterControllerLock();
    RTPFrameRecord* waiting = m_RTPFrameBuffer.PopFront();
    if (waiting) {
        SendPair(*waiting, packet, length, level);
        delete waiting->pRTPframe;
        delete waiting;
    } else {
        QueuePacket(packet, length, level);
    }
    LeaveControllerLock();
}

// Under m_lock: the packet waits in the frame buffer for its partner.
void CMMAudioClientCtrl::QueuePacket(const uint8_t* packet, int length, int level)
{
    auto* record = new (std::nothrow) RTPFrameRecord{new (std::nothrow) CRTPFrame(packet, static_cast<uint32_t>(length)),
                                                     level};
    if (record && record->pRTPframe && record->pRTPframe->data && m_RTPFrameBuffer.Append(record) == 1)
        return;
    if (record)
        delete record->pRTPframe;
    delete record;
}

// The payload (after the header and its CSRC list) goes to the recorder's
// own-voice channel; a packet without voice marks a silent gap for the
// marker timer.
void CMMAudioClientCtrl::CopyToRecorder(const uint8_t* packet, int length, unsigned type, int minPayloadBytes,
                                        int level)
{
    EnterControllerLock();
    if (m_pMapfile) {
        int payloadStart = static_cast<int>(kRtpHeaderBytes) + 4 * (packet[0] & 15);
        int payloadLength = length - payloadStart;
        if (payloadLength >= minPayloadBytes) {
            m_bSilence = 0;
            m_pMapfile->WriteShareEntry(packet + payloadStart, static_cast<unsigned>(level * 16384 / 9), type,
                                        static_cast<unsigned>(payloadLength));
        } else {
            m_bSilence = 1;
        }
    }
    LeaveControllerLock();
}

bool CMMAudioClientCtrl::MaySend()
{
    if (!m_bEnrool || !m_bSpeaker || m_bMicMuted || (m_bHalfSpeakMode && !m_bCtrlRequest) || m_bAttendeeIdle)
        return false;
    if (m_Channels.SpeakerKnown())
        return true;
    if (AudioTraceThinned(g_refusalTraces, kRefusalTraceEvery))
        AudioTrace(0, L"speaker channel is not create, can not send out");
    return false;
}

// Under m_lock: the waiting packet and this one leave as one package.
void CMMAudioClientCtrl::SendPair(const RTPFrameRecord& waiting, const uint8_t* packet, int length, int level)
{
    const CRTPFrame* frame = waiting.pRTPframe;
    size_t packageLength = CVoipPackage::WriteLegacy(frame->data, frame->length, packet, static_cast<size_t>(length),
                                                     m_dwUserID, m_sendPackage, sizeof m_sendPackage,
                                                     &m_lastPackageHeader);
    if (packageLength == 0) {
        // A pair no reader could split (a codec change between the two):
        // the older packet is lost, this one waits for a partner of its kind.
        if (AudioTraceThinned(g_dropTraces, kRefusalTraceEvery))
            AudioTrace(0, L"VoIP DATA can not pack %d and %d bytes, first one dropped", static_cast<int>(frame->length),
                       length);
        QueuePacket(packet, length, level);
        return;
    }
    m_wKeepAliveCounter = m_lastPackageHeader.sequence;
    if (!m_pSessionClientCtrl || !m_bEnrool) {
        if (AudioTraceThinned(g_refusalTraces, kRefusalTraceEvery))
            AudioTrace(0, L"VoIP DATA can not send out: pack result  %d", 1);
        return;
    }
    if (AudioTraceThinned(g_sendTraces, kSendTraceEvery))
        AudioTrace(0, L"VoIP DATA send out codec ");
    SendPackage(m_sendPackage, packageLength, CVoipPackage::LevelByte(waiting.level, level));
}

// Under m_lock. With end-to-end encryption asked for, only an encrypted
// package leaves: without the crypto library or a key nothing is sent.
void CMMAudioClientCtrl::SendPackage(const uint8_t* package, size_t length, uint8_t levelByte)
{
    uint32_t flags = m_QDSStatus == QDS_RECORDING ? kSendFlagsWhileRecordingService : 0;
    if (m_byAppEncryption) {
        length = CryptPackage(package, length, kCryptEncrypt, m_encryptedPackage);
        package = m_encryptedPackage;
    }
    if (length == 0)
        return;
    m_pSessionClientCtrl->SendData(m_Channels.SpeakerID(), kVoipDataType, 1, 1, 0, static_cast<uint32_t>(length),
                                   package, flags, levelByte);
}

// Byte 0 and the first header stay clear, the rest goes through the crypto
// library into out: the package length, or 0 when that failed or would not
// fit.
size_t CMMAudioClientCtrl::CryptPackage(const uint8_t* package, size_t length, int mode, uint8_t* out)
{
    if (!m_pfnCryptDataEx || !m_pSessionKey || m_dwSessionKeyLen == 0 || length < kVoipClearPrefixBytes)
        return 0;
    unsigned char* output = nullptr;
    int outputLength = 0;
    m_pfnCryptDataEx(package + kVoipClearPrefixBytes, static_cast<int>(length - kVoipClearPrefixBytes), m_pSessionKey,
                     static_cast<int>(m_dwSessionKeyLen), mode, &output, &outputLength, kCryptCipher,
                     kCryptMaxLength);
    size_t total = 0;
    if (output && outputLength > 0 && static_cast<size_t>(outputLength) <= kVoipCryptBufferBytes - kVoipClearPrefixBytes) {
        std::memcpy(out, package, kVoipClearPrefixBytes);
        std::memcpy(out + kVoipClearPrefixBytes, output, static_cast<size_t>(outputLength));
        total = kVoipClearPrefixBytes + static_cast<size_t>(outputLength);
    }
    if (output && m_pfnCryptFree)
        m_pfnCryptFree(output);
    return total;
}

// Every 60 ms: a packet still waiting on the fourth tick that sees it has
// no partner coming and is dropped; packets never leave alone.
int CMMAudioClientCtrl::SendBufferedFrame()
{
    return CheckLonePacket(L"buffer size == 1 && singFrameTimer == %d  drop this frame");
}

int CMMAudioClientCtrl::CheckLonePacket(const wchar_t* dropTrace)
{
    EnterControllerLock();
    if (!m_bSpeaker || m_bMicMuted) {
        if (!m_RTPFrameBuffer.IsEmpty())
            m_RTPFrameBuffer.Clear();
        LeaveControllerLock();
        return 1;
    }
    if (RTPFrameRecord* oldest = m_RTPFrameBuffer.Front()) {
        uint16_t sequence = CVoipPackage::Get16(oldest->pRTPframe->data + kRtpSequenceOffset);
        if (sequence == m_wLoneSequence) {
            if (++m_nLoneTicks < kLoneTicksBeforeDrop) {
                LeaveControllerLock();
                return 1;
            }
            AudioTrace(20, dropTrace, m_nLoneTicks);
            m_RTPFrameBuffer.RemoveFront();
        } else {
            m_wLoneSequence = sequence;
        }
    }
    m_nLoneTicks = 0;
    LeaveControllerLock();
    return 1;
}

// The 60 ms timer borrows the oldest queued frame under m_lock, so the queue
// is emptied under it too.
void CMMAudioClientCtrl::ClearSendQueue()
{
    EnterControllerLock();
    m_RTPFrameBuffer.Clear();
    LeaveControllerLock();
}

// Receivers drop these 14-byte messages; the counter goes on from the last
// package's sequence number.
int CMMAudioClientCtrl::SendKeepAlive(int n)
{
    if (!m_pSessionClientCtrl || !m_bEnrool || n <= 0)
        return 0;
    uint8_t message[kKeepAliveBytes];
    EnterControllerLock();
    for (int i = 0; i < n; ++i) {
        CVoipPackage::WriteKeepAlive(message, m_wKeepAliveCounter++, m_lastPackageHeader.timestamp + kLegacyTimestampStep,
                                     m_dwUserID);
        m_pSessionClientCtrl->SendData(m_Channels.SpeakerID(), kVoipDataType, 1, 1, 0, kKeepAliveBytes, message, 0, 0);
    }
    LeaveControllerLock();
    return 1;
}

// ---- Receiving ----

void CMMAudioClientCtrl::OnReceiveData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t length,
                                       const uint8_t* data)
{
    CSessionCallback callback(*this, nullptr);
    if (!callback.Entered())
        return;
    if (!data || length <= 0 || !ReadPackage(data, static_cast<size_t>(length))) {
        DropReceived(length);
        return;
    }
    uint32_t sender = m_received.senderId;
    PUserInfo entry = m_UserInfoList.Find(sender);
    if (entry && entry->byMuteState == MUTE_STATE_UNMUTED) {
        uint8_t index = 0;
        int isNew = 0;
        if (!m_PlaybackChannelTable.Assign(sender, 0, 0, &index, &isNew))
            return;
        for (const VoipPacket* packet : {&m_received.first, &m_received.second})
            if (packet->length > 0)
                PlayReceivedPacket(entry, packet->bytes, packet->length, index);
    }
    ++m_nReceivedPackages;
}

bool CMMAudioClientCtrl::ReadPackage(const uint8_t* data, size_t length)
{
    // Byte 0 travels in the clear: a package of another form (a hybrid
    // client's, say) is dropped before any decryption.
    if (CVoipPackage::FormOf(data[0]) != VOIP_FORM_LEGACY)
        return false;
    if (m_byAppEncryption) {
        length = CryptPackage(data, length, kCryptDecrypt, m_decryptedPackage);
        data = m_decryptedPackage;
    }
    return length > 0 && CVoipPackage::ReadLegacy(data, length, &m_received);
}

void CMMAudioClientCtrl::DropReceived(int length)
{
    m_received.first.length = 0;
    m_received.second.length = 0;
    ++m_nReceivedPackages;
    if (AudioTraceThinned(g_dropTraces, kRefusalTraceEvery))
        AudioTrace(0, L"VoIP DATA received %d bytes, not a package, dropped", length);
}

void CMMAudioClientCtrl::PlayReceivedPacket(PUserInfo entry, const uint8_t* packet, uint16_t length, uint8_t index)
{
    if (!entry || entry->bSpeaker != 1 || length < kRtpHeaderBytes + kSilentPayloadBytes)
        return;
    if (entry->dwNodeID == m_dwNodeID) {
        // Own packets are never played back.
        if (!m_bMutedBySelf)
            TellTalking(entry->dwNodeID);
        return;
    }
    bool voice = length > kRtpHeaderBytes + kSilentPayloadBytes;
    if (voice)
        TellTalking(entry->dwNodeID);
    if ((m_bHalfSpeakMode && m_bCtrlRequest && m_bSpeaker) || m_bAttendeeIdle || !m_pAudioGIPSChannel)
        return;
    if (voice || FirstPayloadWord(packet) != SilenceFrameMarker)
        m_pAudioGIPSChannel->ReceivedRTPPacket(packet, length, index);
}

// ---- Notices and volumes ----

void CMMAudioClientCtrl::TellTalking(uint32_t nodeId)
{
    Notify(MM_NOTIFY_TALKING, nodeId);
    TellEventSink([nodeId](IMmAudioClientSink& sink) { sink.OnTalking(&nodeId, 1); });
}

void CMMAudioClientCtrl::OnMicrophoneActivity(int level)
{
    if (level > kTalkingLevel && m_bSpeaker && !m_bMicMuted)
        TellTalking(m_dwNodeID);
}

void CMMAudioClientCtrl::OnNetworkQuality(uint32_t, uint32_t b, uint32_t c, uint32_t d)
{
    const uint64_t sum = static_cast<uint64_t>(b) + c + d;
    const double ratio = sum ? static_cast<double>(c) / static_cast<double>(sum) : 0.0;
    // ratio x 100 truncated, from the integers: the same percent on every build.
    Notify(MM_NOTIFY_NETWORK_QUALITY, sum ? static_cast<LPARAM>(uint64_t{c} * 100 / sum) : 0);
    if (m_bPresenter)
        TellEventSink([ratio](IMmAudioClientSink& sink) { sink.OnNetworkQuality(ratio); });
}

int CMMAudioClientCtrl::GetMicVolume()
{
    return m_pAudioGIPSChannel ? m_pAudioGIPSChannel->GetMicVolume() : 0;
}

int CMMAudioClientCtrl::GetSpeakerVolume()
{
    return m_pAudioGIPSChannel ? m_pAudioGIPSChannel->GetSpeakerVolume() : 0;
}

void CMMAudioClientCtrl::SetMicVolume(int volume)
{
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->SetMicVolume(volume);
}

void CMMAudioClientCtrl::SetSpeakerVolume(int volume)
{
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->SetSpeakerVolume(volume);
}
