// CKzVoiceDetector: the iLBC codec's voice activity detector and level meter
// (8 kHz, 16-bit samples). Owned by CKzILBCCodec and driven by its caller's
// thread; no lock. The pre-emphasis memory sample is one for the whole
// process, shared by every detector.
#pragma once

#include <cstdint>

class CKzVoiceDetector
{
public:
    // 0 (silent) to 9 (full scale) for one 240-sample frame, smoothed over
    // the frames before it.
    int LevelIndex(const short* pcm240);
    // 1 voice, 0 silence for the next count samples; 1 while disabled or
    // for a null or empty frame (nothing changes then).
    int Process(const short* pcm, int count);

    // On from construction.
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }

    // Whether the codec judged the last frame silent.
    bool IsSilent() const { return m_silence != 0; }
    void SetSilent(bool silent) { m_silence = silent ? 1 : 0; }

    int SpeechState() const { return m_speechState; }
    int Transitions() const { return m_transitions; }
    float NoiseFloor() const { return m_noiseFloor; }

private:
    uint8_t m_silence = 1;
    uint8_t m_enabled = 1;
    uint32_t m_energy = 10000;
    int m_speechState = 2;        // 1 speech, 0 silence, 2 not yet decided
    int m_hangover = 2000;        // samples of speech still granted
    float m_margin = 16.0f;       // dB above the noise floor that count as speech
    int m_floorTimer = 8000;      // samples until the floor rises by 1 dB
    float m_noiseFloor = -74.0f;  // dB
    int m_attack = 1;             // 1 while the energy is rising
    int m_transitions = 0;        // speech/silence changes
    int m_level = 0;              // smoothed level index
};
