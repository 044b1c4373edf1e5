/*
 * Works on HKEY_CURRENT_USER only: deletes the key trees a test may leave behind, plants values,
 * and reads them back. Text writes go through the raw write, which creates the key when it is
 * absent.
 */
#include "RegistryFixture.h"

void RegistryFixture::WipeKeys()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmar");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Multimedia\\Sound Mapper");
}

bool RegistryFixture::KeyExists(const wchar_t* path)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void RegistryFixture::SetRaw(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD bytes)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                             nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes));
    RegCloseKey(key);
}

void RegistryFixture::SetString(const wchar_t* path, const wchar_t* name, const std::wstring& text)
{
    // The size is in bytes and includes the terminating null: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    SetRaw(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring RegistryFixture::GetString(const wchar_t* path, const wchar_t* name)
{
    wchar_t text[1024];
    DWORD bytes = sizeof text;
    DWORD type = 0;
    // Text too long for the 1024-character buffer makes the call fail, so it also reads as
    // "<missing>", as does a value of another type.
    if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_ANY, &type, text, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return L"<missing>";
    return text;
}
