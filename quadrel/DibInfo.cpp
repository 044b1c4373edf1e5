// GetDIBInfo: the sizes of a device-independent bitmap from its header.
#include "QuadrelPrivate.h"

#include <climits>
#include <cstdlib>

namespace {

bool FitsInt(int64_t value)
{
    return value >= 0 && value <= INT_MAX;
}

} // namespace

// True and the sizes for a 40-byte header with compression 0 to 3, bottom-up
// or top-down; false for any other header, an RLE header without image size,
// or sizes that do not fit 32 bits. Every output pointer may be null.
QDAPI BOOL GetDIBInfo(const BITMAPINFOHEADER* header, int* colourCount, RECT* bounds, int* rowBytes, int* headerSize,
                      int* imageSize, int* uncompressedSize)
{
    if (!header || header->biSize != sizeof(BITMAPINFOHEADER) || header->biCompression > BI_BITFIELDS)
        return FALSE;
    int64_t bits = static_cast<int64_t>(header->biBitCount) * header->biPlanes;
    if (bits > 64)
        return FALSE; // no bitmap has such pixels; the products below would overflow
    int64_t colours = header->biClrUsed;
    if (colours == 0 && bits <= 8)
        colours = int64_t{1} << bits;
    int64_t row = (bits * header->biWidth + 31) / 32 * 4;
    int64_t headerBytes = 40 + 4 * colours + (header->biCompression == BI_BITFIELDS ? 12 : 0);
    // A negative height marks a top-down bitmap: the sizes are those of its
    // absolute height.
    int64_t height = std::llabs(static_cast<int64_t>(header->biHeight));
    int64_t uncompressed = row * height;
    bool rle = header->biCompression == BI_RLE8 || header->biCompression == BI_RLE4;
    int64_t image = rle ? header->biSizeImage : uncompressed;
    if (!FitsInt(row) || !FitsInt(headerBytes) || !FitsInt(uncompressed) || !FitsInt(image) ||
        (rle && image == 0))
        return FALSE;
    if (colourCount)
        *colourCount = static_cast<int>(colours);
    if (bounds)
        *bounds = RECT{0, 0, static_cast<int16_t>(header->biWidth), static_cast<int16_t>(height)};
    if (rowBytes)
        *rowBytes = static_cast<int>(row);
    if (headerSize)
        *headerSize = static_cast<int>(headerBytes);
    if (uncompressedSize)
        *uncompressedSize = static_cast<int>(uncompressed);
    if (imageSize)
        *imageSize = static_cast<int>(image);
    return TRUE;
}
