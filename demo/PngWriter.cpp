/*
 * Builds a whole PNG in memory from RGB rows and writes it in one go, and copies a window's pixels
 * into such rows. Each row gets a filter byte, the rows are wrapped as an uncompressed zlib
 * stream, and that stream becomes the data of a chunk with its own length and CRC. The capture
 * goes through a 32-bit memory bitmap, and a buffer of the wrong size is what tells WriteWindowPng
 * that it failed. No state is kept between calls.
 */
#include "PngWriter.h"

#include <algorithm>
#include <cstdio>

namespace {

// The inversion on entry undoes the one on return, so an earlier result can be passed as crc to
// continue over more bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBig32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so those two are joined first.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(body.data(), body.size()));
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t offset = 0;
    // Runs at least once, so empty input still gets its final block. 100000 bytes give a block of
    // 65535 and a last one of 34465.
    do {
        size_t length = std::min<size_t>(65535, raw.size() - offset);
        bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
        offset += length;
    } while (offset < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // The checksum is big-endian, unlike the block lengths above.
    PutBig32(out, b << 16 | a);
    return out;
}

} // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
    }
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The close comes first, so it happens even after a short write, and its own failure counts
    // too.
    return std::fclose(file) == 0 && ok;
}

void CaptureWindow(HWND window, bool wholeWindow, int* width, int* height, std::vector<uint8_t>* rgb)
{
    RECT rect;
    if (wholeWindow) {
        GetWindowRect(window, &rect);
        OffsetRect(&rect, -rect.left, -rect.top);
    } else {
        GetClientRect(window, &rect);
    }
    *width = rect.right;
    *height = rect.bottom;
    BITMAPINFO info{};
    // The negative height puts the top row first, and 32 bits a pixel leave no row padding, so
    // pixel i starts at byte 4 * i.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), *width, -*height, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, dib);
    HDC source = wholeWindow ? GetWindowDC(window) : GetDC(window);
    BitBlt(memory, 0, 0, *width, *height, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
    // GDI may batch drawing calls; the copy must be finished before the bits are read directly.
    GdiFlush();
    rgb->clear();
    rgb->reserve(static_cast<size_t>(*width) * *height * 3);
    const auto* pixels = static_cast<const uint8_t*>(bits);
    for (int i = 0; pixels && i < *width * *height; ++i)
        rgb->insert(rgb->end(), {pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]});
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(dib);
}

bool WriteWindowPng(HWND window, const std::string& path, bool wholeWindow)
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    CaptureWindow(window, wholeWindow, &width, &height, &rgb);
    return rgb.size() == static_cast<size_t>(width) * height * 3 && WritePng(path, width, height, rgb);
}
