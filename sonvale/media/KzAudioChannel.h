// Wave channels: thin classes over one waveOut or waveIn device, for sound
// played or captured outside the voice engine (device checks, codec play and
// record paths, the wizard's device tests).
//
// A channel owns a ring of wave buffers and an auto-reset event that the
// device signals as buffers come back (CALLBACK_EVENT). No locks: one caller
// thread drives a channel at a time; the device touches the headers from the
// system's audio thread.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <cstdint>
#include <memory>

// Result of a failed buffer operation (0x8082).
constexpr uint32_t KZ_WAVE_ERROR = 32898;
constexpr uint32_t KZ_WAVE_DATA_BYTES = 2652;
constexpr uint32_t KZ_WAVE_DEFAULT_LENGTH = 2646;
// How long a channel waits for the device to hand back one buffer.
constexpr DWORD KZ_WAVE_WAIT_MS = 1000;

enum KzChannelState : int {
    KZ_CHANNEL_CLOSED = 0,
    KZ_CHANNEL_RUNNING = 1,  // playing or recording
    KZ_CHANNEL_OPEN = 2,
    KZ_CHANNEL_REFUSED = 5,
};

// Ring size for a GetVersion() value: 64 on Windows 9x (high bit set), else 32.
unsigned WaveBufferCountFor(DWORD version);

// One ring element. Free while the header's done flag is set (a new buffer is
// free); while a device holds it, only the device may change the header.
struct CKzWaveBuffer {
    CKzWaveBuffer();

    bool IsFree() const { return (m_header.dwFlags & WHDR_DONE) != 0; }
    // Unprepares the header from the device it was prepared on; its flags stay.
    void Unprepare();
    // Unprepares the header from the device it was prepared on, zeroes it and
    // points it at the data area with the given length.
    void ResetHeader(uint32_t length);

    HWAVEOUT m_hWaveOut;  // device the header is prepared on, or null
    HWAVEIN m_hWaveIn;
    WAVEHDR m_header;
    uint8_t m_data[KZ_WAVE_DATA_BYTES];
    uint32_t m_length;    // bytes the callers fill or read, at most the data area
};

class CKzAudioChannel
{
public:
    CKzAudioChannel(const CKzAudioChannel&) = delete;
    CKzAudioChannel& operator=(const CKzAudioChannel&) = delete;

    // Replaces the PCM format used by the next open; 0.
    int SetFormat(int channels, int samplesPerSec, int bitsPerSample);
    // Sets every buffer's length, cut to the data area; returns the buffer count.
    unsigned SetBufferLength(uint32_t bytes);

    int GetState() const { return m_state; }
    int GetDeviceID() const { return m_deviceID; }
    unsigned GetBufferCount() const { return m_bufferCount; }
    const WAVEFORMATEX& GetFormat() const { return m_format; }

protected:
    CKzAudioChannel();
    ~CKzAudioChannel();

    CKzWaveBuffer& Buffer(unsigned index) { return m_ring[index]; }
    CKzWaveBuffer& Current() { return m_ring[m_index]; }
    CKzWaveBuffer& Previous() { return m_ring[m_index == 0 ? m_bufferCount - 1 : m_index - 1]; }
    void Advance() { m_index = (m_index + 1) % m_bufferCount; }
    // Waits for the device to signal; false after KZ_WAVE_WAIT_MS without a signal.
    bool WaitForDevice() { return WaitForSingleObject(m_event, KZ_WAVE_WAIT_MS) != WAIT_TIMEOUT; }

    // What both channels do with their device handle (HWAVEOUT or HWAVEIN).
    template <class Handle>
    MMRESULT OpenDeviceHandle(Handle& handle, int deviceID);
    // Stops a running device: it hands every buffer back.
    template <class Handle>
    void ResetDeviceHandle(Handle handle);
    // False when nothing was open.
    template <class Handle>
    bool CloseDeviceHandle(Handle& handle);

    int m_state = KZ_CHANNEL_CLOSED;
    WAVEFORMATEX m_format;
    int m_deviceID = -1;
    unsigned m_index = 0;
    unsigned m_bufferCount;
    std::unique_ptr<CKzWaveBuffer[]> m_ring;
    HANDLE m_event;
};

class CKzAudioPlayChannel : public CKzAudioChannel
{
public:
    CKzAudioPlayChannel();
    ~CKzAudioPlayChannel();

    // Closes first, then opens the waveOut device with the format: 0 (state
    // open) or the system's error.
    MMRESULT OpenDevice(int deviceID);
    void CloseDevice();
    // Stops a running device and takes every buffer back; the ring restarts at 0.
    void Reset();

    // The buffer at the ring index when it is free (the index then advances), else null.
    CKzWaveBuffer* GetFreeBuffer();
    // Waits for the buffer at the ring index. Null when the device held it
    // past the wait: the device is then reset, so no buffer is left with it.
    CKzWaveBuffer* WaitFreeBuffer();
    // Plays the first bytes of the buffer (cut to its length): 0, or
    // KZ_WAVE_ERROR for a null buffer or a failed prepare or write.
    uint32_t WriteBuffer(CKzWaveBuffer* buffer, uint32_t bytes, uint32_t unused);
    // The last 16-bit sample of the buffer before the ring index.
    int16_t GetLastSample();

protected:
    HWAVEOUT m_hWaveOut = nullptr;
};

class CKzAudioRecordChannel : public CKzAudioChannel
{
public:
    CKzAudioRecordChannel();
    ~CKzAudioRecordChannel();

    // As the play channel's, for the waveIn device.
    MMRESULT OpenDevice(int deviceID);
    // Closes the device; the state stays open, so recording then fails.
    void CloseDevice();
    void Reset();

    // Hands every buffer to the device and starts it: 1, or 0 without a device.
    int StartRecording();
    // The data of the next recorded buffer, starting recording when needed;
    // null when nothing arrives in time. Callers ask for exactly the buffer
    // length, so that ReleaseRecordedBuffer hands the buffer back.
    uint8_t* GetRecordedBuffer(uint32_t bytes);
    // Hands the buffer last read back to the device and returns the new ring
    // index; 0 and nothing changes unless the bytes asked for were the buffer length.
    unsigned ReleaseRecordedBuffer();
    // Hands one emptied buffer to the device: 0 or KZ_WAVE_ERROR.
    uint32_t RecordWaveBuffer(CKzWaveBuffer* buffer);

protected:
    // Brings back a device that lost a buffer: takes every buffer back, then
    // hands them all over again and restarts.
    void Restart();

    uint32_t m_requested = 0;
    HWAVEIN m_hWaveIn = nullptr;
};
