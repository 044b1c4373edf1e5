// Ports, patterns, transfer modes and pattern brushes as the device context
// paints them.
#include "CoreTestSupport.h"
#include "CorbelTestHooks.h"

#include <gtest/gtest.h>

namespace {

// Builds an 8 by 8 pattern from two alternating rows; 0xAA and 0x55 give a checkerboard.
Pattern Rows(uint8_t even, uint8_t odd)
{
    return Pattern{{even, odd, even, odd, even, odd, even, odd}};
}

class PortsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The driver patch flags are global, and one test here overwrites them, so they are saved
        // and put back around each test.
        m_liveBefore = CorbelLiveBlocks();
        m_savedFlags = g_DriverPatches;
    }
    void TearDown() override
    {
        // Runs for tests that never created the caches too. It comes before the block count
        // because cached entries would otherwise show up as leaks.
        DeleteGdiCaches();
        g_DriverPatches = m_savedFlags;
        EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
    }

    long m_liveBefore = 0;
    DriverPatchFlags m_savedFlags{};
};

TEST_F(PortsTest, StandardPatternsComeFromTheLibrarysResource)
{
    // Indexes 5 and 6 both yield zero rows, overwriting the 0x12 and 0x34 put there beforehand.
    const struct {
        int index;
        Pattern pattern;
    } cases[] = {{1, Rows(0xFF, 0xFF)}, {2, Rows(0x77, 0xDD)}, {3, Rows(0xAA, 0x55)}, {4, Rows(0x88, 0x22)},
                 {5, Rows(0x00, 0x00)}, {6, Rows(0x00, 0x00)}};
    for (const auto& c : cases) {
        Pattern loaded = Rows(0x12, 0x34);
        LoadStandardPattern(&loaded, QD_PATTERNS_ID, c.index);
        EXPECT_EQ(0, memcmp(&c.pattern, &loaded, 8)) << "pattern " << c.index;
    }
    Pattern untouched = Rows(0x12, 0x34);
    // Index 0 leaves the target as it was, in contrast to 5 and 6.
    LoadStandardPattern(&untouched, QD_PATTERNS_ID, 0);
    EXPECT_EQ(0x12, untouched.rows[0]);
}

// What a pattern brush paints depends on the port's kind and the driver patch
// flags: a set pattern bit paints the text colour (black here) unless the
// flag for that kind of surface says the rows go in as they are.
TEST_F(PortsTest, PatternBrushRowsFollowPortKindAndPatchFlags)
{
    // The printer rows ignore both flags. Memory ports follow badMemory alone, while the main and
    // window ports react to badScreen. The last row shows that badMemory does not affect
    // kPortWindowAlt.
    const struct {
        int16_t kind;
        BOOL badScreen, badMemory;
        bool setBitsBlack;
    } cases[] = {{kPortPrinter, FALSE, FALSE, true}, {kPortPrinter, TRUE, TRUE, true},
                 {kPortMemory, FALSE, FALSE, true},  {kPortMemory, FALSE, TRUE, false},
                 {kPortMemory, TRUE, FALSE, true},   {kPortMain, FALSE, FALSE, true},
                 {kPortMain, TRUE, FALSE, false},    {kPortWindow, TRUE, FALSE, false},
                 {kPortWindowAlt, FALSE, TRUE, true}};
    // Neither row is symmetric, so a mirrored pattern would fail: 0xA0 reversed is 0x05.
    const Pattern grey = Rows(0xA0, 0x0C);
    for (const auto& c : cases) {
        g_DriverPatches.badScreenPattern = c.badScreen;
        g_DriverPatches.badMemoryDCPattern = c.badMemory;
        PixelGrid grid;
        ScopedPort port(c.kind, grid.Dc());
        // A monochrome pattern brush takes its two colours from the context when it paints, so
        // these decide which bits come out black.
        SetTextColor(grid.Dc(), RGB(0, 0, 0));
        SetBkColor(grid.Dc(), RGB(255, 255, 255));
        HBRUSH brush = PatternToBrush(&grey);
        ASSERT_NE(nullptr, brush);
        HGDIOBJ previous = SelectObject(grid.Dc(), brush);
        PatBlt(grid.Dc(), 0, 0, 8, 8, PATCOPY);
        // The brush must leave the context before it is deleted; GDI does not delete a selected
        // object.
        SelectObject(grid.Dc(), previous);
        DeleteObject(brush);
        // Where the rows go in as they are, set bits come out white and the black bits are the
        // complement: 0xA0 gives 0x5F and 0x0C gives 0xF3.
        uint8_t even = c.setBitsBlack ? 0xA0 : 0x5F, odd = c.setBitsBlack ? 0x0C : 0xF3;
        EXPECT_EQ(even, grid.BlackBits(0)) << "kind " << c.kind << " flags " << c.badScreen << c.badMemory;
        EXPECT_EQ(odd, grid.BlackBits(1)) << "kind " << c.kind << " flags " << c.badScreen << c.badMemory;
        EXPECT_EQ(even, grid.BlackBits(6));
    }
}

TEST_F(PortsTest, TransferModesMapToRop2OnThePortsContext)
{
    // Modes 0 and 50 fall back to 13, R2_COPYPEN, the same as mode 8. Mode 14 gives 7, R2_XORPEN.
    const struct {
        int mode, rop2;
    } cases[] = {{1, 10}, {3, 12}, {9, 9},  {10, 10}, {11, 12}, {12, 4},
                 {13, 8}, {14, 7}, {15, 2}, {8, 13},  {0, 13},  {50, 13}};
    PixelGrid grid;
    ScopedPort port(kPortMemory, grid.Dc());
    for (const auto& c : cases) {
        // The call has side effects that the next two lines check: it sets the mode on the current
        // port's context and stores it in penMode. An unknown mode such as 50 is stored unchanged.
        EXPECT_EQ(c.rop2, TransferModeToRop2(c.mode)) << "mode " << c.mode;
        EXPECT_EQ(c.rop2, GetROP2(grid.Dc())) << "mode " << c.mode;
        EXPECT_EQ(c.mode, port->penMode);
    }
}

TEST_F(PortsTest, SelectingTheSamePatternTwiceReusesTheCachedBrush)
{
    // Brushes are shared only once the caches exist; without this call each selection makes a new
    // one.
    ASSERT_TRUE(CreateGdiCaches());
    PixelGrid grid;
    ScopedPort port(kPortMemory, grid.Dc());
    const Pattern grey = StandardPatternOf(kPatGrey);
    const Pattern black = StandardPatternOf(kPatBlack);

    SelectPatternBrush(&grey, nullptr);
    HBRUSH greyBrush = port->brush;
    SelectPatternBrush(&grey, nullptr);
    ASSERT_EQ(1, BrushCache->count);
    EXPECT_EQ(greyBrush, port->brush);
    // Selecting the pattern again does not raise the count to 2, since the port still holds just
    // one brush.
    EXPECT_EQ(1, CacheEntries(BrushCache)[0].useCount);
    EXPECT_EQ(greyBrush, GetCurrentObject(grid.Dc(), OBJ_BRUSH));
    PatBlt(grid.Dc(), 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(0xAA, grid.BlackBits(0));
    EXPECT_EQ(0x55, grid.BlackBits(1));

    SelectPatternBrush(&black, nullptr);
    ASSERT_EQ(2, BrushCache->count);
    // Fetched after the selection because entries move: grey, now unused, is at index 0 and black,
    // in use, at index 1.
    GdiCacheEntry* entries = CacheEntries(BrushCache);
    EXPECT_EQ(greyBrush, entries[0].object) << "the released brush moves to the front";
    EXPECT_EQ(0, entries[0].useCount);
    EXPECT_EQ(1, entries[1].useCount);
    EXPECT_EQ(0, memcmp(&black, entries[1].key, 8));

    // An unused brush stays alive in the cache, so the same handle comes back and no third entry
    // is added.
    SelectPatternBrush(&grey, nullptr);
    EXPECT_EQ(2, BrushCache->count) << "a released brush is found again";
    EXPECT_EQ(greyBrush, port->brush);
}

TEST_F(PortsTest, WithoutTheCacheEachSelectionMakesAndDeletesBrushes)
{
    PixelGrid grid;
    ScopedPort port(kPortMemory, grid.Dc());
    const Pattern grey = StandardPatternOf(kPatGrey);
    // No caches were created in this test, so the port itself owns the brush and must delete it
    // when another replaces it.
    SelectPatternBrush(&grey, nullptr);
    HBRUSH first = port->brush;
    SelectPatternBrush(&grey, nullptr);
    EXPECT_NE(first, port->brush);
    EXPECT_EQ(0u, GetObjectType(first)) << "the replaced brush is deleted";
    PatBlt(grid.Dc(), 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(0xAA, grid.BlackBits(0));
}

TEST_F(PortsTest, SelectCachedPenReplacesAndDeletesThePreviousPen)
{
    PixelGrid grid;
    ScopedPort port(kPortMemory, grid.Dc());
    EXPECT_NE(nullptr, SelectCachedPen(3, RGB(255, 0, 0), nullptr));
    // The handle is kept so that its deletion can be seen after the next pen has taken its place
    // in the port.
    HPEN red = port->pen;
    LOGPEN logical{};
    ASSERT_TRUE(GetObjectW(red, sizeof logical, &logical));
    // GDI uses just the x member of a logical pen's width.
    EXPECT_EQ(3, logical.lopnWidth.x);
    EXPECT_EQ(RGB(255, 0, 0), logical.lopnColor);
    SelectCachedPen(1, RGB(0, 0, 255), nullptr);
    EXPECT_EQ(0u, GetObjectType(red));
    // The pen caches do not exist in this test, so even the pen now selected is not found by the
    // lookup.
    EXPECT_EQ(nullptr, FindCachedPen(1, RGB(0, 0, 255)));
}

TEST_F(PortsTest, PatternSettersWriteOnlyTheirOwnRecord)
{
    CurrentBounds = Rect{0, 0, 50, 50};
    PortRecord basic{};
    basic.kind = kPortPrinter;
    InitPrinterPort(&basic);
    const Pattern light = StandardPatternOf(kPatLightGrey);
    // A printer port keeps its patterns inside the record, so the fill is compared in place; the
    // pen must still be the initial black.
    SetFillPattern(&basic, &light);
    EXPECT_EQ(0, memcmp(&light, &basic.fillPattern, 8));
    Pattern pen{};
    GetPenPattern(&basic, &pen);
    EXPECT_EQ(0, memcmp(&StandardPatternOf(kPatBlack), &pen, 8));
    DisposePort(&basic);

    PortRecord colour{};
    colour.kind = kPortMemory;
    InitColorPort(&colour);
    ASSERT_TRUE(colour.fillPixPat && colour.penPixPat);
    (*colour.fillPixPat)->type = 1;
    // With the record's type at 1, the new pattern goes to the fallback field, and the pattern
    // data behind the handle keeps its black rows.
    SetFillPattern(&colour, &light);
    EXPECT_EQ(0, memcmp(&light, &(*colour.fillPixPat)->fallback, 8));
    EXPECT_EQ(0, memcmp(&StandardPatternOf(kPatBlack), *(*colour.fillPixPat)->patternData, 8));
    GetPenPattern(&colour, &pen);
    EXPECT_EQ(0, memcmp(&StandardPatternOf(kPatBlack), &pen, 8)) << "the pen record changed";

    // The pen record was not given type 1. Here the getter returns the new pattern while the
    // fallback stays at its initial grey.
    SetPenPattern(&colour, &light);
    GetPenPattern(&colour, &pen);
    EXPECT_EQ(0, memcmp(&light, &pen, 8));
    EXPECT_EQ(0, memcmp(&StandardPatternOf(kPatGrey), &(*colour.penPixPat)->fallback, 8));
    DisposeColorPort(&colour);
}

TEST_F(PortsTest, PortsInitialiseWithTheirKindsColours)
{
    CurrentBounds = Rect{1, 2, 30, 40};
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    // The colour flag matters as well as the kind: a basic kPortMain takes the window colour as
    // background, a colour one the workspace colour.
    const struct {
        int16_t kind;
        bool colour;
        COLORREF foreground, background;
    } cases[] = {{kPortPrinter, false, RGB(0, 0, 0), RGB(255, 255, 255)},
                 {kPortWindow, false, text, GetSysColor(COLOR_BTNFACE)},
                 {kPortMain, false, text, GetSysColor(COLOR_WINDOW)},
                 {kPortMain, true, text, GetSysColor(COLOR_APPWORKSPACE)},
                 {kPortWindowAlt, true, text, GetSysColor(COLOR_BTNFACE)},
                 {kPortMemory, true, RGB(0, 0, 0), RGB(255, 255, 255)}};
    for (const auto& c : cases) {
        PortRecord port{};
        port.kind = c.kind;
        // Initialiser and disposer must match the record's flavour, so the same flag picks both
        // here and at the end of the loop.
        c.colour ? InitColorPort(&port) : InitPrinterPort(&port);
        EXPECT_EQ(c.colour, IsColorPort(&port));
        EXPECT_EQ(c.kind, port.kind);
        EXPECT_EQ(c.foreground, RGB(port.foreground.red >> 8, port.foreground.green >> 8, port.foreground.blue >> 8));
        EXPECT_EQ(c.background, RGB(port.background.red >> 8, port.background.green >> 8, port.background.blue >> 8));
        // Colour parts are 16 bits wide with the byte repeated in both halves: 255 * 257 = 65535
        // and 0xC0 becomes 0xC0C0. Shifting right by 8 therefore restores the byte exactly.
        EXPECT_EQ(257 * GetRValue(c.background), port.background.red);
        EXPECT_EQ(8, port.penMode);
        EXPECT_EQ(1, port.penSize.h);
        const Rect* r = PortRect(&port);
        EXPECT_EQ(40, r->right);
        // The rectangle lies at a different offset in the two layouts, so code that handles both
        // must go through PortRect.
        EXPECT_EQ(c.colour ? 0x48u : 0x44u, reinterpret_cast<const char*>(r) - reinterpret_cast<const char*>(&port));
        RECT clip{};
        GetRgnBox((*port.clipRegion)->region, &clip);
        // A new port clips to the full 16-bit coordinate range, not to its own rectangle.
        EXPECT_EQ(-32768, clip.left);
        EXPECT_EQ(32767, clip.bottom);
        c.colour ? DisposeColorPort(&port) : DisposePort(&port);
        EXPECT_EQ(nullptr, port.clipRegion);
    }
}

TEST_F(PortsTest, AColourPortWithoutPatternRecordsStillWorks)
{
    CurrentBounds = Rect{0, 0, 10, 10};
    PortRecord port{};
    port.kind = kPortMemory;
    // The count is one-based and fails a single allocation: the sixth is the pen record, and the
    // fill record after it succeeds. Changing the order or number of allocations in InitColorPort
    // means changing this number.
    CorbelFailAllocation(6); // pixel map, 2 regions' handles, back record, its data: the pen record fails
    InitColorPort(&port);
    CorbelFailAllocation(0);
    EXPECT_NE(nullptr, port.backPixPat);
    EXPECT_EQ(nullptr, port.penPixPat);
    EXPECT_NE(nullptr, port.fillPixPat);
    Pattern pen{};
    // With no pen record the getter reports solid rows, 0xFF, instead of following the null
    // handle.
    GetPenPattern(&port, &pen);
    EXPECT_EQ(0xFF, pen.rows[0]);
    const Pattern grey = StandardPatternOf(kPatGrey);
    // Has no record to write to and must simply return; disposal likewise has to cope with the
    // null handle.
    SetPenPattern(&port, &grey);
    DisposeColorPort(&port);
}

TEST_F(PortsTest, OpenPortDCSetsUpAMemoryPort)
{
    CurrentBounds = Rect{0, 0, 20, 30};
    PortRecord port{};
    port.kind = kPortMemory;
    InitColorPort(&port);
    // Set before the context exists, to show that OpenPortDC applies the port's stored mode: 14
    // becomes R2_XORPEN.
    port.penMode = 14;
    GrafPtr before = CurrentPort;
    OpenPortDC(&port);
    ASSERT_NE(nullptr, port.dc);
    EXPECT_EQ(before, CurrentPort) << "the previous port is current again";
    // The pixel map holds the context too, and both fields must name the same one.
    EXPECT_EQ(port.dc, (*port.pixelMap)->dc);
    EXPECT_EQ(MM_ANISOTROPIC, GetMapMode(port.dc));
    SIZE extent{};
    GetWindowExtEx(port.dc, &extent);
    // The window extent comes from the port's rectangle, top 0, left 0, bottom 20, right 30, so cx
    // is the width 30 and cy the height 20.
    EXPECT_EQ(30, extent.cx);
    EXPECT_EQ(20, extent.cy);
    EXPECT_EQ(R2_XORPEN, GetROP2(port.dc));
    EXPECT_EQ(TRANSPARENT, GetBkMode(port.dc));
    EXPECT_EQ(static_cast<UINT>(TA_BASELINE), GetTextAlign(port.dc));
    EXPECT_EQ(port.brush, GetCurrentObject(port.dc, OBJ_BRUSH));
    EXPECT_EQ(port.pen, GetCurrentObject(port.dc, OBJ_PEN));
    // Copied out first, because the check for deletion comes after the port has been disposed.
    HPEN pen = port.pen;
    DisposeColorPort(&port);
    EXPECT_EQ(0u, GetObjectType(pen)) << "disposal deletes the port's pen";
}

TEST_F(PortsTest, MSetPortTakesAPrinterPortsBoundsOnly)
{
    // The fixture does not save these two globals. The printer port is a local variable, so
    // CurrentPort must stop pointing at it before the test returns.
    GrafPtr saved = CurrentPort;
    Rect savedBounds = CurrentBounds;
    PortRecord printer{};
    printer.kind = kPortPrinter;
    // Top, left, bottom, right: the 800 expected below is the bottom edge.
    printer.bounds = Rect{0, 0, 800, 600};
    CurrentBounds = Rect{1, 1, 1, 1};
    MSetPort(&printer);
    EXPECT_EQ(&printer, CurrentPort);
    EXPECT_EQ(800, CurrentBounds.bottom);
    // A marker value: if MSetPort copied the bounds again for the port that is already current,
    // 800 would return.
    CurrentBounds = Rect{2, 2, 2, 2};
    MSetPort(&printer);
    EXPECT_EQ(2, CurrentBounds.bottom) << "the current port again changes nothing";
    // A null port is ignored, leaving the printer port current.
    MSetPort(nullptr);
    EXPECT_EQ(&printer, CurrentPort);
    CurrentPort = saved;
    CurrentBounds = savedBounds;
}

} // namespace
