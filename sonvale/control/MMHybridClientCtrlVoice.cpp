// The hybrid controller's voice path. Receiving: besides the legacy package
// it reads the versioned packages of other hybrid clients and plain RTP from
// the telephony side, and plays voice only once the call is answered.
// Outside input: a message of any other form, or one that does not read, is
// counted and dropped. Sending: version-A packages once the call is
// answered, the own voice to the recorder by the send codec, and the
// timer-side steps that differ from the audio controller's.
//
// Receiving runs on the session library's data thread (the playback-channel
// table takes its own lock); sending as the audio controller's, under m_lock.
#include "MMHybridClientCtrl.h"
#include "AudioMedia.h"

namespace {

// Senders the roster cannot name: the telephony side's plain RTP and
// version-B packages each get a playback channel of their own.
constexpr uint32_t kPlainRtpPseudoUser = 111111111;
constexpr uint32_t kVersionBPseudoUser = 222222222;
constexpr uint8_t kHybridPayloadType = 0x66;
constexpr size_t kVoicePacketMinBytes = 22;
constexpr uint32_t kVoipDataType = 4;
constexpr uint32_t kSendFlagsWhileRecordingService = 68;
constexpr int kHybridSendTraceEvery = 5000;
// The shortest payloads the recorder takes as voice, by send codec; a
// shorter one is a silent gap.
constexpr int kG723VoicePayloadBytes = 5;
constexpr int kIlbcVoicePayloadBytes = 14;
std::atomic<int> g_hybridSendTraces{0};
std::atomic<int> g_hybridDropTraces{0};

} // namespace

void CMMHybridClientCtrl::OnReceiveData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t length,
                                        const uint8_t* data)
{
    CSessionCallback callback(*this, nullptr);
    if (!callback.Entered())
        return;
    if (m_nCallState != HYBRID_CALL_JOINED)
        return;
    if (!data || length <= 0) {
        DropReceived(length);
        return;
    }
    VoipPackageForm form = CVoipPackage::FormOf(data[0]);
    // An audio client's package is never encrypted towards a hybrid client;
    // once read it is delivered by the hybrid's rules like any other form.
    bool read = form == VOIP_FORM_LEGACY ? CVoipPackage::ReadLegacy(data, static_cast<size_t>(length), &m_received)
                                         : SplitVoipPackage(form, data, static_cast<size_t>(length));
    if (!read) {
        DropReceived(length);
        return;
    }
    m_byReceivedPayloadType = m_received.payloadType;
    DeliverReceived();
}

bool CMMHybridClientCtrl::SplitVoipPackage(VoipPackageForm form, const uint8_t* data, size_t length)
{
    if ((form == VOIP_FORM_VERSION_A || form == VOIP_FORM_VERSION_B) && length < kVersionedMinimumBytes)
        AudioTrace(0, L"voip package version error");
    switch (form) {
    case VOIP_FORM_VERSION_A:
        return CVoipPackage::ReadVersioned(data, length, &m_received);
    case VOIP_FORM_VERSION_B:
        if (!CVoipPackage::ReadVersioned(data, length, &m_received))
            return false;
        m_received.senderId = kVersionBPseudoUser;
        return true;
    case VOIP_FORM_PLAIN_RTP:
        if (!CVoipPackage::ReadPlainRtp(data, length, &m_received))
            return false;
        m_received.senderId = kPlainRtpPseudoUser;
        return true;
    default:
        return false;
    }
}

void CMMHybridClientCtrl::DeliverReceived()
{
    uint32_t sender = m_received.senderId;
    PUserInfo entry = m_UserInfoList.Find(sender);
    bool pseudo = sender == kPlainRtpPseudoUser || sender == kVersionBPseudoUser;
    if (!pseudo && !entry) {
        AudioTrace(30, L"can not find voice's speaker userID %d", static_cast<int>(sender));
        ++m_nReceivedPackages;
        return;
    }
    if (entry && entry->byMuteState != MUTE_STATE_UNMUTED) {
        ++m_nReceivedPackages;
        return;
    }
    uint8_t index = 0;
    int isNew = 0;
    if (!m_PlaybackChannelTable.Assign(sender, pseudo ? 1 : 0, 0, &index, &isNew)) {
        AudioTrace(20, L"firstPackLen is %d, secondPackLen is %d", static_cast<int>(m_received.first.length),
                   static_cast<int>(m_received.second.length));
        return;
    }
    for (const VoipPacket* packet : {&m_received.first, &m_received.second})
        if (packet->length > 0)
            DeliverRtpPacket(entry, packet->bytes, packet->length, index);
    ++m_nReceivedPackages;
}

void CMMHybridClientCtrl::DeliverRtpPacket(PUserInfo entry, const uint8_t* packet, uint16_t length, uint8_t index)
{
    if (!entry) {
        if (m_pAudioGIPSChannel)
            m_pAudioGIPSChannel->ReceivedRTPPacket(packet, length, index);
        return;
    }
    bool hybridVoice = m_byReceivedPayloadType == kHybridPayloadType;
    if (entry->dwNodeID == m_dwNodeID) {
        if (!m_bMicMuted)
            Notify(MM_NOTIFY_TALKING, entry->dwNodeID);
    } else if (length >= kVoicePacketMinBytes && hybridVoice) {
        Notify(MM_NOTIFY_TALKING, entry->dwNodeID);
    }
    if ((m_bHalfSpeakMode && m_bCtrlRequest && m_bSpeaker) || m_bAttendeeIdle || !m_pAudioGIPSChannel)
        return;
    if (hybridVoice && length < kVoicePacketMinBytes && CVoipPackage::CarriesSilenceMarker(packet, length))
        return;
    m_pAudioGIPSChannel->ReceivedRTPPacket(packet, length, index);
}

// The recorder hears the own voice whatever the call state; voice goes out
// only once the call is answered.
void CMMHybridClientCtrl::SendVoIPData(const void* data, int length, int, int level)
{
    if (SkipWarmUpPacket())
        return;
    auto packet = static_cast<const uint8_t*>(data);
    if (!packet || length < static_cast<int>(kRtpHeaderBytes))
        return;
    if (m_bRecorderFeed && RecorderTakesCodec()) {
        uint8_t codec = CodecMode();
        CopyToRecorder(packet, length, codec, codec == AUDIO_CODEC_G723 ? kG723VoicePayloadBytes : kIlbcVoicePayloadBytes,
                       level);
    }
    if (m_nCallState == HYBRID_CALL_JOINED && MaySend())
        PairOrQueue(packet, length, level);
}

int CMMHybridClientCtrl::SendBufferedFrame()
{
    return CheckLonePacket(L"buffer size == 1 && singFrameTimer_H == %d  drop this frame");
}

int CMMHybridClientCtrl::ResetUnusedChannel()
{
    StopAgedPlayouts();
    if (m_pAudioGIPSChannel && !m_BeepPlayer.IsPlaying())
        m_pAudioGIPSChannel->CheckIdlePlayback();
    return 1;
}

// Other hybrid clients read the version-A form. Nothing is encrypted, and
// the keep-alive messages do not follow the packages' numbers. A packet of
// length 0 is not packed: the waiting one leaves alone, and a waiting one of
// length 0 does not leave at all.
void CMMHybridClientCtrl::SendPair(const RTPFrameRecord& waiting, const uint8_t* packet, int length, int level)
{
    if (!m_pSessionClientCtrl || !m_bEnrool)
        return;
    const CRTPFrame* frame = waiting.pRTPframe;
    size_t secondLength = static_cast<uint16_t>(length);
    size_t packageLength = CVoipPackage::WriteVersionA(frame->data, static_cast<uint16_t>(frame->length),
                                                       secondLength ? packet : nullptr, secondLength, m_dwUserID,
                                                       m_sendPackage, sizeof m_sendPackage);
    if (packageLength == 0) {
        // A packet no hybrid reader could take: the older one is lost, this
        // one waits for a partner.
        if (AudioTraceThinned(g_hybridDropTraces, kHybridSendTraceEvery))
            AudioTrace(0, L"VoIP DATA can not pack %d and %d bytes, first one dropped", static_cast<int>(frame->length),
                       length);
        if (secondLength)
            QueuePacket(packet, length, level);
        return;
    }
    if (AudioTraceThinned(g_hybridSendTraces, kHybridSendTraceEvery))
        AudioTrace(0, L"VoIP DATA send out %d", static_cast<int>(packageLength));
    uint32_t flags = m_QDSStatus == QDS_RECORDING ? kSendFlagsWhileRecordingService : 0;
    m_pSessionClientCtrl->SendData(m_Channels.SpeakerID(), kVoipDataType, 1, 1, 0, static_cast<uint32_t>(packageLength),
                                   m_sendPackage, flags, CVoipPackage::LevelByte(waiting.level, level));
}

// The hybrid tells the host who talks through its sink, without a message.
void CMMHybridClientCtrl::OnMicrophoneActivity(int level)
{
    if (level <= 1 || !m_bSpeaker || m_bMicMuted)
        return;
    uint32_t node = m_dwNodeID;
    TellHybridSink([node](IMmHybridClientSink& sink) { sink.OnTalking(node); });
}
