// The library's current printer: three names and a DEVMODE the host reads
// through exported variables, the default printer as fallback, validation
// against the installed printers, the setup dialog and the driver queries.
// Host UI thread only.
#include "QuadrelPrivate.h"

#include <algorithm>
#include <cstring>

extern "C" {
char deviceName[256] = "";
char driverName[256] = "";
char outputName[256] = "";
Handle hPrnDevMode = nullptr;
bool validHPrnDevMode = false;
bool noPrnAbortDlg = false;
bool usePrinterRes = false;
bool ditherOnPrinter = false;
}

namespace {

constexpr DWORD kMinDevModeSize = sizeof(DEVMODEA); // 156
constexpr size_t kNameSize = 256;

void ClearNames()
{
    BNFillMemory(deviceName, kNameSize, 0);
    BNFillMemory(driverName, kNameSize, 0);
    BNFillMemory(outputName, kNameSize, 0);
}

void MarkDevModeInvalid()
{
    if (hPrnDevMode && BMReallocHandle(hPrnDevMode, kMinDevModeSize) == kBMNoError)
        BNFillMemory(*hPrnDevMode, kMinDevModeSize, 0);
    validHPrnDevMode = false;
}

// Names from a system device-names block; all cleared when one would not fit.
void TakeDeviceNames(HGLOBAL block)
{
    const auto* names = block ? static_cast<const DEVNAMES*>(GlobalLock(block)) : nullptr;
    if (!names) {
        ClearNames();
        return;
    }
    const char* base = reinterpret_cast<const char*>(names);
    const char* device = base + names->wDeviceOffset;
    const char* driver = base + names->wDriverOffset;
    const char* output = base + names->wOutputOffset;
    if (strnlen(device, kNameSize) >= kNameSize || strnlen(driver, kNameSize) >= kNameSize ||
        strnlen(output, kNameSize) >= kNameSize) {
        ClearNames();
    } else {
        CHTruncate(device, deviceName, kNameSize);
        CHTruncate(driver, driverName, kNameSize);
        CHTruncate(output, outputName, kNameSize);
    }
    GlobalUnlock(block);
}

// The DEVMODE of a system block into the handle, marked valid; else invalid.
void TakeDevMode(HGLOBAL block)
{
    const auto* devMode = block ? static_cast<const DEVMODEA*>(GlobalLock(block)) : nullptr;
    if (!devMode) {
        MarkDevModeInvalid();
        return;
    }
    DWORD size = devMode->dmSize + devMode->dmDriverExtra;
    if (size >= kMinDevModeSize && BMReallocHandle(hPrnDevMode, size) == kBMNoError) {
        BNCopyMemory(devMode, *hPrnDevMode, size);
        validHPrnDevMode = true;
    } else {
        MarkDevModeInvalid();
    }
    GlobalUnlock(block);
}

HGLOBAL GlobalCopy(const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    void* target = block ? GlobalLock(block) : nullptr;
    if (!target) {
        if (block)
            GlobalFree(block);
        return nullptr;
    }
    BNCopyMemory(data, target, size);
    GlobalUnlock(block);
    return block;
}

// A device-names block of the three names: driver, device, output in turn.
HGLOBAL MakeDeviceNames()
{
    size_t driver = std::strlen(driverName), device = std::strlen(deviceName), output = std::strlen(outputName);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, driver + device + output + 11);
    auto* names = block ? static_cast<DEVNAMES*>(GlobalLock(block)) : nullptr;
    if (!names) {
        if (block)
            GlobalFree(block);
        return nullptr;
    }
    names->wDriverOffset = 8;
    names->wDeviceOffset = static_cast<WORD>(8 + driver + 1);
    names->wOutputOffset = static_cast<WORD>(names->wDeviceOffset + device + 1);
    char* base = reinterpret_cast<char*>(names);
    BNCopyMemory(driverName, base + names->wDriverOffset, driver);
    BNCopyMemory(deviceName, base + names->wDeviceOffset, device);
    BNCopyMemory(outputName, base + names->wOutputOffset, output);
    GlobalUnlock(block);
    return block;
}

// A zero-filled pointer block of the open printer's DEVMODE size, or null
// without an open printer, with a driver that reports less than a DEVMODE, or
// when the allocation fails.
DEVMODEA* NewDriverSizedDevMode(LONG* size)
{
    if (!g_PrinterHandle)
        return nullptr;
    *size = ShieldedDocumentProperties(nullptr, g_PrinterHandle, deviceName, nullptr, nullptr, 0);
    if (*size < static_cast<LONG>(kMinDevModeSize))
        return nullptr;
    return static_cast<DEVMODEA*>(BMAllocatePtr(*size, kBMZeroFill));
}

} // namespace

bool PrinterNamesSet()
{
    return deviceName[0] && driverName[0] && outputName[0];
}

const DEVMODEA* ValidDevMode()
{
    return validHPrnDevMode && hPrnDevMode && BMGetHandleSize(hPrnDevMode) >= kMinDevModeSize
               ? reinterpret_cast<const DEVMODEA*>(*hPrnDevMode)
               : nullptr;
}

void InitPrinterState()
{
    g_PrintError = kPrNoError;
    g_PrinterHandle = nullptr;
    g_Job = PrintJob{};
    g_JobFailed = false;
    if (!hPrnDevMode)
        hPrnDevMode = BMAllocateHandle(kMinDevModeSize, kBMZeroFill);
    if (BMError() != kBMNoError)
        hPrnDevMode = nullptr;
    validHPrnDevMode = false;
    DefaultPrinter();
}

void DisposePrinterState()
{
    PrClose();
    if (g_Job.dialog)
        DestroyWindow(g_Job.dialog);
    g_Job.dialog = nullptr;
    KillHandleIfAny(hPrnDevMode);
    hPrnDevMode = nullptr;
    validHPrnDevMode = false;
}

void DefaultPrinter()
{
    if (!hPrnDevMode)
        return;
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.Flags = PD_RETURNDEFAULT;
    CoverPrintDlg(&dialog);
    TakeDeviceNames(dialog.hDevNames);
    TakeDevMode(dialog.hDevMode);
    if (dialog.hDevNames)
        GlobalFree(dialog.hDevNames);
    if (dialog.hDevMode)
        GlobalFree(dialog.hDevMode);
}

bool ValidatePrinter()
{
    DWORD needed = 0, count = 0;
    if (!deviceName[0] || IsWin9x) {
        DefaultPrinter();
        return false;
    }
    g_Printer.enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
    auto* list = needed ? static_cast<BYTE*>(BMAllocatePtr(needed, kBMZeroFill)) : nullptr;
    bool listed = list && g_Printer.enumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, list,
                                                 needed, &needed, &count);
    bool found = false;
    for (DWORD i = 0; listed && i < count && !found; ++i) {
        const char* name = reinterpret_cast<PRINTER_INFO_2A*>(list)[i].pPrinterName;
        found = name && std::strcmp(name, deviceName) == 0;
    }
    BMKillPtr(list);
    if (!found)
        DefaultPrinter();
    return found;
}

bool QueryDriverDevMode(DEVMODEA** block, DWORD* size)
{
    *block = nullptr;
    *size = 0;
    LONG needed = 0;
    DEVMODEA* devMode = NewDriverSizedDevMode(&needed);
    if (!devMode)
        return false;
    if (ShieldedDocumentProperties(nullptr, g_PrinterHandle, deviceName, devMode, nullptr, DM_OUT_BUFFER) != IDOK) {
        BMKillPtr(devMode);
        return false;
    }
    *block = devMode;
    *size = static_cast<DWORD>(needed);
    return true;
}

QDAPI int GetDevCaps(WORD capability, char* output, const DEVMODEA* devMode)
{
    return ShieldedDeviceCapabilities(deviceName, outputName, capability, output, devMode);
}

// True when the driver of the open printer accepts the DEVMODE, which then
// holds what the driver made of it; false without an open printer or when the
// driver refuses. NOTES: the driver writes its answer into a buffer of its own
// size, not into the caller's, which may be shorter (an older blob's DEVMODE).
// Of a DEVMODE of another size only the public fields come back, under the
// caller's own sizes.
QDAPI BOOL SetDevMode(DEVMODEA* devMode)
{
    if (!devMode)
        return FALSE;
    LONG driverSize = 0;
    DEVMODEA* answer = NewDriverSizedDevMode(&driverSize);
    if (!answer)
        return FALSE;
    bool accepted = ShieldedDocumentProperties(nullptr, g_PrinterHandle, deviceName, answer, devMode,
                                               DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK;
    if (accepted) {
        DWORD callerSize = static_cast<DWORD>(devMode->dmSize) + devMode->dmDriverExtra;
        if (callerSize == static_cast<DWORD>(driverSize)) {
            BNCopyMemory(answer, devMode, callerSize);
        } else {
            WORD size = devMode->dmSize, extra = devMode->dmDriverExtra;
            BNCopyMemory(answer, devMode, std::min<WORD>(size, answer->dmSize));
            devMode->dmSize = size;
            devMode->dmDriverExtra = extra;
        }
    }
    BMKillPtr(answer);
    return accepted;
}

UINT_PTR CALLBACK PrintSetupHook(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return 0;
    PlaceWindowOver(dialog, GetDesktopWindow(), 3);
    if (g_SetupDialogCaption[0])
        SetWindowTextA(dialog, g_SetupDialogCaption);
    return 1;
}

QDAPI BOOL PrinterSetupDialog(THPrint record, HWND owner)
{
    if (!record || !hPrnDevMode)
        return FALSE;
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner ? owner : g_FrameWindow;
    dialog.Flags = PD_PRINTSETUP | PD_ENABLESETUPHOOK;
    dialog.lpfnSetupHook = PrintSetupHook;
    if (const DEVMODEA* devMode = ValidDevMode())
        dialog.hDevMode = GlobalCopy(devMode, devMode->dmSize + devMode->dmDriverExtra);
    if (PrinterNamesSet())
        dialog.hDevNames = MakeDeviceNames();
    BOOL confirmed = CoverPrintDlg(&dialog);
    if (confirmed) {
        PrClose();
        TakeDeviceNames(dialog.hDevNames);
        TakeDevMode(dialog.hDevMode);
    }
    if (dialog.hDevNames)
        GlobalFree(dialog.hDevNames);
    if (dialog.hDevMode)
        GlobalFree(dialog.hDevMode);
    if (!confirmed)
        return FALSE;
    PrOpen();
    PrValidate(record);
    return PrError() == kPrNoError;
}
