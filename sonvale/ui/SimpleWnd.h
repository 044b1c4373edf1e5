// CSimpleWnd: holds the handle of one standard child control (slider, check
// box, group box) of the panel or the wizard. The control is destroyed with
// its parent; the holder never destroys it. Used on the parent's thread.
#pragma once

#include <windows.h>

class CSimpleWnd
{
public:
    // Creates the control at rect with id as its control id; the handle, or
    // null when creation failed or parent or instance is missing (nothing made).
    HWND Create(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect,
                HWND parent, UINT id, HINSTANCE instance, void* param);
    void EnableWindow(BOOL enable);
    // WM_SETFONT's result; 0 without a control.
    LRESULT SetFont(HFONT font, BOOL redraw);
    // 1 shows the control, any other value hides it.
    void Show(int show);

    HWND m_hWnd = nullptr;
};
