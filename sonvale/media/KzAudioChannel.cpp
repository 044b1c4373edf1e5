/*
 * Plays and records PCM sound through the waveOut and waveIn devices, using a ring of buffers and
 * one event that the device signals. The base channel holds format, ring, state and the shared
 * open, reset and close steps, with WaveDevice supplying the calls that differ by direction. A
 * player takes a free buffer, fills it and passes it to WriteBuffer; a recorder queues the whole
 * ring, then repeats GetRecordedBuffer and ReleaseRecordedBuffer. Set the format before opening a
 * device, since opening passes it on.
 */
#include "KzAudioChannel.h"

#include <cstdio>
#include <cstring>

namespace {

// Bytes of a record buffer cleared before it goes to the device.
constexpr uint32_t kRecordClearBytes = 2650;

DWORD SystemVersion()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersion();
#pragma GCC diagnostic pop
}

// The calls that differ between the waveOut and waveIn devices.
template <class Handle>
struct WaveDevice;

// A deviceID of -1 becomes WAVE_MAPPER through the cast, which lets the system choose the device.
template <>
struct WaveDevice<HWAVEOUT> {
    static MMRESULT Open(HWAVEOUT* handle, int deviceID, const WAVEFORMATEX* format, HANDLE event)
    {
        return waveOutOpen(handle, static_cast<UINT>(deviceID), format, reinterpret_cast<DWORD_PTR>(event), 0,
                           CALLBACK_EVENT);
    }
    static void Reset(HWAVEOUT handle) { waveOutReset(handle); }
    static void Close(HWAVEOUT handle) { waveOutClose(handle); }
};

template <>
struct WaveDevice<HWAVEIN> {
    static MMRESULT Open(HWAVEIN* handle, int deviceID, const WAVEFORMATEX* format, HANDLE event)
    {
        return waveInOpen(handle, static_cast<UINT>(deviceID), format, reinterpret_cast<DWORD_PTR>(event), 0,
                          CALLBACK_EVENT);
    }
    static void Reset(HWAVEIN handle) { waveInReset(handle); }
    static void Close(HWAVEIN handle) { waveInClose(handle); }
};

} // namespace

// GetVersion sets the top bit on Windows 9x, which gets 64 buffers; NT systems get 32.
unsigned WaveBufferCountFor(DWORD version)
{
    return (version & 0x80000000u) ? 64 : 32;
}

// ---- CKzWaveBuffer ----

CKzWaveBuffer::CKzWaveBuffer() : m_hWaveOut(nullptr), m_hWaveIn(nullptr), m_length(KZ_WAVE_DEFAULT_LENGTH)
{
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(m_data, 0, sizeof m_data);
    // A new buffer has never been queued, so it starts out marked as done.
    m_header.dwFlags = WHDR_DONE;
}

// At most one handle is set, by the channel that prepared the header. Clearing both makes a
// repeated call do nothing.
void CKzWaveBuffer::Unprepare()
{
    if (m_hWaveOut)
        waveOutUnprepareHeader(m_hWaveOut, &m_header, sizeof m_header);
    if (m_hWaveIn)
        waveInUnprepareHeader(m_hWaveIn, &m_header, sizeof m_header);
    m_hWaveOut = nullptr;
    m_hWaveIn = nullptr;
}

void CKzWaveBuffer::ResetHeader(uint32_t length)
{
    // Must come before the clearing, because the system keeps its record of the preparation in the
    // header's flags.
    Unprepare();
    std::memset(&m_header, 0, sizeof m_header);
    m_header.lpData = reinterpret_cast<LPSTR>(m_data);
    m_header.dwBufferLength = length;
}

// ---- CKzAudioChannel ----

CKzAudioChannel::CKzAudioChannel()
    : m_bufferCount(WaveBufferCountFor(SystemVersion())),
      m_ring(new CKzWaveBuffer[m_bufferCount]),
      m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    std::memset(&m_format, 0, sizeof m_format);
}

CKzAudioChannel::~CKzAudioChannel()
{
    if (m_event)
        CloseHandle(m_event);
}

int CKzAudioChannel::SetFormat(int channels, int samplesPerSec, int bitsPerSample)
{
    // Stereo at 16 bits and 8000 Hz gives a block of 4 bytes and 32000 bytes per second.
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(samplesPerSec);
    m_format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
    // Whole bytes per sample, times the channels.
    m_format.nBlockAlign = static_cast<WORD>(((bitsPerSample + 7) >> 3) * channels);
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
    m_format.cbSize = 0;
    return 0;
}

// Lengths above the buffer's capacity are capped. Headers already queued keep their old length
// until ResetHeader runs for them again.
unsigned CKzAudioChannel::SetBufferLength(uint32_t bytes)
{
    uint32_t length = bytes < KZ_WAVE_DATA_BYTES ? bytes : KZ_WAVE_DATA_BYTES;
    for (unsigned i = 0; i < m_bufferCount; ++i)
        m_ring[i].m_length = length;
    return m_bufferCount;
}

template <class Handle>
MMRESULT CKzAudioChannel::OpenDeviceHandle(Handle& handle, int deviceID)
{
    MMRESULT result = WaveDevice<Handle>::Open(&handle, deviceID, &m_format, m_event);
    if (result != MMSYSERR_NOERROR) {
        // Later steps test the handle to see whether a device is open, so a failed open must leave
        // it null.
        handle = nullptr;
        return result;
    }
    m_deviceID = deviceID;
    m_state = KZ_CHANNEL_OPEN;
    return MMSYSERR_NOERROR;
}

// Takes all queued buffers back from the device. In the open state nothing is queued, so the call
// returns at once.
template <class Handle>
void CKzAudioChannel::ResetDeviceHandle(Handle handle)
{
    if (!handle || m_state == KZ_CHANNEL_OPEN)
        return;
    WaveDevice<Handle>::Reset(handle);
    m_state = KZ_CHANNEL_OPEN;
    // Wakes a thread that is waiting for a buffer, so it can look at the ring again.
    SetEvent(m_event);
    // With no buffer queued any more, the ring can start over at its first entry.
    m_index = 0;
}

template <class Handle>
bool CKzAudioChannel::CloseDeviceHandle(Handle& handle)
{
    if (m_state != KZ_CHANNEL_RUNNING && m_state != KZ_CHANNEL_OPEN)
        return false;
    // The reset must precede Unprepare, since the system refuses to unprepare a queued header, and
    // Close fails while buffers are queued.
    ResetDeviceHandle(handle);
    if (handle) {
        for (unsigned i = 0; i < m_bufferCount; ++i)
            m_ring[i].Unprepare();
        WaveDevice<Handle>::Close(handle);
        handle = nullptr;
    }
    m_deviceID = -1;
    return true;
}

// ---- CKzAudioPlayChannel ----

CKzAudioPlayChannel::CKzAudioPlayChannel() = default;

CKzAudioPlayChannel::~CKzAudioPlayChannel()
{
    // Done here so that the device is closed before the base destructor closes the event it
    // signals.
    CloseDevice();
}

MMRESULT CKzAudioPlayChannel::OpenDevice(int deviceID)
{
    CloseDevice();
    return OpenDeviceHandle(m_hWaveOut, deviceID);
}

// A state other than open or running is left as it is.
void CKzAudioPlayChannel::CloseDevice()
{
    if (CloseDeviceHandle(m_hWaveOut))
        m_state = KZ_CHANNEL_CLOSED;
}

void CKzAudioPlayChannel::Reset()
{
    ResetDeviceHandle(m_hWaveOut);
}

// Does not wait: null means that the oldest buffer is still with the device. The index moves on at
// once, so the caller is expected to fill and write what it got.
CKzWaveBuffer* CKzAudioPlayChannel::GetFreeBuffer()
{
    CKzWaveBuffer& buffer = Current();
    if (!buffer.IsFree())
        return nullptr;
    Advance();
    return &buffer;
}

CKzWaveBuffer* CKzAudioPlayChannel::WaitFreeBuffer()
{
    CKzWaveBuffer& buffer = Current();
    while (!buffer.IsFree()) {
        if (WaitForDevice())
            continue;
        // The device stopped handing buffers back. Marking this one free
        // while the device may still own it would let a caller rewrite a
        // queued header, so take every buffer back first.
        Reset();
        // The reference still names the buffer that stalled, even though Reset may have moved
        // m_index back to 0.
        buffer.m_header.dwFlags |= WHDR_DONE;
        return nullptr;
    }
    Advance();
    return &buffer;
}

uint32_t CKzAudioPlayChannel::WriteBuffer(CKzWaveBuffer* buffer, uint32_t bytes, uint32_t)
{
    if (!buffer)
        return KZ_WAVE_ERROR;
    // A short write shortens just this header; m_length stays as set for the next use.
    buffer->ResetHeader(bytes < buffer->m_length ? bytes : buffer->m_length);
    // Taking the buffer has already advanced the index, so its own position is one behind: 5 gives
    // 4, and 0 wraps to 31 in a ring of 32.
    buffer->m_header.dwUser = m_index == 0 ? m_bufferCount - 1 : m_index - 1;
    if (waveOutPrepareHeader(m_hWaveOut, &buffer->m_header, sizeof buffer->m_header) != MMSYSERR_NOERROR)
        return KZ_WAVE_ERROR;
    // Set only after a successful prepare, so that Unprepare acts on prepared headers alone.
    buffer->m_hWaveOut = m_hWaveOut;
    if (waveOutWrite(m_hWaveOut, &buffer->m_header, sizeof buffer->m_header) != MMSYSERR_NOERROR)
        return KZ_WAVE_ERROR;
    m_state = KZ_CHANNEL_RUNNING;
    return 0;
}

// Looks at the full m_length of the previous buffer, not at the bytes last written. With 640 bytes
// there are 320 samples and the last starts at offset 638.
int16_t CKzAudioPlayChannel::GetLastSample()
{
    const CKzWaveBuffer& buffer = Previous();
    uint32_t samples = buffer.m_length / sizeof(int16_t);
    if (samples == 0)
        return 0;
    int16_t sample = 0;
    std::memcpy(&sample, buffer.m_data + (samples - 1) * sizeof(int16_t), sizeof sample);
    return sample;
}

// ---- CKzAudioRecordChannel ----

CKzAudioRecordChannel::CKzAudioRecordChannel() = default;

CKzAudioRecordChannel::~CKzAudioRecordChannel()
{
    CloseDevice();
}

MMRESULT CKzAudioRecordChannel::OpenDevice(int deviceID)
{
    CloseDevice();
    return OpenDeviceHandle(m_hWaveIn, deviceID);
}

void CKzAudioRecordChannel::CloseDevice()
{
    CloseDeviceHandle(m_hWaveIn);
}

void CKzAudioRecordChannel::Reset()
{
    ResetDeviceHandle(m_hWaveIn);
}

int CKzAudioRecordChannel::StartRecording()
{
    // Queueing the ring again while it runs would hand the device headers it still owns.
    if (m_state == KZ_CHANNEL_RUNNING)
        return 1;
    if (!m_hWaveIn) {
        OutputDebugStringA("CKzAudioRecordChannel::StartRecording() fail,m_hWaveIn==NULL.\n");
        return 0;
    }
    m_state = KZ_CHANNEL_RUNNING;
    // The whole ring is queued before waveInStart, so the first samples already have a place to
    // go.
    for (unsigned i = 0; i < m_bufferCount; ++i)
        RecordWaveBuffer(&m_ring[i]);
    m_requested = 0;
    return waveInStart(m_hWaveIn) == MMSYSERR_NOERROR ? 1 : 0;
}

uint32_t CKzAudioRecordChannel::RecordWaveBuffer(CKzWaveBuffer* buffer)
{
    if (!m_hWaveIn) {
        OutputDebugStringA("CKzAudioRecordChannel::RecordWaveBuffer failed,m_hWaveIn == NULL");
        return KZ_WAVE_ERROR;
    }
    if (!buffer)
        return KZ_WAVE_ERROR;
    buffer->ResetHeader(buffer->m_length);
    if (waveInPrepareHeader(m_hWaveIn, &buffer->m_header, sizeof buffer->m_header) != MMSYSERR_NOERROR)
        return KZ_WAVE_ERROR;
    buffer->m_hWaveIn = m_hWaveIn;
    std::memset(buffer->m_data, 0, kRecordClearBytes);
    // Drops a signal left by an earlier buffer. GetRecordedBuffer tests the buffer itself before
    // waiting, so one that has already come back is not missed.
    ResetEvent(m_event);
    if (waveInAddBuffer(m_hWaveIn, &buffer->m_header, sizeof buffer->m_header) != MMSYSERR_NOERROR)
        return KZ_WAVE_ERROR;
    return 0;
}

// The reset has to come first: while the state is running, StartRecording returns without queueing
// anything.
void CKzAudioRecordChannel::Restart()
{
    Reset();
    StartRecording();
}

// Returns the oldest recorded data, starting the device on first use, and leaves the index in
// place. The pointer stays the caller's until ReleaseRecordedBuffer queues the buffer again.
uint8_t* CKzAudioRecordChannel::GetRecordedBuffer(uint32_t bytes)
{
    if (m_state == KZ_CHANNEL_CLOSED || m_state == KZ_CHANNEL_REFUSED) {
        char line[64];
        std::snprintf(line, sizeof line, "GetRecordedBuffer error, m_state=%d.\n", m_state);
        OutputDebugStringA(line);
        return nullptr;
    }
    if (bytes == 0 || !StartRecording())
        return nullptr;
    bool restarted = false;
    while (!Current().IsFree()) {
        if (WaitForDevice())
            continue;
        // The buffer before this one came back but this one did not: the
        // device lost it. Re-adding only the missing headers could queue a
        // header the device still holds, so restart the whole ring, once.
        if (restarted || !Previous().IsFree())
            return nullptr;
        // The reset moves the index to 0, so the loop goes on with the ring's first buffer.
        Restart();
        restarted = true;
    }
    m_requested = bytes;
    return Current().m_data;
}

unsigned CKzAudioRecordChannel::ReleaseRecordedBuffer()
{
    // Only a request for the full length releases the buffer. After asking for 320 bytes of a 640
    // byte buffer it stays current, and the next GetRecordedBuffer returns the same data.
    if (m_requested != Current().m_length)
        return 0;
    // Queued again before the index moves, while Current still names the buffer just read.
    RecordWaveBuffer(&Current());
    m_requested = 0;
    Advance();
    return m_index;
}
