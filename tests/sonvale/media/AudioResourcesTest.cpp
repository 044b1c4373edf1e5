#include "AudioResources.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

TEST(ModulePath, NamesAFileBesideTheLibrary)
{
    wchar_t path[MAX_PATH];
    EXPECT_EQ(1, GetModulePath(L"Drumvel", L".dll", path));
    EXPECT_EQ(ProgramFolder() + L"Drumvel.dll", path);
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ResourceLibraryTest : public ::testing::Test
{
protected:
    // A library moved away by the test is put back whatever the test did:
    // the programs that run after this one need it.
    void TearDown() override
    {
        FreeResourceLibrary();
        if (m_moved.empty())
            return;
        EXPECT_TRUE(MoveFileW((m_moved + L".away").c_str(), m_moved.c_str()));
        EXPECT_TRUE(FileExists(m_moved)) << "the resource library is back";
    }
    // Moves the file aside until the test ends; false when it cannot.
    bool MoveAside(const std::wstring& path)
    {
        if (!MoveFileW(path.c_str(), (path + L".away").c_str()))
            return false;
        m_moved = path;
        return true;
    }

    std::wstring m_moved;
};

TEST_F(ResourceLibraryTest, TextsComeFromTheResourceLibraryWhileItIsLoaded)
{
    HMODULE self = GetAudioModuleHandle();
    HMODULE loaded = LoadResourceLibrary(self);
    ASSERT_NE(self, loaded);
    EXPECT_EQ(loaded, GetResourceLibrary());

    wchar_t text[64] = L"";
    EXPECT_EQ(6, LoadResString(25102, text, 64));
    EXPECT_EQ(std::wstring(L"Volume"), text);
    HICON icon = LoadResIcon(25103);
    EXPECT_NE(nullptr, icon);
    DestroyIcon(icon);

    FreeResourceLibrary();
    EXPECT_EQ(nullptr, GetResourceLibrary());
    EXPECT_EQ(0, LoadResString(25102, text, 64));
    EXPECT_EQ(nullptr, LoadResIcon(25103));
}

TEST_F(ResourceLibraryTest, MissingResourceLibraryGivesTheFallback)
{
    // Keep the file's own spelling: the file system is case-sensitive under
    // Wine, and a renamed copy would sit beside the next build's output.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((ProgramFolder() + L"Pellar.DLL").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    std::wstring pellar = ProgramFolder() + found.cFileName;
    ASSERT_TRUE(MoveAside(pellar));
    HMODULE self = GetAudioModuleHandle();
    EXPECT_EQ(self, LoadResourceLibrary(self));
    EXPECT_EQ(nullptr, GetResourceLibrary());
}

TEST(FindModuleResource, FindsResourcesOfThisModuleOnly)
{
    const void* data = reinterpret_cast<const void*>(1);
    DWORD size = 99;
    EXPECT_EQ(0, FindModuleResource(nullptr, 7, &data, &size));
    EXPECT_EQ(0, FindModuleResource(L"TESTDATA", 8, &data, &size));
    EXPECT_EQ(reinterpret_cast<const void*>(1), data);
    EXPECT_EQ(99u, size);

    ASSERT_EQ(1, FindModuleResource(L"TESTDATA", 7, &data, &size));
    ASSERT_EQ(3u, size);
    EXPECT_EQ(0, std::memcmp("abc", data, 3));
}

} // namespace
