// The outside recorder's stand-in (recording_block_recorder.exe, beside the
// test program) run as a process of its own, so that the recording block and
// its event are seen from another process. See RecorderStandIn.cpp for its
// commands.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

// Whether a recording block exists in the session now.
inline bool RecordingBlockExists()
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "Velmar Voip&Recording Share buffer");
    if (!mapping)
        return false;
    CloseHandle(mapping);
    return true;
}

inline std::string RecorderPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "recording_block_recorder.exe";
}

struct RecorderRun {
    DWORD exitCode;
    std::vector<std::string> lines;
    DWORD startError; // why the process could not be started, else 0
};

// The recorder stand-in, running while the object lives.
class RecorderProcess
{
public:
    explicit RecorderProcess(const std::string& commands)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&m_output, &write, &inherit, 0)) {
            m_startError = GetLastError();
            return;
        }
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = write;
        std::string line = "\"" + RecorderPath() + "\" " + commands;
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &m_process))
            CloseHandle(m_process.hThread);
        else
            m_startError = GetLastError();
        CloseHandle(write);
    }
    ~RecorderProcess()
    {
        if (m_process.hProcess)
            CloseHandle(m_process.hProcess);
        if (m_output)
            CloseHandle(m_output);
    }
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    // Reads everything it printed and waits for its end.
    RecorderRun Finish()
    {
        RecorderRun run = {~0u, {}, m_startError};
        if (!m_process.hProcess)
            return run;
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        WaitForSingleObject(m_process.hProcess, 10000);
        GetExitCodeProcess(m_process.hProcess, &run.exitCode);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            run.lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r')));
        return run;
    }

private:
    HANDLE m_output = nullptr;
    PROCESS_INFORMATION m_process = {};
    DWORD m_startError = 0;
};

// Runs the commands to the end; the lines it printed.
inline std::vector<std::string> Recorder(const std::string& commands)
{
    RecorderRun run = RecorderProcess(commands).Finish();
    EXPECT_EQ(0u, run.exitCode) << commands << ", start error " << run.startError;
    return run.lines;
}
