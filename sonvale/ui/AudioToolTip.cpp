/*
 * Keeps a private copy of one line of text and paints it in a borderless pop-up window sized to
 * fit. Showing has an effect only once the window exists and text is set; it then measures the
 * text, places the window by the cursor and leaves the drawing to the paint handler. Measuring and
 * painting share the same stock font and margins, and both have to change together or the text no
 * longer fits its frame.
 */
#include "AudioToolTip.h"
#include "AudioStrings.h"

#include <new>

namespace {

CWindowClassInfo g_toolTipClass = {CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_SAVEBITS, COLOR_WINDOW + 1, IDC_ARROW,
                                   nullptr, nullptr, 0, nullptr, {}};

constexpr COLORREF kTipBackground = 0xE0FFFF; // pale yellow (0x00BBGGRR)
constexpr int kTextMarginX = 4;
constexpr int kTextMarginY = 2;
constexpr int kCursorGap = 16;

} // namespace

CAudioToolTip::~CAudioToolTip()
{
    delete[] m_pText;
}

bool CAudioToolTip::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                         DWORD mapId)
{
    static const CMessageHandler<CAudioToolTip> kMap[] = {
        {WM_PAINT, &CAudioToolTip::OnPaint},
    };
    return mapId == 0 && DispatchMessageMap(this, kMap, message, wParam, lParam, result);
}

HWND CAudioToolTip::Create()
{
    return CWindowBase::Create(g_toolTipClass, nullptr, RECT{0, 0, 10, 10}, nullptr, WS_POPUP,
                               WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
}

int CAudioToolTip::SetText(const wchar_t* text)
{
    if (!text) {
        delete[] m_pText;
        m_pText = nullptr;
        return 1;
    }
    // The new block is filled before the old one is freed, so a failed allocation keeps the old
    // text, and text may point into the tip's own block.
    wchar_t* block = new (std::nothrow) wchar_t[kTextSize];
    if (!block)
        return 0;
    CopyWideString(block, text, kTextSize);
    delete[] m_pText;
    m_pText = block;
    // A tip that is up shows the new text, not the freed one.
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, TRUE);
    return 1;
}

void CAudioToolTip::Show()
{
    if (!m_pText || !IsWindow(m_hWnd))
        return;
    m_bVisible = 1;
    const int width = GetTextWidth() + 2 * kTextMarginX;
    const int height = GetTextHeight() + 2 * kTextMarginY;
    POINT cursor = {};
    GetCursorPos(&cursor);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);

    // The gap keeps the tip from lying under the cursor, where it would hide the window the cursor
    // is really over.
    int top = cursor.y + kCursorGap;
    // With a screen 1080 high, a tip 17 high and the cursor at y 1060, the bottom would be 1093,
    // so the top becomes 1060 - 17 - 16 = 1027.
    if (cursor.y + height + kCursorGap > screenHeight)
        top = cursor.y - height - kCursorGap;
    int left = cursor.x;
    if (left + width > screenWidth)
        left -= left + width - screenWidth;
    SetWindowPos(m_hWnd, HWND_TOPMOST, left, top, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void CAudioToolTip::Hide()
{
    if (!m_bVisible || !m_hWnd)
        return;
    m_bVisible = 0;
    ShowWindow(m_hWnd, SW_HIDE);
}

SIZE CAudioToolTip::MeasureText() const
{
    SIZE size = {};
    if (!m_pText)
        return size;
    HDC screen = GetDC(nullptr);
    HGDIOBJ oldFont = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    GetTextExtentPoint32W(screen, m_pText, static_cast<int>(wcslen(m_pText)), &size);
    SelectObject(screen, oldFont);
    ReleaseDC(nullptr, screen);
    return size;
}

int CAudioToolTip::GetTextWidth() const
{
    return MeasureText().cx;
}

int CAudioToolTip::GetTextHeight() const
{
    return MeasureText().cy;
}

LRESULT CAudioToolTip::OnPaint(UINT, WPARAM, LPARAM, bool&)
{
    // BeginPaint and EndPaint run even without text, since they validate the window; otherwise
    // WM_PAINT would keep coming.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(m_hWnd, &client);
    HBRUSH background = CreateSolidBrush(kTipBackground);
    FillRect(dc, &client, background);
    DeleteObject(background);
    FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (m_pText) {
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        TextOutW(dc, client.left + kTextMarginX, client.top + kTextMarginY, m_pText,
                 static_cast<int>(wcslen(m_pText)));
        SelectObject(dc, oldFont);
    }
    EndPaint(m_hWnd, &paint);
    return 0;
}
