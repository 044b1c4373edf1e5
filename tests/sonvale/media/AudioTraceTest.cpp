#include "AudioTrace.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class AudioTraceTest : public ::testing::Test
{
protected:
    void TearDown() override { SetAudioTraceLevel(10); }
    TraceCapture capture;
};

struct ThresholdCase {
    int threshold;
    int level;
    bool written;
};

class AudioTraceThresholdTest : public AudioTraceTest, public ::testing::WithParamInterface<ThresholdCase>
{
};

TEST_P(AudioTraceThresholdTest, WritesLinesAtOrBelowTheThresholdAtFrameworkLevel20)
{
    const ThresholdCase& c = GetParam();
    SetAudioTraceLevel(c.threshold);
    AudioTrace(c.level, L"CMMAudioClientCtrl::MMGrabMicrophone() MuteBeforeActive %d sessionID %d", 1, 42);
    auto lines = capture.Lines();
    if (!c.written) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(20, lines[0].level);
    EXPECT_EQ("[SONVALE] CMMAudioClientCtrl::MMGrabMicrophone() MuteBeforeActive 1 sessionID 42", lines[0].text);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, AudioTraceThresholdTest,
                         ::testing::Values(ThresholdCase{10, 3, true}, ThresholdCase{10, 10, true},
                                           ThresholdCase{10, 11, false}, ThresholdCase{10, 20, false},
                                           ThresholdCase{30, 30, true}, ThresholdCase{0, 0, true},
                                           ThresholdCase{0, 1, false}, ThresholdCase{5, -3, true}));

TEST_F(AudioTraceTest, ThresholdMinusOneSendsNothingToTheFramework)
{
    SetAudioTraceLevel(-1);
    AudioTrace(0, L"to the debugger %d", 1);
    AudioTrace(30, L"to the debugger %d", 2);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(AudioTraceTest, ConvertsWideTextToUtf8)
{
    AudioTrace(0, L"user %ls joined", L"Ren\u00e9e \u4e2d");
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[SONVALE] user Ren\xc3\xa9" "e \xe4\xb8\xad joined", lines[0].text);
}

TEST_F(AudioTraceTest, DropsWholeLinesWhoseUtf8FormExceeds2042Bytes)
{
    // 2041 bytes plus the terminator fit; the framework's 1024-byte formatter
    // then keeps the first 1023 bytes.
    std::wstring fits(2041, L'a');
    AudioTrace(0, L"%ls", fits.c_str());
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(1023u, lines[0].text.size());
    EXPECT_EQ(0u, lines[0].text.find("[SONVALE] aaa"));

    capture.Clear();
    std::wstring tooLong(2042, L'a');
    AudioTrace(0, L"%ls", tooLong.c_str());
    // Two-byte characters count twice: 1021 of them need 2043 bytes.
    std::wstring wideTooLong(1021, L'\u00e9');
    AudioTrace(0, L"%ls", wideTooLong.c_str());
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(AudioTraceTest, FormatsLongTextBeforeConverting)
{
    std::wstring text(600, L'x');
    AudioTrace(0, L"%ls|%d", text.c_str(), 7);
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[SONVALE] " + std::string(600, 'x') + "|7", lines[0].text);
}

} // namespace
