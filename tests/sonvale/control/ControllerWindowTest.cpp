// The audio controller's window in a real host window: the child's style and
// rectangle, the "Volume" frame its creation makes of the host, and its end.
#include "AudioResources.h"
#include "AudioSettings.h"
#include "CtrlBaseTestSupport.h"
#include "FornixTestHooks.h"
#include "MMHybridClientCtrl.h"
#include "MmAudioApi.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"

#include <TessalyTestHooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Takes a real host window through a controller's life: initialising turns the host into the
// "Volume" frame with the controller's child and its panel inside, and the conference's end has to
// undo that. Most tests call MakeHost and then Init, in that order, because Init passes m_host on
// and creation resizes the host. Rectangles are compared as lists of four edges, which GoogleTest
// can compare and print. Later tests run several meetings in one host and check that windows,
// window procedure and icons are back as they were.
std::vector<LONG> Edges(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child)
{
    RECT rect;
    GetWindowRect(child, &rect);
    // A RECT lies in memory as two POINTs, so a count of 2 converts both corners in one call.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::wstring Title(HWND window)
{
    // Longer than the sixty characters the frame's title is cut to, so a cut seen by a test was
    // not made here.
    wchar_t text[128] = L"";
    GetWindowTextW(window, text, 128);
    return text;
}

class ControllerWindowTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        // Reset before and after each test, so that a frame message scripted by one cannot be
        // answered in the next.
        FornixTest_Reset();
    }
    void TearDown() override
    {
        FornixTest_Reset();
        // The controller goes while the host still exists, as its child lives inside it. Some
        // tests destroy the host themselves, hence the IsWindow check before the host is
        // destroyed.
        m_ctrl.reset();
        if (IsWindow(m_host))
            DestroyWindow(m_host);
        // Tests that need the resource library load it themselves; freeing it here keeps it from
        // reaching the next test.
        FreeResourceLibrary();
        RegistryFixture::TearDown();
    }
    // Shown only where a test needs it: hiding a shown top-level window costs
    // two seconds under a display without a window manager.
    void MakeHost(int width, int height, DWORD shown = 0)
    {
        // STATIC is a system class, so nothing has to be registered. The position 40, 30 differs
        // from the frame's 0, 0, which makes the frame's move visible.
        m_host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | shown, 40, 30, width, height,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_host);
        // Measured before Init, since becoming the frame changes the host's size.
        GetClientRect(m_host, &m_hostClient);
    }
    void Init()
    {
        m_ctrl = std::make_unique<TestAudioCtrl>(nullptr);
        // A test that skipped MakeHost passes a null host here, which is allowed and makes no
        // window.
        ASSERT_EQ(0, m_ctrl->MMInitAudio(m_host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    }

    HWND m_host = nullptr;
    // The client area before any controller touched the host, not the present one.
    RECT m_hostClient = {};
    std::unique_ptr<TestAudioCtrl> m_ctrl;
};

class HostSizeTest : public ControllerWindowTest, public ::testing::WithParamInterface<SIZE>
{
};

// The skin takes the frame's size changes for itself: nothing refits the child.
TEST_P(HostSizeTest, ChildCoversTheHostsClientAreaAsItWasAtCreation)
{
    FornixTest_ScriptFrameMessage(WM_SIZE, TRUE, 0);
    MakeHost(GetParam().cx, GetParam().cy);
    Init();
    HWND child = m_ctrl->m_hWnd;
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(m_host, GetParent(child));
    // The sum of WS_CHILD 0x40000000, WS_VISIBLE 0x10000000, WS_CLIPSIBLINGS 0x04000000 and
    // WS_CLIPCHILDREN 0x02000000. An exact match also rules out a border or scroll bars.
    EXPECT_EQ(0x56000000, GetWindowLongW(child, GWL_STYLE));
    EXPECT_EQ(0, GetWindowLongW(child, GWL_EXSTYLE));
    EXPECT_EQ(0, GetDlgCtrlID(child));
    EXPECT_EQ(Edges(m_hostClient), Edges(ChildRect(child))) << "the host has been resized since; the child stays";
    RECT hostNow;
    GetClientRect(m_host, &hostNow);
    // Shows that the host really changed size. If it had not, the child's unchanged rectangle
    // above would prove nothing.
    EXPECT_NE(Edges(m_hostClient), Edges(hostNow));
}

TEST_F(ControllerWindowTest, FrameBringsTheChildToItsClientSizeOnEverySizeChange)
{
    MakeHost(640, 480);
    Init();
    HWND child = m_ctrl->m_hWnd;
    ASSERT_NE(nullptr, child);
    RECT hostNow;
    GetClientRect(m_host, &hostNow);
    // With no scripted message the size change made during creation already reaches the child, so
    // it fits the new client area and not the one MakeHost measured.
    EXPECT_EQ(Edges(hostNow), Edges(ChildRect(child)));

    // A second change after creation; the size message is handled before SetWindowPos returns, so
    // no pumping is needed.
    SetWindowPos(m_host, nullptr, 0, 0, 333, 266, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(m_host, &hostNow);
    EXPECT_EQ(Edges(hostNow), Edges(ChildRect(child)));
}

// One host is smaller than the 278 wide frame and one larger, so creation shrinks one and enlarges
// the other.
INSTANTIATE_TEST_SUITE_P(Hosts, HostSizeTest, ::testing::Values(SIZE{180, 140}, SIZE{640, 480}));

// One source of the frame's resources and what the frame must show for it. The host starts visible
// in one case and hidden in the other, and must end hidden in both.
struct FrameCase {
    const char* name;
    DWORD hostShown;
    bool resourceLibrary;
    const wchar_t* title;
    bool icon;
};

// Without this GoogleTest would print the parameter as raw bytes, pointers included.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class VolumeFrameTest : public ControllerWindowTest, public ::testing::WithParamInterface<FrameCase>
{
};

TEST_P(VolumeFrameTest, HostBecomesTheHiddenTopmostVolumeFrame)
{
    const FrameCase& c = GetParam();
    if (c.resourceLibrary) {
        // Getting the test module's own handle back would mean the library was not found, and the
        // row would quietly test the fallback.
        ASSERT_NE(GetAudioModuleHandle(), LoadResourceLibrary(GetAudioModuleHandle()));
    }
    MakeHost(500, 400, c.hostShown);
    Init();

    LONG style = GetWindowLongW(m_host, GWL_STYLE);
    EXPECT_EQ(0, style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ(WS_SYSMENU, style & WS_SYSMENU) << "only the two boxes go";
    EXPECT_EQ(WS_EX_TOPMOST, GetWindowLongW(m_host, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(IsWindowVisible(m_host)) << "hidden until the host shows the panel";
    RECT frame;
    GetWindowRect(m_host, &frame);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    // The height grows by what the caption has above 10 pixels: a caption of 23 gives 210 + 13 =
    // 223, one of 10 or less leaves 210.
    EXPECT_EQ((std::vector<LONG>{0, 0, 278, 210 + (caption > 10 ? caption - 10 : 0)}), Edges(frame));
    EXPECT_EQ(std::wstring(c.title), Title(m_host));
    EXPECT_EQ(c.icon, SendMessageW(m_host, WM_GETICON, ICON_BIG, 0) != 0);
    EXPECT_EQ(reinterpret_cast<HANDLE>(1), GetPropW(m_host, L"VlmNotMinimizedAfterSharing"));
    MSG size;
    // The filter takes WM_SIZE alone from the queue. Both parameters are 0, so the message carries
    // no size and a receiver has to ask the window for it.
    ASSERT_TRUE(PeekMessageW(&size, m_host, WM_SIZE, WM_SIZE, PM_REMOVE)) << "a size message is posted to the host";
    EXPECT_EQ(0, size.wParam);
    EXPECT_EQ(0, size.lParam);
}

// The second case loads no library, so the resources come from the test program itself: its long
// title arrives cut to sixty characters, and there is no icon.
INSTANTIATE_TEST_SUITE_P(
    Resources, VolumeFrameTest,
    ::testing::Values(FrameCase{"FromTheResourceLibrary", WS_VISIBLE, true, L"Volume", true},
                      FrameCase{"FromThisModuleCutToSixty", 0, false,
                                L"Volume of the test program, a title well past sixty characte", false}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerWindowTest, PanelLivesAtTheTopLeftOfTheControllersWindow)
{
    MakeHost(300, 200);
    TraceCapture trace;
    Init();
    HWND panel = GetWindow(m_ctrl->m_hWnd, GW_CHILD);
    ASSERT_NE(nullptr, panel);
    EXPECT_TRUE(trace.Contains("Create AudioUI Panel,p= "));
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE), GetWindowLongW(panel, GWL_STYLE) & (WS_CHILD | WS_VISIBLE));
    EXPECT_NE(nullptr, GetDlgItem(panel, 81)) << "the speaker's mute box";
    int caption = GetSystemMetrics(SM_CYCAPTION);
    // The same size as the frame's outer rectangle, worked out from the caption height in the same
    // way.
    const std::vector<LONG> place = {0, 0, 278, 210 + (caption > 10 ? caption - 10 : 0)};
    EXPECT_EQ(place, Edges(ChildRect(panel)));

    // The panel is pushed out of place first, so that finding it at its place again can only come
    // from the resize: the host's new size refits the child, and the child's size change moves the
    // panel.
    MoveWindow(panel, 5, 5, 10, 10, FALSE);
    SetWindowPos(m_host, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(place, Edges(ChildRect(panel))) << "the controller's size change puts the panel back";
}

// The engine's and the prober's threads reach the volume panel under the
// panel lock, and only once the controller window has handed it over there:
// when the window announces the panel it made, none of them can reach it yet.
// (The hybrid's network status shows what those threads see.)
struct PanelProbe {
    // Not owned; the controller must outlive the time the hook is set.
    CMMHybridClientCtrl* ctrl;
    int seenAtAnnouncement;

    static void __cdecl OnLine(void* context, long, const char* line)
    {
        auto* probe = static_cast<PanelProbe*>(context);
        // The hook runs inside the trace call, so the status is read at the very moment of the
        // announcement and not after initialising has gone on.
        if (std::strstr(line, "Create AudioUI Panel,p= "))
            probe->seenAtAnnouncement = probe->ctrl->PanelNetworkStatus();
    }
};

TEST_F(ControllerWindowTest, ThePanelReachesTheEngineThreadsOnlyAfterItIsAnnounced)
{
    MakeHost(300, 200);
    CMMHybridClientCtrl hybrid(nullptr);
    // -2 is neither the -1 of an unreachable panel nor the 0 of a reachable one, so it remains if
    // the announcement never came.
    PanelProbe probe = {&hybrid, -2};
    TessalySetTraceHook(&PanelProbe::OnLine, &probe);
    const int initialised = hybrid.MMInitAudioTypeEx(m_host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0,
                                                     VOIP_SESSION_TYPE_NORMAL);
    // The hook holds a pointer to a local variable, so it is removed before the first assertion
    // that could leave the test.
    TessalySetTraceHook(nullptr, nullptr);
    ASSERT_EQ(0, initialised);
    EXPECT_EQ(-1, probe.seenAtAnnouncement) << "the panel was theirs before the window had finished with it";
    EXPECT_EQ(0, hybrid.PanelNetworkStatus()) << "and is theirs once made";
    hybrid.Destroy(0);
}

TEST_F(ControllerWindowTest, ConferenceEndDestroysTheWindowsAndGivesTheHostItsProcedureBack)
{
    MakeHost(300, 200);
    // Remembered before Init replaces it, as the value the host must get back at the end.
    const LONG_PTR hostProc = GetWindowLongPtrW(m_host, GWLP_WNDPROC);
    Init();
    EXPECT_NE(hostProc, GetWindowLongPtrW(m_host, GWLP_WNDPROC)) << "the host is the \"Volume\" frame";
    SendMessageW(m_host, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(IsWindow(m_host)) << "an initialised client's frame is only hidden";

    // Both handles are kept because m_hWnd is null after the end, and the test still has to ask
    // whether the windows are gone.
    HWND child = m_ctrl->m_hWnd;
    HWND panel = GetWindow(child, GW_CHILD);
    TraceCapture trace;
    EXPECT_EQ(0, m_ctrl->DestroyPanelWhenEndConf());
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(nullptr, m_ctrl->m_hWnd);
    EXPECT_EQ(nullptr, GetPropW(m_host, L"VlmNotMinimizedAfterSharing"));
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl::OnDestroy()"));
    EXPECT_EQ(0, m_ctrl->IsInitialised());
    wchar_t volume[kAudioSettingChars];
    EXPECT_EQ(1, ReadAudioSetting(SETTING_PLAYBACK_VOLUME, volume)) << "the panel saved its sliders on its way";
    EXPECT_EQ(hostProc, GetWindowLongPtrW(m_host, GWLP_WNDPROC));

    // The same message that only hid the frame now destroys the host, which shows in behaviour,
    // not just in the procedure's address, that the frame has let go.
    SendMessageW(m_host, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(m_host)) << "the close is the host's again";
}

TEST_F(ControllerWindowTest, APlaybackDeviceThatComesBackReopensThePanelsMixer)
{
    MakeHost(300, 200);
    Init();
    HWND panel = GetWindow(m_ctrl->m_hWnd, GW_CHILD);
    TraceCapture trace;
    // Posted, not sent, so both wait in the queue until the loop below dispatches them in order.
    PostMessageW(panel, WM_COMMAND, 31050, 8); // the device went
    PostMessageW(panel, WM_COMMAND, 31050, 12); // and is back
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    // Both messages are noticed, but the mixer is reset once for the pair; a reset for each would
    // give two.
    EXPECT_EQ(2u, trace.Matching("ActiveDeviceDetect_I:-------").size());
    EXPECT_EQ(1u, trace.Matching("CAudioUIPanel::ResetMixerSettings").size());
}

TEST_F(ControllerWindowTest, HostDestroyedFirstTakesTheWindowWithIt)
{
    MakeHost(300, 200);
    Init();
    DestroyWindow(m_host);
    // Windows destroys a child along with its parent, so the controller has to forget the handle
    // by itself. The conference's end that follows must then succeed with no window left.
    EXPECT_EQ(nullptr, m_ctrl->m_hWnd);
    EXPECT_EQ(0, m_ctrl->DestroyPanelWhenEndConf());
}

// A controller whose window could make no volume panel (no memory for it).
template <class Ctrl>
class PanelLessCtrl : public Ctrl
{
public:
    using Ctrl::Ctrl;

protected:
    // Stands in for the failed creation, so the window is made as usual and stays without a child.
    CAudioUIPanel* NewVolumePanel() override { return nullptr; }
};

BOOL CALLBACK CountWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    // TRUE keeps the enumeration going; FALSE would stop it at the first window.
    return TRUE;
}

BOOL CALLBACK CountWindowAndChildren(HWND window, LPARAM count)
{
    CountWindow(window, count);
    // EnumChildWindows already goes down through all descendants, so the plain counter is enough
    // here and recursing would count some windows twice.
    EnumChildWindows(window, &CountWindow, count);
    return TRUE;
}

// Every window of this thread, children included.
int ThreadWindows()
{
    int count = 0;
    // This lists top-level windows only, which is why the callback adds the children of each one
    // itself.
    EnumThreadWindows(GetCurrentThreadId(), &CountWindowAndChildren, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The conference's end takes the controller window also when it made no
// panel, in both families: the host has its own window back, and a host that
// runs meeting after meeting gathers no windows.
TEST_F(ControllerWindowTest, ConferenceEndDestroysAWindowThatMadeNoPanel)
{
    MakeHost(300, 200);
    const LONG_PTR hostProc = GetWindowLongPtrW(m_host, GWLP_WNDPROC);
    // Counted with the host already there and no controller yet, so any surplus after a row is a
    // window that the row left behind.
    const int windows = ThreadWindows();
    // Both families run in the same host one after the other, so the second also starts from
    // whatever the first gave back. The end is a function per row because the hybrid is closed
    // through a method of its own, reached by a cast that is valid for the object its own init
    // made.
    struct Row {
        const char* what;
        std::function<std::unique_ptr<CMMAudioClientCtrl>(HWND)> init;
        std::function<void(CMMAudioClientCtrl&)> end;
    } rows[] = {
        {"audio",
         [](HWND host) {
             auto audio = std::make_unique<PanelLessCtrl<TestAudioCtrl>>(nullptr);
             EXPECT_EQ(0, audio->MMInitAudio(host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
             return std::unique_ptr<CMMAudioClientCtrl>(std::move(audio));
         },
         [](CMMAudioClientCtrl& c) { EXPECT_EQ(0, c.DestroyPanelWhenEndConf()); }},
        {"hybrid",
         [](HWND host) {
             auto hybrid = std::make_unique<PanelLessCtrl<CMMHybridClientCtrl>>(nullptr);
             EXPECT_EQ(0, hybrid->MMInitAudioTypeEx(host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0,
                                                    VOIP_SESSION_TYPE_NORMAL));
             return std::unique_ptr<CMMAudioClientCtrl>(std::move(hybrid));
         },
         [](CMMAudioClientCtrl& c) { EXPECT_EQ(0, static_cast<CMMHybridClientCtrl&>(c).MMDestroyPanelWhenEndConf()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<CMMAudioClientCtrl> ctrl = row.init(m_host);
        HWND child = ctrl->m_hWnd;
        ASSERT_NE(nullptr, child);
        // Confirms that the override took effect; with a panel present the row would repeat the
        // ordinary case.
        ASSERT_EQ(nullptr, GetWindow(child, GW_CHILD)) << "no panel";
        ASSERT_NE(hostProc, GetWindowLongPtrW(m_host, GWLP_WNDPROC)) << "the host is the \"Volume\" frame";
        row.end(*ctrl);
        EXPECT_FALSE(IsWindow(child));
        EXPECT_EQ(windows, ThreadWindows());
        EXPECT_EQ(hostProc, GetWindowLongPtrW(m_host, GWLP_WNDPROC));
        // If the check above failed, the leftover child is removed here so that it does not spoil
        // the window count of the next row.
        if (IsWindow(child))
            DestroyWindow(child);
    }
}

TEST_F(ControllerWindowTest, NoHostWindowMakesNoWindow)
{
    // m_host is still null because MakeHost was not called. Initialising succeeds all the same,
    // and the controller then works without a window.
    Init();
    EXPECT_EQ(nullptr, m_ctrl->m_hWnd);
    EXPECT_EQ(1, m_ctrl->IsInitialised());
}

// ---- The frame's icon over many meetings ----

// A host runs meeting after meeting in one process; each meeting's frame
// icon is the controller's to free, and the host's own icon comes back.
struct MeetingFamily {
    const char* name;
    int (*open)(HWND host); // a new instance, initialised in the host window
    void (*close)();
};

// These go through the API's functions and not through a controller object, so creating and
// deleting the instance is part of what each meeting does. An open needs its close before the next
// one.
const MeetingFamily kFamilies[] = {
    {"Audio",
     [](HWND host) {
         MMNewAudioInstance(nullptr);
         return MmInitAudio(host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
     },
     [] { MMDeleteAudioInstance(0); }},
    {"Hybrid",
     [](HWND host) {
         MMHNewAudioInstance(nullptr);
         return MmHInitAudioTypeEx(host, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0,
                                   VOIP_SESSION_TYPE_NORMAL);
     },
     [] { MMHDeleteAudioInstance(0); }},
};

void PrintTo(const MeetingFamily& family, std::ostream* os)
{
    *os << family.name;
}

// The icon still exists (GetIconInfo makes copies of its bitmaps: freed here).
bool IconAlive(HICON icon)
{
    // GetIconInfo fails for a handle whose icon was destroyed, which makes it a test for
    // existence. A black and white icon has no colour bitmap, so that handle may be null.
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return false;
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return true;
}

HICON BigIcon(HWND window)
{
    return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
}

class MeetingIconTest : public ControllerWindowTest, public ::testing::WithParamInterface<MeetingFamily>
{
};

TEST_P(MeetingIconTest, EachMeetingFreesItsFrameIconAndGivesTheHostItsOwnBack)
{
    ASSERT_NE(GetAudioModuleHandle(), LoadResourceLibrary(GetAudioModuleHandle()));
    MakeHost(300, 200);
    // One bit per pixel makes 4 bytes a row, 128 for 32 rows. AND bits of 0 with XOR bits of 1
    // give a solid white icon.
    BYTE andMask[32 * 4] = {};
    BYTE xorMask[32 * 4];
    std::fill(std::begin(xorMask), std::end(xorMask), 0xFF);
    HICON hostIcon = CreateIcon(nullptr, 32, 32, 1, 1, andMask, xorMask);
    ASSERT_NE(nullptr, hostIcon);
    // Set before the first meeting, so there is an icon of the host's own to be put back.
    SendMessageW(m_host, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hostIcon));

    // The handles are kept past their meetings because whether they were freed is counted once all
    // three are over.
    std::vector<HICON> given;
    for (int meeting = 0; meeting < 3; ++meeting) {
        SCOPED_TRACE("meeting " + std::to_string(meeting));
        ASSERT_EQ(0, GetParam().open(m_host));
        HICON frameIcon = BigIcon(m_host);
        ASSERT_NE(hostIcon, frameIcon) << "the frame shows the library's icon";
        ASSERT_TRUE(IconAlive(frameIcon));
        given.push_back(frameIcon);
        GetParam().close();
        // Checked after each meeting: a host icon lost in the first would otherwise be replaced by
        // nothing in all the later ones.
        EXPECT_EQ(hostIcon, BigIcon(m_host));
    }
    const size_t leftBehind = std::count_if(given.begin(), given.end(), IconAlive);
    EXPECT_EQ(0u, leftBehind) << "icons the meetings loaded and never freed";
    // Destroying a window does not free an icon given to it by WM_SETICON, so the icon must still
    // exist here, and the test frees it itself.
    DestroyWindow(m_host);
    EXPECT_TRUE(IconAlive(hostIcon)) << "the host's own icon is the host's to free";
    DestroyIcon(hostIcon);
}

// An icon the host put up during the meeting is the host's choice: it stays.
TEST_F(ControllerWindowTest, AnIconTheHostSetMeanwhileStays)
{
    ASSERT_NE(GetAudioModuleHandle(), LoadResourceLibrary(GetAudioModuleHandle()));
    MakeHost(300, 200);
    Init();
    HICON frameIcon = BigIcon(m_host);
    ASSERT_TRUE(IconAlive(frameIcon));
    // The system's icon is shared and must not be destroyed; the copy belongs to the test, which
    // frees it at the end.
    HICON newer = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    SendMessageW(m_host, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(newer));
    EXPECT_EQ(0, m_ctrl->DestroyPanelWhenEndConf());
    EXPECT_EQ(newer, BigIcon(m_host));
    // The frame's icon was no longer on show when the conference ended, yet it still has to be
    // freed: leaving the host's choice in place must not leak the icon it replaced.
    EXPECT_FALSE(IconAlive(frameIcon));
    DestroyWindow(m_host);
    DestroyIcon(newer);
}

// The family's name becomes part of the test's name, so it has to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Families, MeetingIconTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<MeetingFamily>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
