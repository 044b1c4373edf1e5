// CMixerControl: the sound card's mixer as the volume panel and the setup
// wizard see it. On the playback mixer it finds the speaker destination and
// its wave-out source, on the record mixer the wave-in destination and its
// microphone source; it reads and sets their volume and mute controls, turns
// slider positions into line volumes, keeps the recording side pointed at the
// selected input, and turns the mixer's control-change messages into calls of
// an IMixerControlSink. The record-line table operations are in
// RecordLineTable.cpp.
//
// Owned by the panel or the wizard; every call, the sink's included, runs on
// the owner's UI thread (the change messages arrive on the owner's window).
// No lock.
#pragma once

#include "MixerApi.h"
#include "RecordLineTable.h"

class CMMClientCtrlImpl;

// What the mixer-line control reports; each result is ignored.
class IMixerControlSink
{
public:
    // The record-line configuration, RECORD_LINES_*.
    virtual int OnRecordLineType(int code) = 0;
    // The speaker or wave-out line's mute value.
    virtual int OnSpeakerMute(int muted) = 0;
    virtual int OnSpeakerVolume(int percent) = 0;
    virtual int OnMicrophoneVolume(int percent) = 0;

protected:
    ~IMixerControlSink() = default;
};

// A line id that was not found.
constexpr DWORD MIXER_LINE_NONE = 0xFFFFFFFF;
// Line values run from 0 to this.
constexpr DWORD MIXER_VALUE_MAX = 65535;

// A multiplexer or mixer control: the line's inputs are its items.
inline bool IsSelectionControlType(DWORD type)
{
    return type == MIXERCONTROL_CONTROLTYPE_MUX || type == MIXERCONTROL_CONTROLTYPE_MIXER;
}

// Line kinds of GetControl.
enum : int {
    MIXER_CONTROL_SPEAKER = 0,
    MIXER_CONTROL_MICROPHONE = 1,
    MIXER_CONTROL_WAVEOUT = 2,
    MIXER_CONTROL_WAVEIN = 3,
};
// Line kinds of SetMute and SelectSource (the last one SetMute only).
enum : int {
    MIXER_LINE_SPEAKER = 0,
    MIXER_LINE_WAVEIN = 1,
    MIXER_LINE_WAVEOUT = 2,
    MIXER_LINE_MICROPHONE = 3,
    MIXER_LINE_MIC_ON_SPEAKERS = 4,
};
// Line kinds of SetVolume.
enum : int {
    MIXER_VOLUME_SPEAKER = 0,
    MIXER_VOLUME_RECORD = 1,
};

class CMixerControl
{
public:
    // api: the mixer behind the control; null for the system's.
    explicit CMixerControl(IMixerApi* api = nullptr);
    CMixerControl(const CMixerControl&) = delete;
    CMixerControl& operator=(const CMixerControl&) = delete;

    virtual ~CMixerControl();
    // Forgets the sink and closes both mixers; 0 when a close failed (the
    // handles are forgotten all the same).
    virtual int Close();
    // The mixer and control id of a line's mute (mute != 0) or volume control
    // (kind MIXER_CONTROL_*); 1, or 0 with the outputs untouched.
    virtual int GetControl(int kind, int mute, HMIXER* mixer, DWORD* controlId);
    // Keeps the sink (not owned); source is for the emulated variant. 1.
    virtual int SetSink(IMixerControlSink* sink, CMMClientCtrlImpl* source);
    // Unmutes speaker and wave-out, selects wave-out on the speaker, tests
    // whether each side's two lines share one volume, stops the microphone
    // being heard on the speakers. 1.
    virtual int InitLineStates();
    // Open a side with change messages to window and find its lines; 1, or 0
    // when the mixer cannot be opened (the side's lines stay unknown).
    virtual int iniMixerOnPlayback(UINT mixerId, HWND window);
    virtual int iniMixerOnRecord(UINT mixerId, HWND window);
    // Slider position of range onto a side's lines (MIXER_VOLUME_*); 1 when set.
    virtual int SetVolume(int kind, int range, int position);
    // Mutes or unmutes a line (MIXER_LINE_*), through a selection control
    // where the line has no mute control; 1 when set.
    virtual int SetMute(int kind, int mute);
    // Selects the line's own input on its selection control (exclude 0), or
    // something else (exclude != 0); 1 when set.
    virtual int SelectSource(int kind, int exclude);
    // A control-change message: reports what changed on the lines in use to
    // the sink. The outputs (each may be null) get the control type, the
    // line's component type, the control's value and the companion line's
    // volume. 1 when a volume or mute change was reported.
    virtual int OnControlChange(HMIXER mixer, DWORD controlId, DWORD* type, DWORD* component, int* value,
                                int* companion, void* spare);
    // Display name of the line's component type; 1.
    virtual int GetLineTypeName(const MIXERLINEW* line, wchar_t* text, int size);
    // First value of the line's volume or mute control; -1 when there is none
    // or it cannot be read.
    virtual int GetLineVolume(HMIXER mixer, DWORD lineId);
    virtual int GetLineMute(HMIXER mixer, DWORD lineId);
    // 1 when the system took the value, else 0.
    virtual int SetLineVolume(HMIXER mixer, DWORD lineId, DWORD value);
    virtual int SetLineMute(HMIXER mixer, DWORD lineId, DWORD value);

    // Record-line table (RecordLineTable.cpp).
    // Mutes the microphone destination's other inputs when it chooses by mute controls.
    virtual int MuteOtherRecordSources();
    // Reads the wave-in destination's inputs into table; 1, or 0 when refused.
    virtual int MixerGetRecordLineType(LineResult* table, int* count);
    // Selects (or unmutes) the inputs of a component type; 1, or 0 when refused.
    virtual int SelectRecordLineType(DWORD componentType);
    // mode 0 reads into table; mode 1 selects the target's inputs (table may be null).
    virtual int MixerRecordLineTypeInfo(int mode, LineResult* table, int* count, DWORD target);
    // The configuration code of a table (RECORD_LINES_*); returns 0.
    virtual int MixerCheckRecordLineType(const LineResult* table, int count, int* code);
    // Reads the table, follows the selected input and tells the sink; 1.
    virtual int MixerCheckRecordLineType();
    // Short names of the inputs in use, in table order; 0 when count is below
    // 1 or does not fit capacity.
    virtual int GetUsedRecordLineNames(const LineResult* table, int count, wchar_t (*names)[kRecordLineNameSize],
                                       int capacity, int* number);
    // With a multiplexer, makes the selected input the current record line
    // and reports its volume; 1.
    virtual int UpdateCurrentRecordLineID(const LineResult* table, int count);

    // Wave device numbers, for the owner's own use.
    int m_nPlaybackDevice = 0;
    int m_nRecordDevice = 0;
    HMIXER m_hRecordMixer = nullptr;
    HMIXER m_hPlaybackMixer = nullptr;
    DWORD m_dwSpeaker_ID = MIXER_LINE_NONE;
    DWORD m_dwWaveout_ID = MIXER_LINE_NONE;
    DWORD m_dwWavein_ID = MIXER_LINE_NONE;
    DWORD m_dwMicrophone_ID = MIXER_LINE_NONE;
    DWORD m_dwMicOnSpeakers_ID = MIXER_LINE_NONE;
    // The input selected on a multiplexer; the microphone line stands in while none.
    DWORD m_dwCurrentRecordLineID = MIXER_LINE_NONE;
    int m_bRecordVolumesLinked = 0;
    int m_bPlaybackVolumesLinked = 0;
    IMixerControlSink* m_pSink = nullptr;

protected:
    IMixerApi& m_api;

private:
    DWORD RecordLine() const;
    bool ReadLine(HMIXER mixer, DWORD lineId, MIXERLINEW& line);
    bool ReadDestinationLine(HMIXER mixer, DWORD index, MIXERLINEW& line);
    bool ReadSourceLine(HMIXER mixer, DWORD destination, DWORD index, MIXERLINEW& line);
    MMRESULT FindControl(HMIXER mixer, DWORD lineId, DWORD type, MIXERCONTROLW& control);
    // The line's mixer or multiplexer control.
    bool FindSelectionControl(HMIXER mixer, DWORD lineId, MIXERCONTROLW& control);
    bool FindMicrophoneMute(HMIXER mixer, const MIXERLINEW& line, MIXERCONTROLW& control);
    int ReadFirstValue(HMIXER mixer, DWORD lineId, DWORD type);
    int WriteFirstValue(HMIXER mixer, DWORD lineId, DWORD type, DWORD value);
    bool LineLookup(int kind, HMIXER& mixer, DWORD& lineId) const;
    void FindPlaybackLines(const MIXERCAPSW& caps);
    void FindRecordLines(const MIXERCAPSW& caps);
    bool IsLinkedPair(HMIXER mixer, DWORD first, DWORD second);
    DWORD MultipliedVolume(int kind, HMIXER mixer, int range, int position);
    void ReportChange(bool playback, DWORD controlType, DWORD componentType, DWORD value, int companion);
    static int ChangePercent(int linked, DWORD value, int companion);
    // Line value 0 to 65535 as percent, rounded.
    static int LinearPercent(DWORD value);

    // Record-line table steps (RecordLineTable.cpp).
    void ReadInputMute(int mode, LineResultEntry& entry, int index, int inputs, const wchar_t* selectionName,
                       DWORD target);
    void ReadSelection(int mode, LineResult& result, const bool* read, int inputs, const MIXERLINEW& destination,
                       const MIXERCONTROLW& selection, DWORD targetLine, int targetIndex);
};
