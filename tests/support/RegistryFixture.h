// A test whose process starts and ends with none of the library's registry
// keys: HKCU\Software\Velmar and the sound-mapper key are deleted before and
// after each test. Programs using it run under the CTest lock "registry".
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

class RegistryFixture : public ::testing::Test
{
protected:
    void SetUp() override { WipeKeys(); }
    void TearDown() override { WipeKeys(); }

    static void WipeKeys();
    static bool KeyExists(const wchar_t* path);
    static void SetString(const wchar_t* path, const wchar_t* name, const std::wstring& text);
    static void SetRaw(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD bytes);
    // The REG_SZ text of a value, or "<missing>".
    static std::wstring GetString(const wchar_t* path, const wchar_t* name);
};

constexpr const wchar_t* kDorvaneKey = L"Software\\Velmar\\Dorvane";
