// The host's window thread: a window on a thread of its own, whose handler
// runs the host's reaction to a message a host sink sends it. SendMessage
// waits for the handler, as a host that hands a sink call over to its
// window thread does. The thread ends with the object, within a bounded
// wait (BoundedThread); one stuck in the handler is left.
#pragma once

#include "BoundedThread.h"

#include <windows.h>

#include <functional>
#include <memory>

class HostWindowThread
{
public:
    explicit HostWindowThread(std::function<void()> onMessage) : m_state(std::make_shared<State>())
    {
        m_state->onMessage = std::move(onMessage);
        std::shared_ptr<State> state = m_state;
        m_thread = std::make_unique<BoundedThread>([state] { Pump(*state); });
        WaitForSingleObject(m_state->ready, kReadyMs);
    }
    ~HostWindowThread()
    {
        if (m_state->window)
            PostMessageW(m_state->window, WM_CLOSE, 0, 0);
        m_thread->Ended(kEndMs);
    }
    HostWindowThread(const HostWindowThread&) = delete;
    HostWindowThread& operator=(const HostWindowThread&) = delete;

    HWND Handle() const { return m_state->window; }
    // From another thread: returns once the handler is done, or has replied.
    void Send() const { SendMessageW(m_state->window, kRunMessage, 0, 0); }
    // Whether the handler ran to its end within ms.
    bool HandlerDone(DWORD ms) const { return WaitForSingleObject(m_state->done, ms) == WAIT_OBJECT_0; }

private:
    static constexpr UINT kRunMessage = WM_APP + 0x51;
    static constexpr DWORD kReadyMs = 5000;
    static constexpr DWORD kEndMs = 2000;

    struct State {
        std::function<void()> onMessage;
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HWND window = nullptr;
        ~State()
        {
            CloseHandle(ready);
            CloseHandle(done);
        }
    };

    static void Pump(State& state)
    {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &HostWindowThread::WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"HostWindowThread";
        RegisterClassW(&windowClass);  // fails harmlessly when the class exists
        state.window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       windowClass.hInstance, nullptr);
        SetWindowLongPtrW(state.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        SetEvent(state.ready);
        MSG message;
        while (state.window && GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (state && message == kRunMessage) {
            state->onMessage();
            SetEvent(state->done);
            return 0;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    std::shared_ptr<State> m_state;
    std::unique_ptr<BoundedThread> m_thread;
};

// The controller's leave on a thread of its own while the host's window
// thread tears the controller down: success when both end within ms. When
// either is stuck the controller is let go, as the stuck threads still use it.
template <class Ctrl>
testing::AssertionResult LeaveAndTeardownEnd(std::unique_ptr<Ctrl>& ctrl, const HostWindowThread& window, DWORD ms)
{
    Ctrl* leaving = ctrl.get();
    BoundedThread leave([leaving] { leaving->OnLeaveSession(0, 0, 0); });
    const bool left = leave.Ended(ms);
    const bool tornDown = window.HandlerDone(ms);
    if (left && tornDown)
        return testing::AssertionSuccess();
    ctrl.release();
    return testing::AssertionFailure() << "the leave ended: " << left << ", the teardown ended: " << tornDown;
}
