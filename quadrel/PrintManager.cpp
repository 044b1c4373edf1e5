// The Printing Manager over the Windows spooler: the error state, the print
// record, PrGeneral, and the document and page brackets on a printer port.
// Host UI thread only; the abort procedure pumps that thread's messages.
#include "QuadrelPrivate.h"

#include <algorithm>

// A print job is a bracket around a printer port: PrOpenDoc creates the context, starts the
// document and makes the port current, PrOpenPage and PrClosePage enclose each page, and
// PrCloseDoc ends or aborts the document and disposes of the port. These calls share g_Job for the
// page range, progress and abort flag. Results go to g_PrintError, which PrError reads and clears,
// while g_JobFailed remembers a failure until the document closes. Print records and PrGeneral
// answers come from the driver's DEVMODE in hPrnDevMode and from a device context's capabilities.
int16_t g_PrintError = kPrNoError;
// PrError leaves this set, so a host that reads the error after a bad page does not hide the
// failure from PrCloseDoc.
bool g_JobFailed = false;
HANDLE g_PrinterHandle = nullptr;
PrintJob g_Job{};

namespace {

constexpr size_t kDocumentNameSize = 80;
constexpr int32_t kMaxPortCoordinate = 32767;

void SetPrintError(int16_t error)
{
    g_PrintError = error;
}

bool Preconditions()
{
    return hPrnDevMode && PrinterNamesSet();
}

// The pointer goes into the handle's block, so it must be fetched again after a call that may
// resize the handle, as SetResolution does.
DEVMODEA* StoredDevMode()
{
    return hPrnDevMode ? reinterpret_cast<DEVMODEA*>(*hPrnDevMode) : nullptr;
}

HDC NewInformationContext(const DEVMODEA* devMode)
{
    return CoverCreateIC(driverName, deviceName, outputName, devMode);
}

Rect PageRectOf(THPrint record)
{
    const int32_t* page = (*record)->pageRect;
    // The cap keeps large pages from wrapping in 16 bits: 40000 becomes 32767 instead of -25536.
    auto cut = [](int32_t v) { return static_cast<int16_t>(std::min(v, kMaxPortCoordinate)); };
    // The record stores left, top, right, bottom, but Rect takes top, left, bottom, right, hence
    // the swapped indexes.
    return Rect{cut(page[1]), cut(page[0]), cut(page[3]), cut(page[2])};
}

// Takes the port's pen and brush out of the context while a page or document call runs. Callers
// put them back with RestorePageState or ReselectPortObjects.
void SelectStockObjects(HDC dc)
{
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
}

void ReselectPortObjects(GrafPtr port)
{
    if (port->brush)
        SelectObject(port->dc, port->brush);
    if (port->pen)
        SelectObject(port->dc, port->pen);
}

COLORREF ColourOf(const RGBColor& colour)
{
    return RGBColorToColorRef(&colour);
}

// Replays the port's state after a page call, so drawing does not depend on what that call left in
// the context. The port is made current briefly because TransferModeToRop2 works on CurrentPort.
void RestorePageState(GrafPtr port)
{
    ReselectPortObjects(port);
    GrafPtr previous = CurrentPort;
    CurrentPort = port;
    TransferModeToRop2(port->penMode);
    CurrentPort = previous;
    // One unit is one device pixel, the unit in which FillPrintRecord measures the page.
    SetMapMode(port->dc, MM_TEXT);
    SetBkMode(port->dc, TRANSPARENT);
    SetTextAlign(port->dc, TA_BASELINE);
    SetBkColor(port->dc, ColourOf(port->background));
    SetTextColor(port->dc, ColourOf(port->foreground));
}

// The double result keeps the callers' divisions fractional. Pages 2 to 5 give 4, and a reversed 5
// to 2 gives -2, which is raised to 1.
double PageSpan()
{
    // A host may hand reversed pages: never divide by zero or a negative span.
    return std::max(1, g_Job.lastPage - g_Job.firstPage + 1);
}

void EndDialog()
{
    // The frame is enabled before the dialog is destroyed; otherwise Windows could find no enabled
    // window of this application to activate and bring another program forward.
    if (g_FrameWindow)
        EnableWindow(g_FrameWindow, TRUE);
    if (g_Job.dialog)
        DestroyWindow(g_Job.dialog);
    g_Job.dialog = nullptr;
}

bool StartProgressDialog(HDC dc)
{
    if (g_Printer.setAbortProc(dc, PrintAbortProc) <= 0)
        return false;
    HMODULE module = RSSearchResource(MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(1));
    if (!module)
        return false;
    g_Job.dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(1), g_FrameWindow, PrintProgressDlgProc, 0);
    if (!g_Job.dialog)
        return false;
    // The dialog is modeless so that printing can go on, and disabling the frame makes it act as
    // modal. This comes last, so a failed start does not lock the host.
    if (g_FrameWindow)
        EnableWindow(g_FrameWindow, FALSE);
    return true;
}

// The page bracket's shared tail: run the abort procedure, then judge the
// driver's page result.
void FinishPageCall(HDC dc, int driverResult, bool closing)
{
    // This pumps messages, so a cancel waiting in the queue can be handled before the flag is
    // read.
    PrintAbortProc(dc, 0);
    // The driver's abort codes count as a cancel only when closing a page; from startPage they are
    // a general error unless the flag is set.
    bool aborted = g_Job.aborted || (closing && (driverResult == SP_APPABORT || driverResult == SP_USERABORT));
    if (aborted) {
        g_Job.aborted = 1;
        SetPrintError(kPrAborted);
    } else if (driverResult > 0) {
        SetPrintError(kPrNoError);
    } else {
        FailPrinting(kPrGeneralError);
    }
}

} // namespace

// Records the error, but only the two general codes mark the whole job as failed.
void FailPrinting(int16_t error)
{
    g_PrintError = error;
    if (error == kPrGeneralError || error == kPrGeneralRequestFailed)
        g_JobFailed = true;
}

// Reading consumes the error: a second call in a row returns kPrNoError.
QDAPI int16_t PrError()
{
    int16_t error = g_PrintError;
    g_PrintError = kPrNoError;
    return error;
}

QDAPI void PrPicFile()
{
    g_PrintError = kPrNoError;
}

QDAPI void PrOpen()
{
    ValidatePrinter();
    // A handle left from an earlier PrOpen is closed first, since openPrinter would overwrite it.
    if (g_PrinterHandle)
        PrClose();
    if (PrinterNamesSet() && g_Printer.openPrinter(deviceName, &g_PrinterHandle, nullptr) && g_PrinterHandle) {
        SetPrintError(kPrNoError);
        return;
    }
    g_PrinterHandle = nullptr;
    FailPrinting(kPrGeneralError);
}

QDAPI void PrClose()
{
    if (g_PrinterHandle)
        g_Printer.closePrinter(g_PrinterHandle);
    g_PrinterHandle = nullptr;
}

void FillPrintRecord(THPrint record, HDC context, bool defaults)
{
    PrintRecord& r = **record;
    const DEVMODEA* devMode = ValidDevMode();
    r.driverVersion = devMode ? static_cast<int16_t>(devMode->dmDriverVersion) : 0;
    r.verticalResolution = static_cast<int16_t>(GetDeviceCaps(context, LOGPIXELSY));
    r.horizontalResolution = static_cast<int16_t>(GetDeviceCaps(context, LOGPIXELSX));
    // Coordinates start at the printable area's corner, so the paper's edge is negative. With an
    // offset of 100, a printable width of 4800 and a paper width of 5000, the page runs from 0 to
    // 4800 and the paper from -100 to 4900.
    int offsetX = GetDeviceCaps(context, PHYSICALOFFSETX), offsetY = GetDeviceCaps(context, PHYSICALOFFSETY);
    r.pageRect[0] = std::max(0, -offsetX);
    r.pageRect[1] = std::max(0, -offsetY);
    r.pageRect[2] = r.pageRect[0] + GetDeviceCaps(context, HORZRES);
    r.pageRect[3] = r.pageRect[1] + GetDeviceCaps(context, VERTRES);
    r.paperRect[0] = -offsetX;
    r.paperRect[1] = -offsetY;
    r.paperRect[2] = GetDeviceCaps(context, PHYSICALWIDTH) - offsetX;
    r.paperRect[3] = GetDeviceCaps(context, PHYSICALHEIGHT) - offsetY;
    if (defaults) {
        r.copies = 1;
        r.copiesFromPrinter = 1;
        r.firstPage = 1;
        r.lastPage = 1;
        r.outputFile = nullptr;
        return;
    }
    int copies = devMode ? devMode->dmCopies : 1;
    // With fewer than 2 driver copies the host's own count stays, raised to 1 if it is not
    // positive, and copiesFromPrinter is 0. With 3, the record takes 3 and the flag is 1.
    if (copies < 2) {
        if (r.copies <= 0)
            r.copies = 1;
        r.copiesFromPrinter = 0;
    } else {
        r.copies = static_cast<int16_t>(copies);
        r.copiesFromPrinter = 1;
    }
}

QDAPI void PrintDefault(THPrint record)
{
    if (!record || !Preconditions()) {
        if (record)
            BNFillMemory(*record, sizeof(PrintRecord), 0);
        FailPrinting(kPrGeneralError);
        return;
    }
    DEVMODEA* driverMode = nullptr;
    DWORD size = 0;
    if (QueryDriverDevMode(&driverMode, &size)) {
        // The driver's buffer is freed below whether or not the resize worked, so the outcome is
        // kept here and judged afterwards.
        bool resized = BMReallocHandle(hPrnDevMode, size) == kBMNoError;
        if (resized)
            BNCopyMemory(driverMode, *hPrnDevMode, size);
        BMKillPtr(driverMode);
        if (!resized) {
            FailPrinting(kPrGeneralError);
            return;
        }
        validHPrnDevMode = true;
    } else {
        if (BMReallocHandle(hPrnDevMode, sizeof(DEVMODEA)) == kBMNoError)
            BNFillMemory(*hPrnDevMode, sizeof(DEVMODEA), 0);
        // The handle now holds only a zeroed placeholder, and SetResolution refuses to work while
        // this flag is false.
        validHPrnDevMode = false;
    }
    HDC context = NewInformationContext(ValidDevMode());
    if (!context) {
        FailPrinting(kPrGeneralError);
        return;
    }
    // The record is wiped only once a context exists, so a failure to create one leaves the host's
    // values in place.
    BNFillMemory(*record, sizeof(PrintRecord), 0);
    FillPrintRecord(record, context, true);
    DeleteDC(context);
    SetPrintError(kPrNoError);
}

// Returns TRUE only when the record was reset to defaults successfully. FALSE covers both an
// unchanged device and a failure, so the host needs PrError to tell them apart.
QDAPI BOOL PrValidate(THPrint record)
{
    if (!record || !Preconditions()) {
        if (record)
            BNFillMemory(*record, sizeof(PrintRecord), 0);
        FailPrinting(kPrGeneralError);
        return FALSE;
    }
    DEVMODEA* driverMode = nullptr;
    DWORD size = 0;
    bool readable = QueryDriverDevMode(&driverMode, &size);
    // The order matters: driverMode is read only if the query worked, and the stored name only if
    // the handle is large enough. Failing either test counts as a different device.
    bool sameDevice = readable && BMGetHandleSize(hPrnDevMode) >= sizeof(DEVMODEA) &&
                      strncmp(reinterpret_cast<const char*>(driverMode->dmDeviceName),
                              reinterpret_cast<const char*>(StoredDevMode()->dmDeviceName), CCHDEVICENAME) == 0;
    BMKillPtr(driverMode);
    if (!sameDevice) {
        // The error state stays as PrintDefault left it: a failure is reported.
        PrintDefault(record);
        return g_PrintError == kPrNoError;
    }
    HDC context = NewInformationContext(ValidDevMode());
    if (!context) {
        FailPrinting(kPrGeneralError);
        return FALSE;
    }
    FillPrintRecord(record, context, false);
    DeleteDC(context);
    SetPrintError(kPrNoError);
    return FALSE;
}

namespace {

void FailGeneral(PrGeneralHeader* header)
{
    header->error = -1;
    FailPrinting(kPrGeneralRequestFailed);
}

void GetResolutions(PrResolutionsBlock* block)
{
    // The first call, without a buffer, only returns the count. The second fills one x and y pair
    // of LONGs per resolution, so entry 1 is at pairs[2] and pairs[3].
    int count = ShieldedDeviceCapabilities(deviceName, outputName, DC_ENUMRESOLUTIONS, nullptr, ValidDevMode());
    if (count > 0) {
        auto* pairs = static_cast<LONG*>(BMAllocatePtr(sizeof(LONG) * 2 * count, kBMZeroFill));
        if (pairs && BMError() == kBMNoError &&
            ShieldedDeviceCapabilities(deviceName, outputName, DC_ENUMRESOLUTIONS, reinterpret_cast<char*>(pairs),
                                       ValidDevMode()) > 0) {
            block->rangeType = 1;
            std::fill(std::begin(block->ranges), std::end(block->ranges), 0);
            // The block has a fixed number of slots, so resolutions beyond kPrMaxResolutions are
            // dropped.
            block->count = static_cast<int16_t>(std::min(count, kPrMaxResolutions));
            for (int i = 0; i < block->count; ++i) {
                block->resolutions[i].x = static_cast<int16_t>(pairs[2 * i]);
                block->resolutions[i].y = static_cast<int16_t>(pairs[2 * i + 1]);
            }
            BMKillPtr(pairs);
            SetPrintError(kPrNoError);
            return;
        }
        BMKillPtr(pairs);
    }
    // Reached when the driver lists nothing or the list could not be read; the context's own
    // resolution is then the single answer.
    HDC context = NewInformationContext(ValidDevMode());
    if (!context) {
        FailGeneral(&block->header);
        return;
    }
    block->rangeType = 1;
    std::fill(std::begin(block->ranges), std::end(block->ranges), 0);
    block->count = 1;
    block->resolutions[0].x = static_cast<int16_t>(GetDeviceCaps(context, LOGPIXELSX));
    block->resolutions[0].y = static_cast<int16_t>(GetDeviceCaps(context, LOGPIXELSY));
    DeleteDC(context);
    SetPrintError(kPrNoError);
}

void SetResolution(PrSetResolutionBlock* block)
{
    if (!validHPrnDevMode) {
        FailGeneral(&block->header);
        return;
    }
    DEVMODEA* devMode = StoredDevMode();
    devMode->dmPrintQuality = block->x;
    devMode->dmYResolution = block->y;
    devMode->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    if (!SetDevMode(devMode)) {
        FailGeneral(&block->header);
        return;
    }
    // Reading the mode back shows what was accepted. If 600 was asked for and the mode now says
    // 300, the block gets error 1 and the print record keeps its old resolution, yet PrError
    // reports no error.
    devMode = StoredDevMode();
    if (devMode->dmPrintQuality == block->x && devMode->dmYResolution == block->y) {
        if (block->record) {
            (*block->record)->horizontalResolution = block->x;
            (*block->record)->verticalResolution = block->y;
        }
    } else {
        block->header.error = 1;
    }
    SetPrintError(kPrNoError);
}

void GetOrientation(PrOrientationBlock* block)
{
    block->landscape = 0;
    block->reserved11 = 0;
    if (const DEVMODEA* devMode = ValidDevMode()) {
        block->landscape = devMode->dmOrientation == DMORIENT_LANDSCAPE;
    } else {
        HDC context = NewInformationContext(nullptr);
        if (!context) {
            FailGeneral(&block->header);
            return;
        }
        // Without a valid mode the printable area decides; a square one counts as portrait.
        block->landscape = GetDeviceCaps(context, HORZRES) > GetDeviceCaps(context, VERTRES);
        DeleteDC(context);
    }
    SetPrintError(kPrNoError);
}

} // namespace

// The opcode decides which type the block is cast to, so the host must pass a block of the
// matching size that begins with the header.
QDAPI void PrGeneral(void* block)
{
    auto* header = static_cast<PrGeneralHeader*>(block);
    if (!header)
        return;
    if (!Preconditions()) {
        FailGeneral(header);
        return;
    }
    header->error = 0;
    header->reserved = 0;
    switch (header->opcode) {
    case kPrGetResolutions:
        GetResolutions(static_cast<PrResolutionsBlock*>(block));
        break;
    case kPrSetResolution:
        SetResolution(static_cast<PrSetResolutionBlock*>(block));
        break;
    case kPrGetOrientation:
        GetOrientation(static_cast<PrOrientationBlock*>(block));
        break;
    default:
        // An unknown opcode is answered only in the block, so asking for one does not fail a
        // running job.
        header->error = 2;
        SetPrintError(kPrNoError);
    }
}

QDAPI GrafPtr PrOpenDoc(THPrint record, GrafPtr port, const char* documentName)
{
    if (!record || !Preconditions()) {
        FailPrinting(kPrGeneralError);
        return nullptr;
    }
    HDC dc = ShieldedCreateDC(driverName, deviceName, outputName, ValidDevMode());
    if (!dc) {
        FailPrinting(kPrGeneralError);
        return nullptr;
    }
    // A full reset keeps an earlier job's abort flag and port ownership from reaching this one.
    // The record is stored as a handle that PrOpenPage reads again, so it must live until
    // PrCloseDoc.
    g_Job = PrintJob{};
    g_Job.record = record;
    g_Job.outputFile = (*record)->outputFile;
    g_Job.firstPage = (*record)->firstPage;
    g_Job.lastPage = (*record)->lastPage;
    g_Job.currentPage = g_Job.firstPage;
    g_JobFailed = false;
    // This comes before startDoc because GDI expects the abort procedure to be set before the
    // document starts.
    if (!noPrnAbortDlg && !StartProgressDialog(dc)) {
        EndDialog();
        DeleteDC(dc);
        FailPrinting(kPrGeneralError);
        return nullptr;
    }

    char name[kDocumentNameSize];
    CHTruncate(documentName && *documentName ? documentName : g_ApplicationName, name, sizeof name);
    DOCINFOA info{sizeof info, name, g_Job.outputFile, nullptr, 0};
    if (g_Printer.startDoc(dc, &info) <= 0) {
        EndDialog();
        DeleteDC(dc);
        FailPrinting(kPrGeneralError);
        return nullptr;
    }
    if (!port) {
        port = static_cast<GrafPtr>(BMAllocatePtr(kPrinterPortBlockSize, kBMZeroFill));
        if (!port || BMError() != kBMNoError) {
            // No port to print on: the job must not reach the printer.
            g_Printer.abortDoc(dc);
            EndDialog();
            DeleteDC(dc);
            FailPrinting(kPrGeneralError);
            return nullptr;
        }
        // Tells PrCloseDoc to free the block; a port supplied by the host stays the host's memory.
        g_Job.portAllocated = true;
    }
    // InitPrinterPort keeps the kind and picks its colours from it, so it is set first.
    port->kind = kPortPrinter;
    InitPrinterPort(port);
    Rect page = PageRectOf(record);
    // Initialisation took its rectangle from CurrentBounds, which still belongs to the former
    // port, so the page replaces it in the bounds, port rectangle and regions.
    port->bounds = page;
    *PortRect(port) = page;
    SetRectRegion(port->visibleRegion, page.left, page.top, page.right, page.bottom);
    SetRectRegion(port->clipRegion, page.left, page.top, page.right, page.bottom);

    // The pen, brush and clip selections below take no usable state from another port, so this one
    // becomes current first.
    CurrentPort = port;
    CurrentBounds = port->bounds;
    port->dc = dc;
    SelectPortPenAndBrush(port);
    RestorePageState(port);
    SelectPortClip();
    SetPrintError(kPrNoError);
    return port;
}

QDAPI void PrOpenPage(GrafPtr port)
{
    if (!port || !port->dc) {
        FailPrinting(kPrGeneralError);
        return;
    }
    PrintAbortProc(port->dc, 0);
    SelectStockObjects(port->dc);
    int result = g_Printer.startPage(port->dc);
    RestorePageState(port);
    if (g_Job.record && port->clipRegion) {
        Rect page = PageRectOf(g_Job.record);
        // Each page starts with the full page as its clip, undoing any narrowing on the page
        // before. The range is read again so that the host's changes to the record count.
        SetRectRegion(port->clipRegion, page.left, page.top, page.right, page.bottom);
        if ((*port->clipRegion)->region)
            SelectClipRgn(port->dc, (*port->clipRegion)->region);
        g_Job.firstPage = (*g_Job.record)->firstPage;
        g_Job.lastPage = (*g_Job.record)->lastPage;
    }
    // An open page counts as half done: page 1 of 4 shows 0.125 here and 0.25 once PrClosePage has
    // run.
    g_Job.progress = (g_Job.currentPage - g_Job.firstPage + 0.5) / PageSpan();
    FinishPageCall(port->dc, result, false);
}

QDAPI void PrClosePage(GrafPtr port)
{
    // Unlike PrOpenPage, this refuses a port that is not current.
    if (!port || !port->dc || port != CurrentPort) {
        FailPrinting(kPrGeneralError);
        return;
    }
    PrintAbortProc(port->dc, 0);
    SelectStockObjects(port->dc);
    int result = g_Printer.endPage(port->dc);
    RestorePageState(port);
    g_Job.progress = (g_Job.currentPage - g_Job.firstPage + 1) / PageSpan();
    // The counter moves after progress is computed and stops at the last page, so extra pages do
    // not push progress past 1.
    if (g_Job.currentPage < g_Job.lastPage)
        ++g_Job.currentPage;
    FinishPageCall(port->dc, result, true);
}

QDAPI void PrCloseDoc(GrafPtr port)
{
    if (!port || !port->dc) {
        if (g_Job.dialog && g_FrameWindow)
            EnableWindow(g_FrameWindow, TRUE);
        FailPrinting(kPrGeneralError);
        return;
    }
    SelectStockObjects(port->dc);
    // A failed job is aborted, never left open in the spooler.
    bool abort = g_Job.aborted || g_JobFailed;
    bool closed = (abort ? g_Printer.abortDoc(port->dc) : g_Printer.endDoc(port->dc)) > 0;
    // A cancelled job whose abortDoc succeeds ends without an error, while a failed one still
    // reports the general error.
    bool failed = g_JobFailed;
    // The port's own pen and brush go back in before DisposePort, whose release step deselects
    // them and deletes the context.
    ReselectPortObjects(port);
    EndDialog();
    if (port == CurrentPort)
        CurrentPort = &MainPort;
    DisposePort(port);
    // DisposePort releases what the port holds, not the record itself, so a block allocated by
    // PrOpenDoc is freed only afterwards.
    if (g_Job.portAllocated)
        BMKillPtr(port);
    g_Job.record = nullptr;
    g_Job.portAllocated = false;
    if (closed && !failed)
        SetPrintError(kPrNoError);
    else
        FailPrinting(kPrGeneralError);
}
