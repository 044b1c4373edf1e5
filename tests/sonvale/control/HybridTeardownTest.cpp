// The session library binding and the teardown, through the controllers'
// real binding code: the session library stand-in loaded from the
// controller's folder (which the test program imports too, so it never
// unloads), and the tests' own libraries (FakeSessionLibrary.h), bound by
// path, whose objects report every call and their destruction.
#include "AudioJitterProber.h"
#include "AudioResources.h"
#include "BoundedThread.h"
#include "DrumvelSession.h"
#include "FakeSessionLibrary.h"
#include "HostWindowThread.h"
#include "HybridSessionHarness.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Long enough for any step of a callback or a teardown under Wine; a wait
// that runs out means a hang.
constexpr DWORD kHangMs = 5000;

const wchar_t kFakeLibrary[] = L"FakeSessionLibrary.dll";
const wchar_t kFakeLibraryWithoutDestroy[] = L"FakeSessionLibraryWithoutDestroy.dll";

std::wstring LibraryPath(const wchar_t* file)
{
    wchar_t path[MAX_PATH];
    GetModulePath(file, L"", path);
    return path;
}

// The calls the tests' library reports: those made on a live object, and
// those made on an object whose destruction had begun.
class SessionWatch : public IFakeSessionObserver
{
public:
    std::function<void()> atDestroy;

    void OnCall(IMmClientSession* session, const char* operation) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        (m_gone.count(session) ? m_late : m_calls).push_back(operation);
    }
    void OnDestroy(IMmClientSession* session) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_gone.insert(session);
        }
        if (atDestroy)
            atDestroy();
    }
    Lines Calls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    Lines LateCalls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_late;
    }
    size_t Destroyed() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_gone.size();
    }
    // Reports from the library the controller loaded (without a reference
    // of the test's own); null stops them.
    static void Install(const wchar_t* library, IFakeSessionObserver* observer)
    {
        HMODULE module = GetModuleHandleW(library);
        auto install = module ? reinterpret_cast<PFN_FakeSessionLibrary_SetObserver>(
                                    reinterpret_cast<void*>(GetProcAddress(module, "FakeSessionLibrary_SetObserver")))
                              : nullptr;
        if (install)
            install(observer);
    }

private:
    mutable std::mutex m_lock;
    Lines m_calls, m_late;
    std::set<IMmClientSession*> m_gone;
};

// A controller bound through the real binding code; its devices stay as the
// test leaves them.
template <class Ctrl>
class BoundCtrl : public Ctrl
{
public:
    using Ctrl::Ctrl;
    using CMMAudioClientCtrl::BindSessionLibrary;
    void AudioDeviceInfo() override {}
    bool HasSession() const { return this->m_pSessionClientCtrl != nullptr; }
    IMmClientSession* Session() const { return this->m_pSessionClientCtrl; }
};
using BoundAudioCtrl = BoundCtrl<CMMAudioClientCtrl>;
using BoundHybridCtrl = BoundCtrl<CMMHybridClientCtrl>;

// The hybrid bound to one of the tests' libraries in place of the session
// library, by the hybrid's own rule: no second object while one exists.
class FakeLibraryHybridCtrl : public BoundHybridCtrl
{
public:
    FakeLibraryHybridCtrl(IMmHybridClientSink* sink, const wchar_t* library)
        : BoundHybridCtrl(sink), m_path(LibraryPath(library))
    {
    }
    int CreateSessionInstance() override { return HasSession() ? 1 : BindSessionLibrary(m_path.c_str()); }

private:
    std::wstring m_path;
};

// A controller bound to the tests' library whose join, past its recorder
// steps, pauses at the presenter's options (set paused) until resume is set.
template <class Ctrl>
class JoinPausedAtOptions : public BoundCtrl<Ctrl>
{
public:
    using BoundCtrl<Ctrl>::BoundCtrl;

    HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    int CreateSessionInstance() override
    {
        return this->HasSession() ? 1 : this->BindSessionLibrary(LibraryPath(kFakeLibrary).c_str());
    }
    // The test deletes the controller meanwhile: the events are read before
    // and are the test's to close. The pause outlasts the test's waits.
    void SendOptionPDU(uint16_t speakNumber, uint16_t codecMode) override
    {
        HANDLE go = resume;
        SetEvent(paused);
        WaitForSingleObject(go, 4 * kHangMs);
        Ctrl::SendOptionPDU(speakNumber, codecMode);
    }
};

// Messages for the calling thread until done or ms have passed; done().
bool PumpUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD started = GetTickCount();
    while (!done() && GetTickCount() - started < ms) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(1);
    }
    return done();
}

// A host sink that records the hybrid's notify calls from any thread and
// hands the first "left" to the host's window thread.
class HostHandingTheLeaveOver : public IMmHybridClientSink
{
public:
    explicit HostHandingTheLeaveOver(const HostWindowThread& window) : m_window(window) {}
    void OnNotify(uint32_t id, uint32_t value) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notified.push_back(Line("notify", {id, value}));
        }
        if (id == MM_NOTIFY_FIRST_JOIN && value == MM_HYBRID_SINK_LEFT && !m_handedOver.exchange(true))
            m_window.Send();
    }
    void OnRosterNotify(uint32_t, uint32_t) override {}
    void OnMuteNotify(uint32_t, uint32_t) override {}
    void OnSessionSelect(const void*) override {}
    void OnTalking(uint32_t) override {}
    Lines Notified() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notified;
    }

private:
    const HostWindowThread& m_window;
    mutable std::mutex m_lock;
    Lines m_notified;
    std::atomic<bool> m_handedOver{false};
};

typedef int32_t(__cdecl* PFN_DrumvelTest_InjectLeave)(IMmClientSession*, int32_t, uint32_t, uint32_t);

class HybridTeardownTest : public HybridSessionTest
{
protected:
    void TearDown() override
    {
        SessionWatch::Install(kFakeLibrary, nullptr);
        SessionWatch::Install(kFakeLibraryWithoutDestroy, nullptr);
        SetEnvironmentVariableW(kDrumvelModeVariable, nullptr);
        HybridSessionTest::TearDown();
    }

    void InitHybrid(CMMHybridClientCtrl& hybrid, bool presenter = false)
    {
        const MmHostMediaSessionInfo media = {3, 1, 0, L"app", L"conf"};
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, presenter ? 1u : 0u, &media, nullptr};
        ASSERT_EQ(0, hybrid.MMInitAudioTypeEx(nullptr, notify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 55, 66,
                                              kConfId, VOIP_SESSION_TYPE_HYBRID));
    }
    // Joined, then the call refused: the session is given up.
    void JoinedAndRefusedItsCall(FakeLibraryHybridCtrl& hybrid)
    {
        ASSERT_EQ(0, hybrid.MMStartAudio(L"10.1.2.3", 8, 1270, 0));
        hybrid.OnJoinSession(0, 0, kSessionId, kOwnUser);
        std::vector<uint8_t> refused = CallResultCommand(5, 0, "");
        hybrid.OnReceiveCommand(0, static_cast<uint32_t>(refused.size()), refused.data());
        ASSERT_EQ(HYBRID_CALL_FAILED, hybrid.CallState());
        ASSERT_FALSE(hybrid.HasSession());
    }
    // Joined, the call answered, the channels known and the engine's
    // warm-up packets gone: the next pair of packets is sent.
    void InMeetingAndSending(CMMHybridClientCtrl& hybrid)
    {
        ASSERT_EQ(0, hybrid.MMStartAudio(L"10.1.2.3", 8, 1270, 0));
        hybrid.OnJoinSession(0, 0, kSessionId, kOwnUser);
        std::vector<uint8_t> accepted = CallResultCommand(0, 0, "12");
        hybrid.OnReceiveCommand(0, static_cast<uint32_t>(accepted.size()), accepted.data());
        ASSERT_EQ(HYBRID_CALL_JOINED, hybrid.CallState());
        std::vector<CMmChannelInfo> channels = {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")};
        hybrid.OnChannelChanged(MM_SESSION_CHANGE_ADD, channels.data(), 2, 0);
        SendPackets(hybrid, 100, 6);
    }
    static void SendPackets(CMMHybridClientCtrl& hybrid, uint16_t first, int count)
    {
        for (uint16_t sequence = first; sequence < first + count; ++sequence)
            hybrid.SendVoIPData(RtpPacket(36, sequence, 240u * sequence).data(), 36, AUDIO_CODEC_G723, 5);
    }
    // What the engine's sending thread and the prober's timer thread do
    // with the controller, done on a thread of their own.
    static void EngineAndProberThreads(CMMHybridClientCtrl& hybrid)
    {
        std::thread([&hybrid] {
            SendPackets(hybrid, 200, 2);
            CPingInfo ping;
            hybrid.Ping(&ping);
        }).join();
    }
    void InitAudioPresenter(CMMAudioClientCtrl& audio)
    {
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 1, nullptr, nullptr};
        ASSERT_EQ(0, audio.MMInitAudio(nullptr, notify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 55, 66, kConfId));
    }
    int StopSends() { return Engine()->Count("StopSend " + std::to_string(ctrl->EngineWrapper()->SendChannelId())); }

    SessionWatch watch;
};

// The engine's sending thread and the prober's timer use the session object
// until the teardown stops them: they stop first, and the object is out of
// their reach before the library destroys it.
TEST_F(HybridTeardownTest, UnInitializeStopsSendingAndTheProberBeforeTheSessionGoes)
{
    FakeLibraryHybridCtrl hybrid(&host, kFakeLibrary);
    InitHybrid(hybrid);
    SessionWatch::Install(kFakeLibrary, &watch);
    InMeetingAndSending(hybrid);
    SendPackets(hybrid, 106, 2);
    Lines calls = watch.Calls();
    ASSERT_EQ(1, std::count(calls.begin(), calls.end(), "SendData")) << "sending before the teardown";

    TraceCapture trace;
    int stopSendsBefore = StopSends();
    bool inReach = true, sendStopped = false, proberStopped = false;
    watch.atDestroy = [&] {
        inReach = hybrid.HasSession();
        sendStopped = StopSends() > stopSendsBefore;
        proberStopped = trace.Contains("prober stop SUCCEED.");
        EngineAndProberThreads(hybrid);
    };
    hybrid.UnInitialize(0);
    EXPECT_EQ(1u, watch.Destroyed());
    EXPECT_FALSE(inReach) << "the controller no longer held the object";
    EXPECT_TRUE(sendStopped) << "the engine had stopped sending";
    EXPECT_TRUE(proberStopped) << "the prober's timer had stopped";
    EngineAndProberThreads(hybrid);
    EXPECT_EQ(Lines{}, watch.LateCalls()) << "no call reaches the object once its destruction began";
    EXPECT_EQ(nullptr, GetModuleHandleW(kFakeLibrary));
}

// A library without MMDestroyClientSession cannot take its object back: the
// controller stops using the object and leaves the library loaded, since
// the object lives on in it.
TEST_F(HybridTeardownTest, LibraryWithoutADestroyEntryKeepsItsObjectAndStaysLoaded)
{
    struct Row {
        const char* what;
        std::function<std::unique_ptr<CMMAudioClientCtrl>(bool&)> bind;  // sets whether a session was made
        const char* trace;
    } rows[] = {
        {"audio",
         [](bool& made) {
             auto audio = std::make_unique<BoundAudioCtrl>(nullptr);
             made = audio->BindSessionLibrary(LibraryPath(kFakeLibraryWithoutDestroy).c_str()) == 1;
             return audio;
         },
         "ERROR, CMMAudioClientCtrl::DestroySessionInstance() the session library has no MMDestroyClientSession"},
        {"hybrid",
         [this](bool& made) {
             auto hybrid = std::make_unique<BoundHybridCtrl>(&host);
             made = hybrid->BindSessionLibrary(LibraryPath(kFakeLibraryWithoutDestroy).c_str()) == 1;
             return hybrid;
         },
         "ERROR, CMMHybridClientCtrl::DestroySessionInstance() the session library has no MMDestroyClientSession"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool made = false;
        std::unique_ptr<CMMAudioClientCtrl> bound = row.bind(made);
        ASSERT_TRUE(made);
        SessionWatch rowWatch;
        SessionWatch::Install(kFakeLibraryWithoutDestroy, &rowWatch);
        TraceCapture trace;
        EXPECT_EQ(1, bound->DestroySessionInstance(0));
        EXPECT_TRUE(trace.Contains(row.trace));
        EXPECT_EQ(0, bound->SetSessionConnectOption(1));
        EXPECT_EQ(Lines{}, rowWatch.Calls()) << "the object is no longer the controller's";
        EXPECT_EQ(1, bound->DestroySessionInstance(0));
        bound.reset();
        EXPECT_NE(nullptr, GetModuleHandleW(kFakeLibraryWithoutDestroy)) << "the library stays loaded";
        SessionWatch::Install(kFakeLibraryWithoutDestroy, nullptr);
    }
}

// A session given up after a refused call goes at the teardown; from a
// library that cannot take it back it must not come back into use.
TEST_F(HybridTeardownTest, GivenUpSessionOfALibraryWithoutADestroyEntryIsNotUsedAgain)
{
    FakeLibraryHybridCtrl hybrid(&host, kFakeLibraryWithoutDestroy);
    InitHybrid(hybrid);
    SessionWatch::Install(kFakeLibraryWithoutDestroy, &watch);
    ASSERT_NO_FATAL_FAILURE(JoinedAndRefusedItsCall(hybrid));
    hybrid.UnInitialize(0);
    Lines before = watch.Calls();
    EXPECT_FALSE(hybrid.HasSession());
    hybrid.SetSessionConnectOption(1);
    EXPECT_EQ(before, watch.Calls());
}

// A session given up after a refused call goes back to its library once, at
// the teardown, before the library is freed.
TEST_F(HybridTeardownTest, SessionGivenUpGoesBackToItsLibraryOnceAtTheTeardown)
{
    FakeLibraryHybridCtrl hybrid(&host, kFakeLibrary);
    InitHybrid(hybrid);
    SessionWatch::Install(kFakeLibrary, &watch);
    ASSERT_NO_FATAL_FAILURE(JoinedAndRefusedItsCall(hybrid));
    EXPECT_EQ(0u, watch.Destroyed()) << "not inside the session's own callback";
    hybrid.UnInitialize(0);
    EXPECT_EQ(1u, watch.Destroyed());
    EXPECT_EQ(nullptr, GetModuleHandleW(kFakeLibrary));
}

// A new object while the library is loaded comes from the loaded library,
// and the teardown gives every object back before it frees the library, as
// often as it was loaded. A session given up after a refused call is one
// such object: out of the controller's use while the library holds it.
TEST_F(HybridTeardownTest, NewSessionWhileTheLibraryIsLoadedLoadsItNoMore)
{
    FakeLibraryHybridCtrl hybrid(&host, kFakeLibrary);
    InitHybrid(hybrid);
    SessionWatch::Install(kFakeLibrary, &watch);
    hybrid.SessionFailure();
    ASSERT_FALSE(hybrid.HasSession());
    TraceCapture trace;
    EXPECT_EQ(1, hybrid.CreateSessionInstance());
    EXPECT_TRUE(hybrid.HasSession());
    EXPECT_FALSE(trace.Contains("load session dll"));
    hybrid.UnInitialize(0);
    EXPECT_EQ(2u, watch.Destroyed()) << "the given-up object and the new one";
    EXPECT_EQ(nullptr, GetModuleHandleW(kFakeLibrary)) << "freed as often as it was loaded";
}

// Over the session library stand-in itself, the hybrid's binding traces as
// the hybrid, loading the library once for both of the objects above.
TEST_F(HybridTeardownTest, RealBindingTracesAsTheHybrid)
{
    SetEnvironmentVariableW(kDrumvelModeVariable, L"inproc");
    TraceCapture trace;
    auto hybrid = std::make_unique<BoundHybridCtrl>(&host);
    InitHybrid(*hybrid);
    ASSERT_TRUE(hybrid->HasSession());
    hybrid->SessionFailure();
    EXPECT_EQ(1, hybrid->CreateSessionInstance());
    hybrid->UnInitialize(0);
    hybrid.reset();

    std::vector<std::string> loads = trace.Matching("load session dll");
    ASSERT_EQ(1u, loads.size());
    EXPECT_NE(std::string::npos, loads[0].find("CMMHybridClientCtrl::CreateSessionInstance() "));
    EXPECT_NE(std::string::npos, loads[0].find("Drumvel.dll load session dll success"));
    EXPECT_EQ(2u, trace.Matching("CMMHybridClientCtrl::DestroySessionInstance() delete session").size());
    EXPECT_TRUE(trace.Contains("CMMHybridClientCtrl::~CMMHybridClientCtrl() "));
    EXPECT_EQ(Lines{}, trace.Matching("CMMAudioClientCtrl::")) << "no line of the hybrid's life under the audio name";
}

TEST_F(HybridTeardownTest, EachControllerTracesItsOwnDestructorLine)
{
    struct Row {
        const char* what;
        std::function<std::unique_ptr<CMMAudioClientCtrl>()> make;
        const char* line;
        const char* notLine;
    } rows[] = {
        {"audio", [] { return std::make_unique<BoundAudioCtrl>(nullptr); }, "CMMAudioClientCtrl::~CMMAudioClientCtrl() ",
         "CMMHybridClientCtrl::~"},
        {"hybrid", [this] { return std::make_unique<BoundHybridCtrl>(&host); },
         "CMMHybridClientCtrl::~CMMHybridClientCtrl() ", "CMMAudioClientCtrl::~"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<CMMAudioClientCtrl> made = row.make();
        TraceCapture trace;
        made.reset();
        EXPECT_EQ(1u, trace.Matching(row.line).size());
        EXPECT_FALSE(trace.Contains(row.notLine));
    }
}

// Through the session library itself, whose end waits until its thread has
// let the object go: the host hands the leave it hears on the session's
// thread to its window thread, which tears the controller down there. The
// session's thread, waiting for the window thread, is let go on, and both
// the leave and the teardown end.
TEST_F(HybridTeardownTest, HostThatTearsDownOnItsWindowThreadOverTheSessionLibrary)
{
    SetEnvironmentVariableW(kDrumvelModeVariable, L"inproc");
    auto hybrid = std::make_unique<BoundHybridCtrl>(nullptr);
    HostWindowThread window([&hybrid] { hybrid->UnInitialize(0); });
    HostHandingTheLeaveOver sink(window);
    hybrid->SetHybridEventSink(&sink);
    // Shared with the session's thread, which a failure may leave running.
    struct Shared {
        std::atomic<IMmClientSession*> session{nullptr};
        std::atomic<bool> stop{false};
    };
    auto shared = std::make_shared<Shared>();
    CMMHybridClientCtrl* ctrl = hybrid.get();
    // The session's thread: its object calls back there, from its messages.
    BoundedThread sessionThread([this, ctrl, shared] {
        InitHybrid(*ctrl);
        if (ctrl->MMStartAudio(L"127.0.0.1", 9, kDrumvelDefaultHubPort, 0) == 0 &&
            PumpUntil([&] { return ctrl->CallState() == HYBRID_CALL_VOIP_JOINED; }, kHangMs))
            shared->session = static_cast<BoundHybridCtrl*>(ctrl)->Session();
        PumpUntil([&] { return shared->stop.load(); }, 4 * kHangMs);
    });
    ASSERT_TRUE(PumpUntil([&] { return shared->session.load() != nullptr || sessionThread.Ended(0); }, 2 * kHangMs));
    ASSERT_NE(nullptr, shared->session.load()) << "the hybrid joined";
    auto injectLeave = reinterpret_cast<PFN_DrumvelTest_InjectLeave>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Drumvel.dll"), "DrumvelTest_InjectLeave")));
    ASSERT_NE(nullptr, injectLeave);
    ASSERT_EQ(DV_OK, injectLeave(shared->session, 0, 0, 0));

    if (!window.HandlerDone(kHangMs)) {
        hybrid.release();  // the threads stuck in the leave and the teardown use it
        FAIL() << "the teardown on the window thread did not end";
    }
    shared->stop = true;
    EXPECT_TRUE(sessionThread.Ended(kHangMs)) << "the session's thread went on";
    EXPECT_FALSE(hybrid->HasSession());
    EXPECT_EQ((Lines{"notify 31016 4", "notify 31016 4"}), sink.Notified()) << "the leave's, then the teardown's";
    hybrid.reset();
}

// A controller deleted without UnInitialize while a callback is under way
// waits for it, saying after a few seconds which callback it waits for, and
// then gives its session back to the library, which calls it no more.
TEST_F(HybridTeardownTest, DeletionWithoutUnInitializeEndsTheSessionAfterTheCallbackUnderWay)
{
    struct Row {
        const char* what;
        std::function<CMMAudioClientCtrl*(HANDLE*, HANDLE*)> make;  // sets the pause's events
        const char* waitLine;
    } rows[] = {
        {"audio",
         [this](HANDLE* paused, HANDLE* resume) {
             auto* audio = new JoinPausedAtOptions<CMMAudioClientCtrl>(nullptr);
             InitAudioPresenter(*audio);
             *paused = audio->paused;
             *resume = audio->resume;
             return audio;
         },
         "CMMAudioClientCtrl: teardown waits for the join callback on thread "},
        {"hybrid",
         [this](HANDLE* paused, HANDLE* resume) {
             auto* hybrid = new JoinPausedAtOptions<CMMHybridClientCtrl>(&host);
             InitHybrid(*hybrid, true);
             *paused = hybrid->paused;
             *resume = hybrid->resume;
             return hybrid;
         },
         "CMMHybridClientCtrl: teardown waits for the join callback on thread "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HANDLE paused = nullptr, resume = nullptr;
        CMMAudioClientCtrl* made = row.make(&paused, &resume);
        SessionWatch rowWatch;
        SessionWatch::Install(kFakeLibrary, &rowWatch);
        ASSERT_EQ(0, made->MMStartAudio(L"10.1.2.3", 8, 1270, 0));
        BoundedThread join([made] { made->OnJoinSession(0, 0, kSessionId, kOwnUser); });
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(paused, kHangMs)) << "the join paused";

        TraceCapture trace;
        BoundedThread deletion([made] { delete made; });
        const bool traced = PumpUntil([&] { return trace.Contains(row.waitLine); }, 2 * kHangMs);
        EXPECT_FALSE(deletion.Ended(0)) << "the deletion waits for the join";
        SetEvent(resume);
        if (!deletion.Ended(kHangMs) || !join.Ended(kHangMs)) {
            FAIL() << "the deletion or the join did not end";  // both, and the events, are left to them
        }
        EXPECT_TRUE(traced) << "the long wait names the callback it waits for";
        EXPECT_EQ(1u, rowWatch.Destroyed()) << "the deletion gave the session back";
        EXPECT_EQ(Lines{}, rowWatch.LateCalls());
        EXPECT_EQ(nullptr, GetModuleHandleW(kFakeLibrary)) << "and freed its library";
        SessionWatch::Install(kFakeLibrary, nullptr);
        CloseHandle(paused);
        CloseHandle(resume);
    }
}

} // namespace
