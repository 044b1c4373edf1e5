// Shared pieces of the white-box tests: the program registers itself with
// Corbel (it carries the library's resources) and loads the standard patterns;
// an 8x8 DIB section shows what a brush paints.
#pragma once

#include "QuadrelPrivate.h"

#include <cstdint>

class PixelGrid
{
public:
    PixelGrid(int width = 8, int height = 8);
    ~PixelGrid();
    PixelGrid(const PixelGrid&) = delete;
    PixelGrid& operator=(const PixelGrid&) = delete;

    HDC Dc() const { return m_dc; }
    // 0x00RRGGBB of a pixel.
    uint32_t At(int x, int y) const;
    // The row as a pattern byte: bit 7 is x = 0, set where the pixel is black.
    uint8_t BlackBits(int y) const;

private:
    int m_width, m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint32_t* m_bits = nullptr;
};

// A port of the given kind over a device context, current while it lives.
class ScopedPort
{
public:
    ScopedPort(int16_t kind, HDC dc, bool colour = false);
    ~ScopedPort();
    PortRecord& operator*() { return m_port; }
    PortRecord* operator->() { return &m_port; }

private:
    PortRecord m_port{};
    GrafPtr m_previous = nullptr;
    bool m_colour;
};
