// The three skin helpers: background, control colours and the frame. Each
// client object holds a pointer to its state here, made by the constructor
// entry and freed by the destructor entry. Called on the owner's thread.
#include "FornixInternal.h"

#include <new>

namespace {

// Fills window backgrounds, answers control-colour messages and paints the non-client area of a
// window. The constructors keep the address of the owner's HWND, not its value, and each call
// reads it anew, so the window may be created after the helper. Frame messages take one path:
// FrameHandler logs the call, lets a scripted answer win, and otherwise passes it to
// HandleFrameMessage, which paints, hit-tests or leaves the message to the owner through *handled.
// Caption, close box and hit test all derive from ClientInWindow, so what is drawn and what can be
// clicked stay in line.
struct BackgroundSkin {
    HWND* owner;
    HBRUSH brush;
};

// The reply to a control needs both values: the colour is set on its DC as the text background,
// and the brush is returned for the rest.
struct CtlColorSkin {
    HWND* owner;
    COLORREF colour;
    HBRUSH brush;
};

// isActive holds the state of the last WM_NCACTIVATE, so that a later WM_NCPAINT picks the
// matching colour; it starts as true.
struct FrameSkin {
    HWND* owner;
    COLORREF active;
    COLORREF inactive;
    bool isActive;
};

// The HWND variable behind owner must stay valid as long as the helper does, since even the
// destructor entries read it for the log.
HWND OwnerWindow(HWND* owner)
{
    return owner ? *owner : nullptr;
}

template <class Skin>
Skin* State(void* state)
{
    return static_cast<Skin*>(state);
}

// The destructor entry of a helper whose state holds a brush.
template <class Skin, class Helper>
void DestroyBrushSkin(Helper* helper, int ordinal)
{
    Skin* skin = State<Skin>(helper->m_pSkinState);
    LogCall(ordinal, helper, skin ? OwnerWindow(skin->owner) : nullptr);
    if (skin)
        DeleteObject(skin->brush);
    delete skin;
    // With the pointer cleared, a second destructor call finds no state and only logs.
    helper->m_pSkinState = nullptr;
}

// ---- The skinned frame ----

// The client rectangle in window coordinates.
RECT ClientInWindow(HWND window)
{
    RECT frame = {};
    RECT client = {};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    // Mapping two points turns both corners into screen coordinates; taking off the window's
    // origin then gives window coordinates. For a window at (100, 100) whose client area starts at
    // screen (108, 131), the result starts at (8, 31).
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    OffsetRect(&client, -frame.left, -frame.top);
    return client;
}

bool HasCaption(HWND window)
{
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so a plain test for nonzero
    // would also accept a window that has just a border.
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

// The caption band (window coordinates): above the client area, inside the border.
RECT CaptionBand(HWND window)
{
    RECT client = ClientInWindow(window);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    return RECT{client.left, client.top - caption, client.right, client.top};
}

// The close box: a square at the right end of the caption band; empty
// without a caption or a system menu.
RECT CloseBox(HWND window)
{
    if (!HasCaption(window) || !(GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU))
        return RECT{};
    RECT band = CaptionBand(window);
    // Two pixels stay free on each side. A band 23 high that ends at x = 400 gives a side of 19
    // and a box from x = 379 to 398.
    const int side = band.bottom - band.top - 4;
    return RECT{band.right - side - 2, band.top + 2, band.right - 2, band.top + 2 + side};
}

void PaintCloseBox(HDC dc, const RECT& box)
{
    HPEN pen = CreatePen(PS_SOLID, 1, kSkinCaptionText);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    MoveToEx(dc, box.left + 3, box.top + 3, nullptr);
    LineTo(dc, box.right - 3, box.bottom - 3);
    // LineTo leaves out its end point. This stroke runs leftwards from right - 4 and aims at left
    // + 2, so its last pixel is at left + 3 and it mirrors the first stroke.
    MoveToEx(dc, box.right - 4, box.top + 3, nullptr);
    LineTo(dc, box.left + 2, box.bottom - 3);
    // The pen must be out of the DC before it is deleted, so the old objects go back first.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void PaintFrame(const FrameSkin& skin, HWND window)
{
    HDC dc = GetWindowDC(window);
    if (!dc)
        return;
    RECT whole = {};
    GetWindowRect(window, &whole);
    // The origin of a window DC is the window's top left corner, so the rectangle is moved to (0,
    // 0).
    OffsetRect(&whole, -whole.left, -whole.top);
    RECT client = ClientInWindow(window);
    // A window DC covers the client area too; clipping it out keeps the fill from wiping what the
    // owner drew there.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    HBRUSH brush = CreateSolidBrush(skin.isActive ? skin.active : skin.inactive);
    FillRect(dc, &whole, brush);
    DeleteObject(brush);
    if (HasCaption(window)) {
        RECT text = CaptionBand(window);
        RECT box = CloseBox(window);
        text.left += 4;
        // An empty box has right equal to left; the title then keeps the full width of the band.
        if (box.right > box.left)
            text.right = box.left - 2;
        wchar_t title[256] = L"";
        GetWindowTextW(window, title, 256);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kSkinCaptionText);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        // DT_NOPREFIX shows an ampersand in the title as it is, instead of underlining the next
        // character.
        DrawTextW(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        if (box.right > box.left)
            PaintCloseBox(dc, box);
    }
    ReleaseDC(window, dc);
}

bool InCloseBox(HWND window, LPARAM screenPoint)
{
    RECT frame = {};
    GetWindowRect(window, &frame);
    // The casts to short keep the sign. On a monitor left of the primary one, x = -10 arrives as
    // 0xFFF6 and would otherwise read as 65526.
    POINT at = {static_cast<short>(LOWORD(screenPoint)) - frame.left,
                static_cast<short>(HIWORD(screenPoint)) - frame.top};
    RECT box = CloseBox(window);
    // PtInRect is false for an empty rectangle, so a window without a close box needs no check of
    // its own.
    return PtInRect(&box, at) != FALSE;
}

// What the skin does with one message; clears *handled for what it leaves
// to the owner.
LRESULT HandleFrameMessage(FrameSkin& skin, HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
{
    switch (message) {
    case WM_NCPAINT:
    case WM_FORNIX_SKIN_REPAINT:
        PaintFrame(skin, window);
        return 0;
    case WM_NCACTIVATE:
        skin.isActive = wParam != FALSE;
        PaintFrame(skin, window);
        // TRUE lets the change go ahead; on deactivation, FALSE would ask the system to keep the
        // window active.
        return TRUE;
    case WM_SETTEXT:
        // The owner's default handling sets the text and paints a plain
        // caption; the skin paints over it once that is done.
        PostMessageW(window, WM_FORNIX_SKIN_REPAINT, 0, 0);
        break;
    case WM_NCHITTEST:
        if (InCloseBox(window, lParam))
            return HTCLOSE;
        break;
    case WM_NCLBUTTONDOWN:
        // HTCLOSE comes from the hit test above. Taking the press keeps the default handling from
        // tracking the button itself and swallowing the release that closes the window below.
        if (wParam == HTCLOSE)
            return 0;
        break;
    case WM_NCLBUTTONUP:
        if (wParam == HTCLOSE) {
            // Posted rather than sent, so this call has returned before the owner acts on the
            // close and perhaps destroys the window and its helper.
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, lParam);
            return 0;
        }
        break;
    default:
        break;
    }
    *handled = FALSE;
    return 0;
}

LRESULT FrameHandler(int ordinal, CSkinFrameHelper* helper, UINT message, WPARAM wParam, LPARAM lParam,
                     BOOL* handled)
{
    FrameSkin* skin = helper ? State<FrameSkin>(helper->m_pSkinState) : nullptr;
    HWND window = skin ? OwnerWindow(skin->owner) : nullptr;
    LogCall(ordinal, helper, window, message, static_cast<INT_PTR>(wParam), lParam);
    // A caller may pass no flag; the local one stands in so that the code below can write to it
    // unchecked.
    BOOL ignored = TRUE;
    if (!handled)
        handled = &ignored;
    LRESULT result = 0;
    // The script is asked before the state and the window are checked, so a test gets its answer
    // even without a live window.
    if (ScriptedFrameAnswer(message, handled, &result))
        return result;
    if (!skin || !IsWindow(window)) {
        *handled = FALSE;
        return 0;
    }
    *handled = TRUE;
    return HandleFrameMessage(*skin, window, message, wParam, lParam, handled);
}

} // namespace

// ---- Background ----

void __cdecl FornixBackground_Construct(CSkinBackgroundHelper* helper, HWND* owner, COLORREF colour)
{
    LogCall(ORD_BACKGROUND_CONSTRUCT, helper, OwnerWindow(owner), 0, static_cast<INT_PTR>(colour));
    // If the allocation fails the state stays null, and the other background entries then act as
    // if there were no skin.
    helper->m_pSkinState = new (std::nothrow) BackgroundSkin{owner, CreateSolidBrush(colour)};
}

void __cdecl FornixBackground_Destruct(CSkinBackgroundHelper* helper)
{
    DestroyBrushSkin<BackgroundSkin>(helper, ORD_BACKGROUND_DESTRUCT);
}

LRESULT __cdecl FornixBackground_OnEraseBkgnd(CSkinBackgroundHelper* helper, UINT message, WPARAM wParam,
                                             LPARAM lParam, BOOL)
{
    BackgroundSkin* skin = State<BackgroundSkin>(helper->m_pSkinState);
    HWND window = skin ? OwnerWindow(skin->owner) : nullptr;
    LogCall(ORD_ERASE_BACKGROUND, helper, window, message, static_cast<INT_PTR>(wParam), lParam);
    HDC dc = reinterpret_cast<HDC>(wParam);
    RECT client = {};
    // GetClientRect fails for a null or destroyed window, so that needs no separate check. A
    // result of 0 says the background was not erased.
    if (!skin || !dc || !GetClientRect(window, &client))
        return 0;
    FillRect(dc, &client, skin->brush);
    return 1;
}

// ---- Control colours ----

void __cdecl FornixCtlColor_Construct(CSkinCtlColorHelper* helper, HWND* owner, COLORREF colour)
{
    LogCall(ORD_CTL_COLOR_CONSTRUCT, helper, OwnerWindow(owner), 0, static_cast<INT_PTR>(colour));
    helper->m_pSkinState = new (std::nothrow) CtlColorSkin{owner, colour, CreateSolidBrush(colour)};
}

void __cdecl FornixCtlColor_Destruct(CSkinCtlColorHelper* helper)
{
    DestroyBrushSkin<CtlColorSkin>(helper, ORD_CTL_COLOR_DESTRUCT);
}

LRESULT __cdecl FornixCtlColor_OnCtlColor(CSkinCtlColorHelper* helper, UINT message, WPARAM wParam, LPARAM lParam,
                                         BOOL* handled)
{
    CtlColorSkin* skin = State<CtlColorSkin>(helper->m_pSkinState);
    LogCall(ORD_CTL_COLOR, helper, skin ? OwnerWindow(skin->owner) : nullptr, message, static_cast<INT_PTR>(wParam),
            lParam);
    const bool ours = message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORDLG;
    // *handled is written only on a refusal; when the brush is returned it keeps the value the
    // caller gave it.
    if (!skin || !ours || !CtlColorAnswers()) {
        if (handled)
            *handled = FALSE;
        return 0;
    }
    SetBkColor(reinterpret_cast<HDC>(wParam), skin->colour);
    // The brush still belongs to the helper and is returned again on later calls, so the receiver
    // must not delete it.
    return reinterpret_cast<LRESULT>(skin->brush);
}

// ---- Frame ----

void __cdecl FornixFrame_Construct(CSkinFrameHelper* helper, HWND* owner, COLORREF active, COLORREF inactive)
{
    LogCall(ORD_FRAME_CONSTRUCT, helper, OwnerWindow(owner), 0, static_cast<INT_PTR>(active),
            static_cast<INT_PTR>(inactive));
    helper->m_pSkinState = new (std::nothrow) FrameSkin{owner, active, inactive, true};
}

void __cdecl FornixFrame_Destruct(CSkinFrameHelper* helper)
{
    FrameSkin* skin = State<FrameSkin>(helper->m_pSkinState);
    LogCall(ORD_FRAME_DESTRUCT, helper, skin ? OwnerWindow(skin->owner) : nullptr);
    delete skin;
    helper->m_pSkinState = nullptr;
}

BOOL __cdecl FornixFrame_IsSkinning(CSkinFrameHelper* helper)
{
    FrameSkin* skin = State<FrameSkin>(helper->m_pSkinState);
    LogCall(ORD_FRAME_GATE, helper, skin ? OwnerWindow(skin->owner) : nullptr);
    return skin && SkinningOn();
}

// The entries differ only in the ordinal they log. What happens depends on the message passed in,
// not on which entry received it.
#define FORNIX_FRAME_ENTRY(name, ordinal) \
    LRESULT __cdecl name(CSkinFrameHelper* helper, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) \
    { \
        return FrameHandler(ordinal, helper, message, wParam, lParam, handled); \
    }
FORNIX_FRAME_ENTRY(FornixFrame_OnNcActivate, 2179)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcPaint, 2194)
FORNIX_FRAME_ENTRY(FornixFrame_OnSetText, 2316)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcHitTest, 2187)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcMouseMove, 2191)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcCalcSize, 2183)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcLButtonDown, 2203)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcLButtonUp, 2204)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcRButtonDown, 2208)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcRButtonUp, 2209)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcLButtonDblClk, 2188)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcMouseLeave, 2190)
FORNIX_FRAME_ENTRY(FornixFrame_OnNcMouseHover, 2189)
FORNIX_FRAME_ENTRY(FornixFrame_OnSize, 2337)
FORNIX_FRAME_ENTRY(FornixFrame_OnActivate, 1830)
FORNIX_FRAME_ENTRY(FornixFrame_OnShowWindow, 2319)
FORNIX_FRAME_ENTRY(FornixFrame_OnSetCursor, 2294)
FORNIX_FRAME_ENTRY(FornixFrame_OnInitMenu, 2051)
FORNIX_FRAME_ENTRY(FornixFrame_OnSkinRepaint, 2305)
FORNIX_FRAME_ENTRY(FornixFrame_OnSysCommand, 2359)
#undef FORNIX_FRAME_ENTRY
