// Real printing under Wine: a printer served by Wine's PostScript driver that
// prints to a file, driven through the Printing Manager, its progress dialog
// and the printer setup dialog. Runs under the CTest lock "printer".
#include "CorbelTestHooks.h"
#include "CoreTestSupport.h"
#include "HostWindows.h"
#include "TestPrinter.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Installs a printer once for the whole program and prints real documents to a file per test, then
// judges them by the PostScript text. PrintingTest brings the library up with a host frame and a
// registry key of its own, and Prepare opens the printer and points the record at the output file.
// The progress dialog is switched off except where a test is about it. Modal setup dialogs are
// answered by DialogDriver, a hook on the same thread. Each test ends by comparing the count of
// live Corbel blocks with the one taken before set-up.
class PrinterEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(InstallTestPrinter()); }
};
// Registered by an initializer because the environment must be known before the tests run.
// GoogleTest owns the object and deletes it.
const auto* const g_printer = ::testing::AddGlobalTestEnvironment(new PrinterEnvironment);

// Binary mode leaves line ends as the driver wrote them. A file that does not exist gives an empty
// string, so a test that expects text to be absent passes on it.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Moves on by one character, so overlapping matches would count too. Searching "%%Page:" with its
// colon does not count "%%Pages:".
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What a CBT hook saw of the next dialog activated on this thread, and the
// button it pressed there.
struct DialogDriver {
    // A hook procedure gets no context pointer, so the state is static and only one driver can be
    // in use at a time.
    static HHOOK hook;
    static int button;
    static std::string caption;
    static HWND dialog;

    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // Only the first window activated is taken. The button is posted, not sent, so the dialog
        // finishes its activation and handles the command in its own message loop.
        if (code == HCBT_ACTIVATE && !dialog) {
            dialog = reinterpret_cast<HWND>(wParam);
            PostMessageA(dialog, WM_COMMAND, button, 0);
        }
        // The caption is read as late as possible, after the dialog's set-up had its chance to
        // change it.
        if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == dialog) {
            char text[256] = "";
            GetWindowTextA(dialog, text, sizeof text);
            caption = text;
        }
        return CallNextHookEx(hook, code, wParam, lParam);
    }
    explicit DialogDriver(int pressed)
    {
        // The state is cleared before the hook exists, so an old handle cannot make it ignore the
        // new dialog.
        button = pressed;
        caption.clear();
        dialog = nullptr;
        hook = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    // The static results outlive the driver, which lets tests read them after the scope has
    // closed.
    ~DialogDriver() { UnhookWindowsHookEx(hook); }
};
HHOOK DialogDriver::hook = nullptr;
int DialogDriver::button = 0;
std::string DialogDriver::caption;
HWND DialogDriver::dialog = nullptr;

class PrintingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before anything here allocates; TearDown compares only after everything is
        // released.
        m_liveBefore = CorbelLiveBlocks();
        ResetQuadrelState();
        m_host = std::make_unique<HostWindows>();
        InitBlock block = MakeInitBlock(m_host->Frame(), m_key.Path());
        lstrcpyA(block.setupDialogCaption, "Choose the printer");
        ASSERT_TRUE(QuadrelInit(&block));
        char folder[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        // The process id and the test's name keep test programs running side by side from writing
        // to the same file.
        m_output = std::string(folder) + "Quadrel-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".PS";
        DeleteFileA(m_output.c_str());
        m_record = reinterpret_cast<THPrint>(BMAllocateHandle(sizeof(PrintRecord), kBMZeroFill));
        noPrnAbortDlg = true;
    }
    void TearDown() override
    {
        noPrnAbortDlg = false;
        // The record and the host windows go before QuadrelExit, and the library's state is reset
        // last, before the blocks are counted.
        BMKillHandle(reinterpret_cast<Handle>(m_record));
        m_host.reset();
        QuadrelExit();
        ResetQuadrelState();
        DeleteFileA(m_output.c_str());
        EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
    }
    // Opens the printer and fills the record with its defaults, printing to the test's file.
    void Prepare()
    {
        PrOpen();
        ASSERT_EQ(kPrNoError, PrError());
        PrintDefault(m_record);
        ASSERT_EQ(kPrNoError, PrError());
        (*m_record)->outputFile = &m_output[0];
    }
    void DrawPage(GrafPtr port, int page)
    {
        // "Quadrel page " is 13 characters and an int takes at most 11, so 32 bytes are enough.
        char text[32];
        wsprintfA(text, "Quadrel page %d", page);
        TextOutA(port->dc, 200, 300, text, lstrlenA(text));
        Rectangle(port->dc, 100, 400, 900, 900);
    }

    TestRegistryKey m_key{"print"};
    std::unique_ptr<HostWindows> m_host;
    THPrint m_record = nullptr;
    // After Prepare the record's outputFile points into this string's buffer, so the string must
    // not be changed while the record is in use.
    std::string m_output;
    long m_liveBefore = 0;
};

TEST_F(PrintingTest, TheInstalledPrinterIsTheDefaultSelection)
{
    EXPECT_STREQ(kTestPrinterName, deviceName);
    EXPECT_STRNE("", driverName);
    EXPECT_STRNE("", outputName);
    ASSERT_TRUE(validHPrnDevMode);
    const auto* devMode = reinterpret_cast<const DEVMODEA*>(*hPrnDevMode);
    // The driver's private bytes are stored behind the structure, and the handle holds nothing
    // beyond them.
    EXPECT_EQ(devMode->dmSize + devMode->dmDriverExtra, BMGetHandleSize(hPrnDevMode));
    Prepare();
    EXPECT_GT((*m_record)->horizontalResolution, 0);
    EXPECT_GT((*m_record)->pageRect[2], (*m_record)->pageRect[0]);
    // For whole numbers this means that the paper's bottom edge is at or below the page's.
    EXPECT_GT((*m_record)->paperRect[3], (*m_record)->pageRect[3] - 1);
    EXPECT_FALSE(PrValidate(m_record)) << "the record fits the printer as it is";
    EXPECT_EQ(kPrNoError, PrError());
    // Without an output buffer the call returns the number of entries; the test printer has two
    // paper sizes and two resolutions.
    EXPECT_EQ(2, GetDevCaps(DC_PAPERS, nullptr, nullptr));
    EXPECT_EQ(2, GetDevCaps(DC_ENUMRESOLUTIONS, nullptr, nullptr));
}

TEST_F(PrintingTest, ATwoPageDocumentBecomesAPostScriptFile)
{
    Prepare();
    (*m_record)->lastPage = 2;
    GrafPtr port = PrOpenDoc(m_record, nullptr, "Two pages");
    ASSERT_NE(nullptr, port);
    for (int page = 1; page <= 2; ++page) {
        PrOpenPage(port);
        ASSERT_EQ(kPrNoError, PrError());
        DrawPage(port, page);
        PrClosePage(port);
        ASSERT_EQ(kPrNoError, PrError());
    }
    PrCloseDoc(port);
    EXPECT_EQ(kPrNoError, PrError());
    std::string postscript = ReadFile(m_output);
    EXPECT_EQ(0u, postscript.find("%!PS-Adobe-3.0")) << postscript.substr(0, 40);
    EXPECT_EQ(2, Count(postscript, "%%Page:"));
    // The end mark is written only when the document is finished, so it shows that closing reached
    // the driver's end of the job.
    EXPECT_NE(std::string::npos, postscript.find("%%EOF"));
}

TEST_F(PrintingTest, TheProgressDialogsAbortButtonAbortsTheJob)
{
    Prepare();
    (*m_record)->lastPage = 3;
    // Must be set before PrOpenDoc, which creates the dialog.
    noPrnAbortDlg = false;
    GrafPtr port = PrOpenDoc(m_record, nullptr, "Aborted");
    ASSERT_NE(nullptr, port);
    HWND dialog = g_Job.dialog;
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(IsWindowEnabled(m_host->Frame())) << "the frame is disabled while the dialog exists";
    char text[256] = "";
    GetDlgItemTextA(dialog, 2, text, sizeof text);
    // The dialog shows the path in lower case, so the expected text is lowered the same way before
    // the drive and the length are compared.
    std::string shown = text, lower = m_output;
    CharLowerA(&lower[0]);
    EXPECT_EQ(lower.substr(0, 3), shown.substr(0, 3)) << "item 2 shows the output file in lower case: " << shown;
    EXPECT_EQ(".ps", shown.substr(shown.size() - 3)) << shown;
    EXPECT_NE(std::string::npos, shown.find("...")) << "shortened to fit its item: " << shown;
    EXPECT_LE(shown.size(), lower.size());
    EXPECT_EQ(3, static_cast<int>(GetDlgItemInt(dialog, 4, nullptr, TRUE)));

    PrOpenPage(port);
    DrawPage(port, 1);
    EXPECT_EQ(kPrNoError, PrError());
    // Posted, so the click waits in the queue until PrClosePage lets messages through. That is why
    // the page could still be opened and drawn without an error.
    PostMessageA(GetDlgItem(dialog, 1), BM_CLICK, 0, 0);
    PrClosePage(port);
    EXPECT_EQ(kPrAborted, PrError());
    PrOpenPage(port);
    EXPECT_EQ(kPrAborted, PrError());
    PrCloseDoc(port);
    EXPECT_TRUE(IsWindowEnabled(m_host->Frame()));
    EXPECT_FALSE(IsWindow(dialog));
    std::string postscript = ReadFile(m_output);
    EXPECT_EQ(std::string::npos, postscript.find("%%EOF")) << "an aborted job leaves no finished output";
    // The first page may have reached the file before the abort, but the second never started.
    EXPECT_LT(Count(postscript, "%%Page:"), 2);
}

TEST_F(PrintingTest, PrGeneralAsksTheRealDriver)
{
    Prepare();
    PrResolutionsBlock resolutions{};
    resolutions.header.opcode = kPrGetResolutions;
    PrGeneral(&resolutions);
    EXPECT_EQ(kPrNoError, PrError());
    EXPECT_EQ(0, resolutions.header.error);
    ASSERT_EQ(2, resolutions.count);
    EXPECT_EQ(300, resolutions.resolutions[0].x);
    EXPECT_EQ(600, resolutions.resolutions[1].y);
    PrOrientationBlock orientation{};
    orientation.header.opcode = kPrGetOrientation;
    PrGeneral(&orientation);
    EXPECT_EQ(0, orientation.landscape);
}

TEST_F(PrintingTest, ThePreferencesBlobRoundTripsWithTheRealDriver)
{
    Prepare();
    int length = 0;
    char* blob = nullptr;
    ASSERT_TRUE(GetPrintPrefs(&length, &blob));
    std::string before(*hPrnDevMode, BMGetHandleSize(hPrnDevMode));
    // Name and validity are wiped so that what is found afterwards can come only from the blob.
    deviceName[0] = '\0';
    validHPrnDevMode = false;
    EXPECT_TRUE(SetPrintPrefs(length, blob));
    EXPECT_STREQ(kTestPrinterName, deviceName);
    EXPECT_TRUE(validHPrnDevMode) << "same printer, same driver version";
    EXPECT_EQ(before, std::string(*hPrnDevMode, BMGetHandleSize(hPrnDevMode)));
    BMKillPtr(blob);

    // Fetched after SetPrintPrefs, since the handle's block may be another one by now.
    DEVMODEA* devMode = reinterpret_cast<DEVMODEA*>(*hPrnDevMode);
    devMode->dmOrientation = DMORIENT_LANDSCAPE;
    // A driver heeds only the members whose bits are set in dmFields.
    devMode->dmFields |= DM_ORIENTATION;
    EXPECT_TRUE(SetDevMode(devMode));
    EXPECT_EQ(DMORIENT_LANDSCAPE, reinterpret_cast<DEVMODEA*>(*hPrnDevMode)->dmOrientation);
}

TEST_F(PrintingTest, CancellingTheSetupDialogChangesNothing)
{
    Prepare();
    // Copied by value, since the dialog may write to the handle's block.
    std::string before(*hPrnDevMode, BMGetHandleSize(hPrnDevMode));
    BOOL result;
    {
        // The braces limit the hook to this one dialog; it must be in place before the modal call,
        // which returns only once a button was pressed.
        DialogDriver driver(IDCANCEL);
        result = PrinterSetupDialog(m_record, nullptr);
    }
    EXPECT_FALSE(result);
    // Without this check a dialog that failed to open would look like a cancelled one.
    EXPECT_NE(nullptr, DialogDriver::dialog) << "the dialog was shown";
    EXPECT_STREQ(kTestPrinterName, deviceName);
    EXPECT_EQ(before, std::string(*hPrnDevMode, BMGetHandleSize(hPrnDevMode)));
}

TEST_F(PrintingTest, ConfirmingTheSetupDialogValidatesTheRecord)
{
    Prepare();
    BOOL result;
    {
        DialogDriver driver(IDOK);
        result = PrinterSetupDialog(m_record, nullptr);
    }
    EXPECT_TRUE(result);
    EXPECT_STREQ(kTestPrinterName, deviceName);
    EXPECT_TRUE(validHPrnDevMode);
    EXPECT_NE(nullptr, g_PrinterHandle) << "the printer is open again";
}

// Wine's print dialog calls no setup hook, so the hook is driven directly.
TEST_F(PrintingTest, TheSetupHookTitlesAndPlacesTheDialog)
{
    // #32770 is the system's dialog class, so the hook gets a window like the one the print dialog
    // would pass.
    HWND dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, "#32770", "Print Setup", WS_POPUP | WS_CAPTION, 0, 0, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(1u, PrintSetupHook(dialog, WM_INITDIALOG, 0, 0));
    char title[64] = "";
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ("Choose the printer", title);
    RECT placed, desktop;
    GetWindowRect(dialog, &placed);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // On a desktop of 1920 x 1080 the width counts as 1440, giving left 570 and top 880 / 3 = 293.
    int width = std::min<int>(desktop.right - desktop.left, (desktop.bottom - desktop.top) * 4 / 3);
    EXPECT_EQ(desktop.left + (width - 300) / 2, placed.left);
    EXPECT_EQ(desktop.top + (desktop.bottom - desktop.top - 200) / 3, placed.top);
    // Zero leaves the message to the dialog's own handling; a nonzero answer here would swallow
    // the OK button.
    EXPECT_EQ(0u, PrintSetupHook(dialog, WM_COMMAND, IDOK, 0));
    DestroyWindow(dialog);
}

} // namespace
