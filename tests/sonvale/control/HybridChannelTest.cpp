// The hybrid controller's session channels: the media channel its own user
// creates, which channel it joins as channels come and go by session type and
// call model, its move between listener and speaker, and its leave.
#include "HybridSessionHarness.h"
#include "TraceCapture.h"

namespace {

// The session calls in the expectations begin with the own user's id, 301. An id that differs from
// it makes a media channel somebody else's.
constexpr uint32_t kOtherUser = 302;

// The speaker channel comes first in the arguments and in the announcement. Expectations tell the
// two apart by number, so swapped arguments would reverse what each row means.
std::vector<CMmChannelInfo> Pair(uint32_t speaker, uint32_t listener)
{
    return {ChannelEntry(speaker, "AUDIO_SPEAKER"), ChannelEntry(listener, "AUDIO_LISTENER")};
}

// The third id is the owner. The controller takes a media channel as its own only when this
// matches the joined user, so the owner argument decides whether the channel counts at all.
CMmChannelInfo Media(uint32_t channelId, uint32_t owner)
{
    return CMmChannelInfo(CMmSID(kSessionId), CMmSID(channelId), CMmSID(owner), CCmString("AUDIO_MEDIA"), 0);
}

// A pair and a media channel in one announcement.
std::vector<CMmChannelInfo> PairWithMedia(uint32_t speaker, uint32_t listener, uint32_t media, uint32_t owner)
{
    std::vector<CMmChannelInfo> items = Pair(speaker, listener);
    items.push_back(Media(media, owner));
    return items;
}

// The tests compare exact lists of session calls, so whatever a setup step records must be dropped
// before the step under test.
class HybridChannelTest : public HybridSessionTest
{
protected:
    // A fresh controller joined with the call model, speaking or not.
    void Fresh(uint32_t callModel, int speaker, int joinData = 1)
    {
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        Joined(callModel);
        // Both flags are written straight into the controller after the join. No channel is
        // announced yet, so setting them makes no join or leave of its own.
        ctrl->m_bSpeaker = speaker;
        ctrl->m_bJoinDataChannel = joinData;
    }
    void Announce(int32_t kind, std::vector<CMmChannelInfo> items) { ctrl->Channels(kind, std::move(items)); }
    // Swapping empties the recorded list, so each check sees just the calls made since the last
    // one. A bare Calls() whose result is dropped serves to clear the list.
    Lines Calls()
    {
        Lines calls;
        calls.swap(ctrl->session.calls);
        return calls;
    }
};

// Two announcements, each a pair with a media channel: channels 21/22 with
// media 40, then 23/24 with media 41.
TEST_F(HybridChannelTest, AnnouncedChannelsAreJoinedByCallModel)
{
    // The last figure of a call is part of the expectation. With call model 0 a listener joins 22
    // with 0 and a speaker joins 21 with 1; the second pair then makes the controller leave the
    // old channel before it joins 24 or 23. With call model 1 the pair is passed over and just a
    // speaker joins, on media channel 40 and then 41, both with 0.
    struct Row {
        const char* what;
        uint32_t callModel;
        int speaker;
        int joinData;
        uint32_t mediaOwner;
        Lines first;
        Lines second;
        uint32_t mediaCreated;
    } rows[] = {
        {"call model 0, listening", 0, 0, 1, kOwnUser, {"JoinChannel 301 22 0"},
         {"LeaveChannel 301 22 0", "JoinChannel 301 24 0"}, 1},
        {"call model 0, speaking", 0, 1, 1, kOwnUser, {"JoinChannel 301 21 1"},
         {"LeaveChannel 301 21 0", "JoinChannel 301 23 1"}, 1},
        {"call model 0, no data channels", 0, 0, 0, kOwnUser, {}, {}, 1},
        {"call model 1, listening", 1, 0, 1, kOwnUser, {}, {}, 1},
        {"call model 1, speaking", 1, 1, 1, kOwnUser, {"JoinChannel 301 40 0"},
         {"LeaveChannel 301 40 0", "JoinChannel 301 41 0"}, 1},
        {"call model 1, speaking, media of another user", 1, 1, 1, kOtherUser, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(row.callModel, row.speaker, row.joinData);
        Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, row.mediaOwner));
        EXPECT_EQ(row.first, Calls());
        Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(23, 24, 41, row.mediaOwner));
        EXPECT_EQ(row.second, Calls());
        // The own media channel is recorded even in the rows that join nothing, so listening or
        // switched-off data channels do not lose it. The second announcement replaces 40 with 41;
        // another user's channel leaves the id at 0.
        EXPECT_EQ(row.mediaCreated, static_cast<uint32_t>(ctrl->MediaChannelCreated()));
        EXPECT_EQ(row.mediaCreated ? 41u : 0u, ctrl->MediaChannelID());
    }
}

TEST_F(HybridChannelTest, SpeakerWithCallModelOneJoinsTheMediaChannelOnlyOnceItIsThere)
{
    Fresh(1, 1);
    TraceCapture trace;
    // The pair offers speaker channel 21, but call model 1 must not fall back on it while there is
    // no media channel to talk on.
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(trace.Contains(" media channel is not ready for join "));
    Announce(MM_SESSION_CHANGE_ADD, {Media(40, kOwnUser)});
    EXPECT_EQ((Lines{"JoinChannel 301 40 0"}), Calls()) << "a media channel alone is joined";
}

// ChangeChannel after a pair (21/22) and, where given, the own media channel 40.
TEST_F(HybridChannelTest, ChangeChannelTable)
{
    // ChangeChannel does not look at where the user is now: the second row asks for listener while
    // 22 is the joined channel, and still 21 is left and 22 joined. Calls on the media channel
    // carry 1 here, both to join and to leave, unlike the 0 of a join made by an announcement.
    struct Row {
        const char* what;
        uint32_t callModel;
        int joinData;
        bool media;
        uint32_t bSpeaker;
        Lines calls;
        const char* trace;
    } rows[] = {
        {"call model 0 to speaker", 0, 1, true, 1, {"LeaveChannel 301 22 0", "JoinChannel 301 21 1"},
         "CMMHybridClientCtrl::ChangeChannel(1)"},
        {"call model 0 to listener", 0, 1, true, 0, {"LeaveChannel 301 21 0", "JoinChannel 301 22 0"}, nullptr},
        {"call model 1 to speaker", 1, 1, true, 1, {"JoinChannel 301 40 1"}, "userID: 301 , Join media channel 40"},
        {"call model 1 to listener", 1, 1, true, 0, {"LeaveChannel 301 40 1"}, "userID: 301 , leave media channel 40"},
        {"call model 1 without media channel", 1, 1, false, 1, {}, " media channel is not ready for join "},
        {"no data channels", 0, 0, true, 1, {}, "!m_bJoinDataChannel return"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(row.callModel, 0, row.joinData);
        Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
        if (row.media)
            Announce(MM_SESSION_CHANGE_ADD, {Media(40, kOwnUser)});
        // With call model 0 the announcement has already joined listener channel 22; dropping that
        // call keeps it out of the row's list.
        Calls();
        TraceCapture trace;
        ctrl->ChangeChannel(row.bSpeaker);
        EXPECT_EQ(row.calls, Calls());
        if (row.trace) {
            EXPECT_TRUE(trace.Contains(row.trace));
        }
        // A trace under the audio controller's name would mean that its channel code ran in place
        // of, or besides, the hybrid's.
        EXPECT_FALSE(trace.Contains("CMMAudioClientCtrl::"));
    }
}

TEST_F(HybridChannelTest, ChangeChannelNeedsTheJoin)
{
    Init(VOIP_SESSION_TYPE_HYBRID, 1);
    ASSERT_EQ(0, Start());
    // Start() succeeded but OnJoinSession was not delivered. The channels are announced all the
    // same, so the missing join is what keeps ChangeChannel from acting.
    Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, 0));
    Calls();
    EXPECT_EQ(0, ctrl->ChangeChannel(1));
    EXPECT_TRUE(Calls().empty());
}

// Pairs 21/22 and 23/24 (in use) with the own media channel 40; then the
// speaker channel in use is removed while speaking.
TEST_F(HybridChannelTest, RemovedSpeakerChannelIsJoinedOnlyWithCallModelZero)
{
    // Nothing leaves 23, since the session has removed it already. With call model 0 the speaker
    // goes over to the remaining 21; with call model 1 he talks on media channel 40, which the
    // removal does not touch.
    struct Row {
        const char* what;
        uint32_t callModel;
        int joinData;
        Lines calls;
    } rows[] = {
        {"call model 0", 0, 1, {"JoinChannel 301 21 1"}},
        {"call model 0, no data channels", 0, 0, {}},
        {"call model 1", 1, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(row.callModel, 1, row.joinData);
        Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, kOwnUser));
        Announce(MM_SESSION_CHANGE_ADD, Pair(23, 24));
        Calls();
        Announce(MM_SESSION_CHANGE_REMOVE, {ChannelEntry(23, "AUDIO_SPEAKER")});
        EXPECT_EQ(row.calls, Calls());
        // The second row ran with data channels off, where ChangeChannel returns early. Switching
        // them on shows which channel was recorded there although none was joined.
        ctrl->m_bJoinDataChannel = 1;
        ctrl->ChangeChannel(0);
        // Only speaker channel 23 was removed, so listener channel 24 of the later pair is still
        // in use. Going back to listening therefore leaves 21 and joins 24, not 22.
        Lines expected = row.callModel ? Lines{"LeaveChannel 301 40 1"}
                                       : Lines{"LeaveChannel 301 21 0", "JoinChannel 301 24 0"};
        EXPECT_EQ(expected, Calls()) << "the lower pair's speaker channel is the one in use";
    }
}

TEST_F(HybridChannelTest, RemovingTheOwnMediaChannelStopsItsUse)
{
    Fresh(1, 0);
    Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, kOwnUser));
    // The first entry has the right owner and the wrong id, the second the right id and the wrong
    // owner. Both must match before the media channel is given up.
    Announce(MM_SESSION_CHANGE_REMOVE, {Media(41, kOwnUser), Media(40, kOtherUser)});
    EXPECT_EQ(1, ctrl->MediaChannelCreated()) << "another channel, or another owner's, is not ours";
    Announce(MM_SESSION_CHANGE_REMOVE, {Media(40, kOwnUser)});
    EXPECT_EQ(0, ctrl->MediaChannelCreated());
    Calls();
    // With call model 1 and its media channel gone there is nothing to join, and the old id 40
    // must not be used again.
    ctrl->ChangeChannel(1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(HybridChannelTest, ModifiedChannelsAreOnlyTraced)
{
    Fresh(0, 1);
    Announce(MM_SESSION_CHANGE_ADD, Pair(21, 22));
    Calls();
    TraceCapture trace;
    // The ids 25 and 26 were not announced before, so a controller that stored modified entries
    // would show them in the ChangeChannel calls below.
    Announce(MM_SESSION_CHANGE_MODIFY, Pair(25, 26));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(trace.Contains("CMMHybridClientCtrl::OnChannelChanged MM_SESSION_CHANGE_MODIFY happen"));
    ctrl->ChangeChannel(0);
    EXPECT_EQ((Lines{"LeaveChannel 301 21 0", "JoinChannel 301 22 0"}), Calls()) << "the modify was not recorded";
}

TEST_F(HybridChannelTest, LeaveAllChannelLeavesTheOwnChannels)
{
    struct Row {
        const char* what;
        uint32_t callModel;
        int speaker;
        // With call model 1 the speaker channel 21 is left along with media channel 40, though the
        // announcement joined 40 alone. With call model 0 the media channel is not left.
        Lines calls;
    } rows[] = {
        {"call model 0, listening", 0, 0, {"LeaveChannel 301 22 0"}},
        {"call model 0, speaking", 0, 1, {"LeaveChannel 301 21 0"}},
        {"call model 1, speaking", 1, 1, {"LeaveChannel 301 21 0", "LeaveChannel 301 40 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(row.callModel, row.speaker);
        Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, kOwnUser));
        Calls();
        ctrl->LeaveAllChannel();
        EXPECT_EQ(row.calls, Calls());
        // Leaving the channels also ends speaking, including in the rows that started with the
        // flag set.
        EXPECT_EQ(0, ctrl->m_bSpeaker);
    }
}

// A client torn down and started again in a session whose channels differ
// (21/22 with its media channel 40 before, 31/32 with 50 now): the first
// session's media channel is neither joined when the call is answered nor
// left when the new one comes, and its listener channel is not left.
TEST_F(HybridChannelTest, RestartInAnotherSessionKnowsOnlyItsChannels)
{
    struct Row {
        const char* what;
        uint32_t callModel;
        Lines atAnnouncement;
    } rows[] = {
        {"call model 0", 0, {"JoinChannel 301 31 1"}},
        {"call model 1", 1, {"JoinChannel 301 50 0"}},
    };
    // The channel calls among what the answer makes.
    const auto channelCalls = [](const Lines& calls) {
        Lines channels;
        for (const std::string& call : calls)
            if (call.rfind("JoinChannel ", 0) == 0 || call.rfind("LeaveChannel ", 0) == 0)
                channels.push_back(call);
        return channels;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(row.callModel, 0);
        Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, kOwnUser));
        ctrl->UnInitialize(0);
        // Joined() runs on the same controller, not on a new one as Fresh() would make: what the
        // first session left behind in the object is the subject here.
        Joined(row.callModel);
        EXPECT_EQ(0, ctrl->MediaChannelCreated()) << "no media channel announced in this session";
        Calls();
        ctrl->Command(CallResultCommand(0, row.callModel, "1234"));
        ASSERT_EQ(HYBRID_CALL_JOINED, ctrl->CallState());
        // The answer makes the user a speaker, which would join a channel if one were known. A
        // leftover 21 or 40 would show up at this point.
        EXPECT_EQ(Lines{}, channelCalls(Calls())) << "no channel is known in this session yet";
        Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(31, 32, 50, kOwnUser));
        EXPECT_EQ(row.atAnnouncement, Calls());
    }
}

// The answered call makes the own user a speaker: with call model 1 it then
// talks on its media channel.
TEST_F(HybridChannelTest, AnsweredCallWithCallModelOneJoinsTheMediaChannel)
{
    // A listener with call model 1 joins nothing at the announcement, so the join found below can
    // come only from the answered call.
    Fresh(1, 0);
    Announce(MM_SESSION_CHANGE_ADD, PairWithMedia(21, 22, 40, kOwnUser));
    EXPECT_TRUE(Calls().empty());
    ctrl->Command(CallResultCommand(0, 1, "1234"));
    ASSERT_EQ(HYBRID_CALL_JOINED, ctrl->CallState());
    Lines calls = Calls();
    // The answer may record other session calls too, so the join is searched for rather than
    // compared with the whole list. Its last figure is 1, as in a ChangeChannel to speaker.
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "JoinChannel 301 40 1"));
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "JoinChannel 301 21 1"));
}

} // namespace
