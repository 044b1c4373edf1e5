/*
 * Finds the first telephony line whose provider text names a modem and reads its rate out of that
 * line's device configuration. GetModemRate opens a session through the line stubs at the end,
 * searches the lines, reads the chosen one and closes the session. The stubs take their function
 * pointers from a table of cached entries, and LoadTapiEntry loads the library behind it on first
 * use. A missing library or function comes back from a stub as an ordinary non-zero error code.
 * The connection checks need no telephony and go by the WinINet flags alone.
 */
#include "ModemProbe.h"
#include "AudioStrings.h"
#include "AudioTrace.h"

#include <tapi.h>
#include <wininet.h>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr DWORD kTapiVersion = 0x00020002;
constexpr DWORD kDevCapsBytes = 1276;
static_assert(kDevCapsBytes >= sizeof(LINEDEVCAPS), "room for the capabilities and their texts");
constexpr DWORD kDevConfigBytes = 1024;

// A data-modem configuration is this header, then a COMMCONFIG whose provider
// data are the modem's MODEMSETTINGS.
struct ModemConfigHeader {
    uint32_t size;
    uint32_t version;
    uint16_t options;
    uint16_t waitBong;
};
static_assert(sizeof(ModemConfigHeader) == 12, "data-modem configuration header");
constexpr size_t kCommConfigFixed = offsetof(COMMCONFIG, wcProviderData);
constexpr size_t kRateWordOffset = offsetof(MODEMSETTINGS, dwNegotiatedDCERate);
static_assert(kRateWordOffset == 40, "the negotiated rate is the eleventh word of the modem settings");

// The order must match kEntryNames: one index picks both the name to look up and the cache slot.
enum TapiEntryIndex { kInitializeEx, kNegotiate, kGetDevCaps, kGetDevConfig, kShutdown, kEntryCount };
const char* const kEntryNames[kEntryCount] = {"lineInitializeExW", "lineNegotiateAPIVersion", "lineGetDevCapsW",
                                              "lineGetDevConfigW", "lineShutdown"};

// Shared by the library and the function entries. kFailed is kept, so an absent library is not
// searched for again on later calls; ResetTapiForTest clears it.
enum : int { kUnresolved, kResolved, kFailed };

struct CachedEntry {
    std::atomic<int> state{kUnresolved};
    std::atomic<void*> address{nullptr};
};

wchar_t g_library[MAX_PATH] = L"TAPI32.DLL";
std::atomic<int> g_libraryState{kUnresolved};
std::atomic<HMODULE> g_tapi{nullptr};
CachedEntry g_entries[kEntryCount];

void* TapiEntry(TapiEntryIndex index)
{
    CachedEntry& entry = g_entries[index];
    int state = entry.state.load(std::memory_order_acquire);
    if (state == kResolved)
        return entry.address.load(std::memory_order_relaxed);
    if (state == kFailed)
        return nullptr;
    void* address = nullptr;
    if (LoadTapiEntry(kEntryNames[index], &address) != 0) {
        entry.state.store(kFailed, std::memory_order_release);
        return nullptr;
    }
    // The address goes in before the release store of kResolved, so a thread that loads kResolved
    // with acquire also sees the address. In the other order it could find kResolved and still
    // read null.
    entry.address.store(address, std::memory_order_relaxed);
    entry.state.store(kResolved, std::memory_order_release);
    return address;
}

template <class Function>
Function Entry(TapiEntryIndex index)
{
    return reinterpret_cast<Function>(TapiEntry(index));
}

// The line's provider text, read only where the answer says it filled bytes.
bool ProviderNamesModem(DWORD line, const LINEDEVCAPS* caps)
{
    if (caps->dwProviderInfoSize == 0)
        return false;
    DWORD used = std::min(caps->dwUsedSize, kDevCapsBytes);
    // The sum is formed in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus a size of 0x20 would
    // wrap to 0x10 and pass the check.
    if (uint64_t(caps->dwProviderInfoOffset) + caps->dwProviderInfoSize > used) {
        AudioTrace(0, L"ERROR, GetModemRate() provider info of line %u lies outside its %u bytes", line, used);
        return false;
    }
    // The size counts bytes, so it is halved for UTF-16 text and an odd last byte is dropped. The
    // copy does not rely on a terminator in the answer.
    std::wstring text(caps->dwProviderInfoSize / sizeof(wchar_t), L'\0');
    std::memcpy(&text[0], reinterpret_cast<const uint8_t*>(caps) + caps->dwProviderInfoOffset,
                text.size() * sizeof(wchar_t));
    return text.find(L"MODEM") != std::wstring::npos || text.find(L"modem") != std::wstring::npos;
}

bool FindModemLine(HLINEAPP app, DWORD lines, DWORD* found)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDevCapsBytes]);
    if (!buffer)
        return false;
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.get());
    for (DWORD line = 0; line < lines; ++line) {
        // Clearing keeps the previous line's answer out of this one. It also wipes dwTotalSize,
        // which tells telephony how much room it has, so that is set again afterwards.
        std::memset(buffer.get(), 0, kDevCapsBytes);
        caps->dwTotalSize = kDevCapsBytes;
        DWORD version = 0;
        LINEEXTENSIONID extension = {};
        // A line that fails either call is skipped and the search goes on. The capabilities are
        // requested with the version just negotiated for this line.
        if (lineNegotiateAPIVersion(app, line, 0, kTapiVersion, &version, &extension) != 0 ||
            lineGetDevCapsW(app, line, version, 0, caps) != 0)
            continue;
        if (ProviderNamesModem(line, caps)) {
            *found = line;
            return true;
        }
    }
    return false;
}

// Every offset and size of the answer is checked against the bytes it filled
// before anything behind it is read.
int ReadModemRate(DWORD line, uint32_t* rate)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDevConfigBytes]);
    if (!buffer)
        return -1;
    std::memset(buffer.get(), 0, kDevConfigBytes);
    auto* answer = reinterpret_cast<VARSTRING*>(buffer.get());
    answer->dwTotalSize = kDevConfigBytes;
    if (lineGetDevConfigW(line, answer, L"comm/datamodem") != 0)
        return -1;
    DWORD used = std::min(answer->dwUsedSize, kDevConfigBytes);
    DWORD size = answer->dwStringSize;
    // The string must lie within the filled bytes and hold the 12-byte header plus the 48 fixed
    // bytes of COMMCONFIG, so anything below 60 bytes is refused.
    if (uint64_t(answer->dwStringOffset) + size > used || size < sizeof(ModemConfigHeader) + kCommConfigFixed) {
        AudioTrace(0, L"ERROR, GetModemRate() configuration of line %u: %u bytes at %u, %u filled", line, size,
                   answer->dwStringOffset, used);
        return -1;
    }
    const uint8_t* comm = buffer.get() + answer->dwStringOffset + sizeof(ModemConfigHeader);
    COMMCONFIG config;
    // Copied rather than cast, since the offset in the answer need not be aligned. Only the fixed
    // part is filled; the provider data are read from comm.
    std::memcpy(&config, comm, kCommConfigFixed);
    AudioTrace(0, L"CMMAudioClientCtrl-dwProvideInfoSize=%d\n", static_cast<int>(config.dwProviderSize));
    AudioTrace(0, L"CMMAudioClientCtrl-dwProviderSubType=%d\n", static_cast<int>(config.dwProviderSubType));
    if (config.dwProviderSize == 0) {
        *rate = config.dcb.BaudRate;
        return 0;
    }
    // The provider offset counts from the start of COMMCONFIG, so the header is taken off first.
    // With 200 bytes, 188 remain; settings of 48 bytes at offset 48 end at 96 and fit, and the
    // rate is read at 48 + 40 = 88.
    size_t commBytes = size - sizeof(ModemConfigHeader);
    if (uint64_t(config.dwProviderOffset) + config.dwProviderSize > commBytes ||
        config.dwProviderSize < kRateWordOffset + sizeof(DWORD)) {
        AudioTrace(0, L"ERROR, GetModemRate() modem settings of line %u: %u bytes at %u, %u present", line,
                   config.dwProviderSize, config.dwProviderOffset, static_cast<unsigned>(commBytes));
        return -1;
    }
    DWORD negotiated = 0;
    std::memcpy(&negotiated, comm + config.dwProviderOffset + kRateWordOffset, sizeof negotiated);
    *rate = negotiated;
    AudioTrace(0, L"CMMAudioClientCtrl-dwRate=%d\n", static_cast<int>(negotiated));
    return 0;
}

} // namespace

// Modem is bit 1 and LAN bit 2: flags 1 give 1, while 2 and 3 give 0. Other bits do not matter.
int IsModemOnlyConnection(DWORD connectionFlags)
{
    return (connectionFlags & INTERNET_CONNECTION_MODEM) && !(connectionFlags & INTERNET_CONNECTION_LAN) ? 1 : 0;
}

int IsModemConnection()
{
    DWORD flags = 0;
    // If the call leaves flags alone, they stay 0 and the answer is 0.
    InternetGetConnectedState(&flags, 0);
    return IsModemOnlyConnection(flags);
}

// Caches the library but not the function: each call looks the name up again, and TapiEntry keeps
// the result.
LONG LoadTapiEntry(const char* name, void** entry)
{
    *entry = nullptr;
    int state = g_libraryState.load(std::memory_order_acquire);
    if (state == kUnresolved) {
        HMODULE module = LoadLibraryW(g_library);
        // Stored before the state is released, so whoever sees kResolved also gets the module
        // handle.
        g_tapi.store(module, std::memory_order_relaxed);
        state = module ? kResolved : kFailed;
        g_libraryState.store(state, std::memory_order_release);
    }
    if (state == kFailed)
        return kTapiUnavailable;
    *entry = reinterpret_cast<void*>(GetProcAddress(g_tapi.load(std::memory_order_relaxed), name));
    return *entry ? 0 : kTapiUnavailable;
}

// The name is a plain array and the fields are reset one by one, so no other thread may be in a
// line call meanwhile. The old module is not unloaded.
void ResetTapiForTest(const wchar_t* library)
{
    CopyWideString(g_library, library, MAX_PATH);
    g_libraryState.store(kUnresolved);
    g_tapi.store(nullptr);
    for (CachedEntry& entry : g_entries) {
        entry.address.store(nullptr);
        entry.state.store(kUnresolved);
    }
}

int GetModemRate(uint32_t* rate)
{
    HLINEAPP app = 0;
    DWORD lines = 0;
    DWORD version = kTapiVersion;
    LINEINITIALIZEEXPARAMS params = {};
    params.dwTotalSize = sizeof params;
    // Event notification lets the session do without a callback, hence the null passed below.
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    if (lineInitializeExW(&app, nullptr, nullptr, L"RiDiruz", &lines, &version, &params) != 0)
        return -1;
    // The configuration is read inside the session: the service refuses
    // every line call once it is shut down.
    DWORD modemLine = 0;
    int result = FindModemLine(app, lines, &modemLine) ? ReadModemRate(modemLine, rate) : -1;
    lineShutdown(app);
    return result;
}

extern "C" {

LONG WINAPI lineInitializeExW(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback, LPCWSTR appName,
                              LPDWORD lines, LPDWORD apiVersion, LPLINEINITIALIZEEXPARAMS params)
{
    // The pointer type comes from the declaration in tapi.h, so signature and calling convention
    // follow it.
    auto call = Entry<decltype(&lineInitializeExW)>(kInitializeEx);
    return call ? call(app, instance, callback, appName, lines, apiVersion, params) : kTapiUnavailable;
}

LONG WINAPI lineNegotiateAPIVersion(HLINEAPP app, DWORD line, DWORD low, DWORD high, LPDWORD version,
                                    LPLINEEXTENSIONID extension)
{
    auto call = Entry<decltype(&lineNegotiateAPIVersion)>(kNegotiate);
    return call ? call(app, line, low, high, version, extension) : kTapiUnavailable;
}

LONG WINAPI lineGetDevCapsW(HLINEAPP app, DWORD line, DWORD apiVersion, DWORD extVersion, LPLINEDEVCAPS caps)
{
    auto call = Entry<decltype(&lineGetDevCapsW)>(kGetDevCaps);
    return call ? call(app, line, apiVersion, extVersion, caps) : kTapiUnavailable;
}

LONG WINAPI lineGetDevConfigW(DWORD line, LPVARSTRING config, LPCWSTR deviceClass)
{
    auto call = Entry<decltype(&lineGetDevConfigW)>(kGetDevConfig);
    return call ? call(line, config, deviceClass) : kTapiUnavailable;
}

LONG WINAPI lineShutdown(HLINEAPP app)
{
    // GetModemRate ignores this result; a rate already read stands.
    auto call = Entry<decltype(&lineShutdown)>(kShutdown);
    return call ? call(app) : kTapiUnavailable;
}

} // extern "C"
