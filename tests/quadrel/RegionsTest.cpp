// Regions in GDI and host-written polygon form, and the current port's clip
// region as its device context sees it.
#include "QuadrelPrivate.h"
#include "CorbelTestHooks.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

RECT BoxOf(HRGN region)
{
    // Starts at -1 so that a GetRgnBox that fails without writing is not mistaken for an empty
    // region, which reads 0,0,0,0.
    RECT box{-1, -1, -1, -1};
    GetRgnBox(region, &box);
    return box;
}

std::string Str(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Written in RECT order so that boxes of both types compare as text: Rect{10, 20, 30, 40} gives
// "20,10,40,30".
std::string Str(const Rect& r)
{
    return Str(RECT{r.left, r.top, r.right, r.bottom});
}

// A region handle in the polygon form a host writes: counts, then vertices.
// forgedCount, when given, replaces the last count with one the handle does not back.
RgnHandle PolygonRegion(const std::vector<std::vector<POINT>>& polygons, Rect box, int32_t forgedCount = 0)
{
    size_t vertices = 0;
    for (const auto& p : polygons)
        vertices += p.size();
    // The header record, a 4-byte count per polygon, then 8 bytes per vertex. Two polygons of 3
    // and 4 vertices add 8 + 56 bytes to the header.
    size_t size = sizeof(RegionRecord) + 4 * polygons.size() + sizeof(POINT) * vertices;
    // Zero filling leaves the GDI region in the record null, as it must be for a region that has
    // only polygon data.
    auto region = reinterpret_cast<RgnHandle>(BMAllocateHandle(size, kBMZeroFill));
    (*region)->polygonCount = static_cast<int16_t>(polygons.size());
    (*region)->boundingBox = box;
    auto* counts = reinterpret_cast<int32_t*>(*reinterpret_cast<char**>(region) + sizeof(RegionRecord));
    // Taken before the loop moves counts forward: the vertices start right behind the last count.
    auto* points = reinterpret_cast<POINT*>(counts + polygons.size());
    for (const auto& p : polygons) {
        *counts++ = static_cast<int32_t>(p.size());
        for (const POINT& v : p)
            *points++ = v;
    }
    // The loop has left counts one past the last entry, so index -1 is the last count. Only that
    // number changes; the handle keeps the size and vertices of the real polygons. It needs at
    // least one polygon.
    if (forgedCount)
        counts[-1] = forgedCount;
    return region;
}

// Returns the vertices of all polygons in one row, so index 3 is the first vertex of the second
// polygon when the first has three. It believes the counts in the handle and must not be given a
// record with forged ones.
std::vector<POINT> VerticesOf(RgnHandle region)
{
    auto* counts = reinterpret_cast<int32_t*>(*reinterpret_cast<char**>(region) + sizeof(RegionRecord));
    int total = 0;
    for (int i = 0; i < (*region)->polygonCount; ++i)
        total += counts[i];
    auto* points = reinterpret_cast<POINT*>(counts + (*region)->polygonCount);
    return std::vector<POINT>(points, points + total);
}

// Holds each test to a balance of Corbel blocks: a region that a test makes must be disposed of
// before the test ends.
class RegionsTest : public ::testing::Test
{
protected:
    void SetUp() override { m_liveBefore = CorbelLiveBlocks(); }
    void TearDown() override { EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive"; }

    long m_liveBefore = 0;
};

TEST_F(RegionsTest, RectRgnKeepsTheGdiRegionAndBoxInStep)
{
    // Zero height and left beyond right both have to give the all-zero box; the last case spans
    // the full 16-bit range. One region serves all cases, so an empty rectangle must also replace
    // what the case before it left behind.
    const struct {
        Rect in;
        RECT box;
    } cases[] = {{{10, 20, 30, 40}, {20, 10, 40, 30}},
                 {{10, 20, 10, 40}, {0, 0, 0, 0}},
                 {{10, 40, 30, 20}, {0, 0, 0, 0}},
                 {{-32768, -32768, 32767, 32767}, {-32768, -32768, 32767, 32767}}};
    RgnHandle region = NewRgn();
    ASSERT_NE(nullptr, region);
    for (const auto& c : cases) {
        RectRgn(region, &c.in);
        EXPECT_EQ(Str(c.box), Str(BoxOf((*region)->region))) << Str(c.in);
        EXPECT_EQ(Str(c.box), Str((*region)->boundingBox)) << Str(c.in);
    }
    DisposeRgn(region);
}

TEST_F(RegionsTest, NewRgnFailsCleanlyWhenMemoryRunsOut)
{
    // Makes the next allocation fail; the call with 0 ends that, so later allocations work again.
    // TearDown then shows that the failed NewRgn left no block behind.
    CorbelFailAllocation(1);
    EXPECT_EQ(nullptr, NewRgn());
    CorbelFailAllocation(0);
}

TEST_F(RegionsTest, OffsetMovesGdiRegionAndBoxUnlessTheOffsetIsZero)
{
    RgnHandle region = NewRgn();
    Rect r{10, 20, 30, 40};
    RectRgn(region, &r);
    MOffsetRgn(region, 0, 0);
    MOffsetRgn(region, 0x10000, 0); // zero in 16 bits
    EXPECT_EQ("20,10,40,30", Str(BoxOf((*region)->region)));
    // The horizontal offset comes first: left goes from 20 to 25 and top from 10 to 7.
    MOffsetRgn(region, 5, -3);
    EXPECT_EQ("25,7,45,27", Str(BoxOf((*region)->region)));
    EXPECT_EQ("25,7,45,27", Str((*region)->boundingBox));
    DisposeRgn(region);
}

TEST_F(RegionsTest, OffsetMovesEveryVertexOfAPolygonRegion)
{
    RgnHandle region = PolygonRegion({{{0, 0}, {10, 0}, {0, 10}}, {{20, 20}, {30, 20}, {30, 30}, {20, 30}}},
                                     Rect{0, 0, 30, 30});
    MOffsetRgn(region, 5, -3);
    std::vector<POINT> moved = VerticesOf(region);
    ASSERT_EQ(7u, moved.size());
    // The first vertex of the first polygon and the last of the second are checked, so a walk that
    // stopped after one polygon would show: {20, 30} must arrive as {25, 27}.
    EXPECT_EQ(5, moved[0].x);
    EXPECT_EQ(-3, moved[0].y);
    EXPECT_EQ(25, moved[6].x);
    EXPECT_EQ(27, moved[6].y);
    EXPECT_EQ("5,-3,35,27", Str((*region)->boundingBox));
    DisposeRgn(region);
}

TEST_F(RegionsTest, ForgedPolygonCountsAreNeverWalkedPastTheHandle)
{
    // The last count claims far more vertices than the handle holds.
    RgnHandle region = PolygonRegion({{{0, 0}, {10, 0}, {0, 10}}}, Rect{0, 0, 10, 10}, 100000);
    // Zero is the answer for counts that do not fit the handle. Here 100000 vertices would take
    // 800000 bytes, while the handle has 24 bytes of them.
    EXPECT_EQ(0u, PolygonDataSize(region));
    size_t size = BMGetHandleSize(reinterpret_cast<Handle>(region));
    // The copy starts behind the header, because the bounding box in the header is expected to
    // move while the vertices are not.
    std::vector<char> before(*reinterpret_cast<char**>(region) + sizeof(RegionRecord),
                             *reinterpret_cast<char**>(region) + size);
    MOffsetRgn(region, 5, 5);
    std::vector<char> after(*reinterpret_cast<char**>(region) + sizeof(RegionRecord),
                            *reinterpret_cast<char**>(region) + size);
    EXPECT_EQ(before, after) << "vertices of a forged record were moved";
    EXPECT_EQ("5,5,15,15", Str((*region)->boundingBox));

    // Converting it falls back to the bounding box.
    RegionToHrgn(region);
    EXPECT_EQ(0, (*region)->polygonCount);
    // The handle is back to the bare record, so the counts and vertices are gone after the
    // conversion.
    EXPECT_EQ(sizeof(RegionRecord), BMGetHandleSize(reinterpret_cast<Handle>(region)));
    EXPECT_EQ("5,5,15,15", Str(BoxOf((*region)->region)));
    DisposeRgn(region);

    // A polygon count larger than the handle's count area.
    region = PolygonRegion({{{0, 0}, {10, 0}, {0, 10}}}, Rect{0, 0, 10, 10});
    (*region)->polygonCount = 30000;
    // 30000 counts alone would take 120000 bytes, while one count and three vertices follow the
    // record, 28 bytes in all.
    EXPECT_EQ(0u, PolygonDataSize(region));
    MOffsetRgn(region, 1, 1);
    DisposeRgn(region);
}

TEST_F(RegionsTest, CopyRegionCopiesBothForms)
{
    RgnHandle gdi = NewRgn();
    RgnHandle copy = NewRgn();
    Rect r{1, 2, 3, 4};
    RectRgn(gdi, &r);
    CopyRegion(gdi, copy);
    EXPECT_EQ("2,1,4,3", Str(BoxOf((*copy)->region)));
    // Two different GDI handles show that the copy owns a region of its own, so each side can be
    // disposed of separately.
    EXPECT_NE((*gdi)->region, (*copy)->region);

    RgnHandle polygon = PolygonRegion({{{0, 0}, {8, 0}, {8, 8}, {0, 8}}}, Rect{0, 0, 8, 8});
    CopyRegion(polygon, copy);
    EXPECT_EQ(1, (*copy)->polygonCount);
    // The copy still held a GDI region from the first round. Taking over a polygon region has to
    // drop that one and leave null, and the handle has to grow to the size of the source.
    EXPECT_EQ(nullptr, (*copy)->region);
    EXPECT_EQ(BMGetHandleSize(reinterpret_cast<Handle>(polygon)), BMGetHandleSize(reinterpret_cast<Handle>(copy)));
    RegionToHrgn(copy);
    EXPECT_EQ("0,0,8,8", Str(BoxOf((*copy)->region)));
    DisposeRgn(gdi);
    DisposeRgn(copy);
    DisposeRgn(polygon);
}

// A memory port of the test's own, current while the test runs.
class ClipTest : public RegionsTest
{
protected:
    void SetUp() override
    {
        // Runs first so that the block count is taken before the port allocates anything.
        RegionsTest::SetUp();
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(GetDC(nullptr), 100, 100);
        // A new memory context has only a one-pixel bitmap selected. The 100 by 100 one gives the
        // clip boxes below an area to lie in.
        SelectObject(m_dc, m_bitmap);
        CurrentBounds = Rect{0, 0, 100, 100};
        m_port.kind = kPortMemory;
        InitPrinterPort(&m_port);
        m_port.dc = m_dc;
        m_previous = CurrentPort;
        CurrentPort = &m_port;
    }
    void TearDown() override
    {
        // Detached before the port is disposed of, because the test owns this context and deletes
        // it itself below.
        m_port.dc = nullptr;
        DisposePort(&m_port);
        CurrentPort = m_previous;
        // The context goes before the bitmap: GDI does not delete a bitmap that is still selected
        // into one.
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
        // Last, because blocks of a port not yet disposed of would be counted as left alive.
        RegionsTest::TearDown();
    }
    // Asks the device context itself, so the tests see what GDI clips to and not only what the
    // port's record says.
    std::string DcClipBox()
    {
        RECT box{};
        GetClipBox(m_dc, &box);
        return Str(box);
    }

    PortRecord m_port{};
    GrafPtr m_previous = nullptr;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
};

TEST_F(ClipTest, ClipRectReachesThePortsDeviceContext)
{
    Rect r{10, 20, 30, 60};
    ClipRect(&r);
    EXPECT_EQ("20,10,60,30", DcClipBox());
    EXPECT_EQ("20,10,60,30", Str((*m_port.clipRegion)->boundingBox));
    // A null rectangle is ignored and the clip set before stays in force.
    ClipRect(nullptr);
    EXPECT_EQ("20,10,60,30", DcClipBox());
}

TEST_F(ClipTest, SetClipConvertsAPolygonRegionBeforeCopyingIt)
{
    RgnHandle triangle = PolygonRegion({{{0, 0}, {40, 0}, {0, 40}}}, Rect{0, 0, 40, 40});
    // The conversion happens in the caller's own handle. After the call the triangle has no
    // polygon data left and its handle is down to the bare record, as the next checks show.
    SetClip(triangle);
    EXPECT_EQ(0, (*triangle)->polygonCount);
    EXPECT_EQ(sizeof(RegionRecord), BMGetHandleSize(reinterpret_cast<Handle>(triangle)));
    EXPECT_EQ("0,0,40,40", Str((*triangle)->boundingBox));
    EXPECT_EQ("0,0,40,40", DcClipBox());
    // The slanted edge runs where x + y = 40. The point (5, 5) adds up to 10 and is inside; (35,
    // 35) adds up to 70 and is outside, although the box contains it.
    EXPECT_TRUE(PtVisible(m_dc, 5, 5));
    EXPECT_FALSE(PtVisible(m_dc, 35, 35)) << "the clip is the triangle, not its box";

    RgnHandle back = NewRgn();
    GetClip(back);
    EXPECT_EQ("0,0,40,40", Str(BoxOf((*back)->region)));
    EXPECT_TRUE(PtInRegion((*back)->region, 5, 5));
    EXPECT_FALSE(PtInRegion((*back)->region, 35, 35));
    DisposeRgn(back);
    DisposeRgn(triangle);
}

TEST_F(ClipTest, GetClipIntoARegionWithoutGdiRegionDoesNothing)
{
    RgnHandle polygon = PolygonRegion({{{0, 0}, {8, 0}, {8, 8}}}, Rect{0, 0, 8, 8});
    size_t size = BMGetHandleSize(reinterpret_cast<Handle>(polygon));
    // The target has to bring a GDI region to copy into. This one has none, so its polygon count
    // and handle size must come through unchanged.
    GetClip(polygon);
    EXPECT_EQ(1, (*polygon)->polygonCount);
    EXPECT_EQ(size, BMGetHandleSize(reinterpret_cast<Handle>(polygon)));
    DisposeRgn(polygon);
}

} // namespace
