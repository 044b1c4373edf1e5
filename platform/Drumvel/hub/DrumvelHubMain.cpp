// DrumvelHub.exe: the loopback hub that carries a meeting between session
// objects in several processes.
//
//   DrumvelHub [--port N] [--port-file PATH] [--call-script SCRIPT] [--verbose]
//
// The port is --port, else the environment's DRUMVEL_HUB_PORT, else 8800;
// 0 takes any free port. --port-file receives the port actually bound (one
// decimal line, written once listening), so that a caller can use port 0.
// --call-script, else the environment's DRUMVEL_CALL_SCRIPT, scripts how the
// telephony service answers call requests (DvCallService.h); without one
// every call is accepted at once.
// Trace lines go to standard output: joins, leaves, connections and refusals,
// and with --verbose also a line per command and per data message. Ctrl+C
// or Ctrl+Break ends the hub.
#include "DrumvelSession.h"
#include "DvHubServer.h"

#include <TessalyTestHooks.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};
// Trace levels below this are printed; per-message lines have level 20.
long g_printBelow = 20;

BOOL WINAPI OnConsoleEvent(DWORD)
{
    g_stop = true;
    return TRUE;
}

void __cdecl PrintTrace(void*, long level, const char* line)
{
    if (level >= g_printBelow)
        return;
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A port number, or -1 when the text is not one.
long ParsePort(const wchar_t* text)
{
    if (!text || !*text)
        return -1;
    wchar_t* end = nullptr;
    long port = std::wcstol(text, &end, 10);
    return (*end == L'\0' && port >= 0 && port <= 65535) ? port : -1;
}

long PortFromEnvironment()
{
    wchar_t value[16] = {};
    DWORD length = GetEnvironmentVariableW(kDrumvelHubPortVariable, value, 16);
    if (length == 0 || length >= 16)
        return kDrumvelDefaultHubPort;
    long port = ParsePort(value);
    return port < 0 ? kDrumvelDefaultHubPort : port;
}

std::string Utf8(const std::wstring& text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::wstring CallScriptFromEnvironment()
{
    DWORD length = GetEnvironmentVariableW(kDrumvelCallScriptVariable, nullptr, 0);
    if (length == 0)
        return L"";
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(kDrumvelCallScriptVariable, &value[0], length));
    return value;
}

// Written beside and then moved, so a reader never sees half a line.
bool WritePortFile(const std::wstring& path, uint16_t port)
{
    std::wstring partial = path + L".partial";
    FILE* file = _wfopen(partial.c_str(), L"w");
    if (!file)
        return false;
    std::fprintf(file, "%u\n", port);
    std::fclose(file);
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    long port = PortFromEnvironment();
    std::wstring portFile;
    std::wstring callScript = CallScriptFromEnvironment();
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--port" && i + 1 < argc) {
            port = ParsePort(argv[++i]);
        } else if (arg == L"--port-file" && i + 1 < argc) {
            portFile = argv[++i];
        } else if (arg == L"--call-script" && i + 1 < argc) {
            callScript = argv[++i];
        } else if (arg == L"--verbose") {
            g_printBelow = 1000;
        } else {
            std::fprintf(stderr,
                         "usage: DrumvelHub [--port N] [--port-file PATH] [--call-script SCRIPT] [--verbose]\n");
            return 2;
        }
    }
    if (port < 0) {
        std::fprintf(stderr, "DrumvelHub: the port must be a number from 0 to 65535\n");
        return 2;
    }
    std::vector<dv::CallAnswer> script;
    if (!dv::ParseCallScript(Utf8(callScript), &script)) {
        std::fprintf(stderr, "DrumvelHub: the call script \"%ls\" is not one\n", callScript.c_str());
        return 2;
    }
    TessalySetTraceHook(&PrintTrace, nullptr);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);

    dv::CDvHubServer server;
    server.SetCallScript(std::move(script));
    if (!server.Listen(static_cast<uint16_t>(port)))
        return 1;
    if (!portFile.empty() && !WritePortFile(portFile, server.Port())) {
        std::fprintf(stderr, "DrumvelHub: cannot write the port file\n");
        return 1;
    }
    server.Run(g_stop);
    TessalySetTraceHook(nullptr, nullptr);
    return 0;
}
