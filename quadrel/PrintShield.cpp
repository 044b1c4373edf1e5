// Shields around the printer driver calls: the C locale and the FPU control
// word are restored after each call, and device and information context
// creation survive a driver that raises (one retry). Host UI thread only.
#include "QuadrelPrivate.h"

#include <clocale>
#include <cstring>
#include <float.h>

const PrinterCalls kSystemPrinterCalls = {CreateDCA,        CreateICA,      DeviceCapabilitiesA, DocumentPropertiesA,
                                          PrintDlgA,        OpenPrinterA,   ClosePrinter,        EnumPrintersA,
                                          StartDocA,        EndDoc,         AbortDoc,            StartPage,
                                          EndPage,          SetAbortProc};
PrinterCalls g_Printer = kSystemPrinterCalls;

namespace {

constexpr unsigned kRestoredControlBits = 0x8031F; // exception masks and rounding

// The resume point of the innermost guarded call; one thread guards at a time.
struct ExceptionGuard {
    CONTEXT resume;
    volatile LONG raised;
};
ExceptionGuard* volatile g_Guard = nullptr;
volatile DWORD g_GuardThread = 0;
constexpr DWORD kCppExceptionCode = 0xE06D7363;

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info)
{
    ExceptionGuard* guard = g_Guard;
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!guard || g_GuardThread != GetCurrentThreadId() || (code & 0xC0000000) != 0xC0000000 ||
        code == kCppExceptionCode)
        return EXCEPTION_CONTINUE_SEARCH;
    g_Guard = nullptr;
    guard->raised = 1;
    *info->ContextRecord = guard->resume; // back to just after the capture, with the frame intact
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Saves the locale name and control word; restores them when it goes.
class DriverCallState
{
public:
    DriverCallState()
    {
        const char* name = std::setlocale(LC_ALL, nullptr);
        size_t length = name ? std::strlen(name) : 0;
        m_locale = static_cast<char*>(BMAllocatePtr(length + 1, kBMZeroFill));
        if (m_locale && name)
            BNCopyMemory(name, m_locale, length);
        m_control = _controlfp(0, 0);
    }
    ~DriverCallState()
    {
        _controlfp(m_control, kRestoredControlBits);
        if (m_locale) {
            std::setlocale(LC_ALL, m_locale);
            BMKillPtr(m_locale);
        }
    }
    DriverCallState(const DriverCallState&) = delete;
    DriverCallState& operator=(const DriverCallState&) = delete;

private:
    char* m_locale = nullptr;
    unsigned m_control = 0;
};

struct ContextRequest {
    HDC(WINAPI* create)(LPCSTR, LPCSTR, LPCSTR, const DEVMODEA*);
    const char* driver;
    const char* device;
    const char* output;
    const DEVMODEA* devMode;
    HDC result;
};

void CreateContext(void* context)
{
    auto* request = static_cast<ContextRequest*>(context);
    request->result = request->create(request->driver, request->device, request->output, request->devMode);
}

// Creates the context, trying once more after an exception; null after two.
HDC CreateContextTwice(ContextRequest request)
{
    DriverCallState state;
    for (int attempt = 0; attempt < 2; ++attempt) {
        request.result = nullptr;
        if (CallCatchingExceptions(CreateContext, &request))
            return request.result;
        OutputDebugStringA("Quadrel: the printer driver raised while creating a context\n");
    }
    return nullptr;
}

} // namespace

__attribute__((noinline)) bool CallCatchingExceptions(void (*call)(void*), void* context)
{
    static PVOID handler = AddVectoredExceptionHandler(1, GuardHandler);
    (void)handler;
    ExceptionGuard guard;
    ExceptionGuard* volatile self = &guard;
    self->raised = 0;
    RtlCaptureContext(&self->resume);
    if (self->raised)
        return false;
    g_GuardThread = GetCurrentThreadId();
    g_Guard = self;
    call(context);
    g_Guard = nullptr;
    return true;
}

HDC ShieldedCreateDC(const char* driver, const char* device, const char* output, const DEVMODEA* devMode)
{
    return CreateContextTwice(ContextRequest{g_Printer.createDC, driver, device, output, devMode, nullptr});
}

QDAPI HDC CoverCreateIC(const char* driver, const char* device, const char* output, const DEVMODEA* devMode)
{
    return CreateContextTwice(ContextRequest{g_Printer.createIC, driver, device, output, devMode, nullptr});
}

QDAPI BOOL CoverPrintDlg(PRINTDLGA* dialog)
{
    DriverCallState state;
    return g_Printer.printDlg(dialog);
}

int ShieldedDeviceCapabilities(const char* device, const char* port, WORD capability, char* output,
                               const DEVMODEA* devMode)
{
    DriverCallState state;
    return g_Printer.deviceCapabilities(device, port, capability, output, devMode);
}

LONG ShieldedDocumentProperties(HWND window, HANDLE printer, const char* device, DEVMODEA* out, DEVMODEA* in,
                                DWORD mode)
{
    DriverCallState state;
    return g_Printer.documentProperties(window, printer, const_cast<char*>(device), out, in, mode);
}
