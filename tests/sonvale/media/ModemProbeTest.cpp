// The modem probe: connection flags, and the modem rate read through the
// telephony stand-in with scripted line devices, well-formed and malformed.
#include "ModemProbe.h"
#include "AudioResources.h"
#include "TapiScriptClient.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <tapi.h>
#include <wininet.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct FlagsCase {
    DWORD flags;
    int modemOnly;
};

class ConnectionFlagsTest : public ::testing::TestWithParam<FlagsCase>
{
};

TEST_P(ConnectionFlagsTest, ModemCountsOnlyWithoutALan)
{
    EXPECT_EQ(GetParam().modemOnly, IsModemOnlyConnection(GetParam().flags)) << "flags " << GetParam().flags;
}

// Proxy and configured bits must not sway the answer: modem with proxy stays 1, LAN with
// configured stays 0. A LAN bit beside the modem bit turns 1 into 0.
INSTANTIATE_TEST_SUITE_P(
    Flags, ConnectionFlagsTest,
    ::testing::Values(FlagsCase{0, 0}, FlagsCase{INTERNET_CONNECTION_MODEM, 1}, FlagsCase{INTERNET_CONNECTION_LAN, 0},
                      FlagsCase{INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN, 0},
                      FlagsCase{INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_PROXY, 1},
                      FlagsCase{INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED, 0}));

// What one scripted line reports.
enum ConfigKind {
    kNoConfig,          // reading the configuration fails
    kModemSettings,     // port at 115200, modem settings with the line's rate
    kSerialOnly,        // port at 115200, no modem settings
    kShortSettings,     // settings too short to hold the negotiated rate
    kSettingsOutside,   // settings said to lie behind the configuration's end
};

// Rows fill this by position and leave the tail at its defaults, which describe a healthy line. A
// new field belongs at the end, or the numbers in the existing rows shift to other meanings.
struct LineSpec {
    const wchar_t* provider;
    ConfigKind config;
    DWORD rate = 56000;
    LONG negotiate = 0;
    LONG caps = 0;
    // Answers that claim more than the line filled in, but stay inside the
    // caller's buffer: read unchecked, they would still look valid.
    uint32_t providerInfoOffset = 0;
    uint32_t providerInfoSize = 0;
    uint32_t configStringSize = 0;
};

struct RateCase {
    const char* name;
    std::vector<LineSpec> lines;
    int result;
    uint32_t rate;         // 7 when the rate must stay untouched
    DWORD configDevice;    // line whose configuration was read; -1 none
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

// A value that no scripted line reports, so a rate still at 7 shows that the probe did not write
// to it.
constexpr uint32_t kUntouched = 7;
// The LINEERR constants are unsigned values with the top bit set; the cast gives the negative LONG
// that telephony calls return.
constexpr LONG kNegotiationRefused = static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
constexpr LONG kCapsRefused = static_cast<LONG>(LINEERR_NOMEM);
constexpr DWORD kNone = static_cast<DWORD>(-1);

std::vector<uint8_t> ConfigBytes(const LineSpec& line)
{
    switch (line.config) {
    case kModemSettings:
        return ModemConfig(115200, line.rate);
    case kSerialOnly:
        return ModemConfig(115200, 0, 0);
    case kShortSettings:
        // 40 bytes hold the ten DWORDs of MODEMSETTINGS that come before dwNegotiatedDCERate, so
        // the settings stop just where the rate would begin.
        return ModemConfig(115200, line.rate, 40);
    case kSettingsOutside:
        // Here the settings have their full size, and it is their stated place that is wrong.
        return ModemConfig(115200, line.rate, sizeof(MODEMSETTINGS), 60);
    default:
        return {};
    }
}

class ModemRateTest : public ::testing::TestWithParam<RateCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tapi.Loaded()) << "the system's telephony library was loaded in place of the stand-in";
        // The tests compare call counts with exact numbers, so each must start with an empty
        // script and log.
        m_tapi.Reset();
    }
    void Script(const std::vector<LineSpec>& lines)
    {
        for (const LineSpec& spec : lines) {
            // The line below points into this vector, which lives until the end of the loop pass.
            // An empty one, for kNoConfig, is passed as null with size 0.
            std::vector<uint8_t> config = ConfigBytes(spec);
            TapiScriptLine line = {spec.provider, config.empty() ? nullptr : config.data(),
                                   static_cast<uint32_t>(config.size()), spec.negotiate, spec.caps,
                                   spec.providerInfoOffset, spec.providerInfoSize, spec.configStringSize};
            // Lines get their device numbers in the order they are added, from 0, and configDevice
            // in the cases counts the same way.
            m_tapi.AddLine(line);
        }
    }

    TapiScriptClient m_tapi;
};

TEST_P(ModemRateTest, ReportsTheFirstModemLinesRate)
{
    const RateCase& c = GetParam();
    Script(c.lines);
    uint32_t rate = kUntouched;
    EXPECT_EQ(c.result, GetModemRate(&rate));
    EXPECT_EQ(c.rate, rate);
    TapiScriptLog log = m_tapi.Log();
    EXPECT_EQ(1, log.initCalls);
    EXPECT_EQ(1, log.shutdownCalls) << "every initialised session is shut down";
    // In the cases where line A is passed over, the expected device is 1: the configuration read
    // last was that of line B.
    if (c.configDevice == kNone)
        EXPECT_EQ(0, log.configCalls);
    else
        EXPECT_EQ(c.configDevice, log.configDevice);
}

// A provider text without the word modem. The lines that count as modems carry it in either case,
// as in "Standard 33600 bps MODEM".
const LineSpec kLan = {L"NDIS Proxy TAPI Service Provider (LAN)", kNoConfig};

// Two kinds of failure: a line that refuses negotiation or capabilities, or whose provider text
// does not fit the answer, is passed over and line B's 28800 is reported. A modem line whose
// configuration is missing or malformed was read (device 0), yet the result is -1 and the rate
// stays 7.
INSTANTIATE_TEST_SUITE_P(
    Lines, ModemRateTest,
    ::testing::Values(
        RateCase{"OnlyAModem", {{L"Unimodem modem line", kModemSettings}}, 0, 56000, 0},
        RateCase{"LanThenModem", {kLan, {L"Standard 33600 bps MODEM", kModemSettings, 33600}}, 0, 33600, 1},
        RateCase{"NoModemSettingsGivesThePortRate", {{L"modem", kSerialOnly}}, 0, 115200, 0},
        RateCase{"NoLine", {}, -1, kUntouched, kNone},
        RateCase{"LanOnly", {kLan}, -1, kUntouched, kNone},
        RateCase{"RefusedNegotiationSkipsTheLine",
                 {{L"modem A", kModemSettings, 56000, kNegotiationRefused}, {L"modem B", kModemSettings, 28800}},
                 0, 28800, 1},
        RateCase{"RefusedCapabilitiesSkipTheLine",
                 {{L"modem A", kModemSettings, 56000, 0, kCapsRefused}, {L"modem B", kModemSettings, 28800}},
                 0, 28800, 1},
        RateCase{"UnreadableConfiguration", {{L"modem", kNoConfig}}, -1, kUntouched, 0},
        RateCase{"ProviderTextOutsideTheAnswerSkipsTheLine",
                 {{L"modem A", kModemSettings, 56000, 0, 0, 0, 400}, {L"modem B", kModemSettings, 28800}},
                 0, 28800, 1},
        RateCase{"ConfigurationLongerThanTheAnswer", {{L"modem", kModemSettings, 56000, 0, 0, 0, 0, 200}}, -1,
                 kUntouched, 0},
        RateCase{"ModemSettingsOutsideTheConfiguration", {{L"modem", kSettingsOutside}}, -1, kUntouched, 0},
        RateCase{"ModemSettingsWithoutRoomForTheRate", {{L"modem", kShortSettings}}, -1, kUntouched, 0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(ModemRateTest, AsksTelephonyAsTheSystemExpects)
{
    Script({{L"modem", kModemSettings}});
    uint32_t rate = 0;
    ASSERT_EQ(0, GetModemRate(&rate));
    TapiScriptLog log = m_tapi.Log();
    // Telephony requires the caller to state the structure's size before the call.
    EXPECT_EQ(sizeof(LINEINITIALIZEEXPARAMS), log.initParamsSize);
    EXPECT_EQ(static_cast<DWORD>(LINEINITIALIZEEXOPTION_USEEVENT), log.initOptions);
    // Version 2.2, the major number in the high word and the minor in the low one.
    EXPECT_EQ(0x00020002u, log.initApiVersion);
    EXPECT_EQ(std::wstring(L"RiDiruz"), log.appName);
    EXPECT_EQ(std::wstring(L"comm/datamodem"), log.configClass);
}

TEST_F(ModemRateTest, TracesTheConfigurationItRead)
{
    Script({{L"modem", kModemSettings}});
    // Has to exist before the probe runs in order to catch its lines.
    TraceCapture trace;
    uint32_t rate = 0;
    ASSERT_EQ(0, GetModemRate(&rate));
    // 48 is the size of MODEMSETTINGS, 6 is PST_MODEM in the Windows headers, and 56000 is the
    // line's default rate.
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl-dwProvideInfoSize=48"));
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl-dwProviderSubType=6"));
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl-dwRate=56000"));
}

// The service answers line calls only inside a session; the probe's own
// session is over once it has returned.
TEST_F(ModemRateTest, TelephonyRefusesLineCallsOutsideASession)
{
    Script({{L"modem", kModemSettings}});
    constexpr LONG kUninitialised = static_cast<LONG>(LINEERR_UNINITIALIZED);
    // Aligned because the bytes are used as a VARSTRING, whose fields are DWORDs. The 1024 bytes
    // are declared through dwTotalSize, as telephony expects of the caller.
    alignas(VARSTRING) uint8_t buffer[1024] = {};
    auto* config = reinterpret_cast<VARSTRING*>(buffer);
    config->dwTotalSize = sizeof buffer;
    EXPECT_EQ(kUninitialised, lineGetDevConfigW(0, config, L"comm/datamodem"));
    EXPECT_EQ(kUninitialised, lineShutdown(1));

    uint32_t rate = kUntouched;
    ASSERT_EQ(0, GetModemRate(&rate));
    EXPECT_EQ(56000u, rate);
    // The same call as before the probe with the same answer, so the session that GetModemRate
    // opened did not outlive it.
    EXPECT_EQ(kUninitialised, lineGetDevConfigW(0, config, L"comm/datamodem"));
    LINEEXTENSIONID extension;
    DWORD version = 0;
    EXPECT_EQ(kUninitialised, lineNegotiateAPIVersion(1, 0, 0, 0x00020002, &version, &extension));
}

TEST_F(ModemRateTest, FailedInitialisationShutsNothingDown)
{
    // Makes the initialisation itself fail. With no session opened there is none to shut down, and
    // the count of 0 capability calls shows that the probe stopped there.
    m_tapi.Reset(LINEERR_REINIT);
    Script({{L"modem", kModemSettings}});
    uint32_t rate = kUntouched;
    EXPECT_EQ(-1, GetModemRate(&rate));
    EXPECT_EQ(kUntouched, rate);
    EXPECT_EQ(0, m_tapi.Log().shutdownCalls);
    EXPECT_EQ(0, m_tapi.Log().capsCalls);
}

TEST(TapiEntries, KnownNamesResolveAndUnknownOnesDoNot)
{
    void* entry = nullptr;
    EXPECT_EQ(0, LoadTapiEntry("lineShutdown", &entry));
    EXPECT_NE(nullptr, entry);
    // Any non-null value will do: the null found afterwards then proves that the failed lookup
    // cleared the pointer.
    entry = &entry;
    EXPECT_EQ(kTapiUnavailable, LoadTapiEntry("lineNoSuchCall", &entry));
    EXPECT_EQ(nullptr, entry);
}

class MissingTapiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test runs at the same time out of each other's folder.
        m_folder = std::wstring(temp) + L"VlmNoTapi" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_library = m_folder + L"\\TAPI32.DLL";
        // A full path into the empty folder, so the load fails even on a machine that has a
        // telephony library.
        ResetTapiForTest(m_library.c_str());
    }
    void TearDown() override
    {
        // The usual name is restored for the tests that follow. The file must be deleted before
        // the folder, since RemoveDirectoryW takes empty folders alone.
        ResetTapiForTest(L"TAPI32.DLL");
        DeleteFileW(m_library.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

    std::wstring m_folder;
    std::wstring m_library;
};

TEST_F(MissingTapiTest, EveryStubAnswersUnavailableAndTheLibraryIsNotLookedForAgain)
{
    HLINEAPP app = 0;
    DWORD lines = 0, version = 0x00020002;
    LINEINITIALIZEEXPARAMS params = {};
    params.dwTotalSize = sizeof params;
    LINEEXTENSIONID extension;
    // The first call finds no library; the ones after it must give the same answer, even with null
    // arguments.
    EXPECT_EQ(kTapiUnavailable, lineInitializeExW(&app, nullptr, nullptr, L"x", &lines, &version, &params));
    EXPECT_EQ(kTapiUnavailable, lineNegotiateAPIVersion(app, 0, 0, version, &version, &extension));
    EXPECT_EQ(kTapiUnavailable, lineGetDevCapsW(app, 0, version, 0, nullptr));
    EXPECT_EQ(kTapiUnavailable, lineGetDevConfigW(0, nullptr, L"comm/datamodem"));
    EXPECT_EQ(kTapiUnavailable, lineShutdown(app));
    uint32_t rate = kUntouched;
    EXPECT_EQ(-1, GetModemRate(&rate));
    EXPECT_EQ(kUntouched, rate);

    wchar_t standIn[MAX_PATH];
    GetModulePath(L"TAPI32", L".dll", standIn);
    // Asserted, because without the copy the lookup below would fail for lack of a file and prove
    // nothing about the remembered failure.
    ASSERT_TRUE(CopyFileW(standIn, m_library.c_str(), FALSE));
    void* entry = &entry;
    EXPECT_EQ(kTapiUnavailable, LoadTapiEntry("lineShutdown", &entry)) << "the library that appeared later is not loaded";
    EXPECT_EQ(nullptr, entry);
}

} // namespace
