// The screen device's colour tables over a scripted display, the inverse
// table against a brute-force nearest-colour search, and the conversions.
#include "CoreTestSupport.h"
#include "CorbelTestHooks.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace {

// The display the seam reports: capabilities by index, and a system palette
// that can be read whole or not at all.
std::map<int, int> g_caps;
// Left empty, it makes the system palette unreadable, because ScriptedPalette then returns 0
// entries whatever the build asks for.
std::vector<PALETTEENTRY> g_systemPalette;

// An index missing from the script reads as 0. It is looked up with find, since operator[] would
// add an entry for every capability asked about.
int WINAPI ScriptedCaps(HDC, int index)
{
    auto found = g_caps.find(index);
    return found == g_caps.end() ? 0 : found->second;
}

// Copies up to the end of the scripted palette and returns how many entries it wrote: a request
// for 256 from a palette of 16 returns 16.
UINT WINAPI ScriptedPalette(HDC, UINT start, UINT count, PALETTEENTRY* entries)
{
    UINT n = 0;
    for (; n < count && start + n < g_systemPalette.size(); ++n)
        entries[n] = g_systemPalette[start + n];
    return n;
}

// Points the library's two GDI hooks at the scripted display and swaps the global ScreenDevice for
// one of the test's own. Display describes a screen and fills the device from it; each test then
// calls BuildDeviceColorTable and looks at the tables hanging off the device.
class ColorTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before the test allocates anything, so that TearDown can demand the same number
        // once the device is gone.
        m_liveBefore = CorbelLiveBlocks();
        g_QdGetDeviceCaps = ScriptedCaps;
        g_QdGetSystemPaletteEntries = ScriptedPalette;
        g_systemPalette.clear();
        // The current device is put aside and the global cleared, so FillScreenDevice makes a new
        // one instead of altering the saved one.
        m_savedDevice = ScreenDevice;
        ScreenDevice = nullptr;
    }
    void TearDown() override
    {
        // Has to come before the restore below, as it disposes whatever ScreenDevice points to at
        // that moment, which must be the test's device and not the saved one.
        DisposeScreenDevice();
        ScreenDevice = m_savedDevice;
        g_QdGetDeviceCaps = GetDeviceCaps;
        g_QdGetSystemPaletteEntries = GetSystemPaletteEntries;
        g_PaletteDevice = false;
        EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
    }
    // May be called repeatedly in one test to change the screen. The palette flag is set in both
    // places, the RASTERCAPS bit and the global, so the two agree. A failed ASSERT only leaves
    // this helper.
    void Display(int bits, int sizePalette, int numColors, int numReserved, bool paletteDevice)
    {
        g_caps = {{BITSPIXEL, bits}, {PLANES, 1}, {SIZEPALETTE, sizePalette}, {NUMCOLORS, numColors},
                  {NUMRESERVED, numReserved}, {RASTERCAPS, paletteDevice ? RC_PALETTE : 0}, {HORZRES, 640}};
        g_PaletteDevice = paletteDevice;
        FillScreenDevice();
        ASSERT_NE(nullptr, ScreenDevice);
    }
    // Follows the handles afresh on each call, so the result is right even after a build has moved
    // or replaced a block. A pointer kept across a build may be stale. The colour table handle
    // must not be null.
    ColorTableRecord* Table() { return reinterpret_cast<ColorTableRecord*>(*(*(*ScreenDevice)->pixelMap)->colorTable); }
    InverseTableRecord* Inverse() { return reinterpret_cast<InverseTableRecord*>(*(*ScreenDevice)->inverseTable); }

    long m_liveBefore = 0;
    ScreenDeviceHandle m_savedDevice = nullptr;
};

TEST_F(ColorTablesTest, ADisplayOfMoreThan8BitsHasNoTables)
{
    Display(32, 0, -1, 0, false);
    EXPECT_EQ(32, (*(*ScreenDevice)->pixelMap)->pixelSize);
    EXPECT_EQ(640, (*ScreenDevice)->caps[kCapHorzRes]);
    // The build is really run, so the null checks below show that it declines a deep display, not
    // just that nothing was built yet.
    BuildDeviceColorTable(ScreenDevice);
    EXPECT_EQ(nullptr, (*(*ScreenDevice)->pixelMap)->colorTable);
    EXPECT_EQ(nullptr, (*ScreenDevice)->inverseTable);
    EXPECT_EQ(nullptr, (*ScreenDevice)->rgbList);
    EXPECT_EQ(nullptr, (*ScreenDevice)->palette);
}

TEST_F(ColorTablesTest, TheRealDisplayUnderTestHasNoTablesEither)
{
    // Puts the real capability query back for this test; TearDown restores it anyway.
    g_QdGetDeviceCaps = GetDeviceCaps;
    FillScreenDevice();
    HDC screen = GetDC(nullptr);
    // Depth is bits per pixel times planes, so a planar display with few bits per plane is
    // measured correctly too.
    bool deep = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) > 8;
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(deep) << "the test display is expected to be a true-colour one";
    BuildDeviceColorTable(ScreenDevice);
    EXPECT_EQ(nullptr, (*ScreenDevice)->palette);
}

// Which palette a build takes, by display: entry count and a sample entry.
TEST_F(ColorTablesTest, UnreadableSystemPalettesFallBackToTheBuiltInOnes)
{
    // The system palette is empty in every row, so each has to fall back. The rows lead to
    // palettes of 16, 2, 256 and 20 entries: the last two rows have no palette size and take 20,
    // the number of reserved colours.
    const struct {
        int bits, sizePalette, numColors, numReserved;
        bool paletteDevice;
        int count;
        int sample;
        uint8_t red, green, blue;
    } cases[] = {{4, 0, 16, 0, false, 16, 1, 0x80, 0x00, 0x00},   {4, 0, 16, 0, false, 16, 7, 0xC0, 0xC0, 0xC0},
                 {1, 0, 2, 0, false, 2, 1, 0xFF, 0xFF, 0xFF},     {8, 256, 20, 20, true, 256, 57, 0xCC, 0xFF, 0xFF},
                 {8, 256, 20, 20, true, 256, 255, 0x33, 0x33, 0x00}, {8, 0, 0, 20, false, 20, 12, 0x00, 0x00, 0xFF},
                 {8, 0, -1, 20, false, 20, 2, 0xEE, 0xEE, 0xEE}};
    for (const auto& c : cases) {
        Display(c.bits, c.sizePalette, c.numColors, c.numReserved, c.paletteDevice);
        BuildDeviceColorTable(ScreenDevice);
        ASSERT_NE(nullptr, (*(*ScreenDevice)->pixelMap)->colorTable) << c.bits << " bits";
        // The table stores the index of its last entry, not a count: 15 for 16 colours.
        EXPECT_EQ(c.count - 1, Table()->lastIndex);
        // 0x8000 does not fit a positive int16_t, so the constant is cast to the same negative
        // value the signed field holds.
        EXPECT_EQ(static_cast<int16_t>(0x8000), Table()->flags);
        // An 8-byte header and 8 bytes per entry: 136 bytes for 16 colours.
        EXPECT_EQ(8u + 8 * c.count, BMGetHandleSize((*(*ScreenDevice)->pixelMap)->colorTable));
        const ColorSpec& entry = Table()->entries[c.sample];
        // The channels are 16 bits wide with the palette byte in the high half, so 0x80 becomes
        // 0x8000.
        EXPECT_EQ(c.red << 8, entry.red) << "entry " << c.sample << " of " << c.count;
        EXPECT_EQ(c.green << 8, entry.green) << "entry " << c.sample << " of " << c.count;
        EXPECT_EQ(c.blue << 8, entry.blue) << "entry " << c.sample << " of " << c.count;
        // The list has four bytes per colour in the order blue, green, red, unused, which puts red
        // at offset 2.
        const uint8_t* rgb = reinterpret_cast<const uint8_t*>(*(*ScreenDevice)->rgbList) + 4 * c.sample;
        EXPECT_EQ(c.blue, rgb[0]);
        EXPECT_EQ(c.red, rgb[2]);
        PALETTEENTRY fromPalette{};
        ASSERT_EQ(1u, GetPaletteEntries((*ScreenDevice)->palette, c.sample, 1, &fromPalette));
        EXPECT_EQ(c.green, fromPalette.peGreen);
        // With a null buffer GetPaletteEntries returns the number of entries in the palette.
        EXPECT_EQ(static_cast<UINT>(c.count), GetPaletteEntries((*ScreenDevice)->palette, 0, 0, nullptr));
        // Each row starts without tables, so none can pass on what the row before it left behind.
        DisposeDeviceColorTable(ScreenDevice);
    }
}

TEST_F(ColorTablesTest, TheBuiltIn256PaletteHoldsEveryColourOnce)
{
    const std::vector<PALETTEENTRY>& palette = BuiltInPalette(256);
    ASSERT_EQ(256u, palette.size());
    // Colours are packed into one number each, so a repeated colour would make the set smaller
    // than 256.
    std::set<uint32_t> seen;
    for (const PALETTEENTRY& e : palette)
        seen.insert(RGB(e.peRed, e.peGreen, e.peBlue));
    EXPECT_EQ(256u, seen.size());
    // Spot checks of single entries: the set above would not notice the right colours in the wrong
    // order.
    EXPECT_EQ(0x11, palette[26].peBlue);
    EXPECT_EQ(0xFF, palette[27].peGreen);
    EXPECT_EQ(0xFF, palette[42].peRed);
    EXPECT_EQ(0x11, palette[56].peRed);
    EXPECT_EQ(0x11, palette[11].peGreen);
}

TEST_F(ColorTablesTest, AReadableSystemPaletteIsTakenAndSeedsCountUp)
{
    // Red rises and green falls by 16 per entry, so a misplaced entry shows. Entry 5 has red 80,
    // stored as 80 << 8, which is the 5 << 12 expected below.
    for (int i = 0; i < 16; ++i)
        g_systemPalette.push_back(PALETTEENTRY{static_cast<BYTE>(i * 16), static_cast<BYTE>(255 - i * 16), 7, 0});
    Display(4, 16, 16, 0, true);
    BuildDeviceColorTable(ScreenDevice);
    ASSERT_NE(nullptr, (*ScreenDevice)->inverseTable);
    // The starting seed is only recorded, not assumed. What counts is that the colour table and
    // its inverse carry the same one and that both move up by one with the next build.
    int32_t first = Table()->seed;
    EXPECT_EQ(first, Inverse()->seed);
    // Four bits per channel, which gives the inverse table 16 * 16 * 16 = 4096 cells.
    EXPECT_EQ(4, Inverse()->resolution);
    EXPECT_EQ(5u << 12, Table()->entries[5].red);
    EXPECT_EQ(7u << 8, Table()->entries[5].blue);
    Handle before = (*(*ScreenDevice)->pixelMap)->colorTable;
    BuildDeviceColorTable(ScreenDevice);
    EXPECT_EQ(first + 1, Table()->seed);
    EXPECT_EQ(first + 1, Inverse()->seed);
    EXPECT_EQ(before, (*(*ScreenDevice)->pixelMap)->colorTable) << "a handle of the right size is kept";
}

TEST_F(ColorTablesTest, AFailedAllocationLeavesNoTablesAndNoPalette)
{
    // A first build succeeds with 256 colours, so the failing one below has old tables and an old
    // palette to clear away, not just its own partial work.
    Display(8, 256, 20, 20, true);
    BuildDeviceColorTable(ScreenDevice);
    ASSERT_NE(nullptr, (*ScreenDevice)->palette);
    g_caps[SIZEPALETTE] = 16; // every handle has to change size
    // Carries the changed capability into the device before the build uses it.
    FillScreenDevice();
    CorbelFailAllocation(2);
    BuildDeviceColorTable(ScreenDevice);
    // Switched off again before the checks and TearDown, so the failure stays confined to the
    // build.
    CorbelFailAllocation(0);
    EXPECT_EQ(nullptr, (*(*ScreenDevice)->pixelMap)->colorTable);
    EXPECT_EQ(nullptr, (*ScreenDevice)->inverseTable);
    EXPECT_EQ(nullptr, (*ScreenDevice)->rgbList);
    EXPECT_EQ(nullptr, (*ScreenDevice)->palette);
}

// The nearest list colour of every cell centre by squared RGB distance, the
// earlier colour winning ties.
std::vector<uint8_t> BruteForceInverse(const std::vector<uint8_t>& list)
{
    std::vector<uint8_t> cells(kInverseCells);
    for (int cell = 0; cell < kInverseCells; ++cell) {
        // A cell number holds four bits each of red, green and blue, from the top down. Its centre
        // is digit * 16 + 8: cell 0x123 has the centre (24, 40, 56).
        int r = (cell >> 8) * 16 + 8, g = ((cell >> 4) & 15) * 16 + 8, b = (cell & 15) * 16 + 8;
        int best = INT_MAX;
        for (size_t i = 0; i < list.size() / 4; ++i) {
            int dr = r - list[4 * i + 2], dg = g - list[4 * i + 1], db = b - list[4 * i];
            int d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the earlier colour on a tie. The largest possible
            // distance, 3 * 255 * 255 = 195075, fits an int easily.
            if (d < best) {
                best = d;
                cells[cell] = static_cast<uint8_t>(i);
            }
        }
    }
    return cells;
}

// Lays the colours out as BuildInverseTable reads them: four bytes each, blue first.
std::vector<uint8_t> ListOf(const std::vector<PALETTEENTRY>& palette)
{
    std::vector<uint8_t> list;
    for (const PALETTEENTRY& e : palette)
        list.insert(list.end(), {e.peBlue, e.peGreen, e.peRed, 0});
    return list;
}

TEST(InverseTableTest, LargeTablesMatchABruteForceSearch)
{
    // A fixed seed gives the same colours on every run with the same runtime library.
    std::srand(7);
    std::vector<PALETTEENTRY> random;
    for (int i = 0; i < 200; ++i)
        random.push_back(PALETTEENTRY{static_cast<BYTE>(std::rand()), static_cast<BYTE>(std::rand()),
                                      static_cast<BYTE>(std::rand() & 0xF8), 0});
    random[150] = PALETTEENTRY{0, 0, 0, 0};
    random[40] = PALETTEENTRY{255, 255, 255, 0};
    random[41] = PALETTEENTRY{255, 255, 255, 0}; // a duplicate: the earlier index wins the cells
    // Three sizes: 256, 200 and 17, the last just above the 16 colours that are placed by hue,
    // saturation and value instead. The begin() iterators form a range only if each
    // BuiltInPalette(256) call returns the same vector.
    for (const auto& palette : {BuiltInPalette(256), random, std::vector<PALETTEENTRY>(BuiltInPalette(256).begin(),
                                                                                      BuiltInPalette(256).begin() + 17)}) {
        std::vector<uint8_t> list = ListOf(palette);
        // A cell left unwritten keeps 0xEE, or 238, which is no index in the lists of 200 and 17
        // colours and so counts as a mismatch there.
        std::vector<uint8_t> cells(kInverseCells, 0xEE);
        ASSERT_TRUE(BuildInverseTable(static_cast<int>(palette.size()), list.data(), 4, cells.data()));
        std::vector<uint8_t> expected = BruteForceInverse(list);
        int mismatches = 0;
        // The first and last cells are left out because they are reserved for black and white. The
        // centre of cell 0 is (8, 8, 8), so a nearest-colour search might well pick something
        // else.
        for (int cell = 1; cell < kInverseCells - 1; ++cell)
            mismatches += cells[cell] != expected[cell];
        EXPECT_EQ(0, mismatches) << palette.size() << " colours";
    }
    std::vector<uint8_t> list = ListOf(random);
    std::vector<uint8_t> cells(kInverseCells);
    BuildInverseTable(200, list.data(), 4, cells.data());
    EXPECT_EQ(150, cells[0]) << "cell 0 holds the first black";
    // White is planted at 40 and 41, and this one cell takes the later, while the cells compared
    // above take the earlier.
    EXPECT_EQ(41, cells[kInverseCells - 1]) << "the last cell holds the last white";

    list = ListOf(BuiltInPalette(256));
    BuildInverseTable(256, list.data(), 4, cells.data());
    EXPECT_EQ(0, cells[0]);
    EXPECT_EQ(1, cells[kInverseCells - 1]);
}

TEST(InverseTableTest, SmallTablesPlaceColoursByHueSaturationAndValue)
{
    std::vector<uint8_t> list = ListOf(BuiltInPalette(16));
    std::vector<uint8_t> cells(kInverseCells, 0xEE);
    ASSERT_TRUE(BuildInverseTable(16, list.data(), 4, cells.data()));
    // Includes both ends of the table: with 16 colours they follow the distance rule like the
    // other cells.
    for (int cell : {0, 1, 0x123, 0x8F0, 0xFFF}) {
        int r = (cell >> 8) * 16 + 8, g = ((cell >> 4) & 15) * 16 + 8, b = (cell & 15) * 16 + 8;
        int best = INT_MAX, index = -1;
        for (int i = 0; i < 16; ++i) {
            uint8_t h, s, v;
            RgbToHsv(list[4 * i + 2], list[4 * i + 1], list[4 * i], &h, &s, &v);
            // The cell's three digits stand for hue, saturation and value here, not for red, green
            // and blue. Cell 0x8F0 is hue 136, saturation 248, value 8.
            int d = (r - h) * (r - h) + (g - s) * (g - s) + (b - v) * (b - v);
            if (d < best) {
                best = d;
                index = i;
            }
        }
        EXPECT_EQ(index, cells[cell]) << "cell " << cell;
    }
}

TEST(InverseTableTest, RefusesWhatItCannotBuild)
{
    // Room for 300 colours and for 32768 cells, the size of a table with five bits per channel, so
    // the 257-colour and five-bit calls stay within the buffers whatever the function does.
    std::vector<uint8_t> list(4 * 300), cells(1 << 15);
    EXPECT_FALSE(BuildInverseTable(16, nullptr, 4, cells.data()));
    EXPECT_FALSE(BuildInverseTable(16, list.data(), 4, nullptr));
    // A cell is one byte and can name 256 colours at most.
    EXPECT_FALSE(BuildInverseTable(257, list.data(), 4, cells.data()));
    EXPECT_FALSE(BuildInverseTable(16, list.data(), 2, cells.data()));
    EXPECT_FALSE(BuildInverseTable(16, list.data(), 6, cells.data()));
    // Four and five bits per channel are accepted, while two and six are refused above.
    EXPECT_TRUE(BuildInverseTable(100, list.data(), 5, cells.data()));
}

TEST(ColourConversionTest, HsvAndColorRefConversions)
{
    // Hue runs round the circle in 255 steps, so green is 85 and blue 170. Orange (255, 128, 0)
    // lies at 21.3, given as 21; (255, 0, 128) lies the same distance before red, at 255 - 21.3 =
    // 233.7, given as 234. Greys have no hue and get 0.
    const struct {
        int r, g, b;
        uint8_t h, s, v;
    } hsv[] = {{255, 0, 0, 0, 255, 255},   {0, 255, 0, 85, 255, 255},   {0, 0, 255, 170, 255, 255},
               {0, 0, 0, 0, 0, 0},         {128, 128, 128, 0, 0, 128}, {255, 128, 0, 21, 255, 255},
               {255, 0, 128, 234, 255, 255}};
    for (const auto& c : hsv) {
        uint8_t h, s, v;
        RgbToHsv(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_EQ(c.h, h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.s, s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.v, v) << c.r << "," << c.g << "," << c.b;
    }
    // Only the high byte of each channel survives and the low one is cut off, not rounded: 0x12FF
    // becomes 0x12.
    RGBColor colour{0x12FF, 0x3400, 0xABCD};
    EXPECT_EQ(RGB(0x12, 0x34, 0xAB), RGBColorToColorRef(&colour));
    EXPECT_EQ(RGB(0, 0, 0), RGBColorToColorRef(nullptr));
    // Widening multiplies by 257, which repeats the byte in both halves: 255 becomes 65535 and 128
    // becomes 0x8080. The high byte is still the original value, so converting back loses nothing.
    ColorRefToRGBColor(RGB(1, 128, 255), &colour);
    EXPECT_EQ(257, colour.red);
    EXPECT_EQ(128 * 257, colour.green);
    EXPECT_EQ(65535, colour.blue);
}

TEST(DibInfoTest, SizesOfHeaders)
{
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 30 bytes, stored as 32. The header size
    // includes the palette, 40 + 256 * 4 = 1064, or the three masks of BI_BITFIELDS, 40 + 12 = 52.
    // RLE data needs its size given, since it cannot be worked out from the dimensions. The
    // refused rows include sizes beyond 32 bits and a height of INT32_MIN, which has no positive
    // counterpart.
    const struct {
        LONG width, height;
        WORD bits;
        DWORD compression, used, image;
        BOOL ok;
        int colours, row, header, imageSize, uncompressed;
    } cases[] = {{10, 3, 24, BI_RGB, 0, 0, TRUE, 0, 32, 40, 96, 96},
                 {10, 3, 8, BI_RGB, 0, 0, TRUE, 256, 12, 1064, 36, 36},
                 {10, 3, 4, BI_RGB, 5, 0, TRUE, 5, 8, 60, 24, 24},
                 {33, 2, 1, BI_RGB, 0, 0, TRUE, 2, 8, 48, 16, 16},
                 {16, 4, 16, BI_BITFIELDS, 0, 0, TRUE, 0, 32, 52, 128, 128},
                 {10, 3, 8, BI_RLE8, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {10, 3, 8, BI_RLE8, 0, 17, TRUE, 256, 12, 1064, 17, 36},
                 {10, 3, 24, 4 /* JPEG */, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {10, -3, 24, BI_RGB, 0, 0, TRUE, 0, 32, 40, 96, 96},
                 {10, -3, 8, BI_RLE8, 0, 17, TRUE, 256, 12, 1064, 17, 36},
                 {60000, -60000, 32, BI_RGB, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {1, INT32_MIN, 32, BI_RGB, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {-10, 3, 24, BI_RGB, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {0x7FFFFFFF, 2, 32, BI_RGB, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {60000, 60000, 32, BI_RGB, 0, 0, FALSE, 0, 0, 0, 0, 0},
                 {10, 3, 8, BI_RGB, 0x7FFFFFFF, 0, FALSE, 0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        BITMAPINFOHEADER header{sizeof header, c.width, c.height, 1, c.bits, c.compression, c.image};
        header.biClrUsed = c.used;
        // No case expects -1, so an output that a successful call leaves unwritten fails its
        // check.
        int colours = -1, row = -1, headerSize = -1, image = -1, uncompressed = -1;
        RECT bounds{};
        EXPECT_EQ(c.ok, GetDIBInfo(&header, &colours, &bounds, &row, &headerSize, &image, &uncompressed))
            << c.width << "x" << c.height << "x" << c.bits << " compression " << c.compression;
        // After a refusal the outputs are not looked at, so nothing here promises what they hold.
        if (!c.ok)
            continue;
        EXPECT_EQ(c.colours, colours);
        EXPECT_EQ(c.row, row);
        EXPECT_EQ(c.header, headerSize);
        EXPECT_EQ(c.imageSize, image);
        EXPECT_EQ(c.uncompressed, uncompressed);
        EXPECT_EQ(c.width, bounds.right);
        EXPECT_EQ(std::abs(c.height), bounds.bottom) << "a top-down bitmap has the bounds of its absolute height";
    }
    // Only the size field is set, to the 12 bytes of the older core header, and that alone is
    // enough for a refusal.
    BITMAPINFOHEADER small{sizeof(BITMAPCOREHEADER)};
    EXPECT_FALSE(GetDIBInfo(&small, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Every output is optional: with all of them null the call still says whether the header is
    // usable.
    BITMAPINFOHEADER plain{sizeof plain, 4, 4, 1, 24, BI_RGB};
    EXPECT_TRUE(GetDIBInfo(&plain, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

} // namespace
