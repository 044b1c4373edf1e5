// QuickDraw regions over GDI regions, and the clip region of the current port.
// Regions live in Corbel handles that the host reads and may write in polygon
// form; such host data is checked against the handle before it is walked.
#include "QuadrelPrivate.h"

#include <vector>

namespace {

// Size of the fixed record at the start of a region's block. In polygon form the int32 vertex
// counts, one per polygon, follow it directly, and the POINTs come after them; in GDI form the
// block ends here.
constexpr size_t kRegionHeaderSize = sizeof(RegionRecord);

// A GDI region wins over polygon data when both are present. A record with neither also counts as
// GDI form, so callers still test the region field for null.
bool InGdiForm(RgnHandle region)
{
    return (*region)->polygonCount == 0 || (*region)->region;
}

// Derived from the handle on each call, because resizing the block may move it and leave an older
// pointer stale.
const int32_t* VertexCounts(RgnHandle region)
{
    return reinterpret_cast<const int32_t*>(*reinterpret_cast<char**>(region) + kRegionHeaderSize);
}

// With 2 polygons the vertices start 8 bytes past the header. The result is only usable once
// PolygonDataSize has accepted the counts.
POINT* Vertices(RgnHandle region)
{
    char* base = *reinterpret_cast<char**>(region);
    return reinterpret_cast<POINT*>(base + kRegionHeaderSize + sizeof(int32_t) * (*region)->polygonCount);
}

// Summed in 64 bits, since several large 32-bit counts could overflow an int.
int64_t VertexTotal(RgnHandle region)
{
    int64_t total = 0;
    for (int i = 0; i < (*region)->polygonCount; ++i)
        total += VertexCounts(region)[i];
    return total;
}

void StoreBoundingBox(RgnHandle region)
{
    RECT box{};
    GetRgnBox((*region)->region, &box);
    RECT2Rect(&box, &(*region)->boundingBox);
}

// A GDI region from the host's polygons, or null.
HRGN RegionFromPolygons(RgnHandle region)
{
    if (PolygonDataSize(region) == 0) {
        OutputDebugStringA("Quadrel: polygon region whose counts do not fit its handle, bounding box used\n");
        return nullptr;
    }
    int count = (*region)->polygonCount;
    // ALTERNATE fills by the even-odd rule, so a polygon lying inside another cuts a hole.
    if (count == 1)
        return CreatePolygonRgn(Vertices(region), VertexCounts(region)[0], ALTERNATE);
    return CreatePolyPolygonRgn(Vertices(region), reinterpret_cast<const INT*>(VertexCounts(region)), count,
                                ALTERNATE);
}

} // namespace

// Two triangles need the header plus 2 x 4 bytes of counts plus 6 x 8 bytes of points, 56 bytes
// past the header. A larger handle is accepted too.
size_t PolygonDataSize(RgnHandle region)
{
    size_t handleSize = BMGetHandleSize(reinterpret_cast<Handle>(region));
    int count = (*region)->polygonCount;
    // The count array itself must lie inside the handle before the loop below may read it.
    if (count <= 0 || handleSize < kRegionHeaderSize + sizeof(int32_t) * count)
        return 0;
    for (int i = 0; i < count; ++i)
        if (VertexCounts(region)[i] <= 0)
            return 0;
    size_t needed = kRegionHeaderSize + sizeof(int32_t) * count + sizeof(POINT) * VertexTotal(region);
    return needed <= handleSize ? needed : 0;
}

void SetEmptyRegion(RgnHandle region)
{
    if (!region)
        return;
    BMReallocHandle(reinterpret_cast<Handle>(region), kRegionHeaderSize);
    // Taken only after the resize, which may have moved the block.
    RegionRecord& record = **region;
    record.regionSize = 0;
    record.boundingBox = Rect{};
    RECT box;
    if (!record.region)
        record.region = CreateRectRgn(0, 0, 0, 0);
    else if (GetRgnBox(record.region, &box) != NULLREGION)
        SetRectRgn(record.region, 0, 0, 0, 0);
    record.polygonCount = 0;
}

// An inverted or zero-width rectangle, such as left 10 and right 10, leaves the region empty with
// a zero bounding box.
void SetRectRegion(RgnHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    SetEmptyRegion(region);
    if (!region || left >= right || top >= bottom || !(*region)->region)
        return;
    SetRectRgn((*region)->region, left, top, right, bottom);
    (*region)->boundingBox = Rect{top, left, bottom, right};
}

void CopyRegion(RgnHandle source, RgnHandle destination)
{
    // Copying a region onto itself must stop here, as emptying the destination would wipe the
    // source.
    if (!source || !destination || source == destination)
        return;
    SetEmptyRegion(destination);
    if (InGdiForm(source)) {
        if ((*source)->region && (*destination)->region) {
            CombineRgn((*destination)->region, (*source)->region, nullptr, RGN_COPY);
            (*destination)->boundingBox = (*source)->boundingBox;
        }
        return;
    }
    size_t size = BMGetHandleSize(reinterpret_cast<Handle>(source));
    if (BMReallocHandle(reinterpret_cast<Handle>(destination), size) != kBMNoError)
        return;
    // The raw copy below overwrites the whole record, so the destination's own GDI region has to
    // be deleted first. A source in polygon form has a null region field, so no HRGN ends up
    // shared by two records.
    if ((*destination)->region)
        DeleteObject((*destination)->region);
    BNCopyMemory(*source, *destination, size);
}

// Turns polygon data into the record's GDI region, in place. An existing non-empty GDI region is
// merged with the polygons, not replaced.
void RegionToHrgn(RgnHandle region)
{
    if (!region)
        return;
    RegionRecord& header = **region;
    HRGN made = nullptr;
    bool hasPolygons = header.polygonCount != 0 && !EmptyRect(&header.boundingBox);
    if (hasPolygons) {
        made = RegionFromPolygons(region);
        if (!made) {
            const Rect& box = (*region)->boundingBox;
            made = CreateRectRgn(box.left, box.top, box.right, box.bottom);
        }
    }
    // Drops the polygon data, so the GDI region had to be built from it before this point.
    BMReallocHandle(reinterpret_cast<Handle>(region), kRegionHeaderSize);
    RegionRecord& record = **region;
    record.polygonCount = 0;
    if (made) {
        RECT box;
        if (!record.region) {
            record.region = made;
        } else if (GetRgnBox(record.region, &box) == NULLREGION) {
            DeleteObject(record.region);
            record.region = made;
        } else {
            // The bounding box still holds its old value here and serves as the fallback shape if
            // the union fails.
            if (CombineRgn(record.region, record.region, made, RGN_OR) == ERROR)
                SetRectRgn(record.region, record.boundingBox.left, record.boundingBox.top, record.boundingBox.right,
                           record.boundingBox.bottom);
            DeleteObject(made);
        }
    }
    if (!record.region)
        record.region = CreateRectRgn(0, 0, 0, 0);
    if (record.region)
        StoreBoundingBox(region);
}

// SelectClipRgn takes device units, while a picture's context may map logical units to a different
// scale. With a window extent of 1000 and a viewport extent of 500, x = 200 is clipped at 100. A
// result of 0 means failure, with the previous clip still selected.
int SelectClipScaled(HDC dc, HRGN region)
{
    SIZE window{}, viewport{};
    bool pictureContext = CurrentPort && dc && dc == CurrentPort->pictureDC;
    if (!pictureContext || !GetWindowExtEx(dc, &window) || !GetViewportExtEx(dc, &viewport) ||
        (window.cx == viewport.cx && window.cy == viewport.cy) || window.cx == 0 || window.cy == 0)
        return SelectClipRgn(dc, region);

    DWORD size = GetRegionData(region, 0, nullptr);
    if (size == 0)
        return 0;
    std::vector<char> data(size);
    if (GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data())) == 0)
        return 0;
    XFORM scale{static_cast<FLOAT>(viewport.cx) / window.cx, 0, 0, static_cast<FLOAT>(viewport.cy) / window.cy, 0, 0};
    HRGN scaled = ExtCreateRegion(&scale, size, reinterpret_cast<RGNDATA*>(data.data()));
    if (!scaled)
        return 0;
    int result = SelectClipRgn(dc, scaled);
    // SelectClipRgn works on a copy, so the scaled region can go at once.
    DeleteObject(scaled);
    return result;
}

void SelectPortClip()
{
    GrafPtr port = CurrentPort;
    if (!port || !port->clipRegion || !(*port->clipRegion)->region)
        return;
    HRGN clip = (*port->clipRegion)->region;
    if (port->dc)
        SelectClipScaled(port->dc, clip);
    if (port->picture && port->pictureDC)
        SelectClipScaled(port->pictureDC, clip);
}

// A new empty region; null when memory runs out.
QDAPI RgnHandle NewRgn()
{
    auto region = reinterpret_cast<RgnHandle>(BMAllocateHandle(kRegionHeaderSize, kBMZeroFill));
    if (!region || BMError() != kBMNoError)
        return nullptr;
    (*region)->region = CreateRectRgn(0, 0, 0, 0);
    return region;
}

QDAPI void DisposeRgn(RgnHandle region)
{
    if (!region)
        return;
    if ((*region)->region)
        DeleteObject((*region)->region);
    BMKillHandle(reinterpret_cast<Handle>(region));
}

QDAPI void RectRgn(RgnHandle region, const Rect* r)
{
    if (region && r)
        SetRectRegion(region, r->left, r->top, r->right, r->bottom);
}

// Works in whichever form the region is in, without converting it.
QDAPI void MOffsetRgn(RgnHandle region, int dh, int dv)
{
    if (!region || (static_cast<int16_t>(dh) == 0 && static_cast<int16_t>(dv) == 0))
        return;
    if (InGdiForm(region)) {
        if ((*region)->region)
            OffsetRgn((*region)->region, dh, dv);
    } else if (PolygonDataSize(region) != 0) {
        POINT* vertex = Vertices(region);
        for (int64_t i = VertexTotal(region); i > 0; --i, ++vertex) {
            vertex->x += dh;
            vertex->y += dv;
        }
    } else {
        OutputDebugStringA("Quadrel: polygon region whose counts do not fit its handle, vertices left alone\n");
    }
    // Moved even when the vertices were left alone, because RegionToHrgn falls back to this box
    // for such a region.
    MOffsetRect(&(*region)->boundingBox, dh, dv);
}

QDAPI void SetClip(RgnHandle region)
{
    GrafPtr port = CurrentPort;
    if (!region || !port || !port->clipRegion || !(*port->clipRegion)->region)
        return;
    // This converts the caller's own region, whose polygon data is gone afterwards.
    if (!(*region)->region)
        RegionToHrgn(region);
    if (!(*region)->region)
        return;
    // The port keeps a copy, so the caller still owns its region and may change or dispose of it.
    CopyRegion(region, port->clipRegion);
    SelectPortClip();
}

// Leaves the caller's region untouched unless both it and the port's clip already have a GDI
// region.
QDAPI void GetClip(RgnHandle region)
{
    GrafPtr port = CurrentPort;
    if (region && (*region)->region && port && port->clipRegion && (*port->clipRegion)->region)
        CopyRegion(port->clipRegion, region);
}

// An empty rectangle gives an empty clip, which suppresses all drawing in the port.
QDAPI void ClipRect(const Rect* r)
{
    GrafPtr port = CurrentPort;
    if (!r || !port || !port->clipRegion)
        return;
    RectRgn(port->clipRegion, r);
    SelectPortClip();
}
