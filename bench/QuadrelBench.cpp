// Quadrel's figures, through its internals as the library runs them:
// - drawing: pattern fills and frames of rectangles and regions in a port
//   (clip through ClipRect/SetClip, brushes through the pattern brush cache)
//   against the same GDI calls made directly with brushes made beforehand;
// - scaling: a host-written region of 2n rectangles made the port's clip
//   (converted to a GDI region and selected) against one of n, n = 1000, and
//   the cost against the rectangle count, plotted.
#include "BenchMethod.h"
#include "BenchPlot.h"
#include "QuadrelIds.h"
#include "QuadrelPrivate.h"

#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCellsPerRow = 50;

Rect MakeRect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    Rect r{};
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

// A memory surface with a port over it, current while it lives.
class CBenchPort
{
public:
    CBenchPort()
    {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB};
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_dc = CreateCompatibleDC(nullptr);
        m_previous = SelectObject(m_dc, m_bitmap);
        m_port.kind = kPortMemory;
        InitPrinterPort(&m_port);
        m_port.dc = m_dc;
        CurrentPort = &m_port;
    }
    ~CBenchPort()
    {
        DeselectBrush(m_dc);
        DeselectPen(m_dc);
        SelectClipRgn(m_dc, nullptr);
        m_port.dc = nullptr;
        DisposePort(&m_port);
        CurrentPort = nullptr;
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    PortRecord& Port() { return m_port; }
    HDC Dc() const { return m_dc; }

private:
    PortRecord m_port{};
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
};

// A region as a host writes it: one four-vertex polygon per 8x8 cell of a
// grid, cells 10 pixels apart.
RgnHandle GridRegion(int cells)
{
    size_t size = sizeof(RegionRecord) + 4 * cells + sizeof(POINT) * 4 * cells;
    auto region = reinterpret_cast<RgnHandle>(BMAllocateHandle(size, kBMZeroFill));
    if (!region)
        return nullptr;
    int rows = (cells + kCellsPerRow - 1) / kCellsPerRow;
    (*region)->polygonCount = static_cast<int16_t>(cells);
    (*region)->boundingBox = MakeRect(0, 0, kCellsPerRow * 10, static_cast<int16_t>(rows * 10));
    auto* counts = reinterpret_cast<int32_t*>(*reinterpret_cast<char**>(region) + sizeof(RegionRecord));
    auto* points = reinterpret_cast<POINT*>(counts + cells);
    for (int i = 0; i < cells; ++i) {
        LONG x = (i % kCellsPerRow) * 10, y = (i / kCellsPerRow) * 10;
        counts[i] = 4;
        *points++ = {x, y};
        *points++ = {x + 8, y};
        *points++ = {x + 8, y + 8};
        *points++ = {x, y + 8};
    }
    return region;
}

BenchSide ClipToGrid(int cells)
{
    return {[cells] {
                RgnHandle region = GridRegion(cells);
                SetClip(region);
                DisposeRgn(region);
            },
            {}};
}

void Scaling(CBenchReport& report, const std::string& plotDir)
{
    constexpr int n = 1000;
    std::vector<BenchPoint> curve;
    for (int cells : {250, 500, 2000, 4000})
        curve.push_back({static_cast<double>(cells), Interleaved(ClipToGrid(cells), ClipToGrid(n))});
    RECT clip{};
    GetClipBox(CurrentPort->dc, &clip);
    report.Figure("quadrel_scaling", "a region of 2000 rectangles made the clip / one of 1000", curve[2].spread, 2.2);
    for (const BenchPoint& p : curve)
        report.Note("%4.0f rectangles / 1000: %.3f [%.3f %.3f]", p.x, p.spread.median, p.spread.q1, p.spread.q3);
    report.Note("last clip box %ld,%ld,%ld,%ld", clip.left, clip.top, clip.right, clip.bottom);
    ReportScalingPlot(report, plotDir,
                      {"quadrel-scaling", "quadrel_scaling: a region of N rectangles made the clip / one of 1000",
                       "rectangles", 2.2, curve[2].x},
                      curve);
}

// The drawing both sides do: for each standard pattern a clipped fill and
// frame of a rectangle, then a fill and frame of a two-rectangle region.
struct DrawingState {
    HRGN shape = nullptr;        // the region drawn
    HRGN clip = nullptr;         // B's clip region
    RgnHandle portShape = nullptr;
    HBRUSH brushes[5] = {};      // B's brushes, made beforehand
};

void Drawing(CBenchReport& report, CBenchPort& surface)
{
    DrawingState s;
    s.shape = CreateRectRgn(100, 100, 200, 160);
    HRGN second = CreateRectRgn(150, 140, 260, 220);
    CombineRgn(s.shape, s.shape, second, RGN_OR);
    DeleteObject(second);
    s.clip = CreateRectRgn(0, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
        s.brushes[i] = PatternToBrush(&g_StandardPatterns[i]);
    HDC dc = surface.Dc();
    const Rect clip = MakeRect(10, 10, 400, 300);

    BenchSide throughPort = {[&] {
                                 for (int i = 0; i < 5; ++i) {
                                     ClipRect(&clip);
                                     SelectPatternBrush(&g_StandardPatterns[i], nullptr);
                                     HBRUSH brush = surface.Port().brush;
                                     PatBlt(dc, 20, 20, 120, 80, PATCOPY);
                                     RECT frame{20, 20, 140, 100};
                                     FrameRect(dc, &frame, brush);
                                     FillRgn(dc, s.shape, brush);
                                     FrameRgn(dc, s.shape, brush, 1, 1);
                                 }
                             },
                             {}};
    BenchSide direct = {[&] {
                            for (int i = 0; i < 5; ++i) {
                                SetRectRgn(s.clip, 10, 10, 400, 300);
                                SelectClipRgn(dc, s.clip);
                                SelectObject(dc, s.brushes[i]);
                                PatBlt(dc, 20, 20, 120, 80, PATCOPY);
                                RECT frame{20, 20, 140, 100};
                                FrameRect(dc, &frame, s.brushes[i]);
                                FillRgn(dc, s.shape, s.brushes[i]);
                                FrameRgn(dc, s.shape, s.brushes[i], 1, 1);
                            }
                        },
                        {}};
    report.Figure("quadrel_drawing", "pattern fill and frame of rectangles and regions through a port / direct GDI",
                  Interleaved(throughPort, direct), 1.20);
    DeselectBrush(dc);
    for (HBRUSH brush : s.brushes)
        DeleteObject(brush);
    DeleteObject(s.clip);
    DeleteObject(s.shape);
}

} // namespace

int main(int argc, char** argv)
{
    std::string plotDir = argc > 1 ? argv[1] : "";
    CBenchReport report("QuadrelBench: Toolbox drawing and regions through Quadrel's ports against plain GDI");
    // The program carries the library's resources, as the library does.
    RSAddModule(GetModuleHandleW(nullptr));
    for (int i = kPatBlack; i <= kPatWhite; ++i)
        LoadStandardPattern(&g_StandardPatterns[i - 1], QD_PATTERNS_ID, i);
    CreateGdiCaches();
    {
        CBenchPort surface;
        Drawing(report, surface);
        Scaling(report, plotDir);
    }
    DeleteGdiCaches();
    report.Finish();
    return 0;
}
