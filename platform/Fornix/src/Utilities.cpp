// The library's free entries: image-list bitmaps, the measuring font, the
// message box and the application-sharing marks.
#include "FornixInternal.h"

// Renders one image of an image list into a new bitmap, creates the measuring font, shows a
// message box and answers the remaining entries with a fixed 1. Each entry logs its call before
// anything else, so refused calls appear in the log too. No state is kept between calls; a bitmap
// or font returned here belongs to the caller, who frees it with DeleteObject.
HBITMAP __cdecl FornixImageListBitmap(HIMAGELIST list, int index, COLORREF mask)
{
    LogCall(ORD_IMAGE_LIST_BITMAP, nullptr, nullptr, 0, index, static_cast<INT_PTR>(mask));
    int width = 0;
    int height = 0;
    if (!list || index < 0 || index >= ImageList_GetImageCount(list) || !ImageList_GetIconSize(list, &width, &height))
        return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and one
    // compatible with it would be monochrome as well.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, width, height};
    HBRUSH background = CreateSolidBrush(mask);
    // The mask colour goes down first and remains wherever the transparent draw leaves pixels out.
    FillRect(dc, &all, background);
    DeleteObject(background);
    const BOOL drawn = ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT);
    // The bitmap must leave the DC before the caller can select it into another one.
    SelectObject(dc, old);
    DeleteDC(dc);
    if (drawn)
        return bitmap;
    DeleteObject(bitmap);
    return nullptr;
}

HFONT __cdecl FornixMeasureFont()
{
    LogCall(ORD_MEASURE_FONT, nullptr, nullptr);
    return CreateFontW(13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Tahoma");
}

int __cdecl FornixMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, HINSTANCE instance,
                             DWORD helpId, DWORD language, int)
{
    LogCall(ORD_MESSAGE_BOX, nullptr, owner, 0, static_cast<INT_PTR>(style), static_cast<INT_PTR>(language), text);
    MSGBOXPARAMSW box = {};
    box.cbSize = sizeof box;
    box.hwndOwner = owner;
    box.hInstance = instance;
    box.lpszText = text;
    box.lpszCaption = caption;
    box.dwStyle = style;
    box.dwContextHelpId = helpId;
    box.dwLanguageId = language;
    return MessageBoxIndirectW(&box);
}

int __cdecl FornixExcludeFromSharing(HWND window, int level)
{
    // The level is only logged; the window itself is not touched.
    LogCall(ORD_EXCLUDE_FROM_SHARING, nullptr, window, 0, level);
    return 1;
}

int __cdecl FornixIncludeInSharing(HWND window)
{
    LogCall(ORD_INCLUDE_IN_SHARING, nullptr, window);
    return 1;
}

int __cdecl FornixSkinChildWindow(HWND child)
{
    LogCall(ORD_SKIN_CHILD_WINDOW, nullptr, child);
    return 1;
}
