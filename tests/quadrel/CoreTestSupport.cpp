/*
 * Registers the running program as a Corbel module and loads the standard patterns once, before
 * the first test runs. Tests then paint through a PixelGrid's device context and read the pixels
 * back from its bitmap memory. A ScopedPort puts a port over such a context and makes it current
 * until the scope ends. It must be destroyed before the grid, because its destructor still
 * deselects a brush and a pen from the context.
 */
#include "CoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

class LibraryResources : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RSAddModule(GetModuleHandleW(nullptr));
        for (int i = kPatBlack; i <= kPatWhite; ++i)
            LoadStandardPattern(&g_StandardPatterns[i - 1], QD_PATTERNS_ID, i);
    }
};

const auto* const g_resources = ::testing::AddGlobalTestEnvironment(new LibraryResources);

} // namespace

PixelGrid::PixelGrid(int width, int height) : m_width(width), m_height(height)
{
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row 0 comes first in memory and At can
    // index with y * m_width + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint32_t*>(bits);
    m_dc = CreateCompatibleDC(nullptr);
    m_previous = SelectObject(m_dc, m_bitmap);
    PatBlt(m_dc, 0, 0, width, height, WHITENESS);
}

PixelGrid::~PixelGrid()
{
    // GDI does not delete a bitmap that is still selected into a context, so the old one goes back
    // first.
    SelectObject(m_dc, m_previous);
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
}

uint32_t PixelGrid::At(int x, int y) const
{
    // GDI may batch drawing calls, so they must be flushed before the memory is read directly.
    GdiFlush();
    return m_bits[y * m_width + x] & 0xFFFFFF;
}

uint8_t PixelGrid::BlackBits(int y) const
{
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x)
        if (At(x, y) == 0)
            bits |= 0x80 >> x;
    return bits;
}

ScopedPort::ScopedPort(int16_t kind, HDC dc, bool colour) : m_colour(colour)
{
    m_port.kind = kind;
    if (colour)
        InitColorPort(&m_port);
    else
        InitPrinterPort(&m_port);
    m_port.dc = dc;
    m_previous = CurrentPort;
    CurrentPort = &m_port;
}

ScopedPort::~ScopedPort()
{
    // The device context belongs to the test: detach it before disposal.
    if (m_port.dc) {
        DeselectBrush(m_port.dc);
        DeselectPen(m_port.dc);
    }
    m_port.dc = nullptr;
    if (m_colour)
        DisposeColorPort(&m_port);
    else
        DisposePort(&m_port);
    CurrentPort = m_previous;
}
