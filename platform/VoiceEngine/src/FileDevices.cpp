/*
 * Stands in for the sound devices with WAV files named by environment variables. Opening reads the
 * whole microphone file into memory and starts the two writers; after that, each audio block is
 * given an index on a 10 ms time line, and that index decides where it is read or written. The
 * microphone's time line starts at its first capture, the written files' at the shared origin.
 * Closing pads the written files with silence up to the present.
 */
#include "FileDevices.h"

#include "GipsVoiceEngine.h"

#include <mmsystem.h>

#include <cstdlib>
#include <cstring>

namespace voe {

namespace {

using Guard = std::lock_guard<std::mutex>;

constexpr uint32_t kBlockMs = 10;
constexpr uint64_t kSlackBlocks = 10;

// The variable's value, or an empty string when it is not set.
std::wstring Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    // When the buffer is too small the call returns the size needed, so a value that does not fit
    // counts as not set.
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool OpenWriter(const wchar_t* variable, CWavWriter* writer)
{
    std::wstring path = Environment(variable);
    return path.empty() || writer->Open(path);
}

} // namespace

int CFileDevices::Open()
{
    // Close and OpenNamedFiles each take m_lock, which is not recursive, so it must not be held
    // here.
    Close();
    int error = OpenNamedFiles();
    if (error != GIPS_ERROR_NONE)
        Close();
    return error;
}

int CFileDevices::OpenNamedFiles()
{
    Guard guard(m_lock);
    std::wstring origin = Environment(L"VOICEENGINE_CLOCK_ORIGIN");
    m_origin = origin.empty() ? timeGetTime() : static_cast<uint32_t>(std::wcstoul(origin.c_str(), nullptr, 10));
    std::wstring microphone = Environment(L"VOICEENGINE_MIC_WAV");
    m_hasMicrophone = !microphone.empty();
    m_talking = false;
    m_nextMicBlock = 0;
    if (m_hasMicrophone && !ReadWav(microphone, &m_microphone))
        return GIPS_ERROR_SOUND_DEVICE;
    if (!OpenWriter(L"VOICEENGINE_SENT_WAV", &m_sent) || !OpenWriter(L"VOICEENGINE_SPEAKER_WAV", &m_speaker))
        return GIPS_ERROR_SOUND_DEVICE;
    return GIPS_ERROR_NONE;
}

// The written files end with silence up to now: they cover the time the
// engine ran, not only the time something was sent or played.
void CFileDevices::Close()
{
    Guard guard(m_lock);
    m_hasMicrophone = false;
    m_microphone.clear();
    const int16_t silence[80] = {};
    uint64_t end = BlockAt(m_origin, timeGetTime());
    for (CWavWriter* writer : {&m_sent, &m_speaker}) {
        // One silent block at end - 1 stretches the file: with end 500 and the next position 420,
        // block 499 becomes the last.
        if (writer->IsOpen() && end > writer->NextPosition())
            writer->WriteAt(end - 1, silence, 80);
        writer->Close();
    }
}

bool CFileDevices::HasMicrophone()
{
    Guard guard(m_lock);
    return m_hasMicrophone;
}

bool CFileDevices::HasSpeaker()
{
    Guard guard(m_lock);
    return m_speaker.IsOpen();
}

uint64_t CFileDevices::BlockAt(uint32_t origin, uint32_t now)
{
    // The signed difference survives the clock's 32-bit wrap: from 0xFFFFFFF0 to 0x00000014 is 36
    // ms, block 3. A time before the origin gives block 0.
    int32_t elapsed = static_cast<int32_t>(now - origin);
    return elapsed > 0 ? static_cast<uint64_t>(elapsed) / kBlockMs : 0;
}

uint64_t CFileDevices::Place(uint64_t clockBlock, uint64_t nextBlock)
{
    // With nextBlock 50, clock block 60 still gives 50, while 61 jumps to 61.
    return clockBlock > nextBlock + kSlackBlocks ? clockBlock : nextBlock;
}

void CFileDevices::Capture(int16_t* block, int count, uint32_t now)
{
    Guard guard(m_lock);
    std::memset(block, 0, sizeof block[0] * count);
    if (!m_hasMicrophone)
        return;
    if (!m_talking) {
        m_talking = true;
        m_talkStart = now;
    }
    uint64_t index = Place(BlockAt(m_talkStart, now), m_nextMicBlock);
    m_nextMicBlock = index + 1;
    uint64_t first = index * static_cast<uint64_t>(count);
    for (int i = 0; i < count && first + i < m_microphone.size(); i++)
        block[i] = m_microphone[static_cast<size_t>(first + i)];
}

void CFileDevices::RecordSent(const int16_t* block, int count, uint32_t now)
{
    Guard guard(m_lock);
    m_sent.WriteAt(Place(BlockAt(m_origin, now), m_sent.NextPosition()), block, count);
}

void CFileDevices::Render(const int16_t* block, int count, uint32_t now)
{
    Guard guard(m_lock);
    m_speaker.WriteAt(Place(BlockAt(m_origin, now), m_speaker.NextPosition()), block, count);
}

} // namespace voe
