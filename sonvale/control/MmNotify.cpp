/*
 * Queues notifications as WM_COMMAND: id in wParam, value in lParam.
 */
#include "MmNotify.h"

void PostMmNotification(HWND window, uint32_t id, LPARAM value)
{
    if (!window)
        return;
    PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), value);
}
