/*
 * Stands in for a mixer by passing volumes between the sliders and a CMMClientCtrlImpl. SetVolume
 * scales a percentage and hands it to the source; in the other direction a thread timer calls
 * Poll, which compares the source's volumes with the last ones seen and tells the sink about
 * differences. SetSink supplies both ends and iniMixerOnPlayback starts the timer, which ticks
 * only while the starting thread dispatches messages. Sink and source are not owned, so both must
 * outlive the poll or be replaced through SetSink first.
 */
#include "MixerControlVistaEmu.h"
#include "AudioSystem.h"
#include "AudioTrace.h"
#include "MMClientCtrlImpl.h"

#include <new>

namespace {

constexpr UINT kPollPeriodMs = 300;
constexpr int kEngineVolumeMax = 255;

// The emulated mixer whose poll runs; the timer procedure finds it here.
CMixerControl_vista_emu* g_currentEmuMixer = nullptr;

} // namespace

CMixerControl* NewMixerControl(int osCode, IMixerApi* api)
{
    if (osCode >= OS_CODE_WIN7)
        return new (std::nothrow) CMixerControl_vista_emu;
    return new (std::nothrow) CMixerControl(api);
}

CMixerControl_vista_emu::~CMixerControl_vista_emu()
{
    StopPoll();
}

void CMixerControl_vista_emu::StopPoll()
{
    if (m_uPollTimer)
        KillTimer(nullptr, m_uPollTimer);
    // Clearing the id lets Close and later the destructor both come here without killing the same
    // timer id twice.
    m_uPollTimer = 0;
    // Another mixer's poll that started later keeps running.
    if (g_currentEmuMixer == this)
        g_currentEmuMixer = nullptr;
}

int CMixerControl_vista_emu::Close()
{
    StopPoll();
    return 1;
}

int CMixerControl_vista_emu::SetSink(IMixerControlSink* sink, CMMClientCtrlImpl* source)
{
    AudioTrace(0, L"CMixerControl_vista_emu::SetSink 0x%zx", reinterpret_cast<size_t>(sink));
    m_pEmuSink = sink;
    m_pVolumeSource = source;
    return 1;
}

int CMixerControl_vista_emu::iniMixerOnPlayback(UINT, HWND)
{
    AudioTrace(0, L" CMixerControl_vista_emu::iniMixerOnPlayback this:%zx", reinterpret_cast<size_t>(this));
    // A second start would otherwise overwrite the first timer's id, and that timer could no
    // longer be killed.
    StopPoll();
    m_uPollTimer = SetTimer(nullptr, 0, kPollPeriodMs, PollTimerProc);
    if (!m_uPollTimer) {
        AudioTrace(0, L" CMixerControl_vista_emu::iniMixerOnPlayback Create timer failed");
        return 0;
    }
    g_currentEmuMixer = this;
    return 1;
}

void CALLBACK CMixerControl_vista_emu::PollTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    // A tick already queued when the timer is killed can still arrive, so the pointer may be null
    // by then.
    if (g_currentEmuMixer)
        g_currentEmuMixer->Poll();
}

void CMixerControl_vista_emu::Poll()
{
    if (!m_pVolumeSource)
        return;
    const int speaker = m_pVolumeSource->GetSpeakerVolume();
    // -1 is neither reported nor remembered, so the last real volume still serves the next
    // comparison.
    if (speaker != m_nLastSpeakerValue && speaker != -1) {
        if (m_pEmuSink)
            m_pEmuSink->OnSpeakerVolume(speaker * 100 / kEngineVolumeMax);
        m_nLastSpeakerValue = speaker;
    }
    const int microphone = m_pVolumeSource->GetMicVolume();
    if (microphone != m_nLastMicVolume && microphone != -1) {
        if (m_pEmuSink)
            m_pEmuSink->OnMicrophoneVolume(microphone * 100 / kEngineVolumeMax);
        m_nLastMicVolume = microphone;
    }
}

int CMixerControl_vista_emu::SetVolume(int kind, int, int position)
{
    if (!m_pVolumeSource)
        return 1;
    // position x 2.55, truncated: in integers, so that no build rounds 20 x 2.55 to 50.
    const int volume = position * kEngineVolumeMax / 100;
    if (kind != MIXER_VOLUME_SPEAKER) {
        m_pVolumeSource->SetMicVolume(volume);
        // Remembering the exact value keeps the next poll from echoing the user's own move, unless
        // the source answers with another volume.
        m_nLastMicVolume = volume;
        return 1;
    }
    // Position 20 gives 51 and 50 is remembered, so a poll that reads 51 reports 51 * 100 / 255 =
    // 20. Position 0 remembers 0, and reading 0 back reports nothing.
    m_pVolumeSource->SetSpeakerVolume(volume);
    // One below what was set, so that the next poll reports the engine's own
    // value back to the slider.
    m_nLastSpeakerValue = volume ? volume - 1 : 0;
    return 1;
}

int CMixerControl_vista_emu::GetSpeakerVolume()
{
    return m_pVolumeSource ? m_pVolumeSource->GetSpeakerVolume() : 0;
}

int CMixerControl_vista_emu::GetMicVolume()
{
    return m_pVolumeSource ? m_pVolumeSource->GetMicVolume() : 0;
}

int CMixerControl_vista_emu::SetSpeakerVolume(int volume)
{
    if (m_pVolumeSource)
        m_pVolumeSource->SetSpeakerVolume(volume);
    return 1;
}

int CMixerControl_vista_emu::SetMicVolume(int volume)
{
    if (m_pVolumeSource)
        m_pVolumeSource->SetMicVolume(volume);
    return 1;
}

// No mixer lines here: every line operation answers a constant.
int CMixerControl_vista_emu::GetControl(int, int, HMIXER*, DWORD*) { return 1; }
int CMixerControl_vista_emu::InitLineStates() { return 1; }
int CMixerControl_vista_emu::iniMixerOnRecord(UINT, HWND) { return 1; }
int CMixerControl_vista_emu::SetMute(int, int) { return 1; }
int CMixerControl_vista_emu::SelectSource(int, int) { return 1; }
int CMixerControl_vista_emu::OnControlChange(HMIXER, DWORD, DWORD*, DWORD*, int*, int*, void*) { return 1; }
int CMixerControl_vista_emu::GetLineTypeName(const MIXERLINEW*, wchar_t*, int) { return 1; }
// 0 here, where the base class gives -1 for a line without the control.
int CMixerControl_vista_emu::GetLineVolume(HMIXER, DWORD) { return 0; }
int CMixerControl_vista_emu::GetLineMute(HMIXER, DWORD) { return 0; }
int CMixerControl_vista_emu::SetLineVolume(HMIXER, DWORD, DWORD) { return 1; }
int CMixerControl_vista_emu::SetLineMute(HMIXER, DWORD, DWORD) { return 1; }
int CMixerControl_vista_emu::MuteOtherRecordSources() { return 1; }
// MixerGetRecordLineType and SelectRecordLineType are not overridden, but both run through this
// virtual method and so return its 1.
int CMixerControl_vista_emu::MixerRecordLineTypeInfo(int, LineResult*, int*, DWORD) { return 1; }
int CMixerControl_vista_emu::MixerCheckRecordLineType(const LineResult*, int, int*) { return 0; }
int CMixerControl_vista_emu::MixerCheckRecordLineType() { return 1; }
int CMixerControl_vista_emu::GetUsedRecordLineNames(const LineResult*, int, wchar_t (*)[kRecordLineNameSize], int,
                                                    int*)
{
    return 1;
}
int CMixerControl_vista_emu::UpdateCurrentRecordLineID(const LineResult*, int) { return 1; }
