// The preferences blob in both forms, against the scripted driver: what a
// host document holds is checked before it becomes the selection.
#include "FakePrinter.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<char>;

// Builds preference blobs byte by byte and checks what SetPrintPrefs makes of them, what
// GetPrintPrefs writes, and how SetDevMode exchanges a DEVMODE with the driver. A blob is three
// terminated names (device, driver, output), the DEVMODE with its private bytes, and in the newer
// form a marker byte 1 and a validity flag. DevModeBytes makes the DEVMODE part, Blob joins it to
// the names, and tests append the two tail bytes themselves. The outcome is read from the global
// names, validHPrnDevMode and the handle hPrnDevMode, which DefaultPrinter sets back to the
// installed printer.
Bytes Blob(const std::string& device, const std::string& driver, const std::string& output, const Bytes& devMode)
{
    Bytes blob;
    for (const std::string* name : {&device, &driver, &output}) {
        blob.insert(blob.end(), name->begin(), name->end());
        blob.push_back('\0');
    }
    blob.insert(blob.end(), devMode.begin(), devMode.end());
    return blob;
}

// Makes exactly size + extra bytes, even where dmSize is wrong on purpose. The default driver
// version 7 is the scripted driver's, so a DEVMODE made without the last argument counts as
// matching.
Bytes DevModeBytes(WORD size, WORD extra, WORD driverVersion = 7)
{
    // The buffer starts with room for a whole DEVMODEA because the fields below are written even
    // when size is 0; the resize at the end cuts it down.
    Bytes bytes(std::max<size_t>(size + extra, sizeof(DEVMODEA)));
    auto* devMode = reinterpret_cast<DEVMODEA*>(bytes.data());
    lstrcpyA(reinterpret_cast<char*>(devMode->dmDeviceName), "Other PS");
    devMode->dmSpecVersion = 0x401;
    devMode->dmDriverVersion = driverVersion;
    devMode->dmSize = size;
    devMode->dmDriverExtra = extra;
    devMode->dmOrientation = DMORIENT_LANDSCAPE;
    bytes.resize(size + extra);
    return bytes;
}

class PrintPrefsTest : public FakePrinterTest
{
protected:
    // Copies the handle's full size, so surplus bytes behind the DEVMODE would show in a
    // comparison.
    Bytes Stored() { return Bytes(*hPrnDevMode, *hPrnDevMode + BMGetHandleSize(hPrnDevMode)); }
    bool Set(const Bytes& blob) { return SetPrintPrefs(static_cast<int>(blob.size()), blob.data()); }
    void ExpectDefaultPrinter()
    {
        EXPECT_STREQ("Fake PS", deviceName);
        EXPECT_STREQ("fakedrv", driverName);
        EXPECT_TRUE(validHPrnDevMode);
    }
};

TEST_F(PrintPrefsTest, AnInvalidDevModeGivesNamesZeroBytesAndTheFlag)
{
    validHPrnDevMode = false;
    int length = -1;
    char* blob = nullptr;
    ASSERT_TRUE(GetPrintPrefs(&length, &blob));
    // The DEVMODE part is not left out when it is invalid: its place is filled with zero bytes, so
    // the tail, marker 1 and flag 0, still follows a full structure.
    Bytes expected = Blob("Fake PS", "fakedrv", "FILE:", Bytes(sizeof(DEVMODEA), 0));
    expected.push_back(1);
    expected.push_back(0);
    ASSERT_EQ(expected.size(), static_cast<size_t>(length));
    EXPECT_EQ(expected, Bytes(blob, blob + length));
    // The blob belongs to the caller, who frees it with BMKillPtr.
    BMKillPtr(blob);
    EXPECT_FALSE(GetPrintPrefs(nullptr, &blob));
}

TEST_F(PrintPrefsTest, ABlobRoundTripsNamesDevModeAndValidity)
{
    Bytes devMode = DevModeBytes(sizeof(DEVMODEA), 12);
    // Marks the last of the 12 private bytes; a copy that stopped at dmSize would lose it.
    devMode[sizeof(DEVMODEA) + 11] = 0x77;
    Bytes blob = Blob("Other PS", "otherdrv", "LPT1:", devMode);
    blob.push_back(1);
    blob.push_back(1);
    ASSERT_TRUE(Set(blob));
    EXPECT_STREQ("Other PS", deviceName);
    EXPECT_STREQ("otherdrv", driverName);
    EXPECT_STREQ("LPT1:", outputName);
    EXPECT_TRUE(validHPrnDevMode);
    EXPECT_EQ(devMode, Stored()) << "the handle holds exactly the DEVMODE";

    int length = 0;
    char* again = nullptr;
    ASSERT_TRUE(GetPrintPrefs(&length, &again));
    EXPECT_EQ(blob, Bytes(again, again + length));
    BMKillPtr(again);
}

TEST_F(PrintPrefsTest, BlobForms)
{
    const WORD base = sizeof(DEVMODEA);
    auto withTail = [](Bytes blob, std::initializer_list<char> tail) {
        blob.insert(blob.end(), tail);
        return blob;
    };
    // Without a tail the DEVMODE is taken as valid. With one, the flag decides, but a driver
    // version of 9 against the installed 7 makes it invalid all the same. A printer that is not
    // installed still returns true and selects the default with a valid DEVMODE. Malformed blobs
    // return false and end at the default too.
    const struct {
        const char* what;
        Bytes blob;
        bool result;
        const char* device; // the selection afterwards
        bool valid;
    } cases[] = {
        {"older form", Blob("Other PS", "d", "o", DevModeBytes(base, 4)), true, "Other PS", true},
        {"marked invalid", withTail(Blob("Other PS", "d", "o", DevModeBytes(base, 0)), {1, 0}), true, "Other PS", false},
        {"other driver version", withTail(Blob("Other PS", "d", "o", DevModeBytes(base, 0, 9)), {1, 1}), true, "Other PS",
         false},
        {"not installed", withTail(Blob("Gone PS", "d", "o", DevModeBytes(base, 0)), {1, 1}), true, "Fake PS", true},
        {"dmSize 0 with bytes behind", withTail(Blob("Other PS", "d", "o", DevModeBytes(0, 200)), {1, 1}), false,
         "Fake PS", true},
        {"dmSize below the structure", Blob("Other PS", "d", "o", withTail(DevModeBytes(100, 100), {})), false, "Fake PS",
         true},
        {"DEVMODE part too short", Blob("Other PS", "d", "o", Bytes(100, 0)), false, "Fake PS", true},
        {"wrong marker", withTail(Blob("Other PS", "d", "o", DevModeBytes(base, 0)), {2, 1}), false, "Fake PS", true},
        {"bytes after the flag", withTail(Blob("Other PS", "d", "o", DevModeBytes(base, 0)), {1, 1, 0}), false, "Fake PS",
         true},
        {"driver name runs off the end", Bytes{'O', 't', 'h', 'e', 'r', ' ', 'P', 'S', 0, 'd', 'r'}, false, "Fake PS",
         true},
    };
    for (const auto& c : cases) {
        // Each case starts from the default, so no case depends on the one before it.
        DefaultPrinter();
        EXPECT_EQ(c.result, Set(c.blob)) << c.what;
        EXPECT_STREQ(c.device, deviceName) << c.what;
        EXPECT_EQ(c.valid, validHPrnDevMode) << c.what;
        // Even a DEVMODE marked invalid leaves a full structure in the handle, which other code
        // reads through a DEVMODEA pointer.
        EXPECT_GE(BMGetHandleSize(hPrnDevMode), sizeof(DEVMODEA)) << c.what;
    }
}

TEST_F(PrintPrefsTest, ABlobTooShortForTheDeviceNameChangesNothingButALongNameTakesTheDefault)
{
    // Moves away from the default first; otherwise "nothing changed" and "default selected" would
    // look alike.
    ASSERT_TRUE(Set(Blob("Other PS", "d", "o", DevModeBytes(sizeof(DEVMODEA), 4))));
    ASSERT_STREQ("Other PS", deviceName);
    Bytes before = Stored();
    Bytes unterminated{'O', 't', 'h', 'e', 'r'};
    EXPECT_FALSE(Set(unterminated));
    EXPECT_FALSE(SetPrintPrefs(0, "x"));
    EXPECT_FALSE(SetPrintPrefs(5, nullptr));
    EXPECT_STREQ("Other PS", deviceName);
    EXPECT_EQ(before, Stored());

    const struct {
        // 256 letters take 257 bytes with the terminator. Both blobs are well formed and fail on
        // the length of a name alone.
        const char* what;
        Bytes blob;
    } tooLong[] = {{"device name", Blob(std::string(256, 'n'), "d", "o", DevModeBytes(sizeof(DEVMODEA), 0))},
                   {"output name", Blob("Other PS", "d", std::string(300, 'o'), DevModeBytes(sizeof(DEVMODEA), 0))}};
    for (const auto& c : tooLong) {
        ASSERT_TRUE(Set(Blob("Other PS", "d", "o", DevModeBytes(sizeof(DEVMODEA), 4))));
        EXPECT_FALSE(Set(c.blob)) << c.what;
        ExpectDefaultPrinter();
    }
}

TEST_F(PrintPrefsTest, TheDriverAnswersSetDevModeInABufferOfItsOwnSize)
{
    constexpr size_t kHostTail = 16;
    Bytes shorter = DevModeBytes(sizeof(DEVMODEA), 0); // the driver's own is 8 bytes longer
    // The filler stands where a host's own data would follow its DEVMODE, and is compared after
    // the call.
    shorter.resize(sizeof(DEVMODEA) + kHostTail, '\x7E');
    // Taken only after the resize, which may move the bytes.
    auto* devMode = reinterpret_cast<DEVMODEA*>(shorter.data());
    EXPECT_FALSE(SetDevMode(devMode)) << "no open printer";
    PrOpen();
    m_fake.driverChangesResolution = true;
    devMode->dmYResolution = 300;
    ASSERT_TRUE(SetDevMode(devMode));
    // The script answers 301 to the 300 asked for, so the value must have come back from the
    // driver.
    EXPECT_EQ(301, devMode->dmYResolution) << "the driver's answer comes back";
    // The driver's DEVMODE has 8 private bytes, but the caller's sizes stay as they were, since
    // they describe how much room the caller has.
    EXPECT_EQ(sizeof(DEVMODEA), devMode->dmSize);
    EXPECT_EQ(0, devMode->dmDriverExtra);
    EXPECT_EQ(Bytes(kHostTail, '\x7E'), Bytes(shorter.end() - kHostTail, shorter.end()))
        << "nothing written past the caller's DEVMODE";

    Bytes own = DevModeBytes(sizeof(DEVMODEA), 8);
    ASSERT_TRUE(SetDevMode(reinterpret_cast<DEVMODEA*>(own.data())));
    EXPECT_EQ(0x5A, own[sizeof(DEVMODEA) + 3]) << "a DEVMODE of the driver's size gets its private bytes";
    m_fake.driverRefusesDevMode = true;
    EXPECT_FALSE(SetDevMode(reinterpret_cast<DEVMODEA*>(own.data())));
    PrClose();
}

TEST_F(PrintPrefsTest, ANameTooLongInTheSystemsBlockClearsTheNames)
{
    m_fake.installed = {std::string(260, 'p')};
    // A name that does not fit is not cut: a shortened name would select no printer or a wrong
    // one.
    DefaultPrinter();
    EXPECT_STREQ("", deviceName);
    EXPECT_STREQ("", driverName);
}

} // namespace
