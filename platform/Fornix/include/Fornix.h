// The UI skin library as its clients see it. Every entry is imported by
// ordinal (the numbers beside each declaration); the classes below are thin
// faces over those entries, so a client's object carries only a pointer to
// the library's own state.
//
// Skin helpers are bases of a client's window class. Each is built with the
// address of the owner's window-handle member, read whenever a message comes
// (the owner makes or subclasses its window after the helper is built). A
// handler that takes a handled flag leaves it set when it fully answered the
// message and clears it when the owner should go on with the message.
//
// All calls run on the thread that owns the windows concerned.
#pragma once

#include <windows.h>
#include <commctrl.h>

#if defined(FORNIX_BUILD)
#define FORNIX_API __declspec(dllexport)
#else
#define FORNIX_API __declspec(dllimport)
#endif

class CSkinBackgroundHelper;
class CSkinFrameHelper;
class CSkinCtlColorHelper;
class CVlmBmpButton;
class CVlmComboBox;

// The library's private message: the skinned frame repaints itself. The
// frame helper posts it after messages whose default handling paints over
// the skin; the owner hands it to OnSkinRepaint.
constexpr UINT WM_FORNIX_SKIN_REPAINT = 0x0D62;

// Kinds of SetDrawKind.
enum : int {
    FORNIX_BUTTON_TEXT = 3,  // the window text on the skin's face
    FORNIX_BUTTON_IMAGE = 5, // the first image, the second while active
};

extern "C" {
FORNIX_API void __cdecl FornixBackground_Construct(CSkinBackgroundHelper* helper, HWND* owner, COLORREF colour); // 204
FORNIX_API void __cdecl FornixBackground_Destruct(CSkinBackgroundHelper* helper);                                // 356
FORNIX_API LRESULT __cdecl FornixBackground_OnEraseBkgnd(CSkinBackgroundHelper* helper, UINT message, WPARAM wParam,
                                                        LPARAM lParam, BOOL handled); // 1992

FORNIX_API void __cdecl FornixCtlColor_Construct(CSkinCtlColorHelper* helper, HWND* owner, COLORREF colour); // 265
FORNIX_API void __cdecl FornixCtlColor_Destruct(CSkinCtlColorHelper* helper);                                // 387
FORNIX_API LRESULT __cdecl FornixCtlColor_OnCtlColor(CSkinCtlColorHelper* helper, UINT message, WPARAM wParam,
                                                    LPARAM lParam, BOOL* handled); // 1922

FORNIX_API void __cdecl FornixFrame_Construct(CSkinFrameHelper* helper, HWND* owner, COLORREF active,
                                             COLORREF inactive); // 202
FORNIX_API void __cdecl FornixFrame_Destruct(CSkinFrameHelper* helper); // 355
FORNIX_API BOOL __cdecl FornixFrame_IsSkinning(CSkinFrameHelper* helper); // 2416

// The frame helper's message handlers, one entry per message.
#define FORNIX_FRAME_HANDLER(name) \
    FORNIX_API LRESULT __cdecl name(CSkinFrameHelper* helper, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
FORNIX_FRAME_HANDLER(FornixFrame_OnNcActivate);       // 2179
FORNIX_FRAME_HANDLER(FornixFrame_OnNcPaint);          // 2194
FORNIX_FRAME_HANDLER(FornixFrame_OnSetText);          // 2316
FORNIX_FRAME_HANDLER(FornixFrame_OnNcHitTest);        // 2187
FORNIX_FRAME_HANDLER(FornixFrame_OnNcMouseMove);      // 2191
FORNIX_FRAME_HANDLER(FornixFrame_OnNcCalcSize);       // 2183
FORNIX_FRAME_HANDLER(FornixFrame_OnNcLButtonDown);    // 2203
FORNIX_FRAME_HANDLER(FornixFrame_OnNcLButtonUp);      // 2204
FORNIX_FRAME_HANDLER(FornixFrame_OnNcRButtonDown);    // 2208
FORNIX_FRAME_HANDLER(FornixFrame_OnNcRButtonUp);      // 2209
FORNIX_FRAME_HANDLER(FornixFrame_OnNcLButtonDblClk);  // 2188
FORNIX_FRAME_HANDLER(FornixFrame_OnNcMouseLeave);     // 2190
FORNIX_FRAME_HANDLER(FornixFrame_OnNcMouseHover);     // 2189
FORNIX_FRAME_HANDLER(FornixFrame_OnSize);             // 2337
FORNIX_FRAME_HANDLER(FornixFrame_OnActivate);         // 1830
FORNIX_FRAME_HANDLER(FornixFrame_OnShowWindow);       // 2319
FORNIX_FRAME_HANDLER(FornixFrame_OnSetCursor);        // 2294
FORNIX_FRAME_HANDLER(FornixFrame_OnInitMenu);         // 2051
FORNIX_FRAME_HANDLER(FornixFrame_OnSkinRepaint);      // 2305
FORNIX_FRAME_HANDLER(FornixFrame_OnSysCommand);       // 2359
#undef FORNIX_FRAME_HANDLER

FORNIX_API void __cdecl FornixBmpButton_Construct(CVlmBmpButton* button);                   // 128
FORNIX_API void __cdecl FornixBmpButton_Destruct(CVlmBmpButton* button);                    // 319
FORNIX_API void __cdecl FornixBmpButton_SetDrawKind(CVlmBmpButton* button, int kind);       // 2944
FORNIX_API void __cdecl FornixBmpButton_SetFocusFrame(CVlmBmpButton* button, int on);       // 2952
FORNIX_API void __cdecl FornixBmpButton_SetFirstImage(CVlmBmpButton* button, HBITMAP image);  // 2583
FORNIX_API void __cdecl FornixBmpButton_SetSecondImage(CVlmBmpButton* button, HBITMAP image); // 2585
FORNIX_API void __cdecl FornixBmpButton_SetActive(CVlmBmpButton* button, int active);       // 2684

FORNIX_API void __cdecl FornixComboBox_Construct(CVlmComboBox* combo); // 150
FORNIX_API void __cdecl FornixComboBox_Destruct(CVlmComboBox* combo);  // 330

// A new bitmap of one image of the list, drawn over the mask colour (which
// marks its transparent pixels); the caller deletes it. Null on failure.
FORNIX_API HBITMAP __cdecl FornixImageListBitmap(HIMAGELIST list, int index, COLORREF mask); // 15
// The skin's font for measuring button texts, or null; the caller deletes it.
FORNIX_API HFONT __cdecl FornixMeasureFont(); // 63
// A modal message box: style as MessageBox's, help id and language as
// MessageBoxIndirect's; reserved is -1. The button pressed (IDOK ...), 0 on failure.
FORNIX_API int __cdecl FornixMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style,
                                        HINSTANCE instance, DWORD helpId, DWORD language, int reserved); // 1815
// Application-sharing marks of the host: a top-level window kept out of
// sharing at a level, its release, and a child control that belongs to a
// kept-out window. Always 1; nothing visible changes.
FORNIX_API int __cdecl FornixExcludeFromSharing(HWND window, int level); // 9
FORNIX_API int __cdecl FornixIncludeInSharing(HWND window);              // 8
FORNIX_API int __cdecl FornixSkinChildWindow(HWND child);                // 53
}

// Paints the owner's client area in the background colour on WM_ERASEBKGND.
class CSkinBackgroundHelper
{
public:
    CSkinBackgroundHelper(HWND* owner, COLORREF colour) { FornixBackground_Construct(this, owner, colour); }
    ~CSkinBackgroundHelper() { FornixBackground_Destruct(this); }
    CSkinBackgroundHelper(const CSkinBackgroundHelper&) = delete;
    CSkinBackgroundHelper& operator=(const CSkinBackgroundHelper&) = delete;

    // 1 when the background was painted (wParam is the device context), else 0.
    LRESULT OnEraseBackground(UINT message, WPARAM wParam, LPARAM lParam, BOOL handled)
    {
        return FornixBackground_OnEraseBkgnd(this, message, wParam, lParam, handled);
    }

    void* m_pSkinState = nullptr; // the library's
};

// Answers WM_CTLCOLORBTN, WM_CTLCOLORSTATIC and WM_CTLCOLORDLG with a brush of
// its colour (and that colour as the text background); clears the handled
// flag for anything else.
class CSkinCtlColorHelper
{
public:
    CSkinCtlColorHelper(HWND* owner, COLORREF colour) { FornixCtlColor_Construct(this, owner, colour); }
    ~CSkinCtlColorHelper() { FornixCtlColor_Destruct(this); }
    CSkinCtlColorHelper(const CSkinCtlColorHelper&) = delete;
    CSkinCtlColorHelper& operator=(const CSkinCtlColorHelper&) = delete;

    LRESULT OnCtlColor(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
    {
        return FornixCtlColor_OnCtlColor(this, message, wParam, lParam, handled);
    }

    void* m_pSkinState = nullptr;
};

// Draws the owner's non-client area: border and caption band in the active
// or inactive colour, the title in white, and a close box that sends
// WM_SYSCOMMAND SC_CLOSE. Messages it does not need are left to the owner.
class CSkinFrameHelper
{
public:
    CSkinFrameHelper(HWND* owner, COLORREF active, COLORREF inactive)
    {
        FornixFrame_Construct(this, owner, active, inactive);
    }
    ~CSkinFrameHelper() { FornixFrame_Destruct(this); }
    CSkinFrameHelper(const CSkinFrameHelper&) = delete;
    CSkinFrameHelper& operator=(const CSkinFrameHelper&) = delete;

    // Non-zero while skinning is on; the handlers below apply only then.
    BOOL IsSkinning() { return FornixFrame_IsSkinning(this); }

#define FORNIX_FRAME_MEMBER(member, entry) \
    LRESULT member(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) \
    { \
        return entry(this, message, wParam, lParam, handled); \
    }
    FORNIX_FRAME_MEMBER(OnNcActivate, FornixFrame_OnNcActivate)
    FORNIX_FRAME_MEMBER(OnNcPaint, FornixFrame_OnNcPaint)
    FORNIX_FRAME_MEMBER(OnSetText, FornixFrame_OnSetText)
    FORNIX_FRAME_MEMBER(OnNcHitTest, FornixFrame_OnNcHitTest)
    FORNIX_FRAME_MEMBER(OnNcMouseMove, FornixFrame_OnNcMouseMove)
    FORNIX_FRAME_MEMBER(OnNcCalcSize, FornixFrame_OnNcCalcSize)
    FORNIX_FRAME_MEMBER(OnNcLButtonDown, FornixFrame_OnNcLButtonDown)
    FORNIX_FRAME_MEMBER(OnNcLButtonUp, FornixFrame_OnNcLButtonUp)
    FORNIX_FRAME_MEMBER(OnNcRButtonDown, FornixFrame_OnNcRButtonDown)
    FORNIX_FRAME_MEMBER(OnNcRButtonUp, FornixFrame_OnNcRButtonUp)
    FORNIX_FRAME_MEMBER(OnNcLButtonDblClk, FornixFrame_OnNcLButtonDblClk)
    FORNIX_FRAME_MEMBER(OnNcMouseLeave, FornixFrame_OnNcMouseLeave)
    FORNIX_FRAME_MEMBER(OnNcMouseHover, FornixFrame_OnNcMouseHover)
    FORNIX_FRAME_MEMBER(OnSize, FornixFrame_OnSize)
    FORNIX_FRAME_MEMBER(OnActivate, FornixFrame_OnActivate)
    FORNIX_FRAME_MEMBER(OnShowWindow, FornixFrame_OnShowWindow)
    FORNIX_FRAME_MEMBER(OnSetCursor, FornixFrame_OnSetCursor)
    FORNIX_FRAME_MEMBER(OnInitMenu, FornixFrame_OnInitMenu)
    FORNIX_FRAME_MEMBER(OnSkinRepaint, FornixFrame_OnSkinRepaint)
    FORNIX_FRAME_MEMBER(OnSysCommand, FornixFrame_OnSysCommand)
#undef FORNIX_FRAME_MEMBER

    void* m_pSkinState = nullptr;
};

// A push button drawn by the library. The client makes the window (any
// class whose procedure ends in "BUTTON"'s) and stores its handle in m_hWnd;
// the first setter that finds the window takes over its drawing (it becomes
// owner-drawn, painted here on WM_PAINT and on the reflected WM_DRAWITEM).
class CVlmBmpButton
{
public:
    CVlmBmpButton() { FornixBmpButton_Construct(this); }
    ~CVlmBmpButton() { FornixBmpButton_Destruct(this); }
    CVlmBmpButton(const CVlmBmpButton&) = delete;
    CVlmBmpButton& operator=(const CVlmBmpButton&) = delete;

    // FORNIX_BUTTON_TEXT or FORNIX_BUTTON_IMAGE.
    void SetDrawKind(int kind) { FornixBmpButton_SetDrawKind(this, kind); }
    // Whether the button shows the keyboard focus.
    void SetFocusFrame(int on) { FornixBmpButton_SetFocusFrame(this, on); }
    // The images of an image button (not owned; the caller keeps them alive).
    void SetFirstImage(HBITMAP image) { FornixBmpButton_SetFirstImage(this, image); }
    void SetSecondImage(HBITMAP image) { FornixBmpButton_SetSecondImage(this, image); }
    // The active mark: a text button's face in the skin's colour, an image
    // button's second image. Callable from any thread.
    void SetActive(int active) { FornixBmpButton_SetActive(this, active); }

    HWND m_hWnd = nullptr;
    void* m_pSkinState = nullptr;
};

// A combo box of the class "Vlm_ComboBox" (a superclass of "COMBOBOX" with a
// border in the skin's colour), registered for every module by the first
// construction. The client makes the window and keeps its handle in m_hWnd.
class CVlmComboBox
{
public:
    CVlmComboBox() { FornixComboBox_Construct(this); }
    ~CVlmComboBox() { FornixComboBox_Destruct(this); }
    CVlmComboBox(const CVlmComboBox&) = delete;
    CVlmComboBox& operator=(const CVlmComboBox&) = delete;

    HWND m_hWnd = nullptr;
};
