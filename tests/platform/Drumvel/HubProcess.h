// DrumvelHub.exe for a test: started from the test program's own folder on a
// free loopback port (so tests on one machine never share a port), with its
// trace output in a file; ended by its handle when the object goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class HubProcess
{
public:
    HubProcess();
    ~HubProcess();
    HubProcess(const HubProcess&) = delete;
    HubProcess& operator=(const HubProcess&) = delete;

    // The port the hub listens on, or 0 when it did not come up; arguments
    // go to the hub after its port arguments (a --call-script, say).
    uint16_t Start(const std::wstring& arguments = L"");
    void Kill();
    bool Running() const;
    std::string Log() const;
    // A scratch folder of this hub's own, ending in a backslash; removed
    // with its files when the object goes.
    const std::wstring& Folder() const { return m_folder; }

private:
    std::wstring m_folder;
    HANDLE m_process = nullptr;
};

// Starts a program of the test program's folder, its standard output and
// error going to outputFile when one is named; the process handle, or null.
HANDLE StartProgram(const std::wstring& program, const std::wstring& arguments,
                    const std::wstring& outputFile = L"");
std::string ReadText(const std::wstring& path);
