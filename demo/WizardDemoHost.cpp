// The audio setup wizard in a host: loads the library as the meeting
// application does, runs MmRunWizardEx on its UI thread, and from a second
// thread steps through every page as a user would (the sample sound played
// on the speaker page, a short recording made on the microphone page; it is
// not played back, so that the sound device's file keeps the sample),
// keeping a PNG of the wizard's window on each page.
//   WizardDemoHost <output folder>
#include "PngWriter.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using RunWizard = uint32_t(__stdcall*)(HWND, uint32_t);

// The test pages' Record and Play buttons lie this far up from the client's
// bottom (the host sees only the library's windows, not its headers).
constexpr int kTestButtonsTop = 158;

struct Found {
    const wchar_t* text; // null: an image button at this place from the right and bottom
    int fromRight;
    int fromBottom;
    HWND window;
};

BOOL CALLBACK FindButton(HWND child, LPARAM context)
{
    auto* found = reinterpret_cast<Found*>(context);
    wchar_t text[64] = L"", cls[64] = L"";
    GetWindowTextW(child, text, 64);
    GetClassNameW(child, cls, 64);
    if (!IsWindowVisible(child) || wcsncmp(cls, L"KXQ", 3) != 0)
        return TRUE;
    if (found->text) {
        if (wcscmp(text, found->text) == 0)
            found->window = child;
        return found->window ? FALSE : TRUE;
    }
    RECT client, rect;
    HWND parent = GetParent(child);
    GetClientRect(parent, &client);
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    if (rect.left == client.right - found->fromRight && rect.top == client.bottom - found->fromBottom)
        found->window = child;
    return found->window ? FALSE : TRUE;
}

HWND Button(HWND wizard, const wchar_t* text, int fromRight = 0, int fromBottom = 0)
{
    Found found{text, fromRight, fromBottom, nullptr};
    EnumChildWindows(wizard, FindButton, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

void Press(HWND button)
{
    if (button)
        SendMessageW(button, BM_CLICK, 0, 0);
    Sleep(700); // the page repaints
}

void Shoot(HWND wizard, const std::string& out, int page, const char* name)
{
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\page-%d-%s.png", out.c_str(), page, name);
    std::printf("wizard: page %d (%s) -> %s\n", page, name, WriteWindowPng(wizard, path, true) ? path : "screenshot failed");
}

// The user: waits for the wizard, then Next through the pages.
void Drive(std::string out)
{
    HWND wizard = nullptr;
    for (int i = 0; i < 200 && !wizard; ++i) {
        Sleep(50);
        wizard = FindWindowW(nullptr, L"Velmar Audio Setup Wizard");
    }
    if (!wizard) {
        std::printf("wizard: no window appeared\n");
        return;
    }
    Sleep(1000);
    const char* names[] = {"introduction", "devices", "speaker-test", "microphone-test", "speaker-setup", "options",
                           "finish"};
    for (int page = 0; page <= 6; ++page) {
        if (page == 2) {
            std::printf("wizard: playing the sample sound\n");
            // Wine's null device takes the sound faster than it plays:
            // the picture is taken early, while the meter still moves.
            SendMessageW(Button(wizard, nullptr, 68, kTestButtonsTop), BM_CLICK, 0, 0);
            Sleep(150);
        }
        if (page == 3) {
            std::printf("wizard: recording\n");
            Press(Button(wizard, nullptr, 98, kTestButtonsTop));
            Sleep(1000);
        }
        Shoot(wizard, out, page, names[page]);
        if (page == 2)
            Sleep(8000); // the sentence to its end
        HWND next = Button(wizard, page == 6 ? L"Finish" : L"Next >");
        if (!next) {
            std::printf("wizard: no Next button on page %d\n", page);
            return;
        }
        Press(next);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string out = argc > 1 ? argv[1] : ".";
    CreateDirectoryA(out.c_str(), nullptr);
    // The meeting application's own library: the sample sound lies beside it.
    HMODULE vossik = LoadLibraryW(L"Vossik.dll");
    HMODULE sonvale = LoadLibraryW(L"Sonvale.dll");
    auto run = sonvale ? reinterpret_cast<RunWizard>(reinterpret_cast<void*>(GetProcAddress(sonvale, "MmRunWizardEx")))
                       : nullptr;
    if (!vossik || !run) {
        std::printf("wizard: Vossik.dll or Sonvale.dll could not be loaded (%lu)\n", GetLastError());
        return 1;
    }
    std::thread user(Drive, out);
    const uint32_t result = run(nullptr, 0);
    user.join();
    std::printf("wizard: MmRunWizardEx -> %u (66: finished)\n", result);
    FreeLibrary(sonvale);
    FreeLibrary(vossik);
    return result == 66 ? 0 : 1;
}
