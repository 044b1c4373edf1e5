// The Printing Manager against a scripted driver: the shields, the error
// state, PrGeneral, and the document and page brackets.
#include "CorbelTestHooks.h"
#include "FakePrinter.h"

#include <clocale>
#include <cmath>
#include <excpt.h>
#include <float.h>
#include <string>

namespace {

// Puts the driver shields and the print calls through scripted faults and refusals, judged by
// return values, PrError and the fake's counters. Small callbacks that fault, handle their own
// fault or own a cleanup go through CallCatchingExceptions first. The fixture tests then set
// fields of m_fake before the call they are meant for, and share the global selection (deviceName,
// hPrnDevMode, validHPrnDevMode) and g_Job. Reading an ordinary error with PrError clears it, so a
// later expectation sees only what came after. A document runs through PrOpenDoc, PrOpenPage,
// PrClosePage and PrCloseDoc in that order.
void Raise(void*)
{
    RaiseException(0xE0D70001, 0, 0, nullptr);
}

// Faults in the processor rather than through RaiseException; volatile keeps the compiler from
// dropping the store.
void TouchNull(void*)
{
    *static_cast<volatile int*>(nullptr) = 1;
}

// The context must point to an int. The count goes up only if control really got here.
void Count(void* context)
{
    ++*static_cast<int*>(context);
}

} // namespace

// A driver that handles its own faults, as drivers that probe memory do.
int g_DriverHandled = 0;

// Only the assembly text made by __try1 names this filter, so it needs the unmangled C name, and
// the used attribute keeps it from being discarded as unreferenced.
extern "C" __attribute__((used)) LONG TestDriverOwnFilter(EXCEPTION_POINTERS*, void*)
{
    ++g_DriverHandled;
    return EXCEPTION_EXECUTE_HANDLER;
}

// The cleanup of a driver frame (a termination handler), which only an
// unwind of that frame runs.
int g_DriverCleanups = 0;

extern "C" __attribute__((used)) void TestDriverCleanup(BOOLEAN, void*)
{
    ++g_DriverCleanups;
}

namespace {

// The assembly labels below may exist only once, so the body must be neither inlined nor cloned.
// The function also needs a frame of its own for the handler to belong to.
__attribute__((noinline, noclone)) void RaiseInsideCleanupScope(void*)
{
    // Writes the scope table by hand: one entry with the guarded range, the cleanup, and a jump
    // target of 0, which marks a termination handler instead of an except block. With @unwind the
    // handler takes no part in the search for someone to handle the exception.
    __asm__ __volatile__(".l_cleanup_start:\n"
                         "\t.seh_handler __C_specific_handler, @unwind\n"
                         "\t.seh_handlerdata\n"
                         "\t.long 1\n"
                         "\t.rva .l_cleanup_start, .l_cleanup_end, TestDriverCleanup\n"
                         "\t.long 0\n"
                         "\t.text\n");
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    // The return address of the raising call must lie before the end label, which is exclusive;
    // the first nop makes sure of that.
    __asm__ __volatile__("nop\n.l_cleanup_end: nop\n");
}

// The code behind __except1 runs after the handler and would also run if nothing had been raised,
// so the caller needs g_DriverHandled as well as its own count to know that the filter was asked.
__attribute__((noinline, noclone)) void HandleOwnFault(void* context)
{
    __try1(TestDriverOwnFilter)
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    // Keeps the compiler from moving memory accesses across the end of the guarded range.
    __asm__ __volatile__("" ::: "memory");
    __except1
    Count(context);
}

TEST(ShieldTest, ARaisingCallIsCaughtAndTheCallerGoesOn)
{
    int calls = 0;
    EXPECT_TRUE(CallCatchingExceptions(Count, &calls));
    EXPECT_EQ(1, calls);
    // A raised exception and a real access fault take the same way out: the call returns false and
    // the test continues.
    EXPECT_FALSE(CallCatchingExceptions(Raise, nullptr));
    EXPECT_FALSE(CallCatchingExceptions(TouchNull, nullptr));
    EXPECT_TRUE(CallCatchingExceptions(Count, &calls)) << "the guard is ready again";
    EXPECT_EQ(2, calls);
}

TEST(ShieldTest, TakesOnlyWhatTheDriverLeavesUnhandledAndUnwindsItsFrames)
{
    int calls = 0;
    g_DriverHandled = 0;
    EXPECT_TRUE(CallCatchingExceptions(HandleOwnFault, &calls)) << "the driver's own handler had it";
    EXPECT_EQ(1, g_DriverHandled);
    EXPECT_EQ(1, calls) << "the driver went on after its handler";

    g_DriverCleanups = 0;
    EXPECT_FALSE(CallCatchingExceptions(RaiseInsideCleanupScope, nullptr));
    // A shield that merely jumped back to its caller would leave this at 0.
    EXPECT_EQ(1, g_DriverCleanups) << "the abandoned driver frame was unwound";
}

using PrintShieldTest = FakePrinterTest;

TEST_F(PrintShieldTest, ContextCreationIsTriedOnceMoreAfterAnException)
{
    // One exception uses up the first try and the second succeeds, hence two calls. With two
    // exceptions both tries are gone and the result is null.
    m_fake.raisesLeft = 1;
    HDC dc = CoverCreateIC("fakedrv", "Fake PS", "FILE:", nullptr);
    EXPECT_NE(nullptr, dc);
    EXPECT_EQ(2, m_fake.contextCalls);
    DeleteDC(dc);

    m_fake.contextCalls = 0;
    m_fake.raisesLeft = 2;
    EXPECT_EQ(nullptr, ShieldedCreateDC("fakedrv", "Fake PS", "FILE:", nullptr));
    EXPECT_EQ(2, m_fake.contextCalls) << "no third try";
}

TEST_F(PrintShieldTest, TheLocaleAndTheFpuControlWordComeBackAfterADriverCall)
{
    // The text is copied because a later setlocale call may overwrite the buffer it returned.
    std::string before = std::setlocale(LC_ALL, nullptr);
    // A mask of 0 changes nothing and only reads the control word.
    unsigned control = _controlfp(0, 0);
    m_fake.insideCall = [] {
        std::setlocale(LC_ALL, "");
        _controlfp(_RC_CHOP, _MCW_RC);
        // Clearing the mask bit makes a division by zero trap, so a leaked setting would hit the
        // host's own arithmetic.
        _controlfp(0, _EM_ZERODIVIDE);
    };
    HDC dc = CoverCreateIC("fakedrv", "Fake PS", "FILE:", nullptr);
    ASSERT_NE(nullptr, dc);
    DeleteDC(dc);
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
    // 0x8031F joins the exception masks (0x8001F) and the rounding bits (0x300), the two groups
    // the callback changes.
    EXPECT_EQ(control & 0x8031F, _controlfp(0, 0) & 0x8031F);

    m_fake.raisesLeft = 2; // restored after exceptions too
    EXPECT_EQ(nullptr, CoverCreateIC("fakedrv", "Fake PS", "FILE:", nullptr));
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
    EXPECT_EQ(control & 0x8031F, _controlfp(0, 0) & 0x8031F);
    // Puts the word back for later tests even if an expectation above failed.
    _controlfp(control, 0x8031F);
}

using PrintManagerTest = FakePrinterTest;

TEST_F(PrintManagerTest, TheDefaultPrinterIsSelectedAtStartAndPrErrorClearsOnce)
{
    EXPECT_STREQ("Fake PS", deviceName);
    EXPECT_STREQ("fakedrv", driverName);
    EXPECT_STREQ("FILE:", outputName);
    EXPECT_TRUE(validHPrnDevMode);
    EXPECT_EQ(sizeof(DEVMODEA) + 8, BMGetHandleSize(hPrnDevMode));

    // An empty name makes the open inside NewRecord choose a printer again.
    deviceName[0] = '\0';
    THPrint record = NewRecord();
    EXPECT_STREQ("Fake PS", deviceName) << "PrOpen falls back to the default printer";
    EXPECT_EQ(kPrNoError, PrError());
    EXPECT_EQ(1, (*record)->firstPage);
    EXPECT_EQ(1, (*record)->copies);
    EXPECT_EQ(7, (*record)->driverVersion);
    HDC screen = GetDC(nullptr);
    // The scripted context reports the screen's figures, so they are asked of the screen instead
    // of being written down.
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), (*record)->horizontalResolution);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), (*record)->pageRect[2] - (*record)->pageRect[0]);
    ReleaseDC(nullptr, screen);

    m_fake.installed.clear();
    PrOpen();
    EXPECT_EQ(kPrGeneralError, PrError());
    // The second read finds nothing because the first one cleared the error.
    EXPECT_EQ(kPrNoError, PrError());
}

TEST_F(PrintManagerTest, PrValidateReportsAFailedResetAndKeepsAnInvalidDevModeFromTheDriver)
{
    THPrint record = NewRecord();
    // Same device, DEVMODE not valid: the context gets no DEVMODE.
    validHPrnDevMode = false;
    // False alone does not tell "nothing changed" from "failed"; PrError has to be read to
    // separate them, as the failed reset below shows.
    EXPECT_FALSE(PrValidate(record));
    EXPECT_EQ(nullptr, m_fake.lastContextDevMode);
    EXPECT_EQ(kPrNoError, PrError());

    // Another device in the stored DEVMODE: reset to the defaults, which fails.
    lstrcpyA(reinterpret_cast<char*>(reinterpret_cast<DEVMODEA*>(*hPrnDevMode)->dmDeviceName), "Elsewhere");
    m_fake.contextFails = true;
    EXPECT_FALSE(PrValidate(record));
    EXPECT_EQ(kPrGeneralError, PrError()) << "a failed reset is not reported as success";
    m_fake.contextFails = false;
    // The foreign name is written again so that the second attempt starts from a mismatch,
    // whatever the failed one left in the handle.
    lstrcpyA(reinterpret_cast<char*>(reinterpret_cast<DEVMODEA*>(*hPrnDevMode)->dmDeviceName), "Elsewhere");
    EXPECT_TRUE(PrValidate(record));
    EXPECT_EQ(kPrNoError, PrError());
}

TEST_F(PrintManagerTest, PrGeneralOpcodes)
{
    THPrint record = NewRecord();
    m_fake.resolutionCount = 40;
    PrResolutionsBlock resolutions{};
    // The junk values show that PrGeneral overwrites the header's result fields.
    resolutions.header = {kPrGetResolutions, 99, 1234};
    PrGeneral(&resolutions);
    EXPECT_EQ(0, resolutions.header.error);
    EXPECT_EQ(0, resolutions.header.reserved);
    EXPECT_EQ(1, resolutions.rangeType);
    // The block holds 27 entries, so 13 of the 40 offered are dropped; index 26 is the last one
    // filled.
    EXPECT_EQ(27, resolutions.count);
    EXPECT_EQ(100, resolutions.resolutions[0].x);
    EXPECT_EQ(226, resolutions.resolutions[26].y);
    EXPECT_EQ(kPrNoError, PrError());

    m_fake.resolutionCount = 0;
    resolutions = PrResolutionsBlock{};
    resolutions.header.opcode = kPrGetResolutions;
    PrGeneral(&resolutions);
    HDC screen = GetDC(nullptr);
    // A driver that lists no resolutions still yields one entry, the context's own.
    EXPECT_EQ(1, resolutions.count);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), resolutions.resolutions[0].x);
    ReleaseDC(nullptr, screen);

    PrOrientationBlock orientation{};
    orientation.header.opcode = kPrGetOrientation;
    // 7 is neither possible answer, so a block left untouched would show.
    orientation.landscape = 7;
    reinterpret_cast<DEVMODEA*>(*hPrnDevMode)->dmOrientation = DMORIENT_LANDSCAPE;
    PrGeneral(&orientation);
    EXPECT_EQ(1, orientation.landscape);
    validHPrnDevMode = false;
    PrGeneral(&orientation);
    // Without a valid DEVMODE the shape of the area decides: wider than high counts as landscape.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN) ? 1 : 0, orientation.landscape);

    PrGeneralHeader unknown{7, 0, 5};
    PrGeneral(&unknown);
    // An unknown opcode is reported in the block alone. A request that fails gives -1 and sets
    // PrError too.
    EXPECT_EQ(2, unknown.error);
    EXPECT_EQ(kPrNoError, PrError());

    PrSetResolutionBlock setting{{kPrSetResolution, 0, 0}, record, 300, 600};
    PrGeneral(&setting);
    EXPECT_EQ(-1, setting.header.error) << "no valid DEVMODE";
    EXPECT_EQ(kPrGeneralRequestFailed, PrError());
    validHPrnDevMode = true;
    setting.header.error = 0;
    PrGeneral(&setting);
    EXPECT_EQ(0, setting.header.error);
    EXPECT_EQ(300, (*record)->horizontalResolution);
    EXPECT_EQ(600, (*record)->verticalResolution);
    m_fake.driverChangesResolution = true;
    setting.x = 150;
    PrGeneral(&setting);
    // The driver answered with another resolution than the 150 asked for: error 1, and the record
    // keeps its 300.
    EXPECT_EQ(1, setting.header.error);
    EXPECT_EQ(300, (*record)->horizontalResolution);
    m_fake.driverRefusesDevMode = true;
    PrGeneral(&setting);
    // The script still changes resolutions here, but the refusal takes precedence.
    EXPECT_EQ(-1, setting.header.error);
    EXPECT_EQ(kPrGeneralRequestFailed, PrError());

    deviceName[0] = '\0';
    PrGeneralHeader noPrinter{kPrGetOrientation, 0, 0};
    PrGeneral(&noPrinter);
    EXPECT_EQ(-1, noPrinter.error);
    EXPECT_EQ(kPrGeneralRequestFailed, PrError());
}

// Prints the pages of a document on the scripted driver.
class DocumentTest : public FakePrinterTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because NewRecord needs a selected printer.
        FakePrinterTest::SetUp();
        m_record = NewRecord();
        m_savedPort = CurrentPort;
    }
    void TearDown() override
    {
        // Keeps a port that ended with its test, such as one on the stack, from staying current.
        CurrentPort = m_savedPort;
        FakePrinterTest::TearDown();
    }
    THPrint m_record = nullptr;
    GrafPtr m_savedPort = nullptr;
};

TEST_F(DocumentTest, ADocumentOfTwoPagesGoesThroughTheSpooler)
{
    (*m_record)->lastPage = 2;
    GrafPtr port = PrOpenDoc(m_record, nullptr, "");
    ASSERT_NE(nullptr, port);
    EXPECT_EQ("QdHost", m_fake.lastDocumentName) << "an empty name gives the application's";
    EXPECT_EQ(port, CurrentPort);
    EXPECT_EQ(kPortPrinter, port->kind);
    EXPECT_EQ(MM_TEXT, GetMapMode(port->dc));
    for (int page = 0; page < 2; ++page) {
        PrOpenPage(port);
        EXPECT_EQ(kPrNoError, PrError());
        PrClosePage(port);
        EXPECT_EQ(kPrNoError, PrError());
    }
    EXPECT_DOUBLE_EQ(1.0, g_Job.progress);
    EXPECT_EQ(2, g_Job.currentPage);
    PrCloseDoc(port);
    EXPECT_EQ(kPrNoError, PrError());
    EXPECT_EQ(2, m_fake.startPages);
    EXPECT_EQ(1, m_fake.endDocs);
    EXPECT_EQ(0, m_fake.abortDocs);
    // Closing selects MainPort, whatever port was current before the document.
    EXPECT_EQ(&MainPort, CurrentPort);
}

TEST_F(DocumentTest, PageRectanglesAreCutTo32767)
{
    (*m_record)->pageRect[2] = 40000;
    (*m_record)->pageRect[3] = 50000;
    PortRecord own{};
    GrafPtr port = PrOpenDoc(m_record, &own, "wide");
    ASSERT_EQ(&own, port);
    // 32767 is the largest signed 16-bit value; 40000 would wrap to a negative edge.
    EXPECT_EQ(32767, PortRect(port)->right);
    EXPECT_EQ(32767, port->bounds.bottom);
    EXPECT_EQ(32767, CurrentBounds.right);
    const Rect small{0, 0, 10, 10};
    // Narrowed to 10 x 10 first, so the wide clip found below must come from PrOpenPage.
    ClipRect(&small);
    PrOpenPage(port);
    RECT clip{};
    GetRgnBox((*port->clipRegion)->region, &clip);
    EXPECT_EQ(32767, clip.right) << "the page's clip is cut too";
    EXPECT_EQ(32767, clip.bottom);
    PrClosePage(port);
    long live = CorbelLiveBlocks();
    PrCloseDoc(port);
    EXPECT_EQ(live - 2, CorbelLiveBlocks()) << "only the regions go: the caller's port stays the caller's";
}

TEST_F(DocumentTest, EndPageReportingAnAbortAbortsTheDocument)
{
    GrafPtr port = PrOpenDoc(m_record, nullptr, "doc");
    ASSERT_NE(nullptr, port);
    PrOpenPage(port);
    m_fake.endPageResult = SP_USERABORT;
    PrClosePage(port);
    EXPECT_EQ(kPrAborted, PrError());
    PrOpenPage(port);
    // The previous PrError call did not wipe the abort: the next page call reports it again.
    EXPECT_EQ(kPrAborted, PrError()) << "aborted is sticky";
    PrCloseDoc(port);
    EXPECT_EQ(1, m_fake.abortDocs);
    EXPECT_EQ(0, m_fake.endDocs);
}

TEST_F(DocumentTest, AFailedJobIsAbortedNotLeftOpen)
{
    GrafPtr port = PrOpenDoc(m_record, nullptr, "doc");
    ASSERT_NE(nullptr, port);
    m_fake.endPageResult = 0;
    PrOpenPage(port);
    PrClosePage(port);
    EXPECT_EQ(kPrGeneralError, PrError());
    PrCloseDoc(port);
    EXPECT_EQ(1, m_fake.abortDocs);
    EXPECT_EQ(0, m_fake.endDocs);
    // The error was already read once above, yet closing a failed job reports it again.
    EXPECT_EQ(kPrGeneralError, PrError());
}

TEST_F(DocumentTest, AFailedPortAllocationAbortsTheStartedDocument)
{
    // The second allocation from here fails, when the document has already been started in the
    // driver. Passing 0 switches the failure off again.
    CorbelFailAllocation(2); // the driver call's locale copy, then the port block
    EXPECT_EQ(nullptr, PrOpenDoc(m_record, nullptr, "doc"));
    CorbelFailAllocation(0);
    EXPECT_EQ(1, m_fake.startDocs);
    EXPECT_EQ(1, m_fake.abortDocs);
    EXPECT_EQ(0, m_fake.endDocs);
    EXPECT_EQ(kPrGeneralError, PrError());
}

TEST_F(DocumentTest, ReversedPagesNeverDivideByZero)
{
    (*m_record)->firstPage = 5;
    (*m_record)->lastPage = 3;
    GrafPtr port = PrOpenDoc(m_record, nullptr, "doc");
    ASSERT_NE(nullptr, port);
    PrOpenPage(port);
    EXPECT_TRUE(std::isfinite(g_Job.progress));
    // Pages 5 to 3 give 3 - 5 + 1 = -1, no usable count. Progress runs as for a single page: 0.5
    // while it is open, 1.0 once it is closed.
    EXPECT_DOUBLE_EQ(0.5, g_Job.progress);
    PrClosePage(port);
    EXPECT_DOUBLE_EQ(1.0, g_Job.progress);
    PrCloseDoc(port);
    EXPECT_EQ(kPrNoError, PrError());
}

TEST_F(DocumentTest, PageCallsWithoutAPrinterContextFail)
{
    PortRecord empty{};
    PrOpenPage(&empty);
    EXPECT_EQ(kPrGeneralError, PrError());
    PrClosePage(nullptr);
    EXPECT_EQ(kPrGeneralError, PrError());
    PrCloseDoc(&empty);
    EXPECT_EQ(kPrGeneralError, PrError());
    deviceName[0] = '\0';
    // Unlike PrOpen, PrOpenDoc does not fall back to the default printer when the name is empty.
    EXPECT_EQ(nullptr, PrOpenDoc(m_record, nullptr, "doc"));
    EXPECT_EQ(kPrGeneralError, PrError());
}

} // namespace
