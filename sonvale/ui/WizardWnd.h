// CWizardWnd: the modal audio setup wizard: a skinned top-level window with
// seven pages through which the user picks the playback and recording
// devices, plays a sample sound, records and plays back his voice, chooses
// speakers or headphones and switches gain control, echo cancellation and
// noise suppression. Finish writes every choice into the settings store; the
// controllers read them when they next load their settings.
//
// Made, run and deleted by the C API's wizard entries (MmWizardApi.cpp) on the
// host's UI thread, one wizard per process. The window, its handlers, the
// keyboard hook and the tip timer run on that thread. Two test threads live
// as long as the window (record, play back the recording) and one thread runs
// per sample playback; they share with the window thread the status word and
// test context (interlocked), the start flags (plain words polled every
// 200 ms) and the recorded-frame list (its own lock). The play channel is
// used by one thread at a time under m_PlayChannelLock.
//
// Files: WizardWnd.cpp (window, pages, navigation, settings),
// WizardWndDeviceChecks.cpp (the record and play tests, level meter, sample
// sound), WizardWndControls.cpp (child controls, fonts, tooltips, keyboard),
// WizardWndDevices.cpp (device lists, mixer volumes).
#pragma once

#include "AudioToolTip.h"
#include "Fornix.h"
#include "MixerControl.h"
#include "SimpleWnd.h"
#include "WindowSupport.h"
#include "WizardSystem.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CKzAudioPlayChannel;
class CKzAudioRecordChannel;
class CKzGSM610Codec;

// Test status (m_nStatus).
enum : LONG {
    STATUS_RECORDING = 1,
    STATUS_PLAYING = 2,
    STATUS_STOPED = 4,
    STATUS_PLAYING_RECORD = 5,
};

inline bool IsTestRunning(LONG status)
{
    return status == STATUS_RECORDING || status == STATUS_PLAYING || status == STATUS_PLAYING_RECORD;
}

// Test context (m_nTestContext).
enum : LONG {
    TEST_CONTEXT_RECORDING = 1,
    TEST_CONTEXT_SAMPLE = 2,
    TEST_CONTEXT_OTHER_PAGE = 4,
    TEST_CONTEXT_RECORD_PLAYING = 5,
    TEST_CONTEXT_SPEAKER_PAGE = 6,
    TEST_CONTEXT_MICROPHONE_PAGE = 7,
};

// Pages.
enum : int {
    WIZARD_PAGE_INTRO = 0,
    WIZARD_PAGE_DEVICES = 1,
    WIZARD_PAGE_SPEAKER_TEST = 2,
    WIZARD_PAGE_MICROPHONE_TEST = 3,
    WIZARD_PAGE_LISTEN_MODE = 4,
    WIZARD_PAGE_ADVANCED = 5,
    WIZARD_PAGE_FINISH = 6,
};

// Keyboard focus among the three navigation buttons (m_nFocusButton).
enum : int {
    FOCUS_BACK = 0,
    FOCUS_NEXT = 1,
    FOCUS_CANCEL = 2,
    FOCUS_OTHER = 3,
};

// A device id that names no device.
constexpr UINT WIZARD_NO_DEVICE = 0xFFFF;

// One recorded 20 ms frame: 160 samples at 8 kHz.
class CRecordFrame
{
public:
    static constexpr uint32_t kBytes = 320;
    CRecordFrame(const uint8_t* data, uint32_t index);
    virtual ~CRecordFrame();
    CRecordFrame(const CRecordFrame&) = delete;
    CRecordFrame& operator=(const CRecordFrame&) = delete;

    uint8_t* m_pData;
    uint32_t m_nLength = kBytes;
    uint32_t m_nIndex;   // the capture attempt that made it
    uint32_t m_bInUse = 1;
    CRecordFrame* m_pNext = nullptr;
};

// The recording, in order; appended by the record thread, read by the
// record-play thread, all under m_lock.
class CRecordFrameList
{
public:
    CRecordFrameList();
    ~CRecordFrameList();
    CRecordFrameList(const CRecordFrameList&) = delete;
    CRecordFrameList& operator=(const CRecordFrameList&) = delete;

    void Append(CRecordFrame* frame);
    void Clear();
    // Copies the frame of that capture attempt into out (kBytes); false when
    // that attempt recorded nothing.
    bool CopyFrame(uint32_t index, uint8_t* out);
    uint32_t Count();

private:
    CRecordFrame* m_pHead = nullptr;
    CRecordFrame* m_pTail = nullptr;
    uint32_t m_nCount = 0;
    CRITICAL_SECTION m_lock;
};

// Saved mixer volumes of one listed device, given back when the wizard closes.
struct SavedPlaybackVolume {
    int32_t speaker = -1;  // -1: not saved
    int32_t waveOut = -1;
    int32_t applied = 0;   // the stored playback volume was applied to the device
};
struct SavedRecordVolume {
    int32_t volume = -1;
    int32_t applied = 0;
};

// The window behind a bitmap button: a superclass of "BUTTON" registered once
// per process under a "KXQ" name; it leaves every message to BUTTON.
class CWizardButtonWindow : public CWindowBase
{
public:
    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
};

class CWizardWnd : public CWindowBase,
                   public CSkinBackgroundHelper,
                   public CSkinFrameHelper,
                   public CSkinCtlColorHelper,
                   public IMixerControlSink
{
public:
    static constexpr int kTextSize = 64;
    static constexpr int kDeviceNameSize = 260;
    static constexpr int kMaxDirectSoundNames = 10;
    static constexpr int kMaxRecordAttempts = 300;
    // The two test pages' lower block, in pixels up from the client's bottom:
    // the Record and Play buttons' row, below it the volume group holding the
    // level meter and the slider. The pages' notes end above the buttons, so
    // the block sits as low as the separator lets it.
    static constexpr int kTestButtonsTop = 158;
    static constexpr int kVolumeGroupTop = 130;
    static constexpr int kLevelMeterTop = 112;
    static constexpr int kVolumeSliderTop = 95;

    // system: devices, language and boxes; null for CurrentWizardSystem().
    explicit CWizardWnd(IWizardSystem* system = nullptr);
    ~CWizardWnd() override;

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // The wizard's window class (generated name); for the C API's creation.
    static CWindowClassInfo& WindowClass();

    void EnableShared(int flag);
    void EnableListenModePage(int flag) { m_bListenModePage = flag; }
    int IsFinished() const { return m_bFinished; }
    const wchar_t* Title() const { return m_szTitle; }

    // IMixerControlSink
    int OnRecordLineType(int) override { return 1; }
    int OnSpeakerMute(int) override { return 1; }
    int OnSpeakerVolume(int percent) override;
    int OnMicrophoneVolume(int percent) override;

    // Shows the controls of a page (also from the test threads).
    void ShowPage(int page);
    // Draws (count > 0) or clears the level meter; any thread.
    void DrawLevelMeter(const short* samples, unsigned count);

    // For hosts that drive the wizard (tests, the demo): the navigation and
    // test buttons, device boxes and option controls.
    enum Control : int {
        CONTROL_BACK, CONTROL_NEXT, CONTROL_CANCEL, CONTROL_RECORD, CONTROL_PLAY_SAMPLE, CONTROL_PLAY_RECORDING,
        CONTROL_PLAYBACK_COMBO, CONTROL_RECORD_COMBO, CONTROL_PLAYBACK_SLIDER, CONTROL_MICROPHONE_SLIDER,
        CONTROL_PLAYBACK_GROUP, CONTROL_MICROPHONE_GROUP, CONTROL_SPEAKERS, CONTROL_HEADPHONES,
        CONTROL_AGC, CONTROL_AEC, CONTROL_NR,
    };
    HWND ControlWindow(Control control) const;
    int CurrentPage() const { return m_nPage; }
    LONG Status() const { return m_nStatus; }
    UINT SelectedWaveIn() const { return m_uWaveInID; }
    UINT SelectedWaveOut() const { return m_uWaveOut; }
    int DevicesAvailable() const { return m_bDevicesAvailable; }

    // A text a page paints and the box it is painted in, for the window's
    // client rectangle as it is now; PageFont is the font it is painted in.
    struct PageText {
        std::wstring text;
        RECT box;
    };
    std::vector<PageText> PageTexts(int page) const;
    HFONT PageFont() const { return m_hPaintFont; }
    // The level meter's white frame, in client coordinates.
    RECT LevelMeterFrame() const;

protected:
    // Message handlers (WizardWnd.cpp).
    LRESULT OnEraseBkgnd(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnControlColour(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT onCreate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnMixerControlChange(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnDestory(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void OnClickNext();
    void OnClickBack();
    void OnClickCancel();
    void Finish();
    void PaintPageTexts(HDC dc);
    void StartTestThreads();
    void StopTestThreads();
    // Waits up to bound ms for the thread to end, serving the messages other
    // threads send to this one meanwhile (a test thread may be marking our
    // buttons or showing a page). True when the thread has ended.
    static bool WaitServingSentMessages(HANDLE thread, DWORD bound);
    // Any thread. A test that ends takes the level meter's tip with it.
    void SetStatus(LONG status);
    void SetTestContext(LONG context) { InterlockedExchange(&m_nTestContext, context); }
    void Repaint();
    int MessageBoxText(UINT id, const wchar_t* english, int size, bool skinned);
    // A text of the resource library, else its English fallback; at most size - 1 characters.
    static void LoadText(UINT id, const wchar_t* english, wchar_t* text, int size);

    // Device tests (WizardWndDeviceChecks.cpp).
    void OnClickPlay();
    void OnClickRecord();
    void OnClickRecordPlay();
    // Reads the sample file's data chunk into m_lpSaveBytes; false after its message box.
    bool LoadSampleSound();
    static unsigned __stdcall PlayThread(void* wizard);
    static unsigned __stdcall RecordThread(void* wizard);
    static unsigned __stdcall RecordThreadPlay(void* wizard);
    void PlaySample();
    void RecordLoop();
    void RecordOnce();
    void RecordPlayLoop();
    void PlayRecordingOnce();
    bool WaitForRecordingEnd();
    void WaitForPlayThread();
    // The play channel would not open: the box, and the tests' idle state back.
    void ReportPlayBusy(LONG context);

    // Controls, fonts, tooltips, keyboard (WizardWndControls.cpp).
    void CreateComponents();
    void CreateFonts();
    void CreateButtonImages();
    void CreateNavigationButtons(HINSTANCE instance, const RECT& client);
    void CreateTestButtons(HINSTANCE instance, const RECT& client);
    void CreateVolumeGroup(CSimpleWnd& group, CSimpleWnd& slider, UINT textId, const wchar_t* english, UINT groupId,
                           HINSTANCE instance, const RECT& client);
    void CreateOptionControls(HINSTANCE instance, const RECT& client);
    HWND CreateBitmapButton(int index, CVlmBmpButton& button, const RECT& rect, const wchar_t* text, DWORD style);
    void MakeImageButton(CVlmBmpButton& button, int firstImage, int secondImage);
    int MeasureTextWidth(const wchar_t* text, HFONT font);
    HWND OnCreateToolTip(HINSTANCE instance);
    void OnShowToolTip(HWND tooltip, HWND control, const wchar_t* text, const RECT* rect, bool add);
    void CreateComboTip();
    void DestroyComboTip();
    void UpdateComboTip();
    static void CALLBACK ToolTipTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
    static LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
    void InstallKeyboardHook();
    void RemoveKeyboardHook();
    LRESULT OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void AddMeterTip(const RECT& meter);
    // Any thread: the tip goes through a message sent to the window's thread.
    void RemoveMeterTip();
    void EnumDirectSoundDevices();
    static BOOL CALLBACK PlaybackDescriptionCallback(GUID* guid, const wchar_t* description, const wchar_t* module,
                                                     void* context);
    static BOOL KeepDescription(void* context, const wchar_t* description, bool capture);
    static BOOL CALLBACK CaptureDescriptionCallback(GUID* guid, const wchar_t* description, const wchar_t* module,
                                                    void* context);
    bool IsJapanese();
    HFONT MakeTahoma(int weight);

    // Device lists and volumes (WizardWndDevices.cpp).
    int GetDeviceName();
    void FillDeviceList(WaveSide side);
    LRESULT OnRecordDeviceSel(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnPlayDeviceSel(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void OnDeviceSel(WaveSide side, WPARAM wParam);
    void PrepareMixer();
    void PreparePlaybackMixer();
    void PrepareRecordMixer();
    LRESULT OnHScroll(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void RestoreMixerVolumes();
    void ApplyPageVolume(int page);
    DWORD RecordLine() const;

    IWizardSystem& m_system;

    int m_nListenMode = 0;
    int m_bFinished = 0;
    wchar_t m_szTitle[kTextSize] = {};
    CVlmBmpButton m_BackButton;
    CVlmBmpButton m_NextButton;
    CVlmBmpButton m_CancelButton;
    CVlmBmpButton m_RecordButton;
    CVlmBmpButton m_PlayButton;
    CVlmBmpButton m_RecordPlayButton;
    CWizardButtonWindow m_ButtonWindows[6]; // Back, Next, Cancel, Record, Play, Play (recording)
    CVlmComboBox m_PlaybackCombo;
    CVlmComboBox m_RecordCombo;
    CSimpleWnd m_PlaybackSlider;
    CSimpleWnd m_MicrophoneSlider;
    CSimpleWnd m_PlaybackGroup;
    CSimpleWnd m_MicrophoneGroup;
    CSimpleWnd m_SpeakersRadio;
    CSimpleWnd m_HeadphonesRadio;
    CSimpleWnd m_AgcBox;
    CSimpleWnd m_AecBox;
    CSimpleWnd m_NrBox;
    HWND m_hWndToolTipPlay = nullptr;
    HWND m_hWndToolTipMeter = nullptr;
    HWND m_hWndToolTipRecord = nullptr;
    volatile LONG m_bMeterTipAdded = 0; // the meter's tool is on m_hWndToolTipMeter
    int m_nShownPage = 0;
    int m_nPage = 0;
    int m_nFocusButton = FOCUS_NEXT;
    wchar_t m_szPlaybackDevice[kDeviceNameSize] = {};
    wchar_t m_szRecordDevice[kDeviceNameSize] = {};
    UINT m_uStoredWaveOutID = WIZARD_NO_DEVICE;
    UINT m_uStoredWaveInID = WIZARD_NO_DEVICE;
    int m_nPlaybackVolume = 30;
    int m_nStoredPlaybackVolume = 30;
    int m_nRecordVolume = 30;
    int m_nStoredRecordVolume = 30;
    UINT* m_puWaveInIDMap = nullptr;
    UINT* m_puWaveOutIDMap = nullptr;
    UINT m_uWaveInID = WIZARD_NO_DEVICE;
    UINT m_uWaveOut = WIZARD_NO_DEVICE;
    int m_iWaveInIDNum = 0;
    int m_iWaveOutIDNum = 0;
    // Bytes recorded (320 a frame); the sample keeps its own length.
    volatile LONG m_nDataBytes = 0;
    HANDLE m_hRecordThread = nullptr;
    HANDLE m_hPlayThread = nullptr;
    HANDLE m_hRecordPlayThread = nullptr;
    CKzGSM610Codec* m_pCodec = nullptr;
    CKzAudioPlayChannel* m_pPlayChannel = nullptr;
    CKzAudioRecordChannel* m_pRecordChannel = nullptr;
    uint8_t* m_lpSaveBytes = nullptr;
    uint32_t m_nSampleBytes = 0;
    volatile LONG m_nStatus = 0;
    volatile LONG m_nTestContext = 0;
    CMixerControl* m_pMixerControl = nullptr;
    UINT m_uPlaybackMixerID = WIZARD_NO_DEVICE;
    UINT m_uRecordMixerID = WIZARD_NO_DEVICE;
    HANDLE m_hRecordEvent = nullptr;
    HANDLE m_hRecordPlayEvent = nullptr;
    HANDLE m_hRecordEndEvent = nullptr;
    volatile int m_bRecordThreadRun = 0;
    volatile int m_bRecordPlayThreadRun = 0;
    volatile int m_bRecordStarting = 0;
    volatile int m_bRecordPlayStarting = 0;
    volatile int m_bRecording = 0;
    volatile int m_bHasRecording = 0;
    CRecordFrameList m_RecordList;
    std::mutex m_PlayChannelLock;
    int m_bDevicesAvailable = 1;
    CWindowIcon m_WindowIcon;  // freed with the window: one per run
    HBITMAP m_hSidePicture = nullptr;
    HBITMAP m_hImageStrip = nullptr;
    HIMAGELIST m_hImageList = nullptr;
    HBITMAP m_hButtonImages[4] = {};
    HFONT m_hControlFont = nullptr;
    HFONT m_hPaintFont = nullptr;
    HFONT m_hTextFont = nullptr;
    wchar_t m_szPlayText[kTextSize] = {};
    wchar_t m_szRecordText[kTextSize] = {};
    wchar_t m_szLevelMeterText[kTextSize] = {};
    int m_nCaptureNameCount = 0;
    int m_nPlaybackNameCount = 0;
    wchar_t m_strCaptureNames[kMaxDirectSoundNames][kDeviceNameSize] = {};
    wchar_t m_strPlaybackNames[kMaxDirectSoundNames][kDeviceNameSize] = {};
    CAudioToolTip m_ComboTip;
    UINT_PTR tipsTimerID = 0;
    int m_bComboTipShown = 0;
    int m_bListenModePage = 1;
    int m_bShared = 0;
    SavedPlaybackVolume* m_pSavedPlaybackVolumes = nullptr;
    SavedRecordVolume* m_pSavedRecordVolumes = nullptr;
};
