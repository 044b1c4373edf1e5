// The playback-channel table: who gets which of the seven speaker indexes,
// how entries age, and when an index is taken over.
#include "PlaybackChannelTable.h"
#include "AudioTrace.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One step of a scenario and what the table must answer.
struct Step {
    // The helpers below fill a Step by position, so the order of the fields here must match their
    // braced lists. Fields that an operation does not use hold fillers, which RunStep leaves
    // uncompared.
    enum Op { ASSIGN, AGE, TOUCH, REMOVE } op;
    uint32_t user;
    uint32_t locked;   // ASSIGN
    int rounds;        // AGE: rounds run; the last round's result is checked
    int result;
    int index;         // ASSIGN, TOUCH
    int isNew;         // ASSIGN
    std::vector<uint32_t> freed;  // AGE: indexes freed by the last round
};

// Expects success, with the user holding the given index. isNew is 1 when the entry was given to
// the user just now and 0 when the table still knew the user.
Step Assign(uint32_t user, int index, int isNew, uint32_t locked = 0)
{
    return {Step::ASSIGN, user, locked, 0, 1, index, isNew, {}};
}
Step AssignFails(uint32_t user, uint32_t locked = 0)
{
    // Index 0 and isNew 1 are fillers here: RunStep compares them only when the expected result is
    // 1.
    return {Step::ASSIGN, user, locked, 0, 0, 0, 1, {}};
}
Step Age(int rounds, std::vector<uint32_t> freed = {})
{
    // Age answers 1 exactly when its round freed something, so the expected result follows from
    // the list. Age(17) expects 0 and an empty list, Age(1, {0}) expects 1.
    int result = freed.empty() ? 0 : 1;
    return {Step::AGE, 0, 0, rounds, result, 0, 0, freed};
}
Step Touch(uint32_t user, int index)
{
    // The expected index also decides the result: PLAYBACK_INDEX_NONE means the table does not
    // know the user and Touch must return 0.
    return {Step::TOUCH, user, 0, 0, index == PLAYBACK_INDEX_NONE ? 0 : 1, index, 0, {}};
}
Step Remove(uint32_t user, int result)
{
    return {Step::REMOVE, user, 0, 0, result, 0, 0, {}};
}

// Seven users 1 to 7 holding indexes 0 to 6.
std::vector<Step> SevenUsers(uint32_t locked = 0)
{
    std::vector<Step> steps;
    // Users start at 1 because user ID 0 names no user and would be refused. A fresh table hands
    // out its lowest free index first, hence user - 1.
    for (uint32_t user = 1; user <= MAX_SPEAKER_NUM; ++user)
        steps.push_back(Assign(user, static_cast<int>(user - 1), 1, locked));
    return steps;
}

// Appends a scenario's own steps to a common beginning. A bare braced list cannot be an operand of
// +, so the scenarios spell out std::vector<Step> on the right-hand side.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Scenario {
    // Becomes part of the test's name, so it must be unique in the list and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Scenario. Without it a failure would show the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

void RunStep(CPlaybackChannelTable& table, const Step& step)
{
    switch (step.op) {
    case Step::ASSIGN: {
        // 99 lies outside the indexes 0 to 6 and is no valid isNew either, so an output that a
        // successful Assign leaves unwritten fails the comparison.
        uint8_t index = 99;
        int isNew = 99;
        EXPECT_EQ(step.result, table.Assign(step.user, step.locked, 0, &index, &isNew));
        // A refused user must not be left in the table, so Contains has to agree with the result
        // of Assign in both cases.
        EXPECT_EQ(step.result, table.Contains(step.user));
        if (step.result) {
            EXPECT_EQ(step.index, index);
            EXPECT_EQ(step.isNew, isNew);
        }
        break;
    }
    case Step::AGE: {
        uint32_t freed[MAX_SPEAKER_NUM] = {};
        uint32_t count = 99;
        int result = 0;
        // The outputs are overwritten on each pass, so an entry freed before the last round goes
        // unnoticed here. A step needs at least one round, because count gets its real value from
        // Age and then bounds the range copied from freed.
        for (int round = 0; round < step.rounds; ++round)
            result = table.Age(freed, &count, 0);
        EXPECT_EQ(step.result, result);
        EXPECT_EQ(step.freed, std::vector<uint32_t>(freed, freed + count));
        break;
    }
    case Step::TOUCH: {
        uint8_t index = 99;
        EXPECT_EQ(step.result, table.Touch(step.user, &index));
        // Compared on failure too: for an unknown user Touch must write PLAYBACK_INDEX_NONE rather
        // than leave the output alone.
        EXPECT_EQ(step.index, index);
        break;
    }
    case Step::REMOVE:
        EXPECT_EQ(step.result, table.Remove(step.user));
        // Holds whether or not the user was there, so removing twice in a row is a valid sequence.
        EXPECT_EQ(0, table.Contains(step.user));
        break;
    }
}

class PlaybackScenarioTest : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(PlaybackScenarioTest, TableAnswersEachStep)
{
    // Each scenario starts with an empty table, but the use clock is shared by the whole process
    // and keeps running. Scenarios therefore rest on the order of uses and not on stamp values.
    CPlaybackChannelTable table;
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Steps count from 0 and include those of SevenUsers, so after that beginning "step 7" is
        // the first step written in the scenario itself.
        SCOPED_TRACE("step " + std::to_string(i));
        RunStep(table, steps[i]);
    }
}

// Ageing counts rounds since a user's last Assign. In
// EntryIsFreedAfterTwentyOneRoundsWithoutAssign both users age 3 rounds, then user 6 is assigned
// again and starts over. After 17 more rounds user 5 stands at 20 and user 6 at 17, so the next
// round frees index 0 alone. Three further rounds bring user 6 to 21 and free index 1. A freed
// entry still remembers its user, who gets it back with isNew 0 unless another user took it
// meanwhile; a locked one is kept from others even when freed.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PlaybackScenarioTest,
    ::testing::Values(
        Scenario{"EighthUserWaitsUntilAnEntryHasAged", SevenUsers() + std::vector<Step>{
            AssignFails(8), Age(1), Assign(8, 0, 1), Touch(1, PLAYBACK_INDEX_NONE), Assign(1, 1, 1)}},
        Scenario{"EighthUserTakesTheEntrySilentLongest", SevenUsers() + std::vector<Step>{
            Age(2), Assign(1, 0, 0), Assign(2, 1, 0), Assign(4, 3, 0), Age(1), Assign(8, 2, 1)}},
        Scenario{"ReturningUserKeepsItsEntry", {
            Assign(5, 0, 1), Assign(6, 1, 1), Assign(5, 0, 0), Touch(6, 1)}},
        Scenario{"EntryIsFreedAfterTwentyOneRoundsWithoutAssign", {
            Assign(5, 0, 1), Assign(6, 1, 1), Age(3), Assign(6, 1, 0), Age(17),
            Age(1, {0}), Touch(5, 0), Age(2), Age(1, {1})}},
        Scenario{"FreedUserGetsItsIndexBackAsExisting", {
            Assign(5, 0, 1), Assign(6, 1, 1), Age(21, {0, 1}), Assign(6, 1, 0), Assign(5, 0, 0)}},
        Scenario{"FreedEntryGoesToANewUserAndTheOldOneMovesOn", {
            Assign(5, 0, 1), Age(21, {0}), Assign(9, 0, 1), Touch(5, PLAYBACK_INDEX_NONE), Assign(5, 1, 1)}},
        Scenario{"FreeEntryWinsOverAnIdleOne", {
            Assign(5, 0, 1), Age(5), Assign(6, 1, 1)}},
        Scenario{"IdleEntryIsTakenWhenNoneIsFree", SevenUsers() + std::vector<Step>{
            Age(2), Assign(1, 0, 0), Assign(3, 2, 0), Assign(4, 3, 0), Assign(5, 4, 0), Assign(6, 5, 0),
            Assign(7, 6, 0), Age(2), Assign(8, 1, 1)}},
        Scenario{"FirstOfEquallyIdleEntriesIsTaken", SevenUsers() + std::vector<Step>{
            Age(4), Assign(8, 0, 1), Assign(9, 1, 1)}},
        Scenario{"LockedEntriesAreNeverTakenOver", SevenUsers(1) + std::vector<Step>{
            Age(20), AssignFails(8), Age(1, {0, 1, 2, 3, 4, 5, 6}), AssignFails(8), Assign(3, 2, 0, 1)}},
        Scenario{"LockedEntryIsSkippedForAFreeOne", {
            Assign(111111111, 0, 1, 1), Age(21, {0}), Assign(7, 1, 1), Assign(111111111, 0, 0, 1)}},
        Scenario{"RemovedUserIsForgotten", {
            Assign(5, 0, 1), Remove(5, 1), Remove(5, 0), Touch(5, PLAYBACK_INDEX_NONE), Assign(6, 0, 1)}},
        Scenario{"UnknownUserIsNotTouched", {
            Touch(42, PLAYBACK_INDEX_NONE), Remove(42, 0), Assign(42, 0, 1), Touch(42, 0)}},
        Scenario{"UserIdZeroNamesNoUser", {
            AssignFails(0), Touch(0, PLAYBACK_INDEX_NONE), Assign(5, 0, 1)}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

class PlaybackChannelTableTest : public ::testing::Test
{
protected:
    // One test raises the trace level to 20. Putting it back here, even after a failed assertion,
    // keeps the extra lines out of later tests that count them.
    void TearDown() override { SetAudioTraceLevel(10); }

    // Expects success but does not check isNew, so the tests also use it for a user who already
    // has an entry. It uses EXPECT_EQ because the ASSERT macros cannot be used in a function that
    // returns a value.
    uint8_t AssignNew(CPlaybackChannelTable& table, uint32_t user)
    {
        uint8_t index = 99;
        int isNew = 0;
        EXPECT_EQ(1, table.Assign(user, 0, 0, &index, &isNew));
        return index;
    }
};

TEST_F(PlaybackChannelTableTest, EntryCountsPackagesAndStampsTheSharedUseClock)
{
    CPlaybackChannelTable table, other;
    uint8_t first = AssignNew(table, 5);
    AssignNew(table, 5);
    AssignNew(table, 5);
    EXPECT_EQ(3u, table.Entry(first).dwPlaybackNum);
    // Kept as a copy to compare against later. Only differences are checked, since the clock's
    // value depends on which tests ran before in this process.
    uint32_t stamp = table.Entry(first).dwLastPlaybackTime;

    // Every table of the process advances the same clock; Touch reads it without advancing.
    uint8_t elsewhere = AssignNew(other, 6);
    // The one Assign on the other table moved the clock on by one, and the Touch calls below both
    // read that same value.
    EXPECT_EQ(stamp + 1, other.Entry(elsewhere).dwLastPlaybackTime);
    uint8_t index = 0;
    ASSERT_EQ(1, table.Touch(5, &index));
    EXPECT_EQ(stamp + 1, table.Entry(first).dwLastPlaybackTime);
    ASSERT_EQ(1, table.Touch(5, &index));
    EXPECT_EQ(stamp + 1, table.Entry(first).dwLastPlaybackTime);
}

TEST_F(PlaybackChannelTableTest, AgeingFreesAllButUserAndLock)
{
    CPlaybackChannelTable table;
    uint8_t index = 0;
    int isNew = 0;
    ASSERT_EQ(1, table.Assign(222222222, 1, 0, &index, &isNew));
    uint32_t freed[MAX_SPEAKER_NUM];
    uint32_t count = 0;
    // Round 21 is the one that frees the entry, so count must be 1 after the loop.
    for (int round = 0; round < 21; ++round)
        table.Age(freed, &count, 0);
    ASSERT_EQ(1u, count);
    const PlaybackChannelEntry& entry = table.Entry(index);
    // The user ID stays so that a returning user finds the old index again, and the lock stays so
    // that nobody else can take it.
    EXPECT_EQ(222222222u, entry.userID);
    EXPECT_EQ(1u, entry.locked);
    EXPECT_EQ(0u, entry.dwPlaybackNum);
    EXPECT_EQ(0u, entry.dwLastPlaybackTime);
    EXPECT_EQ(PLAYBACK_CHANNEL_FREE, entry.status);
    EXPECT_EQ(0, entry.timeOut);
    // A freed entry no longer ages.
    EXPECT_EQ(0, table.Age(freed, &count, 0));
    EXPECT_EQ(0, table.Entry(index).timeOut);
}

TEST_F(PlaybackChannelTableTest, AgeWithoutAListChangesNothing)
{
    CPlaybackChannelTable table;
    uint8_t index = AssignNew(table, 5);
    // A value that Age would not produce, to show that a null list makes it return before it
    // writes the count or ages an entry.
    uint32_t count = 77;
    EXPECT_EQ(0, table.Age(nullptr, &count, 0));
    EXPECT_EQ(77u, count);
    EXPECT_EQ(0, table.Entry(index).timeOut);
}

TEST_F(PlaybackChannelTableTest, RemoveAndResetClearEveryField)
{
    CPlaybackChannelTable table;
    uint8_t index = AssignNew(table, 5);
    AssignNew(table, 6);
    ASSERT_EQ(1, table.Remove(5));
    const PlaybackChannelEntry& removed = table.Entry(index);
    // Remove also clears the user and the lock, which ageing keeps. One sum covers all six fields,
    // so a failure shows that something is left over but not which field.
    EXPECT_EQ(0u, removed.userID + removed.dwPlaybackNum + removed.dwLastPlaybackTime + removed.locked +
                      removed.status + removed.timeOut);
    EXPECT_EQ(1, table.Reset());
    EXPECT_EQ(0, table.Contains(6));
    // Index 1 belonged to user 6, the only one left when Reset ran.
    EXPECT_EQ(0u, table.Entry(1).dwLastPlaybackTime);
}

TEST_F(PlaybackChannelTableTest, StatusTurnsIdleAfterFourRounds)
{
    CPlaybackChannelTable table;
    uint8_t index = AssignNew(table, 5);
    uint32_t freed[MAX_SPEAKER_NUM];
    uint32_t count = 0;
    // Element 0 is the status after round 1, so the change to idle falls on round 4. The entry
    // stays assigned to its user all the while.
    const uint8_t expected[] = {PLAYBACK_CHANNEL_IN_USE, PLAYBACK_CHANNEL_IN_USE, PLAYBACK_CHANNEL_IN_USE,
                                PLAYBACK_CHANNEL_IDLE, PLAYBACK_CHANNEL_IDLE};
    for (int round = 0; round < 5; ++round) {
        table.Age(freed, &count, 0);
        EXPECT_EQ(expected[round], table.Entry(index).status) << "after round " << round + 1;
    }
    // A new Assign by the same user makes the idle entry busy again and restarts its count of
    // rounds.
    AssignNew(table, 5);
    EXPECT_EQ(PLAYBACK_CHANNEL_IN_USE, table.Entry(index).status);
    EXPECT_EQ(0, table.Entry(index).timeOut);
}

TEST_F(PlaybackChannelTableTest, FailedAssignTracesAndDumpsEveryEntry)
{
    SetAudioTraceLevel(20);
    CPlaybackChannelTable table;
    // All seven entries are taken and no round has passed, so the eighth user finds neither a free
    // entry nor one that may be taken over.
    for (uint32_t user = 1; user <= MAX_SPEAKER_NUM; ++user)
        AssignNew(table, user);
    TraceCapture trace;
    uint8_t index = 99;
    int isNew = 0;
    EXPECT_EQ(0, table.Assign(8, 0, 0, &index, &isNew));
    EXPECT_TRUE(trace.Contains("can not find valid channel now for 8"));
    std::vector<std::string> dump = trace.Matching("Channel info: ");
    ASSERT_EQ(MAX_SPEAKER_NUM, dump.size());
    // User 7 holds index 6 after a single Assign. The text is matched in two pieces around the
    // stamp, whose value depends on earlier use of the shared clock.
    EXPECT_NE(std::string::npos, dump[6].find("Channel info: 6 , userID 7, dwPlaybackNum 1, dwLastPlaybackTime "));
    EXPECT_NE(std::string::npos, dump[6].find(" locked 0, status 1, timeOut 0"));
}

// Taking over an entry still in use is worth a default-level line; taking a
// free or idle one is not.
TEST_F(PlaybackChannelTableTest, OnlyTakeOverOfABusyEntryTracesAtTheDefaultLevel)
{
    CPlaybackChannelTable table;
    for (uint32_t user = 1; user <= MAX_SPEAKER_NUM; ++user)
        AssignNew(table, user);
    uint32_t freed[MAX_SPEAKER_NUM];
    uint32_t count = 0;
    // One round is enough to let a busy entry be taken over, while its status stays in use until
    // round 4. Without this round the Assign for user 8 would fail.
    table.Age(freed, &count, 0);
    TraceCapture trace;
    EXPECT_EQ(0, AssignNew(table, 8));
    // Removing user 3 frees index 2, which user 9 then gets without a trace line. The single line
    // captured must come from user 8 taking index 0.
    ASSERT_EQ(1, table.Remove(3));
    EXPECT_EQ(2, AssignNew(table, 9));
    std::vector<TraceLine> lines = trace.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find("find an unused playback channel 0, channel's current status is 1"));
}

} // namespace
