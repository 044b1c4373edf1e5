// A hidden window that collects the WM_COMMAND notifications a controller
// posts to it, for the thread that made it.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

using Posted = std::vector<std::pair<WPARAM, LPARAM>>;

class NotificationWindow
{
public:
    NotificationWindow()
        : m_hwnd(CreateWindowExW(0, L"STATIC", L"notify", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr))
    {
    }
    ~NotificationWindow() { DestroyWindow(m_hwnd); }
    NotificationWindow(const NotificationWindow&) = delete;
    NotificationWindow& operator=(const NotificationWindow&) = delete;
    HWND Handle() const { return m_hwnd; }

    // (id, lParam) of each WM_COMMAND waiting for the window, in order.
    Posted Take()
    {
        Posted posted;
        MSG msg;
        while (PeekMessageW(&msg, m_hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            posted.emplace_back(msg.wParam, msg.lParam);
        return posted;
    }

private:
    HWND m_hwnd;
};
