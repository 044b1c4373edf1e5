/*
 * Writes a host's event log, each line stamped with the milliseconds since a shared origin. Open
 * must succeed first, since Line drops its text without a file. Notification and other callers
 * thin out talking reports through TalkingDue.
 */
#include "MeetingHostLog.h"

#include "MmNotify.h"

#include <mmsystem.h>

#include <cstdarg>
#include <cstdlib>

namespace {

constexpr uint32_t kTalkingLineMs = 500;

} // namespace

CMeetingHostLog::~CMeetingHostLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool CMeetingHostLog::Open(const std::wstring& path)
{
    m_file = _wfopen(path.c_str(), L"w");
    wchar_t origin[32];
    DWORD length = GetEnvironmentVariableW(L"VOICEENGINE_CLOCK_ORIGIN", origin, 32);
    // The call returns 0 for an unset variable and at least 32 when the value does not fit; both
    // fall back to the present time.
    m_origin = length > 0 && length < 32 ? static_cast<uint32_t>(std::wcstoul(origin, nullptr, 10)) : timeGetTime();
    return m_file != nullptr;
}

void CMeetingHostLog::Line(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file)
        return;
    std::fprintf(m_file, "%d ", static_cast<int>(timeGetTime() - m_origin));
    va_list args;
    va_start(args, format);
    std::vfprintf(m_file, format, args);
    va_end(args);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

void CMeetingHostLog::Notification(uint32_t id, uint32_t value)
{
    // TalkingDue releases m_lock before Line takes it; the mutex is not recursive.
    if (id != MM_NOTIFY_TALKING || TalkingDue(kTalkingNotification))
        Line("notify %u %u", id, value);
}

bool CMeetingHostLog::TalkingDue(TalkingStream stream)
{
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t now = timeGetTime();
    // Unsigned subtraction stays right when timeGetTime() wraps.
    if (m_talkingSeen[stream] && now - m_lastTalking[stream] < kTalkingLineMs)
        return false;
    m_talkingSeen[stream] = true;
    m_lastTalking[stream] = now;
    return true;
}
