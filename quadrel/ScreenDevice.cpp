// The screen as a graphics device: its record, filled from the display's
// capabilities. Host UI thread only.
#include "QuadrelPrivate.h"

ScreenDeviceHandle ScreenDevice = nullptr;
bool g_PaletteDevice = false;
// FillScreenDevice reads the capabilities through this pointer, so replacing it changes what the
// record receives.
int(WINAPI* g_QdGetDeviceCaps)(HDC, int) = GetDeviceCaps;

namespace {

// The order fixes each value's slot in the record's caps array; kCapPlanes and kCapBitsPixel must
// keep pointing at PLANES and BITSPIXEL.
constexpr int kCapIndices[kScreenCapCount] = {
    DRIVERVERSION, TECHNOLOGY, HORZSIZE,   VERTSIZE, HORZRES,   VERTRES,  LOGPIXELSX,  LOGPIXELSY, BITSPIXEL,  PLANES,
    NUMBRUSHES,    NUMPENS,    NUMMARKERS, NUMFONTS, NUMCOLORS, ASPECTX,  ASPECTY,     ASPECTXY,   PDEVICESIZE, CLIPCAPS,
    SIZEPALETTE,   NUMRESERVED, COLORRES,  RASTERCAPS, CURVECAPS, LINECAPS, POLYGONALCAPS, TEXTCAPS};

} // namespace

ScreenDeviceHandle GetScreenDevice()
{
    return ScreenDevice;
}

// Can be called again to refresh the figures: the record and its pixel map are allocated once and
// then reused.
void FillScreenDevice()
{
    if (!ScreenDevice) {
        auto device = reinterpret_cast<ScreenDeviceHandle>(BMAllocateHandle(sizeof(ScreenDeviceRecord), kBMZeroFill));
        if (!device || BMError() != kBMNoError)
            return;
        ScreenDevice = device;
    }
    HDC screen = GetDC(nullptr);
    ScreenDeviceRecord& record = **ScreenDevice;
    record.clientRect = CurrentBounds;
    record.resolution = 72;
    record.fixed2 = 2;
    record.fixed16 = 16;
    for (int i = 0; i < kScreenCapCount; ++i)
        record.caps[i] = g_QdGetDeviceCaps(screen, kCapIndices[i]);
    ReleaseDC(nullptr, screen);
    // If this allocation fails, the record stays without a pixel map and the next call tries
    // again.
    if (!record.pixelMap) {
        auto map = reinterpret_cast<PixMapHandle>(BMAllocateHandle(sizeof(PixelMapRecord), kBMZeroFill));
        if (!map || BMError() != kBMNoError)
            return;
        (*ScreenDevice)->pixelMap = map;
    }
    // Goes through the handle afresh after the allocation, because the earlier reference would be
    // stale had the block moved. One plane of 32 bits gives a pixelSize of 32.
    ScreenDeviceRecord& filled = **ScreenDevice;
    (*filled.pixelMap)->pixelSize = static_cast<int16_t>(filled.caps[kCapPlanes] * filled.caps[kCapBitsPixel]);
}

// What the record refers to is released first, as its handles can be reached only through it.
// Clearing the global makes a second call do nothing and lets FillScreenDevice start anew.
void DisposeScreenDevice()
{
    if (!ScreenDevice)
        return;
    ScreenDeviceRecord& record = **ScreenDevice;
    if (record.pixelMap) {
        KillHandleIfAny((*record.pixelMap)->colorTable);
        BMKillHandle(reinterpret_cast<Handle>(record.pixelMap));
    }
    KillHandleIfAny(record.inverseTable);
    KillHandleIfAny(record.rgbList);
    if (record.palette)
        DeleteObject(record.palette);
    BMKillHandle(reinterpret_cast<Handle>(ScreenDevice));
    ScreenDevice = nullptr;
}
