// CDvSinkWindow: the hidden message-only window through which a session
// object moves everything that reaches it (hub frames, link ends, its own
// requests) onto the thread that created it, where the sink is called. The
// caller's message loop drives it. Post may be called from any thread;
// m_lock guards the queue and the window handle. The window, its timer and
// Take belong to the creating thread.
#pragma once

#include "DvLink.h"

#include <windows.h>

#include <deque>
#include <mutex>

namespace dv {

struct DvEvent {
    enum Kind { FRAME, LINK_CLOSED, START_JOIN, DESTROY };
    Kind kind = FRAME;
    uint32_t generation = 0;
    bool neverOpened = false;
    DvFrame frame;
};

class IDvEventHandler
{
public:
    // Events were posted; the handler takes them with Take. It may delete
    // itself (and the window) from here.
    virtual void OnEventsPosted() = 0;
    virtual void OnTimer() = 0;

protected:
    ~IDvEventHandler() = default;
};

class CDvSinkWindow : public IDvLinkSink
{
public:
    CDvSinkWindow() = default;
    ~CDvSinkWindow();
    CDvSinkWindow(const CDvSinkWindow&) = delete;
    CDvSinkWindow& operator=(const CDvSinkWindow&) = delete;

    // Makes the window on the calling thread; false when it cannot.
    bool Create(IDvEventHandler* handler);
    void Destroy();
    DWORD OwnerThread() const { return m_ownerThread; }

    // False when the window is gone (its thread ended).
    bool Post(DvEvent&& event);
    std::deque<DvEvent> Take();
    void StartTimer(UINT milliseconds);
    void StopTimer();

    void OnLinkFrame(uint32_t generation, DvFrame&& frame) override;
    void OnLinkClosed(uint32_t generation, bool neverOpened) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    DWORD m_ownerThread = 0;
    std::mutex m_lock;
    std::deque<DvEvent> m_queue;
    bool m_posted = false;
};

} // namespace dv
