// The print progress dialog with its abort button, and the abort procedure
// that keeps the host's thread responsive while the spooler works.
#include "QuadrelPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// These are the control IDs of the dialog. kItemAbort is 1, the same value as IDOK, so the dialog
// manager's Enter handling can reach it.
enum ProgressItem { kItemAbort = 1, kItemText, kItemFirst, kItemLast, kItemCurrent, kItemBar };
constexpr LONG kBarStyle = 0x4000000A; // child, owner-drawn static
constexpr size_t kMinShortened = 8;

int TextWidth(HDC dc, const std::string& text)
{
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// Sign-extended and shown as signed, so -1 appears as "-1" and not as 4294967295.
void SetItemNumber(HWND dialog, int item, int16_t value)
{
    SetDlgItemInt(dialog, item, static_cast<UINT>(value), TRUE);
}

void InitProgressDialog(HWND dialog)
{
    g_Job.dialog = dialog;
    // The new style replaces the old one entirely and lacks WS_VISIBLE: the control only supplies
    // a rectangle, and UpdateProgressDialog paints the bar on the dialog itself.
    SetWindowLongPtrA(GetDlgItem(dialog, kItemBar), GWL_STYLE, kBarStyle);
    PlaceWindowOver(dialog, GetDesktopWindow(), 3);
    HWND textItem = GetDlgItem(dialog, kItemText);
    char text[256] = "";
    if (g_Job.outputFile) {
        CHTruncate(g_Job.outputFile, text, sizeof text);
        CHtoLower(text);
        ShortenPathToFit(textItem, text);
    } else {
        char templateText[32] = "";
        GetWindowTextA(textItem, templateText, sizeof templateText);
        std::string line = std::string(deviceName) + " " + templateText + " " + outputName;
        CHTruncate(line.c_str(), text, sizeof text);
    }
    SetWindowTextA(textItem, text);
    SetItemNumber(dialog, kItemFirst, g_Job.firstPage);
    SetItemNumber(dialog, kItemLast, g_Job.lastPage);
    SetItemNumber(dialog, kItemCurrent, g_Job.currentPage);
    // Remembering what is on display lets later calls of UpdateProgressDialog skip unchanged
    // numbers.
    g_Job.shownFirst = g_Job.firstPage;
    g_Job.shownLast = g_Job.lastPage;
    g_Job.shownCurrent = g_Job.currentPage;
}

} // namespace

BOOL CALLBACK PrintAbortProc(HDC, int)
{
    if (noPrnAbortDlg || g_Job.aborted)
        return FALSE;
    UpdateProgressDialog(nullptr, false);
    MSG msg;
    // The flag is tested before each message, because dispatching one may run PrintProgressDlgProc
    // and set it; the remaining messages then stay queued.
    while (!g_Job.aborted && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The host's own loop must still see it: post it again, pump no more.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // IsDialogMessageA has already dispatched a message it accepts, so passing it on below
        // would process it twice.
        if (g_Job.dialog && IsDialogMessageA(g_Job.dialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return !g_Job.aborted;
}

INT_PTR CALLBACK PrintProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        InitProgressDialog(dialog);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(dialog, &paint);
        // Anything in the update region may be erased, so everything is redrawn, using the DC from
        // BeginPaint.
        UpdateProgressDialog(dc, true);
        EndPaint(dialog, &paint);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kItemAbort) {
            // Only the flag is set here; PrintAbortProc turns it into the FALSE that cancels the
            // job.
            g_Job.aborted = 1;
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Without a DC it borrows the dialog's own and releases it at the end; a caller's DC is left to
// the caller. Unless full is set, only changed values are redrawn, which avoids flicker on
// frequent calls.
void UpdateProgressDialog(HDC dc, bool full)
{
    HWND dialog = g_Job.dialog;
    if (!dialog)
        return;
    const struct {
        int item;
        int16_t value;
        int16_t* shown;
    } numbers[] = {{kItemFirst, g_Job.firstPage, &g_Job.shownFirst},
                   {kItemLast, g_Job.lastPage, &g_Job.shownLast},
                   {kItemCurrent, g_Job.currentPage, &g_Job.shownCurrent}};
    for (const auto& n : numbers) {
        if (full || *n.shown != n.value) {
            SetItemNumber(dialog, n.item, n.value);
            *n.shown = n.value;
        }
    }
    if (!full && g_Job.shownProgress == g_Job.progress)
        return;
    g_Job.shownProgress = g_Job.progress;
    HWND bar = GetDlgItem(dialog, kItemBar);
    if (!bar)
        return;
    RECT area;
    GetWindowRect(bar, &area);
    // Converts both corners from screen to dialog coordinates, since the drawing DC belongs to the
    // dialog.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    HDC drawing = dc ? dc : GetDC(dialog);
    SetBkColor(drawing, GetSysColor(COLOR_WINDOW));
    SetTextColor(drawing, GetSysColor(COLOR_WINDOWTEXT));
    DrawEdge(drawing, &area, BDR_SUNKENOUTER, BF_RECT);
    RECT inner = area;
    InflateRect(&inner, -1, -1);
    FillRect(drawing, &inner, GetSysColorBrush(COLOR_WINDOW));
    // An interior 200 pixels wide at progress 0.25 gives 50; values outside 0 to 1 are clamped.
    int filled = static_cast<int>(std::lround((inner.right - inner.left) * std::clamp(g_Job.progress, 0.0, 1.0)));
    DrawProgressBlocks(drawing, inner, filled);
    if (!dc)
        ReleaseDC(dialog, drawing);
}

void DrawProgressBlocks(HDC dc, const RECT& area, int filledWidth)
{
    RECT inner = area;
    InflateRect(&inner, -1, -1);
    int height = inner.bottom - inner.top;
    int block = std::max(3, static_cast<int>(std::lround(height / 1.5)));
    constexpr int kGap = 2;
    // With an inner height of 12, a block is 8 wide and the step 10, so a filled width of 50 gives
    // 5 blocks. The gap after the last block makes up for the inset, so whole blocks stay inside
    // the right edge.
    int whole = filledWidth / (block + kGap);
    HBRUSH brush = GetSysColorBrush(COLOR_ACTIVECAPTION);
    for (int i = 0; i < whole; ++i) {
        RECT r{inner.left + i * (block + kGap), inner.top, inner.left + i * (block + kGap) + block, inner.bottom};
        FillRect(dc, &r, brush);
    }
    int next = inner.left + whole * (block + kGap);
    // Draws a narrower last block where a whole one would cross the edge. For an area from 0 to
    // 107 with step 10 and all 107 filled, it runs from 101 to 106.
    if (next < inner.right && next + block > inner.right && next < inner.left + filledWidth) {
        RECT r{next, inner.top, inner.right, inner.bottom};
        FillRect(dc, &r, brush);
    }
}

// Shortens text in place, first by dropping folders, then by cutting characters before an
// ellipsis. It stops at eight characters even if the text is still too wide.
void ShortenPathToFit(HWND control, char* text)
{
    if (!control || !text)
        return;
    // Work on a copy: the result may come out longer than the host's text.
    const size_t capacity = std::strlen(text);
    std::string work = text;
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    // Widths must be measured in the control's own font, which a fresh DC does not have selected.
    HGDIOBJ previousFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    auto fits = [&](const std::string& s) { return TextWidth(dc, s) <= client.right; };

    size_t firstSlash = work.find('\\');
    if (!fits(work) && firstSlash != std::string::npos && firstSlash > 0) {
        std::string head = work.substr(0, firstSlash + 1);
        std::string rest = work.substr(firstSlash + 1);
        size_t slash;
        // Drops one leading folder per pass: "c:\docs\work\a.txt" becomes "c:\...\work\a.txt",
        // then "c:\...\a.txt".
        while ((slash = rest.find('\\')) != std::string::npos) {
            rest = rest.substr(slash + 1);
            work = head + "...\\" + rest;
            if (fits(work))
                break;
        }
    }
    if (!fits(work) && work.size() > kMinShortened) {
        size_t dot = work.rfind('.');
        size_t marker;
        // Keeps an extension of up to four characters: "longfilename.txt" becomes "longfile...
        // .txt", and the loop below then eats leftwards from the marker, giving "longfil... .txt".
        if (dot != std::string::npos && work.size() - dot <= 5 && dot >= 4) {
            marker = dot - 4;
            work = work.substr(0, marker) + "... " + work.substr(dot);
        } else {
            marker = work.size();
            work += "...";
        }
        while (!fits(work) && work.size() > kMinShortened && marker > 0) {
            work.erase(--marker, 1);
        }
    }
    SelectObject(dc, previousFont);
    ReleaseDC(control, dc);
    // An added ellipsis can make the copy longer than the original, so the result is cut to the
    // original length, the only room known to exist.
    size_t length = std::min(work.size(), capacity);
    std::memcpy(text, work.data(), length);
    text[length] = '\0';
}

// Centres the window horizontally and leaves one nth of the spare height above it; n of 1 or less
// does nothing.
void PlaceWindowOver(HWND window, HWND reference, int n)
{
    if (n <= 1 || !window || !reference)
        return;
    RECT ref, own;
    GetWindowRect(reference, &ref);
    GetWindowRect(window, &own);
    int width = ref.right - ref.left, height = ref.bottom - ref.top;
    // Wide references count only as their left 4:3 part: 1920x1080 is treated as 1440 wide, so a
    // 400x200 window lands at x 520 and, for n = 3, y 293.
    if (width * 3 > height * 4)
        width = height * 4 / 3;
    int ownWidth = own.right - own.left, ownHeight = own.bottom - own.top;
    int x = ref.left + (width - ownWidth) / 2;
    int y = ref.top + (height - ownHeight) / n;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
