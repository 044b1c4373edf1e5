#include "MeetingShot.h"

#include "PngWriter.h"

namespace {

// The picture is taken when the speaker has talked this long, ...
constexpr DWORD kAfterTalkMs = 1000;
// ... the best of this many, this far apart.
constexpr int kTries = 8;
constexpr DWORD kSpacingMs = 150;

// Pixels of the lit meter green.
size_t LitMeterPixels(const std::vector<uint8_t>& rgb)
{
    size_t lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        lit += rgb[i + 1] > 180 && rgb[i] < 140 && rgb[i + 2] < 140 ? 1 : 0;
    return lit;
}

} // namespace

void CMeetingShot::Look(HWND window, bool speakerTalks)
{
    if (m_done || m_path.empty() || !window)
        return;
    DWORD now = GetTickCount();
    if (!speakerTalks) {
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
