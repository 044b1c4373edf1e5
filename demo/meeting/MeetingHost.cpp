// One participant of the three-process meeting: a meeting-application host
// that loads Sonvale.dll by name and works it through the exported C
// functions only, as the real application does. Its voice engine reads the
// microphone from and plays into WAV files that the environment names
// (VOICEENGINE_MIC_WAV, VOICEENGINE_SPEAKER_WAV, ...), so nobody has to sit
// at a microphone.
//
//   MeetingHost.exe --role presenter|attendee --name NAME --node N --port P
//                   --log FILE [--speaker N] [--presenter N]
//
// Every notification and sink call is written to the log with the time in
// ms since VOICEENGINE_CLOCK_ORIGIN (the time line of the engine's WAV
// files). The presenter runs the script: wait for the speaker (--speaker)
// and one more attendee, pass the microphone to the speaker, mute him in
// mid-sentence, unmute him, pass the microphone back, leave. Attendees stay
// until the presenter (--presenter) has left. Every wait is bounded; the
// exit code is 0 when the script ran to its end.
#include "MeetingHostLog.h"
#include "MeetingSink.h"
#include "MmAudioApi.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

namespace {

constexpr DWORD kJoinWaitMs = 30000;
constexpr DWORD kRosterWaitMs = 60000;
constexpr DWORD kFloorWaitMs = 15000;
constexpr DWORD kMeetingWaitMs = 180000;
// How long the presenter lets things run between his steps: the speaker's
// talk before the mute, the mute itself, the talk after it, and the time
// after the pass back in which nothing of the speaker may be heard.
constexpr DWORD kTalkBeforeMuteMs = 2000;
constexpr DWORD kMutedMs = 1200;
constexpr DWORD kTalkAfterMuteMs = 1800;
constexpr DWORD kAfterPassBackMs = 1500;

struct Options {
    std::wstring role, name, log;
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
    return (presenter || options->role == L"attendee") && options->node && options->port && !options->log.empty() &&
           (presenter ? options->speaker != 0 : options->presenter != 0);
}

// The exports this host uses, found by name as the application finds them.
struct SonvaleApi {
    HMODULE module = nullptr;
    decltype(&MMNewAudioInstance) newInstance = nullptr;
    decltype(&MMDeleteAudioInstance) deleteInstance = nullptr;
    decltype(&MmInitAudio) initAudio = nullptr;
    decltype(&MmStartAudio) startAudio = nullptr;
    decltype(&MmPassMicrophone) passMicrophone = nullptr;
    decltype(&MmDisableMicrophone) disableMicrophone = nullptr;
    decltype(&MmPassBackMicrophone) passBackMicrophone = nullptr;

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
               Find(&startAudio, "MmStartAudio") && Find(&passMicrophone, "MmPassMicrophone") &&
               Find(&disableMicrophone, "MmDisableMicrophone") &&
               Find(&passBackMicrophone, "MmPassBackMicrophone");
    }
};

// Pumps the host's messages (the session library calls back through a
// window of this thread; notifications arrive as WM_COMMAND) until done()
// or the time is up; true when done() came true.
bool PumpUntil(CMeetingHostLog& log, HWND notifyWnd, const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == notifyWnd && msg.message == WM_COMMAND)
                log.Notification(static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam));
            else
                DispatchMessageW(&msg);
        }
        if (done && done())
            return true;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20, QS_ALLINPUT);
    }
}

void PumpFor(CMeetingHostLog& log, HWND notifyWnd, DWORD ms)
{
    PumpUntil(log, notifyWnd, nullptr, ms);
}

// One floor step: the call, then (when it was taken) a bounded wait for the
// change it must bring; false when the step did not happen.
bool FloorStep(CMeetingHostLog& log, HWND notifyWnd, const char* step, int result,
               const std::function<bool()>& happened)
{
    log.Line("call %s -> %d", step, result);
    if (result != 0)
        return false;
    bool seen = PumpUntil(log, notifyWnd, happened, kFloorWaitMs);
    if (!seen)
        log.Line("script %s not seen in time", step);
    return seen;
}

bool RunPresenter(SonvaleApi& api, CMeetingHostLog& log, CMeetingSink& sink, HWND notifyWnd,
                  const Options& options)
{
    uint32_t speaker = options.speaker;
    if (!PumpUntil(log, notifyWnd, [&] { return sink.OthersPresent() >= 2 && sink.IsPresent(speaker); },
                   kRosterWaitMs)) {
        log.Line("script attendees did not come");
        return false;
    }
    log.Line("script pass %u", speaker);
    bool ok = FloorStep(log, notifyWnd, "MmPassMicrophone", api.passMicrophone(&speaker, 1, 0),
                        [&] { return sink.IsSpeaker(speaker); });
    PumpFor(log, notifyWnd, kTalkBeforeMuteMs);
    log.Line("script mute %u", speaker);
    ok = FloorStep(log, notifyWnd, "MmDisableMicrophone(mute)", api.disableMicrophone(&speaker, 1, 1),
                   [&] { return sink.IsMuted(speaker); }) && ok;
    PumpFor(log, notifyWnd, kMutedMs);
    log.Line("script unmute %u", speaker);
    ok = FloorStep(log, notifyWnd, "MmDisableMicrophone(unmute)", api.disableMicrophone(&speaker, 1, 0),
                   [&] { return !sink.IsMuted(speaker); }) && ok;
    PumpFor(log, notifyWnd, kTalkAfterMuteMs);
    log.Line("script passback %u", speaker);
    ok = FloorStep(log, notifyWnd, "MmPassBackMicrophone", api.passBackMicrophone(&speaker, 1),
                   [&] { return !sink.IsSpeaker(speaker); }) && ok;
    PumpFor(log, notifyWnd, kAfterPassBackMs);
    return ok;
}

bool RunAttendee(CMeetingHostLog& log, CMeetingSink& sink, HWND notifyWnd, const Options& options)
{
    if (!PumpUntil(log, notifyWnd, [&] { return sink.IsPresent(options.presenter); }, kRosterWaitMs) ||
        !PumpUntil(log, notifyWnd, [&] { return !sink.IsPresent(options.presenter); }, kMeetingWaitMs)) {
        log.Line("script presenter did not come and go in time");
        return false;
    }
    return true;
}

bool Meet(SonvaleApi& api, CMeetingHostLog& log, HWND notifyWnd, const Options& options)
{
    const bool presenter = options.role == L"presenter";
    const uint8_t ticket[] = {'M', 'T', 'G'};
    MmSessionUserInfo user = {options.name.c_str(), options.node, 0, presenter ? 1u : 0u, nullptr, nullptr};
    CMeetingSink sink(log, options.node);
    IAudioClient* client = api.newInstance(&sink);
    log.Line("call MMNewAudioInstance -> %s", client ? "client" : "null");
    int init = api.initAudio(nullptr, notifyWnd, ticket, sizeof ticket, &user, 0, nullptr, 0, 77, 5, 9000);
    log.Line("call MmInitAudio -> %d", init);
    int start = api.startAudio(L"127.0.0.1", 9, options.port, 0);
    log.Line("call MmStartAudio -> %d", start);
    bool ok = client && init == 0 && start == 0 &&
              PumpUntil(log, notifyWnd, [&] { return sink.Joined(); }, kJoinWaitMs);
    if (!ok)
        log.Line("script join failed");
    else
        ok = presenter ? RunPresenter(api, log, sink, notifyWnd, options) : RunAttendee(log, sink, notifyWnd, options);
    log.Line("call MMDeleteAudioInstance");
    api.deleteInstance(0);
    PumpFor(log, notifyWnd, 50);
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: MeetingHost --role presenter|attendee --name NAME --node N --port P --log FILE "
                             "(--speaker N | --presenter N)\n");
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
    HWND notifyWnd = CreateWindowExW(0, L"STATIC", L"meeting notifications", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
    bool ok = Meet(api, log, notifyWnd, options);
    DestroyWindow(notifyWnd);
    FreeLibrary(api.module);
    log.Line("script %s", ok ? "done" : "failed");
    return ok ? 0 : 1;
}
