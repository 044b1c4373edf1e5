// The audio controller's roster: who joins, leaves and changes, what the host
// is told and what the presenter's client sends about the floor. Each row of
// the scenario table joins a fresh controller, runs its set-up unrecorded,
// then compares everything the action reported.
#include "ControllerSessionHarness.h"
#include "TraceCapture.h"

#include <functional>

namespace {

using Action = std::function<void(SessionCtrl&)>;

// Plays the session library's add callback, so the entries take the controller's real roster path
// instead of being written straight into its list.
void Add(SessionCtrl& c, std::vector<CMmRosterInfo> items)
{
    c.Roster(MM_SESSION_CHANGE_ADD, std::move(items));
}

// Feeds an encoded speaker record through the receive path, as if it had arrived from the session.
// The record gives the user channel 0 without the grab flag. In the listener row below, Bob then
// reads "302/42/1/1/1/0/3": granted, speaking, on channel 0.
void MakeSpeaker(SessionCtrl& c, uint32_t userId)
{
    c.Command(SpeakerCommand({{userId, 0, MM_SPEAKER_ADD, 0}}));
}

// One row of the table. The posted, sink, sent and floorCalls columns hold only what the action
// caused, because reports are cleared after the set-up. The roster column is the full state at the
// end, so it also shows what the set-up left behind.
struct RosterScenario {
    const char* what;
    bool presenter;
    int32_t limit;  // speakers at once
    Action setup;
    Action action;
    Posted posted;
    Lines sink;
    Lines sent;
    Lines floorCalls;
    Lines roster;  // user/node/granted/speaker/mute/channel/mark
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RosterScenario. Without it a failing row would be printed as raw bytes instead of its
// description.
void PrintTo(const RosterScenario& row, std::ostream* os)
{
    *os << row.what;
}

const CMmRosterInfo kBob = RosterEntry(42, 302, "Bob");
const CMmRosterInfo kCy = RosterEntry(43, 303, "Cy");
const CMmRosterInfo kBobAgain = RosterEntry(42, 305, "Bob");  // the same node under a second user id

// Each list is compared exactly, order included. In the sink lines the first number after "users"
// is the event: 49 accompanies the adds and 50 the removals in these rows. A roster line such as
// "305/42/1/0/1/255/3" reads as user 305 on node 42, granted, not speaking, mute state 1, channel
// 255, mark 3.
const RosterScenario kScenarios[] = {
    {"two users join", false, 2000, [](SessionCtrl&) {},
     [](SessionCtrl& c) { Add(c, {kBob, kCy}); },
     {{MM_NOTIFY_USER_PRESENT, 42}, {MM_NOTIFY_USER_PRESENT, 43}},
     {"users 49 42", "users 49 43"}, {}, {},
     {"301/41/0/0/1/255/3", "302/42/0/0/1/255/3", "303/43/0/0/1/255/3"}},

    {"the own user id and the own node are not added", false, 2000, [](SessionCtrl&) {},
     [](SessionCtrl& c) { Add(c, {RosterEntry(kOwnNode, 304), RosterEntry(50, kOwnUser)}); },
     {}, {}, {}, {}, {"301/41/0/0/1/255/3"}},

    {"a user id added again replaces its record", false, 2000, [](SessionCtrl& c) { Add(c, {kBob}); },
     [](SessionCtrl& c) { Add(c, {RosterEntry(44, 302, "Bob")}); },
     {{MM_NOTIFY_USER_GONE, 44}, {MM_NOTIFY_USER_PRESENT, 44}},
     {"users 49 44"}, {}, {}, {"301/41/0/0/1/255/3", "302/44/0/0/1/255/3"}},

    {"presenter: a speaking node comes back under a second user id", true, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); MakeSpeaker(c, 302); },
     [](SessionCtrl& c) { Add(c, {kBobAgain}); },
     {{MM_NOTIFY_SPEAKER_REMOVED, 42}, {MM_NOTIFY_USER_PRESENT, 42}},
     {"speaker 42 52", "restored 42 0", "users 49 42"},
     {"speaker 302/0/0/0 305/0/1/0", "speaker 302/0/0/0"},
     {"MMPassMicrophone_1 42 0 0"},
     {"301/41/0/0/1/255/0", "302/42/0/1/1/0/3", "305/42/1/0/1/255/3"}},

    {"presenter: a silent node comes back under a second user id", true, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); },
     [](SessionCtrl& c) { Add(c, {kBobAgain}); },
     {{MM_NOTIFY_USER_PRESENT, 42}}, {"users 49 42"}, {"speaker 302/255/0/0"}, {},
     {"301/41/1/0/1/255/0", "302/42/0/0/1/255/3", "305/42/0/0/1/255/3"}},

    {"listener: a speaking node comes back under a second user id", false, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); MakeSpeaker(c, 302); },
     [](SessionCtrl& c) { Add(c, {kBobAgain}); },
     {{MM_NOTIFY_SPEAKER_REMOVED, 42}, {MM_NOTIFY_USER_PRESENT, 42}},
     {"speaker 42 52", "restored 42 0", "users 49 42"}, {}, {},
     {"301/41/0/0/1/255/3", "302/42/1/1/1/0/3", "305/42/0/0/1/255/3"}},

    {"presenter: a speaker leaves without giving the floor up", true, 2000,
     [](SessionCtrl& c) { Add(c, {kBob, kCy}); MakeSpeaker(c, 302); },
     [](SessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_REMOVE, {kBob}); },
     {{MM_NOTIFY_SPEAKER_REMOVED, 42}, {MM_NOTIFY_USER_GONE, 42}},
     {"users 50 42"}, {"speaker 302/0/0/0"}, {},
     {"301/41/0/0/1/255/0", "303/43/0/0/1/255/3"}},

    {"one speaker at a time: the presenter takes the floor back", true, 1,
     [](SessionCtrl& c) { Add(c, {kBob, kCy}); MakeSpeaker(c, 302); },
     [](SessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_REMOVE, {kBob, kCy}); },
     {{MM_NOTIFY_SPEAKER_REMOVED, 42}, {MM_NOTIFY_USER_GONE, 42}, {MM_NOTIFY_USER_GONE, 43}},
     {"users 50 42 43"}, {"speaker 302/0/0/0", "speaker 301/0/17/1", "speaker 301/0/17/1"},
     {"MMGrabMicrophone 0 1", "MMGrabMicrophone 0 1"}, {"301/41/1/0/1/255/0"}},

    {"one of two user ids of a node leaves", false, 2000, [](SessionCtrl& c) { Add(c, {kBob, kBobAgain}); },
     [](SessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_REMOVE, {kBob, RosterEntry(0, 999)}); },
     {}, {"users 50 42"}, {}, {}, {"301/41/0/0/1/255/3", "305/42/0/0/1/255/3"}},

    {"role bits reach the floor handlers", true, 2000, [](SessionCtrl& c) { Add(c, {kBob, kCy}); },
     [](SessionCtrl& c) {
         // The first entry gives user 302 node 44 instead of 42, so the record is found by user id
         // and its node follows. Its presenter bit moves mark 0 from the own record to Bob's. The
         // full mute bits end as state 2, muted by self, while Cy's single bit ends as state 4,
         // muted by the host.
         c.Roster(MM_SESSION_CHANGE_MODIFY, {RosterEntry(44, 302, "Bob", MM_ROLE_PRESENTER | MM_ROLE_MUTE_BITS),
                                             RosterEntry(43, 303, "Cy", MM_ROLE_MIC_MUTED)});
     },
     {{MM_NOTIFY_MIC_MUTED_BY_SELF, 44}, {MM_NOTIFY_MIC_MUTED_BY_HOST, 43}}, {"mute 44 1 1", "mute 43 1 0"}, {},
     {}, {"301/41/1/0/1/255/3", "302/44/0/0/2/255/0", "303/43/0/0/4/255/3"}},

    {"a host mute of a node kept for the floor ends the change", false, 2000,
     [](SessionCtrl& c) { Add(c, {kBob, kCy}); c.m_SpeakerInfoManager.AddID(42); },
     [](SessionCtrl& c) {
         // Both entries ask for the same host mute, but Bob's must come first: his node is the one
         // put into the speaker manager. His mute state becomes 4 and is reported, while Cy's
         // stays at 1 with nothing posted, which shows that the rest of the change was not
         // processed.
         c.Roster(MM_SESSION_CHANGE_MODIFY,
                  {RosterEntry(42, 302, "Bob", MM_ROLE_MIC_MUTED), RosterEntry(43, 303, "Cy", MM_ROLE_MIC_MUTED)});
     },
     {{MM_NOTIFY_MIC_MUTED_BY_HOST, 42}}, {"mute 42 1 0"}, {}, {},
     {"301/41/0/0/1/255/3", "302/42/0/0/4/255/3", "303/43/0/0/1/255/3"}},
};

// Combines the session harness with access to the current row. GoogleTest builds a new fixture
// object for each row, so no controller state carries over from one row to the next.
class RosterScenarioTest : public ControllerSessionTest, public ::testing::WithParamInterface<RosterScenario>
{
};

TEST_P(RosterScenarioTest, Runs)
{
    const RosterScenario& row = GetParam();
    // The option is passed by address, hence the local copy. It is set before the join, so the
    // set-up already runs under the row's limit; with a limit of 1, the row where Bob and Cy leave
    // has the presenter grabbing the floor.
    int32_t limit = row.limit;
    ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
    Joined(row.presenter);
    row.setup(*ctrl);
    // Joined has already cleared its own reports; this second clearing drops those of the set-up.
    // Without it, a row that adds Bob first would also find his USER_PRESENT among the action's
    // notifications.
    ClearReports();
    row.action(*ctrl);
    // Take empties the collected notifications as it returns them, so it can be called only once
    // per comparison. The checks are EXPECT rather than ASSERT, so one run shows every column that
    // differs.
    EXPECT_EQ(row.posted, notify.Take());
    EXPECT_EQ(row.sink, host.calls);
    EXPECT_EQ(row.sent, ctrl->session.Commands());
    // The recorded floor calls are also forwarded to the real controller, so their effects show up
    // in the sent commands and the roster as well.
    EXPECT_EQ(row.floorCalls, ctrl->passes);
    EXPECT_EQ(row.roster, ctrl->RosterState());
}

// RowName turns every character that is not a letter or digit into an underscore, so "two users
// join" becomes "two_users_join". Descriptions must still differ after that, because GoogleTest
// rejects duplicate test names.
INSTANTIATE_TEST_SUITE_P(Roster, RosterScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<RosterScenario>& info) { return RowName(info.param.what); });

// For cases that need more than the table's columns, such as controller members, traces or a
// return value. It is a separate fixture because the parameterised one can only be used with
// TEST_P.
class ControllerRosterTest : public ControllerSessionTest
{
};

// An add skips the own user, as the table shows, but a modify does reach the own record and its
// role bits.
TEST_F(ControllerRosterTest, TheOwnRoleMakesTheOwnUserHost)
{
    Joined();
    ctrl->Roster(MM_SESSION_CHANGE_MODIFY, {RosterEntry(kOwnNode, kOwnUser, "Ann", MM_ROLE_HOST)});
    EXPECT_EQ(1, ctrl->m_bHost);
    ctrl->Roster(MM_SESSION_CHANGE_MODIFY, {RosterEntry(kOwnNode, kOwnUser, "Ann", 0)});
    EXPECT_EQ(1, ctrl->m_bHost) << "the host role is never taken away here";
}

TEST_F(ControllerRosterTest, NamesAreConvertedAndCut)
{
    Joined();
    // 600 characters is well past the 511 that the wide copy keeps. The narrow name must survive
    // whole, which shows that the cut happens only in the conversion.
    const std::string longName(600, 'x');
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Zo\xEB"), RosterEntry(43, 303, longName.c_str())});
    EXPECT_EQ(L"Zo\u00EB", ctrl->m_UserInfoList.Find(302)->wstrName);
    EXPECT_EQ(longName, ctrl->m_UserInfoList.Find(303)->strName);
    EXPECT_EQ(std::wstring(511, L'x'), ctrl->m_UserInfoList.Find(303)->wstrName);
}

TEST_F(ControllerRosterTest, ChangesWithoutTheirEntriesAreDropped)
{
    Joined();
    // Capturing starts after the join, so what the join itself traced stays out of the count
    // below.
    TraceCapture trace;
    // The callback is called directly because the Roster helper takes its count from the vector
    // and so cannot pair a null array with a count of 3. Each of the three kinds must leave one
    // trace, hence the 3 expected below.
    for (int32_t kind : {MM_SESSION_CHANGE_ADD, MM_SESSION_CHANGE_REMOVE, MM_SESSION_CHANGE_MODIFY})
        ctrl->OnRosterChanged(kind, nullptr, 3);
    EXPECT_EQ((Lines{"301/41/0/0/1/255/3"}), ctrl->RosterState());
    EXPECT_TRUE(notify.Take().empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(3u, trace.Matching("entries without their array").size());
}

TEST_F(ControllerRosterTest, UserInfoRequestReplaysAKnownSpeaker)
{
    Joined();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob", MM_ROLE_MIC_MUTED)});
    MakeSpeaker(*ctrl, 302);
    // Puts the record out of step with its role on purpose. Without this, the mute state checked
    // at the end could simply be left over from the add, and would not show that the request
    // applied the role again.
    ctrl->m_UserInfoList.Find(302)->byMuteState = MUTE_STATE_UNMUTED;
    ClearReports();
    EXPECT_EQ(1, ctrl->MMRequestUserInfo(42));
    EXPECT_EQ((Posted{{MM_NOTIFY_USER_PRESENT, 42}, {MM_NOTIFY_SPEAKER_ADDED, 42}, {MM_NOTIFY_MIC_MUTED_BY_HOST, 42}}),
              notify.Take());
    EXPECT_EQ(MUTE_STATE_BY_HOST, ctrl->m_UserInfoList.Find(302)->byMuteState) << "the role was replayed";
}

TEST_F(ControllerRosterTest, SessionStatusReachesTheHost)
{
    Joined();
    // The status must come out unchanged on both routes, the direct sink call and the posted
    // notification.
    ctrl->OnSessionStatus(kSessionId, 3);
    EXPECT_EQ((Lines{"status 3"}), host.calls);
    EXPECT_EQ((Posted{{MM_NOTIFY_SESSION_STATUS, 3}}), notify.Take());
}

} // namespace
