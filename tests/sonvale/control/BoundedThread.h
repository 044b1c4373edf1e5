// Work on a thread of its own that may hang on the very fault a test looks
// for: the test waits for it a bounded time, and a thread still running when
// the object goes is left to the end of the process (its work with it)
// rather than joined, so that a failing test does not hang the run.
// Whatever a stuck thread uses must outlive the test: a test that finds one
// stuck leaks what it shares with it on purpose.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

class BoundedThread
{
public:
    explicit BoundedThread(std::function<void()> work) : m_work(new std::function<void()>(std::move(work)))
    {
        m_thread = CreateThread(nullptr, 0, &BoundedThread::Run, m_work, 0, nullptr);
        if (!m_thread)
            ADD_FAILURE() << "no thread for the work: " << GetLastError();
    }
    ~BoundedThread()
    {
        if (!m_thread || Ended(0))
            delete m_work;
        if (m_thread)
            CloseHandle(m_thread);
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // Whether the work ended within ms.
    bool Ended(DWORD ms) const { return m_thread && WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI Run(void* work)
    {
        (*static_cast<std::function<void()>*>(work))();
        return 0;
    }

    std::function<void()>* m_work;
    HANDLE m_thread = nullptr;
};
