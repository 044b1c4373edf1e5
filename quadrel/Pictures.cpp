// Pictures recorded as enhanced metafiles beside the current port's context.
// While a picture is open the port's brush, pen, clip and ROP2 changes reach
// the metafile context too. Host UI thread only.
#include "QuadrelPrivate.h"

namespace {

constexpr double kHundredthsMmPerPoint = 2540.0 / 72.0;

RECT MetafileFrame(const Rect& frame, HDC reference, bool deviceScale)
{
    double sx = kHundredthsMmPerPoint, sy = kHundredthsMmPerPoint;
    if (deviceScale && reference) {
        sx = 100.0 * GetDeviceCaps(reference, HORZSIZE) / GetDeviceCaps(reference, HORZRES);
        sy = 100.0 * GetDeviceCaps(reference, VERTSIZE) / GetDeviceCaps(reference, VERTRES);
    }
    return RECT{RoundToLong(frame.left * sx), RoundToLong(frame.top * sy), RoundToLong(frame.right * sx),
                RoundToLong(frame.bottom * sy)};
}

void CopyPortState(GrafPtr port, HDC picture)
{
    MoveToEx(picture, port->penLocation.h, port->penLocation.v, nullptr);
    if (port->dc) {
        SetTextColor(picture, GetTextColor(port->dc));
        SetTextAlign(picture, GetTextAlign(port->dc));
        SetBkColor(picture, GetBkColor(port->dc));
        SetBkMode(picture, GetBkMode(port->dc));
        SetROP2(picture, GetROP2(port->dc));
    }
    SelectPicturePen(picture, port->pen);
    int32_t cached = FindCacheObject(BrushCache, port->brush);
    if (cached >= 0) {
        Pattern pattern;
        BNCopyMemory(CacheEntries(BrushCache)[cached].key, &pattern, sizeof pattern);
        SelectPatternBrush(&pattern, nullptr);
    } else if (port->brush) {
        SelectObject(picture, port->brush);
    }
    if (port->clipRegion && (*port->clipRegion)->region)
        SelectClipScaled(picture, (*port->clipRegion)->region);
}

} // namespace

void SelectPicturePen(HDC pictureDC, HPEN portPen)
{
    LOGPEN logical{PS_SOLID, {1, 0}, RGB(0, 0, 0)};
    if (portPen)
        GetObjectW(portPen, sizeof logical, &logical);
    HPEN own = CreatePenIndirect(&logical);
    if (!own)
        return;
    HGDIOBJ previous = SelectObject(pictureDC, own);
    if (previous && previous != HGDI_ERROR)
        DeleteObject(previous);
}

PicHandle OpenPictureWorker(const Rect* frame, bool deviceScale)
{
    GrafPtr port = CurrentPort;
    if (!frame || !port)
        return nullptr;
    // One picture per port: the open one is finished as the host would have
    // closed it, so it keeps its bytes and the pen its visibility.
    if (port->picture && port->pictureDC)
        ClosePicture();
    auto picture = reinterpret_cast<PicHandle>(BMAllocateHandle(sizeof(PictureHeader), kBMZeroFill));
    if (!picture || BMError() != kBMNoError)
        return nullptr;
    port->picture = reinterpret_cast<Handle>(picture);
    (*picture)->frame = *frame;
    (*picture)->version = 1;

    RECT bounds = MetafileFrame(*frame, port->dc, deviceScale);
    HDC dc = CreateEnhMetaFileW(port->dc, nullptr, &bounds, nullptr);
    if (!dc) {
        BMKillHandle(reinterpret_cast<Handle>(picture));
        port->picture = nullptr;
        return nullptr;
    }
    if (!deviceScale) {
        // 7200 units are 100 inches: one unit is one point. The pixels in
        // 2540 mm, rounded from the integers (in doubles a whole number of
        // pixels, 3 x 25.4 / 3 x 100, comes out 2539.99...).
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 7200, 7200, nullptr);
        SetViewportExtEx(dc, MulDiv(GetDeviceCaps(dc, HORZRES), 2540, GetDeviceCaps(dc, HORZSIZE)),
                         MulDiv(GetDeviceCaps(dc, VERTRES), 2540, GetDeviceCaps(dc, VERTSIZE)), nullptr);
    }
    port->pictureDC = dc;
    CopyPortState(port, dc);
    --port->penVisibility;
    return picture;
}

QDAPI PicHandle OpenCPicture(const Rect* frame)
{
    return OpenPictureWorker(frame, false);
}

QDAPI void ClosePicture()
{
    GrafPtr port = CurrentPort;
    if (!port || !port->picture || !port->pictureDC)
        return;
    HDC dc = port->pictureDC;
    // An uncached brush is the port's own: leave it to the port.
    if (FindCacheObject(BrushCache, GetCurrentObject(dc, OBJ_BRUSH)) < 0)
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeselectBrush(dc);
    DeselectPen(dc);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    auto picture = reinterpret_cast<PicHandle>(port->picture);
    (*picture)->metafile = metafile;
    (*picture)->version = 1;
    (*picture)->headerSize = sizeof(PictureHeader);
    UINT size = metafile ? GetEnhMetaFileBits(metafile, 0, nullptr) : 0;
    if (size > 0 && BMReallocHandle(port->picture, sizeof(PictureHeader) + size) == kBMNoError) {
        GetEnhMetaFileBits(metafile, size, reinterpret_cast<BYTE*>(*port->picture) + sizeof(PictureHeader));
        DeleteEnhMetaFile(metafile);
        (*picture)->metafile = nullptr;
    }
    port->pictureDC = nullptr;
    port->picture = nullptr;
    ++port->penVisibility;
}
