// A small meeting-application host: loads Sonvale.dll by name, creates an
// audio client and drives it through the exported C functions, printing
// every line the library traces.
#include "MmAudioApi.h"
#include "TessalyTestHooks.h"

#include <cstdio>
#include <initializer_list>
#include <windows.h>

namespace {

// The signature and calling convention must match TessalyTraceHook, because the library calls this
// directly.
void __cdecl PrintTrace(void*, long, const char* line)
{
    std::printf("  trace: %s\n", line);
}

// Prints the events the client reports. The client is given a pointer to it, so the object must
// live until the instance has been deleted; main keeps it on its stack for that long.
class DemoSink : public IMmAudioClientSink
{
public:
    void OnSessionJoin(uint32_t event, const uint16_t*) override { std::printf("  sink: join event %u\n", event); }
    void OnSessionLeave(uint32_t event) override { std::printf("  sink: leave event %u\n", event); }
    void OnUsersChanged(const uint32_t*, uint32_t count, uint32_t event) override
    {
        std::printf("  sink: %u users, event %u\n", count, event);
    }
    void OnSpeakerChanged(uint32_t node, uint32_t event) override
    {
        std::printf("  sink: speaker %u, event %u\n", node, event);
    }
    void OnMuteChanged(uint32_t node, uint32_t muted, uint32_t bySelf) override
    {
        std::printf("  sink: node %u muted %u by self %u\n", node, muted, bySelf);
    }
    void OnReserved() override {}
    void OnSessionStatus(uint32_t status) override { std::printf("  sink: session status %u\n", status); }
    void OnNetworkQuality(double quality) override { std::printf("  sink: network quality %.2f\n", quality); }
    void OnSpeakerRestored(uint32_t node, uint32_t) override { std::printf("  sink: speaker %u restored\n", node); }
    void OnTalking(const uint32_t* nodes, uint32_t) override { std::printf("  sink: %u talking\n", nodes[0]); }
};

// Prints a missing name and returns null instead of stopping, so main can look up all exports and
// then test them together.
template <typename F>
F Find(HMODULE module, const char* name)
{
    auto entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!entry)
        std::printf("missing export %s\n", name);
    return entry;
}

// Takes only WM_COMMAND messages posted to this window and leaves others queued. They are printed
// rather than dispatched, so the window's own procedure does not see them.
void PumpNotifications(HWND window)
{
    MSG msg;
    while (PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        std::printf("  notification: WM_COMMAND %u, lParam %ld\n", static_cast<unsigned>(msg.wParam),
                    static_cast<long>(msg.lParam));
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Loaded ahead of Sonvale.dll so that the hook is in place for lines traced while that library
    // loads. If the module or the export is missing, the demo runs on without a trace.
    HMODULE tessaly = LoadLibraryW(L"Tessaly.dll");
    auto setHook = tessaly ? Find<TessalyTraceHook(__cdecl*)(TessalyTraceHook, void*)>(tessaly, "TessalySetTraceHook")
                           : nullptr;
    if (setHook)
        setHook(&PrintTrace, nullptr);

    std::printf("host: loading Sonvale.dll\n");
    HMODULE sonvale = LoadLibraryW(L"Sonvale.dll");
    if (!sonvale) {
        std::printf("host: Sonvale.dll could not be loaded (%lu)\n", GetLastError());
        return 1;
    }
    // The types of these three are written out by hand and must match the exports, calling
    // convention included; the others follow the header through decltype.
    auto newInstance = Find<IAudioClient*(MMAUDIOAPI*)(IMmAudioClientSink*)>(sonvale, "MMNewAudioInstance");
    auto deleteInstance = Find<void(MMAUDIOAPI*)(uint32_t)>(sonvale, "MMDeleteAudioInstance");
    auto equipment = Find<int(MMAUDIOAPI*)()>(sonvale, "MmIsAudioEquipmentNormal");
    auto initAudio = Find<decltype(&MmInitAudio)>(sonvale, "MmInitAudio");
    auto startAudio = Find<decltype(&MmStartAudio)>(sonvale, "MmStartAudio");
    auto setOption = Find<decltype(&MmSetOption)>(sonvale, "MmSetOption");
    auto getOption = Find<decltype(&MmGetOption)>(sonvale, "MmGetOption");
    auto requestUser = Find<decltype(&MmRequestUserInfo)>(sonvale, "MmRequestUserInfo");
    if (!newInstance || !deleteInstance || !equipment || !initAudio || !startAudio || !setOption || !getOption ||
        !requestUser)
        return 1;

    // A hidden window that only receives notifications; the built-in STATIC class saves
    // registering one.
    HWND notifyWnd = CreateWindowExW(0, L"STATIC", L"meeting", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                     nullptr);
    DemoSink sink;
    std::printf("host: MMNewAudioInstance\n");
    // A null client is reported but does not end the run: everything after it goes through the
    // exported functions, not through this pointer.
    IAudioClient* client = newInstance(&sink);
    std::printf("host: client %s\n", client ? "created" : "missing");

    std::printf("host: MmIsAudioEquipmentNormal -> %d\n", equipment());

    int32_t speakers = 3;
    std::printf("host: MmSetOption(AUDIO_OPTION_DUPLEX_MODE, 3) -> %d\n", setOption(AUDIO_OPTION_DUPLEX_MODE, &speakers));
    int32_t halfDuplex = 1;
    std::printf("host: MmSetOption(AUDIO_OPTION_SPEAKER_MODE, 1) -> %d\n", setOption(AUDIO_OPTION_SPEAKER_MODE, &halfDuplex));
    for (uint32_t code : {AUDIO_OPTION_DUPLEX_MODE, AUDIO_OPTION_SPEAKER_MODE, AUDIO_OPTION_BUFFER_MODE,
                          AUDIO_OPTION_AUDIO_CODEC}) {
        // Preset to -1, so an option the call leaves untouched shows up as -1.
        int32_t value = -1;
        getOption(code, &value);
        std::printf("host: MmGetOption(0x%x) -> %d\n", code, value);
    }

    MmSessionUserInfo user = {L"Demo Presenter", 1001, 0, 1, nullptr, nullptr};
    const uint8_t ticket[] = {1, 2, 3, 4};
    std::printf("host: MmInitAudio -> %d\n",
                initAudio(nullptr, notifyWnd, ticket, sizeof ticket, &user, 0, nullptr, 0, 77, 5, 9000));
    std::printf("host: MmRequestUserInfo(1002) -> %d\n", requestUser(1002));
    // Prints only what has been posted by now; the queue is not read again, so notifications
    // posted during the start calls below do not appear.
    PumpNotifications(notifyWnd);
    // Aimed at the loopback address, so the demo needs no other machine.
    std::printf("host: MmStartAudio -> %d\n", startAudio(L"127.0.0.1", 9, 8800, 0));
    // Repeats the same call to show the result of starting twice.
    std::printf("host: MmStartAudio again -> %d\n", startAudio(L"127.0.0.1", 9, 8800, 0));

    std::printf("host: MMDeleteAudioInstance\n");
    // Comes before the window is destroyed and while the sink still exists, because the library
    // was given both.
    deleteInstance(0);
    DestroyWindow(notifyWnd);
    FreeLibrary(sonvale);
    // Cleared only after Sonvale.dll is released, so lines traced during its unloading are still
    // printed. The pointer is still good, as main does not free Tessaly.dll.
    if (setHook)
        setHook(nullptr, nullptr);
    std::printf("host: done\n");
    return 0;
}
