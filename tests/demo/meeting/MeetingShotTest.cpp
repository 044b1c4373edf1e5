// The picture a meeting host takes of its window: a green window stands in
// for lit level meters, so the best capture is known, and the window is made
// smaller after it, as a user may resize it between captures. On its own
// thread the picture is taken while the window's thread does not pump, as a
// host's thread busy with the voice does not.
#include "MeetingHostLog.h"
#include "MeetingShot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::wstring TempFile(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"meeting-shot-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

std::string ReadAll(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t BigEndianAt(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = at; i < at + 4 && i < bytes.size(); ++i)
        value = value << 8 | static_cast<uint8_t>(bytes[i]);
    return value;
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

LRESULT CALLBACK GreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// A borderless window all in the meters' lit green.
HWND CreateGreenWindow(int width, int height)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = GreenWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(RGB(0, 200, 0));
    windowClass.lpszClassName = L"MeetingShotTestGreen";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"green", WS_POPUP | WS_VISIBLE, 0, 0,
                                  width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    UpdateWindow(window);
    Pump();
    return window;
}

// What a picture left: the host log's text and the PNG file's bytes.
struct Picture {
    std::string log, png;
};

// A green window of the given size, a host log and a picture's path of their
// own; drive works the shot (and may look for the picture's file), then the
// window and the files go.
using Drive = std::function<void(CMeetingShot& shot, HWND window, const std::wstring& pngPath)>;
Picture TakePicture(int width, int height, const Drive& drive)
{
    const std::wstring logPath = TempFile(L"host.log"), pngPath = TempFile(L"window.png");
    DeleteFileW(pngPath.c_str());
    HWND window = CreateGreenWindow(width, height);
    EXPECT_TRUE(window);
    if (window) {
        CMeetingHostLog log;
        EXPECT_TRUE(log.Open(logPath));
        CMeetingShot shot(log, pngPath);
        drive(shot, window, pngPath);
    }
    DestroyWindow(window);
    Picture picture{ReadAll(logPath), ReadAll(pngPath)};
    DeleteFileW(logPath.c_str());
    DeleteFileW(pngPath.c_str());
    return picture;
}

void ExpectWritten(const Picture& picture, uint32_t width, uint32_t height)
{
    EXPECT_NE(std::string::npos, picture.log.find("script shot written")) << picture.log;
    ASSERT_GT(picture.png.size(), 24u) << "no picture";
    EXPECT_EQ(width, BigEndianAt(picture.png, 16)) << "width";
    EXPECT_EQ(height, BigEndianAt(picture.png, 20)) << "height";
}

// The first capture is the best (the most green); the window shrinks
// before the seven others. The picture written is that capture, at its size.
TEST(MeetingShotTest, TheBestCaptureIsWrittenAtItsOwnSizeAfterTheWindowWasResized)
{
    Picture picture = TakePicture(200, 120, [](CMeetingShot& shot, HWND window, const std::wstring&) {
        shot.Look(window, true);  // the speaker starts talking
        Sleep(1100);
        Pump();
        shot.Look(window, true);  // the first capture
        SetWindowPos(window, nullptr, 0, 0, 100, 60, SWP_NOMOVE | SWP_NOZORDER);
        for (int i = 0; i < 7; ++i) {
            Sleep(170);
            Pump();
            shot.Look(window, true);
        }
    });
    ExpectWritten(picture, 200, 120);
}

// The picture thread takes and writes the picture while the thread that made
// the window only sleeps; when the speaker never talks, Stop ends the thread
// and nothing is written.
TEST(MeetingShotTest, ThePictureThreadTakesThePictureWhileTheWindowsThreadDoesNotPump)
{
    const struct {
        const char* name;
        bool talks;
    } rows[] = {{"the speaker talks", true}, {"the speaker never talks", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool talks = row.talks;
        Picture picture = TakePicture(160, 90, [talks](CMeetingShot& shot, HWND window, const std::wstring& pngPath) {
            ASSERT_TRUE(shot.Start(window, [talks] { return talks; }));
            // A second of talk, then eight captures 150 ms apart; the
            // thread's Stop waits for a picture being written.
            for (int waited = 0; waited < 4000 && GetFileAttributesW(pngPath.c_str()) == INVALID_FILE_ATTRIBUTES;
                 waited += 100)
                Sleep(100);
            shot.Stop();
        });
        if (talks) {
            ExpectWritten(picture, 160, 90);
        } else {
            EXPECT_EQ(std::string::npos, picture.log.find("script shot")) << picture.log;
            EXPECT_TRUE(picture.png.empty()) << "a picture without talk";
        }
    }
}

} // namespace
