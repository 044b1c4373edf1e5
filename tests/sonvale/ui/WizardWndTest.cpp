// The setup wizard's window, pages and settings: navigation and the controls
// each page shows (hidden wizards on the test's thread), what Finish writes
// and what the other ways out leave alone, and the C API's runs of a real
// wizard on a host thread.
#include "MMHybridClientCtrl.h"
#include "RegistryFixture.h"
#include "WizardTestSupport.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using Control = CWizardWnd::Control;

// Reads the window's own style bit instead of calling IsWindowVisible, which also asks the
// parents: in a hidden wizard that would report every child as hidden. A null window counts as not
// visible.
bool StyleVisible(HWND window)
{
    return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Opens a hidden wizard on the test's own thread before each test. Clicks are sent messages, so a
// click has been handled in full when it returns and the test can check the result at once.
class WizardWndTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        wizard = std::make_unique<HiddenWizard>(&system);
        // A fatal failure here skips the test's body, so the tests can use the wizard without
        // checking that it opened.
        ASSERT_NE(nullptr, wizard->Open());
    }
    void TearDown() override
    {
        // The wizard goes before the registry fixture is taken down, so it never outlives the
        // settings it works on.
        wizard.reset();
        RegistryFixture::TearDown();
    }

    // From the intro page, with the listen page in, six presses reach the finish page and a
    // seventh finishes the wizard.
    void NextTimes(int count)
    {
        for (int i = 0; i < count; ++i)
            wizard->Click(CWizardWnd::CONTROL_NEXT);
    }

    // Declared before the wizard, which is given its address: members are destroyed in reverse
    // order, so the system outlives the wizard.
    FakeWizardSystem system;
    std::unique_ptr<HiddenWizard> wizard;
};

// ---- Navigation ----

struct NavigationCase {
    const char* name;
    int listenPage;
    const char* steps;    // N next, B back
    // Sized for the longer row of 13 steps. The row with 11 steps leaves two zeros at the end that
    // are not read, because the test stops where steps ends.
    const int pages[13];  // page after each step
};

// The last B of each row is pressed on page 0 and must stay there. Without the listen page the
// walk goes from 3 straight to 5, and on the way back from 5 to 3.
const NavigationCase kNavigation[] = {
    {"WithListenPage", 1, "NNNNNNBBBBBBB", {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 0}},
    {"WithoutListenPage", 0, "NNNNNBBBBBB", {1, 2, 3, 5, 6, 5, 3, 2, 1, 0, 0}},
};

class WizardNavigationTest : public WizardWndTest, public ::testing::WithParamInterface<NavigationCase>
{
};

TEST_P(WizardNavigationTest, NextAndBackWalkThePages)
{
    const NavigationCase& row = GetParam();
    // The flag is set after the window is open but before the first step, while the wizard is
    // still on page 0.
    wizard->EnableListenModePage(row.listenPage);
    for (int i = 0; row.steps[i]; ++i) {
        // Click sends the command to the wizard itself, so a disabled Back button does not hold it
        // up: the wizard has to refuse the step before page 0 on its own.
        wizard->Click(row.steps[i] == 'N' ? CWizardWnd::CONTROL_NEXT : CWizardWnd::CONTROL_BACK);
        // A wrong page ends the walk, since the steps after it would all be compared with the
        // wrong entries.
        ASSERT_EQ(row.pages[i], wizard->CurrentPage()) << "after step " << i << " (" << row.steps[i] << ")";
        EXPECT_EQ(STATUS_STOPED, wizard->Status());
    }
    // Both rows end on page 0, where there is nothing to go back to.
    EXPECT_FALSE(IsWindowEnabled(wizard->ControlWindow(CWizardWnd::CONTROL_BACK)));
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Pages, WizardNavigationTest, ::testing::ValuesIn(kNavigation),
                         [](const ::testing::TestParamInfo<NavigationCase>& info) { return info.param.name; });

TEST_F(WizardWndTest, NextTurnsIntoFinishOnTheLastPageAndBackTurnsItBack)
{
    HWND next = wizard->ControlWindow(CWizardWnd::CONTROL_NEXT);
    wchar_t text[32];
    NextTimes(6);
    GetWindowTextW(next, text, 32);
    EXPECT_STREQ(L"Finish", text);
    wizard->Click(CWizardWnd::CONTROL_BACK);
    GetWindowTextW(next, text, 32);
    EXPECT_STREQ(L"Next >", text);
    EXPECT_TRUE(IsWindowEnabled(wizard->ControlWindow(CWizardWnd::CONTROL_BACK)));
}

// Which controls each page shows: 1 shown, 0 hidden.
struct VisibilityCase {
    int page;
    // One column may stand for several controls that appear together: combos for both device
    // lists, each slider for its group box too, radios for speakers and headphones, checks for AGC
    // and NR.
    int combos, playSample, playbackSlider, record, playRecording, microphoneSlider, radios, checks;
};

// The rows must stay in page order, because the test reaches the next row's page with a single
// press of Next.
const VisibilityCase kVisibility[] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0, 0, 0, 0},
    {2, 0, 1, 1, 0, 0, 0, 0, 0},
    {3, 0, 0, 0, 1, 1, 1, 0, 0},
    {4, 0, 0, 0, 0, 0, 0, 1, 0},
    {5, 0, 0, 0, 0, 0, 0, 0, 1},
    {6, 0, 0, 0, 0, 0, 0, 0, 0},
};

TEST_F(WizardWndTest, EachPageShowsItsOwnControls)
{
    for (const VisibilityCase& row : kVisibility) {
        SCOPED_TRACE("page " + std::to_string(row.page));
        ASSERT_EQ(row.page, wizard->CurrentPage());
        auto shown = [&](Control control) { return StyleVisible(wizard->ControlWindow(control)) ? 1 : 0; };
        EXPECT_EQ(row.combos, shown(CWizardWnd::CONTROL_PLAYBACK_COMBO));
        EXPECT_EQ(row.combos, shown(CWizardWnd::CONTROL_RECORD_COMBO));
        EXPECT_EQ(row.playSample, shown(CWizardWnd::CONTROL_PLAY_SAMPLE));
        EXPECT_EQ(row.playbackSlider, shown(CWizardWnd::CONTROL_PLAYBACK_SLIDER));
        EXPECT_EQ(row.playbackSlider, shown(CWizardWnd::CONTROL_PLAYBACK_GROUP));
        EXPECT_EQ(row.record, shown(CWizardWnd::CONTROL_RECORD));
        EXPECT_EQ(row.playRecording, shown(CWizardWnd::CONTROL_PLAY_RECORDING));
        EXPECT_EQ(row.microphoneSlider, shown(CWizardWnd::CONTROL_MICROPHONE_SLIDER));
        EXPECT_EQ(row.microphoneSlider, shown(CWizardWnd::CONTROL_MICROPHONE_GROUP));
        EXPECT_EQ(row.radios, shown(CWizardWnd::CONTROL_SPEAKERS));
        EXPECT_EQ(row.radios, shown(CWizardWnd::CONTROL_HEADPHONES));
        EXPECT_EQ(row.checks, shown(CWizardWnd::CONTROL_AGC));
        EXPECT_EQ(row.checks, shown(CWizardWnd::CONTROL_NR));
        // On the last row this press finishes the wizard, so nothing may be read from its controls
        // after the loop.
        wizard->Click(CWizardWnd::CONTROL_NEXT);
    }
}

// ---- Finish and the other ways out ----

struct FinishCase {
    const char* name;
    int listenPage;
    // False empties both device lists before the wizard opens.
    bool devices;
    bool headphones; // the radio button chosen on page 4
    const wchar_t* listenMode; // expected value, nullptr: not written
    const wchar_t* recordId;
    const wchar_t* playbackId;
};

// Without devices the names are still expected, as empty strings, while the IDs must be missing.
// The headphones choice is written as 0 and speakers as 1; without the listen page no choice is
// written.
const FinishCase kFinish[] = {
    {"Speakers", 1, true, false, L"1", L"0", L"0"},
    {"Headphones", 1, true, true, L"0", L"0", L"0"},
    {"NoListenPage", 0, true, false, nullptr, L"0", L"0"},
    {"NoDevices", 1, false, true, L"0", nullptr, nullptr},
};

// The test makes its own system and wizard, because the device lists and a stored setting must be
// in place before the wizard opens; WizardWndTest would have opened one already.
class WizardFinishTest : public RegistryFixture, public ::testing::WithParamInterface<FinishCase>
{
};

TEST_P(WizardFinishTest, FinishWritesEveryChoice)
{
    const FinishCase& row = GetParam();
    FakeWizardSystem system;
    if (!row.devices) {
        system.record.clear();
        system.playback.clear();
    }
    // Stored before the wizard opens and expected to be 0 still after Finish. AGC and NR, with
    // nothing stored, are expected to come out as 1.
    SetString(kDorvaneKey, L"Audio_AEC_EX", L"0");
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    wizard.EnableListenModePage(row.listenPage);
    // Presses from page 0 to page 6: six with the listen page, five when page 4 is skipped.
    const int pagesToFinish = row.listenPage ? 6 : 5;
    for (int i = 0; i < pagesToFinish; ++i) {
        wizard.Click(CWizardWnd::CONTROL_NEXT);
        // Looked at after each step, so the radio button is clicked once, on arriving at page 4,
        // and not at all in a run without that page.
        if (wizard.CurrentPage() == WIZARD_PAGE_LISTEN_MODE)
            wizard.Click(row.headphones ? CWizardWnd::CONTROL_HEADPHONES : CWizardWnd::CONTROL_SPEAKERS);
    }
    ASSERT_EQ(WIZARD_PAGE_FINISH, wizard.CurrentPage());
    // This press, on the finish page, is the one that writes the settings and closes the window.
    wizard.Click(CWizardWnd::CONTROL_NEXT);

    EXPECT_EQ(nullptr, wizard.m_hWnd) << "Finish closes the wizard";
    EXPECT_EQ(1, wizard.IsFinished());
    EXPECT_EQ(row.devices ? L"Test Microphone" : L"", GetString(kDorvaneKey, L"Record.Device"));
    EXPECT_EQ(row.devices ? L"Test Speakers" : L"", GetString(kDorvaneKey, L"Playback.Device"));
    EXPECT_EQ(L"30", GetString(kDorvaneKey, L"Record.Volume"));
    EXPECT_EQ(L"30", GetString(kDorvaneKey, L"Playback.Volume"));
    EXPECT_EQ(row.recordId ? row.recordId : L"<missing>", GetString(kDorvaneKey, L"Record.ID"));
    EXPECT_EQ(row.playbackId ? row.playbackId : L"<missing>", GetString(kDorvaneKey, L"Playback.ID"));
    EXPECT_EQ(row.listenMode ? row.listenMode : L"<missing>", GetString(kDorvaneKey, L"Audio_Wizard_LISTEN_MODE"));
    EXPECT_EQ(L"1", GetString(kDorvaneKey, L"Audio_AGC_EX_Q31M_SP7"));
    EXPECT_EQ(L"0", GetString(kDorvaneKey, L"Audio_AEC_EX"));
    EXPECT_EQ(L"1", GetString(kDorvaneKey, L"Audio_NR_EX"));
}

INSTANTIATE_TEST_SUITE_P(Settings, WizardFinishTest, ::testing::ValuesIn(kFinish),
                         [](const ::testing::TestParamInfo<FinishCase>& info) { return info.param.name; });

TEST_F(WizardWndTest, FinishKeepsTheStoredDevicesAndVolumes)
{
    // The wizard from SetUp opened before these settings and devices existed, so it is dropped and
    // a new one is opened after them.
    wizard.reset();
    SetString(kDorvaneKey, L"Record.Volume", L"55");
    SetString(kDorvaneKey, L"Playback.Volume", L"70");
    system.record = {{L"Mic A"}, {L"Mic B"}};
    system.playback = {{L"Out A"}, {L"Out B"}};
    SetString(kDorvaneKey, L"Record.Device", L"Mic B");
    SetString(kDorvaneKey, L"Playback.Device", L"Out B");
    wizard = std::make_unique<HiddenWizard>(&system);
    ASSERT_NE(nullptr, wizard->Open());
    // Six presses to the finish page and one more to finish.
    NextTimes(7);
    EXPECT_EQ(L"55", GetString(kDorvaneKey, L"Record.Volume"));
    EXPECT_EQ(L"70", GetString(kDorvaneKey, L"Playback.Volume"));
    // The stored names are second in their lists, so their ID is 1. An ID of 0 would mean the
    // wizard had taken the first device and passed over the stored name.
    EXPECT_EQ(L"1", GetString(kDorvaneKey, L"Record.ID"));
    EXPECT_EQ(L"1", GetString(kDorvaneKey, L"Playback.ID"));
}

TEST_F(WizardWndTest, CancelAndTheCloseBoxWriteNothing)
{
    // Cancel is pressed on page 3, after the device page has been passed, so a choice written too
    // early would show.
    NextTimes(3);
    wizard->Click(CWizardWnd::CONTROL_CANCEL);
    EXPECT_EQ(nullptr, wizard->m_hWnd);
    EXPECT_EQ(0, wizard->IsFinished());
    // The whole key must be missing, which also rules out values this test does not know by name.
    EXPECT_FALSE(KeyExists(kDorvaneKey));

    HiddenWizard second(&system);
    ASSERT_NE(nullptr, second.Open());
    // The command a click on the close box produces. It is sent, not posted, so the window is gone
    // when the call returns.
    SendMessageW(second.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(nullptr, second.m_hWnd);
    EXPECT_EQ(0, second.IsFinished());
    EXPECT_FALSE(KeyExists(kDorvaneKey));
}

// The wizard from SetUp is the case that is not shared. Sharing takes away the first property
// only; the second is there either way.
TEST_F(WizardWndTest, SharingPropertiesFollowTheSharedFlag)
{
    EXPECT_EQ(reinterpret_cast<HANDLE>(1), GetPropW(wizard->m_hWnd, L"AsNoRemoteControlWindowProp"));
    EXPECT_EQ(reinterpret_cast<HANDLE>(1), GetPropW(wizard->m_hWnd, L"VlmNotMinimizedAfterSharing"));

    HiddenWizard shared(&system);
    // The flag is set before Open, so the window is created with it.
    shared.EnableShared(1);
    ASSERT_NE(nullptr, shared.Open());
    EXPECT_EQ(nullptr, GetPropW(shared.m_hWnd, L"AsNoRemoteControlWindowProp"));
    EXPECT_EQ(reinterpret_cast<HANDLE>(1), GetPropW(shared.m_hWnd, L"VlmNotMinimizedAfterSharing"));
}

// ---- The C API's run on a host thread ----

std::set<DWORD> ThreadsOfProcess()
{
    // A thread snapshot covers the whole system whatever process is named, so the loop has to pick
    // out this process's threads by their owner.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    std::set<DWORD> threads;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            threads.insert(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return threads;
}

// Threads alive now that were not alive at `before`. A thread of an earlier
// test may end meanwhile, so counts alone would not tell.
std::vector<DWORD> ThreadsStartedSince(const std::set<DWORD>& before)
{
    std::vector<DWORD> started;
    for (DWORD id : ThreadsOfProcess()) {
        if (!before.count(id))
            started.push_back(id);
    }
    return started;
}

// A wizard entry of the C API, with its calling convention.
using WizardEntry = uint32_t(MMAUDIOAPI*)(HWND, uint32_t);

// The host: a thread that runs one wizard entry and keeps what it returned,
// whether a quit message waited in its queue afterwards.
class HostRun
{
public:
    // Returns once the host thread has stored its id, so ThreadId() is valid from then on; the
    // wizard's window may not be up yet, which is what Window() waits for.
    HostRun(WizardEntry entry, uint32_t shared)
    {
        // Started in the body, not in the initializer list: m_thread is declared first, so a
        // thread begun there could write its id before m_threadId was initialized to 0.
        m_thread = std::thread([this, entry, shared] {
            m_threadId = GetCurrentThreadId();
            // Blocks for as long as the wizard runs.
            m_result = entry(nullptr, shared);
            MSG message;
            // The filter looks for a quit message alone, one that the entry left in or put back
            // into this thread's queue.
            m_quitReposted = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
            m_done = true;
        });
        // A thread id is never 0, so 0 can stand for not started yet.
        while (!m_threadId)
            Sleep(1);
    }
    ~HostRun()
    {
        // Joins when Result() was not called, as after a failed assertion; destroying a thread
        // that is still joinable would end the process. It waits until the run is over.
        if (m_thread.joinable())
            m_thread.join();
    }
    // The wizard's window, once it is up.
    HWND Window()
    {
        const DWORD start = GetTickCount();
        // Gives up after ten seconds, or as soon as the run has ended, so that a wizard that
        // closed early does not cost the full wait. The caller must check for null.
        while (!(g_hWizardWnd && IsWindow(g_hWizardWnd) && IsWindowVisible(g_hWizardWnd)) && !m_done &&
               GetTickCount() - start < 10000)
            Sleep(10);
        return g_hWizardWnd;
    }
    void Click(Control control)
    {
        HWND window = Window();
        HWND button = g_pWizard ? g_pWizard->ControlWindow(control) : nullptr;
        // Sent to another thread's window, so the call waits until the host thread has handled it,
        // and a following click meets the new page.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
    // Waits for the run to end, so the test must have ended the wizard first. Call it once:
    // joining the thread a second time throws.
    uint32_t Result()
    {
        m_thread.join();
        return m_result;
    }
    DWORD ThreadId() const { return m_threadId; }
    // Valid only after Result(): the flag is a plain bool that the host thread writes, and the
    // join is what makes it readable here.
    bool QuitReposted() const { return m_quitReposted; }

private:
    std::thread m_thread;
    // The id and the done flag are read while the host thread still runs, hence atomic; the two
    // plain members below are read after the join.
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_done{false};
    uint32_t m_result = 0;
    bool m_quitReposted = false;
};

// For the C API's entries, which make their own wizard: the fake system is put in their way
// through UseWizardSystem. A HostRun is local to the test's body, so its thread has been joined
// before TearDown.
class WizardRunTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        UseWizardSystem(&system);
    }
    void TearDown() override
    {
        // Takes the fake out of use before it is destroyed along with this fixture.
        UseWizardSystem(nullptr);
        RegistryFixture::TearDown();
    }
    FakeWizardSystem system;
};

TEST_F(WizardRunTest, FinishedRunReturns66AndCountsTheRun)
{
    HostRun host(MmRunWizardEx, 0);
    ASSERT_NE(nullptr, host.Window());
    // Starts at 7 so that the 0 below shows the call wrote it.
    uint32_t status = 7;
    EXPECT_EQ(0, MmCheckWizardStatus(&status));
    EXPECT_EQ(0u, status) << "no status while a wizard runs";
    for (int i = 0; i < 7; ++i)
        host.Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_EQ(WIZARD_RESULT_FINISHED, host.Result());
    EXPECT_EQ(L"1", GetString(kDorvaneKey, L"Audio_Wizard"));
    // Headphones, the choice kept in the settings (none yet), stay chosen.
    EXPECT_EQ(L"0", GetString(kDorvaneKey, L"Audio_Wizard_LISTEN_MODE"));
    EXPECT_EQ(nullptr, g_pWizard);
    EXPECT_EQ(nullptr, g_hWizardWnd);
}

TEST_F(WizardRunTest, HybridRunHasNoListenPage)
{
    HostRun host(MmHRunWizardEx, 0);
    ASSERT_NE(nullptr, host.Window());
    // Five presses reach the finish page because the listen page is skipped; the sixth finishes.
    for (int i = 0; i < 6; ++i)
        host.Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_EQ(WIZARD_RESULT_FINISHED, host.Result());
    EXPECT_EQ(L"<missing>", GetString(kDorvaneKey, L"Audio_Wizard_LISTEN_MODE"));
}

// After a finished run the family's running controller reads the settings
// again: a jitter level stored while the wizard ran is the one it reports.
struct ReloadCase {
    const char* name;
    WizardEntry entry;
    // Presses that finish the run: one more for the family that has the listen page.
    int nexts;
};

class WizardReloadTest : public WizardRunTest, public ::testing::WithParamInterface<ReloadCase>
{
protected:
    void TearDown() override
    {
        // Both globals are cleared before the controller is deleted, so neither is left pointing
        // at it; the test sets only one of them.
        m_pHybridClientCtrl = nullptr;
        m_pAudioClientCtrl = nullptr;
        controller.reset();
        WizardRunTest::TearDown();
    }
    std::unique_ptr<CMMAudioClientCtrl> controller;
};

TEST_P(WizardReloadTest, RunningControllerTakesUpTheStoredSettings)
{
    // The controller must be registered under the family whose entry is run.
    if (GetParam().entry == MmHRunWizardEx) {
        auto* hybrid = new CMMHybridClientCtrl(nullptr);
        controller.reset(hybrid);
        m_pHybridClientCtrl = hybrid;
    } else {
        controller.reset(new CMMAudioClientCtrl(nullptr));
        m_pAudioClientCtrl = controller.get();
    }
    int32_t level = -1;
    controller->MMGetOption(AUDIO_OPTION_BUFFER_MODE, &level);
    // The level with nothing stored. It differs from the 8 stored later, so the last check cannot
    // pass on the default.
    ASSERT_EQ(5, level);
    {
        HostRun host(GetParam().entry, 0);
        ASSERT_NE(nullptr, host.Window());
        // Stored after the controller has already reported 5, so an 8 at the end must have been
        // read in since.
        SetString(kDorvaneKey, L"Audio_Wizard_JITTER", L"8");
        for (int i = 0; i < GetParam().nexts; ++i)
            host.Click(CWizardWnd::CONTROL_NEXT);
        // Waits until the entry has returned, so the level is asked for only after the run is
        // over.
        EXPECT_EQ(WIZARD_RESULT_FINISHED, host.Result());
    }
    controller->MMGetOption(AUDIO_OPTION_BUFFER_MODE, &level);
    EXPECT_EQ(8, level);
}

INSTANTIATE_TEST_SUITE_P(Families, WizardReloadTest,
                         ::testing::Values(ReloadCase{"Audio", MmRunWizardEx, 7},
                                           ReloadCase{"Hybrid", MmHRunWizardEx, 6}),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) { return info.param.name; });

// Every way to end a run early: 65, nothing written, and both test threads gone.
struct EarlyEndCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
    // through the host or the globals.
    void (*end)(HostRun& host);
    bool quitReposted;
};

// Only the quit message comes from outside the wizard and is meant for the host thread, so that
// row alone expects to find it in the queue after the run.
const EarlyEndCase kEarlyEnds[] = {
    {"Cancel", [](HostRun& host) { host.Click(CWizardWnd::CONTROL_CANCEL); }, false},
    {"CloseBox", [](HostRun& host) { PostMessageW(host.Window(), WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
    {"Escape",
     [](HostRun& host) {
         // Esc counts only while the focus is inside the wizard.
         HWND next = g_pWizard->ControlWindow(CWizardWnd::CONTROL_NEXT);
         // SetFocus reaches only windows of the calling thread's own input queue, so the test
         // joins the host's queue for this one call and leaves it again.
         AttachThreadInput(GetCurrentThreadId(), host.ThreadId(), TRUE);
         SetFocus(next);
         AttachThreadInput(GetCurrentThreadId(), host.ThreadId(), FALSE);
         // Posted, so that it passes through the run's message loop as a real key press would.
         PostMessageW(host.Window(), WM_KEYDOWN, VK_ESCAPE, 0);
     },
     false},
    {"DestroyModalDialog", [](HostRun&) { EXPECT_EQ(0, MmDestroyModalDialog()); }, false},
    {"QuitMessage", [](HostRun& host) { PostThreadMessageW(host.ThreadId(), WM_QUIT, 3, 0); }, true},
};

class WizardEarlyEndTest : public WizardRunTest, public ::testing::WithParamInterface<EarlyEndCase>
{
};

TEST_P(WizardEarlyEndTest, EndsWith65AndWritesNothing)
{
    // Taken before the host starts, so the host's own thread counts as new too and must be gone at
    // the end.
    const std::set<DWORD> threadsBefore = ThreadsOfProcess();
    HostRun host(MmRunWizardEx, 0);
    ASSERT_NE(nullptr, host.Window());
    // Moves off the intro page, so the run is ended from a page where choices can be made.
    host.Click(CWizardWnd::CONTROL_NEXT);
    GetParam().end(host);
    // Must come before the checks below: it joins the host thread, and until then the quit flag,
    // the globals and the thread list are not settled.
    EXPECT_EQ(WIZARD_RESULT_CLOSED, host.Result());
    EXPECT_EQ(GetParam().quitReposted, host.QuitReposted());
    EXPECT_FALSE(KeyExists(kDorvaneKey));
    EXPECT_EQ(nullptr, g_pWizard);
    EXPECT_TRUE(ThreadsStartedSince(threadsBefore).empty()) << "the wizard's test threads have ended";
}

INSTANTIATE_TEST_SUITE_P(Ways, WizardEarlyEndTest, ::testing::ValuesIn(kEarlyEnds),
                         [](const ::testing::TestParamInfo<EarlyEndCase>& info) { return info.param.name; });

// ---- The pages' texts in the real window ----

struct TakenRect {
    std::string what;
    RECT rect;
};

// Shortens a text for failure messages: its first 40 characters, with those outside ASCII shown as
// question marks.
std::string Opening(const std::wstring& text)
{
    std::string opening;
    for (wchar_t c : text.substr(0, 40))
        opening += c < 128 ? static_cast<char>(c) : '?';
    return opening;
}

// What a page's texts must keep clear of: the controls it shows, the level
// meter on the two test pages, and the separator above the buttons.
std::vector<TakenRect> TakenOnPage(HWND window, const RECT& client, int page)
{
    std::vector<TakenRect> taken;
    // Takes direct children only. The text is read just to name the control in a failure message.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[64] = L"";
        GetWindowTextW(child, text, 64);
        if (StyleVisible(child))
            taken.push_back({"control \"" + Opening(text) + "\"", RectOf(child, window)});
    }
    // The loop above finds child windows alone, so the meter and the separator are added as plain
    // rectangles.
    if (page == WIZARD_PAGE_SPEAKER_TEST || page == WIZARD_PAGE_MICROPHONE_TEST)
        taken.push_back({"level meter", g_pWizard->LevelMeterFrame()});
    // One pixel high and 10 in from either side. In a client area of 458 by 325 it runs from
    // 10,275 to 448,276.
    taken.push_back({"separator", RECT{client.left + 10, client.bottom - 50, client.right - 10, client.bottom - 49}});
    return taken;
}

// Rectangles that merely touch do not overlap: right and bottom edges are exclusive, so a box
// ending at 100 and one starting at 100 are clear of each other.
bool Overlap(const RECT& a, const RECT& b)
{
    RECT both = {};
    return IntersectRect(&both, &a, &b) != FALSE;
}

// The labels of the radio buttons, check boxes and group boxes a page shows
// fit their controls on one line, in the font each control was given.
void ExpectLabelsFit(HWND window, HDC dc)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t label[64] = L"", kind[32] = L"";
        GetClassNameW(child, kind, 32);
        // Push buttons have the same window class, so they are measured as well. GetWindowTextW
        // returns 0 for an empty label, which skips the control.
        if (!StyleVisible(child) || lstrcmpiW(kind, L"Button") != 0 || !GetWindowTextW(child, label, 64))
            continue;
        const RECT rect = RectOf(child, window);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
        SIZE size = {};
        GetTextExtentPoint32W(dc, label, lstrlenW(label), &size);
        SelectObject(dc, old);
        // The box or the frame's corner before the label takes about 20 pixels.
        EXPECT_LE(size.cx + 20, rect.right - rect.left) << "label \"" << Opening(label) << "\"";
        EXPECT_LE(size.cy, rect.bottom - rect.top) << "label \"" << Opening(label) << "\"";
    }
}

// Every text of every page, measured in the page's own font at its box's
// width, fits its box; no box runs under a control the page shows, the level
// meter, the separator or another text; the controls' own labels fit them.
// In the real window of a run.
TEST_F(WizardRunTest, EveryTextFitsItsBoxClearOfThePagesControls)
{
    HostRun host(MmRunWizardEx, 0);
    HWND window = host.Window();
    ASSERT_NE(nullptr, window);
    ASSERT_NE(nullptr, g_pWizard->PageFont());
    RECT client = {};
    // Read once, as the pages change inside the same window.
    GetClientRect(window, &client);
    for (int page = WIZARD_PAGE_INTRO; page <= WIZARD_PAGE_FINISH; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // The walk counts pages one by one, so it needs a run with the listen page; a skipped page
        // would stop it here.
        ASSERT_EQ(page, g_pWizard->CurrentPage());
        HDC dc = GetDC(window);
        HGDIOBJ oldFont = SelectObject(dc, g_pWizard->PageFont());
        const std::vector<CWizardWnd::PageText> texts = g_pWizard->PageTexts(page);
        EXPECT_FALSE(texts.empty());
        const std::vector<TakenRect> taken = TakenOnPage(window, client, page);
        for (size_t i = 0; i < texts.size(); ++i) {
            const CWizardWnd::PageText& text = texts[i];
            SCOPED_TRACE("\"" + Opening(text.text) + "\" in " + std::to_string(text.box.left) + "," +
                         std::to_string(text.box.top) + ".." + std::to_string(text.box.right) + "," +
                         std::to_string(text.box.bottom));
            // Starts with the box's width and no height. DT_CALCRECT draws nothing but moves the
            // bottom down to fit the wrapped lines: three lines of 16 in a box from 40 to 100 give
            // 88, which fits.
            RECT needed = {text.box.left, text.box.top, text.box.right, text.box.top};
            DrawTextW(dc, text.text.c_str(), -1, &needed, DT_WORDBREAK | DT_CALCRECT);
            EXPECT_LE(needed.bottom, text.box.bottom) << "the text needs down to " << needed.bottom;
            // The right edge moves only when a single word is wider than the box and cannot be
            // wrapped.
            EXPECT_LE(needed.right, text.box.right) << "the text needs up to " << needed.right;
            for (const TakenRect& other : taken)
                EXPECT_FALSE(Overlap(text.box, other.rect))
                    << "runs under the " << other.what << " at " << other.rect.left << "," << other.rect.top;
            // Starting at i + 1 compares each pair of texts once and no text with itself.
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(Overlap(text.box, texts[j].box)) << "runs under \"" << Opening(texts[j].text) << "\"";
        }
        // The old font goes back in before the labels are measured, each in its own font, and
        // before the DC is released.
        SelectObject(dc, oldFont);
        ExpectLabelsFit(window, dc);
        ReleaseDC(window, dc);
        // On the finish page this press ends the run, which lets Result() return.
        host.Click(CWizardWnd::CONTROL_NEXT);
    }
    EXPECT_EQ(WIZARD_RESULT_FINISHED, host.Result());
}

TEST_F(WizardRunTest, DestroyModalDialogWithoutWizardReturnsAtOnce)
{
    const DWORD start = GetTickCount();
    EXPECT_EQ(0, MmDestroyModalDialog());
    // Half a second leaves room for a slow machine but not for a long wait for a wizard that is
    // not there.
    EXPECT_LT(GetTickCount() - start, 500u);
}

} // namespace
