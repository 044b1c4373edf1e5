#include "AudioSystem.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <vector>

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

// The test prefix presents itself as Windows 7 Service Pack 1 (6.1, build
// 7601), as Wine does unless a prefix says otherwise.
TEST(OSVersionCode, ThisSystemReportsWindows7AndTracesWhatItRead)
{
    TraceCapture trace;
    EXPECT_EQ(353, GetOSVersionCode());
    EXPECT_TRUE(trace.Contains("GetSystemInfo,dwBuildNumber:7601,dwMajorVersion:6, dwMinorVersion:1,dwPlatformId:2,"
                               "szCSDVersion:Service Pack 1"));
}

TEST(AudioRand, FirstCallIsSeededFromTheTickCount)
{
    SetAudioRandSeed(0);
    EXPECT_EQ(3304, AudioRandFrom(1000));
    EXPECT_EQ(8221, AudioRandFrom(555)); // seeded already: the tick count no longer counts
}

// Once seeded the tick count no longer counts, and each result keeps bits 16
// to 30 of the new seed: the fifth seed here has bit 31 set (40624 unmasked).
TEST(AudioRand, ContinuesFromTheSeedKeepingFifteenBits)
{
    SetAudioRandSeed(538833314);
    std::vector<int> values;
    for (int i = 0; i < 5; ++i)
        values.push_back(AudioRand());
    EXPECT_EQ((std::vector<int>{26849, 14038, 1509, 6367, 7856}), values);
}

} // namespace
