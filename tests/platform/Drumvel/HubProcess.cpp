/*
 * Starts programs that lie next to the test binary and ties one hub process and one scratch folder
 * to each HubProcess object. The constructor makes the folder; Start launches the hub with its
 * port file and output in that folder, then polls the port file until the port is there. The
 * destructor ends the process before it empties the folder, because Windows may refuse to delete
 * files a running process holds open.
 */
#include "HubProcess.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The folder must end in a backslash. Plain files go one by one first, because RemoveDirectoryW
// takes only an empty folder; subfolders are not descended into.
void RemoveFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

HANDLE StartProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& outputFile)
{
    // Quoted because the folder may contain spaces: CreateProcessW gets no program name of its own
    // and takes it from the start of this line, in a buffer it may write to.
    std::wstring line = L"\"" + ProgramFolder() + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        // TRUE makes the file handle inheritable; without it the child could not write to the
        // handle named in its startup data.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = output;
    }
    PROCESS_INFORMATION process = {};
    BOOL made = CreateProcessW(nullptr, &line[0], nullptr, nullptr, output != INVALID_HANDLE_VALUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process);
    // The child has its own inherited copy, so the parent's is closed whether or not the start
    // succeeded.
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (!made)
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(path.c_str());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

HubProcess::HubProcess()
{
    // The process id keeps test programs apart, the counter the objects within one program.
    static std::atomic<int> made{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_folder = std::wstring(temp) + L"drumvel-hub-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++made) + L"\\";
    CreateDirectoryW(m_folder.c_str(), nullptr);
}

HubProcess::~HubProcess()
{
    Kill();
    RemoveFolder(m_folder);
}

uint16_t HubProcess::Start(const std::wstring& arguments)
{
    m_process = StartProgram(L"DrumvelHub.exe", L"--port 0 --port-file \"" + m_folder + L"port.txt\" " + arguments,
                             m_folder + L"hub.log");
    for (int i = 0; m_process && i < 200; ++i) {
        std::string text = ReadText(m_folder + L"port.txt");
        // The newline marks a finished write: "49" read out of a half-written "49152\n" is not
        // taken for a port. With 200 tries 25 ms apart, the wait ends after about five seconds.
        if (!text.empty() && text.back() == '\n')
            return static_cast<uint16_t>(std::stoul(text));
        Sleep(25);
    }
    return 0;
}

void HubProcess::Kill()
{
    if (!m_process)
        return;
    TerminateProcess(m_process, 1);
    // TerminateProcess returns before the process is gone; the wait lets its files be closed
    // before the folder is removed.
    WaitForSingleObject(m_process, 5000);
    CloseHandle(m_process);
    m_process = nullptr;
}

bool HubProcess::Running() const
{
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

std::string HubProcess::Log() const
{
    return ReadText(m_folder + L"hub.log");
}
