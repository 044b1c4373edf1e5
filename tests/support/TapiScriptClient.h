// Drives the telephony stand-in that a test program loads in place of the
// system's TAPI32.DLL (such programs run with WINEDLLOVERRIDES=tapi32=n), and
// builds the data-modem configurations its lines report.
#pragma once

#include "TapiScript.h"

#include <windows.h>
#include <mcx.h>
#include <cstddef>
#include <cstring>
#include <vector>

class TapiScriptClient
{
public:
    TapiScriptClient()
    {
        HMODULE tapi = LoadLibraryW(L"TAPI32.DLL");
        m_reset = reinterpret_cast<PFN_TapiScript_Reset>(Find(tapi, "TapiScript_Reset"));
        m_addLine = reinterpret_cast<PFN_TapiScript_AddLine>(Find(tapi, "TapiScript_AddLine"));
        m_getLog = reinterpret_cast<PFN_TapiScript_GetLog>(Find(tapi, "TapiScript_GetLog"));
    }
    // False when the system's own telephony library was loaded instead.
    bool Loaded() const { return m_reset && m_addLine && m_getLog; }
    void Reset(LONG initResult = 0) { m_reset(initResult); }
    void AddLine(const TapiScriptLine& line) { m_addLine(&line); }
    TapiScriptLog Log() const
    {
        TapiScriptLog log;
        m_getLog(&log);
        return log;
    }

private:
    static void* Find(HMODULE module, const char* name)
    {
        return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
    }

    PFN_TapiScript_Reset m_reset = nullptr;
    PFN_TapiScript_AddLine m_addLine = nullptr;
    PFN_TapiScript_GetLog m_getLog = nullptr;
};

// A "comm/datamodem" configuration: the 12-byte header, the port's
// COMMCONFIG at baudRate and, unless settingsBytes is 0, that many bytes of
// modem settings at settingsOffset (from the COMMCONFIG's start) holding the
// negotiated rate. settingsBytes is what the COMMCONFIG claims; the bytes
// behind it are only as many as the settings need.
inline std::vector<uint8_t> ModemConfig(DWORD baudRate, DWORD negotiatedRate,
                                        DWORD settingsBytes = sizeof(MODEMSETTINGS),
                                        DWORD settingsOffset = offsetof(COMMCONFIG, wcProviderData))
{
    constexpr size_t kHeader = 12;
    COMMCONFIG comm = {};
    comm.dwSize = sizeof comm;
    comm.wVersion = 1;
    comm.dcb.DCBlength = sizeof comm.dcb;
    comm.dcb.BaudRate = baudRate;
    comm.dwProviderSubType = PST_MODEM;
    comm.dwProviderOffset = settingsBytes ? settingsOffset : 0;
    comm.dwProviderSize = settingsBytes;
    constexpr size_t kFixed = offsetof(COMMCONFIG, wcProviderData);
    std::vector<uint8_t> bytes(kHeader + kFixed + (settingsBytes ? sizeof(MODEMSETTINGS) : 0));
    DWORD header[3] = {static_cast<DWORD>(bytes.size()), 0x10003, 0};
    std::memcpy(bytes.data(), header, kHeader);
    std::memcpy(bytes.data() + kHeader, &comm, kFixed);
    if (settingsBytes) {
        MODEMSETTINGS settings = {};
        settings.dwActualSize = settings.dwRequiredSize = sizeof settings;
        settings.dwNegotiatedDCERate = negotiatedRate;
        std::memcpy(bytes.data() + kHeader + kFixed, &settings, sizeof settings);
    }
    return bytes;
}
