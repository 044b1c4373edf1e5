#include "AudioSystem.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct VersionCase {
    unsigned long platform, major, minor;
    int code;
};

class OSVersionCodeTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(OSVersionCodeTest, MapsPlatformAndVersion)
{
    const VersionCase& c = GetParam();
    EXPECT_EQ(c.code, MapOSVersionCode(c.platform, c.major, c.minor));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OSVersionCodeTest,
    ::testing::Values(VersionCase{2, 3, 51, 320}, VersionCase{2, 4, 0, 320}, VersionCase{2, 5, 0, 336},
                      VersionCase{2, 5, 1, 337}, VersionCase{2, 5, 2, 338}, VersionCase{2, 5, 3, 338},
                      VersionCase{2, 6, 0, 352}, VersionCase{2, 6, 1, 353}, VersionCase{2, 6, 2, 353},
                      VersionCase{2, 10, 0, 368}, VersionCase{1, 4, 0, 16}, VersionCase{1, 4, 10, 32},
                      VersionCase{0, 6, 1, 0}, VersionCase{3, 6, 1, 0}));

TEST(OSVersionCode, ThisSystemReportsItsOwnCode)
{
    // Wine presents itself as Windows 7 unless its prefix says otherwise.
    OSVERSIONINFOW info = {sizeof info};
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(MapOSVersionCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion), GetOSVersionCode());
}

TEST(AudioRand, FirstCallIsSeededFromTheTickCount)
{
    SetAudioRandSeed(0);
    EXPECT_EQ(3304, AudioRandFrom(1000));
    EXPECT_EQ(8221, AudioRandFrom(555)); // seeded already: the tick count no longer counts
}

TEST(AudioRand, StaysInRange)
{
    for (int i = 0; i < 1000; ++i) {
        int value = AudioRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

} // namespace
