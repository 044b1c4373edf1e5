/*
 * Creates one child control and changes its state through the handle Create stores; while that
 * handle is null the other methods do nothing.
 */
#include "SimpleWnd.h"

HWND CSimpleWnd::Create(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                        const RECT& rect, HWND parent, UINT id, HINSTANCE instance, void* param)
{
    if (!parent || !instance)
        return nullptr;
    // CreateWindowExW takes a width and height, so left 10 and right 110 become a width of 100.
    // For a child window the menu argument carries the control id.
    m_hWnd = CreateWindowExW(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                             instance, param);
    return m_hWnd;
}

void CSimpleWnd::EnableWindow(BOOL enable)
{
    if (m_hWnd)
        ::EnableWindow(m_hWnd, enable);
}

LRESULT CSimpleWnd::SetFont(HFONT font, BOOL redraw)
{
    if (!m_hWnd)
        return 0;
    return SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
}

void CSimpleWnd::Show(int show)
{
    if (m_hWnd)
        ShowWindow(m_hWnd, show == 1 ? SW_SHOW : SW_HIDE);
}
