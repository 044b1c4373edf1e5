// The print preferences blob through which a host keeps the printer selection
// in its own documents: the three names, the DEVMODE, a marker and the
// validity flag (the older form ends after the DEVMODE). Blobs come from host
// documents, so every size is checked before it is used.
#include "QuadrelPrivate.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMinDevModeSize = sizeof(DEVMODEA); // 156
constexpr uint8_t kBlobMarker = 1;

constexpr long kNotTerminated = -1;
constexpr long kMaxNameLength = 255;

// The length of the NUL-terminated name that starts at offset and ends inside
// the blob; kNotTerminated otherwise.
long NameLength(const char* blob, size_t length, size_t offset)
{
    if (offset >= length)
        return kNotTerminated;
    const void* end = std::memchr(blob + offset, '\0', length - offset);
    return end ? static_cast<const char*>(end) - (blob + offset) : kNotTerminated;
}

bool NameFits(long length)
{
    return length != kNotTerminated && length <= kMaxNameLength;
}

bool FailToDefault()
{
    DefaultPrinter();
    return false;
}

// Checks the stored DEVMODE against the installed driver: it stays valid only
// when the driver reports the same specification and driver versions.
void CheckDevModeAgainstDriver()
{
    HANDLE kept = g_PrinterHandle;
    g_PrinterHandle = nullptr;
    validHPrnDevMode = false;
    if (g_Printer.openPrinter(deviceName, &g_PrinterHandle, nullptr) && g_PrinterHandle) {
        DEVMODEA* driverMode = nullptr;
        DWORD size = 0;
        if (QueryDriverDevMode(&driverMode, &size)) {
            const auto* stored = reinterpret_cast<const DEVMODEA*>(*hPrnDevMode);
            validHPrnDevMode = driverMode->dmSpecVersion == stored->dmSpecVersion &&
                               driverMode->dmDriverVersion == stored->dmDriverVersion;
            BMKillPtr(driverMode);
        }
        g_Printer.closePrinter(g_PrinterHandle);
    }
    g_PrinterHandle = kept;
}

} // namespace

QDAPI BOOL GetPrintPrefs(int* length, char** blob)
{
    if (!length)
        return FALSE;
    *length = 0;
    if (blob)
        *blob = nullptr;
    if (!hPrnDevMode || !blob)
        return FALSE;
    const DEVMODEA* devMode = ValidDevMode();
    size_t devModeSize = devMode ? BMGetHandleSize(hPrnDevMode) : kMinDevModeSize;
    size_t device = std::strlen(deviceName), driver = std::strlen(driverName), output = std::strlen(outputName);
    size_t size = device + driver + output + devModeSize + 5;
    auto* bytes = static_cast<char*>(BMAllocatePtr(size, kBMZeroFill));
    if (!bytes || BMError() != kBMNoError)
        return FALSE;
    char* at = bytes;
    for (const char* name : {static_cast<const char*>(deviceName), static_cast<const char*>(driverName),
                             static_cast<const char*>(outputName)}) {
        size_t n = std::strlen(name) + 1;
        BNCopyMemory(name, at, n);
        at += n;
    }
    if (devMode)
        BNCopyMemory(devMode, at, devModeSize);
    at += devModeSize;
    *at++ = kBlobMarker;
    *at = validHPrnDevMode ? 1 : 0;
    *length = static_cast<int>(size);
    *blob = bytes;
    return TRUE;
}

QDAPI BOOL SetPrintPrefs(int length, const char* blob)
{
    if (length <= 0 || !blob)
        return FALSE;
    size_t total = static_cast<size_t>(length);
    long device = NameLength(blob, total, 0);
    if (device == kNotTerminated)
        return FALSE;
    if (!NameFits(device))
        return FailToDefault();
    CHTruncate(blob, deviceName, sizeof deviceName);
    size_t offset = device + 1;
    long driver = NameLength(blob, total, offset);
    if (!NameFits(driver))
        return FailToDefault();
    long output = NameLength(blob, total, offset + driver + 1);
    if (!NameFits(output))
        return FailToDefault();
    CHTruncate(blob + offset, driverName, sizeof driverName);
    offset += driver + 1;
    CHTruncate(blob + offset, outputName, sizeof outputName);
    offset += output + 1;

    size_t part = total - offset;
    if (part < kMinDevModeSize)
        return FailToDefault();
    DEVMODEA header;
    BNCopyMemory(blob + offset, &header, kMinDevModeSize);
    size_t devModeSize = static_cast<size_t>(header.dmSize) + header.dmDriverExtra;
    bool older = devModeSize >= part || header.dmSize == 0;
    bool valid = true;
    if (older) {
        if (part != devModeSize)
            return FailToDefault();
    } else {
        if (part != devModeSize + 2 || static_cast<uint8_t>(blob[offset + devModeSize]) != kBlobMarker)
            return FailToDefault();
        valid = blob[offset + devModeSize + 1] != 0;
    }
    // A DEVMODE shorter than the structure is refused; the handle holds exactly
    // this DEVMODE, so the blob made from it round-trips.
    if (header.dmSize < kMinDevModeSize || !hPrnDevMode ||
        BMReallocHandle(hPrnDevMode, devModeSize) != kBMNoError)
        return FailToDefault();
    BNCopyMemory(blob + offset, *hPrnDevMode, devModeSize);
    validHPrnDevMode = valid;

    if (!ValidatePrinter() || !validHPrnDevMode)
        return TRUE;
    CheckDevModeAgainstDriver();
    return TRUE;
}
