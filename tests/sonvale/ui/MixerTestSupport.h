// Sound cards for the mixer-line control's tests, built on the scripted
// mixer, and a sink that records what the control reported.
#pragma once

#include "MixerControl.h"
#include "ScriptedMixerApi.h"

#include <string>
#include <vector>

// Logs every report as "Name value".
class RecordingSink : public IMixerControlSink
{
public:
    int OnRecordLineType(int code) override { return Log("RecordLineType", code); }
    int OnSpeakerMute(int muted) override { return Log("SpeakerMute", muted); }
    int OnSpeakerVolume(int percent) override { return Log("SpeakerVolume", percent); }
    int OnMicrophoneVolume(int percent) override { return Log("MicrophoneVolume", percent); }

    std::vector<std::string> calls;

private:
    int Log(const char* name, int value)
    {
        calls.push_back(std::string(name) + " " + std::to_string(value));
        return 1;
    }
};

// A playback mixer: "Speakers" destination over wave-out, compact disc and
// microphone sources, each with a volume and a mute control.
struct SpeakerCard {
    UINT device;
    DWORD speaker, waveOut, cd, mic;
    DWORD speakerVolume, speakerMute, waveOutVolume, waveOutMute, micVolume, micMute;
};

inline SpeakerCard MakeSpeakerCard(ScriptedMixerApi& api, DWORD speakerValue = 40000, DWORD waveOutValue = 30000)
{
    SpeakerCard card = {};
    card.device = api.AddDevice();
    card.speaker = api.AddDestination(card.device, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master Volume");
    card.waveOut = api.AddSource(card.device, card.speaker, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, L"Wave");
    card.cd = api.AddSource(card.device, card.speaker, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, L"CD Audio");
    card.mic = api.AddSource(card.device, card.speaker, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic Volume");
    card.speakerVolume = api.AddVolume(card.device, card.speaker, speakerValue);
    card.speakerMute = api.AddMute(card.device, card.speaker, 0);
    card.waveOutVolume = api.AddVolume(card.device, card.waveOut, waveOutValue);
    card.waveOutMute = api.AddMute(card.device, card.waveOut, 0);
    api.AddVolume(card.device, card.cd, 20000);
    api.AddMute(card.device, card.cd, 1);
    card.micVolume = api.AddVolume(card.device, card.mic, 25000);
    card.micMute = api.AddMute(card.device, card.mic, 0);
    return card;
}

// A recording mixer: "Wave In" destination over a line input, a compact disc
// and a microphone, each with a volume control. The destination chooses its
// input with a multiplexer (kind MUX), a mixer control (MIXER), or a mute
// control of its own and one on each input (MUTE); selected names the inputs
// in use (line, cd, mic order).
struct RecordCard {
    UINT device;
    DWORD waveIn, line, cd, mic;
    DWORD waveInVolume, lineVolume, cdVolume, micVolume;
    DWORD selection;               // the destination's selection control
    DWORD lineMute, cdMute, micMute; // MUTE kind only
};

inline RecordCard MakeRecordCard(ScriptedMixerApi& api, DWORD kind, const std::vector<DWORD>& selected)
{
    RecordCard card = {};
    card.device = api.AddDevice();
    card.waveIn = api.AddDestination(card.device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Recording Control");
    card.line = api.AddSource(card.device, card.waveIn, MIXERLINE_COMPONENTTYPE_SRC_LINE, L"Line In");
    card.cd = api.AddSource(card.device, card.waveIn, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, L"CD Audio");
    card.mic = api.AddSource(card.device, card.waveIn, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic Volume");
    card.waveInVolume = api.AddVolume(card.device, card.waveIn, 50000);
    card.lineVolume = api.AddVolume(card.device, card.line, 13107);
    card.cdVolume = api.AddVolume(card.device, card.cd, 26214);
    card.micVolume = api.AddVolume(card.device, card.mic, 39321);
    if (kind == MIXERCONTROL_CONTROLTYPE_MUTE) {
        card.selection = api.AddMute(card.device, card.waveIn, 0);
        card.lineMute = api.AddMute(card.device, card.line, selected[0] ? 0 : 1);
        card.cdMute = api.AddMute(card.device, card.cd, selected[1] ? 0 : 1);
        card.micMute = api.AddMute(card.device, card.mic, selected[2] ? 0 : 1);
    } else {
        card.selection = api.AddSelection(card.device, card.waveIn, kind, {card.line, card.cd, card.mic}, selected);
    }
    return card;
}
