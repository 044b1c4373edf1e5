// The audio controller's session channels: which channel the own user joins
// and leaves as the session announces, removes and changes channels and as the
// user becomes or stops being a speaker.
#include "ControllerSessionHarness.h"
#include "SessionChannelTable.h"
#include "TraceCapture.h"

#include <functional>

namespace {

// Feeds channel announcements, removals and speaker commands to a session controller and compares
// the JoinChannel and LeaveChannel calls it makes on its session. Each expected line ends with the
// channel and a flag, which is 1 for joining a speaker channel and 0 for joining a listener
// channel or leaving either kind. Announce delivers a list of items as one change, and Calls hands
// over the recorded lines and empties the record, so each check sees just what happened since the
// previous one. The last tests exercise CSessionChannelTable directly, the table of speaker and
// listener pairs.
std::vector<CMmChannelInfo> Pair(uint32_t speaker, uint32_t listener)
{
    return {ChannelEntry(speaker, "AUDIO_SPEAKER"), ChannelEntry(listener, "AUDIO_LISTENER")};
}

class ControllerChannelTest : public ControllerSessionTest
{
protected:
    void Announce(int32_t kind, std::vector<CMmChannelInfo> items) { ctrl->Channels(kind, std::move(items)); }
    // Swapping with an empty list clears the session's record. A bare Calls() in a test therefore
    // discards the setup's joins and leaves before the step under test.
    Lines Calls()
    {
        Lines calls;
        calls.swap(ctrl->session.calls);
        return calls;
    }
};

TEST_F(ControllerChannelTest, ListenerFollowsTheAnnouncedListenerChannel)
{
    Joined();
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    EXPECT_EQ((Lines{"JoinChannel 301 22 0"}), Calls());
    Announce(MM_SESSION_CHANGE_ADD, Pair(23, 24));
    EXPECT_EQ((Lines{"LeaveChannel 301 22 0", "JoinChannel 301 24 0"}), Calls());
    // Neither item counts as a listener channel, because the names are matched with case:
    // "audio_listener" is not "AUDIO_LISTENER". The change is still processed, so channel 24 is
    // left and joined again.
    Announce(MM_SESSION_CHANGE_ADD, {ChannelEntry(30, "AUDIO_MEDIA"), ChannelEntry(31, "audio_listener")});
    EXPECT_EQ((Lines{"LeaveChannel 301 24 0", "JoinChannel 301 24 0"}), Calls())
        << "other channels change nothing; the listener channel is joined again";
}

TEST_F(ControllerChannelTest, SpeakerFollowsTheAnnouncedSpeakerChannel)
{
    Joined();
    // Set before anything is announced, so the first pair leads straight to speaker channel 21
    // with no listener join before it.
    ctrl->m_bSpeaker = 1;
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    EXPECT_EQ((Lines{"JoinChannel 301 21 1"}), Calls());
    Announce(MM_SESSION_CHANGE_ADD, Pair(23, 24));
    EXPECT_EQ((Lines{"LeaveChannel 301 21 0", "JoinChannel 301 23 1"}), Calls());
}

TEST_F(ControllerChannelTest, BecomingSpeakerMovesToTheSpeakerChannelAndBack)
{
    Joined();
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    Calls();
    ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}}));
    EXPECT_EQ((Lines{"LeaveChannel 301 22 0", "JoinChannel 301 21 1"}), Calls());
    ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}}));
    EXPECT_TRUE(Calls().empty()) << "a repeated speaker PDU moves nothing";
    ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_REMOVE, 0}}));
    EXPECT_EQ((Lines{"LeaveChannel 301 21 0", "JoinChannel 301 22 0"}), Calls());
}

// ChangeChannel returns 0 until the session is joined and both a speaker and a listener channel
// are known. Leaving the session forgets pair 21/22, so after the second join speaker channel 23
// alone is not enough. Once 24 arrives it is joined with no LeaveChannel for 22.
TEST_F(ControllerChannelTest, ChangeChannelNeedsTheJoinAndBothChannels)
{
    Init();
    ASSERT_EQ(0, Start());
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    Calls();
    EXPECT_EQ(0, ctrl->ChangeChannel(1)) << "not joined";
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    ctrl->OnLeaveSession(0, 0, 0);
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    Announce(MM_SESSION_CHANGE_ADD, {ChannelEntry(23, "AUDIO_SPEAKER")});
    EXPECT_EQ(0, ctrl->ChangeChannel(1)) << "no listener channel announced since the leave";
    EXPECT_TRUE(Calls().empty());
    Announce(MM_SESSION_CHANGE_ADD, {ChannelEntry(24, "AUDIO_LISTENER")});
    EXPECT_EQ((Lines{"JoinChannel 301 24 0"}), Calls()) << "nothing is left that the session dropped";
    ctrl->ChangeChannel(1);
    EXPECT_EQ((Lines{"LeaveChannel 301 24 0", "JoinChannel 301 23 1"}), Calls());
}

// Three pairs announced one by one (slots 0, 1, 2; the third in use), then
// one channel removed.
TEST_F(ControllerChannelTest, RemovedChannelIsReplacedByAnAnnouncedOne)
{
    // A removed channel is never left, since the session has already dropped it. If it was the one
    // in use, a replacement is joined at once: 23 for 25, or 24 for 26, from slot 1. If it
    // belonged to the other role, nothing is called and the replacement shows up only at the next
    // ChangeChannel, here from slot 0: 21 or 22. Removing 23, which is not in use, leaves 25 as
    // the speaker channel.
    struct Row {
        const char* what;
        int speaker;
        CMmChannelInfo removed;
        Lines calls;
        uint32_t changeTo;  // ChangeChannel argument afterwards
        Lines afterChange;
    } rows[] = {
        {"speaker channel gone while listening", 0, ChannelEntry(25, "AUDIO_SPEAKER"), {}, 1,
         {"LeaveChannel 301 26 0", "JoinChannel 301 21 1"}},
        {"speaker channel gone while speaking", 1, ChannelEntry(25, "AUDIO_SPEAKER"), {"JoinChannel 301 23 1"}, 0,
         {"LeaveChannel 301 23 0", "JoinChannel 301 26 0"}},
        {"listener channel gone while listening", 0, ChannelEntry(26, "AUDIO_LISTENER"), {"JoinChannel 301 24 0"},
         1, {"LeaveChannel 301 24 0", "JoinChannel 301 25 1"}},
        {"listener channel gone while speaking", 1, ChannelEntry(26, "AUDIO_LISTENER"), {}, 0,
         {"LeaveChannel 301 25 0", "JoinChannel 301 22 0"}},
        {"a channel not in use", 0, ChannelEntry(23, "AUDIO_SPEAKER"), {}, 1,
         {"LeaveChannel 301 26 0", "JoinChannel 301 25 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        Joined();
        Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
        Announce(MM_SESSION_CHANGE_ADD, Pair(23, 24));
        Announce(MM_SESSION_CHANGE_ADD, Pair(25, 26));
        // Sets the role without moving channels, so in the speaking rows the last join was still
        // listener channel 26. ChangeChannel(0) nevertheless leaves a speaker channel: what is
        // left follows from the role being given up, not from the last join.
        ctrl->m_bSpeaker = row.speaker;
        Calls();
        Announce(MM_SESSION_CHANGE_REMOVE, {row.removed});
        EXPECT_EQ(row.calls, Calls());
        ctrl->ChangeChannel(row.changeTo);
        EXPECT_EQ(row.afterChange, Calls());
    }
}

// A client torn down and started again in a session whose channels differ
// (21/22 before, 31/32 now): what it knew of the first session's channels
// must not reach the second, neither as a channel to leave nor as one to
// fall back on.
TEST_F(ControllerChannelTest, RestartInAnotherSessionKnowsOnlyItsChannels)
{
    // Here calls covers the new session's announcement as well as the action, so every row begins
    // with the join of 32. In the rows that remove a channel, the absence of a further join is the
    // point: 22 or 21 must not come back as a replacement.
    struct Row {
        const char* what;
        std::function<void(SessionCtrl&)> action;
        Lines calls;
    } rows[] = {
        {"its channels are announced", [](SessionCtrl&) {}, {"JoinChannel 301 32 0"}},
        {"its listener channel goes",
         [](SessionCtrl& c) { c.Channels(MM_SESSION_CHANGE_REMOVE, {ChannelEntry(32, "AUDIO_LISTENER")}); },
         {"JoinChannel 301 32 0"}},
        {"its speaker channel goes while the user speaks",
         [](SessionCtrl& c) {
             c.m_bSpeaker = 1;
             c.ChangeChannel(1);
             c.Channels(MM_SESSION_CHANGE_REMOVE, {ChannelEntry(31, "AUDIO_SPEAKER")});
         },
         {"JoinChannel 301 32 0", "LeaveChannel 301 32 0", "JoinChannel 301 31 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        Joined();
        Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
        // The same controller object is stopped and started again, because a fresh one could not
        // show leftovers from the first session.
        ctrl->UnInitialize(0);
        Init();
        ASSERT_EQ(0, Start());
        ctrl->OnJoinSession(0, 0, kSessionId + 1, kOwnUser);
        Calls();
        Announce(MM_SESSION_CHANGE_ADD, Pair(31, 32));
        row.action(*ctrl);
        EXPECT_EQ(row.calls, Calls());
    }
}

// Both halves of the pair in use go in one change, so while the first item is handled its partner
// is still to come. Whichever item is first, the only call must be one join of 22, the listener
// channel of the remaining pair.
TEST_F(ControllerChannelTest, RemovingAPairTogetherNeverRejoinsIt)
{
    for (bool listenerFirst : {false, true}) {
        SCOPED_TRACE(listenerFirst ? "listener item first" : "speaker item first");
        ctrl = std::make_unique<SessionCtrl>(&host);
        Joined();
        Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
        Announce(MM_SESSION_CHANGE_ADD, Pair(23, 24));
        Calls();
        std::vector<CMmChannelInfo> gone = Pair(23, 24);
        if (listenerFirst)
            std::swap(gone[0], gone[1]);
        Announce(MM_SESSION_CHANGE_REMOVE, gone);
        EXPECT_EQ((Lines{"JoinChannel 301 22 0"}), Calls());
    }
}

// A modification replaces the recorded channel of its kind but joins it only when the user holds
// that role. Listener channel 27 is merely noted while speaking, then used by ChangeChannel(0),
// which leaves 28 and joins 27.
TEST_F(ControllerChannelTest, ModifiedChannelIsJoinedOnlyByItsOwnKind)
{
    Joined();
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    ctrl->m_bSpeaker = 1;
    Calls();
    Announce(MM_SESSION_CHANGE_MODIFY, {ChannelEntry(27, "AUDIO_LISTENER")});
    EXPECT_TRUE(Calls().empty()) << "a speaker only records a changed listener channel";
    Announce(MM_SESSION_CHANGE_MODIFY, {ChannelEntry(28, "AUDIO_SPEAKER")});
    EXPECT_EQ((Lines{"JoinChannel 301 28 1"}), Calls()) << "the old channel is not left";
    ctrl->ChangeChannel(0);
    EXPECT_EQ((Lines{"LeaveChannel 301 28 0", "JoinChannel 301 27 0"}), Calls());
}

TEST_F(ControllerChannelTest, ChangesWithoutTheirChannelsAreDropped)
{
    Joined();
    TraceCapture trace;
    // A count of 2 with a null array must be caught before any item is read, for each of the three
    // kinds, which makes three trace lines.
    for (int32_t kind : {MM_SESSION_CHANGE_ADD, MM_SESSION_CHANGE_REMOVE, MM_SESSION_CHANGE_MODIFY})
        ctrl->OnChannelChanged(kind, nullptr, 2, 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(3u, trace.Matching("channels without their array").size());
}

// Pairs 0 to 4 fill the slots and pair 5 wraps round to slot 0, so slot 0 reads 105 while slot 1
// still holds 101. The 6 in the loop has to stay one above kSessionChannelPairs, or the wrap is no
// longer what is tested.
TEST(SessionChannelTableTest, SixthPairOverwritesTheFirstSlot)
{
    CSessionChannelTable table;
    for (uint32_t pair = 0; pair < 6; ++pair) {
        std::vector<CMmChannelInfo> items = Pair(100 + pair, 200 + pair);
        table.Add(items.data(), static_cast<uint32_t>(items.size()));
    }
    for (unsigned slot = 0; slot < kSessionChannelPairs; ++slot)
        EXPECT_EQ(1, table.IsValid(slot)) << slot;
    EXPECT_EQ(105u, table.PairSpeakerID(0));
    EXPECT_EQ(101u, table.PairSpeakerID(1));
}

// The media channel must not use up a slot: the listener channel added after it still lands in
// slot 0. That slot's speaker ID is 0, meaning no speaker channel came with the pair.
TEST(SessionChannelTableTest, OnlyAudioChannelsTakeASlot)
{
    CSessionChannelTable table;
    CMmChannelInfo media = ChannelEntry(30, "AUDIO_MEDIA");
    table.Add(&media, 1);
    EXPECT_EQ(0, table.IsValid(0));
    EXPECT_EQ(0, table.SpeakerKnown());
    CMmChannelInfo listener = ChannelEntry(31, "AUDIO_LISTENER");
    table.Add(&listener, 1);
    EXPECT_EQ(1, table.IsValid(0));
    EXPECT_EQ(0u, table.PairSpeakerID(0)) << "a new pair holds only what came with it";
}

} // namespace
