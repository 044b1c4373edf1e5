/*
 * Photographs a window several times while someone talks and saves the capture with the most lit
 * meter pixels. Start launches a thread whose Run loop calls Look about every 20 ms; Look decides
 * when Take captures and, after the last try, calls Write. The capture state has no lock, so only
 * one thread may drive Look.
 */
#include "MeetingShot.h"

#include "PngWriter.h"

#include <utility>

namespace {

// The picture is taken when the speaker has talked this long, ...
constexpr DWORD kAfterTalkMs = 1000;
// ... the best of this many, this far apart.
constexpr int kTries = 8;
constexpr DWORD kSpacingMs = 150;
// How often the picture thread looks whether the speaker talks.
constexpr DWORD kLookMs = 20;

// Pixels of the lit meter green.
size_t LitMeterPixels(const std::vector<uint8_t>& rgb)
{
    size_t lit = 0;
    // A pixel counts when green is above 180 and red and blue are both below 140: (90, 200, 90)
    // counts, (200, 200, 200) does not.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        lit += rgb[i + 1] > 180 && rgb[i] < 140 && rgb[i + 2] < 140 ? 1 : 0;
    return lit;
}

} // namespace

bool CMeetingShot::Start(HWND window, std::function<bool()> speakerTalks)
{
    if (m_thread || m_path.empty() || !window || !speakerTalks)
        return false;
    m_window = window;
    m_speakerTalks = std::move(speakerTalks);
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = m_stop ? CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr) : nullptr;
    if (m_thread)
        return true;
    // Logged before CloseHandle, which could replace the error code.
    m_log.Line("script shot failed: no picture thread (%lu)", GetLastError());
    if (m_stop)
        CloseHandle(m_stop);
    m_stop = nullptr;
    return false;
}

void CMeetingShot::Stop()
{
    if (!m_thread)
        return;
    SetEvent(m_stop);
    // The wait must end before the handles close and members go, because the thread uses both.
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_stop);
    m_thread = m_stop = nullptr;
}

DWORD WINAPI CMeetingShot::ThreadMain(void* self)
{
    static_cast<CMeetingShot*>(self)->Run();
    return 0;
}

void CMeetingShot::Run()
{
    // The wait on m_stop doubles as the pause between looks, so Stop interrupts it at once.
    while (!m_done && WaitForSingleObject(m_stop, kLookMs) == WAIT_TIMEOUT)
        Look(m_window, m_speakerTalks());
}

void CMeetingShot::Look(HWND window, bool speakerTalks)
{
    if (m_done || m_path.empty() || !window)
        return;
    DWORD now = GetTickCount();
    if (!speakerTalks) {
        // A pause restarts the one-second wait but keeps the tries and best picture so far.
        m_talking = false;
        return;
    }
    if (!m_talking) {
        m_talking = true;
        m_talkingSince = now;
    }
    if (now - m_talkingSince < kAfterTalkMs || (m_tries > 0 && now - m_lastTry < kSpacingMs))
        return;
    m_lastTry = now;
    Take(window);
    if (++m_tries == kTries)
        Write();
}

// The window may be resized between captures: the best one keeps its own
// size.
void CMeetingShot::Take(HWND window)
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    CaptureWindow(window, true, &width, &height, &rgb);
    size_t lit = LitMeterPixels(rgb);
    // The first non-empty capture is kept even with nothing lit; on a tie the earlier one stays.
    if (m_best.empty() || lit > m_bestLit) {
        m_best.swap(rgb);
        m_bestLit = lit;
        m_width = width;
        m_height = height;
    }
}

void CMeetingShot::Write()
{
    m_done = true;
    std::string path(m_path.begin(), m_path.end());
    bool written = m_best.size() == static_cast<size_t>(m_width) * m_height * 3 &&
                   WritePng(path, m_width, m_height, m_best);
    m_log.Line("script shot %s", written ? "written" : "failed");
}
