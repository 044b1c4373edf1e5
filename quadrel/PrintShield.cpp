// Shields around the printer driver calls: the C locale and the FPU control
// word are restored after each call, and device and information context
// creation survive a driver that raises (one retry). Host UI thread only.
#include "QuadrelPrivate.h"

#include <clocale>
#include <cstring>
#include <excpt.h>
#include <float.h>

const PrinterCalls kSystemPrinterCalls = {CreateDCA,        CreateICA,      DeviceCapabilitiesA, DocumentPropertiesA,
                                          PrintDlgA,        OpenPrinterA,   ClosePrinter,        EnumPrintersA,
                                          StartDocA,        EndDoc,         AbortDoc,            StartPage,
                                          EndPage,          SetAbortProc};
PrinterCalls g_Printer = kSystemPrinterCalls;

namespace {

constexpr unsigned kRestoredControlBits = 0x8031F; // exception masks and rounding
constexpr DWORD kCppExceptionCode = 0xE06D7363;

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
// Each attempt starts from the locale and control word the host had.
HDC CreateContextTwice(ContextRequest request)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        DriverCallState state;
        request.result = nullptr;
        if (CallCatchingExceptions(CreateContext, &request))
            return request.result;
        OutputDebugStringA("Quadrel: the printer driver raised while creating a context\n");
    }
    return nullptr;
}

} // namespace

// Filter of the guarded call's frame. It is asked only about exceptions that
// no frame of the driver handled: error codes are taken, C++ exceptions and
// informational codes go on to the frames above.
extern "C" __attribute__((used)) LONG QdDriverFaultFilter(EXCEPTION_POINTERS* info, void*)
{
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if ((code & 0xC0000000) != 0xC0000000 || code == kCppExceptionCode)
        return EXCEPTION_CONTINUE_SEARCH;
    return EXCEPTION_EXECUTE_HANDLER;
}

// A taken exception unwinds the driver's frames (their cleanups run, the
// registers they saved come back) and resumes after the call. A retried call
// can rely on its own arguments and on this thread's stack and registers; it
// cannot rely on anything the driver changed outside its frames before it
// raised: its globals, a lock it held, memory or a half-made context it had
// allocated (that is leaked).
__attribute__((noinline, noclone)) bool CallCatchingExceptions(void (*call)(void*), void* context)
{
    volatile bool completed = false;
    __try1(QdDriverFaultFilter)
    __asm__ __volatile__("" ::: "memory"); // keeps the call inside the guarded range
    call(context);
    completed = true;
    __asm__ __volatile__("" ::: "memory");
    __except1
    return completed;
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
