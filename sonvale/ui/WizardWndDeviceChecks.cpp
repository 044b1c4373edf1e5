// The wizard's device tests: the sample sound played on the playback device
// (page 2), a recording of up to 300 frames of 20 ms and its playback
// (page 3), and the level meter the tests draw.
//
// Threads: the record thread and the record-play thread live as long as the
// window and wait for their start flags; one play thread runs per sample
// playback. The window thread starts and stops tests through the status word
// and the flags; every thread that uses the play channel holds
// m_PlayChannelLock from open to close.
#include "WizardWnd.h"
#include "AudioMedia.h"
#include "KzAudioChannel.h"
#include "KzAudioCodec.h"
#include "PellarIds.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <process.h>

namespace {

// A GSM frame of 33 bytes decodes to 160 samples of 16 bits, 320 bytes in all, which is 20 ms at
// 8000 samples a second. The three constants have to change together.
constexpr int kGsmFrameBytes = 33;
constexpr int kPcmFrameBytes = 320;
constexpr int kSamplesPerFrame = 160;
// The record loops wait on an event for at most this long, so they look at their run flags again
// within 200 ms even when nothing is signalled.
constexpr DWORD kIdleWaitMs = 200;
// What the play channel's queue holds (32 buffers of 20 ms) and a little more.
constexpr DWORD kSampleTailMs = 650;
// Misses in a row: the fourth one ends the recording, and a captured buffer resets the count.
constexpr int kMaxMisses = 4;
constexpr int kRecordEndWaits = 10;
// The mean amplitude that lights the whole meter, half of the 16-bit range. Louder input is
// clamped to it.
constexpr unsigned kFullLevel = 16384;
// How long Play waits for the previous sample playback to end.
constexpr DWORD kPlayThreadBoundMs = 5000;

const COLORREF kDarkGreen = RGB(0, 120, 0);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBrightGreen = RGB(0, 255, 0);

// The folder of the module, backslash included; empty when unknown.
std::wstring FolderOf(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH - 1);
    // A path that does not fit is cut and reported with the full length passed in, 259, so that
    // length counts as unknown and not as a folder.
    if (length == 0 || length >= MAX_PATH - 1)
        return std::wstring();
    wchar_t* slash = std::wcsrchr(path, L'\\');
    if (!slash)
        return std::wstring();
    // Cuts the name after the last backslash: "C:\App\host.exe" becomes "C:\App\".
    slash[1] = 0;
    return path;
}

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
    // not fit a signed int. Bytes 24 08 00 00 (hex) give 0x0824, or 2084.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool ReadExactly(HANDLE file, void* buffer, DWORD bytes)
{
    DWORD read = 0;
    // At the end of a file ReadFile succeeds with fewer bytes than asked for, so the count is
    // compared as well.
    return ReadFile(file, buffer, bytes, &read, nullptr) && read == bytes;
}

// unique_ptr skips the deleter for null alone. INVALID_HANDLE_VALUE is not null, so a failed open
// must be released from the pointer before it goes out of scope.
struct FileCloser {
    void operator()(HANDLE file) const { CloseHandle(file); }
};
using FileHandle = std::unique_ptr<void, FileCloser>;

// The meter of the sample shows four times the codec's level, held at the
// largest sample: a loud sample fills the meter instead of wrapping round.
short SampleMeterValue(unsigned codecLevel)
{
    constexpr unsigned kLargest = SHRT_MAX;
    // The comparison comes before the multiplication, so the product cannot overflow: 8191 gives
    // 32764, while 8192 and above give 32767.
    return static_cast<short>(codecLevel > kLargest / 4 ? kLargest : codecLevel * 4);
}

// Draws groups of five one-pixel lines with a one-pixel gap, hence the step of 6. A group that
// starts before the limit is drawn whole: from x = 0 with limit 10, the second group covers 6 to
// 10.
void DrawGroups(HDC dc, COLORREF colour, int x, int limit, int top, int bottom)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    for (; x < limit; x += 6) {
        for (int line = 0; line < 5; ++line) {
            MoveToEx(dc, x + line, top, nullptr);
            LineTo(dc, x + line, bottom);
        }
    }
    // The pen has to leave the device context before it is deleted, as GDI does not allow deleting
    // a selected pen.
    SelectObject(dc, old);
    DeleteObject(pen);
}

} // namespace

// ---- The sample sound ----

// "Audio.gsm" beside the loaded Vossik library, else beside the host
// executable: opened by its full path, the process's current directory is
// the host's.
bool CWizardWnd::LoadSampleSound()
{
    // GetModuleHandleW neither loads the library nor adds a reference, so there is nothing to free
    // here.
    HMODULE vossik = GetModuleHandleW(L"Vossik.DLL");
    std::wstring path = FolderOf(vossik ? vossik : GetModuleHandleW(nullptr)) + L"Audio.gsm";
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        MessageBoxText(IDS_WIZARD_NO_SAMPLE, L"The Program can't find the sample wave file!", 254, false);
        return false;
    }
    uint8_t header[12];
    // The header is the "RIFF" tag, a four-byte size and the form type. A missing tag is traced
    // without a message to the user, whereas a wrong form type is shown.
    if (!ReadExactly(file.get(), header, 12) || std::memcmp(header, "RIFF", 4) != 0) {
        AudioTrace(0, L"[OnClickPlay] - no RIFF chunk in %ls", path.c_str());
        return false;
    }
    if (std::memcmp(header + 8, "VLMR", 4) != 0) {
        MessageBoxText(IDS_WIZARD_BAD_FORMAT, L"Can't support the file format!", 254, false);
        return false;
    }
    LARGE_INTEGER fileSize = {};
    GetFileSizeEx(file.get(), &fileSize);
    // The form's end, as its header says, but never past the file.
    uint64_t end = 8 + static_cast<uint64_t>(LittleEndian32(header + 4));
    if (end > static_cast<uint64_t>(fileSize.QuadPart))
        end = static_cast<uint64_t>(fileSize.QuadPart);
    // Tracks the file offset by hand, starting after the 12 header bytes. It is kept in 64 bits so
    // that adding a 32-bit chunk size does not wrap.
    uint64_t position = 12;
    uint8_t chunk[8];
    while (position + 8 <= end && ReadExactly(file.get(), chunk, 8)) {
        const uint32_t size = LittleEndian32(chunk + 4);
        position += 8;
        if (std::memcmp(chunk, "data", 4) != 0) {
            // RIFF pads chunks to an even length, and the pad byte is not part of the size: a
            // chunk of 5 bytes takes up 6. Without this, the next chunk header would be read one
            // byte early.
            position += size + (size & 1);
            LARGE_INTEGER to;
            to.QuadPart = static_cast<LONGLONG>(position);
            if (!SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN))
                break;
            continue;
        }
        // A chunk longer than the file is a short read, found before any allocation.
        std::unique_ptr<uint8_t[]> data;
        // An empty data chunk still gets a one-byte buffer, so it loads as a sample of zero
        // frames.
        if (position + size <= static_cast<uint64_t>(fileSize.QuadPart))
            data.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        else {
            MessageBoxText(IDS_WIZARD_READ_ERROR, L"Read data error!", 254, false);
            return false;
        }
        if (!data) {
            MessageBoxText(IDS_WIZARD_NO_MEMORY, L"Insufficient memory available!", 254, false);
            return false;
        }
        if (!ReadExactly(file.get(), data.get(), size)) {
            MessageBoxText(IDS_WIZARD_READ_ERROR, L"Read data error!", 254, false);
            return false;
        }
        // The old sample is freed once the new one has been read completely, so a failed load
        // leaves the earlier buffer and its size as they were. No play thread may be running at
        // this point; OnClickPlay sees to that before it calls.
        delete[] m_lpSaveBytes;
        m_lpSaveBytes = data.release();
        m_nSampleBytes = size;
        return true;
    }
    AudioTrace(0, L"[OnClickPlay] - no data chunk in %ls", path.c_str());
    return false;
}

// Waits for the sample playback and closes its handle. On a timeout the handle is kept, and a
// non-null m_hPlayThread tells the caller that the thread may still be reading the buffer.
void CWizardWnd::WaitForPlayThread()
{
    if (!m_hPlayThread)
        return;
    DWORD exitCode = 0;
    GetExitCodeThread(m_hPlayThread, &exitCode);
    AudioTrace(0, L"[CWiardWnd] OnSysCommand- TerminateThread of m_hPlayThread wait, m_hPlayThread %d dwExitCode %d "
                  L"exitResult %d",
               1, static_cast<int>(exitCode), 0);
    if (!WaitServingSentMessages(m_hPlayThread, kPlayThreadBoundMs))
        return;
    AudioTrace(0, L"[CWiardWnd] OnSysCommand- TerminateThread of m_hPlayThread finished, m_hPlayThread %d "
                  L"dwExitCode %d exitResult %d lasterror %d",
               1, 0, 0, 0);
    CloseHandle(m_hPlayThread);
    m_hPlayThread = nullptr;
}

void CWizardWnd::OnClickPlay()
{
    if (m_nStatus != STATUS_STOPED || !m_bDevicesAvailable)
        return;
    // The previous playback reads the sample buffer until it ends: only then
    // may the buffer be replaced.
    WaitForPlayThread();
    if (m_hPlayThread) {
        AudioTrace(0, L"[OnClickPlay] - the previous playback has not ended");
        return;
    }
    if (!LoadSampleSound())
        return;
    m_PlayButton.SetActive(1);
    Repaint();
    // The status must change before the thread starts, since PlaySample leaves its loop as soon as
    // it reads STATUS_STOPED.
    SetStatus(STATUS_PLAYING);
    SetTestContext(TEST_CONTEXT_SAMPLE);
    // The handle from _beginthreadex belongs to the window and is closed in WaitForPlayThread.
    // Zero means that no thread started, and then the button and the status are set back below.
    m_hPlayThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PlayThread, this, 0, nullptr));
    if (m_hPlayThread) {
        SetThreadPriority(m_hPlayThread, THREAD_PRIORITY_HIGHEST);
        return;
    }
    m_PlayButton.SetActive(0);
    SetStatus(STATUS_STOPED);
}

// Thread entry that passes control to the window object, which therefore has to outlive the
// thread.
unsigned __stdcall CWizardWnd::PlayThread(void* wizard)
{
    if (wizard)
        static_cast<CWizardWnd*>(wizard)->PlaySample();
    return 0;
}

void CWizardWnd::PlaySample()
{
    if (!m_lpSaveBytes || !m_bDevicesAvailable) {
        AudioTrace(0, L"[PlayThread] - m_lpSaveBytes is NULL!\n");
        return;
    }
    // The division drops an incomplete last frame: 100 bytes make 3 frames, and the byte left over
    // is not played.
    const uint32_t frames = m_nSampleBytes / kGsmFrameBytes;
    if (!m_pPlayChannel || !m_pCodec) {
        AudioTrace(1, L"Empty m_pPlayChannel or m_pCodec, Playback thread end!\n");
        return;
    }
    std::unique_lock<std::mutex> channel(m_PlayChannelLock);
    if (m_uWaveOut == WIZARD_NO_DEVICE || m_pPlayChannel->OpenDevice(static_cast<int>(m_uWaveOut)) != 0) {
        // The lock is given up before the report, so the other playback does not wait for the
        // channel while the message is handled.
        channel.unlock();
        m_PlayButton.SetActive(1);
        ReportPlayBusy(TEST_CONTEXT_SPEAKER_PAGE);
        return;
    }
    DrawLevelMeter(nullptr, 0);
    // The status is read before each frame, which is how the window thread can end the playback
    // early.
    for (uint32_t i = 0; i < frames && m_nStatus != STATUS_STOPED; ++i) {
        if (m_pCodec->DecodeToPlayer(m_lpSaveBytes + i * kGsmFrameBytes, kGsmFrameBytes, 0) != kPcmFrameBytes) {
            MessageBoxText(IDS_WIZARD_PLAY_ERROR,
                           L"Play sample sound error! \nPlease make sure the audio device is alright.", 254, false);
            break;
        }
        // With a single value the meter's mean is that value itself. A codec level of 1000 becomes
        // 4000 and lights about a quarter of the meter; 4096 already fills it.
        const short level = SampleMeterValue(m_pCodec->GetLevel());
        DrawLevelMeter(&level, 1);
    }
    if (m_nStatus != STATUS_STOPED)
        Sleep(kSampleTailMs);
    m_pPlayChannel->CloseDevice();
    channel.unlock();
    DrawLevelMeter(nullptr, 0);
    // If the context has become that of the microphone page meanwhile, the context and this button
    // are left alone.
    if (m_nTestContext != TEST_CONTEXT_MICROPHONE_PAGE) {
        SetTestContext(TEST_CONTEXT_SPEAKER_PAGE);
        m_PlayButton.SetActive(0);
    }
    Repaint();
    if (m_nShownPage == WIZARD_PAGE_DEVICES)
        ShowPage(WIZARD_PAGE_DEVICES);
    // Set after the device is closed and the display is restored, because STATUS_STOPED is what
    // lets the next test start.
    SetStatus(STATUS_STOPED);
    AudioTrace(0, L"[PlayThread] - m_hPlayThread is Exit");
}

// Shared by both playbacks when the play channel cannot be opened. The context names the page to
// return to: the speaker page for the sample, the microphone page for the recording.
void CWizardWnd::ReportPlayBusy(LONG context)
{
    MessageBoxText(IDS_WIZARD_PLAY_BUSY,
                   L"Another application is playing audio. You can either interrupt the application or wait until it "
                   L"is done. Then try to use audio interface wizard again!",
                   254, true);
    SetTestContext(context);
    m_RecordPlayButton.SetActive(0);
    Repaint();
    SetStatus(STATUS_STOPED);
}

// ---- Recording ----

void CWizardWnd::OnClickRecord()
{
    if (m_nStatus != STATUS_STOPED || !m_bDevicesAvailable) {
        AudioTrace(0, L"[OnClickRecord] - m_nStatus != STATUS_STOPED, m_nStatus = %d", static_cast<int>(m_nStatus));
        return;
    }
    // The status goes first, since RecordOnce stops on STATUS_STOPED, then the start flag, then
    // the event. A thread woken before the flag was set would find nothing to do and go back to
    // waiting.
    SetStatus(STATUS_RECORDING);
    SetTestContext(TEST_CONTEXT_RECORDING);
    m_RecordButton.SetActive(1);
    AudioTrace(0, L"[OnClickRecord] - Start Record the voice, m_nStatus = %d", static_cast<int>(m_nStatus));
    Repaint();
    m_bRecordPlayStarting = 0;
    m_bRecordStarting = 1;
    SetEvent(m_hRecordEvent);
    AudioTrace(0, L"[OnClickRecord] - m_bRecordStarting = TRUE");
}

unsigned __stdcall CWizardWnd::RecordThread(void* wizard)
{
    if (wizard)
        static_cast<CWizardWnd*>(wizard)->RecordLoop();
    return 0;
}

// Sleeps until OnClickRecord raises the start flag, then makes one recording per request.
// RecordOnce clears the flag on its way out; otherwise the loop would record again at once.
void CWizardWnd::RecordLoop()
{
    while (m_bRecordThreadRun) {
        if (!m_bRecordStarting) {
            WaitForSingleObject(m_hRecordEvent, kIdleWaitMs);
            m_bRecording = 0;
            continue;
        }
        AudioTrace(0, L"RecordThread - sTART RECORD\n");
        m_bRecording = 1;
        // The previous recording is given up here, before the device is opened, so a failed open
        // leaves no data to play.
        m_RecordList.Clear();
        InterlockedExchange(&m_nDataBytes, 0);
        if (!m_pRecordChannel || !m_bDevicesAvailable) {
            AudioTrace(0, L"Empty m_pRecordChannel, Record thread end!\n");
            // Clearing the run flag ends the thread for good: later clicks on Record find no loop
            // to serve them.
            m_bRecording = m_bRecordThreadRun = m_bRecordStarting = 0;
            break;
        }
        RecordOnce();
    }
    AudioTrace(0, L"[RecordThread] - m_hRecordThread is Exit");
}

void CWizardWnd::RecordOnce()
{
    if (m_uWaveInID == WIZARD_NO_DEVICE || m_pRecordChannel->OpenDevice(static_cast<int>(m_uWaveInID)) != 0) {
        MessageBoxText(IDS_WIZARD_RECORD_BUSY,
                       L"Another application is recording audio. Stop recording with this other application and "
                       L"then try to record with audio interface wizard again!",
                       254, true);
        SetStatus(STATUS_STOPED);
        SetTestContext(TEST_CONTEXT_MICROPHONE_PAGE);
        m_RecordButton.SetActive(0);
        m_RecordPlayButton.SetActive(0);
        m_bRecording = 0;
        Repaint();
        m_bRecordStarting = 0;
        return;
    }
    DrawLevelMeter(nullptr, 0);
    int misses = 0;
    for (int attempt = 0; attempt < kMaxRecordAttempts && m_nStatus != STATUS_STOPED && m_bRecordStarting;
         ++attempt) {
        const uint8_t* buffer = m_pRecordChannel->GetRecordedBuffer(kPcmFrameBytes);
        if (!buffer) {
            // A retry uses up one of the kMaxRecordAttempts as well, so misses shorten the
            // recording.
            if (++misses < kMaxMisses)
                continue;
            MessageBoxText(IDS_WIZARD_RECORD_ERROR,
                           L"Record sound error!\nPlease make sure the audio device is alright.", 254, false);
            SetStatus(STATUS_STOPED);
            m_RecordButton.SetActive(0);
            m_bRecording = m_bRecordStarting = 0;
            break;
        }
        misses = 0;
        auto* frame = new (std::nothrow) CRecordFrame(buffer, static_cast<uint32_t>(attempt));
        // The frame must take its samples before the buffer goes back to the channel; from here on
        // the code reads frame->m_pData. Releasing ahead of the null check returns the buffer even
        // when the allocation failed.
        m_pRecordChannel->ReleaseRecordedBuffer();
        if (!frame)
            continue;
        m_RecordList.Append(frame);
        // Counted after the append, so the byte total does not run ahead of the list.
        // RecordPlayLoop takes zero to mean that there is nothing to play.
        InterlockedExchangeAdd(&m_nDataBytes, kPcmFrameBytes);
        DrawLevelMeter(reinterpret_cast<const short*>(frame->m_pData), kSamplesPerFrame);
        m_bHasRecording = 1;
        // OnClickRecordPlay may set this status in the middle of a recording, which then ends with
        // the frame just stored.
        if (m_nStatus == STATUS_PLAYING_RECORD)
            break;
    }
    DrawLevelMeter(nullptr, 0);
    m_pRecordChannel->CloseDevice();
    // When Play ended the recording, the status, context and buttons already belong to the
    // playback. Resetting them here would stop it before it began.
    if (m_nStatus != STATUS_PLAYING_RECORD) {
        if (m_nTestContext != TEST_CONTEXT_SPEAKER_PAGE) {
            SetTestContext(TEST_CONTEXT_MICROPHONE_PAGE);
            m_RecordPlayButton.SetActive(0);
            m_RecordButton.SetActive(0);
        }
        Repaint();
        SetStatus(STATUS_STOPED);
        m_RecordButton.SetActive(0);
    }
    SetEvent(m_hRecordEndEvent);
    m_bRecording = m_bRecordStarting = 0;
    AudioTrace(0, L"[RecordThread] - Set m_bRecordPlayTrue = FALSE\n");
    if (m_nShownPage == WIZARD_PAGE_LISTEN_MODE)
        ShowPage(WIZARD_PAGE_LISTEN_MODE);
}

// ---- Playing the recording ----

void CWizardWnd::OnClickRecordPlay()
{
    if (!m_bHasRecording || !m_bDevicesAvailable) {
        MessageBoxText(IDS_WIZARD_NO_RECORDING, L"No voice data could be played now; Please record first.", 127, true);
        return;
    }
    // Unlike the other two tests, this one may start during a recording, which it cuts short.
    if (m_nStatus != STATUS_STOPED && m_nStatus != STATUS_RECORDING) {
        AudioTrace(0, L"[OnClickRecordPlay] - m_nStatus != STATUS_RECORDING || m_nStatus != STATUS_RECORDING, "
                      L"m_nStatus = %d\n",
                   static_cast<int>(m_nStatus));
        return;
    }
    AudioTrace(0, L"[OnClickRecordPlay] - Start Play the Record voice, m_nStatus = %d\n", static_cast<int>(m_nStatus));
    // Must come before m_bRecordStarting is cleared: RecordOnce leaves its loop on either change
    // and then looks at the status to decide whether to reset the display.
    SetStatus(STATUS_PLAYING_RECORD);
    SetTestContext(TEST_CONTEXT_RECORD_PLAYING);
    m_RecordButton.SetActive(0);
    m_RecordPlayButton.SetActive(1);
    Repaint();
    m_bRecordStarting = 0;
    m_bRecordPlayStarting = 1;
    SetEvent(m_hRecordPlayEvent);
}

unsigned __stdcall CWizardWnd::RecordThreadPlay(void* wizard)
{
    if (wizard)
        static_cast<CWizardWnd*>(wizard)->RecordPlayLoop();
    return 0;
}

void CWizardWnd::RecordPlayLoop()
{
    while (m_bRecordPlayThreadRun && m_bDevicesAvailable) {
        if (!m_bRecordPlayStarting) {
            WaitForSingleObject(m_hRecordPlayEvent, kIdleWaitMs);
            continue;
        }
        // No frame has been stored, so the request is dropped and the loop goes back to waiting.
        if (m_nDataBytes == 0) {
            AudioTrace(0, L"[RecordThreadPlay] - NULL == m_lpSaveBytes");
            m_bRecording = m_bRecordPlayStarting = 0;
            continue;
        }
        SetStatus(STATUS_PLAYING_RECORD);
        // The recording has to be over before playback, which takes the byte total once at its
        // start.
        if (!WaitForRecordingEnd())
            continue;
        PlayRecordingOnce();
    }
    AudioTrace(0, L"[RecordPlayThread] - m_hRecordPlayThread is Exit");
}

// Waits (at most ten times 200 ms) for a running recording to end; false
// when the request was dropped meanwhile.
bool CWizardWnd::WaitForRecordingEnd()
{
    int timeouts = 0;
    while (m_bRecording) {
        // The event merely shortens the wait; m_bRecording decides whether it is over. Signalled
        // waits do not count as timeouts.
        if (WaitForSingleObject(m_hRecordEndEvent, kIdleWaitMs) == WAIT_OBJECT_0)
            continue;
        // After ten timeouts, about two seconds, the recording is taken as ended and the playback
        // goes ahead.
        if (++timeouts >= kRecordEndWaits) {
            m_bRecording = 0;
            break;
        }
        if (m_nStatus == STATUS_STOPED) {
            if (m_nShownPage == WIZARD_PAGE_LISTEN_MODE)
                ShowPage(WIZARD_PAGE_LISTEN_MODE);
            m_bRecordPlayStarting = 0;
        }
        if (!m_bRecordPlayStarting)
            return false;
    }
    return m_bRecordPlayStarting != 0;
}

void CWizardWnd::PlayRecordingOnce()
{
    AudioTrace(0, L"RecordThreadPlay - sTART RECORDPlay\n");
    DrawLevelMeter(nullptr, 0);
    std::unique_lock<std::mutex> channel(m_PlayChannelLock);
    if (!m_pPlayChannel || m_uWaveOut == WIZARD_NO_DEVICE ||
        m_pPlayChannel->OpenDevice(static_cast<int>(m_uWaveOut)) != 0) {
        channel.unlock();
        ReportPlayBusy(TEST_CONTEXT_MICROPHONE_PAGE);
        m_bRecordPlayStarting = 0;
        return;
    }
    // Fixed for the whole playback. One second of sound is 50 frames, or 16000 bytes.
    const LONG total = m_nDataBytes;
    for (LONG position = 0, index = 0;
         position < total && m_nStatus != STATUS_STOPED && m_bRecordPlayStarting; position += kPcmFrameBytes, ++index) {
        CKzWaveBuffer* buffer = m_pPlayChannel->GetFreeBuffer();
        // When no buffer is free, the loop waits for one, so it advances at the pace of the
        // device. Null from the wait ends the loop, and the device is still closed below.
        if (!buffer)
            buffer = m_pPlayChannel->WaitFreeBuffer();
        if (!buffer)
            break;
        // A capture attempt that recorded nothing leaves its turn silent.
        if (!m_RecordList.CopyFrame(static_cast<uint32_t>(index), buffer->m_data))
            continue;
        DrawLevelMeter(reinterpret_cast<const short*>(buffer->m_data), kSamplesPerFrame);
        m_pPlayChannel->WriteBuffer(buffer, kPcmFrameBytes, 0);
    }
    // Closing drops what the device still holds: the recording's last
    // frames are heard only after the queue has run out.
    if (m_nStatus != STATUS_STOPED && m_bRecordPlayStarting)
        Sleep(kSampleTailMs);
    m_pPlayChannel->CloseDevice();
    channel.unlock();
    DrawLevelMeter(nullptr, 0);
    if (m_nTestContext != TEST_CONTEXT_SPEAKER_PAGE)
        SetTestContext(TEST_CONTEXT_MICROPHONE_PAGE);
    Repaint();
    SetStatus(STATUS_STOPED);
    m_RecordButton.SetActive(0);
    m_RecordPlayButton.SetActive(0);
    if (m_nShownPage == WIZARD_PAGE_LISTEN_MODE)
        ShowPage(WIZARD_PAGE_LISTEN_MODE);
    // While this flag is set, RecordPlayLoop would play the same recording again.
    m_bRecordPlayStarting = 0;
}

// ---- Level meter ----

RECT CWizardWnd::LevelMeterFrame() const
{
    // Worked out afresh on each call, so the meter follows a resized window. A client area 500
    // pixels wide puts the frame from x = 168 to 435.
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    const LONG top = client.bottom - kLevelMeterTop;
    return RECT{client.left + 168, top, client.right - 65, top + 14};
}

// Runs on the record and play threads as well as drawing directly, so it gets and releases its own
// device context per call. Without samples it draws nothing and invalidates the area, leaving the
// next paint to clear the meter.
void CWizardWnd::DrawLevelMeter(const short* samples, unsigned count)
{
    HWND window = m_hWnd;
    if (!window)
        return;
    const RECT frame = LevelMeterFrame();
    if (count == 0 || !samples) {
        RECT meter = {frame.left, frame.top, frame.right + 1, frame.bottom + 1};
        InvalidateRect(window, &meter, TRUE);
        return;
    }
    uint64_t sum = 0;
    // The level is the mean of the absolute values: 100 and -300 give 200. The negation is done in
    // int because 32768 does not fit a short.
    for (unsigned i = 0; i < count; ++i)
        sum += static_cast<unsigned>(samples[i] < 0 ? -static_cast<int>(samples[i]) : samples[i]);
    unsigned level = static_cast<unsigned>(sum / count);
    if (level > kFullLevel)
        level = kFullLevel;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    // The hollow brush makes Rectangle draw the outline and leave the inside untouched.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // Bars in the inner area, 2 pixels in from the frame's left, 5 from its right.
    const int innerLeft = frame.left + 2, innerRight = frame.right - 5;
    const int top = frame.top + 3, bottom = frame.top + 12;
    int x = innerLeft + 2;
    const int greenEnd = innerLeft + 180;
    // The dark scale is redrawn in full before the lit part, so a falling level needs no erasing.
    DrawGroups(dc, kDarkGreen, x, greenEnd, top, bottom);
    // Moves x on to the first group after the green ones, keeping the spacing of 6: 30 groups take
    // it from innerLeft + 2 to innerLeft + 182, where red begins.
    while (x < greenEnd)
        x += 6;
    DrawGroups(dc, kRed, x, innerRight - 2, top, bottom);
    // Scales the level to the inner width. With innerLeft 170, innerRight 430 and level 4096, lit
    // is 170 + 65 = 235, and 11 groups light up from x = 172. The clamp above keeps lit from
    // passing innerRight.
    const int lit = innerLeft + static_cast<int>(static_cast<int64_t>(innerRight - innerLeft) * level / kFullLevel);
    DrawGroups(dc, kBrightGreen, innerLeft + 2, lit, top, bottom);
    ReleaseDC(window, dc);
}
