// The wizard's controls and keyboard, its device lists and its level meter:
// what the skin library was asked for (its call log), the button class and
// fonts, the tooltips, key navigation, the default-device rules over a
// scripted device list, and the meter's pixels.
#include "AudioResources.h"
#include "FornixTestHooks.h"
#include "MixerTestSupport.h"
#include "RegistryFixture.h"
#include "WizardTestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Filters a copy of the skin library's call log by ordinal, keeping the logged order. The copies
// stay valid when a later call overwrites the shared static buffer.
std::vector<FornixCall> CallsOf(int ordinal)
{
    static FornixCall calls[kFornixLogCapacity];
    // The reported count is clamped to the buffer's capacity, so the loop cannot read past the
    // array if the log reports more calls than fit.
    const int count = std::min(FornixTest_Calls(calls, kFornixLogCapacity), kFornixLogCapacity);
    std::vector<FornixCall> found;
    for (int i = 0; i < count; ++i) {
        if (calls[i].ordinal == ordinal)
            found.push_back(calls[i]);
    }
    return found;
}

// Reduces the calls of one ordinal to their first argument, one value per call and with duplicates
// kept, so that tests can count how often a value was passed.
std::vector<INT_PTR> ValuesOf(int ordinal)
{
    std::vector<INT_PTR> values;
    for (const FornixCall& call : CallsOf(ordinal))
        values.push_back(call.arg1);
    return values;
}

std::wstring ClassOf(HWND window)
{
    // A class name longer than 63 characters comes back cut, since the buffer also holds the
    // terminator.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Gives each test an emptied call log, the resource library and a scripted system. The wizards are
// locals of the tests and hold the address of system, which as a fixture member outlives them.
class WizardControlsTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        // The tests compare exact call counts, so calls left over from an earlier test in the same
        // process would break them.
        FornixTest_Reset();
        LoadResourceLibrary(GetAudioModuleHandle());
    }
    void TearDown() override
    {
        FreeResourceLibrary();
        RegistryFixture::TearDown();
    }
    FakeWizardSystem system;
};

// The inner block ends the wizard's life before the last two counts. Those must match the six and
// two calls counted after opening, so each button and combo box made is also given up.
TEST_F(WizardControlsTest, SkinLibraryBuildsSixButtonsAndTwoComboBoxes)
{
    {
        HiddenWizard wizard(&system);
        ASSERT_NE(nullptr, wizard.Open());
        EXPECT_EQ(6u, CallsOf(128).size());
        EXPECT_EQ(2u, CallsOf(150).size());
        // One value is logged per call, so three text kinds and three image kinds account for the
        // six buttons.
        std::vector<INT_PTR> kinds = ValuesOf(2944);
        EXPECT_EQ(3, std::count(kinds.begin(), kinds.end(), FORNIX_BUTTON_TEXT));
        EXPECT_EQ(3, std::count(kinds.begin(), kinds.end(), FORNIX_BUTTON_IMAGE));
        std::vector<INT_PTR> focusFrames = ValuesOf(2952);
        EXPECT_EQ(3, std::count(focusFrames.begin(), focusFrames.end(), 1));
        EXPECT_EQ(3, std::count(focusFrames.begin(), focusFrames.end(), 0));
        EXPECT_EQ(3u, CallsOf(2583).size()) << "first images of the image buttons";
        EXPECT_EQ(3u, CallsOf(2585).size());
        for (const FornixCall& call : CallsOf(2583))
            EXPECT_NE(0, call.arg1) << "an image from the resource library's strip";

        std::vector<FornixCall> exclude = CallsOf(9);
        ASSERT_EQ(1u, exclude.size());
        EXPECT_EQ(wizard.m_hWnd, exclude[0].window);
        EXPECT_EQ(100, exclude[0].arg1);
        // GW_CHILD followed by GW_HWNDNEXT visits direct children, not grandchildren. The expected
        // number is counted from the live window, so adding a control does not need a new constant
        // here.
        size_t children = 0;
        for (HWND child = GetWindow(wizard.m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            ++children;
        EXPECT_EQ(children, CallsOf(53).size()) << "every child is handed to the skin";
        EXPECT_EQ(L"Vlm_ComboBox", ClassOf(wizard.ControlWindow(CWizardWnd::CONTROL_RECORD_COMBO)));
        SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(1u, CallsOf(8).size());
    }
    // Counted after the block, because these calls may come as late as the wizard's destructor.
    EXPECT_EQ(6u, CallsOf(319).size());
    EXPECT_EQ(2u, CallsOf(330).size());
}

// Opens two wizards one after the other. The first run records the class name and the second must
// find the same one, so the class may not be registered under a new name for each wizard.
TEST_F(WizardControlsTest, ButtonsShareOneKxqClassAndLineUpAtTheBottomRight)
{
    std::wstring firstClass;
    for (int run = 0; run < 2; ++run) {
        HiddenWizard wizard(&system);
        ASSERT_NE(nullptr, wizard.Open());
        HWND next = wizard.ControlWindow(CWizardWnd::CONTROL_NEXT);
        const std::wstring buttonClass = ClassOf(next);
        // Just the three-letter prefix is fixed; the rest of the name is compared between the runs
        // instead.
        EXPECT_EQ(L"KXQ", buttonClass.substr(0, 3));
        if (run == 0)
            firstClass = buttonClass;
        EXPECT_EQ(firstClass, buttonClass) << "the second wizard reuses the class";

        RECT client = {};
        // The positions are checked as a chain from the right edge. In a client 452 wide, Cancel
        // ends at 442; if it is 75 wide it starts at 367, so Next ends at 352. A Next of 75 starts
        // at 277, and Back ends at 276.
        GetClientRect(wizard.m_hWnd, &client);
        const RECT cancel = RectOf(wizard.ControlWindow(CWizardWnd::CONTROL_CANCEL), wizard.m_hWnd);
        const RECT nextRect = RectOf(next, wizard.m_hWnd);
        const RECT back = RectOf(wizard.ControlWindow(CWizardWnd::CONTROL_BACK), wizard.m_hWnd);
        EXPECT_EQ(client.right - 10, cancel.right);
        EXPECT_EQ(client.bottom - 35, cancel.top);
        EXPECT_GE(cancel.right - cancel.left, 75);
        EXPECT_EQ(cancel.left - 15, nextRect.right);
        EXPECT_EQ(nextRect.left - 1, back.right);
        EXPECT_EQ(nextRect.right - nextRect.left, back.right - back.left);
        EXPECT_GE(nextRect.right - nextRect.left, 75);
    }
}

struct FontCase {
    LANGID language;
    // Compared with lfHeight as it stands. A positive value is a cell height, a negative one would
    // be a character height, so the sign matters.
    LONG height;
    BYTE charset;
};

// The fixture already brings in the gtest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class WizardFontTest : public WizardControlsTest, public ::testing::WithParamInterface<FontCase>
{
};

TEST_P(WizardFontTest, FontsFollowTheSystemLanguage)
{
    // Set before the wizard exists, so that it is the language the wizard finds when it makes its
    // fonts.
    system.language = GetParam().language;
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    // Two controls stand for the two weights: Next must be bold and the AGC control normal, with
    // height, charset and face the same for both.
    for (CWizardWnd::Control control : {CWizardWnd::CONTROL_NEXT, CWizardWnd::CONTROL_AGC}) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(wizard.ControlWindow(control), WM_GETFONT, 0, 0));
        LOGFONTW log = {};
        ASSERT_TRUE(GetObjectW(font, sizeof log, &log));
        EXPECT_EQ(GetParam().height, log.lfHeight);
        EXPECT_EQ(GetParam().charset, log.lfCharSet);
        EXPECT_STREQ(L"Tahoma", log.lfFaceName);
        EXPECT_EQ(control == CWizardWnd::CONTROL_NEXT ? FW_BOLD : FW_NORMAL, log.lfWeight);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WizardFontTest,
                         ::testing::Values(FontCase{0x0409, 13, ANSI_CHARSET}, FontCase{0x0411, 14, SHIFTJIS_CHARSET}));

// Counts the tools after walking to page 3. The sum runs over the three tooltip windows, so it
// does not matter which window holds which tool.
TEST_F(WizardControlsTest, TestPagesAddTheirTooltips)
{
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    std::vector<HWND> tips;
    // Tooltips are top-level popups, so they are found among the desktop's children by owner and
    // class, not among the wizard's own children.
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (GetWindow(window, GW_OWNER) == wizard.m_hWnd && ClassOf(window) == TOOLTIPS_CLASSW)
            tips.push_back(window);
    }
    ASSERT_EQ(3u, tips.size());
    for (int i = 0; i < 3; ++i)
        wizard.Click(CWizardWnd::CONTROL_NEXT);
    LRESULT tools = 0;
    for (HWND tip : tips)
        tools += SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    // Page 2 added Play (sample), page 3 Play (recording) and Record.
    EXPECT_EQ(3, tools);
}

// The level meter's tip is there while a test runs: added once however often
// the mouse moves over the meter, and gone when the test ends by itself.
TEST_F(WizardControlsTest, MeterTipIsAddedOnceAndGoesWhenTheTestEnds)
{
    // The stored name selects the third entry, index 2. The two entries before it serve to push
    // the index up.
    system.record = {{L"Gone"}, {L"Gone"}, {L"Missing"}};
    SetString(kDorvaneKey, L"Record.Device", L"Missing");
    // Manual reset, initially unset: the box is held until the gate opens, and the gate then stays
    // open for any further wait.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    system.boxGate = gate;
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    for (int i = 0; i < 3; ++i)
        wizard.Click(CWizardWnd::CONTROL_NEXT);
    // The record thread finds no device and sits in its box: the test runs on.
    wizard.Click(CWizardWnd::CONTROL_RECORD);
    // Messages are pumped while waiting, since the box is raised from another thread while this
    // one owns the window. The status check after it proves that the test is still running when
    // the mouse moves.
    ASSERT_TRUE(PumpUntil([&] { return !system.Boxes().empty(); }));
    ASSERT_EQ(STATUS_RECORDING, wizard.Status());

    const RECT meter = wizard.LevelMeterFrame();
    // WM_MOUSEMOVE carries client coordinates; the offsets put the point inside the meter's frame.
    const LPARAM overMeter = MAKELPARAM(meter.left + 32, meter.top + 7);
    for (int move = 0; move < 3; ++move)
        SendMessageW(wizard.m_hWnd, WM_MOUSEMOVE, 0, overMeter);
    EXPECT_EQ(1, SendMessageW(wizard.MeterTip(), TTM_GETTOOLCOUNT, 0, 0));

    SetEvent(gate);
    EXPECT_TRUE(PumpUntil([&] { return wizard.Status() == STATUS_STOPED; }));
    // Waited for separately from the status, so the test does not rely on the tip going in the
    // same step as the status change.
    EXPECT_TRUE(PumpUntil([&] { return SendMessageW(wizard.MeterTip(), TTM_GETTOOLCOUNT, 0, 0) == 0; }))
        << SendMessageW(wizard.MeterTip(), TTM_GETTOOLCOUNT, 0, 0) << " meter tools after the test";
    SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    CloseHandle(gate);
}

// The icon the wizard loads for its window is freed with the window: a host
// may run the wizard many times.
TEST_F(WizardControlsTest, WindowIconGoesWithTheWindow)
{
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    // The handle is kept beyond the window's life, and GetIconInfo then serves as the probe: it
    // succeeds on a live icon and fails on a destroyed one.
    HICON icon = reinterpret_cast<HICON>(SendMessageW(wizard.m_hWnd, WM_GETICON, ICON_BIG, 0));
    ICONINFO info = {};
    ASSERT_TRUE(icon && GetIconInfo(icon, &info)) << "the resource library's icon on the wizard";
    // GetIconInfo makes new bitmaps for the caller, who has to delete them; they are not the
    // icon's own.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(nullptr, wizard.m_hWnd);
    EXPECT_FALSE(GetIconInfo(icon, &info)) << "the icon outlived the wizard's window";
}

// ---- Keys, on a shown wizard that can take the focus ----

struct KeyStep {
    WPARAM key;
    int focus; // m_nFocusButton after the key
    // Counted from 0, as it must be after the key.
    int page;
};

TEST_F(WizardControlsTest, ArrowsMoveTheFocusAndEnterPressesTheFocusedButton)
{
    ShownWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Show());
    // The steps build on each other: each starts from the focus and page the one before left, so
    // they cannot be reordered. The last step ends on page 0 with Next focused, which the held
    // Enter below starts from.
    const KeyStep steps[] = {
        {VK_LEFT, FOCUS_NEXT, 0},    // no Back on the first page
        {VK_RIGHT, FOCUS_CANCEL, 0},
        {VK_RIGHT, FOCUS_CANCEL, 0}, // Cancel is the last
        {VK_LEFT, FOCUS_NEXT, 0},
        {VK_RETURN, FOCUS_NEXT, 1},
        {VK_LEFT, FOCUS_BACK, 1},
        {VK_RETURN, FOCUS_NEXT, 0},  // Back is disabled again, the focus goes to Next
    };
    // A typed K, E, L, V opens the hidden greeting; its words name nobody.
    // (The key history is the process's: these are its first keys.)
    for (WPARAM key : {'K', 'E', 'L', 'V'})
        wizard.Key(key);
    // The four letters must give exactly one box and leave the focus on Next of page 0, since the
    // first table step expects Left to change nothing there.
    std::vector<std::wstring> boxes = system.Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(std::wstring::npos, boxes[0].find(L"Velmar"));

    for (const KeyStep& step : steps) {
        SCOPED_TRACE("key " + std::to_string(step.key));
        wizard.Key(step.key);
        EXPECT_EQ(step.page, wizard.CurrentPage());
        EXPECT_EQ(step.focus, wizard.FocusIndex());
    }

    // One Enter, held long enough to repeat and then released, presses the
    // focused Next once.
    SetFocus(wizard.ControlWindow(CWizardWnd::CONTROL_NEXT));
    // Down, down, up: a second key-down without a release between is what auto-repeat produces.
    INPUT keys[3] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_RETURN;
    }
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(3, keys, sizeof(INPUT));
    // The condition never holds, so this pumps for the full time and lets all three events arrive.
    // From page 0, one press gives page 1; if the repeat also pressed Next, the wizard would be on
    // page 2.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(1, wizard.CurrentPage());
    SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

TEST_F(WizardControlsTest, ComboTipShowsTheSelectedEntryCutToTheTipsRoom)
{
    ShownWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Show());
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    HWND combo = wizard.ControlWindow(CWizardWnd::CONTROL_RECORD_COMBO);
    // Has to be longer than the tip's buffer for the cut to be tested. The expected text is one
    // character shorter than the buffer, which leaves room for the terminator.
    const std::wstring longName(400, L'm');
    // The returned index is used for the selection, because a sorted combo box need not append at
    // the end.
    const LRESULT position = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longName.c_str()));
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    RECT rect = {};
    GetWindowRect(combo, &rect);
    // GetWindowRect and SetCursorPos both use screen coordinates, so no conversion is needed. Five
    // pixels below the top stays within the closed part of the combo box.
    SetCursorPos((rect.left + rect.right) / 2, rect.top + 5);
    wizard.UpdateComboTip();
    ASSERT_NE(nullptr, wizard.ComboTipText());
    EXPECT_EQ(longName.substr(0, CAudioToolTip::kTextSize - 1), wizard.ComboTipText());
    EXPECT_EQ(1, wizard.ComboTipVisible());

    SetCursorPos(0, 0);
    wizard.UpdateComboTip();
    EXPECT_EQ(0, wizard.ComboTipVisible());
    SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ---- Level meter ----

struct MeterPixel {
    int x;  // from the client's left
    // The colour expected in this column for silence, for half level and for a full meter.
    COLORREF level0, levelHalf, levelFull;
};

// Draws three levels straight into the window and reads single pixels back along one row. The
// wizard has to be shown, because the pixels are read from its window.
TEST_F(WizardControlsTest, LevelMeterLightsGroupsUpToTheLevel)
{
    ShownWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Show());
    RECT client = {};
    GetClientRect(wizard.m_hWnd, &client);
    ASSERT_EQ(452, client.right) << "the pixel table is laid out for this width";
    const COLORREF dark = RGB(0, 120, 0), red = RGB(255, 0, 0), bright = RGB(0, 255, 0);
    // The groups are 6 pixels apart: 172 + 17 * 6 = 274, and the next is at 280. Half level
    // reaches 170 + 106 = 276, so 274 lights and 280 stays dark. 352 is 182 pixels past 170, the
    // first group beyond 180, where the unlit colour turns from dark green to red.
    const MeterPixel pixels[] = {
        {172, dark, bright, bright},  // first group
        {274, dark, bright, bright},  // last group below half of the inner width (212 / 2 from 170)
        {280, dark, dark, bright},
        {352, red, red, bright},      // the first group past 180 pixels
        {376, red, red, bright},      // the last group before the right end
    };
    // Opposite signs cancel in a plain sum, so the meter lights only if it goes by the size of the
    // samples.
    const short half[] = {8192, -8192};
    const short full[] = {20000, -20000};
    struct Draw {
        const short* samples;
        unsigned count;
        // The member pointer picks the table column that belongs to each draw, so one loop checks
        // both levels.
        COLORREF MeterPixel::*expected;
    } const draws[] = {{half, 2, &MeterPixel::levelHalf}, {full, 2, &MeterPixel::levelFull}};
    const short silent[] = {0};
    // Lets pending paint messages run first; one handled later could draw over the meter between a
    // draw and its pixel reads.
    PumpUntil([] { return false; }, 100);
    wizard.DrawLevelMeter(silent, 1);
    const int row = wizard.LevelMeterFrame().top + 7;
    HDC dc = GetDC(wizard.m_hWnd);
    for (const MeterPixel& pixel : pixels)
        EXPECT_EQ(pixel.level0, GetPixel(dc, pixel.x, row)) << "level 0, x " << pixel.x;
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 168, row)) << "the frame's white outline";
    for (const Draw& draw : draws) {
        wizard.DrawLevelMeter(draw.samples, draw.count);
        for (const MeterPixel& pixel : pixels)
            EXPECT_EQ(pixel.*draw.expected, GetPixel(dc, pixel.x, row)) << "x " << pixel.x;
    }
    EXPECT_NE(dark, GetPixel(dc, 177, row)) << "a gap between two groups";
    ReleaseDC(wizard.m_hWnd, dc);
    SendMessageW(wizard.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ---- Device lists ----

struct DefaultDeviceCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<FakeDevice> devices;
    const wchar_t* storedName; // nullptr: none stored
    const wchar_t* storedId;
    // An index into devices, not into the combo box: with an unreadable first device, B is the
    // single listed entry and still has index 1.
    UINT selected;
    const wchar_t* chosenName;
    int listed;
};

// In a device's braces, the first flag false makes it fail to open and the second false makes it
// unreadable. When stored C at index 2 fails, the search starts from the front: A fails too, B
// opens, so 1 is selected. If nothing opens, the stored B stays chosen.
const DefaultDeviceCase kDefaults[] = {
    {"NothingStoredTakesTheFirst", {{L"A"}, {L"B"}}, nullptr, nullptr, 0, L"A", 2},
    {"StoredNameWins", {{L"A"}, {L"B"}, {L"C"}}, L"B", nullptr, 1, L"B", 3},
    {"StoredIdPicksAmongEqualNames", {{L"Twin"}, {L"Twin"}, {L"Twin"}}, L"Twin", L"1", 1, L"Twin", 3},
    {"WithoutIdTheLastEqualNameWins", {{L"Twin"}, {L"Twin"}, {L"X"}}, L"Twin", nullptr, 1, L"Twin", 3},
    {"StoredDeviceThatFailsGivesWayToTheFirstThatOpens",
     {{L"A", false}, {L"B"}, {L"C", false}}, L"C", nullptr, 1, L"B", 3},
    {"NothingOpensKeepsTheChoice", {{L"A", false}, {L"B", false}}, L"B", nullptr, 1, L"B", 2},
    {"UnreadableDevicesAreLeftOut", {{L"A", true, false}, {L"B"}}, nullptr, nullptr, 1, L"B", 1},
    {"NoDevice", {}, nullptr, nullptr, WIZARD_NO_DEVICE, L"", 0},
};

class WizardDefaultDeviceTest : public WizardControlsTest, public ::testing::WithParamInterface<DefaultDeviceCase>
{
};

TEST_P(WizardDefaultDeviceTest, ChoosesTheDefaultOfEachList)
{
    const DefaultDeviceCase& row = GetParam();
    // Both lists get the same devices and the same stored values, so each row checks the recording
    // and the playback choice at once.
    system.record = row.devices;
    system.playback = row.devices;
    if (row.storedName) {
        SetString(kDorvaneKey, L"Record.Device", row.storedName);
        SetString(kDorvaneKey, L"Playback.Device", row.storedName);
    }
    if (row.storedId) {
        SetString(kDorvaneKey, L"Record.ID", row.storedId);
        SetString(kDorvaneKey, L"Playback.ID", row.storedId);
    }
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    EXPECT_EQ(row.selected, wizard.SelectedWaveIn());
    EXPECT_EQ(row.selected, wizard.SelectedWaveOut());
    EXPECT_STREQ(row.chosenName, wizard.RecordDeviceName());
    EXPECT_STREQ(row.chosenName, wizard.PlaybackDeviceName());
    EXPECT_EQ(row.listed, SendMessageW(wizard.ControlWindow(CWizardWnd::CONTROL_RECORD_COMBO), CB_GETCOUNT, 0, 0));
    // Depends on devices being listed, not on their opening: the row where neither of two devices
    // opens still expects 1.
    EXPECT_EQ(row.listed ? 1 : 0, wizard.DevicesAvailable());
}

// Names each instance after its row, so a failure shows the case and not just an index.
INSTANTIATE_TEST_SUITE_P(Lists, WizardDefaultDeviceTest, ::testing::ValuesIn(kDefaults),
                         [](const ::testing::TestParamInfo<DefaultDeviceCase>& info) { return info.param.name; });

TEST_F(WizardControlsTest, ChoosingADeviceThatFailsWarnsAndKeepsTheChoice)
{
    // With nothing stored the first device, Good, is the default, so opening the wizard raises no
    // box and the one counted below comes from choosing Broken.
    system.playback = {{L"Good"}, {L"Broken", false}};
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    wizard.SelectDevice(CWizardWnd::CONTROL_PLAYBACK_COMBO, 1);
    EXPECT_EQ(1u, wizard.SelectedWaveOut());
    EXPECT_STREQ(L"Broken", wizard.PlaybackDeviceName());
    std::vector<std::wstring> boxes = system.Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(L"The device you selected can't work normally, pls select another!", boxes[0]);

    wizard.SelectDevice(CWizardWnd::CONTROL_PLAYBACK_COMBO, 0);
    EXPECT_EQ(0u, wizard.SelectedWaveOut());
    // The list of boxes keeps growing, so a count still at one means that going back to the
    // working device gave no warning.
    EXPECT_EQ(1u, system.Boxes().size());
}

// ---- Volumes ----

TEST_F(WizardControlsTest, StoredVolumesApplyOnceSlidersDriveTheMixerAndCancelGivesItBack)
{
    // Declared before the wizard, so it is still there when the wizard's destructor runs.
    ScriptedMixerApi api;
    const SpeakerCard speaker = MakeSpeakerCard(api);
    const RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    api.MapWaveDevice(MIXER_OBJECTF_WAVEOUT, 0, speaker.device);
    api.MapWaveDevice(MIXER_OBJECTF_WAVEIN, 0, record.device);
    system.mixer = &api;
    SetString(kDorvaneKey, L"Playback.Volume", L"80");
    SetString(kDorvaneKey, L"Record.Volume", L"70");
    // Reads the speaker line and the wave-out line together, so a change to either one makes the
    // pairs differ, and giving the volumes back requires both to match.
    auto playback = [&] {
        return std::make_pair(api.Value(speaker.device, speaker.speakerVolume),
                              api.Value(speaker.device, speaker.waveOutVolume));
    };
    auto microphone = [&] { return api.Value(record.device, record.micVolume); };
    // Read before the wizard opens: these are the values that Cancel has to restore.
    const auto playbackBefore = playback();
    const DWORD microphoneBefore = microphone();

    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    HWND playbackSlider = wizard.ControlWindow(CWizardWnd::CONTROL_PLAYBACK_SLIDER);
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_TRUE(IsWindowEnabled(playbackSlider));
    EXPECT_EQ(80, SendMessageW(playbackSlider, TBM_GETPOS, 0, 0));
    const auto at80 = playback();
    EXPECT_NE(playbackBefore, at80) << "the stored volume is applied";

    wizard.MoveSlider(CWizardWnd::CONTROL_PLAYBACK_SLIDER, 50);
    const auto at50 = playback();
    EXPECT_NE(at80, at50);
    // Drops the writes made so far, so the check below sees just those caused by Back and Next.
    api.ClearWrites();
    wizard.Click(CWizardWnd::CONTROL_BACK);
    wizard.Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_EQ(at50, playback());
    // The final values alone would miss a short jump to the stored 80 and back to 50. So each
    // write made on the way is checked too: repeating the current value is allowed, and so is no
    // write.
    for (DWORD control : {speaker.speakerVolume, speaker.waveOutVolume}) {
        const DWORD current = control == speaker.speakerVolume ? at50.first : at50.second;
        for (const ScriptedMixerApi::Write& write : api.WritesTo(speaker.device, control))
            EXPECT_EQ(current, write.values.at(0)) << "the stored volume is applied only once";
    }
    EXPECT_EQ(50, SendMessageW(playbackSlider, TBM_GETPOS, 0, 0));

    wizard.Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_EQ(70, SendMessageW(wizard.ControlWindow(CWizardWnd::CONTROL_MICROPHONE_SLIDER), TBM_GETPOS, 0, 0));
    EXPECT_NE(microphoneBefore, microphone());

    wizard.Click(CWizardWnd::CONTROL_CANCEL);
    EXPECT_EQ(playbackBefore, playback()) << "the system's volumes are given back";
    EXPECT_EQ(microphoneBefore, microphone());
    // Checked while the wizard object still exists, so Cancel itself must have closed the mixers,
    // not the destructor.
    EXPECT_EQ(0, api.OpenHandles());
    // The slider was moved to 50 in between, so an unchanged 80 shows that a cancelled run does
    // not store its volume.
    EXPECT_EQ(L"80", GetString(kDorvaneKey, L"Playback.Volume")) << "the settings are left alone";
    EXPECT_EQ(L"70", GetString(kDorvaneKey, L"Record.Volume"));
}

// Walks to page 3 for the microphone slider, then one page back for the playback slider, so each
// is checked on its own page after the wizard has looked for a mixer in vain.
TEST_F(WizardControlsTest, ADeviceWithoutMixerLeavesItsSliderDisabled)
{
    ScriptedMixerApi api; // no mixer for any wave device
    system.mixer = &api;
    HiddenWizard wizard(&system);
    ASSERT_NE(nullptr, wizard.Open());
    for (int i = 0; i < 3; ++i)
        wizard.Click(CWizardWnd::CONTROL_NEXT);
    EXPECT_FALSE(IsWindowEnabled(wizard.ControlWindow(CWizardWnd::CONTROL_MICROPHONE_SLIDER)));
    wizard.Click(CWizardWnd::CONTROL_BACK);
    EXPECT_FALSE(IsWindowEnabled(wizard.ControlWindow(CWizardWnd::CONTROL_PLAYBACK_SLIDER)));
}

} // namespace
