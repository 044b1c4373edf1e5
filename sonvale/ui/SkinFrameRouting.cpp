/*
 * Decides whether the skin's frame helper answers a window message. A table pairs message numbers
 * with helper methods; the matching one is called through its member pointer, and its answer is
 * passed on only while the handled flag stays set. When the function returns false, result is
 * untouched and the caller goes on with its own message map.
 */
#include "SkinFrameRouting.h"

namespace {

struct FrameRoute {
    UINT message;
    LRESULT (CSkinFrameHelper::*handler)(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
};

// A second entry for the same message would never run: the search ends at the first match, even
// when that handler declines.
const FrameRoute kFrameRoutes[] = {
    {WM_NCACTIVATE, &CSkinFrameHelper::OnNcActivate},
    {WM_NCPAINT, &CSkinFrameHelper::OnNcPaint},
    {WM_SETTEXT, &CSkinFrameHelper::OnSetText},
    {WM_NCHITTEST, &CSkinFrameHelper::OnNcHitTest},
    {WM_NCMOUSEMOVE, &CSkinFrameHelper::OnNcMouseMove},
    {WM_NCCALCSIZE, &CSkinFrameHelper::OnNcCalcSize},
    {WM_NCLBUTTONDOWN, &CSkinFrameHelper::OnNcLButtonDown},
    {WM_NCLBUTTONUP, &CSkinFrameHelper::OnNcLButtonUp},
    {WM_NCRBUTTONDOWN, &CSkinFrameHelper::OnNcRButtonDown},
    {WM_NCRBUTTONUP, &CSkinFrameHelper::OnNcRButtonUp},
    {WM_NCLBUTTONDBLCLK, &CSkinFrameHelper::OnNcLButtonDblClk},
    {WM_NCMOUSELEAVE, &CSkinFrameHelper::OnNcMouseLeave},
    {WM_NCMOUSEHOVER, &CSkinFrameHelper::OnNcMouseHover},
    {WM_SIZE, &CSkinFrameHelper::OnSize},
    {WM_ACTIVATE, &CSkinFrameHelper::OnActivate},
    {WM_SHOWWINDOW, &CSkinFrameHelper::OnShowWindow},
    {WM_SETCURSOR, &CSkinFrameHelper::OnSetCursor},
    {WM_INITMENU, &CSkinFrameHelper::OnInitMenu},
    {WM_FORNIX_SKIN_REPAINT, &CSkinFrameHelper::OnSkinRepaint},
    {WM_SYSCOMMAND, &CSkinFrameHelper::OnSysCommand},
};

} // namespace

bool RouteSkinFrameMessage(CSkinFrameHelper& frame, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    for (const FrameRoute& route : kFrameRoutes) {
        if (route.message != message)
            continue;
        if (!frame.IsSkinning())
            return false;
        // Starts as TRUE, so a handler has to clear it to leave the message to the owner.
        BOOL handled = TRUE;
        LRESULT answer = (frame.*route.handler)(message, wParam, lParam, &handled);
        if (!handled)
            return false;
        result = answer;
        return true;
    }
    return false;
}
