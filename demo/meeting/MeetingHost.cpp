// One participant of the three-process meeting: a meeting-application host
// that loads Sonvale.dll by name and works it through the exported C
// functions only, as the real application does. Its voice engine reads the
// microphone from and plays into WAV files that the environment names
// (VOICEENGINE_MIC_WAV, VOICEENGINE_SPEAKER_WAV, ...), so nobody has to sit
// at a microphone. Its window is the one the library turns into the
// "Volume" frame, shown from the start.
//
//   MeetingHost.exe --role presenter|attendee --name NAME --node N --port P
//                   --log FILE --speaker N [--presenter N] [--shot FILE]
//                   [--join-event NAME]
//                   [--admit-speaker NAME] [--admit-listener NAME]
//
// Every notification and sink call is written to the log with the time in
// ms since VOICEENGINE_CLOCK_ORIGIN (the time line of the engine's WAV
// files). The presenter runs the script: talk from his join on (the client
// gives its presenter the floor), let the speaker (--speaker) join while he
// talks (--admit-speaker), give the floor up and pass it to the speaker,
// start the recording service, let the last attendee join while she talks
// and the recording runs (--admit-listener), mute her in mid-sentence,
// unmute her, pass the microphone back, pause, resume and stop the
// recording service, and leave. An attendee with --join-event makes its
// client at once but joins only when the presenter sets that event, and
// then asks who speaks. Attendees stay until the presenter (--presenter)
// has left. Each host takes a picture of its window (--shot, a PNG) once
// the speaker has talked for a second, on a thread of its own. Every wait
// is bounded; the exit code is 0 when the script ran to its end.
#include "MeetingHostLog.h"
#include "MeetingShot.h"
#include "MeetingSink.h"
#include "MmAudioApi.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr DWORD kJoinWaitMs = 30000;
constexpr DWORD kRosterWaitMs = 60000;
constexpr DWORD kFloorWaitMs = 15000;
constexpr DWORD kMeetingWaitMs = 180000;
// How long the presenter lets things run between his steps: his own talk
// before the speaker joins and with her listening, her talk before the last
// attendee joins and before the mute, the mute itself, the talk after it,
// and the time after the pass back in which nothing of the speaker may be
// heard.
constexpr DWORD kTalkBeforeSpeakerMs = 1000;
constexpr DWORD kPresenterTalkMs = 2500;
constexpr DWORD kTalkBeforeListenerMs = 1500;
constexpr DWORD kTalkBeforeMuteMs = 2000;
constexpr DWORD kMutedMs = 1200;
constexpr DWORD kTalkAfterMuteMs = 1800;
constexpr DWORD kAfterPassBackMs = 1500;

struct Options {
    std::wstring role, name, log, shot, joinEvent, admitSpeaker, admitListener;
    uint32_t node = 0, port = 0, speaker = 0, presenter = 0;
};

bool ParseOptions(int argc, wchar_t** argv, Options* options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring key = argv[i], value = argv[i + 1];
        uint32_t number = static_cast<uint32_t>(std::wcstoul(value.c_str(), nullptr, 10));
        if (key == L"--role")
            options->role = value;
        else if (key == L"--name")
            options->name = value;
        else if (key == L"--log")
            options->log = value;
        else if (key == L"--shot")
            options->shot = value;
        else if (key == L"--join-event")
            options->joinEvent = value;
        else if (key == L"--admit-speaker")
            options->admitSpeaker = value;
        else if (key == L"--admit-listener")
            options->admitListener = value;
        else if (key == L"--node")
            options->node = number;
        else if (key == L"--port")
            options->port = number;
        else if (key == L"--speaker")
            options->speaker = number;
        else if (key == L"--presenter")
            options->presenter = number;
        else
            return false;
    }
    bool presenter = options->role == L"presenter";
    return (presenter || options->role == L"attendee") && options->node && options->port && options->speaker &&
           !options->log.empty() && (presenter || options->presenter != 0);
}

// The exports this host uses, found by name as the application finds them.
struct SonvaleApi {
    HMODULE module = nullptr;
    decltype(&MMNewAudioInstance) newInstance = nullptr;
    decltype(&MMDeleteAudioInstance) deleteInstance = nullptr;
    decltype(&MmInitAudio) initAudio = nullptr;
    decltype(&MmStartAudio) startAudio = nullptr;
    decltype(&MmShowVolumePanel) showVolumePanel = nullptr;
    decltype(&MmGiveupMicrophone) giveupMicrophone = nullptr;
    decltype(&MmPassMicrophone) passMicrophone = nullptr;
    decltype(&MmDisableMicrophone) disableMicrophone = nullptr;
    decltype(&MmPassBackMicrophone) passBackMicrophone = nullptr;
    decltype(&MmGetCurrentSpeaker) getCurrentSpeaker = nullptr;
    decltype(&MmStartQDS) startQDS = nullptr;
    decltype(&MmPauseQDS) pauseQDS = nullptr;
    decltype(&MmStopQDS) stopQDS = nullptr;

    template <typename F>
    bool Find(F* entry, const char* name)
    {
        *entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        return *entry != nullptr;
    }
    bool Load()
    {
        module = LoadLibraryW(L"Sonvale.dll");
        return module && Find(&newInstance, "MMNewAudioInstance") &&
               Find(&deleteInstance, "MMDeleteAudioInstance") && Find(&initAudio, "MmInitAudio") &&
               Find(&startAudio, "MmStartAudio") && Find(&showVolumePanel, "MmShowVolumePanel") &&
               Find(&giveupMicrophone, "MmGiveupMicrophone") &&
               Find(&passMicrophone, "MmPassMicrophone") && Find(&disableMicrophone, "MmDisableMicrophone") &&
               Find(&passBackMicrophone, "MmPassBackMicrophone") &&
               Find(&getCurrentSpeaker, "MmGetCurrentSpeaker") && Find(&startQDS, "MmStartQDS") &&
               Find(&pauseQDS, "MmPauseQDS") && Find(&stopQDS, "MmStopQDS");
    }
};

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The host's window, which the library makes its "Volume" frame (and
// places and sizes itself).
HWND CreateHostWindow(const Options& options)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"MeetingHostWindow";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, L"MeetingHostWindow", options.name.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                           nullptr, nullptr, windowClass.hInstance, nullptr);
}

class CMeetingHost
{
public:
    CMeetingHost(SonvaleApi& api, CMeetingHostLog& log, const Options& options)
        : m_api(api), m_log(log), m_options(options), m_sink(log, options.node), m_shot(log, options.shot)
    {
    }

    bool Meet();

private:
    bool RunPresenter();
    bool RunAttendee();
    bool Join(const uint8_t* ticket, uint32_t ticketLength);
    void TellCurrentSpeakers();

    // Pumps the host's messages (the session library calls back through a
    // window of this thread; notifications arrive as WM_COMMAND) until
    // done() or the time is up; true when done() came true.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
    void PumpFor(DWORD ms) { PumpUntil(nullptr, ms); }
    // One floor step: the call, then (when it was taken) a bounded wait for
    // the change it must bring; false when the step did not happen.
    bool FloorStep(const char* step, int result, const std::function<bool()>& happened);
    // One request to the recording service (its functions always return 1),
    // then a bounded wait for the recording state it must bring.
    bool RecordingStep(const char* step, int result, uint32_t state);
    bool WaitForEvent(const std::wstring& name, DWORD timeoutMs);
    bool SetNamedEvent(const std::wstring& name);

    SonvaleApi& m_api;
    CMeetingHostLog& m_log;
    const Options& m_options;
    CMeetingSink m_sink;
    HWND m_notifyWnd = nullptr;
    HWND m_hostWnd = nullptr;
    uint32_t m_recordingState = MM_RECORDING_STOPPED;
    CMeetingShot m_shot;
};

bool CMeetingHost::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == m_notifyWnd && msg.message == WM_COMMAND) {
                m_log.Notification(static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam));
                if (msg.wParam == MM_NOTIFY_RECORDING_STATE)
                    m_recordingState = static_cast<uint32_t>(msg.lParam);
            } else {
                DispatchMessageW(&msg);
            }
        }
        if (done && done())
            return true;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20, QS_ALLINPUT);
    }
}

bool CMeetingHost::FloorStep(const char* step, int result, const std::function<bool()>& happened)
{
    m_log.Line("call %s -> %d", step, result);
    if (result != 0)
        return false;
    bool seen = PumpUntil(happened, kFloorWaitMs);
    if (!seen)
        m_log.Line("script %s not seen in time", step);
    return seen;
}

bool CMeetingHost::RecordingStep(const char* step, int result, uint32_t state)
{
    m_log.Line("call %s -> %d", step, result);
    bool seen = PumpUntil([&] { return m_recordingState == state; }, kFloorWaitMs);
    if (!seen)
        m_log.Line("script %s not seen in time", step);
    return seen;
}

bool CMeetingHost::SetNamedEvent(const std::wstring& name)
{
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    bool set = event && SetEvent(event);
    if (event)
        CloseHandle(event);
    return set;
}

bool CMeetingHost::WaitForEvent(const std::wstring& name, DWORD timeoutMs)
{
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (!event)
        return false;
    bool set = PumpUntil([&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }, timeoutMs);
    CloseHandle(event);
    return set;
}

bool CMeetingHost::RunPresenter()
{
    const uint32_t own = m_options.node;
    uint32_t speaker = m_options.speaker;
    // The presenter holds the floor from his join on.
    bool ok = PumpUntil([&] { return m_sink.IsSpeaker(own); }, kFloorWaitMs);
    m_log.Line("script %s", ok ? "talks from the join" : "has no floor from the join");
    PumpFor(kTalkBeforeSpeakerMs);
    m_log.Line("script admit %u", speaker);
    if (!SetNamedEvent(m_options.admitSpeaker) ||
        !PumpUntil([&] { return m_sink.IsPresent(speaker); }, kRosterWaitMs)) {
        m_log.Line("script speaker did not come");
        return false;
    }
    PumpFor(kPresenterTalkMs);
    m_log.Line("script giveup");
    ok = FloorStep("MmGiveupMicrophone", m_api.giveupMicrophone(0), [&] { return !m_sink.IsSpeaker(own); }) && ok;
    m_log.Line("script pass %u", speaker);
    ok = FloorStep("MmPassMicrophone", m_api.passMicrophone(&speaker, 1, 0),
                   [&] { return m_sink.IsSpeaker(speaker); }) && ok;
    PumpFor(kTalkBeforeListenerMs);
    // Before the last attendee comes: he is told at his join that the
    // meeting is being recorded.
    m_log.Line("script record");
    ok = RecordingStep("MmStartQDS", m_api.startQDS(0, 7, L"qds.example:7070", 1, L"\\\\recorder\\planning", 1),
                       MM_RECORDING_ON) && ok;
    m_log.Line("script admit listener");
    if (!SetNamedEvent(m_options.admitListener) ||
        !PumpUntil([&] { return m_sink.OthersPresent() >= 2; }, kRosterWaitMs)) {
        m_log.Line("script listener did not come");
        return false;
    }
    PumpFor(kTalkBeforeMuteMs);
    m_log.Line("script mute %u", speaker);
    ok = FloorStep("MmDisableMicrophone(mute)", m_api.disableMicrophone(&speaker, 1, 1),
                   [&] { return m_sink.IsMuted(speaker); }) && ok;
    PumpFor(kMutedMs);
    m_log.Line("script unmute %u", speaker);
    ok = FloorStep("MmDisableMicrophone(unmute)", m_api.disableMicrophone(&speaker, 1, 0),
                   [&] { return !m_sink.IsMuted(speaker); }) && ok;
    PumpFor(kTalkAfterMuteMs);
    m_log.Line("script passback %u", speaker);
    ok = FloorStep("MmPassBackMicrophone", m_api.passBackMicrophone(&speaker, 1),
                   [&] { return !m_sink.IsSpeaker(speaker); }) && ok;
    PumpFor(kAfterPassBackMs);
    ok = RecordingStep("MmPauseQDS(pause)", m_api.pauseQDS(2), MM_RECORDING_PAUSED) && ok;
    ok = RecordingStep("MmPauseQDS(resume)", m_api.pauseQDS(0), MM_RECORDING_ON) && ok;
    ok = RecordingStep("MmStopQDS", m_api.stopQDS(0), MM_RECORDING_STOPPED) && ok;
    return ok;
}

// A late joiner asks who speaks once it has been told of a speaker (or
// after a while without one).
void CMeetingHost::TellCurrentSpeakers()
{
    PumpUntil([&] { return m_sink.SpeakerCount() > 0; }, kFloorWaitMs);
    uint32_t nodes[8] = {};
    int32_t count = 8;
    int result = m_api.getCurrentSpeaker(nodes, &count);
    std::string list;
    for (int32_t i = 0; i < count && i < 8; ++i)
        list += " " + std::to_string(nodes[i]);
    m_log.Line("call MmGetCurrentSpeaker -> %d count %d:%s", result, count, list.c_str());
}

bool CMeetingHost::RunAttendee()
{
    if (!PumpUntil([&] { return m_sink.IsPresent(m_options.presenter); }, kRosterWaitMs) ||
        !PumpUntil([&] { return !m_sink.IsPresent(m_options.presenter); }, kMeetingWaitMs)) {
        m_log.Line("script presenter did not come and go in time");
        return false;
    }
    return true;
}

bool CMeetingHost::Join(const uint8_t* ticket, uint32_t ticketLength)
{
    const bool presenter = m_options.role == L"presenter";
    MmSessionUserInfo user = {m_options.name.c_str(), m_options.node, 0, presenter ? 1u : 0u, nullptr, nullptr};
    int init = m_api.initAudio(m_hostWnd, m_notifyWnd, ticket, ticketLength, &user, 0, nullptr, 0, 77, 5, 9000);
    m_log.Line("call MmInitAudio -> %d", init);
    m_log.Line("call MmShowVolumePanel -> %d", m_api.showVolumePanel(1));
    if (!m_options.joinEvent.empty()) {
        bool admitted = WaitForEvent(m_options.joinEvent, kMeetingWaitMs);
        m_log.Line("script %s", admitted ? "admitted" : "not admitted in time");
        if (!admitted)
            return false;
    }
    int start = m_api.startAudio(L"127.0.0.1", 9, m_options.port, 0);
    m_log.Line("call MmStartAudio -> %d", start);
    return init == 0 && start == 0 && PumpUntil([&] { return m_sink.Joined(); }, kJoinWaitMs);
}

bool CMeetingHost::Meet()
{
    const uint8_t ticket[] = {'M', 'T', 'G'};
    m_notifyWnd = CreateWindowExW(0, L"STATIC", L"meeting notifications", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    m_hostWnd = CreateHostWindow(m_options);
    // The pictures are taken on a thread of their own, off this one, which
    // delivers the voice.
    m_shot.Start(m_hostWnd, [this] {
        return m_sink.Joined() && m_sink.IsSpeaker(m_options.speaker) && !m_sink.IsMuted(m_options.speaker);
    });
    IAudioClient* client = m_api.newInstance(&m_sink);
    m_log.Line("call MMNewAudioInstance -> %s", client ? "client" : "null");
    bool ok = client && Join(ticket, sizeof ticket);
    if (!ok) {
        m_log.Line("script join failed");
    } else {
        if (!m_options.joinEvent.empty())
            TellCurrentSpeakers();
        ok = m_options.role == L"presenter" ? RunPresenter() : RunAttendee();
    }
    m_log.Line("call MMDeleteAudioInstance");
    m_api.deleteInstance(0);
    PumpFor(50);
    m_shot.Stop();
    DestroyWindow(m_hostWnd);
    DestroyWindow(m_notifyWnd);
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: MeetingHost --role presenter|attendee --name NAME --node N --port P --log FILE "
                             "--speaker N [--presenter N] [--shot FILE] [--join-event NAME] "
                             "[--admit-speaker NAME] [--admit-listener NAME]\n");
        return 2;
    }
    CMeetingHostLog log;
    if (!log.Open(options.log)) {
        std::fprintf(stderr, "MeetingHost: cannot write %ls\n", options.log.c_str());
        return 2;
    }
    log.Line("host %ls node %u role %ls", options.name.c_str(), options.node, options.role.c_str());
    SonvaleApi api;
    if (!api.Load()) {
        log.Line("script Sonvale.dll or one of its exports is missing (%lu)", GetLastError());
        return 1;
    }
    bool ok = CMeetingHost(api, log, options).Meet();
    FreeLibrary(api.module);
    log.Line("script %s", ok ? "done" : "failed");
    return ok ? 0 : 1;
}
