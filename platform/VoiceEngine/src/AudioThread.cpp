// The engine's audio thread: opens waveIn while a channel sends and waveOut
// while one plays, and runs the send and playout paths on its own 10 ms
// clock. Devices are not trusted to keep time (ALSA's null device under Wine
// delivers and swallows blocks many times faster than real time): captured
// blocks beyond the clock are dropped, and a playout block finding no free
// device buffer is dropped. Where the host chose WAV files in place of the
// devices (FileDevices.h), the same clock reads and writes them.
//
// The thread holds a reference to the core and to this module, so nobody has
// to wait for it to end: it notices by itself that nothing needs it.
#include "VoiceEngineCore.h"
#include "VoiceEngineTestHooks.h"

#include <mmsystem.h>

#include <cstring>

namespace voe {

namespace {

constexpr int kDeviceBuffers = 8;
constexpr DWORD kTickMs = 10;

std::atomic<int> g_audioThreads{0};
std::mutex g_sourceLock;
VETestCaptureSource g_source = nullptr;
void* g_sourceContext = nullptr;

WAVEFORMATEX PcmFormat()
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kSampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kSampleRate * 2;
    return format;
}

UINT DeviceId(int id)
{
    return id < 0 ? WAVE_MAPPER : static_cast<UINT>(id);
}

// A ring of 10 ms buffers on one open waveIn or waveOut device.
struct BlockRing {
    WAVEHDR headers[kDeviceBuffers] = {};
    int16_t blocks[kDeviceBuffers][kBlockSamples] = {};
    int next = 0;   // the oldest buffer handed to the device

    void Prepare()
    {
        for (int i = 0; i < kDeviceBuffers; i++) {
            headers[i] = WAVEHDR();
            headers[i].lpData = reinterpret_cast<LPSTR>(blocks[i]);
            headers[i].dwBufferLength = sizeof blocks[i];
        }
        next = 0;
    }
};

class CCapture
{
public:
    bool Open(int deviceId)
    {
        WAVEFORMATEX format = PcmFormat();
        if (waveInOpen(&m_device, DeviceId(deviceId), &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
            m_device = nullptr;
            return false;
        }
        m_deviceId = deviceId;
        m_ring.Prepare();
        for (WAVEHDR& header : m_ring.headers) {
            waveInPrepareHeader(m_device, &header, sizeof header);
            waveInAddBuffer(m_device, &header, sizeof header);
        }
        waveInStart(m_device);
        return true;
    }
    void Close()
    {
        if (!m_device)
            return;
        waveInReset(m_device);
        for (WAVEHDR& header : m_ring.headers)
            waveInUnprepareHeader(m_device, &header, sizeof header);
        waveInClose(m_device);
        m_device = nullptr;
    }
    bool IsOpen(int deviceId) const { return m_device && m_deviceId == deviceId; }
    bool IsOpen() const { return m_device != nullptr; }

    // The next filled block, or null; the caller hands it back with Requeue.
    WAVEHDR* Filled()
    {
        WAVEHDR* header = &m_ring.headers[m_ring.next];
        if (!(header->dwFlags & WHDR_DONE))
            return nullptr;
        m_ring.next = (m_ring.next + 1) % kDeviceBuffers;
        return header;
    }
    void Requeue(WAVEHDR* header)
    {
        header->dwFlags &= ~WHDR_DONE;
        header->dwBytesRecorded = 0;
        waveInAddBuffer(m_device, header, sizeof *header);
    }

private:
    HWAVEIN m_device = nullptr;
    int m_deviceId = -2;
    BlockRing m_ring;
};

class CPlayout
{
public:
    bool Open(int deviceId, int volume)
    {
        WAVEFORMATEX format = PcmFormat();
        if (waveOutOpen(&m_device, DeviceId(deviceId), &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
            m_device = nullptr;
            return false;
        }
        m_deviceId = deviceId;
        m_ring.Prepare();
        for (WAVEHDR& header : m_ring.headers) {
            waveOutPrepareHeader(m_device, &header, sizeof header);
            header.dwFlags |= WHDR_DONE;
        }
        SetVolume(volume);
        return true;
    }
    void Close()
    {
        if (!m_device)
            return;
        waveOutReset(m_device);
        for (WAVEHDR& header : m_ring.headers)
            waveOutUnprepareHeader(m_device, &header, sizeof header);
        waveOutClose(m_device);
        m_device = nullptr;
    }
    bool IsOpen(int deviceId) const { return m_device && m_deviceId == deviceId; }
    bool IsOpen() const { return m_device != nullptr; }

    void SetVolume(int volume)
    {
        if (volume == m_volume)
            return;
        m_volume = volume;
        DWORD word = static_cast<DWORD>(volume) * 257;
        waveOutSetVolume(m_device, word | word << 16);
    }
    // Writes a block when the device has a free buffer; dropped otherwise.
    void Write(const int16_t* block)
    {
        WAVEHDR* header = &m_ring.headers[m_ring.next];
        if (!(header->dwFlags & WHDR_DONE))
            return;
        std::memcpy(m_ring.blocks[m_ring.next], block, sizeof m_ring.blocks[0]);
        header->dwFlags &= ~WHDR_DONE;
        waveOutWrite(m_device, header, sizeof *header);
        m_ring.next = (m_ring.next + 1) % kDeviceBuffers;
    }

private:
    HWAVEOUT m_device = nullptr;
    int m_deviceId = -2;
    int m_volume = -1;
    BlockRing m_ring;
};

struct ThreadStart {
    std::shared_ptr<CVoiceEngineCore> core;
    HMODULE module;
};

// Opens, keeps or closes the devices the core asks for.
void FollowWish(const DeviceWish& wish, CCapture& capture, CPlayout& playout, uint64_t* captured,
                uint64_t tick)
{
    if (capture.IsOpen() && (!wish.capture || !capture.IsOpen(wish.waveInId)))
        capture.Close();
    if (wish.capture && !capture.IsOpen() && capture.Open(wish.waveInId))
        *captured = tick;
    if (playout.IsOpen() && (!wish.playout || !playout.IsOpen(wish.waveOutId)))
        playout.Close();
    if (wish.playout && !playout.IsOpen())
        playout.Open(wish.waveOutId, wish.speakerVolume);
    if (playout.IsOpen())
        playout.SetVolume(wish.speakerVolume);
}

// One captured block of the tick due at due through the test source and the
// send path.
void Send(CVoiceEngineCore& core, int16_t* block, DWORD due)
{
    ApplyCaptureSource(block, kBlockSamples);
    core.Files().RecordSent(block, kBlockSamples, due);
    core.ProcessCapture(block);
}

// Feeds the blocks the device filled, no more than the clock allows (two
// blocks of slack for devices that deliver in bursts).
void TakeCaptured(CVoiceEngineCore& core, CCapture& capture, uint64_t* captured, uint64_t tick, DWORD due)
{
    while (WAVEHDR* header = capture.Filled()) {
        if (*captured <= tick + 2 && header->dwBytesRecorded == kBlockSamples * sizeof(int16_t)) {
            Send(core, reinterpret_cast<int16_t*>(header->lpData), due);
            ++*captured;
        }
        capture.Requeue(header);
    }
}

// One tick of the devices: the sound card's, or the files a host chose. The
// files take the tick's due time, not the time it ran: a tick that runs late
// and is caught up on writes where it was due and leaves no hole.
void RunDevices(CVoiceEngineCore& core, const DeviceWish& wish, CCapture& capture, CPlayout& playout,
                uint64_t* captured, uint64_t tick, DWORD due)
{
    CFileDevices& files = core.Files();
    DeviceWish cardWish = wish;
    cardWish.capture = wish.capture && !files.HasMicrophone();
    cardWish.playout = wish.playout && !files.HasSpeaker();
    FollowWish(cardWish, capture, playout, captured, tick);
    int16_t block[kBlockSamples];
    if (capture.IsOpen()) {
        TakeCaptured(core, capture, captured, tick, due);
    } else if (cardWish.capture != wish.capture) {
        files.Capture(block, kBlockSamples, due);
        Send(core, block, due);
    }
    core.ProducePlayout(block);
    if (playout.IsOpen())
        playout.Write(block);
    else if (cardWish.playout != wish.playout)
        files.Render(block, kBlockSamples, due);
}

void RunAudio(CVoiceEngineCore& core)
{
    CCapture capture;
    CPlayout playout;
    timeBeginPeriod(1);
    DWORD start = timeGetTime();
    uint64_t tick = 0;
    uint64_t captured = 0;
    DeviceWish wish;
    while (core.KeepRunning(&wish)) {
        RunDevices(core, wish, capture, playout, &captured, tick, start + static_cast<DWORD>(tick * kTickMs));
        tick++;
        DWORD due = start + static_cast<DWORD>(tick * kTickMs);
        int wait = static_cast<int>(due - timeGetTime());
        if (wait < -100) {   // far behind (a stalled machine): start the clock again
            start = timeGetTime() - static_cast<DWORD>(tick * kTickMs);
            wait = 0;
        }
        if (wait > 0)
            Sleep(static_cast<DWORD>(wait));
    }
    capture.Close();
    playout.Close();
    timeEndPeriod(1);
}

DWORD WINAPI AudioThreadMain(LPVOID parameter)
{
    ThreadStart* start = static_cast<ThreadStart*>(parameter);
    HMODULE module = start->module;
    RunAudio(*start->core);
    delete start;
    g_audioThreads--;
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

} // namespace

bool StartAudioThread(std::shared_ptr<CVoiceEngineCore> core)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&AudioThreadMain),
                            &module))
        return false;
    ThreadStart* start = new ThreadStart{std::move(core), module};
    g_audioThreads++;
    HANDLE thread = CreateThread(nullptr, 0, AudioThreadMain, start, 0, nullptr);
    if (!thread) {
        g_audioThreads--;
        delete start;
        FreeLibrary(module);
        return false;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    CloseHandle(thread);
    return true;
}

void ApplyCaptureSource(int16_t* block, int count)
{
    std::lock_guard<std::mutex> guard(g_sourceLock);
    if (g_source)
        g_source(g_sourceContext, block, count);
}

} // namespace voe

void __cdecl VETest_SetCaptureSource(VETestCaptureSource source, void* context)
{
    std::lock_guard<std::mutex> guard(voe::g_sourceLock);
    voe::g_source = source;
    voe::g_sourceContext = context;
}

int __cdecl VETest_WaitIdle(int milliseconds)
{
    for (int waited = 0; voe::g_audioThreads.load() > 0; waited++) {
        if (waited >= milliseconds)
            return 0;
        Sleep(1);
    }
    return 1;
}
