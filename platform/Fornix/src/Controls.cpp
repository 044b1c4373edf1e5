// The library's controls: bitmap buttons drawn by the skin over a client's
// "BUTTON" window, and the "Vlm_ComboBox" superclass of "COMBOBOX". Called
// on the window's thread, except the buttons' active mark (any thread: it
// stores a word and invalidates).
#include "FornixInternal.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

// Pixels of this colour in a button image are not drawn.
constexpr COLORREF kImageMask = 0xFF00FF;
constexpr UINT_PTR kButtonSubclassId = 0x466E78; // "Fnx"
// The parent's WM_DRAWITEM sent back to the control, offset by 0x2000 as ATL and MFC reflect
// messages.
constexpr UINT kReflectedDrawItem = 0x2000 + WM_DRAWITEM;

// Held through the button's m_pSkinState and also passed to ButtonProc as subclass data, so it
// must stay at one address and outlive the subclass.
struct ButtonSkin {
    // Set only once the subclass is installed and null again after WM_NCDESTROY, so a later window
    // can be taken over.
    HWND window = nullptr; // the window whose drawing we took over
    int kind = FORNIX_BUTTON_TEXT;
    int focusFrame = 0;
    HBITMAP images[2] = {};
    std::atomic<int> active{0};
};

ButtonSkin* State(CVlmBmpButton* button)
{
    return static_cast<ButtonSkin*>(button->m_pSkinState);
}

// Centres the image unscaled; a null or invalid bitmap draws nothing. On a face from 0 to 100 a 20
// pixel wide image starts at (0 + 100 - 20) / 2 = 40, or 41 while pressed.
void PaintImage(HDC dc, const RECT& face, HBITMAP image, int shift)
{
    BITMAP info = {};
    if (!image || !GetObjectW(image, sizeof info, &info))
        return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, image);
    const int x = (face.left + face.right - info.bmWidth) / 2 + shift;
    const int y = (face.top + face.bottom - info.bmHeight) / 2 + shift;
    GdiTransparentBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight, kImageMask);
    // The bitmap must leave the DC before the DC goes: it belongs to the client, and a bitmap can
    // be selected into only one DC at a time.
    SelectObject(source, old);
    DeleteDC(source);
}

void PaintText(HDC dc, HWND window, RECT face, bool active, int shift)
{
    wchar_t text[128] = L"";
    GetWindowTextW(window, text, 128);
    OffsetRect(&face, shift, shift);
    SetBkMode(dc, TRANSPARENT);
    COLORREF colour = active ? kSkinCaptionText : kSkinText;
    // Disabled wins over active, so a disabled button never shows the active text colour.
    if (!IsWindowEnabled(window))
        colour = kSkinDisabledText;
    SetTextColor(dc, colour);
    // WM_GETFONT answers null when no font was set on the control.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, text, -1, &face, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SelectObject(dc, oldFont);
}

void PaintButton(const ButtonSkin& skin, HWND window, HDC dc, bool pressed)
{
    RECT face = {};
    GetClientRect(window, &face);
    const bool active = skin.active.load() != 0;
    // Only a text button changes its face when active; an image button keeps the plain face and
    // swaps its picture below.
    const bool textActive = active && skin.kind == FORNIX_BUTTON_TEXT;
    HBRUSH fill = CreateSolidBrush(textActive ? kSkinAccent : kSkinFace);
    FillRect(dc, &face, fill);
    DeleteObject(fill);
    HBRUSH border = CreateSolidBrush(kSkinAccent);
    FrameRect(dc, &face, border);
    DeleteObject(border);
    const int shift = pressed ? 1 : 0;
    if (skin.kind == FORNIX_BUTTON_IMAGE)
        PaintImage(dc, face, active && skin.images[1] ? skin.images[1] : skin.images[0], shift);
    else
        PaintText(dc, window, face, textActive, shift);
    // Drawn last, over the fresh face: DrawFocusRect inverts by XOR, so a second call on the same
    // pixels would erase the frame.
    if (skin.focusFrame && GetFocus() == window) {
        InflateRect(&face, -3, -3);
        DrawFocusRect(dc, &face);
    }
}

// WM_PAINT carries no button state, so it is asked for here; the reflected draw item brings its
// own in itemState.
bool IsPressed(HWND window)
{
    return (SendMessageW(window, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data)
{
    auto* skin = reinterpret_cast<ButtonSkin*>(data);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintButton(*skin, window, dc, IsPressed(window));
        EndPaint(window, &paint);
        return 0;
    }
    // Claims the erase, since PaintButton fills the whole client area and a separate erase would
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    case kReflectedDrawItem: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        PaintButton(*skin, window, item->hDC, (item->itemState & ODS_SELECTED) != 0);
        return TRUE;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case BM_SETSTATE:
        // An owner-drawn button asks its parent to draw these changes; the
        // skin does not count on the parent reflecting that back.
        InvalidateRect(window, nullptr, FALSE);
        // InvalidateRect only marks the area, so painting normally comes after DefSubclassProc
        // below has handled the message.
        break;
    case WM_NCDESTROY:
        // The last message the window gets: the subclass comes off here, and the cleared handle
        // tells the destructor there is nothing left to detach.
        RemoveWindowSubclass(window, ButtonProc, id);
        skin->window = nullptr;
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// Takes over the drawing of the button's window the first time one is there.
void Attach(CVlmBmpButton* button, ButtonSkin& skin)
{
    HWND window = button->m_hWnd;
    // Nothing to do before the client has made its window or once that window is already taken
    // over.
    if (!window || skin.window == window || !IsWindow(window))
        return;
    // SetWindowSubclass cannot work across threads. A SetActive from another thread therefore just
    // stores and invalidates, and a later setter on the window's own thread attaches.
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    // The button type is a number in the low four bits, not a set of flags, so the old one is
    // cleared first: style 0x50010001 becomes 0x5001000B.
    SetWindowLongPtrW(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    if (SetWindowSubclass(window, ButtonProc, kButtonSubclassId, reinterpret_cast<DWORD_PTR>(&skin)))
        skin.window = window;
}

void Changed(CVlmBmpButton* button)
{
    if (button->m_hWnd)
        InvalidateRect(button->m_hWnd, nullptr, FALSE);
}

// ---- Combo box ----

WNDPROC g_comboBaseProc = nullptr;

// The original procedure paints first and the border goes on top. Its painting has already
// validated the window, so the border needs GetDC rather than another BeginPaint.
LRESULT CALLBACK ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcW(g_comboBaseProc, window, message, wParam, lParam);
    if (message == WM_PAINT) {
        HDC dc = GetDC(window);
        RECT frame = {};
        GetClientRect(window, &frame);
        HBRUSH border = CreateSolidBrush(kSkinAccent);
        FrameRect(dc, &frame, border);
        DeleteObject(border);
        ReleaseDC(window, dc);
    }
    return result;
}

// Finds the module from the address of a function inside it; the reference count is left alone, so
// the handle must not be freed.
HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ComboProc), &module);
    return module;
}

// A class for every module of the process, so that clients create it with
// their own instance handle.
void RegisterComboClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        // Starts from COMBOBOX's own class data, which keeps the extra window bytes its procedure
        // relies on.
        if (!GetClassInfoExW(nullptr, L"COMBOBOX", &wc))
            return;
        // Stored before the class is registered, because ComboProc forwards every message to it
        // from a window's first one on.
        g_comboBaseProc = wc.lpfnWndProc;
        wc.lpfnWndProc = ComboProc;
        wc.hInstance = ThisModule();
        wc.lpszClassName = L"Vlm_ComboBox";
        wc.style |= CS_GLOBALCLASS;
        RegisterClassExW(&wc);
    });
}

} // namespace

void __cdecl FornixBmpButton_Construct(CVlmBmpButton* button)
{
    LogCall(ORD_BMP_BUTTON_CONSTRUCT, button, nullptr);
    // A failed allocation leaves a null state, which the setters check for and then do nothing.
    button->m_pSkinState = new (std::nothrow) ButtonSkin;
}

void __cdecl FornixBmpButton_Destruct(CVlmBmpButton* button)
{
    ButtonSkin* skin = State(button);
    LogCall(ORD_BMP_BUTTON_DESTRUCT, button, button->m_hWnd);
    // The window may outlive the button object. Its subclass holds a pointer to this state, so it
    // has to come off before the delete or the next message would read freed memory.
    if (skin && skin->window && IsWindow(skin->window))
        RemoveWindowSubclass(skin->window, ButtonProc, kButtonSubclassId);
    delete skin;
    button->m_pSkinState = nullptr;
}

namespace {

// A setter's common path: logged, the change made, the window taken over
// when it is there, and drawn again.
template <class Change>
void UpdateButton(CVlmBmpButton* button, int ordinal, INT_PTR value, Change change)
{
    // Logged ahead of the state check, so the call is recorded even when there is no state to
    // change.
    LogCall(ordinal, button, button->m_hWnd, 0, value);
    ButtonSkin* skin = State(button);
    if (!skin)
        return;
    // The change comes before the takeover and the redraw, so the next paint already shows the new
    // value.
    change(*skin);
    Attach(button, *skin);
    Changed(button);
}

} // namespace

void __cdecl FornixBmpButton_SetDrawKind(CVlmBmpButton* button, int kind)
{
    UpdateButton(button, ORD_BMP_BUTTON_KIND, kind, [kind](ButtonSkin& skin) {
        // Any kind other than FORNIX_BUTTON_IMAGE falls back to text: 5 stays 5, while 4 becomes
        // 3.
        skin.kind = kind == FORNIX_BUTTON_IMAGE ? FORNIX_BUTTON_IMAGE : FORNIX_BUTTON_TEXT;
    });
}

void __cdecl FornixBmpButton_SetFocusFrame(CVlmBmpButton* button, int on)
{
    UpdateButton(button, ORD_BMP_BUTTON_FOCUS_FRAME, on, [on](ButtonSkin& skin) { skin.focusFrame = on; });
}

void __cdecl FornixBmpButton_SetFirstImage(CVlmBmpButton* button, HBITMAP image)
{
    UpdateButton(button, ORD_BMP_BUTTON_FIRST_IMAGE, reinterpret_cast<INT_PTR>(image),
                 [image](ButtonSkin& skin) { skin.images[0] = image; });
}

void __cdecl FornixBmpButton_SetSecondImage(CVlmBmpButton* button, HBITMAP image)
{
    UpdateButton(button, ORD_BMP_BUTTON_SECOND_IMAGE, reinterpret_cast<INT_PTR>(image),
                 [image](ButtonSkin& skin) { skin.images[1] = image; });
}

void __cdecl FornixBmpButton_SetActive(CVlmBmpButton* button, int active)
{
    // The atomic store lets another thread set the mark while the window's thread reads it in
    // PaintButton; any non-zero value is kept as 1.
    UpdateButton(button, ORD_BMP_BUTTON_ACTIVE, active, [active](ButtonSkin& skin) { skin.active = active ? 1 : 0; });
}

void __cdecl FornixComboBox_Construct(CVlmComboBox* combo)
{
    LogCall(ORD_COMBO_BOX_CONSTRUCT, combo, nullptr);
    // Done at construction so the class exists by the time the client creates its window.
    RegisterComboClass();
}

void __cdecl FornixComboBox_Destruct(CVlmComboBox* combo)
{
    // The window stays the client's to destroy, and the class stays registered for other combo
    // boxes.
    LogCall(ORD_COMBO_BOX_DESTRUCT, combo, combo->m_hWnd);
}
