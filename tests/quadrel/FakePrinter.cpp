/*
 * Answers the library's printer calls from the FakePrinter that is current, without a real driver
 * or spooler. The fixture installs the call table and sets that pointer; each function then finds
 * its script through Fake() and, for contexts, printer handles, documents and pages, counts the
 * call there. A test changes the script's fields to choose failures, page results or driver
 * answers, and reads the counters afterwards. The functions need a current FakePrinter, so the
 * table may be in use only between SetUp and TearDown.
 */
#include "FakePrinter.h"
#include "CorbelTestHooks.h"

#include <algorithm>
#include <cstring>

FakePrinter* FakePrinter::current = nullptr;

namespace {

FakePrinter& Fake()
{
    return *FakePrinter::current;
}

// Private bytes that follow each DEVMODEA. Every buffer given to FillDevMode must hold
// sizeof(DEVMODEA) plus these 8, because it clears and fills both parts.
constexpr WORD kFakeDriverExtra = 8;

void FillDevMode(DEVMODEA* devMode, const char* device)
{
    std::memset(devMode, 0, sizeof(DEVMODEA) + kFakeDriverExtra);
    lstrcpynA(reinterpret_cast<char*>(devMode->dmDeviceName), device, CCHDEVICENAME);
    devMode->dmSpecVersion = 0x401;
    devMode->dmDriverVersion = Fake().driverVersion;
    devMode->dmSize = sizeof(DEVMODEA);
    devMode->dmDriverExtra = kFakeDriverExtra;
    devMode->dmFields = DM_ORIENTATION | DM_COPIES;
    devMode->dmOrientation = DMORIENT_PORTRAIT;
    devMode->dmCopies = 1;
    // A non-zero byte inside the private part shows whether that part was carried along or left as
    // zeroes.
    reinterpret_cast<char*>(devMode)[sizeof(DEVMODEA) + 3] = 0x5A; // private driver bytes
}

HDC WINAPI Context(LPCSTR, LPCSTR, LPCSTR, const DEVMODEA* devMode)
{
    FakePrinter& fake = Fake();
    ++fake.contextCalls;
    fake.lastContextDevMode = devMode;
    // The hook runs after the call is counted and before any failure, so it also runs in calls
    // that raise or return null.
    if (fake.insideCall)
        fake.insideCall();
    // With raisesLeft at 2, the first two calls raise and the third goes on. The counter drops
    // before the raise, since an exception normally does not return here.
    if (fake.raisesLeft > 0) {
        --fake.raisesLeft;
        RaiseException(0xE0D71234, 0, 0, nullptr);
    }
    // A memory context stands in for the printer: it is a real GDI handle that can be drawn on and
    // deleted.
    return fake.contextFails ? nullptr : CreateCompatibleDC(nullptr);
}

int WINAPI Capabilities(LPCSTR, LPCSTR, WORD capability, LPSTR output, const DEVMODEA*)
{
    if (capability != DC_ENUMRESOLUTIONS)
        return -1;
    // Without a buffer only the count is returned, so a caller can size its array at two LONGs per
    // resolution. The pairs differ, 100/200 and then 101/201, so order and position can be
    // checked.
    if (output) {
        auto* pairs = reinterpret_cast<LONG*>(output);
        for (int i = 0; i < Fake().resolutionCount; ++i) {
            pairs[2 * i] = 100 + i;
            pairs[2 * i + 1] = 200 + i;
        }
    }
    return Fake().resolutionCount;
}

LONG WINAPI Properties(HWND, HANDLE printer, LPSTR device, PDEVMODEA out, PDEVMODEA in, DWORD mode)
{
    if (!printer)
        return -1;
    // Mode 0 asks for the buffer size, private bytes included.
    if (mode == 0)
        return sizeof(DEVMODEA) + kFakeDriverExtra;
    if (mode == (DM_IN_BUFFER | DM_OUT_BUFFER)) {
        if (Fake().driverRefusesDevMode)
            return -1;
        // Like a real driver: the whole DEVMODE of its own size is written out.
        DEVMODEA merged = *in;
        FillDevMode(out, device);
        // At most dmSize bytes are merged, so a shorter, older structure keeps the driver's
        // defaults in its missing fields. The two size fields are set again because the copy
        // overwrites them.
        std::memcpy(out, &merged, std::min<size_t>(merged.dmSize, sizeof(DEVMODEA)));
        out->dmSize = sizeof(DEVMODEA);
        out->dmDriverExtra = kFakeDriverExtra;
        if (Fake().driverChangesResolution)
            out->dmYResolution = static_cast<short>(out->dmYResolution + 1);
        return IDOK;
    }
    FillDevMode(out, device);
    return IDOK;
}

HGLOBAL Global(const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

BOOL WINAPI Dialog(PRINTDLGA* dialog)
{
    const std::string device = Fake().installed.empty() ? "" : Fake().installed.front();
    if (device.empty())
        return FALSE;
    std::vector<char> names(8);
    auto* header = reinterpret_cast<DEVNAMES*>(names.data());
    // The header is four WORDs, so text starts at offset 8. For "Fake PS" the driver name is at 8,
    // the device at 16 and the output at 24, in a block of 30 bytes.
    header->wDriverOffset = 8;
    names.insert(names.end(), {'f', 'a', 'k', 'e', 'd', 'r', 'v', 0});
    // Inserting can move the vector's storage, which leaves the header pointer stale, so the
    // address is taken again each time.
    reinterpret_cast<DEVNAMES*>(names.data())->wDeviceOffset = static_cast<WORD>(names.size());
    names.insert(names.end(), device.begin(), device.end());
    names.push_back(0);
    reinterpret_cast<DEVNAMES*>(names.data())->wOutputOffset = static_cast<WORD>(names.size());
    names.insert(names.end(), {'F', 'I', 'L', 'E', ':', 0});
    dialog->hDevNames = Global(names.data(), names.size());
    std::vector<char> devMode(sizeof(DEVMODEA) + kFakeDriverExtra);
    FillDevMode(reinterpret_cast<DEVMODEA*>(devMode.data()), device.c_str());
    dialog->hDevMode = Global(devMode.data(), devMode.size());
    return TRUE;
}

// Only installed names open. The handle is a fixed non-null number, which is enough because
// Properties only tests it for null and Close ignores it.
BOOL WINAPI Open(LPSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSA)
{
    for (const std::string& installed : Fake().installed) {
        if (installed == name) {
            ++Fake().opens;
            *printer = reinterpret_cast<HANDLE>(0x5150);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI Close(HANDLE)
{
    ++Fake().closes;
    return TRUE;
}

BOOL WINAPI Enumerate(DWORD, LPSTR, DWORD, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned)
{
    const auto& installed = Fake().installed;
    // One block holds the records followed by their names: "Fake PS" and "Other PS" add 8 + 9
    // bytes to two records. The needed size is reported even when the call fails, so the caller
    // can allocate and ask again.
    DWORD bytes = static_cast<DWORD>(installed.size() * sizeof(PRINTER_INFO_2A));
    for (const std::string& name : installed)
        bytes += static_cast<DWORD>(name.size() + 1);
    *needed = bytes;
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* infos = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    char* text = reinterpret_cast<char*>(buffer + installed.size() * sizeof(PRINTER_INFO_2A));
    for (size_t i = 0; i < installed.size(); ++i) {
        infos[i] = PRINTER_INFO_2A{};
        infos[i].pPrinterName = text;
        std::strcpy(text, installed[i].c_str());
        text += installed[i].size() + 1;
    }
    *returned = static_cast<DWORD>(installed.size());
    return TRUE;
}

int WINAPI StartDocument(HDC, const DOCINFOA* info)
{
    Fake().lastDocumentName = info->lpszDocName ? info->lpszDocName : "";
    // The running count doubles as the result, so a successful start is always positive.
    return ++Fake().startDocs;
}

int WINAPI EndDocument(HDC)
{
    return ++Fake().endDocs;
}

int WINAPI AbortDocument(HDC)
{
    return ++Fake().abortDocs;
}

int WINAPI BeginPage(HDC)
{
    return ++Fake().startPages;
}

int WINAPI FinishPage(HDC)
{
    ++Fake().endPages;
    return Fake().endPageResult;
}

int WINAPI AbortProcedure(HDC, ABORTPROC)
{
    return 1;
}

} // namespace

// The entries are matched by position. The first two slots share Context, so contextCalls counts
// both.
const PrinterCalls kFakePrinterCalls = {Context,       Context,       Capabilities, Properties, Dialog,
                                        Open,          Close,         Enumerate,    StartDocument,
                                        EndDocument,   AbortDocument, BeginPage,    FinishPage,
                                        AbortProcedure};

void FakePrinterTest::SetUp()
{
    m_liveBefore = CorbelLiveBlocks();
    // The fake and its table are in place before InitPrinterState, so any printer call made from
    // there on finds a script to answer it.
    FakePrinter::current = &m_fake;
    g_Printer = kFakePrinterCalls;
    noPrnAbortDlg = true;
    CHTruncate("QdHost", g_ApplicationName, sizeof g_ApplicationName);
    InitPrinterState();
}

void FakePrinterTest::TearDown()
{
    // Records and printer state are released while the fake is still installed, and the system
    // calls return before the pointer is cleared. Blocks are counted last.
    for (THPrint record : m_records)
        BMKillHandle(reinterpret_cast<Handle>(record));
    DisposePrinterState();
    g_Printer = kSystemPrinterCalls;
    noPrnAbortDlg = false;
    FakePrinter::current = nullptr;
    g_PrintError = kPrNoError;
    EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
}

THPrint FakePrinterTest::NewRecord()
{
    auto record = reinterpret_cast<THPrint>(BMAllocateHandle(sizeof(PrintRecord), kBMZeroFill));
    // The record is listed for TearDown to free; a test must not free it itself.
    m_records.push_back(record);
    if (!g_PrinterHandle)
        PrOpen();
    PrintDefault(record);
    return record;
}
