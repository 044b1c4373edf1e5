// CMeetingHostLog: what one meeting host saw, one line per event, each line
// starting with the time in ms since the meeting's clock origin
// (VOICEENGINE_CLOCK_ORIGIN, the time line of the voice engine's WAV files;
// timeGetTime() is one clock for every process of the machine).
//   <ms> notify <id> <lParam>          a WM_COMMAND on the notification window
//   <ms> sink <call> <arguments...>    a call on the host sink
//   <ms> call <export> -> <result>     what the host called
//   <ms> script <step...>              the host's own steps
// Lines may come from any thread (the sink is called on the session's and
// the engine's threads); m_lock keeps them whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class CMeetingHostLog
{
public:
    ~CMeetingHostLog();
    bool Open(const std::wstring& path);
    void Line(const char* format, ...);
    void Notification(uint32_t id, uint32_t value);
    // Talking is reported per packet, by notification and by sink call: true
    // for the first report of a stream in each half second, which is logged.
    enum TalkingStream { kTalkingNotification, kTalkingSink, kTalkingStreams };
    bool TalkingDue(TalkingStream stream);

private:
    std::mutex m_lock;
    FILE* m_file = nullptr;
    uint32_t m_origin = 0;
    uint32_t m_lastTalking[kTalkingStreams] = {};
    bool m_talkingSeen[kTalkingStreams] = {};
};
