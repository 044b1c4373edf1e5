// Pattern brushes and pens of the current port, selected into its device
// context and, while a picture records, into the picture's context too.
// Brushes are shared through the brush cache; pens are made per selection.
#include "QuadrelPrivate.h"

namespace {

// Whether the port's kind draws the pattern's bits as they are: printers never,
// memory and screen ports when their driver patch flag says so.
bool PatternRowsAsTheyAre(const PortRecord* port)
{
    int16_t kind = port ? port->kind : kPortMain;
    if (kind == kPortPrinter)
        return false;
    if (kind == kPortMemory)
        return g_DriverPatches.badMemoryDCPattern;
    return g_DriverPatches.badScreenPattern;
}

// Selects the object into the picture's context too, counting a cached brush's
// use and releasing the cached brush it replaced. True when compaction is asked.
bool SelectCountedBrush(HDC dc, HBRUSH brush, int32_t* index, HGDIOBJ* replaced)
{
    HGDIOBJ previous = SelectObject(dc, brush);
    if (replaced)
        *replaced = previous;
    if (!previous || previous == HGDI_ERROR)
        return false;
    if (*index >= 0)
        ++CacheEntries(BrushCache)[*index].useCount;
    int32_t previousIndex = FindCacheObject(BrushCache, previous);
    return previousIndex >= 0 && previousIndex != *index && ReleaseCacheEntry(BrushCache, previousIndex, index);
}

} // namespace

HBRUSH PatternToBrush(const Pattern* pattern)
{
    if (!pattern)
        return nullptr;
    // One word per row: monochrome bitmap rows are word-aligned, the first byte
    // holds the leftmost eight pixels, most significant bit first.
    WORD rows[8];
    bool asTheyAre = PatternRowsAsTheyAre(CurrentPort);
    for (int i = 0; i < 8; ++i)
        rows[i] = asTheyAre ? pattern->rows[i] : static_cast<uint8_t>(~pattern->rows[i]);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
    if (!bitmap)
        return nullptr;
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

void RealizeBrushWin9x(HDC dc, HBRUSH brush, bool select)
{
    if (IsWin9x != 1 || !dc || !brush)
        return;
    UnrealizeObject(brush);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    if (select)
        SelectObject(dc, brush);
}

int FindCachedBrush(const Pattern* pattern)
{
    if (!BrushCache || !pattern)
        return -1;
    for (int32_t i = 0; i < BrushCache->count; ++i)
        if (BNCompareMemory(CacheEntries(BrushCache)[i].key, pattern, sizeof(Pattern)) == 0)
            return i;
    return -1;
}

HBRUSH SelectPatternBrush(const Pattern* pattern, HBRUSH brush)
{
    GrafPtr port = CurrentPort;
    if (!port || !port->dc)
        return nullptr;
    HDC pictureDC = port->picture ? port->pictureDC : nullptr;
    if (brush) {
        auto previous = static_cast<HBRUSH>(SelectObject(port->dc, brush));
        if (pictureDC)
            SelectObject(pictureDC, brush);
        port->brush = brush;
        return previous;
    }
    if (!pattern)
        return nullptr;

    if (!BrushCache) {
        HBRUSH made = PatternToBrush(pattern);
        if (!made)
            return nullptr;
        RealizeBrushWin9x(port->dc, made, false);
        auto previous = static_cast<HBRUSH>(SelectObject(port->dc, made));
        if (!previous) {
            DeleteObject(made);
            return nullptr;
        }
        if (pictureDC)
            SelectObject(pictureDC, made);
        port->brush = made;
        DeleteObject(previous);
        return previous;
    }

    int32_t index = FindCachedBrush(pattern);
    GdiCacheEntry fresh{};
    if (index < 0) {
        fresh.object = PatternToBrush(pattern);
        if (!fresh.object)
            return nullptr;
        BNCopyMemory(pattern, fresh.key, sizeof(Pattern));
    }
    auto cached = static_cast<HBRUSH>(index >= 0 ? CacheEntries(BrushCache)[index].object : fresh.object);
    // A new brush is counted in its local entry until it is stored.
    int32_t* useCount = index >= 0 ? nullptr : &fresh.useCount;
    bool compact = false;
    HGDIOBJ previous = nullptr;
    auto countSelection = [&](HDC dc, HGDIOBJ* replaced) {
        if (useCount) {
            HGDIOBJ old = SelectObject(dc, cached);
            if (replaced)
                *replaced = old;
            if (!old || old == HGDI_ERROR)
                return;
            ++*useCount;
            int32_t oldIndex = FindCacheObject(BrushCache, old);
            if (oldIndex >= 0)
                compact |= ReleaseCacheEntry(BrushCache, oldIndex, nullptr);
        } else {
            compact |= SelectCountedBrush(dc, cached, &index, replaced);
        }
    };
    if (cached != port->brush) {
        RealizeBrushWin9x(port->dc, cached, false);
        countSelection(port->dc, &previous);
    } else {
        RealizeBrushWin9x(port->dc, cached, true);
    }
    if (pictureDC)
        countSelection(pictureDC, nullptr);
    port->brush = cached;
    if (useCount)
        AddCacheEntry(BrushCache, fresh); // when it cannot be stored the port still holds the brush
    if (compact)
        CompactCacheTable(BrushCache);
    return static_cast<HBRUSH>(previous);
}

HPEN FindCachedPen(int, COLORREF)
{
    return nullptr; // no pen cache: pens are made per selection
}

HPEN SelectCachedPen(int width, COLORREF colour, HPEN pen)
{
    GrafPtr port = CurrentPort;
    if (!port || !port->dc)
        return nullptr;
    HDC pictureDC = port->picture ? port->pictureDC : nullptr;
    if (pen) {
        auto previous = static_cast<HPEN>(SelectObject(port->dc, pen));
        if (pictureDC)
            SelectPicturePen(pictureDC, pen);
        port->pen = pen;
        return previous;
    }
    HPEN made = CreatePen(PS_SOLID, width, colour);
    if (!made)
        return nullptr;
    auto previous = static_cast<HPEN>(SelectObject(port->dc, made));
    if (!previous) {
        DeleteObject(made);
        return nullptr;
    }
    port->pen = made;
    if (pictureDC)
        SelectPicturePen(pictureDC, made);
    DeleteObject(previous);
    return previous;
}

void DeselectBrush(HDC dc)
{
    if (!dc)
        return;
    HGDIOBJ removed = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    if (!removed || removed == HGDI_ERROR || removed == GetStockObject(WHITE_BRUSH))
        return;
    if (!BrushCache) {
        DeleteObject(removed);
        return;
    }
    int32_t index = FindCacheObject(BrushCache, removed);
    if (index >= 0 && ReleaseCacheEntry(BrushCache, index, nullptr))
        CompactCacheTable(BrushCache);
}

void DeselectPen(HDC dc)
{
    if (!dc)
        return;
    HGDIOBJ removed = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (removed && removed != HGDI_ERROR)
        DeleteObject(removed);
}
