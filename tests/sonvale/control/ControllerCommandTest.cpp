// Received commands reaching the audio controller's handlers.
#include "ControllerSessionHarness.h"
#include "QuandleTestHooks.h"
#include "TraceCapture.h"

namespace {

// Feeds encoded PDUs to a joined controller through Command and reads the outcome from the roster,
// the scripted session, the traces and the engine's parameter calls. Most checks compare
// RosterState, one line per user in the form user/node/granted/speaker/mute/channel/mark, where
// channel 255 means none was given and mark 0 is the presenter's, 3 another user's. Each case
// joins first, since the records name user ids that are looked up in the roster. The cases cover
// speaker, mute and presenter commands, then input that must leave the state as it was.
class ControllerCommandTest : public ControllerSessionTest
{
protected:
    // Joined with Bob (node 42, user 302) and Cy (node 43, user 303) in the roster.
    void JoinedWithTwo(bool presenter = false)
    {
        // The join comes first, then the two users; ClearReports last drops what both steps
        // reported, so a case sees only the reports of its own commands.
        Joined(presenter);
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
        ClearReports();
    }
};

TEST_F(ControllerCommandTest, SpeakerRecordsGiveChannelsAndFollowTheRoster)
{
    JoinedWithTwo();
    // Set by hand so that the next PDU, which names only Bob, has something to take back: Cy's
    // granted field is 0 again afterwards.
    ctrl->m_UserInfoList.Find(303)->bMicGranted = 1;  // a pass this client made, not yet applied
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
    EXPECT_EQ((Lines{"301/41/0/0/1/255/3", "302/42/1/1/1/0/3", "303/43/0/0/1/255/3"}), ctrl->RosterState())
        << "the granted flags follow the speakers";
    EXPECT_EQ(1, ctrl->m_bSpeakerStateKnown);

    // Bob is not named here and keeps the floor, so a PDU changes the speakers it lists and is no
    // full list. Bob holds channel 0, which leaves 1 for Cy. The muted-before-active flag does not
    // touch Cy's mute field, which stays 1.
    ctrl->Command(SpeakerCommand({{303, 0, MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE, 0}}));
    EXPECT_EQ((Lines{"301/41/0/0/1/255/3", "302/42/1/1/1/0/3", "303/43/1/1/1/1/3"}), ctrl->RosterState())
        << "the next speaker gets the lowest free channel";

    // Removal clears Bob's granted and speaker fields but leaves the old channel 0 in his roster
    // line. The speaker table, looked up by node id, does drop him, and Cy keeps channel 1 instead
    // of moving down.
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_REMOVE, 0}}));
    EXPECT_EQ((Lines{"301/41/0/0/1/255/3", "302/42/0/0/1/0/3", "303/43/1/1/1/1/3"}), ctrl->RosterState());
    EXPECT_EQ(nullptr, ctrl->m_SpeakerInfoManager.Find(42));
    ASSERT_NE(nullptr, ctrl->m_SpeakerInfoManager.Find(43));
    EXPECT_EQ(1, ctrl->m_SpeakerInfoManager.Find(43)->channel);
}

TEST_F(ControllerCommandTest, PresenterTakesTheFloorBackFromAnUnknownUser)
{
    // Only a presenter answers, and only when the unknown user was given the floor. In the sent
    // text the third number holds the flags: 0 takes the floor away.
    struct Row {
        const char* what;
        bool presenter;
        uint8_t flags;
        Lines sent;
    } rows[] = {
        {"presenter, made speaker", true, MM_SPEAKER_ADD, {"speaker 999/0/0/0"}},
        {"presenter, floor taken away", true, MM_SPEAKER_REMOVE, {}},
        {"listener", false, MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new controller for each row, so that no speaker state carries over. It is built before
        // the assignment deletes the old one.
        ctrl = std::make_unique<SessionCtrl>(&host);
        JoinedWithTwo(row.presenter);
        TraceCapture trace;
        // The unknown user stands first, so Bob's record is reached only if the handler goes on
        // after the failed lookup.
        ctrl->Command(SpeakerCommand({{999, 0, row.flags, 0}, {302, 0, MM_SPEAKER_ADD, 0}}));
        EXPECT_EQ(row.sent, ctrl->session.Commands());
        EXPECT_TRUE(trace.Contains("speaker user 999 Info == NULL"));
        EXPECT_EQ(1u, ctrl->m_UserInfoList.Find(302)->bSpeaker) << "the known user's record is still applied";
    }
}

TEST_F(ControllerCommandTest, MuteRecordsApplyToKnownUsersThenTheModemFollows)
{
    JoinedWithTwo();
    // Drops the parameter calls recorded up to here, because the list at the end is compared whole
    // and in order.
    QuandleTest_Reset();
    ctrl->m_bModem = 1;
    ctrl->m_fModemBandwidth = 56.0f;
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
    // User 999 is skipped without ending the loop. Bob's last field is 0, a mute by the host,
    // which gives mute state 4; a 1 there would mean that he muted himself.
    ctrl->Command(MuteCommand({{999, 1, 1}, {302, 1, 0}}));
    EXPECT_EQ((Lines{"301/41/0/0/1/255/3", "302/42/1/1/4/0/3", "303/43/0/0/1/255/3"}), ctrl->RosterState());
    EXPECT_EQ(1u, ctrl->m_SpeakerInfoManager.Find(42)->muted) << "muted by the host";
    // One other unmuted speaker after the speaker PDU, none after the mute.
    std::vector<QuandleCall> calls(QuandleTest_Calls(nullptr, 0));
    // The first call, without a buffer, only gives the count; this one fills the vector sized from
    // it.
    QuandleTest_Calls(calls.data(), static_cast<int>(calls.size()));
    std::vector<std::pair<int32_t, int32_t>> parameters;
    for (const QuandleCall& call : calls)
        parameters.emplace_back(call.id, call.value);
    // Each PDU sets -61 and then -60. With Bob speaking unmuted, -60 gets 36, which is 20 below
    // the modem's 56; once he is muted it gets the full 56.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{-61, 0}, {-60, 36}, {-61, 0}, {-60, 56}}), parameters);
}

TEST_F(ControllerCommandTest, PresenterCommandMovesThePresenterMark)
{
    JoinedWithTwo(true);
    CMmPduAudioSetPresenter set;
    set.Encode(302, 1);
    ctrl->Command(Encoded(set));
    // Only the last field moves: Bob's mark becomes 0 and the own user's goes from 0 to 3, while
    // the own granted flag stays.
    EXPECT_EQ((Lines{"301/41/1/0/1/255/3", "302/42/0/0/1/255/0", "303/43/0/0/1/255/3"}), ctrl->RosterState());
    CMmPduAudioSetPresenter clear;
    clear.Encode(302, 0);
    ctrl->Command(Encoded(clear));
    // Clearing Bob's mark does not hand it back, so nobody in the roster is presenter now.
    EXPECT_EQ((Lines{"301/41/1/0/1/255/3", "302/42/0/0/1/255/3", "303/43/0/0/1/255/3"}), ctrl->RosterState());
}

TEST_F(ControllerCommandTest, CommandsThatNoHandlerTakesChangeNothing)
{
    CMmPduProberPing ping;
    ping.Encode(CPingInfo());
    CMmPduProberReport report;
    CJitterInfo statistics;
    report.Encode(statistics);
    CMmPduAudioRegister registration;
    registration.Encode(nullptr);
    // Both records are valid on their own, so a handler that applied records before checking the
    // length would show up as a changed roster.
    std::vector<uint8_t> truncated = SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}, {303, 0, MM_SPEAKER_ADD, 0}});
    truncated[1] = 3;  // the count says three records, the bytes hold two
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* trace;  // null: none expected
    } rows[] = {
        {"unknown type", {7, 1, 2, 3}, "Receive Command: unknow type 7"},
        {"cut speaker PDU", truncated, "Receive Command: unknow type 150"},
        {"empty command", {}, "Receive Command: unknow type 150"},
        {"join user data", Encoded(registration), "Receive Command: unknow type 250"},
        {"another client's ping", Encoded(ping), nullptr},
        {"prober report", Encoded(report), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        // Joined as presenter, the role that answers some commands with PDUs of its own, which
        // makes the check for an empty sent list stricter.
        JoinedWithTwo(true);
        Lines before = ctrl->RosterState();
        // Starts after the join, so that only traces of the command itself count.
        TraceCapture trace;
        ctrl->Command(row.bytes);
        EXPECT_EQ(before, ctrl->RosterState());
        EXPECT_TRUE(ctrl->session.sent.empty());
        EXPECT_TRUE(notify.Take().empty());
        // Still 0 even for the cut speaker PDU: it is refused as a whole and does not count as the
        // first speaker state.
        EXPECT_EQ(0, ctrl->m_bSpeakerStateKnown);
        // A null trace means that the type is recognised and passed over, so the unknown-type line
        // must be absent.
        if (row.trace)
            EXPECT_TRUE(trace.Contains(row.trace));
        else
            EXPECT_FALSE(trace.Contains("Receive Command: unknow type"));
    }
}

} // namespace
