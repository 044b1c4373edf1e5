// A controller (audio or hybrid, over the scripted session) whose join pauses
// where it is under way past its recorder steps, at the presenter's options,
// while the test tears it down on another thread. The pause lasts until the
// teardown either waits, taking the controller lock again and again as it
// looks for callbacks under way, or goes on to its work (it stops the
// recorder feed before it frees the roster).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

template <class Ctrl>
class JoinPausedForTeardown : public Ctrl
{
public:
    using Ctrl::Ctrl;

    // Lock entries of a teardown that waits; one that works enters it fewer
    // times before its feed stop.
    static constexpr int kWaitingEntries = 10;

    std::atomic<DWORD> teardownThread{0};
    std::atomic<bool> paused{false};
    // Whether the teardown went on to its work while the join was paused.
    std::atomic<bool> workedWhilePaused{false};

    // Joins on a thread of its own, as the session library does, and once
    // the join is paused tears down on another, as the host does.
    void JoinAndTearDownDuringIt(uint32_t sessionId, uint32_t ownUser)
    {
        std::thread session([&] { this->OnJoinSession(0, 0, sessionId, ownUser); });
        while (!paused)
            Sleep(1);
        std::thread teardown([&] {
            teardownThread = GetCurrentThreadId();
            this->UnInitialize(0);
        });
        session.join();
        teardown.join();
    }

    void SendOptionPDU(uint16_t speakNumber, uint16_t codecMode) override
    {
        paused = true;
        while (!m_teardownWorking && m_teardownEntries < kWaitingEntries)
            Sleep(1);
        workedWhilePaused = m_teardownWorking.load();
        Ctrl::SendOptionPDU(speakNumber, codecMode);
    }
    void EnterControllerLock() const override
    {
        if (GetCurrentThreadId() == teardownThread)
            ++m_teardownEntries;
        Ctrl::EnterControllerLock();
    }
    void StopRecorderFeed() override
    {
        if (GetCurrentThreadId() == teardownThread)
            m_teardownWorking = true;
        Ctrl::StopRecorderFeed();
    }

private:
    mutable std::atomic<int> m_teardownEntries{0};
    std::atomic<bool> m_teardownWorking{false};
};
