// Keeps the Wine session's desktop in use for as long as the session runs.
//
// Wine closes a desktop one second after its last program has gone, and the
// next program that opens a window starts a new desktop process. That
// process inherits the program's standard output, so CTest, which waits for
// a test's output to close, waits for the desktop process too: for as long
// as any other test keeps the desktop busy. tools/wine-session starts this
// program after booting the prefix (with its output on /dev/null) and the
// session's end kills it.
//
// Usage: desktop_holder.exe <ready file>: the file is written once the
// desktop is held.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window)
        return 1;
    if (argc > 1) {
        HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (ready == INVALID_HANDLE_VALUE)
            return 1;
        CloseHandle(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
