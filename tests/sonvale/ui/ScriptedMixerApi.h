// A scripted sound card behind IMixerApi: mixer devices made of destination
// lines, their source lines and their controls, answered the way winmm
// answers (structure sizes checked, line and control lookups, values per
// channel and item, item texts), with failures on demand, a log of every
// value written, and MM_MIXM_CONTROL_CHANGE posted to the windows of the
// open handles of a device whenever one of its controls is set.
#pragma once

#include "MixerApi.h"

#include <map>
#include <string>
#include <vector>

class ScriptedMixerApi : public IMixerApi
{
public:
    static constexpr DWORD kAny = 0xFFFFFFFE;

    enum Op { OPEN, CLOSE, DEVCAPS, LINE_INFO, LINE_CONTROLS, GET_VALUES, GET_TEXTS, SET_VALUES, GET_ID };

    struct Write {
        UINT device;
        DWORD control;
        std::vector<DWORD> values; // per item
    };

    // ---- The card ----
    UINT AddDevice();
    // Line ids follow the system's habit: 0xFFFF0000 + d for destination d,
    // d << 16 | s for its source s.
    DWORD AddDestination(UINT device, DWORD componentType, const wchar_t* name, DWORD channels = 2);
    DWORD AddSource(UINT device, DWORD destinationLine, DWORD componentType, const wchar_t* name,
                    DWORD channels = 2);
    DWORD AddVolume(UINT device, DWORD line, DWORD value);
    DWORD AddMute(UINT device, DWORD line, DWORD value);
    // A multiplexer or mixer control over the given lines (one item each, in order).
    DWORD AddSelection(UINT device, DWORD line, DWORD type, const std::vector<DWORD>& itemLines,
                       const std::vector<DWORD>& selected, bool uniform = true);
    // Two controls that are one volume under two names.
    void ShareValue(UINT device, DWORD control, DWORD other);
    // The mixer device that GetID names for a wave device (flags
    // MIXER_OBJECTF_WAVEOUT or MIXER_OBJECTF_WAVEIN); unmapped devices have none.
    void MapWaveDevice(DWORD flags, UINT waveDevice, UINT mixerId) { m_waveMixers[{flags, waveDevice}] = mixerId; }

    // ---- State ----
    DWORD Value(UINT device, DWORD control, DWORD item = 0) const;
    std::vector<DWORD> Items(UINT device, DWORD control) const;
    void SetValue(UINT device, DWORD control, DWORD value, DWORD item = 0);
    void SetItems(UINT device, DWORD control, const std::vector<DWORD>& values);
    // Another program changes the control: its value, and the change messages.
    void ChangeElsewhere(UINT device, DWORD control, DWORD value);
    // The control of that type on the line; kAny when there is none.
    DWORD ControlOf(UINT device, DWORD line, DWORD type) const;
    DWORD DeviceOf(HMIXER mixer) const;

    // ---- Faults and log ----
    // Fails an operation with MMSYSERR_ERROR. key: the device (OPEN, CLOSE,
    // DEVCAPS), the wave device (GET_ID), the line (LINE_INFO, LINE_CONTROLS) or the control (values);
    // kAny for every one.
    void Fail(Op op, DWORD key = kAny) { m_failures.push_back({op, key}); }
    void ClearFailures() { m_failures.clear(); }
    const std::vector<Write>& Writes() const { return m_writes; }
    std::vector<Write> WritesTo(UINT device, DWORD control) const;
    void ClearWrites() { m_writes.clear(); }
    int OpenHandles() const { return static_cast<int>(m_handles.size()); }

    // ---- IMixerApi ----
    MMRESULT Open(HMIXER* mixer, UINT mixerId, HWND callbackWindow) override;
    MMRESULT Close(HMIXER mixer) override;
    MMRESULT GetDevCaps(HMIXER mixer, MIXERCAPSW* caps) override;
    MMRESULT GetLineInfo(HMIXER mixer, MIXERLINEW* line, DWORD flags) override;
    MMRESULT GetLineControls(HMIXER mixer, MIXERLINECONTROLSW* controls, DWORD flags) override;
    MMRESULT GetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags) override;
    MMRESULT SetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details) override;
    MMRESULT GetID(UINT waveDevice, UINT* mixerId, DWORD flags) override;

private:
    struct Line {
        DWORD id;
        DWORD componentType;
        std::wstring name;
        bool source;
        DWORD destination;
        DWORD sourceIndex;
        DWORD channels;
        DWORD connections;
    };
    struct Control {
        DWORD id;
        DWORD type;
        DWORD line;
        DWORD flags;
        std::vector<DWORD> itemLines; // a selection control's items
        int valueSlot;                // index into Device::values
    };
    struct Device {
        std::vector<Line> lines;
        std::vector<Control> controls;
        std::vector<std::vector<DWORD>> values; // per slot, per item
        DWORD destinations = 0;
    };
    struct Handle {
        UINT device;
        HWND window;
    };
    struct Failure {
        Op op;
        DWORD key;
    };

    bool Failing(Op op, DWORD key) const;
    Device* DeviceFor(HMIXER mixer);
    const Line* FindLine(const Device& device, DWORD id) const;
    const Control* FindControl(const Device& device, DWORD id) const;
    DWORD AddControl(UINT device, DWORD line, DWORD type, DWORD flags, const std::vector<DWORD>& itemLines,
                     const std::vector<DWORD>& values);
    void FillLine(const Device& device, const Line& line, MIXERLINEW* out) const;
    void FillControl(const Control& control, MIXERCONTROLW* out) const;
    // MMSYSERR_NOERROR when the details ask for the control the way winmm wants.
    MMRESULT CheckDetails(const Device& device, const Control& control, const MIXERCONTROLDETAILS* details) const;
    void PostChange(UINT device, DWORD control);

    std::vector<Device> m_devices;
    std::map<HMIXER, Handle> m_handles;
    UINT_PTR m_nextHandle = 0x5000;
    std::vector<Failure> m_failures;
    std::vector<Write> m_writes;
    std::map<std::pair<DWORD, UINT>, UINT> m_waveMixers;
};
