/*
 * Creates a child window over the host's client area, whose rectangle starts at 0,0 and so serves
 * unchanged as the child's position.
 */
#include "ParentFollowWnd.h"

namespace {

CWindowClassInfo g_parentFollowClass = VLM_WINDOW_CLASS;

constexpr DWORD kParentFollowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
static_assert(kParentFollowStyle == 0x56000000, "the controller window's style");

} // namespace

int CParentFollowWnd::Create(HWND host)
{
    m_hParentWnd = host;
    GetClientRect(host, &m_rcParent);
    return CWindowBase::Create(g_parentFollowClass, host, m_rcParent, nullptr, kParentFollowStyle) ? 1 : 0;
}
