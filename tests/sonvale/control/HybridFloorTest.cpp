// The hybrid controller's microphone: its user mutes only his own node, with
// the beep, the unmute refusals and the host told only in the meeting;
// becoming presenter unmutes without taking a floor; received speaker and
// mute changes never reach the host sink.
#include "HybridSessionHarness.h"

namespace {

// The table tests build a fresh controller for each row through AnewWithBob, so that the mute
// state, presenter marks and commands of one row cannot leak into the next. They then force the
// state under test into the controller's fields, act once or twice, and compare what was sent,
// posted or told to a sink.
class HybridFloorTest : public HybridSessionTest
{
protected:
    // Times the beep player started the beep channel's playout.
    int Beeps() { return Engine()->Count("StartPlayout " + std::to_string(ctrl->BeepChannel())); }
    // Find's result is dereferenced unchecked, so the own user must already be in the roster when
    // this is called.
    UserInfo& Own() { return *ctrl->m_UserInfoList.Find(kOwnUser); }
    // A new controller in the meeting (or only joined) with Bob (node 42,
    // user 302), an audio sink set as a host might, reports cleared.
    void AnewWithBob(bool inMeeting, RecordingHostSink* audioSink = nullptr)
    {
        // The new controller is built before the old one is destroyed. Pointers into the old
        // controller's roster are dead after this line.
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        ctrl->SetEventSink(audioSink);
        if (inMeeting)
            InMeeting();
        else
            Joined();
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
        // The join and Bob's arrival may leave reports of their own. Dropping them lets a row
        // compare whole lists with what its own action caused.
        ClearReports();
    }
};

// The host sink's floor calls among those an audio sink set on the hybrid saw.
Lines FloorCalls(const Lines& calls)
{
    Lines floor;
    // rfind with position 0 can match only at the start, so this is a prefix test: "mute 42 1" is
    // kept, while a line that merely contains "mute" further on is not.
    for (const std::string& call : calls)
        if (call.rfind("speaker", 0) == 0 || call.rfind("mute", 0) == 0)
            floor.push_back(call);
    return floor;
}

TEST_F(HybridFloorTest, DisableMicrophoneMutesAndUnmutesOnlyTheOwnNode)
{
    const std::string muteSelf = Line("mute", {kOwnNode, MM_NOTIFY_MIC_MUTED_BY_SELF});
    const std::string muteHost = Line("mute", {kOwnNode, MM_NOTIFY_MIC_MUTED_BY_HOST});
    const std::string unmute = Line("mute", {kOwnNode, MM_NOTIFY_MIC_UNMUTED});
    // muted to canUnmuteAnyTime are the state before the call, mute and bySelf are its arguments,
    // and the rest is expected. A sent line reads user/mute/by self: muting with bySelf 0 gives
    // "mute 301/1/0".
    struct Row {
        const char* what;
        bool inMeeting;
        int muted, mutedBySelf, unmuteEnabled, canUnmuteAnyTime;
        uint32_t mute, bySelf;
        Lines sent;
        int mutedAfter, bySelfAfter, beeps;
        Posted posted;
        Lines sink;
    } rows[] = {
        {"mute by self", true, 0, 0, 1, 0, 1, 1, {"mute 301/1/1"}, 1, 1, 1, {{MM_NOTIFY_MIC_MUTED_BY_SELF, kOwnNode}}, {muteSelf}},
        {"mute by the host", true, 0, 0, 1, 0, 1, 0, {"mute 301/1/0"}, 1, 0, 1, {{MM_NOTIFY_MIC_MUTED_BY_HOST, kOwnNode}}, {muteHost}},
        {"mute again: no beep", true, 1, 1, 1, 0, 1, 1, {"mute 301/1/1"}, 1, 1, 0, {{MM_NOTIFY_MIC_MUTED_BY_SELF, kOwnNode}}, {muteSelf}},
        {"unmute after own mute", true, 1, 1, 1, 0, 0, 1, {"mute 301/0/1"}, 0, 0, 1, {{MM_NOTIFY_MIC_UNMUTED, kOwnNode}}, {unmute}},
        {"unmute of an open microphone: no beep", true, 0, 0, 1, 0, 0, 1, {"mute 301/0/1"}, 0, 0, 0, {{MM_NOTIFY_MIC_UNMUTED, kOwnNode}}, {unmute}},
        {"unmute by self after the host muted: refused", true, 1, 0, 1, 0, 0, 1, {}, 1, 0, 0, {}, {}},
        {"unmute after the host muted, may unmute any time", true, 1, 0, 1, 1, 0, 1, {"mute 301/0/1"}, 0, 0, 1, {{MM_NOTIFY_MIC_UNMUTED, kOwnNode}}, {unmute}},
        {"unmute while unmuting is off: skipped", true, 1, 1, 0, 0, 0, 1, {}, 1, 1, 0, {}, {}},
        {"call not answered: the host is not told", false, 0, 0, 1, 0, 1, 1, {"mute 301/1/1"}, 1, 1, 1, {}, {}},
    };
    // Whether an unmute passes depends on who muted. With muted 1, mutedBySelf 0 and
    // canUnmuteAnyTime 0 nothing is sent and the state stays 1/0; with canUnmuteAnyTime 1 the same
    // call sends "mute 301/0/1". With unmuteEnabled 0 even the user's own mute stays.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AnewWithBob(row.inMeeting);
        ctrl->m_bMicMuted = row.muted;
        ctrl->m_bMutedBySelf = row.mutedBySelf;
        ctrl->MMEnableUnmute(static_cast<uint32_t>(row.unmuteEnabled));
        ctrl->MMSetCanUnMuteSelfAnyTime(static_cast<uint32_t>(row.canUnmuteAnyTime));
        // Cleared a second time, because the two setters above could report something that is not
        // part of the call under test.
        ClearReports();
        // Bob's node comes first, so the call has to pass over a foreign node and still find the
        // own one.
        uint32_t nodes[] = {42, kOwnNode};
        // The result is 0 for refused unmutes as well, so only the checks below tell a refusal
        // from a success.
        EXPECT_EQ(0, ctrl->MMDisableMicrophoneEx(nodes, 2, row.mute, row.bySelf));
        EXPECT_EQ(row.sent, ctrl->session.Commands()) << "Bob's node is never muted";
        EXPECT_EQ(row.mutedAfter, ctrl->m_bMicMuted);
        EXPECT_EQ(row.bySelfAfter, ctrl->m_bMutedBySelf);
        EXPECT_EQ(row.beeps, Beeps());
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_EQ(row.sink, host.calls);
    }
}

TEST_F(HybridFloorTest, DisableMicrophoneRefusesWithoutASessionAndPlaysNoBeepWithPlaybackOff)
{
    uint32_t node = kOwnNode;
    // The fixture has not joined yet, so there is no session to carry the mute.
    EXPECT_EQ(-1, ctrl->MMDisableMicrophone(&node, 1, 1, 1));
    InMeeting();
    ctrl->SetPlayback(0);
    // Empties the engine log after the join and the playback switch, so that Beeps sees only the
    // mute that follows.
    Engine()->calls.clear();
    EXPECT_EQ(0, ctrl->MMDisableMicrophone(&node, 1, 1, 1));
    // The mute itself must take effect; otherwise the missing beep could come from a call that did
    // nothing.
    EXPECT_EQ(1, ctrl->m_bMicMuted);
    EXPECT_EQ(0, Beeps());
}

TEST_F(HybridFloorTest, BecomingPresenterUnmutesWithoutTakingTheFloor)
{
    struct Row {
        const char* what;
        bool inMeeting;
        Posted posted;
        Lines sink;
    } rows[] = {
        {"in the meeting", true, {{MM_NOTIFY_MIC_UNMUTED, kOwnNode}}, {Line("mute", {kOwnNode, MM_NOTIFY_MIC_UNMUTED})}},
        {"call not answered", false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AnewWithBob(row.inMeeting);
        // Bob holds the role first, so the row also shows that the local change takes the mark
        // away from him without waiting for a received command.
        ctrl->m_UserInfoList.Find(302)->byPresenterMark = PRESENTER_MARK_PRESENTER;
        ctrl->m_bMicMuted = 1;
        // Muted by the host is the harder case, as the user's own unmute would be refused there
        // unless allowed at any time.
        Own().byMuteState = MUTE_STATE_BY_HOST;
        ClearReports();
        EXPECT_EQ(0, ctrl->MMSetPresenter(1));
        // The whole command list is compared: the microphone opens without a separate mute command
        // too.
        EXPECT_EQ((Lines{"presenter 301 1"}), ctrl->session.Commands()) << "no grab follows";
        EXPECT_EQ(0, ctrl->m_bMicMuted);
        EXPECT_EQ(MUTE_STATE_UNMUTED, Own().byMuteState);
        EXPECT_EQ(PRESENTER_MARK_PRESENTER, Own().byPresenterMark);
        EXPECT_EQ(PRESENTER_MARK_OTHER, ctrl->m_UserInfoList.Find(302)->byPresenterMark);
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_EQ(row.sink, host.calls);
    }
}

TEST_F(HybridFloorTest, SetPresenterResults)
{
    EXPECT_EQ(-1, ctrl->MMSetPresenter(1)) << "no session";
    InMeeting();
    // Giving the role up is sent as well, with 0 as the last value.
    EXPECT_EQ(0, ctrl->MMSetPresenter(0));
    EXPECT_EQ((Lines{"presenter 301 0"}), ctrl->session.Commands());
    EXPECT_EQ(PRESENTER_MARK_OTHER, Own().byPresenterMark);
}

TEST_F(HybridFloorTest, SpeakerChangesReachTheWindowOnlyInTheMeetingAndNeverTheHostSink)
{
    struct Row {
        const char* what;
        bool inMeeting;
        Posted posted;
    } rows[] = {
        // The second user id of node 42 still speaks, yet the removal is told.
        {"in the meeting", true, {{MM_NOTIFY_SPEAKER_REMOVED, 42}, {MM_NOTIFY_SPEAKER_ADDED, 42}}},
        {"call not answered", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingHostSink audioSink;
        AnewWithBob(row.inMeeting, &audioSink);
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 312, "Bob again")});
        ClearReports();
        audioSink.calls.clear();
        PUserInfo bob = ctrl->m_UserInfoList.Find(302);
        // Read before the removal, so that the later add gets Bob's channel whatever the removal
        // leaves in his entry.
        uint8_t channel = bob->byChannelID;
        ctrl->Onchanged_Speaker(bob, 0, 0, 0);
        EXPECT_EQ(0u, bob->bSpeaker);
        // The removal touches only the entry it was given, not the other user of the same node.
        EXPECT_EQ(1u, ctrl->m_UserInfoList.Find(312)->bSpeaker);
        ctrl->Onchanged_Speaker(bob, 1, channel, 0);
        EXPECT_EQ(1u, bob->bSpeaker);
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_EQ(Lines{}, audioSink.calls);
    }
}

TEST_F(HybridFloorTest, ReceivedMuteIsAppliedWithoutTellingTheHost)
{
    // The record holds user, muted and by self, in that order. muted and beeps are the own
    // microphone's expected state and sound, also in the row where the record is about Bob.
    struct Row {
        const char* what;
        int mutedBefore;
        MmMuteRecord record;
        int muted, beeps;
        Lines roles;
        int bobStatus;
    } rows[] = {
        // The own role carries the hybrid's data-channel bit from the join.
        {"own mute by self", 0, {kOwnUser, 1, 1}, 1, 1, {Line("ModifyUserRole", {kOwnUser, MM_ROLE_MUTE_BITS | MM_ROLE_DATA_CHANNEL})}, MM_NOTIFY_MIC_UNMUTED},
        {"own mute by the host", 0, {kOwnUser, 1, 0}, 1, 1, {Line("ModifyUserRole", {kOwnUser, MM_ROLE_MIC_MUTED | MM_ROLE_DATA_CHANNEL})}, MM_NOTIFY_MIC_UNMUTED},
        {"own mute repeated: no beep", 1, {kOwnUser, 1, 1}, 1, 0, {Line("ModifyUserRole", {kOwnUser, MM_ROLE_MUTE_BITS | MM_ROLE_DATA_CHANNEL})}, MM_NOTIFY_MIC_UNMUTED},
        {"Bob muted by the host", 0, {302, 1, 0}, 0, 0, {}, MM_NOTIFY_MIC_MUTED_BY_HOST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingHostSink audioSink;
        AnewWithBob(true, &audioSink);
        ctrl->m_bMicMuted = row.mutedBefore;
        ClearReports();
        // Here the mute arrives as a command from the session, whereas MMDisableMicrophoneEx
        // starts from the local user.
        ctrl->Command(MuteCommand({row.record}));
        EXPECT_EQ(row.muted, ctrl->m_bMicMuted);
        EXPECT_EQ(row.beeps, Beeps());
        // A mute by self sets all of MM_ROLE_MUTE_BITS, one by the host only MM_ROLE_MIC_MUTED.
        // Bob's record must not change a role from this client.
        EXPECT_EQ(row.roles, ctrl->session.calls);
        EXPECT_EQ(row.bobStatus, ctrl->MMGetMuteStatus(42));
        EXPECT_TRUE(ctrl->session.data.empty()) << "no keep-alive burst";
        Posted posted = notify.Take();
        // The streamed part is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(posted.empty()) << posted.front().first;
        EXPECT_TRUE(host.calls.empty()) << host.calls.front();
        // Only floor calls are ruled out here; other calls to the audio sink do not fail the row.
        EXPECT_EQ(Lines{}, FloorCalls(audioSink.calls));
    }
}

} // namespace
