// CMeetingShot: the picture of a meeting host's window that a person looks
// at: the "Volume" frame, its level meters and its mute boxes while the
// speaker talks. The meters show the loudest moment of each 300 ms, so a
// few pictures are taken a little apart once the speaker has talked for a
// second, and the one with the most lit meter segments is written as a PNG.
// Used by the host's thread alone, from its message pump.
#pragma once

#include "MeetingHostLog.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CMeetingShot
{
public:
    CMeetingShot(CMeetingHostLog& log, const std::wstring& path) : m_log(log), m_path(path) {}

    // Called as the pump goes round, with whether the speaker talks (is a
    // speaker, unmuted) now. Logs "script shot written" (or "failed") when
    // the picture is done.
    void Look(HWND window, bool speakerTalks);

private:
    void Take(HWND window);
    void Write();

    CMeetingHostLog& m_log;
    const std::wstring m_path;
    bool m_done = false;
    bool m_talking = false;
    DWORD m_talkingSince = 0;
    int m_tries = 0;
    DWORD m_lastTry = 0;
    std::vector<uint8_t> m_best;
    size_t m_bestLit = 0;
    int m_width = 0, m_height = 0;  // of m_best
};
