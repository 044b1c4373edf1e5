// The controller base's bindings as the outside libraries see them: what the
// rate manager was told, the bandwidth read from a scripted modem, and the
// crypto library loaded by name.
#include "AudioResources.h"
#include "CtrlBaseTestSupport.h"
#include "Lockwen.h"
#include "QuandleTestHooks.h"
#include "RegistryFixture.h"
#include "TapiScriptClient.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <type_traits>
#include <vector>

// Drives a TestAudioCtrl against scripted doubles and checks what reaches the outside libraries.
// The fixture resets the telephony script and the rate manager's counters before it builds the
// controller, and TearDown destroys the instance before the controller goes. Bandwidth tests
// script a modem line, let GetModemBandwidth read it, create the instance, then feed speaker
// counts to AdjustModemBandwidth and compare the logged calls. Crypto tests load a library by
// path, run data through its two entries and check that the library is out of the process again
// afterwards. Success is 1 from the create, destroy and load methods but 0 from MMInitAudioEx and
// UnInitialize.
static_assert(std::is_same<decltype(&CryptoDataEx), PCryptDataExFunc>::value, "the controller's view of the entry");
// Calls through a function pointer obtained by name are not checked by the compiler, so a changed
// signature has to stop the build here. decltype does not evaluate its operand, so naming the
// functions creates no link to the library; the tests that expect it to be unloaded depend on
// that.
static_assert(std::is_same<decltype(&Free), PCryptFreeFunc>::value, "the controller's view of the entry");

// Stays outside the unnamed namespace so that the comparison inside std::vector finds it by
// argument-dependent lookup; the same holds for PrintTo below and GoogleTest's failure output.
bool operator==(const QuandleCall& a, const QuandleCall& b)
{
    return a.instance == b.instance && a.id == b.id && a.value == b.value;
}

void PrintTo(const QuandleCall& call, std::ostream* os)
{
    *os << "{instance " << call.instance << ", " << call.id << ", " << call.value << "}";
}

namespace {

using Calls = std::vector<QuandleCall>;

// Asks twice: the call with a null buffer gives the number of logged calls, which sizes the vector
// for the call that fills it. Reading does not empty the log, so a later result in the same test
// still holds the earlier calls.
Calls RateManagerCalls()
{
    Calls calls(QuandleTest_Calls(nullptr, 0));
    QuandleTest_Calls(calls.data(), static_cast<int>(calls.size()));
    return calls;
}

class ClientCtrlBaseTest : public RegistryFixture
{
protected:
    // Loaded() comes first because every scripted line would be pointless against the real
    // telephony library. The rate manager is reset for each test since Instance() expects the
    // first instance made to carry serial 1.
    void SetUp() override
    {
        RegistryFixture::SetUp();
        ASSERT_TRUE(m_tapi.Loaded()) << "the system's telephony library was loaded in place of the stand-in";
        m_tapi.Reset();
        QuandleTest_Reset();
        m_ctrl = std::make_unique<TestAudioCtrl>(nullptr);
    }
    void TearDown() override
    {
        // Runs whether or not the test made an instance or has already destroyed it, so
        // DestroyArmInstance must accept being called with nothing to destroy.
        m_ctrl->DestroyArmInstance();
        m_ctrl.reset();
        RegistryFixture::TearDown();
    }
    // One modem line whose configuration reports the given rates.
    void ScriptModem(DWORD baudRate, DWORD negotiatedRate, DWORD settingsBytes)
    {
        std::vector<uint8_t> config = ModemConfig(baudRate, negotiatedRate, settingsBytes);
        TapiScriptLine line = {L"Unimodem modem", config.data(), static_cast<uint32_t>(config.size()), 0, 0, 0, 0, 0};
        m_tapi.AddLine(line);
    }
    // The first instance's serial number in this test.
    uint32_t Instance() const { return 1; }

    TapiScriptClient m_tapi;
    std::unique_ptr<TestAudioCtrl> m_ctrl;
};

TEST_F(ClientCtrlBaseTest, InstanceIsCreatedOnceForTheConference)
{
    TraceCapture trace;
    EXPECT_EQ(1, m_ctrl->CreateArmInstance(7071));
    EXPECT_EQ(1, m_ctrl->CreateArmInstance(7071));
    EXPECT_EQ(1, QuandleTest_ProvidersCreated());
    EXPECT_EQ(1, QuandleTest_InstancesCreated());
    EXPECT_EQ(7071u, QuandleTest_LastConferenceId());
    EXPECT_TRUE(trace.Contains("create arm instances success"));
}

// The two refusals fail at different depths. A refused provider leaves nothing behind, while a
// refused instance leaves a provider that the next attempt reuses, so the provider count stays at
// 1 through the final success.
TEST_F(ClientCtrlBaseTest, ProviderOrInstanceRefusedReportsFailureAndIsTriedAgain)
{
    QuandleTest_FailProviders(1);
    EXPECT_EQ(0, m_ctrl->CreateArmInstance(5));
    QuandleTest_FailProviders(0);
    QuandleTest_FailInstances(1);
    EXPECT_EQ(0, m_ctrl->CreateArmInstance(5));
    EXPECT_EQ(1, QuandleTest_ProvidersCreated());
    QuandleTest_FailInstances(0);
    EXPECT_EQ(1, m_ctrl->CreateArmInstance(5));
    EXPECT_EQ(1, QuandleTest_ProvidersCreated()) << "the provider made before is used";
    EXPECT_EQ(1, QuandleTest_InstancesCreated());
}

TEST_F(ClientCtrlBaseTest, DestroyLiftsTheCapAndNothingCallsTheReleasedInstance)
{
    ASSERT_EQ(1, m_ctrl->CreateArmInstance(5));
    EXPECT_EQ(1, m_ctrl->DestroyArmInstance());
    // The cap is lifted by sending 2400, the same figure GetModemBandwidth gives when it finds no
    // usable rate. This has to reach the instance before its release, and the log holds no
    // AUTO_RATE call with it.
    EXPECT_EQ((Calls{{Instance(), QUANDLE_PARAM_SEND_BANDWIDTH, 2400}}), RateManagerCalls());
    EXPECT_EQ(0, QuandleTest_LiveInstances());

    TraceCapture trace;
    int last = 0;
    EXPECT_EQ(0, m_ctrl->AdjustModemBandwidth(1, &last, 2, CTRL_KIND_AUDIO));
    EXPECT_TRUE(trace.Contains("arm do not create , can not adjust"));
    // Still the single call from the destroy, which shows that the refused adjustment sent
    // nothing.
    EXPECT_EQ(1u, RateManagerCalls().size());

    EXPECT_EQ(1, m_ctrl->CreateArmInstance(6));
    EXPECT_EQ(2, QuandleTest_ProvidersCreated()) << "a new start makes a new provider";
    EXPECT_EQ(2, QuandleTest_InstancesCreated());
}

// Here the release comes from the rate manager's side, not from DestroyArmInstance. The controller
// must drop its pointer at that moment: the adjustment returns 0 with no call logged, and the next
// CreateArmInstance builds both a provider and an instance instead of reporting the old one as
// present.
TEST_F(ClientCtrlBaseTest, InstanceReleasedByTheRateManagerIsForgottenAndMadeAnew)
{
    ASSERT_EQ(1, m_ctrl->CreateArmInstance(5));
    EXPECT_EQ(1, QuandleTest_ReleaseInstances(3));
    int last = 0;
    EXPECT_EQ(0, m_ctrl->AdjustModemBandwidth(1, &last, 1, CTRL_KIND_AUDIO));
    EXPECT_TRUE(RateManagerCalls().empty());

    EXPECT_EQ(1, m_ctrl->CreateArmInstance(5));
    EXPECT_EQ(2, QuandleTest_ProvidersCreated());
    EXPECT_EQ(2, QuandleTest_InstancesCreated());
    EXPECT_EQ(1, m_ctrl->DestroyArmInstance());
    EXPECT_EQ(0, QuandleTest_LiveInstances());
}

// One row of speaker counts with the caps they lead to. The lists may differ in length, because a
// count equal to the previous one produces no cap; counts must not be empty, since the test reads
// its last element.
struct BandwidthCase {
    const char* name;
    int kind;
    std::vector<int> counts;     // other speakers, as speaker PDUs report them in turn
    std::vector<int> bandwidths; // the caps the rate manager is given, in order
};

void PrintTo(const BandwidthCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModemBandwidthTest : public ClientCtrlBaseTest, public ::testing::WithParamInterface<BandwidthCase>
{
};

// A 56 kbit/s modem: the cap is what the other speakers leave of it.
TEST_P(ModemBandwidthTest, CapFollowsTheNumberOfOtherSpeakers)
{
    const BandwidthCase& c = GetParam();
    ScriptModem(115200, 56000, sizeof(MODEMSETTINGS));
    ASSERT_EQ(1, m_ctrl->GetModemBandwidth(&m_ctrl->m_fModemBandwidth));
    ASSERT_EQ(1, m_ctrl->CreateArmInstance(9));
    // Carries the last applied count from one adjustment to the next. Starting at 0 is what makes
    // a first count of 0 no change, so that row expects an empty log.
    int last = 0;
    for (int count : c.counts)
        m_ctrl->AdjustModemBandwidth(1, &last, count, c.kind);
    Calls expected;
    for (int bandwidth : c.bandwidths) {
        // Each accepted change is a pair of calls in fixed order: automatic rate is set to 0, then
        // the cap is sent.
        expected.push_back({Instance(), QUANDLE_PARAM_AUTO_RATE, 0});
        expected.push_back({Instance(), QUANDLE_PARAM_SEND_BANDWIDTH, bandwidth});
    }
    EXPECT_EQ(expected, RateManagerCalls());
    EXPECT_EQ(c.counts.back(), last);
}

// Repeats are judged by the count and not by the cap: audio counts 3, 4 and 6 all give 9, yet each
// sends its own pair of calls, while 2, 2, 2 sends one. A return to 0 speakers gives the full 56
// back. Hybrid leaves less for the same count, 26 against 36 with one other speaker.
INSTANTIATE_TEST_SUITE_P(
    Speakers, ModemBandwidthTest,
    ::testing::Values(BandwidthCase{"Audio", CTRL_KIND_AUDIO, {1, 2, 3, 4, 6, 0}, {36, 24, 9, 9, 9, 56}},
                      BandwidthCase{"Hybrid", CTRL_KIND_HYBRID, {1, 2, 3, 4, 0}, {26, 6, 5, 5, 56}},
                      BandwidthCase{"SameCountTwiceAdjustsOnce", CTRL_KIND_AUDIO, {2, 2, 2}, {24}},
                      BandwidthCase{"FirstCountOfNoneIsNoChange", CTRL_KIND_AUDIO, {0}, {}}),
    [](const ::testing::TestParamInfo<BandwidthCase>& info) { return std::string(info.param.name); });

// The first argument, 0 here, says there is no modem. The count of 3 must then leave last at 0, so
// it is not recorded as applied.
TEST_F(ClientCtrlBaseTest, NoModemAdjustsNothing)
{
    ASSERT_EQ(1, m_ctrl->CreateArmInstance(9));
    int last = 0;
    EXPECT_EQ(0, m_ctrl->AdjustModemBandwidth(0, &last, 3, CTRL_KIND_AUDIO));
    EXPECT_EQ(0, last);
    EXPECT_TRUE(RateManagerCalls().empty());
}

// 9600 bit/s reads as 9.6. With one other speaker the cap stops at 5, and with none it becomes 9,
// because the cap is a whole number and the fraction is dropped.
TEST_F(ClientCtrlBaseTest, SlowModemIsNeverCappedBelowTheFloorWhileOthersSpeak)
{
    ScriptModem(9600, 9600, sizeof(MODEMSETTINGS));
    m_ctrl->GetModemBandwidth(&m_ctrl->m_fModemBandwidth);
    ASSERT_EQ(1, m_ctrl->CreateArmInstance(9));
    int last = 0;
    m_ctrl->AdjustModemBandwidth(1, &last, 1, CTRL_KIND_AUDIO);
    m_ctrl->AdjustModemBandwidth(1, &last, 0, CTRL_KIND_AUDIO);
    EXPECT_EQ((Calls{{Instance(), QUANDLE_PARAM_AUTO_RATE, 0},
                     {Instance(), QUANDLE_PARAM_SEND_BANDWIDTH, 5},
                     {Instance(), QUANDLE_PARAM_AUTO_RATE, 0},
                     {Instance(), QUANDLE_PARAM_SEND_BANDWIDTH, 9}}),
              RateManagerCalls());
}

// A scripted line and the bandwidth expected from it, in thousands of bits per second. When modem
// is false no line is added and the three numbers after it are unused.
struct ModemCase {
    const char* name;
    bool modem;
    DWORD baudRate;
    DWORD negotiatedRate;
    DWORD settingsBytes;
    float bandwidth;
};

void PrintTo(const ModemCase& c, std::ostream* os)
{
    *os << c.name;
}

class DetectedBandwidthTest : public ClientCtrlBaseTest, public ::testing::WithParamInterface<ModemCase>
{
};

TEST_P(DetectedBandwidthTest, ComesFromTheModemLineOrTheDefault)
{
    const ModemCase& c = GetParam();
    if (c.modem)
        ScriptModem(c.baudRate, c.negotiatedRate, c.settingsBytes);
    // Starts at a value no row expects, so a call that returns 1 without writing the result still
    // fails.
    float bandwidth = -1;
    EXPECT_EQ(1, m_ctrl->GetModemBandwidth(&bandwidth));
    EXPECT_FLOAT_EQ(c.bandwidth, bandwidth);
}

// The presence of the modem settings decides which rate counts. With them the negotiated rate is
// used, 56000 giving 56.0, and a negotiated 0 falls to 2400 even though the port rate is 115200.
// With 0 settings bytes the port rate itself is taken, 115200 giving 115.2.
INSTANTIATE_TEST_SUITE_P(
    Lines, DetectedBandwidthTest,
    ::testing::Values(ModemCase{"NegotiatedRate", true, 115200, 56000, sizeof(MODEMSETTINGS), 56.0f},
                      ModemCase{"PortRateWithoutModemSettings", true, 115200, 0, 0, 115.2f},
                      ModemCase{"RateZeroTakesTheDefault", true, 115200, 0, sizeof(MODEMSETTINGS), 2400.0f},
                      ModemCase{"NoModemTakesTheDefault", false, 0, 0, 0, 2400.0f}),
    [](const ::testing::TestParamInfo<ModemCase>& info) { return std::string(info.param.name); });

// ---- End-to-end crypto ----

using Bytes = std::vector<unsigned char>;

// One CryptoDataEx call as the voice path makes it (cipher 1, up to 512 bytes).
Bytes CallCrypt(PCryptDataExFunc crypt, PCryptFreeFunc release, const Bytes& data, const Bytes& key, int mode)
{
    // Null and 0 beforehand make a call that writes nothing come back as an empty result. The
    // return value of crypt is not looked at, so emptiness is how callers see a refusal.
    unsigned char* output = nullptr;
    int length = 0;
    crypt(data.data(), static_cast<int>(data.size()), key.data(), static_cast<int>(key.size()), mode, &output,
          &length, 1, 512);
    Bytes result;
    if (output && length > 0)
        result.assign(output, output + length);
    // The buffer comes from the library and goes back through the library's own free entry, after
    // its bytes have been copied into result.
    release(output);
    return result;
}

TEST_F(ClientCtrlBaseTest, CryptoLibraryEncryptsAndRefusesAChangedPackage)
{
    HMODULE module = nullptr;
    PCryptDataExFunc crypt = nullptr;
    PCryptFreeFunc release = nullptr;
    ASSERT_EQ(1, m_ctrl->CreateE2ECrypt(&module, &crypt, &release));
    ASSERT_NE(nullptr, module);
    ASSERT_NE(nullptr, crypt);
    ASSERT_NE(nullptr, release);

    const Bytes key = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Bytes payload = {0x80, 0x04, 0x00, 0x07, 0x00, 0x00, 0x01, 0x40, 0xCF, 0x89, 0x27, 0x77, 1, 2, 3, 4, 5};
    Bytes sealed = CallCrypt(crypt, release, payload, key, 1);
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(payload, CallCrypt(crypt, release, sealed, key, 0));
    // Flips one bit in the middle of the package. Decrypting must then give no bytes at all, not a
    // damaged payload.
    sealed[sealed.size() / 2] ^= 0x20;
    EXPECT_TRUE(CallCrypt(crypt, release, sealed, key, 0).empty()) << "a changed byte gives nothing to play";

    EXPECT_EQ(1, m_ctrl->DestroyE2ECrypt(&module, &crypt, &release));
    EXPECT_EQ(nullptr, module);
    EXPECT_EQ(nullptr, crypt);
    EXPECT_EQ(nullptr, release);
    // GetModuleHandleW finds a module only while it is loaded and adds no reference, so null shows
    // that the last reference was given up.
    EXPECT_EQ(nullptr, GetModuleHandleW(L"Lockwen.dll"));
}

struct CryptLibraryCase {
    const char* name;
    const wchar_t* file;
    const char* trace;
};

void PrintTo(const CryptLibraryCase& c, std::ostream* os)
{
    *os << c.name;
}

class CryptLibraryTest : public ClientCtrlBaseTest, public ::testing::WithParamInterface<CryptLibraryCase>
{
};

TEST_P(CryptLibraryTest, MissingLibraryOrEntryFailsWithNothingKept)
{
    const CryptLibraryCase& c = GetParam();
    wchar_t path[MAX_PATH];
    GetModulePath(c.file, L"", path);
    // The three outputs start out non-null, so finding null afterwards proves that the failing
    // load cleared them and did not merely leave them alone.
    HMODULE module = reinterpret_cast<HMODULE>(1);
    PCryptDataExFunc crypt = reinterpret_cast<PCryptDataExFunc>(1);
    PCryptFreeFunc release = reinterpret_cast<PCryptFreeFunc>(1);
    TraceCapture trace;
    EXPECT_EQ(0, m_ctrl->LoadE2ECrypt(path, &module, &crypt, &release));
    EXPECT_EQ(nullptr, module);
    EXPECT_EQ(nullptr, crypt);
    EXPECT_EQ(nullptr, release);
    EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
    EXPECT_EQ(nullptr, GetModuleHandleW(c.file)) << "the library is not kept loaded";
}

// The first row fails at loading, the other two at looking up an entry in a library that did load
// and must be freed again. The load error names Lockwen.dll whatever path was passed, so the
// expected text does not follow the file column.
INSTANTIATE_TEST_SUITE_P(
    Libraries, CryptLibraryTest,
    ::testing::Values(CryptLibraryCase{"NoLibrary", L"NoSuchCrypto.dll", "load Lockwen.dll error"},
                      CryptLibraryCase{"NoFreeEntry", L"LockwenWithoutFree.dll", "ERROR, CMMClientCtrlImpl::CreateE2ECrypt()"},
                      CryptLibraryCase{"NoCryptEntry", L"Pellar.dll", "ERROR, CMMClientCtrlImpl::CreateE2ECrypt()"}),
    [](const ::testing::TestParamInfo<CryptLibraryCase>& info) { return std::string(info.param.name); });

// Goes through the public start and stop, not the single helpers. A key given to MMInitAudioEx is
// enough to load the crypto library, and one UnInitialize must both unload it and destroy the rate
// manager instance, including the 2400 that lifts the cap.
TEST_F(ClientCtrlBaseTest, SessionKeyLoadsTheCryptoAndTeardownReleasesEverything)
{
    const uint8_t key[] = {9, 8, 7, 6};
    EXPECT_EQ(0, m_ctrl->MMInitAudioEx(nullptr, nullptr, nullptr, 0, nullptr, 0, 1, 2, 3, 1, key, sizeof key));
    EXPECT_NE(nullptr, m_ctrl->m_hCrypt);
    EXPECT_NE(nullptr, m_ctrl->m_pfnCryptDataEx);
    ASSERT_EQ(1, m_ctrl->CreateArmInstance(3));

    EXPECT_EQ(0, m_ctrl->UnInitialize(0));
    EXPECT_EQ(nullptr, m_ctrl->m_hCrypt);
    EXPECT_EQ(nullptr, m_ctrl->m_pfnCryptDataEx);
    EXPECT_EQ(nullptr, m_ctrl->m_pfnCryptFree);
    EXPECT_EQ(nullptr, GetModuleHandleW(L"Lockwen.dll"));
    EXPECT_EQ(0, QuandleTest_LiveInstances());
    EXPECT_EQ((Calls{{Instance(), QUANDLE_PARAM_SEND_BANDWIDTH, 2400}}), RateManagerCalls());
}

// Without a key nothing is loaded; when the host asked for encryption all the
// same, it is told (and the voice path then sends nothing).
TEST_F(ClientCtrlBaseTest, NoSessionKeyLoadsNoCrypto)
{
    for (uint32_t appEncryption : {0u, 1u}) {
        SCOPED_TRACE(appEncryption);
        m_ctrl = std::make_unique<TestAudioCtrl>(nullptr);
        // Without a key the result depends on the encryption flag alone: 0 gives 0 and 1 gives -1.
        // The library stays unloaded in both rounds, and each round has its own controller so that
        // nothing carries over.
        EXPECT_EQ(appEncryption ? -1 : 0,
                  m_ctrl->MMInitAudioEx(nullptr, nullptr, nullptr, 0, nullptr, 0, 1, 2, 3, appEncryption, nullptr, 0));
        EXPECT_EQ(nullptr, m_ctrl->m_hCrypt);
        EXPECT_EQ(nullptr, GetModuleHandleW(L"Lockwen.dll"));
    }
}

} // namespace
