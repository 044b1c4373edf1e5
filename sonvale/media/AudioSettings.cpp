/*
 * Reads and writes settings as text in the current user's registry, by two routes. The named route
 * joins a subkey to the common root, and its integer functions convert to and from decimal text.
 * The coded route looks the code up in a table for its value name and write permission, then picks
 * one of three keys. Reads on both routes open existing keys and pass fetched text through
 * QueryTerminatedString, while writes create the key when it is missing.
 */
#include "AudioSettings.h"
#include "AudioStrings.h"
#include "AudioTrace.h"

#include <windows.h>
#include <cstdio>
#include <cwchar>

namespace {

// One row of the code table. The writable flag is checked by WriteAudioSetting alone; reading
// ignores it.
struct SettingName {
    int code;
    const wchar_t* name;
    bool writable;
};

const SettingName kSettingNames[] = {
    {SETTING_RECORD, L"Record", false},
    {SETTING_RECORD_DEVICE, L"Record.Device", true},
    {SETTING_RECORD_VOLUME, L"Record.Volume", true},
    {SETTING_RECORD_ID, L"Record.ID", true},
    {SETTING_PLAYBACK, L"Playback", false},
    {SETTING_PLAYBACK_DEVICE, L"Playback.Device", true},
    {SETTING_PLAYBACK_VOLUME, L"Playback.Volume", true},
    {SETTING_PLAYBACK_ID, L"Playback.ID", true},
    {SETTING_RECORDER_CODEC, L"Recorder.CodecName", true},
    {SETTING_RECORDER_DURATION, L"Recorder.VoiceDuration", true},
    {SETTING_RECORDER_RATE, L"Recorder.SampleRate", true},
    {SETTING_RECORDER_CURRENT_CODEC, L"Recorder.CurrentCodecName", true},
};

const SettingName* FindSetting(int code)
{
    for (const SettingName& setting : kSettingNames)
        if (setting.code == code)
            return &setting;
    return nullptr;
}

// The range test relies on the recorder codes staying contiguous, 300 to 303; a recorder code
// outside it would land in the general key.
bool IsRecorderCode(int code)
{
    return code >= SETTING_RECORDER_CODEC && code <= SETTING_RECORDER_CURRENT_CODEC;
}

// Codes 100 and 200 go to the system's sound mapper key, 300 to 303 to the recorder key, and the
// rest, such as 101, to the general one. Both callers reject unknown codes first through
// FindSetting.
const wchar_t* SettingKey(int code)
{
    if (code == SETTING_RECORD || code == SETTING_PLAYBACK)
        return kSoundMapperKey;
    if (IsRecorderCode(code))
        return kRecorderKey;
    return L"Software\\Velmar\\Dorvane";
}

// A null subkey gives the root itself, and a path longer than the array is cut.
void BuildNamedKeyPath(const wchar_t* subkey, wchar_t (&path)[MAX_PATH])
{
    CopyWideString(path, kSettingsRoot, MAX_PATH);
    AppendWideString(path, subkey ? subkey : L"", MAX_PATH);
}

// Reads a REG_SZ value of at most capacity - 1 characters into text, always
// terminated. Values of another type, or too long to keep their terminator,
// are refused: registry data is outside input and carries no terminator of
// its own when written carelessly.
bool QueryTerminatedString(HKEY key, const wchar_t* name, wchar_t* text, DWORD capacity)
{
    DWORD type = 0;
    // In bytes on the way in as the room available, and on the way out as the size of the stored
    // data.
    DWORD bytes = capacity * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ)
        return false;
    DWORD chars = bytes / sizeof(wchar_t);
    // Data may come with or without its terminator. The text 48 stored without one is 4 bytes, so
    // chars is 2, text[1] is the digit 8, and the terminator goes to text[2].
    if (chars > 0 && text[chars - 1] == L'\0')
        return true;
    if (chars >= capacity)
        return false;
    text[chars] = L'\0';
    return true;
}

} // namespace

long WriteRegistryString(const wchar_t* subkey, const wchar_t* name, const wchar_t* text)
{
    if (!text) {
        AudioTrace(0, L"ERROR, WriteRegistryString(%ls) without a text", name ? name : L"");
        return ERROR_INVALID_PARAMETER;
    }
    wchar_t path[MAX_PATH];
    BuildNamedKeyPath(subkey, path);
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    // The stored size counts the terminator: the text 10 takes 6 bytes.
    DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    RegCloseKey(key);
    return result;
}

long WriteRegistryInt(const wchar_t* subkey, const wchar_t* name, int value)
{
    // The longest value, -2147483648, needs 11 characters and a terminator.
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    return WriteRegistryString(subkey, name, text);
}

int ReadRegistryInt(const wchar_t* subkey, const wchar_t* name, int defaultValue)
{
    wchar_t path[MAX_PATH];
    BuildNamedKeyPath(subkey, path);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return defaultValue;
    wchar_t text[256 / sizeof(wchar_t)];
    // Preset because swscanf leaves it alone when the text does not start with a number; 12abc
    // still reads as 12.
    int value = defaultValue;
    if (QueryTerminatedString(key, name, text, 256 / sizeof(wchar_t)))
        std::swscanf(text, L"%d", &value);
    RegCloseKey(key);
    return value;
}

int ReadAudioSetting(int code, wchar_t* buffer)
{
    if (buffer)
        buffer[0] = L'\0';
    const SettingName* setting = FindSetting(code);
    if (!setting)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingKey(code), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    // Read into a local first, because a refused or failed query can leave partial data and the
    // caller's buffer must then stay empty.
    wchar_t text[kAudioSettingChars];
    bool ok;
    if (buffer) {
        ok = QueryTerminatedString(key, setting->name, text, kAudioSettingChars);
    } else {
        // With no data or size pointer the query reports just existence and type, so text too long
        // for a buffer still counts as present.
        DWORD type = 0;
        ok = RegQueryValueExW(key, setting->name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
             type == REG_SZ;
    }
    RegCloseKey(key);
    if (!ok)
        return 0;
    if (buffer)
        CopyWideString(buffer, text, kAudioSettingChars);
    return 1;
}

int WriteAudioSetting(int code, const wchar_t* text)
{
    const SettingName* setting = FindSetting(code);
    // Checked before the key is opened, so a refused call does not create it.
    if (!setting || !setting->writable || !text)
        return 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingKey(code), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    LONG result = RegSetValueExW(key, setting->name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 1 : 0;
}
