// CFileDevices: WAV files in place of the sound devices, for hosts that run
// a meeting with nobody at the microphone (demos, tests). A host chooses them
// before it initialises the engine, through its environment:
//   VOICEENGINE_MIC_WAV      the microphone: a 16-bit mono 8000 Hz WAV file
//   VOICEENGINE_SENT_WAV     written: every captured block that went to the send path
//   VOICEENGINE_SPEAKER_WAV  written: the mixed playout
//   VOICEENGINE_CLOCK_ORIGIN timeGetTime() in ms where the written files begin
//                            (default: the engine's initialisation)
// Written files keep wall-clock time from the origin: 10 ms per block, and
// silence wherever nothing was sent or played, up to the engine's end. The microphone file is a
// speaker who starts talking when the microphone first opens and goes on
// talking in real time, whether or not the engine is sending (a muted
// speaker keeps talking); past its end it gives silence. Each block comes
// with the time its audio-thread tick was due, not the time the tick ran:
// the thread catches up on ticks up to 100 ms late, and their blocks go
// where they were due, without a hole; past that the thread starts its clock
// afresh and the files jump with it. A block follows the one before it
// unless its time has gone more than 100 ms past it.
//
// Owned by the engine core; m_lock guards everything, since the audio thread
// writes while the engine object may close the files.
#pragma once

#include "WavFile.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace voe {

class CFileDevices
{
public:
    // Opens what the environment names; a GIPS error number (0 for none) when
    // a named file cannot be read or made.
    int Open();
    void Close();

    bool HasMicrophone();
    bool HasSpeaker();
    // The microphone's next 10 ms block at time now (the tick's due time on
    // the timeGetTime() clock); the written files take the same time.
    void Capture(int16_t* block, int count, uint32_t now);
    void RecordSent(const int16_t* block, int count, uint32_t now);
    void Render(const int16_t* block, int count, uint32_t now);

private:
    int OpenNamedFiles();
    // Block index of time now on a time line that starts at origin.
    static uint64_t BlockAt(uint32_t origin, uint32_t now);
    // Where the next block goes: after the last one, or at the clock's
    // block when that is far ahead.
    static uint64_t Place(uint64_t clockBlock, uint64_t nextBlock);

    std::mutex m_lock;
    bool m_hasMicrophone = false;
    std::vector<int16_t> m_microphone;
    bool m_talking = false;
    uint32_t m_talkStart = 0;
    uint64_t m_nextMicBlock = 0;
    uint32_t m_origin = 0;
    CWavWriter m_sent;
    CWavWriter m_speaker;
};

} // namespace voe
