// Settings store over the current user's registry. Named values live under
// "Software\Velmar\<subkey>" (every caller uses "Dorvane"); device and
// recorder values are addressed by code (100-103 record device, 200-203
// playback device, 300-303 recorder). Every value is REG_SZ text; integers
// are decimal text. A missing value takes the default of its reader.
#pragma once

constexpr const wchar_t* kSettingsSubkey = L"Dorvane";
constexpr const wchar_t* kSettingsRoot = L"Software\\Velmar\\";
constexpr const wchar_t* kRecorderKey = L"Software\\Velmar\\RecorderPlayback";
constexpr const wchar_t* kSoundMapperKey = L"Software\\Microsoft\\Multimedia\\Sound Mapper";

// Size of a ReadAudioSetting buffer: 260 bytes.
constexpr int kAudioSettingChars = 130;

enum AudioSettingCode : int {
    SETTING_RECORD = 100,            // system's preferred record device (read only)
    SETTING_RECORD_DEVICE = 101,
    SETTING_RECORD_VOLUME = 102,
    SETTING_RECORD_ID = 103,
    SETTING_PLAYBACK = 200,          // system's preferred playback device (read only)
    SETTING_PLAYBACK_DEVICE = 201,
    SETTING_PLAYBACK_VOLUME = 202,
    SETTING_PLAYBACK_ID = 203,
    SETTING_RECORDER_CODEC = 300,
    SETTING_RECORDER_DURATION = 301,
    SETTING_RECORDER_RATE = 302,
    SETTING_RECORDER_CURRENT_CODEC = 303,
};

// 0 on success, else the registry error of the key creation or value write;
// ERROR_INVALID_PARAMETER for a null text (nothing is created or written).
long WriteRegistryString(const wchar_t* subkey, const wchar_t* name, const wchar_t* text);
// Writes the value as decimal text.
long WriteRegistryInt(const wchar_t* subkey, const wchar_t* name, int value);
// The integer stored as text, or the default (missing key or value, not
// REG_SZ, text not starting with a number). Never creates the key.
int ReadRegistryInt(const wchar_t* subkey, const wchar_t* name, int defaultValue);

// Reads a code's text into buffer (kAudioSettingChars characters), always
// terminated; 1 on success, 0 on failure (buffer then holds ""). A null
// buffer only tests that the value exists.
int ReadAudioSetting(int code, wchar_t* buffer);
// 1 when the value was written, 0 for a read-only or unknown code or a failed write.
int WriteAudioSetting(int code, const wchar_t* text);
