/*
 * Runs the message map of the frame window. The skin's frame helper is offered each message first;
 * what it leaves reaches the switch, which erases the background, answers control colours, handles
 * a system close and refits the controller's window. Returning false sends the message on to the
 * procedure behind this one, so the host can still act on it.
 */
#include "VolumeFrameWnd.h"
#include "MMClientCtrlImpl.h"
#include "SkinFrameRouting.h"

namespace {

constexpr COLORREF kFrameBackground = 0xE7E7E7;
constexpr COLORREF kFrameColour = 0xCC6600;

} // namespace

// CWindowBase is the first base, so m_hWnd exists before the helpers take its address. They get
// the address because the window is attached only later.
CVolumeFrameWnd::CVolumeFrameWnd(CMMClientCtrlImpl* owner)
    : CSkinBackgroundHelper(&m_hWnd, kFrameBackground),
      CSkinFrameHelper(&m_hWnd, kFrameColour, kFrameColour),
      CSkinCtlColorHelper(&m_hWnd, kFrameBackground),
      m_pOwner(owner)
{
}

bool CVolumeFrameWnd::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                           DWORD mapId)
{
    if (mapId != 0)
        return false;
    if (RouteSkinFrameMessage(*this, message, wParam, lParam, result))
        return true;
    switch (message) {
    case WM_ERASEBKGND:
        result = OnEraseBackground(message, wParam, lParam, TRUE);
        return true;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
        BOOL handled = TRUE;
        result = OnCtlColor(message, wParam, lParam, &handled);
        return handled != FALSE;
    }
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam, result);
    case WM_SIZE:
        // The host sees the size change too.
        FitControllerWindow();
        return false;
    default:
        return false;
    }
}

// A close while the controller is initialised only hides the frame; after
// that the modal dialogs open on the frame end first and the close goes on
// to the host.
bool CVolumeFrameWnd::OnSysCommand(WPARAM command, LRESULT& result)
{
    // The system uses the low four bits of the command itself, so 0xF063 must still count as
    // SC_CLOSE (0xF060).
    if ((command & 0xFFF0) != SC_CLOSE || !m_pOwner)
        return false;
    if (m_pOwner->IsInitialised()) {
        ShowWindow(m_hWnd, SW_HIDE);
        result = 0;
        return true;
    }
    // A modal dialog disables its owner, so a disabled frame is the sign that one is open.
    if (!IsWindowEnabled(m_hWnd))
        EndOwnedDialogs(m_hWnd);
    return false;
}

void CVolumeFrameWnd::FitControllerWindow()
{
    HWND controller = m_pOwner ? m_pOwner->m_hWnd : nullptr;
    if (!controller || !IsWindow(controller))
        return;
    RECT frame = {};
    RECT current = {};
    GetClientRect(m_hWnd, &frame);
    GetClientRect(controller, &current);
    if (frame.right - frame.left == current.right - current.left &&
        frame.bottom - frame.top == current.bottom - current.top)
        return;
    MoveWindow(controller, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}
