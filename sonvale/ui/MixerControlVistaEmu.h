// CMixerControl_vista_emu: the mixer-line control on systems whose mixer no
// longer reaches the sound card's lines (operating-system code 353 and on).
// It opens no mixer: the two sliders set the voice engine's volumes through
// the owning controller, and a 300 ms thread timer reports volume changes
// made elsewhere to the sink. Only the last started poll in the process runs.
//
// Owned by the volume panel; all calls, the poll's included, run on the
// thread that started the poll (the panel's UI thread). No lock.
#pragma once

#include "MixerControl.h"

class CMixerControl_vista_emu : public CMixerControl
{
public:
    CMixerControl_vista_emu() = default;
    ~CMixerControl_vista_emu() override;

    // Stops the poll; sink and source stay. 1.
    int Close() override;
    int GetControl(int kind, int mute, HMIXER* mixer, DWORD* controlId) override;
    // Keeps both; the poll reports to sink and reads source. 1.
    int SetSink(IMixerControlSink* sink, CMMClientCtrlImpl* source) override;
    int InitLineStates() override;
    // Starts the poll; 1, or 0 when the timer could not be made.
    int iniMixerOnPlayback(UINT mixerId, HWND window) override;
    int iniMixerOnRecord(UINT mixerId, HWND window) override;
    // Position 0 to 100 onto the engine's 0 to 255: speaker (kind 0) or microphone. 1.
    int SetVolume(int kind, int range, int position) override;
    int SetMute(int kind, int mute) override;
    int SelectSource(int kind, int exclude) override;
    int OnControlChange(HMIXER mixer, DWORD controlId, DWORD* type, DWORD* component, int* value, int* companion,
                        void* spare) override;
    int GetLineTypeName(const MIXERLINEW* line, wchar_t* text, int size) override;
    int GetLineVolume(HMIXER mixer, DWORD lineId) override;
    int GetLineMute(HMIXER mixer, DWORD lineId) override;
    int SetLineVolume(HMIXER mixer, DWORD lineId, DWORD value) override;
    int SetLineMute(HMIXER mixer, DWORD lineId, DWORD value) override;
    int MuteOtherRecordSources() override;
    int MixerRecordLineTypeInfo(int mode, LineResult* table, int* count, DWORD target) override;
    int MixerCheckRecordLineType(const LineResult* table, int count, int* code) override;
    int MixerCheckRecordLineType() override;
    int GetUsedRecordLineNames(const LineResult* table, int count, wchar_t (*names)[kRecordLineNameSize],
                               int capacity, int* number) override;
    int UpdateCurrentRecordLineID(const LineResult* table, int count) override;

    // The engine's volumes (0 to 255) through the source; 0 without one.
    int GetSpeakerVolume();
    int GetMicVolume();
    int SetSpeakerVolume(int volume);
    int SetMicVolume(int volume);

    IMixerControlSink* m_pEmuSink = nullptr;
    CMMClientCtrlImpl* m_pVolumeSource = nullptr;
    int m_nLastMicVolume = 0;    // engine scale
    int m_nLastSpeakerValue = 0; // engine scale
    UINT_PTR m_uPollTimer = 0;

private:
    // One poll round: reports engine volumes that differ from the last ones.
    void Poll();
    static void CALLBACK PollTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
    void StopPoll();
};

// The mixer-line control for an operating-system code (GetOSVersionCode):
// the emulated one from 353 on, else one over api (null: the system's
// mixer). Null when no memory.
CMixerControl* NewMixerControl(int osCode, IMixerApi* api = nullptr);
