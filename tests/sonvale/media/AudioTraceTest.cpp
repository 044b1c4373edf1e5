/*
 * Checks where trace lines go and in what form. A threshold decides which lines reach the
 * framework trace, where TraceCapture collects them with their prefix; a threshold of -1 sends
 * them to the debugger output instead, where DebuggerCapture picks them up. The threshold outlives
 * a test, so the fixture sets it back after each one.
 */
#include "AudioTrace.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What reaches the debugger output: the system hands each text to the
// debugger as a print exception, which a vectored handler sees first (and
// passes on). Wide texts arrive in their narrow form.
class DebuggerCapture
{
public:
    // The 1 puts this handler at the front of the list, ahead of handlers added earlier.
    DebuggerCapture() { m_handler = AddVectoredExceptionHandler(1, &DebuggerCapture::Handler); }
    ~DebuggerCapture()
    {
        RemoveVectoredExceptionHandler(m_handler);
    }
    // Hands over the lines and leaves the store empty, so a second call returns only what came in
    // since the first.
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> hold(s_lock);
        std::vector<std::string> lines;
        lines.swap(s_lines);
        return lines;
    }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        // For this exception the second parameter is the address of the narrow text; the first is
        // its length.
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2 &&
            record->ExceptionInformation[1]) {
            // The handler runs on whichever thread raised the exception, so the store needs the
            // lock.
            std::lock_guard<std::mutex> hold(s_lock);
            s_lines.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
        }
        // The exception is only observed: the search goes on as if this handler were not there.
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* m_handler;
    // Static because the system calls the handler with no pointer to the object.
    static std::mutex s_lock;
    static std::vector<std::string> s_lines;
};

std::mutex DebuggerCapture::s_lock;
std::vector<std::string> DebuggerCapture::s_lines;

class AudioTraceTest : public ::testing::Test
{
protected:
    void TearDown() override { SetAudioTraceLevel(10); }
    TraceCapture capture;
};

// One threshold, the level of one line, and whether that line must come out.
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
    // The framework level is 20 whatever level the caller gave.
    EXPECT_EQ(20, lines[0].level);
    EXPECT_EQ("[SONVALE] CMMAudioClientCtrl::MMGrabMicrophone() MuteBeforeActive 1 sessionID 42", lines[0].text);
}

// A line is written when its level is not above the threshold: 10 passes at 10, 11 does not, and
// -3 passes at 5.
INSTANTIATE_TEST_SUITE_P(Thresholds, AudioTraceThresholdTest,
                         ::testing::Values(ThresholdCase{10, 3, true}, ThresholdCase{10, 10, true},
                                           ThresholdCase{10, 11, false}, ThresholdCase{10, 20, false},
                                           ThresholdCase{30, 30, true}, ThresholdCase{0, 0, true},
                                           ThresholdCase{0, 1, false}, ThresholdCase{5, -3, true}));

TEST_F(AudioTraceTest, ThresholdMinusOneSendsEveryLineToTheDebuggerUnprefixed)
{
    DebuggerCapture debugger;
    // By the usual comparison level 0 would be dropped at -1; this value switches the destination
    // instead, and even level 30 gets through.
    SetAudioTraceLevel(-1);
    AudioTrace(0, L"to the debugger %d", 1);
    AudioTrace(30, L"to the debugger %d", 2);
    EXPECT_TRUE(capture.Lines().empty()) << "nothing reaches the framework trace";
    EXPECT_EQ((std::vector<std::string>{"to the debugger 1", "to the debugger 2"}), debugger.Take());

    SetAudioTraceLevel(10);
    AudioTrace(0, L"to the framework");
    EXPECT_TRUE(debugger.Take().empty());
    EXPECT_EQ(1u, capture.Lines().size());
}

TEST_F(AudioTraceTest, ConvertsWideTextToUtf8)
{
    AudioTrace(0, L"user %ls joined", L"Ren\u00e9e \u4e2d");
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
    // would become part of \xa9.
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
    // The prefix takes 10 of the 1023 bytes, so 1013 of the letters are left.
    EXPECT_EQ(0u, lines[0].text.find("[SONVALE] aaa"));

    // Removes the line that fitted, so that the final check sees only the two long ones.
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
    // 10 bytes of prefix, 600 letters and "|7" make 612 bytes, few enough to arrive whole.
    std::wstring text(600, L'x');
    AudioTrace(0, L"%ls|%d", text.c_str(), 7);
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[SONVALE] " + std::string(600, 'x') + "|7", lines[0].text);
}

} // namespace
