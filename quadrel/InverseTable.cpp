// Inverse colour tables: for every cell of the quantised RGB cube, the index
// of the nearest colour of a list. Lists of up to 16 colours are placed by
// hue, saturation and value; larger ones by RGB distance.
#include "QuadrelPrivate.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct ListColour {
    int red, green, blue;
};

ListColour ColourAt(const uint8_t* rgbList, int index)
{
    const uint8_t* entry = rgbList + 4 * index; // blue, green, red, 0
    return ListColour{entry[2], entry[1], entry[0]};
}

} // namespace

void RgbToHsv(int red, int green, int blue, uint8_t* hue, uint8_t* saturation, uint8_t* value)
{
    int largest = std::max(red, std::max(green, blue));
    int smallest = std::min(red, std::min(green, blue));
    int range = largest - smallest;
    int s = largest ? range * 255 / largest : 0;
    int h = 0;
    if (s != 0) {
        if (red == largest)
            h = (green - blue) * 40 / range;
        else if (green == largest)
            h = 80 + (blue - red) * 40 / range;
        else
            h = 160 + (red - green) * 40 / range;
        if (h < 0)
            h += 240;
    }
    *hue = static_cast<uint8_t>(h * 256 / 240);
    *saturation = static_cast<uint8_t>(s);
    *value = static_cast<uint8_t>(largest);
}

bool BuildInverseTableSmall(int count, const uint8_t* rgbList, int bits, uint8_t* cells)
{
    int side = 1 << bits, width = 1 << (8 - bits), centre = width / 2;
    std::vector<uint32_t> best(static_cast<size_t>(side) * side * side, UINT32_MAX);
    for (int i = 0; i < count; ++i) {
        ListColour c = ColourAt(rgbList, i);
        uint8_t h, s, v;
        RgbToHsv(c.red, c.green, c.blue, &h, &s, &v);
        size_t cell = 0;
        for (int r = 0; r < side; ++r)
            for (int g = 0; g < side; ++g)
                for (int b = 0; b < side; ++b, ++cell) {
                    int dr = r * width + centre - h, dg = g * width + centre - s, db = b * width + centre - v;
                    uint32_t distance = dr * dr + dg * dg + db * db;
                    if (i == 0 || distance < best[cell]) {
                        best[cell] = distance;
                        cells[cell] = static_cast<uint8_t>(i);
                    }
                }
    }
    return true;
}

// Every colour in list order updates the cells it is strictly nearer to than
// what the distance buffer holds, so an earlier colour keeps its ties. The
// squared distance to the cell centres is carried incrementally along each
// axis: moving one cell adds 2 x width x (centre - colour) + width^2, and that
// step itself grows by 2 x width^2 per cell.
bool BuildInverseTableLarge(int count, const uint8_t* rgbList, int bits, uint8_t* cells)
{
    int side = 1 << bits, width = 1 << (8 - bits), centre = width / 2;
    size_t total = static_cast<size_t>(side) * side * side;
    auto* distances = static_cast<uint32_t*>(BMAllocatePtr(total * sizeof(uint32_t), 0));
    if (!distances || BMError() != kBMNoError)
        return false;
    for (size_t i = 0; i < total; ++i)
        distances[i] = UINT32_MAX;
    const int twiceSquare = 2 * width * width;
    for (int i = 0; i < count; ++i) {
        ListColour c = ColourAt(rgbList, i);
        int r0 = centre - c.red, g0 = centre - c.green, b0 = centre - c.blue;
        int redDistance = r0 * r0, redStep = 2 * width * r0 + width * width;
        size_t cell = 0;
        for (int r = 0; r < side; ++r, redDistance += redStep, redStep += twiceSquare) {
            int greenDistance = redDistance + g0 * g0, greenStep = 2 * width * g0 + width * width;
            for (int g = 0; g < side; ++g, greenDistance += greenStep, greenStep += twiceSquare) {
                int distance = greenDistance + b0 * b0, blueStep = 2 * width * b0 + width * width;
                for (int b = 0; b < side; ++b, ++cell, distance += blueStep, blueStep += twiceSquare) {
                    if (static_cast<uint32_t>(distance) < distances[cell]) {
                        distances[cell] = static_cast<uint32_t>(distance);
                        cells[cell] = static_cast<uint8_t>(i);
                    }
                }
            }
        }
    }
    BMKillPtr(distances);
    return true;
}

bool BuildInverseTable(int count, const uint8_t* rgbList, int bits, uint8_t* cells)
{
    if (!rgbList || !cells || count > 256 || count <= 0 || bits < 3 || bits > 5)
        return false;
    if (count <= 16)
        return BuildInverseTableSmall(count, rgbList, bits, cells);
    if (!BuildInverseTableLarge(count, rgbList, bits, cells))
        return false;
    size_t last = (static_cast<size_t>(1) << (3 * bits)) - 1;
    for (int i = 0; i < count; ++i) {
        ListColour c = ColourAt(rgbList, i);
        if (c.red == 0 && c.green == 0 && c.blue == 0) {
            cells[0] = static_cast<uint8_t>(i);
            break;
        }
    }
    for (int i = count - 1; i >= 0; --i) {
        ListColour c = ColourAt(rgbList, i);
        if (c.red == 255 && c.green == 255 && c.blue == 255) {
            cells[last] = static_cast<uint8_t>(i);
            break;
        }
    }
    return true;
}
