// The wizard's window: construction and teardown, message map, pages and
// their painting, navigation, and the settings Finish writes.
#include "WizardWnd.h"
#include "AudioMedia.h"
#include "KzAudioChannel.h"
#include "KzAudioCodec.h"
#include "PellarIds.h"
#include "SkinFrameRouting.h"

#include <commctrl.h>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <process.h>

namespace {

// One object for all wizard windows: registration writes the atom and any generated name into it,
// so it cannot be const and has to outlive the windows.
CWindowClassInfo g_wizardClass = VLM_WINDOW_CLASS;

constexpr COLORREF kBackground = 0xE7E7E7;
// A COLORREF holds blue in its high byte, so 0xCC6600 is red 0, green 0x66 and blue 0xCC: a blue,
// not an orange.
constexpr COLORREF kFrameColour = 0xCC6600;
constexpr UINT kMixerControlChange = MM_MIXM_CONTROL_CHANGE;
// 320 bytes are 160 samples of 16 bits, which is 20 ms of sound at the 8000 Hz mono format both
// channels get.
constexpr int kWaveBufferBytes = 320;
// One round of the wait for a test thread at the window's end: the threads
// poll their flags every 200 ms.
constexpr DWORD kThreadWaitRoundMs = 300;

const wchar_t kNoRemoteControlProp[] = L"AsNoRemoteControlWindowProp";
const wchar_t kNotMinimizedProp[] = L"VlmNotMinimizedAfterSharing";

// One text of a page: its id, English fallback and box, whose left is an
// offset from the client's left and whose top and bottom are offsets from the
// client's top or bottom.
struct Edge {
    int offset;
    bool fromBottom;
};
constexpr Edge Top(int offset) { return {offset, false}; }
// Points inside the client need a negative offset here, since y grows downwards.
constexpr Edge Bottom(int offset) { return {offset, true}; }

struct PageTextRow {
    int page;
    UINT id;
    const wchar_t* english;
    int left;
    Edge top;
    Edge bottom;
};

LONG EdgeOf(const RECT& client, Edge edge)
{
    return (edge.fromBottom ? client.bottom : client.top) + edge.offset;
}

// The test pages' notes end a little above the Record and Play buttons.
constexpr int kNoteBottom = CWizardWnd::kTestButtonsTop + 5;

// Each box ends a few pixels above the control below it.
const PageTextRow kPageTexts[] = {
    {0, IDS_WIZARD_INTRO,
     L"This wizard helps you to fine-tune your microphone and speaker settings, ensuring good audio quality during "
     L"your Rererivera ReRA conference.\n\nBefore you begin, quit all other programs that play or record sound.\n\n"
     L"Click Next to continue.",
     140, Top(10), Top(180)},
    {1, IDS_WIZARD_DEVICES,
     L" Which of your computer's playback and recording devices do you want to use for Rererivera ReRA "
     L"conferencing?\n\nNote: If you are unsure of which playback or recording device to use, you should use the "
     L"default setting.",
     140, Top(10), Bottom(-163)},
    {1, IDS_WIZARD_PLAYBACK_DEVICE, L"Preferred playback device:", 140, Bottom(-108), Bottom(-91)},
    {1, IDS_WIZARD_RECORD_DEVICE, L"Preferred recording device:", 140, Bottom(-158), Bottom(-141)},
    {2, IDS_WIZARD_SPEAKER_TEST,
     L"To adjust your speaker volume, click the Play button to hear a sample sound and use the slider to adjust "
     L"your playback volume.\n\nNote: If you cannot hear the sound, ensure that your speakers or headphones are "
     L"connected and are working properly.",
     140, Top(10), Bottom(-kNoteBottom)},
    {3, IDS_WIZARD_MICROPHONE_TEST,
     L"Click the Record button and speak into the microphone for 10 seconds. Use the slider to adjust your "
     L"microphone level so it remains just below the red range on the meter. Then click the Play button to hear "
     L"the recording.  \n\nNote: If no microphone level appears on the meter, ensure that your microphone is "
     L"connected and is working properly.",
     140, Top(10), Bottom(-kNoteBottom)},
    {4, IDS_WIZARD_LISTEN_QUESTION, L" What type of speaker setup are you using?", 140, Top(10), Top(50)},
    {4, IDS_WIZARD_SPEAKERS_NOTE,
     L"The sound from your speakers is muted when you speak into your microphone. This prevents audio echoing in "
     L"your Rererivera ReRA session.",
     160, Bottom(-215), Bottom(-150)},
    {4, IDS_WIZARD_HEADPHONES_NOTE,
     L"The sound from your headphones is not muted when you speak into your microphone.", 160, Bottom(-120),
     Bottom(-60)},
    {5, IDS_WIZARD_ADVANCED, L"Advanced Options: Under normal conditions, do not change these settings.", 140, Top(10),
     Top(65)},
    {6, IDS_WIZARD_FINISHED,
     L"You have successfully adjusted your audio settings.\n\nNote: You can use either this wizard or the Volume "
     L"control panel to adjust your audio settings at any time during an Rererivera ReRA conference.\n\nIf you are "
     L"having difficulty hearing others, adjust your speaker volume. If others are having difficulty hearing you, "
     L"adjust your microphone volume.",
     140, Top(10), Top(200)},
};

bool IsChecked(HWND box)
{
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WriteDecimalSetting(int code, int value)
{
    // Sixteen characters hold any int: the longest, -2147483648, takes eleven and the terminator
    // one more.
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    WriteAudioSetting(code, text);
}

void WriteFlag(const wchar_t* name, bool on)
{
    WriteRegistryString(kSettingsSubkey, name, on ? L"1" : L"0");
}

// A stored decimal setting, when present.
bool ReadDecimalSetting(int code, int& value)
{
    wchar_t text[kAudioSettingChars];
    // An empty entry counts as missing, and value is then left alone, which lets onCreate keep its
    // defaults. Text without a leading number still succeeds, with 0.
    if (!ReadAudioSetting(code, text) || !text[0])
        return false;
    value = static_cast<int>(std::wcstol(text, nullptr, 10));
    return true;
}

template <class Windows>
void ShowControls(const Windows& windows, bool show)
{
    for (HWND window : windows) {
        // A null handle stands for a control that was not created; skipping it lets the pages list
        // their controls without checking each one.
        if (window)
            ShowWindow(window, show ? SW_SHOW : SW_HIDE);
    }
}

// A braced list gives the template nothing to deduce its type from, so calls such as
// ShowControls({a, b}, false) need this overload. Naming the template argument in the call below
// picks the template and keeps the function from calling itself.
void ShowControls(std::initializer_list<HWND> windows, bool show)
{
    ShowControls<std::initializer_list<HWND>>(windows, show);
}

} // namespace

void CWizardWnd::LoadText(UINT id, const wchar_t* english, wchar_t* text, int size)
{
    // A result of zero or less counts as a missing resource, and the English text takes its place,
    // so the caller need not test for failure.
    if (LoadResString(id, text, size) <= 0)
        CopyWideString(text, english, static_cast<size_t>(size));
}

// ---- Recorded frames ----

CRecordFrame::CRecordFrame(const uint8_t* data, uint32_t index) : m_pData(new uint8_t[kBytes]), m_nIndex(index)
{
    // Reads exactly kBytes from data, so the caller must supply at least that many. The frame has
    // its own copy, and the caller's buffer may be reused at once.
    std::memcpy(m_pData, data, kBytes);
}

CRecordFrame::~CRecordFrame()
{
    delete[] m_pData;
}

CRecordFrameList::CRecordFrameList()
{
    InitializeCriticalSection(&m_lock);
}

CRecordFrameList::~CRecordFrameList()
{
    // No other thread may use the list any more: Clear still takes the lock, but it is deleted
    // right after.
    Clear();
    DeleteCriticalSection(&m_lock);
}

// The list owns the frame from here on, and Clear deletes it. The frame must come with a null
// m_pNext, because CopyFrame and Clear walk on until they meet one. Frames stay in the order of
// the calls, whatever their indexes, and the tail pointer spares a walk through the list.
void CRecordFrameList::Append(CRecordFrame* frame)
{
    EnterCriticalSection(&m_lock);
    if (m_pTail)
        m_pTail->m_pNext = frame;
    else
        m_pHead = frame;
    m_pTail = frame;
    ++m_nCount;
    LeaveCriticalSection(&m_lock);
}

void CRecordFrameList::Clear()
{
    EnterCriticalSection(&m_lock);
    while (m_pHead) {
        // Read before the delete, since the link is gone with the frame that holds it.
        CRecordFrame* next = m_pHead->m_pNext;
        delete m_pHead;
        m_pHead = next;
    }
    // The tail must be reset along with the head: the next Append would otherwise write its link
    // into a deleted frame.
    m_pTail = nullptr;
    m_nCount = 0;
    LeaveCriticalSection(&m_lock);
}

// Copies under the lock rather than handing out a pointer, because a Clear on another thread could
// delete the frame once the lock is released. The search compares the index each frame was given,
// not its position in the list. out needs room for kBytes and stays untouched when no frame
// matches.
bool CRecordFrameList::CopyFrame(uint32_t index, uint8_t* out)
{
    EnterCriticalSection(&m_lock);
    CRecordFrame* frame = m_pHead;
    while (frame && frame->m_nIndex != index)
        frame = frame->m_pNext;
    if (frame)
        std::memcpy(out, frame->m_pData, CRecordFrame::kBytes);
    LeaveCriticalSection(&m_lock);
    return frame != nullptr;
}

uint32_t CRecordFrameList::Count()
{
    // The count is right only while the lock is held; another thread may append or clear before
    // the caller uses it.
    EnterCriticalSection(&m_lock);
    uint32_t count = m_nCount;
    LeaveCriticalSection(&m_lock);
    return count;
}

// ---- Construction and teardown ----

CWizardWnd::CWizardWnd(IWizardSystem* system)
    : CSkinBackgroundHelper(&m_hWnd, kBackground),
      CSkinFrameHelper(&m_hWnd, kFrameColour, kFrameColour),
      CSkinCtlColorHelper(&m_hWnd, kBackground),
      m_system(system ? *system : CurrentWizardSystem())
{
    // Registers the common control classes, the trackbar of the sliders among them, before a
    // window can need them.
    InitCommonControls();
    // Allocation failures are traced and leave a null pointer instead of throwing, so the wizard
    // still comes up, and code that uses a channel has to expect null.
    m_pPlayChannel = new (std::nothrow) CKzAudioPlayChannel;
    if (m_pPlayChannel) {
        m_pPlayChannel->SetFormat(1, 8000, 16);
        m_pPlayChannel->SetBufferLength(kWaveBufferBytes);
    } else {
        AudioTrace(1, L"Create m_pPlayChannel failed!");
    }
    m_pRecordChannel = new (std::nothrow) CKzAudioRecordChannel;
    if (m_pRecordChannel) {
        m_pRecordChannel->SetFormat(1, 8000, 16);
        m_pRecordChannel->SetBufferLength(kWaveBufferBytes);
    } else {
        AudioTrace(1, L"Create m_pRecordChannel failed!");
    }
    m_pCodec = new (std::nothrow) CKzGSM610Codec;
    // The codec is joined to the channels only when all three exist. A codec made without both
    // channels stays unattached, and the destructor deletes it like any other.
    if (m_pCodec && m_pPlayChannel && m_pRecordChannel) {
        m_pCodec->SetVadEnabled(1);
        m_pCodec->AttachRecordChannel(m_pRecordChannel);
        m_pCodec->AttachPlayChannel(m_pPlayChannel);
    } else {
        AudioTrace(1, L"Create m_pCodec failed!");
    }
    CreateButtonImages();
    m_hSidePicture = LoadResBitmap(IDB_WIZARD_SIDE);
    m_nListenMode = ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard_LISTEN_MODE", 0);
    // All three are auto-reset events that start unsignalled: one SetEvent releases one wait and
    // the event then falls back by itself.
    m_hRecordEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hRecordPlayEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hRecordEndEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LoadText(IDS_WIZARD_TITLE, L"Velmar Audio Setup Wizard", m_szTitle, kTextSize - 1);
    LoadText(IDS_WIZARD_PLAY, L"Play", m_szPlayText, kTextSize - 1);
    LoadText(IDS_WIZARD_RECORD, L"Record", m_szRecordText, kTextSize - 1);
    LoadText(IDS_WIZARD_LEVEL_METER, L"Level Meter", m_szLevelMeterText, kTextSize - 1);
    EnumDirectSoundDevices();
    CreateComboTip();
}

CWizardWnd::~CWizardWnd()
{
    AudioTrace(0, L"[~CWiardWnd] - Begin Exit the CWizard");
    SetStatus(STATUS_STOPED);
    m_bRecordThreadRun = m_bRecordPlayThreadRun = 0;
    m_bRecordStarting = m_bRecordPlayStarting = 0;
    // A window still up here (the host's loop ended early) goes first, so
    // that its teardown runs on the whole object.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    // The window's end stopped them, unless it could not be destroyed from here.
    StopTestThreads();
    DestroyComboTip();
    // This timer belongs to no window and is known by its id alone, so destroying the wizard's
    // window does not end it.
    if (tipsTimerID && !KillTimer(nullptr, tipsTimerID))
        AudioTrace(0, L"CWizardWnd::~CWizardWnd KillTimer tipsTimerID %d failure", static_cast<int>(tipsTimerID));
    // The codec is deleted after the channels it was attached to, so it has to let go of them
    // before the first delete.
    if (m_pCodec)
        m_pCodec->DetachChannels();
    delete m_pPlayChannel;
    delete m_pRecordChannel;
    delete[] m_lpSaveBytes;
    delete m_pCodec;
    delete m_pMixerControl;
    delete[] m_puWaveInIDMap;
    delete[] m_puWaveOutIDMap;
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(m_hSidePicture), static_cast<HGDIOBJ>(m_hImageStrip),
                           static_cast<HGDIOBJ>(m_hControlFont), static_cast<HGDIOBJ>(m_hPaintFont),
                           static_cast<HGDIOBJ>(m_hTextFont)}) {
        if (object)
            DeleteObject(object);
    }
    for (HBITMAP image : m_hButtonImages) {
        if (image)
            DeleteObject(image);
    }
    if (m_hImageList)
        ImageList_Destroy(m_hImageList);
    m_RecordList.Clear();
    RemoveKeyboardHook();
    for (HANDLE event : {m_hRecordEvent, m_hRecordPlayEvent, m_hRecordEndEvent}) {
        if (event)
            CloseHandle(event);
    }
    delete[] m_pSavedPlaybackVolumes;
    delete[] m_pSavedRecordVolumes;
    AudioTrace(0, L"[CWizardWnd] - ~CWizardWnd() exit\n");
}

CWindowClassInfo& CWizardWnd::WindowClass()
{
    return g_wizardClass;
}

void CWizardWnd::EnableShared(int flag)
{
    // onCreate and OnDestory each test this flag, one to exclude the window from sharing and the
    // other to undo it. Set it before the window is created and leave it alone while the window
    // lives, or the two steps no longer match.
    m_bShared = flag;
    AudioTrace(0, L"CWizardWnd::EnableShared %d", flag);
}

int CWizardWnd::OnSpeakerVolume(int percent)
{
    // The value is kept even while there is no slider, and it is what Finish stores. TBM_SETPOS
    // sends no WM_HSCROLL, so moving the slider here does not come back as a change by the user.
    m_nPlaybackVolume = percent;
    if (m_PlaybackSlider.m_hWnd)
        SendMessageW(m_PlaybackSlider.m_hWnd, TBM_SETPOS, TRUE, percent);
    return 1;
}

int CWizardWnd::OnMicrophoneVolume(int percent)
{
    m_nRecordVolume = percent;
    if (m_MicrophoneSlider.m_hWnd)
        SendMessageW(m_MicrophoneSlider.m_hWnd, TBM_SETPOS, TRUE, percent);
    return 1;
}

HWND CWizardWnd::ControlWindow(Control control) const
{
    switch (control) {
    case CONTROL_BACK: return m_BackButton.m_hWnd;
    case CONTROL_NEXT: return m_NextButton.m_hWnd;
    case CONTROL_CANCEL: return m_CancelButton.m_hWnd;
    case CONTROL_RECORD: return m_RecordButton.m_hWnd;
    case CONTROL_PLAY_SAMPLE: return m_PlayButton.m_hWnd;
    case CONTROL_PLAY_RECORDING: return m_RecordPlayButton.m_hWnd;
    case CONTROL_PLAYBACK_COMBO: return m_PlaybackCombo.m_hWnd;
    case CONTROL_RECORD_COMBO: return m_RecordCombo.m_hWnd;
    case CONTROL_PLAYBACK_SLIDER: return m_PlaybackSlider.m_hWnd;
    case CONTROL_MICROPHONE_SLIDER: return m_MicrophoneSlider.m_hWnd;
    case CONTROL_PLAYBACK_GROUP: return m_PlaybackGroup.m_hWnd;
    case CONTROL_MICROPHONE_GROUP: return m_MicrophoneGroup.m_hWnd;
    case CONTROL_SPEAKERS: return m_SpeakersRadio.m_hWnd;
    case CONTROL_HEADPHONES: return m_HeadphonesRadio.m_hWnd;
    case CONTROL_AGC: return m_AgcBox.m_hWnd;
    case CONTROL_AEC: return m_AecBox.m_hWnd;
    case CONTROL_NR: return m_NrBox.m_hWnd;
    }
    // Reached for a value outside the list. Callers also get null for a listed control whose
    // window does not exist, so the two cases look the same to them.
    return nullptr;
}

// ---- Message map ----

bool CWizardWnd::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId)
{
    static const CMessageHandler<CWizardWnd> kMap[] = {
        {WM_ERASEBKGND, &CWizardWnd::OnEraseBkgnd},
        {WM_CTLCOLORBTN, &CWizardWnd::OnControlColour},
        {WM_CTLCOLORSTATIC, &CWizardWnd::OnControlColour},
        {WM_COMMAND, &CWizardWnd::OnCommand},
        {WM_SYSCOMMAND, &CWizardWnd::OnSysCommand},
        {WM_CREATE, &CWizardWnd::onCreate},
        {WM_PAINT, &CWizardWnd::OnPaint},
        {kMixerControlChange, &CWizardWnd::OnMixerControlChange},
        {WM_DESTROY, &CWizardWnd::OnDestory},
        {WM_HSCROLL, &CWizardWnd::OnHScroll},
        {WM_MOUSEMOVE, &CWizardWnd::OnMouseMove},
        {WM_KEYDOWN, &CWizardWnd::OnKeyDown},
    };
    if (mapId != 0)
        return false;
    // The order decides who answers: the skin frame, then the wizard's map, then the child itself
    // through reflection. A control-colour message that OnControlColour declines therefore still
    // reaches the child, while a button's command ends in OnCommand.
    if (RouteSkinFrameMessage(*this, message, wParam, lParam, result))
        return true;
    if (DispatchMessageMap(this, kMap, message, wParam, lParam, result))
        return true;
    return ReflectNotifications(window, message, wParam, lParam, result);
}

LRESULT CWizardWnd::OnEraseBkgnd(UINT message, WPARAM wParam, LPARAM lParam, bool&)
{
    return CSkinBackgroundHelper::OnEraseBackground(message, wParam, lParam, TRUE);
}

LRESULT CWizardWnd::OnControlColour(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Preset to TRUE like the map's own flag, so the helper only has to clear it to pass the
    // message on.
    BOOL answered = TRUE;
    LRESULT brush = CSkinCtlColorHelper::OnCtlColor(message, wParam, lParam, &answered);
    handled = answered != FALSE;
    return brush;
}

LRESULT CWizardWnd::OnCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    HWND control = reinterpret_cast<HWND>(lParam);
    // Menu and accelerator commands carry no control handle. They must end here, since a null
    // handle would match the null m_hWnd of a control that was not created.
    if (!control)
        return 0;
    if (control == m_BackButton.m_hWnd)
        OnClickBack();
    else if (control == m_NextButton.m_hWnd)
        OnClickNext();
    else if (control == m_CancelButton.m_hWnd)
        OnClickCancel();
    else if (control == m_RecordPlayButton.m_hWnd)
        OnClickRecordPlay();
    else if (control == m_RecordButton.m_hWnd)
        OnClickRecord();
    else if (control == m_PlayButton.m_hWnd)
        OnClickPlay();
    else if (control == m_SpeakersRadio.m_hWnd || control == m_HeadphonesRadio.m_hWnd) {
        // The speaker choice cannot be changed while a test runs; the click is swallowed and both
        // marks stay as they are.
        if (m_nStatus != STATUS_STOPED)
            return 0;
        const bool speakers = control == m_SpeakersRadio.m_hWnd;
        // Both marks are set explicitly, so exactly one is checked after the click whatever the
        // buttons do on their own.
        SendMessageW(m_SpeakersRadio.m_hWnd, BM_SETCHECK, speakers ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(m_HeadphonesRadio.m_hWnd, BM_SETCHECK, speakers ? BST_UNCHECKED : BST_CHECKED, 0);
        // 1 means speakers and 0 headphones; ShowPage and Finish rely on the same values.
        m_nListenMode = speakers ? 1 : 0;
    } else if (control == m_PlaybackCombo.m_hWnd)
        return OnPlayDeviceSel(message, wParam, lParam, handled);
    else if (control == m_RecordCombo.m_hWnd)
        return OnRecordDeviceSel(message, wParam, lParam, handled);
    return 0;
}

LRESULT CWizardWnd::OnSysCommand(UINT, WPARAM wParam, LPARAM, bool& handled)
{
    // The system uses the low four bits of wParam for itself, so they are masked off: 0xF063 still
    // compares equal to SC_CLOSE, which is 0xF060.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        AudioTrace(0, L"[OnSysCommand] - Received SC_CLOSE message\n");
        // A test thread's message box keeps the wizard disabled, and a
        // disabled window does not close: the box ends first.
        if (!IsWindowEnabled(m_hWnd))
            EndOwnedDialogs(m_hWnd);
    }
    // Cleared for every command, because the real work is left to default processing: for SC_CLOSE
    // it sends the WM_CLOSE that destroys the window.
    handled = false;
    return 0;
}

LRESULT CWizardWnd::OnMixerControlChange(UINT, WPARAM wParam, LPARAM lParam, bool&)
{
    // A mixer can report a change only to a control object that exists; without one the message is
    // answered with 0. Otherwise wParam carries the mixer's handle and lParam the id of the
    // control that changed.
    if (!m_pMixerControl)
        return 0;
    int changed = m_pMixerControl->OnControlChange(reinterpret_cast<HMIXER>(wParam), static_cast<DWORD>(lParam),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    return changed ? 1 : 0;
}

LRESULT CWizardWnd::onCreate(UINT message, WPARAM wParam, LPARAM lParam, bool&)
{
    // The map counts this message as handled, so default processing has to be called from here.
    // Its result is not used: the 0 returned at the end lets the creation go on, where -1 would
    // stop it.
    DefaultWindowProc(message, wParam, lParam);
    m_nFocusButton = FOCUS_NEXT;
    m_nPage = WIZARD_PAGE_INTRO;
    m_nDataBytes = 0;
    // m_WindowIcon owns the loaded icon from here on, and OnDestory has it put the window's
    // earlier icon back.
    m_WindowIcon.Set(m_hWnd, LoadResIcon(IDI_VOLUME_FRAME));

    wchar_t name[kAudioSettingChars];
    // The second setting is read only when the first cannot be; with neither, the member keeps the
    // name it had.
    if (ReadAudioSetting(SETTING_RECORD_DEVICE, name) || ReadAudioSetting(SETTING_RECORD, name))
        CopyWideString(m_szRecordDevice, name, kDeviceNameSize);
    if (ReadAudioSetting(SETTING_PLAYBACK_DEVICE, name) || ReadAudioSetting(SETTING_PLAYBACK, name))
        CopyWideString(m_szPlaybackDevice, name, kDeviceNameSize);
    int value = 0;
    if (ReadDecimalSetting(SETTING_RECORD_VOLUME, value))
        m_nRecordVolume = m_nStoredRecordVolume = value;
    if (ReadDecimalSetting(SETTING_PLAYBACK_VOLUME, value))
        m_nPlaybackVolume = m_nStoredPlaybackVolume = value;
    if (ReadDecimalSetting(SETTING_RECORD_ID, value))
        m_uStoredWaveInID = static_cast<UINT>(value);
    if (ReadDecimalSetting(SETTING_PLAYBACK_ID, value))
        m_uStoredWaveOutID = static_cast<UINT>(value);

    // The controls come first: the test threads send button marks and page changes to this window,
    // and the skinning loop below finds only children that exist by then.
    CreateComponents();
    StartTestThreads();
    InstallKeyboardHook();
    // Visits the direct children once, so a control created later has to be skinned by whoever
    // creates it.
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child && IsWindow(child); child = GetWindow(child, GW_HWNDNEXT))
        FornixSkinChildWindow(child);
    if (!m_bShared) {
        FornixExcludeFromSharing(m_hWnd, 100);
        SetPropW(m_hWnd, kNoRemoteControlProp, reinterpret_cast<HANDLE>(1));
    }
    SetPropW(m_hWnd, kNotMinimizedProp, reinterpret_cast<HANDLE>(1));
    return 0;
}

void CWizardWnd::StartTestThreads()
{
    // Raised before the thread starts, since a thread that came up first could find the flag still
    // 0 and leave at once.
    m_bRecordThreadRun = 1;
    // _beginthreadex sets up the C runtime for the thread and returns a handle that is ours to
    // close, which StopTestThreads does. On failure the handle is null; the wizard goes on without
    // that thread, and the later wait skips it.
    m_hRecordThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RecordThread, this, 0, nullptr));
    if (m_hRecordThread)
        SetThreadPriority(m_hRecordThread, THREAD_PRIORITY_HIGHEST);
    AudioTrace(0, L"[onCreate] - Create the Thread for Record Thread");
    m_bRecordPlayThreadRun = 1;
    m_hRecordPlayThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RecordThreadPlay, this, 0, nullptr));
    if (m_hRecordPlayThread)
        SetThreadPriority(m_hRecordPlayThread, THREAD_PRIORITY_HIGHEST);
    AudioTrace(0, L"[onCreate] - Create the Thread for Play Thread");
}

// ---- Painting ----

LRESULT CWizardWnd::OnPaint(UINT, WPARAM, LPARAM, bool&)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    // The former font is remembered only when ours was selected, so the check near the end
    // restores it in just that case.
    HGDIOBJ oldFont = m_hPaintFont ? SelectObject(dc, m_hPaintFont) : nullptr;
    SetBkColor(dc, GetSysColor(COLOR_3DFACE));
    SetBkMode(dc, TRANSPARENT);
    PaintPageTexts(dc);

    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    // Rectangle leaves out its right and bottom edges, so a height from bottom - 50 to bottom - 49
    // gives a line one pixel thick across the window.
    Rectangle(dc, client.left + 10, client.bottom - 50, client.right - 10, client.bottom - 49);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);

    BITMAP picture = {};
    if (m_hSidePicture && GetObjectW(m_hSidePicture, sizeof picture, &picture)) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, m_hSidePicture);
        // Centres the picture in a band 160 pixels high that starts 40 below the top. A height of
        // 120 gives 40 + 20 = 60 as its top; a height of 200 gives 40 - 20 = 20, so a taller
        // picture sticks out evenly at both ends.
        BitBlt(dc, client.left + 10, client.top + 40 + (160 - picture.bmHeight) / 2, picture.bmWidth,
               picture.bmHeight, source, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while a device context holds it, so the picture is taken out
        // again; the destructor deletes it later.
        SelectObject(source, old);
        DeleteDC(source);
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    EndPaint(m_hWnd, &paint);

    // m_nFocusButton is the index here, so the order must follow FOCUS_BACK to FOCUS_CANCEL. The
    // focus is set again at each paint, which is why the click handlers only store their choice
    // and let the repaint apply it.
    const CVlmBmpButton* focus[] = {&m_BackButton, &m_NextButton, &m_CancelButton};
    if (m_nFocusButton >= FOCUS_BACK && m_nFocusButton <= FOCUS_CANCEL && focus[m_nFocusButton]->m_hWnd)
        SetFocus(focus[m_nFocusButton]->m_hWnd);
    return 0;
}

std::vector<CWizardWnd::PageText> CWizardWnd::PageTexts(int page) const
{
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    std::vector<PageText> texts;
    wchar_t text[1023];
    for (const PageTextRow& row : kPageTexts) {
        if (row.page != page)
            continue;
        // text is reused for each row, and push_back stores a copy of it.
        LoadText(row.id, row.english, text, 1023);
        // Boxes are worked out from the present client size on each call. In a client 500 wide and
        // 400 high, the label above the recording devices runs from 140 to 490 across and from 400
        // - 158 = 242 to 400 - 141 = 259 down.
        texts.push_back({text, RECT{client.left + row.left, EdgeOf(client, row.top), client.right - 10,
                                    EdgeOf(client, row.bottom)}});
    }
    return texts;
}

void CWizardWnd::PaintPageTexts(HDC dc)
{
    // Draws the page in m_nPage, not the one ShowPage was given, so the navigation sets m_nPage
    // before it calls ShowPage.
    for (PageText& item : PageTexts(m_nPage))
        DrawTextW(dc, item.text.c_str(), -1, &item.box, DT_WORDBREAK);
}

void CWizardWnd::SetStatus(LONG status)
{
    // The exchange is atomic, as the status is also of interest to the test threads. A status that
    // is not a running test takes the meter tip away too, so callers that stop a test need not do
    // it.
    InterlockedExchange(&m_nStatus, status);
    if (!IsTestRunning(status))
        RemoveMeterTip();
}

void CWizardWnd::Repaint()
{
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---- Pages and navigation ----

void CWizardWnd::ShowPage(int page)
{
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    // Only the page's own area is repainted. In a client 500 wide and 400 high it spans 140 to 490
    // across and ends at 350, so the left strip and the line drawn at bottom - 50 stay as they
    // are.
    RECT area = {client.left + 140, client.top - 10, client.right - 10, client.bottom - 50};
    InvalidateRect(m_hWnd, &area, TRUE);
    m_nShownPage = page;
    const HWND combos[] = {m_PlaybackCombo.m_hWnd, m_RecordCombo.m_hWnd};
    const HWND checks[] = {m_AgcBox.m_hWnd, m_AecBox.m_hWnd, m_NrBox.m_hWnd};
    const HWND radios[] = {m_SpeakersRadio.m_hWnd, m_HeadphonesRadio.m_hWnd};
    const HWND playback[] = {m_PlayButton.m_hWnd, m_PlaybackSlider.m_hWnd, m_PlaybackGroup.m_hWnd};
    const HWND microphone[] = {m_MicrophoneSlider.m_hWnd, m_MicrophoneGroup.m_hWnd, m_RecordPlayButton.m_hWnd,
                               m_RecordButton.m_hWnd};
    // Each case hides only what the pages next to it show, including the page reached when the
    // listen-mode page is left out. That is enough because navigation goes one step at a time; a
    // jump to a distant page could leave foreign controls visible.
    switch (page) {
    case WIZARD_PAGE_INTRO:
        ShowControls(combos, false);
        ShowControls({m_RecordPlayButton.m_hWnd, m_RecordButton.m_hWnd}, false);
        ShowControls(checks, false);
        break;
    case WIZARD_PAGE_DEVICES:
        ShowControls(playback, false);
        ShowControls({m_RecordPlayButton.m_hWnd}, false);
        ShowControls(checks, false);
        ShowControls(combos, true);
        SetStatus(STATUS_STOPED);
        break;
    case WIZARD_PAGE_SPEAKER_TEST:
        m_bRecordStarting = m_bRecordPlayStarting = 0;
        ApplyPageVolume(page);
        ShowControls(combos, false);
        ShowControls(microphone, false);
        ShowControls(playback, true);
        ShowControls(checks, false);
        SetTestContext(TEST_CONTEXT_SPEAKER_PAGE);
        SetStatus(STATUS_STOPED);
        m_PlayButton.SetActive(0);
        OnShowToolTip(m_hWndToolTipPlay, m_PlayButton.m_hWnd, m_szPlayText, nullptr, true);
        break;
    case WIZARD_PAGE_MICROPHONE_TEST:
        m_bRecordStarting = m_bRecordPlayStarting = 0;
        SetStatus(STATUS_STOPED);
        SetTestContext(TEST_CONTEXT_MICROPHONE_PAGE);
        m_RecordButton.SetActive(0);
        m_RecordPlayButton.SetActive(0);
        ApplyPageVolume(page);
        ShowControls(microphone, true);
        ShowControls(playback, false);
        ShowControls(radios, false);
        ShowControls(checks, false);
        m_bRecording = 0;
        // Entering the page, with Back as well as with Next, starts as if nothing had been
        // recorded yet.
        m_bHasRecording = 0;
        OnShowToolTip(m_hWndToolTipPlay, m_RecordPlayButton.m_hWnd, m_szPlayText, nullptr, true);
        OnShowToolTip(m_hWndToolTipRecord, m_RecordButton.m_hWnd, m_szRecordText, nullptr, true);
        break;
    case WIZARD_PAGE_LISTEN_MODE:
        m_bRecordStarting = m_bRecordPlayStarting = 0;
        ShowControls(checks, false);
        ShowControls(radios, true);
        ShowControls(microphone, false);
        SetTestContext(TEST_CONTEXT_OTHER_PAGE);
        // Only 0 marks the headphones; any other value read from the registry marks the speakers,
        // so one button is checked in either case.
        SendMessageW(m_HeadphonesRadio.m_hWnd, BM_SETCHECK, m_nListenMode == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(m_SpeakersRadio.m_hWnd, BM_SETCHECK, m_nListenMode == 0 ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case WIZARD_PAGE_ADVANCED:
        SetTestContext(TEST_CONTEXT_OTHER_PAGE);
        ShowControls(checks, true);
        ShowControls(radios, false);
        ShowControls(microphone, false);
        break;
    case WIZARD_PAGE_FINISH:
        SetTestContext(TEST_CONTEXT_OTHER_PAGE);
        ShowControls(radios, false);
        ShowControls(checks, false);
        break;
    default:
        break;
    }
}

void CWizardWnd::OnClickNext()
{
    SetStatus(STATUS_STOPED);
    m_nFocusButton = FOCUS_NEXT;
    if (m_nPage == WIZARD_PAGE_FINISH) {
        Finish();
        return;
    }
    ++m_nPage;
    // Without the listen-mode page, the step from page 3 gives 4 and is moved on to 5. OnClickBack
    // mirrors this: from 5 it gets 4 and moves on to 3.
    if (m_nPage == WIZARD_PAGE_LISTEN_MODE && !m_bListenModePage)
        m_nPage = WIZARD_PAGE_ADVANCED;
    if (m_nPage == WIZARD_PAGE_DEVICES)
        EnableWindow(m_BackButton.m_hWnd, TRUE);
    // Must come before ShowPage, which applies the page's volume. It runs each time Next leads
    // here from the device page, where the choice may have changed, but not when Back does.
    if (m_nPage == WIZARD_PAGE_SPEAKER_TEST)
        PrepareMixer();
    if (m_nPage == WIZARD_PAGE_FINISH) {
        wchar_t text[260];
        LoadText(IDS_WIZARD_FINISH, L"Finish", text, 259);
        SetWindowTextW(m_NextButton.m_hWnd, text);
    }
    ShowPage(m_nPage);
}

void CWizardWnd::OnClickBack()
{
    SetStatus(STATUS_STOPED);
    // Tested before the page number changes: the button carries the Finish caption only on the
    // last page, so it is put back only when leaving that one.
    if (m_nPage == WIZARD_PAGE_FINISH) {
        wchar_t text[15];
        LoadText(IDS_WIZARD_NEXT, L"Next >", text, 14);
        SetWindowTextW(m_NextButton.m_hWnd, text);
    }
    if (m_nPage > WIZARD_PAGE_INTRO)
        --m_nPage;
    if (m_nPage == WIZARD_PAGE_LISTEN_MODE && !m_bListenModePage)
        m_nPage = WIZARD_PAGE_MICROPHONE_TEST;
    if (m_nPage == WIZARD_PAGE_INTRO) {
        EnableWindow(m_BackButton.m_hWnd, FALSE);
        // The Back button has just been disabled and cannot take the focus, so the focus goes to
        // Next; a focus on another button stays.
        if (m_nFocusButton == FOCUS_BACK)
            m_nFocusButton = FOCUS_NEXT;
    } else {
        m_nFocusButton = FOCUS_BACK;
    }
    ShowPage(m_nPage);
}

void CWizardWnd::OnClickCancel()
{
    // Closes the same way as the system menu, so OnSysCommand can end an open message box first.
    // m_bFinished is not set here, which is how a cancelled wizard differs from a finished one.
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CWizardWnd::Finish()
{
    WriteAudioSetting(SETTING_RECORD_DEVICE, m_szRecordDevice);
    WriteAudioSetting(SETTING_PLAYBACK_DEVICE, m_szPlaybackDevice);
    WriteDecimalSetting(SETTING_RECORD_VOLUME, m_nRecordVolume);
    WriteDecimalSetting(SETTING_PLAYBACK_VOLUME, m_nPlaybackVolume);
    // A missing device leaves the stored id as it is, so WIZARD_NO_DEVICE is never written; the
    // names and volumes above are written in any case.
    if (m_uWaveInID != WIZARD_NO_DEVICE)
        WriteDecimalSetting(SETTING_RECORD_ID, static_cast<int>(m_uWaveInID));
    if (m_uWaveOut != WIZARD_NO_DEVICE)
        WriteDecimalSetting(SETTING_PLAYBACK_ID, static_cast<int>(m_uWaveOut));
    // Anything but a checked headphones button counts as speakers. The result is stored only when
    // the page is part of the wizard, so a choice the user was never asked for does not replace
    // the setting.
    m_nListenMode = IsChecked(m_HeadphonesRadio.m_hWnd) ? 0 : 1;
    if (m_bListenModePage)
        WriteFlag(L"Audio_Wizard_LISTEN_MODE", m_nListenMode == 1);
    // The check boxes are asked for their state, so this has to happen before the close below
    // destroys them.
    WriteFlag(L"Audio_AGC_EX_Q31M_SP7", IsChecked(m_AgcBox.m_hWnd));
    WriteFlag(L"Audio_AEC_EX", IsChecked(m_AecBox.m_hWnd));
    WriteFlag(L"Audio_NR_EX", IsChecked(m_NrBox.m_hWnd));
    // Set before the close: the window is gone when SendMessage returns, and
    // the C API reads the flag only then.
    m_bFinished = 1;
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

int CWizardWnd::MessageBoxText(UINT id, const wchar_t* english, int size, bool skinned)
{
    wchar_t text[256];
    // A size of 256 or more is cut to 255 to fit the local buffer; smaller sizes limit the text as
    // the caller asked.
    LoadText(id, english, text, size < 256 ? size : 255);
    return m_system.ShowMessageBox(m_hWnd, text, m_szTitle, MB_ICONEXCLAMATION, skinned);
}

// ---- Teardown of the window ----

LRESULT CWizardWnd::OnDestory(UINT, WPARAM, LPARAM, bool&)
{
    AudioTrace(0, L"[CWiardWnd] CWizardWnd::OnDestory enter");
    // Finishing and cancelling both end in this message, so this step runs for either of them,
    // provided a mixer control was made.
    if (m_pMixerControl)
        RestoreMixerVolumes();
    // Comes before the rest of the teardown, while the window can still answer what the threads
    // send to it.
    StopTestThreads();
    if (!m_bShared) {
        FornixIncludeInSharing(m_hWnd);
        RemovePropW(m_hWnd, kNoRemoteControlProp);
    }
    // Properties set with SetProp have to be removed by their owner before the window is gone.
    RemovePropW(m_hWnd, kNotMinimizedProp);
    m_WindowIcon.Restore();
    AudioTrace(0, L"[CWiardWnd] CWizardWnd::OnDestory leave");
    return 0;
}

// Ends the test threads, and nothing frees the wizard while one of them
// runs. Each round ends the message boxes the threads show (found by thread:
// their owner is gone by WM_DESTROY) and serves what they send to the window
// (button marks, pages), so a thread comes back within a frame; the wait has
// no bound, since giving up would leave a thread running on freed memory.
// Only a sound driver that never returns could hold it, and that is traced
// every round.
void CWizardWnd::StopTestThreads()
{
    // The flags go down before the events are set: a thread woken by its event must find its run
    // flag at 0, or it would go back to waiting with no further signal to come.
    m_bRecordThreadRun = m_bRecordPlayThreadRun = 0;
    m_bRecordStarting = m_bRecordPlayStarting = 0;
    SetEvent(m_hRecordEvent);
    SetEvent(m_hRecordPlayEvent);
    if (m_nStatus != STATUS_STOPED)
        SetStatus(STATUS_STOPED);
    struct Waited {
        // Points at the member instead of copying the handle, so the loop can clear the member
        // once the thread is gone.
        HANDLE* handle;
        const wchar_t* waiting;
        const wchar_t* finished;
    } const threads[] = {
        {&m_hRecordThread,
         L"[CWiardWnd] OnDestory- TerminateThread of Record wait, m_hRecordThread %d dwExitCode %d exitResult %d",
         L"[CWiardWnd] OnDestory- TerminateThread of Record finished, m_hRecordThread %d dwExitCode %d exitResult %d "
         L"lasterror %d"},
        {&m_hPlayThread,
         L"[CWiardWnd] OnDestory- TerminateThread of m_hPlayThread wait, m_hPlayThread %d dwExitCode %d exitResult %d",
         L"[CWiardWnd] OnDestory- TerminateThread of m_hPlayThread finished, m_hPlayThread %d dwExitCode %d "
         L"exitResult %d lasterror %d"},
        {&m_hRecordPlayThread,
         L"[CWiardWnd] OnDestory- TerminateThread of m_hRecordPlayThread wait, m_hRecordPlayThread %d dwExitCode %d "
         L"exitResult %d",
         L"[CWiardWnd] OnDestory- TerminateThread of m_hRecordPlayThread finished, m_hRecordPlayThread %d dwExitCode "
         L"%d exitResult %d lasterror %d"},
    };
    for (const Waited& thread : threads) {
        HANDLE handle = *thread.handle;
        if (!handle)
            continue;
        const DWORD id = GetThreadId(handle);
        const int shown = static_cast<int>(reinterpret_cast<intptr_t>(handle));
        DWORD exitCode = 0;
        BOOL read = FALSE;
        for (;;) {
            // Repeated in every round, because a thread may show another box after its first one
            // was ended.
            EndThreadDialogs(id);
            if (WaitServingSentMessages(handle, kThreadWaitRoundMs))
                break;
            // Reached when the wait ran out or failed. A code other than STILL_ACTIVE means the
            // thread has ended, and an unreadable one means further rounds would learn nothing.
            read = GetExitCodeThread(handle, &exitCode);
            if (!read || exitCode != STILL_ACTIVE)
                break;
            AudioTrace(0, thread.waiting, shown, static_cast<int>(exitCode), read);
        }
        // Read again for the trace, as a loop left through the wait has not seen the final exit
        // code.
        read = GetExitCodeThread(handle, &exitCode);
        AudioTrace(0, thread.finished, shown, static_cast<int>(exitCode), read, static_cast<int>(GetLastError()));
        // The handle is closed and its member cleared together. The destructor calls this function
        // once more after OnDestory, and the null members make that second run skip the threads
        // already ended.
        CloseHandle(handle);
        *thread.handle = nullptr;
    }
}

// Waits at most bound milliseconds for the thread while this thread keeps answering sent messages;
// true only when the thread has ended.
bool CWizardWnd::WaitServingSentMessages(HANDLE thread, DWORD bound)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps after about 49.7 days: from
        // 0xFFFFFFF0 to 0x10 it gives 0x20, which is 32 ms.
        const DWORD spent = GetTickCount() - start;
        if (spent >= bound)
            return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        // Only the time left is waited for, so a stream of messages cannot stretch the bound:
        // after 120 of 300 ms, 180 remain. The check above keeps the subtraction from going below
        // zero.
        const DWORD waited = MsgWaitForMultipleObjects(1, &thread, FALSE, bound - spent, QS_SENDMESSAGE);
        if (waited == WAIT_OBJECT_0)
            return true;
        if (waited == WAIT_FAILED)
            return false;
        MSG message;
        // Looking into the queue is what delivers the pending sent messages to the window
        // procedure; the filter and PM_NOREMOVE leave posted messages where they are. Without this
        // call a test thread blocked in SendMessage and this wait would hold each other up.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
