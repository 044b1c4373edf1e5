/*
 * Queues events from any thread and wakes the owner's message loop with a posted message, on which
 * WindowProc calls the handler. The handler then empties the queue with Take and works on the
 * events outside the lock. Create must come first, on the thread whose loop will run; Destroy cuts
 * the window off from Post and from the handler before the window goes. The windows share one
 * class, counted in g_windows under g_classLock.
 */
#include "DvSinkWindow.h"

#include "DvTrace.h"

namespace dv {

namespace {

constexpr UINT kEventsMessage = WM_APP + 0x4456;
constexpr UINT_PTR kReconnectTimer = 1;
constexpr const wchar_t* kWindowClass = L"DrumvelSessionSink";

// The class is registered while any window of it exists and unregistered
// with the last one, so that the library can be unloaded and loaded again
// at another address.
std::mutex g_classLock;
int g_windows = 0;

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    // The address of this function finds the module that holds it, be it a DLL or the program. The
    // reference count is left alone, so nothing has to be released.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

bool AddWindowOfClass(WNDPROC procedure)
{
    std::lock_guard<std::mutex> guard(g_classLock);
    if (g_windows == 0) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ThisModule();
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    ++g_windows;
    return true;
}

void RemoveWindowOfClass()
{
    std::lock_guard<std::mutex> guard(g_classLock);
    if (--g_windows == 0)
        UnregisterClassW(kWindowClass, ThisModule());
}

} // namespace

CDvSinkWindow::~CDvSinkWindow()
{
    Destroy();
}

bool CDvSinkWindow::Create(IDvEventHandler* handler)
{
    if (!AddWindowOfClass(&WindowProc))
        return false;
    m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
    if (!m_window) {
        // The count was already raised, so it is given back.
        RemoveWindowOfClass();
        return false;
    }
    // Set only now: messages sent during CreateWindowExW find no handler and go to DefWindowProcW.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
    m_ownerThread = GetCurrentThreadId();
    return true;
}

void CDvSinkWindow::Destroy()
{
    HWND window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Taken under the lock, so a later Post sees null and fails, and a second Destroy returns
        // early.
        window = m_window;
        m_window = nullptr;
    }
    if (!window)
        return;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    RemoveWindowOfClass();
}

bool CDvSinkWindow::Post(DvEvent&& event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A null window would make PostMessage post to the calling thread.
    if (!m_window)
        return false;
    m_queue.push_back(std::move(event));
    // One message serves the whole queue: three events before the next Take cost one PostMessageW.
    // If the post fails, m_posted stays false and the next Post tries again.
    if (m_posted)
        return true;
    m_posted = PostMessageW(m_window, kEventsMessage, 0, 0) != 0;
    if (!m_posted)
        Trace(0, "cannot post to the session's window (%lu)", GetLastError());
    return m_posted;
}

std::deque<DvEvent> CDvSinkWindow::Take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::deque<DvEvent> taken;
    taken.swap(m_queue);
    // Cleared together with the queue, so an event that comes after this gets a message of its
    // own.
    m_posted = false;
    return taken;
}

void CDvSinkWindow::StartTimer(UINT milliseconds)
{
    SetTimer(m_window, kReconnectTimer, milliseconds, nullptr);
}

void CDvSinkWindow::StopTimer()
{
    KillTimer(m_window, kReconnectTimer);
}

void CDvSinkWindow::OnLinkFrame(uint32_t generation, DvFrame&& frame)
{
    DvEvent event;
    event.kind = DvEvent::FRAME;
    event.generation = generation;
    event.frame = std::move(frame);
    Post(std::move(event));
}

void CDvSinkWindow::OnLinkClosed(uint32_t generation, bool neverOpened)
{
    DvEvent event;
    event.kind = DvEvent::LINK_CLOSED;
    event.generation = generation;
    event.neverOpened = neverOpened;
    Post(std::move(event));
}

LRESULT CALLBACK CDvSinkWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto handler = reinterpret_cast<IDvEventHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (handler && message == kEventsMessage) {
        // The handler may be gone when this returns, so it is not used afterwards.
        handler->OnEventsPosted();
        return 0;
    }
    if (handler && message == WM_TIMER && wParam == kReconnectTimer) {
        handler->OnTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace dv
