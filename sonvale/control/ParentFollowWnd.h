// CParentFollowWnd: the controller's child window in the host's window. It is
// created visible over the host's whole client area as it is at that moment;
// nothing moves it afterwards (the "Volume" frame refits it on the frame's
// own size changes). Each controller gives it its own message map.
// Created and used on the host's UI thread.
#pragma once

#include "WindowSupport.h"

class CParentFollowWnd : public CWindowBase
{
public:
    // 1 when the child window was created in host, else 0.
    int Create(HWND host);

protected:
    HWND m_hParentWnd = nullptr; // the host window
    RECT m_rcParent = {};        // the host's client rectangle at creation
};
