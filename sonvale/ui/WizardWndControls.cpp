// The wizard's child controls, fonts and button images, its tooltips and the
// tip for long device names, the keyboard hook and key navigation, and the
// DirectSound descriptions that give long device names.
#include "WizardWnd.h"
#include "AudioMedia.h"
#include "PellarIds.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <algorithm>
#include <cwchar>
#include <string>

namespace {

// A full LANGID, primary language 0x11 with sublanguage 1, and IsJapanese compares the whole
// value.
constexpr LANGID kJapanese = 0x0411;
// Red and blue are both 0xFF, so the value is the same whether read as RGB or as the BGR order of
// a COLORREF.
constexpr COLORREF kImageMask = 0xFF00FF;
constexpr int kImageWidth = 26;
// Also the height of the test buttons, whose rectangles are 26 by 25 so that an image fills them
// exactly.
constexpr int kImageHeight = 25;
constexpr int kMinButtonWidth = 75;
constexpr UINT kTipPeriodMs = 300;
// Counts the terminator, so the tip shows at most 299 characters.
constexpr int kComboTipChars = 300;
// Includes WS_VISIBLE, unlike the combo, group, slider and radio styles below; buttons that belong
// to one page must therefore be hidden after creation.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kComboStyle = WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
constexpr DWORD kGroupStyle = WS_CHILD | WS_GROUP | BS_GROUPBOX;
constexpr DWORD kSliderStyle = WS_CHILD | WS_GROUP | TBS_AUTOTICKS | TBS_BOTH;
constexpr DWORD kRadioStyle = WS_CHILD | BS_AUTORADIOBUTTON;
constexpr DWORD kCheckStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_LEFT | BS_AUTOCHECKBOX;
constexpr UINT kPlaybackGroupId = 37;
constexpr UINT kMicrophoneGroupId = 33;
// Both volume sliders carry this id, so a handler has to tell them apart by window, not by id.
constexpr UINT kSliderId = 29;
constexpr UINT kSpeakersId = 17;
constexpr UINT kHeadphonesId = 13;

// The bitmap buttons' class: its name is set by the first wizard of the
// process ("KXQ" and the tick count), then kept.
wchar_t g_buttonClassName[13] = {};
bool g_buttonClassNameToSet = true;
// Takes the name buffer while it is still empty; CreateComponents must fill it before the first
// bitmap button is created.
CWindowClassInfo g_buttonClass = {0, 0, nullptr, g_buttonClassName, L"BUTTON", 0, nullptr, {}};

// What the keyboard hook and the tip timer serve (one wizard at a time).
HWND g_hWizardWindow = nullptr;
HHOOK g_hKeyboardHook = nullptr;
// A timer procedure gets no context pointer, so the tick finds its wizard here; null makes the
// tick do nothing.
CWizardWnd* g_pTipWizard = nullptr;
// The last keys pressed, for the hidden greeting.
uint8_t g_keyHistory[4] = {};

// Its window, tolerant of a missing control.
HWND Sized(CSimpleWnd& control, HFONT font)
{
    if (control.m_hWnd && font)
        control.SetFont(font, FALSE);
    // Returning the window lets a caller send its next message in the same expression, as
    // CreateVolumeGroup does for the tick marks.
    return control.m_hWnd;
}

} // namespace

bool CWizardWnd::IsJapanese()
{
    return m_system.SystemLanguage() == kJapanese;
}

HFONT CWizardWnd::MakeTahoma(int weight)
{
    // Asked once so that height and character set agree: 14 with SHIFTJIS_CHARSET, otherwise 13
    // with ANSI_CHARSET.
    const bool japanese = IsJapanese();
    // A positive height asks for the cell height, internal leading included; a negative one would
    // ask for the character height and give larger letters. The caller owns the font.
    return CreateFontW(japanese ? 14 : 13, 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Tahoma");
}

void CWizardWnd::CreateFonts()
{
    // Each font is made only while its member is null, so a second call neither leaks a font nor
    // replaces one the controls are using.
    if (!m_hControlFont)
        m_hControlFont = MakeTahoma(FW_BOLD);
    if (!m_hTextFont)
        m_hTextFont = MakeTahoma(FW_NORMAL);
    // Made with the window, so that the pages' texts can be measured in it
    // before the first paint.
    if (!m_hPaintFont) {
        m_hPaintFont = MakeTahoma(FW_NORMAL);
        if (!m_hPaintFont)
            AudioTrace(0, L"m_hPaintFontstatus == NULL");
    }
}

void CWizardWnd::CreateButtonImages()
{
    m_hImageStrip = LoadResBitmap(IDB_WIZARD_BUTTONS);
    if (!m_hImageStrip)
        return;
    // Room for six images of 26 by 25 and no growth step. The mask is what lets the kImageMask
    // pixels be treated as transparent.
    m_hImageList = ImageList_Create(kImageWidth, kImageHeight, ILC_COLOR24 | ILC_MASK, 6, 0);
    if (!m_hImageList)
        return;
    ImageList_AddMasked(m_hImageList, m_hImageStrip, kImageMask);
    // Picks four images out of the strip and leaves out positions 2 and 5. The slots of
    // m_hButtonImages are then 0 and 1 for the record button and 2 and 3 for the play buttons;
    // slot 2, for example, holds strip image 3.
    const int images[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        m_hButtonImages[i] = FornixImageListBitmap(m_hImageList, images[i], kImageMask);
}

int CWizardWnd::MeasureTextWidth(const wchar_t* text, HFONT font)
{
    // Empty text measures 0, so a button sized from it falls back to kMinButtonWidth.
    if (!text || !text[0])
        return 0;
    HDC screen = GetDC(nullptr);
    // Without a font the text is measured in the screen context's default one. The old font is put
    // back below, because a font still selected into a context must not be deleted, and the caller
    // may delete this one straight away.
    HGDIOBJ old = font ? SelectObject(screen, font) : nullptr;
    SIZE size = {};
    GetTextExtentPoint32W(screen, text, static_cast<int>(std::wcslen(text)), &size);
    if (old)
        SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return size.cx;
}

HWND CWizardWnd::CreateBitmapButton(int index, CVlmBmpButton& button, const RECT& rect, const wchar_t* text,
                                    DWORD style)
{
    // The index must follow the order noted at m_ButtonWindows: 0 Back, 1 Next, 2 Cancel, 3
    // Record, 4 Play, 5 Play (recording). The button object only receives the handle, which is
    // null when creation failed; callers test that before they style it.
    button.m_hWnd = m_ButtonWindows[index].Create(g_buttonClass, m_hWnd, rect, text, style);
    return button.m_hWnd;
}

void CWizardWnd::MakeImageButton(CVlmBmpButton& button, int firstImage, int secondImage)
{
    button.SetFocusFrame(0);
    button.SetDrawKind(FORNIX_BUTTON_IMAGE);
    button.SetFirstImage(m_hButtonImages[firstImage]);
    button.SetSecondImage(m_hButtonImages[secondImage]);
    button.SetActive(0);
    // The button was created visible; it stays hidden until a page that uses it is shown.
    ShowWindow(button.m_hWnd, SW_HIDE);
}

void CWizardWnd::CreateComponents()
{
    AudioTrace(0, L"CWizardWnd::CreateComponents enter");
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_hWnd, GWLP_HINSTANCE));
    if (!instance) {
        AudioTrace(0, L"[CreateComponents] - Can not Get the Handle of Instance\n");
        return;
    }
    const LANGID language = m_system.SystemLanguage();
    AudioTrace(0, L"GetSystemDefaultLangID == %d ", static_cast<int>(language));
    if (language == kJapanese)
        AudioTrace(0, L"GetSystemDefaultLangID is Japanese");
    // Must come before the controls: the navigation buttons may be measured in m_hControlFont, and
    // the controls below are given these fonts as they are made.
    CreateFonts();
    if (g_buttonClassNameToSet) {
        // The tick count prints as at most eight hex digits, so 3 + 8 characters and the
        // terminator take 12 of the 13 places. A later wizard in the process skips this block and
        // keeps the name under which the class was registered.
        std::swprintf(g_buttonClassName, 13, L"KXQ%x", static_cast<unsigned>(GetTickCount()));
        AudioTrace(0, L"CWizardWnd::CreateComponents new register Button Name %ls, sizeof name: %d",
                   g_buttonClassName, 13);
        g_buttonClassNameToSet = false;
    }
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    CreateNavigationButtons(instance, client);
    const LONG L = client.left, T = client.top, R = client.right, B = client.bottom;
    (void)T;
    // For a drop-down list the height of 66 includes the opened list, not just the closed box. The
    // width leaves 140 pixels on the left and 30 on the right: a client 500 wide gives 330.
    m_PlaybackCombo.m_hWnd = CreateWindowExW(0, L"Vlm_ComboBox", L"", kComboStyle, L + 140, B - 91, R - 30 - (L + 140),
                                             66, m_hWnd, nullptr, instance, nullptr);
    m_RecordCombo.m_hWnd = CreateWindowExW(0, L"Vlm_ComboBox", L"", kComboStyle, L + 140, B - 141,
                                           R - 30 - (L + 140), 66, m_hWnd, nullptr, instance, nullptr);
    // A box that could not be created is skipped, and the rest of the window is still built.
    for (HWND combo : {m_PlaybackCombo.m_hWnd, m_RecordCombo.m_hWnd}) {
        if (combo && m_hControlFont)
            SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(m_hControlFont), FALSE);
    }
    GetDeviceName();
    CreateTestButtons(instance, client);
    CreateOptionControls(instance, client);
    m_hWndToolTipPlay = OnCreateToolTip(instance);
    m_hWndToolTipMeter = OnCreateToolTip(instance);
    m_hWndToolTipRecord = OnCreateToolTip(instance);
    AudioTrace(0, L"CWizardWnd::CreateComponents leave");
}

void CWizardWnd::CreateNavigationButtons(HINSTANCE, const RECT& client)
{
    wchar_t cancel[260], next[260], back[260], finish[260];
    LoadText(IDS_WIZARD_CANCEL, L"Cancel", cancel, 259);
    LoadText(IDS_WIZARD_NEXT, L"Next >", next, 259);
    LoadText(IDS_WIZARD_BACK, L"< Back", back, 259);
    LoadText(IDS_WIZARD_FINISH, L"Finish", finish, 259);
    // The font returned here is deleted after the measuring; the fallback m_hControlFont belongs
    // to the window and must not be, which is why only skinFont is tested and deleted below.
    HFONT skinFont = FornixMeasureFont();
    HFONT measure = skinFont ? skinFont : m_hControlFont;
    // Ten pixels of margin on each side of the text: 70 pixels of text give 90, while 40 would
    // give 60 and are raised to 75.
    const int cancelWidth = std::max(MeasureTextWidth(cancel, measure) + 20, kMinButtonWidth);
    // Next and Back share the width of the longest of three texts. Finish is not put on a button
    // here, only measured, so that a button of this width can carry it without being resized.
    const int widest = std::max({MeasureTextWidth(next, measure), MeasureTextWidth(back, measure),
                                 MeasureTextWidth(finish, measure)});
    const int width = std::max(widest + 20, kMinButtonWidth);
    if (skinFont)
        DeleteObject(skinFont);

    const LONG top = client.bottom - 35, bottom = client.bottom - 10;
    // The first rectangle is Cancel's; the loop derives the others from it, leftwards. With the
    // client's right edge at 500 and all widths 75, Cancel spans 415 to 490, Next 325 to 400 and
    // Back 249 to 324.
    RECT rect = {client.right - 10 - cancelWidth, top, client.right - 10, bottom};
    struct Row {
        int index;
        CVlmBmpButton& button;
        const wchar_t* text;
    } const rows[] = {{2, m_CancelButton, cancel}, {1, m_NextButton, next}, {0, m_BackButton, back}};
    for (const Row& row : rows) {
        if (&row.button == &m_NextButton)
            rect = {rect.left - 15 - width, top, rect.left - 15, bottom};
        else if (&row.button == &m_BackButton)
            rect = {rect.left - 1 - width, top, rect.left - 1, bottom};
        // The rectangle has already moved on, so a button that fails leaves a gap and its
        // neighbours keep their places.
        if (!CreateBitmapButton(row.index, row.button, rect, row.text, kButtonStyle))
            continue;
        if (m_hControlFont)
            SendMessageW(row.button.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hControlFont), FALSE);
        row.button.SetDrawKind(FORNIX_BUTTON_TEXT);
        row.button.SetFocusFrame(1);
    }
    // Agrees with m_nFocusButton, which starts as FOCUS_NEXT. Back is disabled below because the
    // wizard opens on the intro page, which has none before it.
    SetFocus(m_NextButton.m_hWnd);
    m_NextButton.SetActive(1);
    EnableWindow(m_BackButton.m_hWnd, FALSE);
}

void CWizardWnd::CreateVolumeGroup(CSimpleWnd& group, CSimpleWnd& slider, UINT textId, const wchar_t* english,
                                   UINT groupId, HINSTANCE instance, const RECT& client)
{
    // Group and slider are both children of the wizard window, not of each other, so the slider's
    // scroll messages come to the wizard. The slider lies within the group's box: B - 95 to B - 60
    // inside B - 130 to B - 55. Both volume groups use the same rectangles, so only one may be
    // shown at a time.
    const LONG L = client.left, R = client.right, B = client.bottom;
    wchar_t text[64];
    LoadText(textId, english, text, 63);
    group.Create(0, L"BUTTON", text, kGroupStyle, RECT{L + 140, B - kVolumeGroupTop, R - 40, B - 55}, m_hWnd, groupId,
                 instance, nullptr);
    Sized(group, m_hTextFont);
    slider.Create(0, TRACKBAR_CLASSW, L"", kSliderStyle, RECT{L + 160, B - kVolumeSliderTop, R - 60, B - 60}, m_hWnd,
                  kSliderId, instance, nullptr);
    // One tick mark per 10 units, which takes effect because the slider has TBS_AUTOTICKS.
    SendMessageW(Sized(slider, m_hControlFont), TBM_SETTICFREQ, 10, 0);
}

void CWizardWnd::CreateTestButtons(HINSTANCE instance, const RECT& client)
{
    // The two Play buttons take the same place, R - 68 to R - 42, and must not be visible
    // together; Record stands four pixels to their left.
    const LONG R = client.right, top = client.bottom - kTestButtonsTop, bottom = top + kImageHeight;
    if (CreateBitmapButton(4, m_PlayButton, RECT{R - 68, top, R - 42, bottom}, L"", kButtonStyle))
        MakeImageButton(m_PlayButton, 2, 3);
    CreateVolumeGroup(m_PlaybackGroup, m_PlaybackSlider, IDS_WIZARD_PLAYBACK_VOLUME, L"Playback volume",
                      kPlaybackGroupId, instance, client);
    if (CreateBitmapButton(3, m_RecordButton, RECT{R - 98, top, R - 72, bottom}, L"", kButtonStyle))
        MakeImageButton(m_RecordButton, 0, 1);
    if (CreateBitmapButton(5, m_RecordPlayButton, RECT{R - 68, top, R - 42, bottom}, L"", kButtonStyle))
        MakeImageButton(m_RecordPlayButton, 2, 3);
    CreateVolumeGroup(m_MicrophoneGroup, m_MicrophoneSlider, IDS_WIZARD_MICROPHONE_LEVEL, L"Microphone level",
                      kMicrophoneGroupId, instance, client);
}

void CWizardWnd::CreateOptionControls(HINSTANCE instance, const RECT& client)
{
    const LONG L = client.left, T = client.top, R = client.right, B = client.bottom;
    wchar_t text[64];
    LoadText(IDS_WIZARD_SPEAKERS, L"Desktop or Laptop Speakers", text, 63);
    // Neither radio button has WS_GROUP, so they share a group and checking one clears the other.
    m_SpeakersRadio.Create(0, L"BUTTON", text, kRadioStyle, RECT{L + 135, B - 240, R - 10, B - 220}, m_hWnd,
                           kSpeakersId, instance, nullptr);
    Sized(m_SpeakersRadio, m_hTextFont);
    LoadText(IDS_WIZARD_HEADPHONES, L"Headphones", text, 63);
    m_HeadphonesRadio.Create(0, L"BUTTON", text, kRadioStyle, RECT{L + 135, B - 145, R - 10, B - 125}, m_hWnd,
                             kHeadphonesId, instance, nullptr);
    Sized(m_HeadphonesRadio, m_hTextFont);
    struct Box {
        CSimpleWnd& box;
        UINT id;
        const wchar_t* english;
        const wchar_t* setting;
        // Distance from the client's top. The steps of 20 equal the height of a box, so the three
        // rows touch without overlapping.
        int top;
    } const boxes[] = {{m_AgcBox, IDS_WIZARD_AGC, L"Automatic Gain Control", L"Audio_AGC_EX_Q31M_SP7", 70},
                       {m_AecBox, IDS_WIZARD_AEC, L"Acoustic Echo Cancellation", L"Audio_AEC_EX", 90},
                       {m_NrBox, IDS_WIZARD_NR, L"Noise Suppression", L"Audio_NR_EX", 110}};
    for (const Box& row : boxes) {
        LoadText(row.id, row.english, text, 63);
        // All three boxes have id 0 and are told apart by their windows.
        row.box.Create(0, L"BUTTON", text, kCheckStyle, RECT{L + 140, T + row.top, R - 20, T + row.top + 20}, m_hWnd,
                       0, instance, nullptr);
        Sized(row.box, m_hTextFont);
        // The fallback of 1 makes an option that was never stored start out ticked.
        const int checked = ReadRegistryInt(kSettingsSubkey, row.setting, 1);
        SendMessageW(row.box.m_hWnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        // The style makes the box visible at creation; it must not appear on the intro page.
        row.box.Show(0);
    }
}

// ---- Tooltips ----

HWND CWizardWnd::OnCreateToolTip(HINSTANCE instance)
{
    // The wizard window is the tip's owner, so Windows destroys the tip along with it.
    // TTS_NOPREFIX keeps an ampersand in a text from being swallowed.
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, L"", WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, instance,
                               nullptr);
    if (!tip) {
        AudioTrace(0, L"[OnCreateToolTip] - Can not Create the hwnd of tool tip, Error = %d\n",
                   static_cast<int>(GetLastError()));
        return nullptr;
    }
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return tip;
}

void CWizardWnd::OnShowToolTip(HWND tooltip, HWND control, const wchar_t* text, const RECT* rect, bool add)
{
    if (!tooltip || !control)
        return;
    // The structure's own size: the record of a 32-bit build is shorter than
    // that of a 64-bit one, and the control refuses a size it does not know.
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    // The tip control watches the mouse by subclassing the control's window. TTF_IDISHWND is not
    // set, so uId is a plain identifier and the rectangle decides where the tip appears.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = control;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    // No rectangle means the control's whole client area.
    if (rect)
        tool.rect = *rect;
    else
        GetClientRect(control, &tool.rect);
    tool.hinst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_hWnd, GWLP_HINSTANCE));
    tool.lpszText = const_cast<wchar_t*>(text);
    // A tool is found by hwnd and uId alone, so a removal may pass a null rectangle, as
    // RemoveMeterTip does.
    if (!add) {
        SendMessageW(tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        return;
    }
    if (!SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
        AudioTrace(0, L"[OnShowToolTip] - Can not Send the hwnd of tool tip, Error = %d\n",
                   static_cast<int>(GetLastError()));
    SendMessageW(tooltip, TTM_SETTIPBKCOLOR, GetSysColor(COLOR_3DFACE), 0);
}

LRESULT CWizardWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, bool&)
{
    const RECT meter = LevelMeterFrame();
    // The cast through short keeps the sign: 0xFFF6 is -10, not 65526, which matters once
    // coordinates can be left of or above the client area.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    const bool testRuns = IsTestRunning(m_nStatus);
    const bool inside = x > meter.left && x < meter.right && y > meter.top && y < meter.bottom;
    const bool onTestPage = m_nShownPage == WIZARD_PAGE_SPEAKER_TEST || m_nShownPage == WIZARD_PAGE_MICROPHONE_TEST;
    // The shown page counts here, not m_nPage. When any of the three conditions fails the tip is
    // taken away, which costs nothing if there is none.
    if (onTestPage && testRuns && inside)
        AddMeterTip(meter);
    else
        RemoveMeterTip();
    return 0;
}

// Added once however often the mouse moves over the meter; a test that ended
// meanwhile found no tip to take, so it goes again at once.
void CWizardWnd::AddMeterTip(const RECT& meter)
{
    // The exchange returns the old value: 1 means the tool is already there, and adding it again
    // would register it twice.
    if (InterlockedExchange(&m_bMeterTipAdded, 1))
        return;
    OnShowToolTip(m_hWndToolTipMeter, m_hWnd, m_szLevelMeterText, &meter, true);
    if (!IsTestRunning(m_nStatus))
        RemoveMeterTip();
}

void CWizardWnd::RemoveMeterTip()
{
    // Only the thread that turns the flag from 1 to 0 deletes the tool. From a test thread the
    // send returns once the window's thread has served it, so that thread must not wait for a test
    // thread without serving sent messages; see WaitServingSentMessages.
    if (InterlockedExchange(&m_bMeterTipAdded, 0))
        OnShowToolTip(m_hWndToolTipMeter, m_hWnd, m_szLevelMeterText, nullptr, false);
}

void CWizardWnd::CreateComboTip()
{
    m_ComboTip.Create();
    g_pTipWizard = this;
    // With no window the system picks the timer's id, and tipsTimerID is the only handle for
    // stopping it. Ticks arrive through this thread's message loop.
    tipsTimerID = SetTimer(nullptr, 0, kTipPeriodMs, ToolTipTimerProc);
}

void CWizardWnd::DestroyComboTip()
{
    // Cleared before the tip window goes, so a tick that still arrives finds no wizard and touches
    // nothing.
    if (g_pTipWizard == this)
        g_pTipWizard = nullptr;
    if (m_ComboTip.m_hWnd)
        DestroyWindow(m_ComboTip.m_hWnd);
}

void CALLBACK CWizardWnd::ToolTipTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pTipWizard)
        g_pTipWizard->UpdateComboTip();
}

void CWizardWnd::UpdateComboTip()
{
    POINT cursor = {};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    HWND combo = nullptr;
    for (HWND candidate : {m_PlaybackCombo.m_hWnd, m_RecordCombo.m_hWnd}) {
        // The cursor may be over a child window of the box, so descendants count as the box
        // itself.
        if (candidate && (under == candidate || IsChild(candidate, under)))
            combo = candidate;
    }
    if (!combo) {
        m_ComboTip.Hide();
        return;
    }
    wchar_t text[kComboTipChars] = L"";
    const LRESULT selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // With nothing selected the length is CB_ERR too; both reading branches are skipped and the
    // text stays empty.
    const LRESULT length = selection == CB_ERR ? CB_ERR : SendMessageW(combo, CB_GETLBTEXTLEN, selection, 0);
    // 299 characters and the terminator just fill the buffer; an entry of 300 takes the other
    // branch.
    if (length != CB_ERR && length < kComboTipChars) {
        SendMessageW(combo, CB_GETLBTEXT, selection, reinterpret_cast<LPARAM>(text));
    } else if (length != CB_ERR) {
        // CB_GETLBTEXT has no size: a longer entry is read whole and cut.
        std::wstring whole(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, selection, reinterpret_cast<LPARAM>(&whole[0]));
        CopyWideString(text, whole.c_str(), kComboTipChars);
    }
    m_ComboTip.SetText(text);
    // While m_bComboTipShown is set, Show is called only for a hidden tip; a visible one merely
    // has its text refreshed on each tick.
    if (!m_ComboTip.IsVisible() || (!m_bComboTipShown && text[0]))
        m_ComboTip.Show();
    m_bComboTipShown = 1;
}

// ---- Keyboard ----

void CWizardWnd::InstallKeyboardHook()
{
    g_hWizardWindow = m_hWnd;
    // The hook covers this thread only, so keys typed into other threads' windows never reach it.
    // A second hook would post every key twice.
    if (!g_hKeyboardHook)
        g_hKeyboardHook = SetWindowsHookExW(WH_KEYBOARD, KeyboardHookProc, nullptr, GetCurrentThreadId());
}

void CWizardWnd::RemoveKeyboardHook()
{
    // A wizard that is not the one served leaves the hook alone. One whose window is already gone
    // passes the test, so the hook can still be removed.
    if (g_hWizardWindow != m_hWnd && m_hWnd)
        return;
    // Cleared before unhooking: the hook procedure posts nothing without a target.
    g_hWizardWindow = nullptr;
    if (g_hKeyboardHook)
        UnhookWindowsHookEx(g_hKeyboardHook);
    g_hKeyboardHook = nullptr;
}

// Passes key presses to the wizard while the focus is on one of its
// controls (the wizard's own window gets its WM_KEYDOWN directly). Releases
// and auto-repeats are not passed: one Enter must press one button once.
LRESULT CALLBACK CWizardWnd::KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    // Bit 31 is set on a release and bit 30 when the key was already down. A first press has both
    // clear, an auto-repeat has bit 30 set and a release has both.
    const bool press = (lParam & (1u << 31)) == 0 && (lParam & (1 << 30)) == 0;
    // Only HC_ACTION counts, because a key merely peeked at is reported with another code and
    // would be posted a second time when it is removed.
    if (code == HC_ACTION && press && g_hWizardWindow && GetFocus() != g_hWizardWindow)
        PostMessageW(g_hWizardWindow, WM_KEYDOWN, wParam, 0);
    // The key is always passed on, so the focused control still handles it as usual.
    return CallNextHookEx(g_hKeyboardHook, code, wParam, lParam);
}

LRESULT CWizardWnd::OnKeyDown(UINT, WPARAM wParam, LPARAM, bool&)
{
    // The first zero byte is the next free place. Four keys fill the history; a fifth finds no
    // place, is not stored itself and empties the history at the end of this method.
    uint8_t* freeByte = std::find(g_keyHistory, g_keyHistory + 4, 0);
    const bool stored = freeByte != g_keyHistory + 4;
    if (stored)
        *freeByte = static_cast<uint8_t>(wParam & 0xFF);
    // Read afresh for each key, since a click or other code may have moved the focus since the
    // last one.
    HWND focus = GetFocus();
    if (focus == m_BackButton.m_hWnd) {
        m_nFocusButton = FOCUS_BACK;
    } else if (focus == m_NextButton.m_hWnd) {
        m_nFocusButton = FOCUS_NEXT;
    } else if (focus == m_CancelButton.m_hWnd) {
        m_nFocusButton = FOCUS_CANCEL;
        // Drops the key just stored as well, so no sequence builds up while Cancel has the focus.
        std::fill(g_keyHistory, g_keyHistory + 4, 0);
    } else {
        m_nFocusButton = FOCUS_OTHER;
    }
    switch (wParam) {
    case VK_ESCAPE:
        // The hook passes on keys for any window of this thread, a message box included; Escape
        // pressed there must not cancel the wizard.
        if (focus && (focus == m_hWnd || IsChild(m_hWnd, focus)))
            OnClickCancel();
        break;
    case VK_LEFT:
        // Back is disabled on the intro page, so focus must not move to it. The arrows do not
        // wrap: Left on Back and Right on Cancel do nothing.
        if (m_nFocusButton == FOCUS_NEXT && m_nPage != WIZARD_PAGE_INTRO) {
            m_nFocusButton = FOCUS_BACK;
            SetFocus(m_BackButton.m_hWnd);
        } else if (m_nFocusButton == FOCUS_CANCEL) {
            m_nFocusButton = FOCUS_NEXT;
            SetFocus(m_NextButton.m_hWnd);
        }
        break;
    case VK_RIGHT:
        if (m_nFocusButton == FOCUS_BACK) {
            m_nFocusButton = FOCUS_NEXT;
            SetFocus(m_NextButton.m_hWnd);
        } else if (m_nFocusButton == FOCUS_NEXT) {
            m_nFocusButton = FOCUS_CANCEL;
            SetFocus(m_CancelButton.m_hWnd);
        }
        break;
    // Enter acts on the button found focused above; with FOCUS_OTHER it does nothing.
    case VK_RETURN:
        if (m_nFocusButton == FOCUS_BACK)
            OnClickBack();
        else if (m_nFocusButton == FOCUS_NEXT)
            OnClickNext();
        else if (m_nFocusButton == FOCUS_CANCEL)
            OnClickCancel();
        break;
    default:
        break;
    }
    if (!m_hWnd)
        return 0; // Cancel or Finish closed the window
    const int sum = g_keyHistory[0] + g_keyHistory[1] + g_keyHistory[2] + g_keyHistory[3];
    // Order matters only for the first key: K is 75, so the other three bytes must add up to 231
    // in whatever order.
    if (sum == 306 && g_keyHistory[0] == 'K') {
        m_system.ShowMessageBox(nullptr, L"Why did the microphone blush? It saw the mixer change its levels.",
                            L"Hello there", MB_YESNO, false);
        std::fill(g_keyHistory, g_keyHistory + 4, 0);
    }
    if (!stored)
        std::fill(g_keyHistory, g_keyHistory + 4, 0);
    return 0;
}

// ---- DirectSound descriptions ----

void CWizardWnd::EnumDirectSoundDevices()
{
    using Callback = BOOL(CALLBACK*)(GUID*, const wchar_t*, const wchar_t*, void*);
    using Enumerate = HRESULT(WINAPI*)(Callback, void*);
    // Starting from zero lets a repeated enumeration overwrite the old names instead of adding to
    // them.
    m_nCaptureNameCount = m_nPlaybackNameCount = 0;
    // Loaded at run time, so without the library the wizard still runs, with no descriptions kept.
    HMODULE dsound = LoadLibraryW(L"dsound.dll");
    if (!dsound)
        return;
    // Fetched by ordinal: 3 and 8 are the wide-character playback and capture enumerations,
    // matching the callbacks' wchar_t texts.
    auto playback = reinterpret_cast<Enumerate>(GetProcAddress(dsound, MAKEINTRESOURCEA(3)));
    auto capture = reinterpret_cast<Enumerate>(GetProcAddress(dsound, MAKEINTRESOURCEA(8)));
    if (!playback || FAILED(playback(PlaybackDescriptionCallback, this)))
        AudioTrace(0, L"DirectSoundEnumerate error");
    if (!capture || FAILED(capture(CaptureDescriptionCallback, this)))
        AudioTrace(0, L"DirectSoundCaptureEnumerate error");
    // The callbacks run inside the two calls and the names have been copied into the wizard, so
    // nothing needs the library any more.
    FreeLibrary(dsound);
}

// Keeps a description while fewer than ten are kept; a null context ends the enumeration.
BOOL CWizardWnd::KeepDescription(void* context, const wchar_t* description, bool capture)
{
    auto* wizard = static_cast<CWizardWnd*>(context);
    if (!wizard)
        return FALSE;
    // A reference, so the increment below changes the wizard's own count.
    int& count = capture ? wizard->m_nCaptureNameCount : wizard->m_nPlaybackNameCount;
    wchar_t(*names)[kDeviceNameSize] = capture ? wizard->m_strCaptureNames : wizard->m_strPlaybackNames;
    // The count is tested before it is used as an index, so the last place written is 9. Further
    // devices are ignored while the enumeration runs on.
    if (count < kMaxDirectSoundNames && description)
        CopyWideString(names[count++], description, kDeviceNameSize);
    return TRUE;
}

BOOL CALLBACK CWizardWnd::PlaybackDescriptionCallback(GUID*, const wchar_t* description, const wchar_t*,
                                                      void* context)
{
    return KeepDescription(context, description, false);
}

BOOL CALLBACK CWizardWnd::CaptureDescriptionCallback(GUID*, const wchar_t* description, const wchar_t*, void* context)
{
    return KeepDescription(context, description, true);
}
