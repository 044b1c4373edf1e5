/*
 * Connects the process's links to one CDvHub by direct calls instead of sockets. A link's Open
 * attaches it and sends the join frame; Receive feeds frames to the hub, whose answers come back
 * through Send to the links' Deliver and on to their sinks. The methods ending in Locked, and
 * Send, run with m_lock already held, since a std::mutex cannot be taken twice by one thread.
 */
#include "DvInProcessHub.h"

#include "DvTrace.h"

namespace dv {

CDvInProcessHub& CDvInProcessHub::Instance()
{
    static CDvInProcessHub hub;
    return hub;
}

CDvInProcessHub::CDvInProcessHub() : m_hub(*this), m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

CDvInProcessHub::~CDvInProcessHub()
{
    CloseHandle(m_wake);
}

bool CDvInProcessHub::ScriptCalls(const std::string& script)
{
    std::vector<CallAnswer> answers;
    if (!ParseCallScript(script, &answers))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_hub.SetCallScript(std::move(answers));
    return true;
}

void CDvInProcessHub::WatchLateAnswersLocked()
{
    if (m_hub.WaitingAnswers() == 0)
        return;
    // The thread may be sleeping until a later answer, so it is woken to work out its wait again.
    if (m_watching) {
        SetEvent(m_wake);
        return;
    }
    // This call adds a reference to the library, which the thread gives back as it exits.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Instance), &self)) {
        Trace(0, "the in-process hub cannot hold its library; late call results are not sent");
        return;
    }
    HANDLE thread = CreateThread(nullptr, 0, &LateAnswerThread, self, 0, nullptr);
    if (!thread) {
        FreeLibrary(self);
        Trace(0, "the in-process hub cannot start its late-answer thread; late call results are not sent");
        return;
    }
    CloseHandle(thread);
    // The caller still holds m_lock, so the new thread cannot reach RunDue's clearing of this flag
    // before it is set.
    m_watching = true;
}

DWORD WINAPI CDvInProcessHub::LateAnswerThread(void* module)
{
    CDvInProcessHub& hub = Instance();
    DWORD waitMs = 0;
    while (hub.RunDue(&waitMs))
        WaitForSingleObject(hub.m_wake, waitMs);
    // Frees and exits in one call, because a thread that came back from FreeLibrary could find its
    // code unloaded.
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

bool CDvInProcessHub::RunDue(DWORD* waitMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    CDvHub::Clock::time_point now = CDvHub::Clock::now(), due;
    m_hub.RunDue(now);
    if (!m_hub.NextDue(&due)) {
        m_watching = false;
        return false;
    }
    // The cast drops fractions, so 0.4 ms left becomes 0 and is raised to 1, which keeps the
    // thread from spinning.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    *waitMs = static_cast<DWORD>(left < 1 ? 1 : left);
    return true;
}

uint32_t CDvInProcessHub::Attach(CDvInProcessLink* link)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Numbers start at 1, as a link takes 0 for not attached.
    uint32_t connection = ++m_nextConnection;
    m_links[connection] = link;
    return connection;
}

void CDvInProcessHub::Detach(uint32_t connection)
{
    std::lock_guard<std::mutex> guard(m_lock);
    DetachLocked(connection);
}

void CDvInProcessHub::DetachLocked(uint32_t connection)
{
    if (m_links.erase(connection))
        m_hub.OnClosed(connection);
}

bool CDvInProcessHub::Receive(uint32_t connection, const Bytes& frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_links.find(connection);
    if (found == m_links.end())
        return false;
    if (m_hub.OnBytes(connection, frame.data(), frame.size())) {
        WatchLateAnswersLocked();
        return true;
    }
    // Copied first, as DetachLocked erases the entry that found points to.
    CDvInProcessLink* link = found->second;
    DetachLocked(connection);
    link->Closed();
    return false;
}

void CDvInProcessHub::Send(uint32_t connection, const Bytes& frame)
{
    auto found = m_links.find(connection);
    if (found != m_links.end())
        found->second->Deliver(frame);
}

void CDvInProcessLink::Open(const Bytes& joinFrame)
{
    m_connection = CDvInProcessHub::Instance().Attach(this);
    Send(joinFrame);
}

bool CDvInProcessLink::Send(const Bytes& frame)
{
    return m_connection != 0 && CDvInProcessHub::Instance().Receive(m_connection, frame);
}

void CDvInProcessLink::Close()
{
    // Waits for m_lock, so a Deliver under way ends first. The number is kept; a second Detach
    // finds nothing to erase.
    if (m_connection != 0)
        CDvInProcessHub::Instance().Detach(m_connection);
}

void CDvInProcessLink::Deliver(const Bytes& frame)
{
    m_stream.Feed(frame.data(), frame.size());
    DvFrame next;
    CDvFrameStream::Result result;
    while ((result = m_stream.Next(&next)) == CDvFrameStream::FRAME)
        m_sink.OnLinkFrame(m_generation, std::move(next));
    if (result == CDvFrameStream::BROKEN)
        Trace(0, "the in-process hub sent a broken frame header");
}

void CDvInProcessLink::Closed()
{
    m_sink.OnLinkClosed(m_generation, false);
}

} // namespace dv
