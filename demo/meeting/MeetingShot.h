// CMeetingShot: the picture of a meeting host's window that a person looks
// at: the "Volume" frame, its level meters and its mute boxes while the
// speaker talks. The meters show the loudest moment of each 300 ms, so a
// few pictures are taken a little apart once the speaker has talked for a
// second, and the one with the most lit meter segments is written as a PNG.
//
// The host's thread delivers the session's callbacks, and with them the
// voice; a capture (a BitBlt from the X server) and the PNG written after
// the last one would hold that up for tens of milliseconds under load, and
// a listener would hear it. So Start runs the pictures on a thread of their
// own, which asks speakerTalks itself and ends when the picture is written
// or at Stop. Look is that thread's step, public so that a test can drive
// the timing by hand; after Start only the picture thread calls it.
#pragma once

#include "MeetingHostLog.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMeetingShot
{
public:
    CMeetingShot(CMeetingHostLog& log, const std::wstring& path) : m_log(log), m_path(path) {}
    ~CMeetingShot() { Stop(); }
    CMeetingShot(const CMeetingShot&) = delete;
    CMeetingShot& operator=(const CMeetingShot&) = delete;

    // Starts the picture thread for window; speakerTalks is called on that
    // thread and must be safe there. False (and nothing runs) without a
    // path, a window, or a thread.
    bool Start(HWND window, std::function<bool()> speakerTalks);
    // Ends the picture thread and waits for it; the window must live until
    // then. A picture not yet done is not written.
    void Stop();

    // One step, with whether the speaker talks (is a speaker, unmuted) now.
    // Logs "script shot written" (or "failed") when the picture is done.
    void Look(HWND window, bool speakerTalks);

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    void Take(HWND window);
    void Write();

    CMeetingHostLog& m_log;
    const std::wstring m_path;
    // Set by Start before the thread runs, then the thread's.
    HWND m_window = nullptr;
    std::function<bool()> m_speakerTalks;
    HANDLE m_thread = nullptr;
    HANDLE m_stop = nullptr;  // set by Stop
    // The thread's (or, without Start, the caller's) alone.
    bool m_done = false;
    bool m_talking = false;
    DWORD m_talkingSince = 0;
    int m_tries = 0;
    DWORD m_lastTry = 0;
    std::vector<uint8_t> m_best;
    size_t m_bestLit = 0;
    int m_width = 0, m_height = 0;  // of m_best
};
