// The screen device's colour table, inverse table, RGB list and GDI palette,
// rebuilt from the system palette on displays of 8 bits per pixel or fewer;
// the built-in palettes; conversions between RGBColor and COLORREF.
// Host UI thread only (the frame window's message handling calls the build).
#include "QuadrelPrivate.h"

#include <vector>

// ReadPalette calls through this pointer. A function put here must return how many entries it
// filled; a count below the request selects the built-in colours.
UINT(WINAPI* g_QdGetSystemPaletteEntries)(HDC, UINT, UINT, PALETTEENTRY*) = GetSystemPaletteEntries;

namespace {

int32_t g_NextSeed = 1024;

struct RgbEntry {
    uint8_t blue, green, red, zero;
};
// BuildTables allocates 4 bytes per entry and gives BuildInverseTable a stride of 4, so padding
// here would break both.
static_assert(sizeof(RgbEntry) == 4, "RGB list entries are 4 bytes");

// The Windows default 16-colour order, as red, green, blue.
constexpr uint8_t kDefault16[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00}, {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

// A handle that already has the right size is kept with its old contents; a new one starts zeroed.
// On failure the handle is null, so the caller must store it back even then, or its record would
// keep the handle killed here.
bool SizeHandle(Handle& handle, size_t size)
{
    if (handle && BMGetHandleSize(handle) == size)
        return true;
    KillHandleIfAny(handle);
    handle = BMAllocateHandle(size, kBMZeroFill);
    if (handle && BMError() == kBMNoError)
        return true;
    handle = nullptr;
    return false;
}

// Without a palette device the colour count is used, and the reserved count if that is not
// positive. A negative result becomes 0, which makes BuildDeviceColorTable drop the tables.
int EntryCount(const ScreenDeviceRecord& device)
{
    int n = device.caps[kCapSizePalette];
    if (!g_PaletteDevice) {
        n = device.caps[kCapNumColors];
        if (n <= 0)
            n = device.caps[kCapNumReserved];
    }
    return n < 0 ? 0 : n;
}

std::vector<PALETTEENTRY> ReadPalette(int n)
{
    std::vector<PALETTEENTRY> entries(n);
    HDC screen = GetDC(nullptr);
    UINT read = g_QdGetSystemPaletteEntries(screen, 0, n, entries.data());
    ReleaseDC(nullptr, screen);
    if (read >= static_cast<UINT>(n))
        return entries;
    // Sizes 2 and 16 have tables of their own; any other size takes the first n colours of the
    // full one, so 20 gives its first 20.
    const std::vector<PALETTEENTRY>& builtIn = BuiltInPalette(n == 2 || n == 16 ? n : 256);
    for (int i = 0; i < n; ++i)
        entries[i] = builtIn[i % builtIn.size()];
    return entries;
}

bool MakePalette(ScreenDeviceRecord& device, const std::vector<PALETTEENTRY>& entries)
{
    int n = static_cast<int>(entries.size());
    // An existing palette is resized and refilled in place, so its GDI handle stays the same
    // across rebuilds.
    if (device.palette) {
        return ResizePalette(device.palette, n) && SetPaletteEntries(device.palette, 0, n, entries.data()) == static_cast<UINT>(n);
    }
    // LOGPALETTE already holds one entry, so the block has room for one more than n.
    std::vector<char> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * n);
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(n);
    std::copy(entries.begin(), entries.end(), logical->palPalEntry);
    device.palette = CreatePalette(logical);
    return device.palette != nullptr;
}

bool BuildTables(ScreenDeviceHandle device, int n)
{
    PixelMapRecord& map = **(*device)->pixelMap;
    // Local copies go through the resizing and are stored back through the device handle, so no
    // reference into a record is used across an allocation.
    Handle colorTable = map.colorTable;
    Handle inverse = (*device)->inverseTable;
    Handle rgbList = (*device)->rgbList;
    // A table is 8 bytes of header and 8 per colour: 256 colours take 2056 bytes.
    bool sized = SizeHandle(colorTable, 8 + 8 * static_cast<size_t>(n)) && SizeHandle(inverse, sizeof(InverseTableRecord)) &&
                 SizeHandle(rgbList, 4 * static_cast<size_t>(n));
    (**(*device)->pixelMap).colorTable = colorTable;
    (*device)->inverseTable = inverse;
    (*device)->rgbList = rgbList;
    if (!sized)
        return false;

    std::vector<PALETTEENTRY> entries = ReadPalette(n);
    // Both tables get the same fresh seed, which marks them as built together.
    int32_t seed = NextColorTableSeed();
    auto* table = reinterpret_cast<ColorTableRecord*>(*colorTable);
    table->seed = seed;
    table->flags = static_cast<int16_t>(0x8000);
    table->lastIndex = static_cast<int16_t>(n - 1);
    auto* itab = reinterpret_cast<InverseTableRecord*>(*inverse);
    itab->seed = seed;
    itab->resolution = 4;
    auto* list = reinterpret_cast<RgbEntry*>(*rgbList);
    for (int i = 0; i < n; ++i) {
        const PALETTEENTRY& e = entries[i];
        // The 8-bit value goes into the high byte, so 0xFF becomes 0xFF00. RGBColorToColorRef
        // shifts it back down without loss.
        table->entries[i] = ColorSpec{0, static_cast<uint16_t>(e.peRed << 8), static_cast<uint16_t>(e.peGreen << 8),
                                      static_cast<uint16_t>(e.peBlue << 8)};
        list[i] = RgbEntry{e.peBlue, e.peGreen, e.peRed, 0};
    }
    if (!MakePalette(**device, entries))
        return false;
    return BuildInverseTable(n, reinterpret_cast<const uint8_t*>(*(*device)->rgbList), 4,
                             reinterpret_cast<InverseTableRecord*>(*(*device)->inverseTable)->cells);
}

} // namespace

// The tables are filled on the first call and live as long as the program, so callers may keep the
// reference. Sizes other than 2 and 16 get the full table: black, white, 10 greys, 45 ramp colours
// and 199 from the colour cube make 256.
const std::vector<PALETTEENTRY>& BuiltInPalette(int size)
{
    static std::vector<PALETTEENTRY> two, sixteen, full;
    if (two.empty()) {
        two = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        for (const auto& c : kDefault16)
            sixteen.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
        full.push_back({0, 0, 0, 0});
        full.push_back({255, 255, 255, 0});
        // The greys 0xCC, 0x99, 0x66 and 0x33 are left out because the cube below adds them.
        for (uint8_t grey : {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11})
            full.push_back({grey, grey, grey, 0});
        for (int channel = 2; channel >= 0; --channel)          // blue, green, red ramps
            for (int level = 0xFF; level >= 0x11; level -= 0x11) {
                uint8_t c[3] = {0, 0, 0};
                c[channel] = static_cast<uint8_t>(level);
                full.push_back({c[0], c[1], c[2], 0});
            }
        // Six levels per channel make 216 colours. White, black and the 15 pure-channel colours
        // are skipped, which leaves 199. The counters are int because they must go below zero to
        // end the loops.
        for (int blue = 0xFF; blue >= 0; blue -= 0x33)
            for (int green = 0xFF; green >= 0; green -= 0x33)
                for (int red = 0xFF; red >= 0; red -= 0x33) {
                    bool white = red == 0xFF && green == 0xFF && blue == 0xFF;
                    bool ramp = (red == 0) + (green == 0) + (blue == 0) >= 2; // black or one channel
                    if (white || ramp)
                        continue; // these come earlier in the palette
                    full.push_back({static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue), 0});
                }
    }
    return size == 2 ? two : size == 16 ? sixteen : full;
}

int32_t NextColorTableSeed()
{
    return g_NextSeed++;
}

// Leaves the device with a complete set of tables or none: too many bits, an unusable entry count
// or a failed build all end in disposal. Bits are counted over all planes, so 4 planes of 1 bit
// count as 4. A device without a pixel map is left untouched.
void BuildDeviceColorTable(ScreenDeviceHandle device)
{
    if (!device || !(*device)->pixelMap)
        return;
    const ScreenDeviceRecord& record = **device;
    int bits = record.caps[kCapPlanes] * record.caps[kCapBitsPixel];
    int n = EntryCount(record);
    if (bits > 8 || n == 0 || n > 256 || !BuildTables(device, n))
        DisposeDeviceColorTable(device);
}

// Each field is set to null after its release, so a second call finds nothing to free, and a later
// build starts afresh. The other tables are released even if there is no pixel map.
void DisposeDeviceColorTable(ScreenDeviceHandle device)
{
    if (!device)
        return;
    ScreenDeviceRecord& record = **device;
    if (record.pixelMap) {
        KillHandleIfAny((*record.pixelMap)->colorTable);
        (*record.pixelMap)->colorTable = nullptr;
    }
    KillHandleIfAny(record.inverseTable);
    KillHandleIfAny(record.rgbList);
    record.inverseTable = record.rgbList = nullptr;
    if (record.palette)
        DeleteObject(record.palette);
    record.palette = nullptr;
}

// Keeps the high byte of each channel: 0x80FF gives 0x80. A null colour gives black.
COLORREF RGBColorToColorRef(const RGBColor* colour)
{
    return colour ? RGB(colour->red >> 8, colour->green >> 8, colour->blue >> 8) : RGB(0, 0, 0);
}

void ColorRefToRGBColor(COLORREF colour, RGBColor* out)
{
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xFF becomes
    // 0xFFFF, so full intensity stays full.
    if (out)
        SetRGBColor(out, GetRValue(colour) * 257, GetGValue(colour) * 257, GetBValue(colour) * 257);
}

void SetRGBColor(RGBColor* out, unsigned red, unsigned green, unsigned blue)
{
    // Values above 16 bits lose their upper part: 0x10000 is stored as 0.
    if (out)
        *out = RGBColor{static_cast<uint16_t>(red), static_cast<uint16_t>(green), static_cast<uint16_t>(blue)};
}
