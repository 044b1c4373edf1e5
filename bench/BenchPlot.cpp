#include "BenchPlot.h"
#include "PngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kWidth = 640, kHeight = 400, kMargin = 40;

struct Canvas {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3, 255);

    void Dot(int x, int y, uint32_t color)
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<uint8_t>(color >> 16);
        p[1] = static_cast<uint8_t>(color >> 8);
        p[2] = static_cast<uint8_t>(color);
    }
    void Line(int x0, int y0, int x1, int y1, uint32_t color)
    {
        int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            int x = steps ? x0 + (x1 - x0) * i / steps : x0;
            int y = steps ? y0 + (y1 - y0) * i / steps : y0;
            Dot(x, y, color);
        }
    }
};

} // namespace

bool PlotRatios(const std::string& path, const std::vector<BenchPoint>& points, double goal)
{
    double maxX = 1, maxY = goal;
    for (const BenchPoint& p : points) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.spread.q3);
    }
    maxY = std::ceil(maxY * 1.1 * 2) / 2;
    auto px = [&](double x) { return kMargin + static_cast<int>(x / maxX * (kWidth - 2 * kMargin)); };
    auto py = [&](double y) { return kHeight - kMargin - static_cast<int>(y / maxY * (kHeight - 2 * kMargin)); };

    Canvas canvas;
    for (double y = 0.5; y <= maxY; y += 0.5)
        canvas.Line(px(0), py(y), px(maxX), py(y), 0xDDDDDD);
    canvas.Line(px(0), py(0), px(maxX), py(0), 0x000000);
    canvas.Line(px(0), py(0), px(0), py(maxY), 0x000000);
    canvas.Line(px(0), py(goal), px(maxX), py(goal), 0xCC0000);
    for (size_t i = 0; i < points.size(); ++i) {
        const BenchPoint& p = points[i];
        canvas.Line(px(p.x), py(p.spread.q1), px(p.x), py(p.spread.q3), 0x3060C0);
        canvas.Line(px(p.x) - 3, py(p.spread.median), px(p.x) + 3, py(p.spread.median), 0x3060C0);
        if (i)
            canvas.Line(px(points[i - 1].x), py(points[i - 1].spread.median), px(p.x), py(p.spread.median), 0x000080);
    }
    return WritePng(path, kWidth, kHeight, canvas.rgb);
}

bool PlotTimeline(const std::string& path, const BenchTimeline& timeline)
{
    double maxX = 1, maxY = 100;
    for (const auto& points : {&timeline.network, &timeline.playout})
        for (const auto& p : *points) {
            maxX = std::max(maxX, p.first);
            maxY = std::max(maxY, p.second);
        }
    maxY = std::ceil(maxY * 1.05 / 100) * 100;
    auto px = [&](double x) { return kMargin + static_cast<int>(x / maxX * (kWidth - 2 * kMargin)); };
    auto py = [&](double y) { return kHeight - kMargin - static_cast<int>(y / maxY * (kHeight - 2 * kMargin)); };

    Canvas canvas;
    for (double y = 100; y <= maxY; y += 100)
        canvas.Line(px(0), py(y), px(maxX), py(y), 0xDDDDDD);
    canvas.Line(px(0), py(0), px(maxX), py(0), 0x000000);
    canvas.Line(px(0), py(0), px(0), py(maxY), 0x000000);
    for (const auto& p : timeline.network)
        canvas.Dot(px(p.first), py(p.second), 0x909090);
    for (const auto& p : timeline.playout) {
        canvas.Dot(px(p.first), py(p.second), 0x2050D0);
        canvas.Dot(px(p.first), py(p.second) - 1, 0x2050D0);
    }
    for (double x : timeline.silences)
        canvas.Line(px(x), py(0) + 4, px(x), py(0) + 10, 0xF08000);
    for (double x : timeline.discards)
        canvas.Line(px(x), py(0) + 12, px(x), py(0) + 20, 0xD00000);
    return WritePng(path, kWidth, kHeight, canvas.rgb);
}
