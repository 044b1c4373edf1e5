/*
 * Builds real windows and a scratch registry key for tests to run against. Constructing
 * HostWindows registers the window classes once, creates a frame and optionally a client child,
 * and stores the object's pointer in each window's user data. From then on the window procedures
 * append each message number to that object's lists before default handling, and the counting
 * methods read those lists. Posted messages arrive only while something pumps the thread's queue,
 * so a test calls Pump before it counts them. TestRegistryKey does its reads and writes under one
 * path derived from the running test.
 */
#include "HostWindows.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// An empty section means the test's key itself; appending a bare backslash would give a path with
// an empty last part.
std::string SectionPath(const std::string& key, const std::string& section)
{
    return section.empty() ? key : key + "\\" + section;
}

} // namespace

void HostWindows::RegisterClasses()
{
    // Window classes belong to the process, so a second registration of the same name would fail;
    // the flag limits the work to the first HostWindows.
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW frame{};
    frame.lpfnWndProc = FrameProc;
    frame.hInstance = GetModuleHandleW(nullptr);
    frame.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Windows takes a system colour index plus one in place of a brush handle.
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    frame.lpszClassName = L"QdTestFrame";
    RegisterClassW(&frame);
    // Both client classes share one procedure and differ just in name, so a test can offer a
    // client window that has a different class.
    WNDCLASSW client = frame;
    client.lpfnWndProc = ClientProc;
    client.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    client.lpszClassName = L"JqClientWindow";
    RegisterClassW(&client);
    client.lpszClassName = L"QdOtherClient";
    RegisterClassW(&client);
    registered = true;
}

HostWindows::HostWindows(Client client, int width, int height)
{
    RegisterClasses();
    m_frame = CreateWindowExW(0, L"QdTestFrame", L"Toolbox host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20,
                              width + 40, height + 60, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (client != Client::None) {
        const wchar_t* cls = client == Client::JqClientWindow ? L"JqClientWindow" : L"QdOtherClient";
        m_client = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, m_frame, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    // The pointers are set after both windows exist. Messages sent during creation find no object
    // and go unrecorded.
    SetWindowLongPtrW(m_frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (m_client)
        SetWindowLongPtrW(m_client, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Draining the queue and then clearing the lists makes the counts start from zero for the
    // test.
    Pump();
    ClearMessages();
}

HostWindows::~HostWindows()
{
    // A test may already have destroyed the frame. Destroying it takes the client child along, and
    // the message lists still exist while the procedures run here.
    if (IsWindow(m_frame))
        DestroyWindow(m_frame);
    Pump();
}

int HostWindows::FrameSaw(UINT message) const
{
    return static_cast<int>(std::count(m_frameMessages.begin(), m_frameMessages.end(), message));
}

int HostWindows::ClientSaw(UINT message) const
{
    return static_cast<int>(std::count(m_clientMessages.begin(), m_clientMessages.end(), message));
}

void HostWindows::ClearMessages()
{
    m_frameMessages.clear();
    m_clientMessages.clear();
}

void HostWindows::Pump()
{
    MSG msg;
    // The null window filter takes messages for any window of this thread. WM_QUIT is removed like
    // the rest and does not end the loop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK HostWindows::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<HostWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self)
        self->m_frameMessages.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK HostWindows::ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<HostWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self)
        self->m_clientMessages.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

TestRegistryKey::TestRegistryKey(const std::string& scope)
{
    // There is no current test outside a running one, in which case the path ends in "none". Suite
    // and test name together keep two tests from sharing values.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_path = "Software\\VelmarQuadrelTests\\" + scope + "\\" +
             (info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("none"));
    // Clears what an interrupted run may have left. The result is ignored because the key is
    // normally absent.
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
}

TestRegistryKey::~TestRegistryKey()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
}

bool TestRegistryKey::ReadDword(const std::string& section, const std::string& name, DWORD* value) const
{
    // Any registry type is accepted by the call and checked afterwards, so a value of another type
    // returns false. Data longer than a DWORD fails in the call itself.
    DWORD size = sizeof *value, type = 0;
    return RegGetValueA(HKEY_CURRENT_USER, SectionPath(m_path, section).c_str(), name.c_str(), RRF_RT_ANY, &type,
                        value, &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

void TestRegistryKey::Write(const std::string& section, const std::string& name, DWORD type, const void* data,
                            DWORD size) const
{
    HKEY key;
    // Creates missing parent keys as well. A failed ASSERT leaves this function but not the
    // calling test.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, SectionPath(m_path, section).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

DWORD TestRegistryKey::ValueCount(const std::string& section) const
{
    HKEY key;
    // A missing section counts as zero values, the same as an empty one. Subkeys are not counted.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SectionPath(m_path, section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD count = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

InitBlock MakeInitBlock(HWND frame, const std::string& registryKey, const char* application)
{
    InitBlock block{};
    block.frameWindow = frame;
    // Copies are cut to the field's size and stay terminated, so an overlong registry key would be
    // shortened silently.
    lstrcpynA(block.applicationName, application, sizeof block.applicationName);
    lstrcpynA(block.registryKey, registryKey.c_str(), sizeof block.registryKey);
    block.creator = 0x51445254; // 'QDRT'
    return block;
}
