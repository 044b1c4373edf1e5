// Meeting-wide audio options and the speaker list of the audio controller.
// Not built yet: the option PDU is only traced, received options change
// nothing and no speaker list is sent.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

void CMMAudioClientCtrl::SendOptionPDU(uint16_t, uint16_t codecMode)
{
    AudioTrace(0, L"send option PDU,SPEAKER_NUM_MODE : %d ,AUDIO_CODEC_MODE %d", static_cast<int>(m_dwSpeakNumber),
               codecMode);
}

void CMMAudioClientCtrl::OnChanged_Option(int32_t, const MmOptionRecord*)
{
}

void CMMAudioClientCtrl::SendSpeakerListPDU()
{
}
