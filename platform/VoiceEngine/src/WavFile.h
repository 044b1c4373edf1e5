// WAV files of the engine's file devices: 16-bit mono PCM at the engine's
// 8000 Hz, nothing else. Files come from outside (a host names them), so the
// reader checks every chunk length before it uses it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace voe {

// The samples of a 16-bit mono 8000 Hz PCM WAV file; false (samples left
// empty) for a missing file, another format or a broken chunk list.
bool ReadWav(const std::wstring& path, std::vector<int16_t>* samples);

// Writes 10 ms blocks at given block positions; a gap between positions is
// filled with silence, so the file keeps the time line it was written on.
// The header's lengths are brought up to date every half second and on
// Close, so a process that dies leaves a readable file.
// Not locked: its owner serialises the calls.
class CWavWriter
{
public:
    ~CWavWriter() { Close(); }

    bool Open(const std::wstring& path);
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // Writes the block at position max(position, NextPosition()).
    void WriteAt(uint64_t position, const int16_t* block, int count);
    uint64_t NextPosition() const { return m_nextPosition; }
    void Close();

private:
    void UpdateHeader();

    HANDLE m_file = INVALID_HANDLE_VALUE;
    uint64_t m_nextPosition = 0;   // in blocks
    uint32_t m_dataBytes = 0;
    int m_blocksSinceHeader = 0;
};

} // namespace voe
