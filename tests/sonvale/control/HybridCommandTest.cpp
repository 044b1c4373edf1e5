// Commands and roster changes as the hybrid controller applies them: the
// server's select change handed to the host, everyone a speaker, no floor
// PDUs, and the data-channel role bit.
#include "HybridSessionHarness.h"
#include "SelectChangePdu2.h"
#include "TraceCapture.h"

namespace {

// The count is narrowed to 16 bits for the PDU, so a test must keep its list below 65536 entries.
std::vector<uint8_t> SelectCommand(const std::vector<SelectChangeInfo>& entries)
{
    CSelectChangePdu2 pdu;
    pdu.Encode(entries.data(), static_cast<uint16_t>(entries.size()));
    return Encoded(pdu);
}

// A mark of 0 selects the user and 1 deselects him; the value travels with the entry whichever
// mark it has.
SelectChangeInfo Selected(uint32_t userId, uint32_t value, uint32_t mark = 0)
{
    SelectChangeInfo entry;
    entry.dwMark = mark;
    entry.userId = CMmSID(userId);
    entry.dwValue = value;
    return entry;
}

class HybridCommandTest : public HybridSessionTest
{
protected:
    // In the meeting with twelve others: nodes 50.., users 400...
    void InMeetingWithTwelve()
    {
        InMeeting();
        std::vector<CMmRosterInfo> roster;
        // The pairs run from node 50 with user 400 to node 61 with user 411. Twelve is two more
        // than the matched-user record holds, so the limit can be reached.
        for (uint32_t i = 0; i < 12; ++i)
            roster.push_back(RosterEntry(50 + i, 400 + i));
        ctrl->Roster(MM_SESSION_CHANGE_ADD, roster);
        ClearReports();
    }
    // The matched-user record posted with 31026, or null when none was.
    const MmMatchedUserInfo* PostedSelection()
    {
        // Take() empties the queue, so posts of other kinds are dropped and a second call sees
        // only later ones. The pointer returned leads into the controller's own record: it shows
        // what the record holds now, and must not be used once the controller is replaced.
        for (const auto& posted : notify.Take())
            if (posted.first == MM_NOTIFY_SESSION_SELECT)
                return reinterpret_cast<const MmMatchedUserInfo*>(posted.second);
        return nullptr;
    }
};

TEST_F(HybridCommandTest, SelectChangeHandsTheHostTheSelectedRosterUsers)
{
    InMeetingWithTwelve();
    // User 999 is not in the roster and 401 is marked as deselected here. The loop then selects
    // 400 to 411 with the values 30 to 41, 401 among them.
    std::vector<SelectChangeInfo> entries = {Selected(999, 1), Selected(401, 2, 1)};
    for (uint32_t i = 0; i < 12; ++i)
        entries.push_back(Selected(400 + i, 30 + i));
    ctrl->Command(SelectCommand(entries));
    const MmMatchedUserInfo* matched = PostedSelection();
    ASSERT_EQ(&ctrl->MatchedUsers(), matched) << "31026 carries the record's address";
    EXPECT_EQ(10u, matched->dwCount) << "room for ten";
    EXPECT_EQ(50u, matched->dwNodeIds[0]) << "the deselected entry and the unknown user are passed over";
    EXPECT_EQ(59u, matched->dwNodeIds[9]);
    // The value keeps following matches after the ten places are full: the twelfth selected user
    // has 30 + 11 = 41, though the last stored node, 59, came with 39.
    EXPECT_EQ(41u, matched->dwValue) << "the last matching entry's value";
    EXPECT_EQ(1234u, matched->dwCallInUserID);
    EXPECT_EQ((Lines{"select"}), host.calls);
}

TEST_F(HybridCommandTest, SelectChangeThatFailsToDecodeStoresNothingButIsStillPosted)
{
    InMeetingWithTwelve();
    // A good selection first fills the record, so the zeros checked at the end show that the
    // failed one cleared it instead of leaving the old user in place.
    ctrl->Command(SelectCommand({Selected(400, 1)}));
    ASSERT_NE(nullptr, PostedSelection());
    std::vector<uint8_t> cut = SelectCommand({Selected(400, 1), Selected(401, 2)});
    // Five bytes off the end cut into the last entry. The first entry is still complete in the
    // data, yet it is not stored either.
    cut.resize(cut.size() - 5);
    ctrl->Command(cut);
    const MmMatchedUserInfo* matched = PostedSelection();
    ASSERT_NE(nullptr, matched);
    EXPECT_EQ(0u, matched->dwCount);
    EXPECT_EQ(0u, matched->dwNodeIds[0]);
}

TEST_F(HybridCommandTest, SelectChangeReachesTheHostOnlyInTheMeetingWithASNOn)
{
    struct Row {
        const char* what;
        bool inMeeting;
        uint32_t asn;
        bool posted;
    } rows[] = {{"in the meeting", true, 1, true}, {"ASN off", true, 0, false}, {"call not answered", false, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        if (row.inMeeting)
            InMeeting();
        else
            Joined();
        ctrl->MMEnableASN(row.asn);
        // The own user is selected because he is in the roster in each row, including the one
        // whose call is not answered.
        ctrl->Command(SelectCommand({Selected(kOwnUser, 1)}));
        EXPECT_EQ(row.posted, PostedSelection() != nullptr);
        EXPECT_EQ(row.posted ? Lines{"select"} : Lines{}, host.calls);
        // Neither the ASN switch nor the call state stops the record from being updated; they hold
        // back only the post and the call to the host.
        EXPECT_EQ(1u, ctrl->MatchedUsers().dwCount) << "the record is kept either way";
    }
}

TEST_F(HybridCommandTest, EveryoneWhoJoinsSpeaksAndNoFloorPduIsSent)
{
    Init(VOIP_SESSION_TYPE_HYBRID, 0, true);
    ASSERT_EQ(0, Start());
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    ctrl->Command(CallResultCommand(0, 0, "1"));
    ClearReports();
    // Both users sit on node 42. Speaking is kept per user id, so the second id of a node becomes
    // a speaker as well.
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(42, 312, "Bob again")});
    EXPECT_EQ(1u, ctrl->m_UserInfoList.Find(302)->bSpeaker);
    EXPECT_EQ(1u, ctrl->m_UserInfoList.Find(312)->bSpeaker);
    // Two users speaking at once must not share a channel id.
    EXPECT_NE(ctrl->m_UserInfoList.Find(kOwnUser)->byChannelID, ctrl->m_UserInfoList.Find(302)->byChannelID);
    EXPECT_TRUE(ctrl->session.sent.empty()) << "a presenter sends no failover speaker PDU";
    Posted posted = notify.Take();
    EXPECT_NE(posted.end(), std::find(posted.begin(), posted.end(), std::make_pair(WPARAM(MM_NOTIFY_USER_PRESENT), LPARAM(42))));
}

// A departing speaker is taken out here only: a presenter's client sends no
// pass back or grab, which audio peers in a mixed meeting would apply, and
// the host hears of it only in the meeting.
TEST_F(HybridCommandTest, DepartingSpeakerIsRemovedWithoutAnyPdu)
{
    // 31002 comes for the departing speaker, and 31004 only when his node has no user left. In the
    // last row user 312 keeps node 42 present, so 31004 stays out.
    struct Row {
        const char* what;
        bool inMeeting;
        std::vector<CMmRosterInfo> joined;
        Posted posted;
    } rows[] = {
        {"in the meeting", true, {RosterEntry(42, 302, "Bob")}, {{31002, 42}, {31004, 42}}},
        {"before the call is answered", false, {RosterEntry(42, 302, "Bob")}, {}},
        {"one of two user ids of the node", true, {RosterEntry(42, 302, "Bob"), RosterEntry(42, 312, "Bob again")},
         {{31002, 42}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        Joined(0, true);
        // The rows mean something only for a presenter, since he is the one who might send floor
        // PDUs when a speaker departs.
        ASSERT_EQ(1, ctrl->m_bPresenter);
        if (row.inMeeting)
            ctrl->Command(CallResultCommand(0, 0, "1"));
        ctrl->Roster(MM_SESSION_CHANGE_ADD, row.joined);
        ASSERT_EQ(1u, ctrl->m_UserInfoList.Find(302)->bSpeaker);
        ClearReports();
        ctrl->Roster(MM_SESSION_CHANGE_REMOVE, {RosterEntry(42, 302, "Bob")});
        EXPECT_TRUE(ctrl->session.sent.empty());
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(nullptr, ctrl->m_UserInfoList.Find(302));
    }
}

// On a modem link a mute change sets the send rate again, from the hybrid's
// row of the bandwidth table: everyone in the meeting speaks.
TEST_F(HybridCommandTest, MutePduOnAModemLinkSetsTheHybridShareOfTheLink)
{
    InMeeting();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
    ctrl->m_bModem = 1;
    ctrl->m_fModemBandwidth = 56.0f;
    // The roster add may already have counted speakers. Zeroing the count makes the 2 below the
    // work of the mute PDU alone.
    ctrl->m_nModemSpeakerCount = 0;
    ASSERT_EQ(1, ctrl->CreateArmInstance(kConfId));
    // Capturing starts after the roster add and the engine instance, so exactly one bandwidth
    // line, the mute's, is expected.
    TraceCapture trace;
    ctrl->Command(MuteCommand({{303, 1, 1}}));
    // Bob and the own user still speak: 56 kbit/s less the hybrid's cut for two.
    EXPECT_EQ(2, ctrl->m_nModemSpeakerCount);
    std::vector<std::string> set = trace.Matching("config bandwidth");
    ASSERT_EQ(1u, set.size());
    const std::string label = "config bandwidth: ";
    size_t at = set[0].find(label);
    ASSERT_NE(std::string::npos, at);
    // stoi reads the whole number after the label and stops at the first character that is not a
    // digit, so the rest of the line does not matter.
    EXPECT_EQ(6, std::stoi(set[0].substr(at + label.size()))) << set[0];
}

// Each added user is in the meeting and speaking before the next one of the
// same change is handled.
TEST_F(HybridCommandTest, UsersOfOneAddAreToldOneAfterTheOther)
{
    InMeeting();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
    // The order is the point: handling the whole list for presence first and for speaking
    // afterwards would give 31005, 31005, 31008, 31008.
    EXPECT_EQ((Posted{{31005, 42}, {31008, 42}, {31005, 43}, {31008, 43}}), notify.Take());
    EXPECT_TRUE(ctrl->session.sent.empty());
}

TEST_F(HybridCommandTest, SpeakerPduChangesNothing)
{
    InMeeting();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
    ASSERT_EQ(1u, ctrl->m_UserInfoList.Find(302)->bSpeaker);
    // The PDU asks to remove both Bob and the own user as speakers. The hybrid must ignore it,
    // because there everybody speaks whatever the floor says.
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_REMOVE, 0}, {kOwnUser, 0, MM_SPEAKER_REMOVE, 0}}));
    EXPECT_EQ(1u, ctrl->m_UserInfoList.Find(302)->bSpeaker);
    EXPECT_EQ(1, ctrl->m_bSpeaker);
}

TEST_F(HybridCommandTest, DataChannelBitIsToldOnlyInTheMeeting)
{
    struct Row {
        const char* what;
        bool inMeeting;
        Posted posted;
    } rows[] = {
        {"in the meeting", true, {{MM_NOTIFY_DATA_CHANNEL_ON, 42}, {MM_NOTIFY_DATA_CHANNEL_OFF, 42}}},
        {"call not answered", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        if (row.inMeeting)
            InMeeting();
        else
            Joined();
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
        // Adding Bob posts his arrival in the meeting row; those posts are taken away so that only
        // the role changes remain.
        notify.Take();
        // The first modify sets the role bit and the second clears it, so one notification is due
        // for each change, on and then off.
        ctrl->Roster(MM_SESSION_CHANGE_MODIFY, {RosterEntry(42, 302, "Bob", MM_ROLE_DATA_CHANNEL)});
        ctrl->Roster(MM_SESSION_CHANGE_MODIFY, {RosterEntry(42, 302, "Bob", 0)});
        EXPECT_EQ(row.posted, notify.Take());
    }
}

} // namespace

namespace {

std::vector<uint8_t> OptionCommand(uint16_t limit, uint16_t codec)
{
    // The 2 passed as the count must match the length of this array.
    MmOptionRecord records[2] = {{MM_OPTION_SPEAKER_NUM_MODE, limit}, {MM_OPTION_AUDIO_CODEC_MODE, codec}};
    return Encoded(CMmPduAudioOptionV2(2, records, MmTailWord()));
}

} // namespace

// A received limit is stored for the next meeting only: no pass, no grab,
// and neither the limit nor the codec of the running controller changes.
TEST_F(HybridCommandTest, ReceivedOptionsOnlyStoreTheLimit)
{
    // Three users speak in each row, so a limit of 1 would force a pass if it were applied at
    // once. Each limit differs from the row before, so a value left in the store by an earlier row
    // cannot satisfy the check.
    struct Row {
        uint16_t limit;
        uint16_t codec;
        const wchar_t* stored;
    } rows[] = {{1, AUDIO_CODEC_G723, L"1"}, {3, AUDIO_CODEC_G723, L"3"}, {0, AUDIO_CODEC_ILBC, L"0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        Init(VOIP_SESSION_TYPE_HYBRID, 0, true);
        ASSERT_EQ(0, Start());
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        ctrl->Command(CallResultCommand(0, 0, "1"));
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
        // The running limit is read before and compared afterwards rather than with a fixed
        // number, so the test does not depend on the controller's default.
        int32_t before = 0;
        ctrl->MMGetOption(AUDIO_OPTION_DUPLEX_MODE, &before);
        ClearReports();
        ctrl->Command(OptionCommand(row.limit, row.codec));
        EXPECT_EQ(row.stored, GetString(kDorvaneKey, L"Audio_Option_Mic_Number"));
        int32_t after = 0;
        ctrl->MMGetOption(AUDIO_OPTION_DUPLEX_MODE, &after);
        EXPECT_EQ(before, after);
        // The first two rows send G723 and would change the codec if the option were applied; the
        // last sends the codec already in use.
        EXPECT_EQ(AUDIO_CODEC_ILBC, ctrl->CodecMode());
        EXPECT_TRUE(ctrl->session.Commands().empty());
        EXPECT_EQ(1u, ctrl->m_UserInfoList.Find(302)->bSpeaker);
        // The first row uses the fixture's controller and each later one needs a fresh object, so
        // the replacement stands at the end of the loop.
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
    }
}

// The bandwidth step counts every unmuted speaker, the own user included.
TEST_F(HybridCommandTest, OtherSpeakerCountIncludesTheOwnUser)
{
    InMeeting();
    // Alone in the meeting the count is already 1. Bob and Cy make it 3, and muting Cy brings it
    // down to 2.
    EXPECT_EQ(1, ctrl->GetOtherSpeakerCount());
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
    ctrl->m_UserInfoList.Find(302)->byMuteState = MUTE_STATE_UNMUTED;
    ctrl->m_UserInfoList.Find(303)->byMuteState = MUTE_STATE_UNMUTED;
    EXPECT_EQ(3, ctrl->GetOtherSpeakerCount());
    ctrl->m_UserInfoList.Find(303)->byMuteState = MUTE_STATE_BY_SELF;
    EXPECT_EQ(2, ctrl->GetOtherSpeakerCount());
}
