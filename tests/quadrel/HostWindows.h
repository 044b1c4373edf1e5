// Test fixtures of a Toolbox host: a frame window with a client child whose
// procedures record the messages they receive, and a registry key of the
// test's own below HKEY_CURRENT_USER, removed before and after the test.
#pragma once

#include "Quadrel.h"

#include <string>
#include <vector>

class HostWindows
{
public:
    enum class Client { JqClientWindow, OtherClass, None };

    // The frame stays hidden: under Xvfb without a window manager every hide of
    // a shown top-level window waits two seconds for its withdrawal.
    explicit HostWindows(Client client = Client::JqClientWindow, int width = 320, int height = 200);
    ~HostWindows();
    HostWindows(const HostWindows&) = delete;
    HostWindows& operator=(const HostWindows&) = delete;

    HWND Frame() const { return m_frame; }
    HWND ClientWindow() const { return m_client; }
    // How many times the host's own procedure saw the message.
    int FrameSaw(UINT message) const;
    int ClientSaw(UINT message) const;
    void ClearMessages();
    // Dispatches every pending message of this thread.
    static void Pump();

private:
    static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void RegisterClasses();

    HWND m_frame = nullptr;
    HWND m_client = nullptr;
    std::vector<UINT> m_frameMessages;
    std::vector<UINT> m_clientMessages;
};

class TestRegistryKey
{
public:
    // "Software\VelmarQuadrelTests\<scope>\<test name>".
    explicit TestRegistryKey(const std::string& scope);
    ~TestRegistryKey();

    const std::string& Path() const { return m_path; }
    bool ReadDword(const std::string& section, const std::string& name, DWORD* value) const;
    void Write(const std::string& section, const std::string& name, DWORD type, const void* data, DWORD size) const;
    // Number of values under the section.
    DWORD ValueCount(const std::string& section) const;

private:
    std::string m_path;
};

InitBlock MakeInitBlock(HWND frame, const std::string& registryKey, const char* application = "QdHost");
