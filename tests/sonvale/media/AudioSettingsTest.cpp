/*
 * Checks how settings are read from and written to the current user's part of the registry, as
 * plain integers and strings and through numeric setting codes. Reading tests first store a value
 * through the fixture's helpers and then call the function; writing tests call the function and
 * look at what was stored. Neither side is checked with its own counterpart, so a mistake shared
 * by reader and writer still shows. Several tests rely on starting with the keys absent.
 */
#include "AudioSettings.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const wchar_t* kRecorderPath = L"Software\\Velmar\\RecorderPlayback";
constexpr const wchar_t* kMapperPath = L"Software\\Microsoft\\Multimedia\\Sound Mapper";

class SettingsStoreTest : public RegistryFixture
{
};

// Text to store as a string value, and the number the reader must make of it.
struct IntCase {
    const wchar_t* text;
    int expected;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class ReadRegistryIntTest : public SettingsStoreTest, public ::testing::WithParamInterface<IntCase>
{
};

TEST_P(ReadRegistryIntTest, ParsesTheLeadingNumberOrGivesTheDefault)
{
    SetString(kDorvaneKey, L"value", GetParam().text);
    // The default -77 is no number in any of the texts, so a fallback can't pass for a parsed
    // value.
    EXPECT_EQ(GetParam().expected, ReadRegistryInt(L"Dorvane", L"value", -77));
}

// Leading blanks and a sign are accepted and trailing letters ignored. "abc" and "" have no number
// and give -77, while "0" gives 0: a parsed zero is not taken for a failure.
INSTANTIATE_TEST_SUITE_P(Texts, ReadRegistryIntTest,
                         ::testing::Values(IntCase{L"12", 12}, IntCase{L"12abc", 12}, IntCase{L"  -5", -5},
                                           IntCase{L"abc", -77}, IntCase{L"", -77}, IntCase{L"0", 0}));

TEST_F(SettingsStoreTest, ReadRegistryIntGivesTheDefaultForOtherTypesAndMissingValues)
{
    // The stored 12 differs from the default 3, so a reader that ignored the value's type would be
    // noticed.
    DWORD number = 12;
    SetRaw(kDorvaneKey, L"dword", REG_DWORD, &number, sizeof number);
    EXPECT_EQ(3, ReadRegistryInt(L"Dorvane", L"dword", 3));
    EXPECT_EQ(4, ReadRegistryInt(L"Dorvane", L"missing", 4));
    // 200 digits must give the default 5, not a number built from the first few of them.
    std::wstring longText(200, L'7');
    SetString(kDorvaneKey, L"long", longText);
    EXPECT_EQ(5, ReadRegistryInt(L"Dorvane", L"long", 5));
}

TEST_F(SettingsStoreTest, ReadRegistryIntNeverCreatesTheKey)
{
    EXPECT_EQ(9, ReadRegistryInt(L"Dorvane", L"trace", 9));
    // The return value would be 9 even if the lookup had created the key, so the key itself has to
    // be checked.
    EXPECT_FALSE(KeyExists(kDorvaneKey));
}

TEST_F(SettingsStoreTest, ReadRegistryIntTakesUnterminatedTextSafely)
{
    const wchar_t digits[] = {L'4', L'2', L'4', L'2'}; // no terminator stored
    // Exactly 8 bytes are stored, so the reader has to end the text itself without losing the last
    // digit.
    SetRaw(kDorvaneKey, L"raw", REG_SZ, digits, sizeof digits);
    EXPECT_EQ(4242, ReadRegistryInt(L"Dorvane", L"raw", 0));
}

TEST_F(SettingsStoreTest, WriteRegistryStringStoresTerminatedText)
{
    EXPECT_EQ(0, WriteRegistryString(L"Dorvane", L"Audio_Wizard", L"1"));
    EXPECT_EQ(L"1", GetString(kDorvaneKey, L"Audio_Wizard"));
    // Asks the registry directly, since type and byte count don't show in the text that GetString
    // returns.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kDorvaneKey, 0, KEY_READ, &key));
    DWORD type = 0, bytes = 0;
    RegQueryValueExW(key, L"Audio_Wizard", nullptr, &type, nullptr, &bytes);
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // "1" and its terminator are two wide characters of two bytes each.
    EXPECT_EQ(4u, bytes);
}

TEST_F(SettingsStoreTest, WriteRegistryStringRefusesANullTextAndKeepsTheStoredValue)
{
    EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteRegistryString(L"Dorvane", L"Audio_Wizard", nullptr));
    EXPECT_FALSE(KeyExists(kDorvaneKey)) << "no key is made for a refused write";

    // A stored "7" makes it visible if the refused write cleared or emptied the value.
    ASSERT_EQ(0, WriteRegistryString(L"Dorvane", L"Audio_Wizard", L"7"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteRegistryString(L"Dorvane", L"Audio_Wizard", nullptr));
    EXPECT_EQ(L"7", GetString(kDorvaneKey, L"Audio_Wizard"));
}

// A setting code with the key path and value name it must lead to.
struct CodeCase {
    int code;
    const wchar_t* path;
    const wchar_t* name;
};

class AudioSettingCodeTest : public SettingsStoreTest, public ::testing::WithParamInterface<CodeCase>
{
};

TEST_P(AudioSettingCodeTest, ReadsEachCodeFromItsKeyAndName)
{
    const CodeCase& c = GetParam();
    // Stored by path and name rather than with WriteAudioSetting, which refuses codes 100 and 200
    // and would use the mapping under test.
    SetString(c.path, c.name, L"Speakers (USB)");
    wchar_t buffer[kAudioSettingChars];
    EXPECT_EQ(1, ReadAudioSetting(c.code, buffer));
    EXPECT_EQ(std::wstring(L"Speakers (USB)"), buffer);
    // With no buffer the call only reports whether the setting can be read.
    EXPECT_EQ(1, ReadAudioSetting(c.code, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AudioSettingCodeTest,
    ::testing::Values(CodeCase{100, kMapperPath, L"Record"}, CodeCase{101, kDorvaneKey, L"Record.Device"},
                      CodeCase{102, kDorvaneKey, L"Record.Volume"}, CodeCase{103, kDorvaneKey, L"Record.ID"},
                      CodeCase{200, kMapperPath, L"Playback"}, CodeCase{201, kDorvaneKey, L"Playback.Device"},
                      CodeCase{202, kDorvaneKey, L"Playback.Volume"}, CodeCase{203, kDorvaneKey, L"Playback.ID"},
                      CodeCase{300, kRecorderPath, L"Recorder.CodecName"},
                      CodeCase{301, kRecorderPath, L"Recorder.VoiceDuration"},
                      CodeCase{302, kRecorderPath, L"Recorder.SampleRate"},
                      CodeCase{303, kRecorderPath, L"Recorder.CurrentCodecName"}));

TEST_F(SettingsStoreTest, ReadAudioSettingRefusesMissingUnknownAndForeignValues)
{
    // The old content must be gone after a failed read, so a caller never sees "stale" as a
    // setting.
    wchar_t buffer[kAudioSettingChars] = L"stale";
    EXPECT_EQ(0, ReadAudioSetting(101, buffer));
    EXPECT_EQ(std::wstring(L""), buffer);
    SetString(kDorvaneKey, L"Record.Device", L"Mic");
    // The key now exists and holds a value, so this refusal is due to the unknown code 104.
    EXPECT_EQ(0, ReadAudioSetting(104, buffer));
    DWORD number = 5;
    SetRaw(kDorvaneKey, L"Record.Volume", REG_DWORD, &number, sizeof number);
    EXPECT_EQ(0, ReadAudioSetting(102, buffer));
    EXPECT_EQ(0, ReadAudioSetting(102, nullptr));
}

TEST_F(SettingsStoreTest, ReadAudioSettingOfAValueLongerThan260BytesGivesAnEmptyString)
{
    SetString(kDorvaneKey, L"Record.Device", std::wstring(130, L'm')); // 262 bytes with the terminator
    wchar_t buffer[kAudioSettingChars];
    // Without a terminator in the buffer beforehand, the empty string can only come from the call.
    std::wmemset(buffer, L'#', kAudioSettingChars);
    EXPECT_EQ(0, ReadAudioSetting(101, buffer));
    EXPECT_EQ(std::wstring(L""), buffer);
}

TEST_F(SettingsStoreTest, ReadAudioSettingAlwaysTerminates)
{
    // 129 characters without a stored terminator: the buffer still ends in one.
    std::wstring text(129, L'q');
    SetRaw(kDorvaneKey, L"Record.Device", REG_SZ, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    wchar_t buffer[kAudioSettingChars + 4];
    // With '#' everywhere, the comparison holds only if a terminator is written right after the
    // 129th character.
    std::wmemset(buffer, L'#', kAudioSettingChars + 4);
    EXPECT_EQ(1, ReadAudioSetting(101, buffer));
    EXPECT_EQ(text, buffer);

    // 130 characters without a terminator cannot be kept terminated: refused.
    std::wstring full(130, L'r');
    SetRaw(kDorvaneKey, L"Record.Device", REG_SZ, full.data(), static_cast<DWORD>(full.size() * sizeof(wchar_t)));
    EXPECT_EQ(0, ReadAudioSetting(101, buffer));
    EXPECT_EQ(std::wstring(L""), buffer);
}

TEST_F(SettingsStoreTest, WriteAudioSettingWritesOnlyWritableCodes)
{
    // 100 and 200 can be read but not written; 999 is unknown. All three must leave the registry
    // as it was, under both keys.
    EXPECT_EQ(0, WriteAudioSetting(100, L"Mic"));
    EXPECT_EQ(0, WriteAudioSetting(200, L"Speaker"));
    EXPECT_EQ(0, WriteAudioSetting(999, L"x"));
    EXPECT_FALSE(KeyExists(kMapperPath));
    EXPECT_EQ(L"<missing>", GetString(kDorvaneKey, L"Record"));

    EXPECT_EQ(1, WriteAudioSetting(101, L"USB Mic"));
    EXPECT_EQ(L"USB Mic", GetString(kDorvaneKey, L"Record.Device"));
}

TEST_F(SettingsStoreTest, WriteAudioSettingCreatesTheRecorderKey)
{
    // The key must be absent here, or the writes below would not prove that it gets created.
    ASSERT_FALSE(KeyExists(kRecorderPath));
    EXPECT_EQ(1, WriteAudioSetting(301, L"30"));
    EXPECT_EQ(L"30", GetString(kRecorderPath, L"Recorder.VoiceDuration"));
    // Leading blanks belong to the text and must be stored unchanged.
    EXPECT_EQ(1, WriteAudioSetting(302, L"   8 KHz (default)"));
    EXPECT_EQ(L"   8 KHz (default)", GetString(kRecorderPath, L"Recorder.SampleRate"));
}

} // namespace
