// A hidden window that collects the WM_COMMAND notifications a controller
// posts to it, for the thread that made it: those still waiting in the
// queue, and those a message pump of the test has already dispatched.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

using Posted = std::vector<std::pair<WPARAM, LPARAM>>;

class NotificationWindow
{
public:
    NotificationWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &NotificationWindow::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);  // fails harmlessly when the class exists
        m_hwnd = CreateWindowExW(0, kClassName, L"notify", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NotificationWindow() { DestroyWindow(m_hwnd); }
    NotificationWindow(const NotificationWindow&) = delete;
    NotificationWindow& operator=(const NotificationWindow&) = delete;
    HWND Handle() const { return m_hwnd; }

    // (id, lParam) of each WM_COMMAND posted to the window since the last
    // Take, in order.
    Posted Take()
    {
        MSG msg;
        while (PeekMessageW(&msg, m_hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            DispatchMessageW(&msg);
        Posted posted;
        posted.swap(m_posted);
        return posted;
    }

private:
    static constexpr const wchar_t* kClassName = L"VelmarTestNotificationWindow";

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<NotificationWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_COMMAND && self) {
            self->m_posted.emplace_back(wParam, lParam);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND m_hwnd = nullptr;
    Posted m_posted;
};
