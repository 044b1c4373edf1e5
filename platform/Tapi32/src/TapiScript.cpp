// Telephony stand-in: the five line calls of the modem probe over scripted
// line devices, checking what real TAPI checks (an initialised session,
// application handle, device id, structure sizes, device class) and filling
// the variable parts of its answers as TAPI does. The caller's thread is the only one; no lock.
#include "TapiScript.h"

#include <tapi.h>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Handed out by lineInitializeExW and compared in CheckSession. It is one fixed value, so a second
// initialisation yields the same handle.
constexpr HLINEAPP kLineApp = 0x7A91;
constexpr DWORD kHighestVersion = 0x00020002;

// The two flags keep a null pointer apart from empty content: an empty provider text is still
// reported, as its terminator alone, and an empty configuration is still a successful read.
struct Line {
    std::wstring providerInfo;
    bool hasProviderInfo;
    std::vector<uint8_t> config;
    bool hasConfig;
    // This copy of the caller's struct still holds the caller's two pointers. Read just its
    // numbers; the text and bytes come from providerInfo and config above.
    TapiScriptLine answers;
};

std::vector<Line> g_lines;
TapiScriptLog g_log;
LONG g_initResult = 0;
bool g_initialised = false;

// Every call but initialisation needs a session: before lineInitializeExW and
// after lineShutdown the service answers LINEERR_UNINITIALIZED.
LONG CheckSession(HLINEAPP app)
{
    // The session is tested before the handle, so even the right handle is refused after shutdown.
    if (!g_initialised)
        return LINEERR_UNINITIALIZED;
    return app == kLineApp ? 0 : LINEERR_INVALAPPHANDLE;
}

// Puts the variable part behind the fixed part when it fits, as TAPI does;
// returns where it went (0 when it did not fit) and sets the size fields.
DWORD PlaceVariablePart(void* structure, DWORD fixedSize, DWORD totalSize, const void* data, DWORD size,
                        DWORD* neededSize, DWORD* usedSize)
{
    *neededSize = fixedSize + size;
    // Example with the 24-byte VARSTRING and 100 bytes of data: a total of 24 gives needed 124,
    // used 24 and offset 0, so the caller can retry with 124; a total of 124 copies to offset 24
    // and reports 124 used.
    if (*neededSize > totalSize) {
        *usedSize = fixedSize;
        return 0;
    }
    std::memcpy(static_cast<uint8_t*>(structure) + fixedSize, data, size);
    *usedSize = *neededSize;
    return fixedSize;
}

} // namespace

void __cdecl TapiScript_Reset(LONG initResult)
{
    g_lines.clear();
    g_log = TapiScriptLog{};
    g_initResult = initResult;
    // A reset also ends a running session, so the caller must initialise again before the other
    // line calls work.
    g_initialised = false;
}

// The line must not be null. Device ids are positions in g_lines, so the first line added after a
// reset is device 0.
void __cdecl TapiScript_AddLine(const TapiScriptLine* line)
{
    Line copy{};
    copy.hasProviderInfo = line->providerInfo != nullptr;
    // A std::wstring cannot be assigned from a null pointer, hence the test first.
    if (copy.hasProviderInfo)
        copy.providerInfo = line->providerInfo;
    copy.hasConfig = line->config != nullptr;
    if (copy.hasConfig)
        copy.config.assign(line->config, line->config + line->configSize);
    copy.answers = *line;
    g_lines.push_back(std::move(copy));
}

void __cdecl TapiScript_GetLog(TapiScriptLog* log)
{
    *log = g_log;
}

extern "C" {

LONG WINAPI lineInitializeExW(LPHLINEAPP app, HINSTANCE, LINECALLBACK, LPCWSTR appName, LPDWORD devices,
                              LPDWORD apiVersion, LPLINEINITIALIZEEXPARAMS params)
{
    // Counted before the checks, so refused calls show up in the log too.
    ++g_log.initCalls;
    if (!app || !devices || !apiVersion || !params)
        return LINEERR_INVALPOINTER;
    // Logged before the size and result checks, so a test can inspect a refused request. The
    // version has to be read here because success overwrites *apiVersion.
    g_log.initParamsSize = params->dwTotalSize;
    g_log.initOptions = params->dwOptions;
    g_log.initApiVersion = *apiVersion;
    // At most 31 characters are copied; the 32nd stays zero from the reset and ends the text.
    // wcsncpy pads with zeros, so a shorter name leaves no tail of an earlier one.
    if (appName)
        std::wcsncpy(g_log.appName, appName, 31);
    if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS))
        return LINEERR_STRUCTURETOOSMALL;
    // The scripted failure comes after the pointer and size checks and leaves the outputs and the
    // session state as they were.
    if (g_initResult != 0)
        return g_initResult;
    params->dwNeededSize = params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
    params->Handles.hEvent = nullptr;
    *app = kLineApp;
    *devices = static_cast<DWORD>(g_lines.size());
    *apiVersion = kHighestVersion;
    g_initialised = true;
    return 0;
}

LONG WINAPI lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD low, DWORD high, LPDWORD version,
                                    LPLINEEXTENSIONID extension)
{
    if (LONG refused = CheckSession(app))
        return refused;
    if (device >= g_lines.size())
        return LINEERR_BADDEVICEID;
    if (!version || !extension)
        return LINEERR_INVALPOINTER;
    // Refuses when low to high does not overlap 0x00010004 to 0x00020002. Otherwise the answer is
    // the smaller upper end: high 0x00030000 gives 0x00020002, high 0x00020000 gives itself.
    if (high < 0x00010004 || low > kHighestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *version = high < kHighestVersion ? high : kHighestVersion;
    std::memset(extension, 0, sizeof *extension);
    // A scripted failure still leaves version and extension filled in.
    return g_lines[device].answers.negotiateResult;
}

LONG WINAPI lineGetDevCapsW(HLINEAPP app, DWORD device, DWORD, DWORD, LPLINEDEVCAPS caps)
{
    ++g_log.capsCalls;
    if (LONG refused = CheckSession(app))
        return refused;
    if (device >= g_lines.size())
        return LINEERR_BADDEVICEID;
    if (!caps)
        return LINEERR_INVALPOINTER;
    // Saved because the memset below clears dwTotalSize along with the rest of the fixed part.
    DWORD total = caps->dwTotalSize;
    if (total < sizeof(LINEDEVCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    const Line& line = g_lines[device];
    std::memset(caps, 0, sizeof(LINEDEVCAPS));
    caps->dwTotalSize = total;
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwPermanentLineID = device;
    if (line.hasProviderInfo) {
        // Sizes are in bytes and include the terminator: "ab" takes (2 + 1) * 2 = 6.
        DWORD bytes = static_cast<DWORD>((line.providerInfo.size() + 1) * sizeof(wchar_t));
        caps->dwProviderInfoOffset = PlaceVariablePart(caps, sizeof(LINEDEVCAPS), total, line.providerInfo.c_str(),
                                                       bytes, &caps->dwNeededSize, &caps->dwUsedSize);
        caps->dwProviderInfoSize = caps->dwProviderInfoOffset ? bytes : 0;
    } else {
        caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEDEVCAPS);
    }
    // Applied after the regular values so that they win. The needed and used sizes keep describing
    // the real text, and zero means no override, so a zero offset or size cannot be scripted this
    // way.
    if (line.answers.providerInfoOffset)
        caps->dwProviderInfoOffset = line.answers.providerInfoOffset;
    if (line.answers.providerInfoSize)
        caps->dwProviderInfoSize = line.answers.providerInfoSize;
    return line.answers.capsResult;
}

LONG WINAPI lineGetDevConfigW(DWORD device, LPVARSTRING config, LPCWSTR deviceClass)
{
    ++g_log.configCalls;
    g_log.configDevice = device;
    if (deviceClass)
        std::wcsncpy(g_log.configClass, deviceClass, 31);
    // This call takes no application handle, so CheckSession cannot be used and the session flag
    // is tested directly.
    if (!g_initialised)
        return LINEERR_UNINITIALIZED;
    if (device >= g_lines.size())
        return LINEERR_BADDEVICEID;
    if (!config || !deviceClass)
        return LINEERR_INVALPOINTER;
    // The comparison is case-sensitive.
    if (std::wcscmp(deviceClass, L"comm/datamodem") != 0)
        return LINEERR_INVALDEVICECLASS;
    DWORD total = config->dwTotalSize;
    if (total < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    const Line& line = g_lines[device];
    // Tested before anything is written, so a failed read leaves the caller's structure untouched.
    if (!line.hasConfig)
        return LINEERR_OPERATIONFAILED;
    std::memset(config, 0, sizeof(VARSTRING));
    config->dwTotalSize = total;
    config->dwStringFormat = STRINGFORMAT_BINARY;
    DWORD bytes = static_cast<DWORD>(line.config.size());
    config->dwStringOffset = PlaceVariablePart(config, sizeof(VARSTRING), total, line.config.data(), bytes,
                                               &config->dwNeededSize, &config->dwUsedSize);
    // Offset 0 means the bytes did not fit, and the size must then be 0 too.
    config->dwStringSize = config->dwStringOffset ? bytes : 0;
    if (line.answers.configStringSize)
        config->dwStringSize = line.answers.configStringSize;
    return 0;
}

LONG WINAPI lineShutdown(HLINEAPP app)
{
    ++g_log.shutdownCalls;
    if (LONG refused = CheckSession(app))
        return refused;
    // Lines and log survive a shutdown, so the log can be read afterwards. A second shutdown is
    // counted but answers LINEERR_UNINITIALIZED.
    g_initialised = false;
    return 0;
}

} // extern "C"
