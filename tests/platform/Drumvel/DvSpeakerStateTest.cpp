// The hub as the meeting server that tells a joiner who speaks: it follows
// the speaker PDUs the members send (as the clients' own coder writes them)
// and the members who leave, and the joiner reads what it is told with the
// clients' own decoder.
#include "CallPduBytes.h"
#include "HubFixture.h"
#include "MmAudioPdu.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using dv::Bytes;

// The flags used here are 0x01 to make the user a speaker, 0x11 for the same with the
// muted-before-active bit, and 0x00 to take the floor away. The channel stays 0 in the records
// these tests send, so the order a joiner is told cannot come from this field.
MmSpeakerRecord Record(uint32_t user, uint8_t flags, uint8_t grab = 0, uint8_t channel = 0)
{
    MmSpeakerRecord record;
    record.dwUserId = user;
    record.byChannel = channel;
    record.byFlags = flags;
    record.byGrab = grab;
    return record;
}

// The count travels in one byte, so a list must hold at most 255 records: 300 would be written as
// a count of 44. The size of the result is 2 bytes for type and count, 7 per record and 4 for the
// tail, hence 13 bytes for one record.
Bytes SpeakerPdu(std::vector<MmSpeakerRecord> records)
{
    CMmPduAudioSpeaker pdu(static_cast<uint8_t>(records.size()), records.data(), MmTailWord());
    return callpdu::BytesOf(pdu);
}

// Works on its own copy, so the caller's bytes stay whole. The drop must not exceed the size,
// because the unsigned subtraction would wrap to a huge length.
Bytes Cut(Bytes bytes, size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

Bytes Append(Bytes bytes, std::initializer_list<uint8_t> more)
{
    bytes.insert(bytes.end(), more);
    return bytes;
}

// Ann, Bob and Cy meet in a conference of their own (connections base + 1
// to base + 3); Dee joins later on base + 4.
class SpeakerStateTest : public hubtest::DvHubTest
{
public:
    // The values serve three purposes: offset from the base to a member's connection, index into
    // the user ids and index into the names. They start at 1, which leaves slot 0 unused.
    enum Who { ANN = 1, BOB, CY, DEE };

    // The base picks both the connections and the conference: 10 gives connections 11 to 13 in
    // conference 110. Dee's slot is not reset here, so it keeps the id of an earlier meeting until
    // she joins again.
    void Meet(uint32_t base)
    {
        m_base = base;
        for (uint32_t who = ANN; who <= CY; ++who)
            Join(base + who, hubtest::Text(250, kNames[who], {0, 0, 0, static_cast<uint8_t>(who)}), 100 + base);
        for (uint32_t who = ANN; who <= CY; ++who)
            m_users[who] = JoinResult(base + who).userId;
        m_session = JoinResult(base + ANN).sessionId;
    }
    uint32_t User(Who who) const { return m_users[who]; }
    // Needs the session id, which Meet takes from Ann's join result. A test that skips Meet must
    // set it itself; with the base left at 0, ANN then means connection 1.
    void Command(Who from, const Bytes& pdu)
    {
        dv::SendCommandMsg command;
        command.sessionId = m_session;
        command.data = pdu;
        Feed(m_base + from, dv::Encode(command));
    }
    void Leave(Who who)
    {
        dv::LeaveMsg leave;
        leave.sessionId = m_session;
        Feed(m_base + who, dv::Encode(leave));
    }
    // Unlike Leave, this sends no message: the hub learns of the loss from its connection callback
    // alone, and must drop the speaker on that path too.
    void Vanish(Who who) { m_hub.OnClosed(m_base + who); }
    void JoinDee()
    {
        // Clearing before the join means that the frames read afterwards, Dee's and the members'
        // alike, come from her join and not from the commands relayed earlier.
        m_out.frames.clear();
        Join(m_base + DEE, hubtest::Text(250, "Dee", {0, 0, 0, 4}), 100 + m_base);
        m_users[DEE] = JoinResult(m_base + DEE).userId;
    }

    // The speaker state Dee read from her join: the speakers by name, each
    // record as the clients decode it checked against what a joiner must be
    // told; "?" for a user who is none of the four.
    std::vector<std::string> ToldDee()
    {
        std::vector<std::string> speakers;
        for (const dv::CommandMsg& command : m_out.Sent<dv::CommandMsg>(m_base + DEE)) {
            EXPECT_EQ(dv::kMeetingServerId, command.senderId);
            std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(static_cast<uint32_t>(command.data.size()),
                                                        command.data.data()));
            auto* speaker = dynamic_cast<CMmPduAudioSpeaker*>(pdu.get());
            EXPECT_TRUE(speaker && speaker->GetType() == MMMSG_TYPE_AUDIO_SPEAKER) << "decodes as a speaker PDU";
            // A failed EXPECT does not end the test, so a PDU of another type has to be skipped
            // before it is dereferenced.
            if (!speaker)
                continue;
            // The length must match the count exactly; the decoder by itself would accept extra
            // bytes after the tail.
            EXPECT_EQ(CMmPduAudioSpeaker::LengthFor(speaker->m_byCount), command.data.size());
            EXPECT_EQ(0u, speaker->m_Tail.dwValue);
            for (uint32_t i = 0; i < speaker->m_byCount; ++i) {
                const MmSpeakerRecord& record = speaker->m_pRecords[i];
                EXPECT_EQ(0, record.byChannel);
                EXPECT_EQ(MM_SPEAKER_ADD, record.byFlags) << "a speaker, never muted before active";
                EXPECT_EQ(0, record.byGrab);
                speakers.push_back(NameOf(record.dwUserId));
            }
        }
        return speakers;
    }

    std::string NameOf(uint32_t user) const
    {
        // A user id of 0x30100999 matches no slot and gives "?", so a stranger passed on by the
        // hub would show up in the compared list.
        for (uint32_t who = ANN; who <= DEE; ++who)
            if (m_users[who] == user)
                return kNames[who];
        return "?";
    }

    static constexpr const char* kNames[] = {"", "Ann", "Bob", "Cy", "Dee"};
    uint32_t m_base = 0;
    uint32_t m_session = 0;
    uint32_t m_users[5] = {};
};

// One row per way the speakers can change before Dee joins.
TEST_F(SpeakerStateTest, AJoinerIsToldTheSpeakersTheSessionHasAtItsJoin)
{
    using Action = std::function<void(SpeakerStateTest&)>;
    struct Row {
        const char* what;
        Action action;
        std::vector<std::string> told;
        const char* trace;  // a trace of the hub, or null
    };
    // The rows are built before any meeting exists, so the closure keeps names and looks up the
    // user ids when it runs. It captures by value because the parameters are gone by then.
    auto speak = [](Who from, std::vector<std::pair<Who, uint8_t>> records) {
        return [from, records](SpeakerStateTest& t) {
            std::vector<MmSpeakerRecord> list;
            for (const auto& record : records)
                list.push_back(Record(t.User(record.first), record.second));
            t.Command(from, SpeakerPdu(list));
        };
    };
    auto both = [](Action first, Action second) {
        return [first, second](SpeakerStateTest& t) {
            first(t);
            second(t);
        };
    };
    const Row rows[] = {
        {"nobody spoke", [](SpeakerStateTest&) {}, {}, nullptr},
        {"Ann grabbed, muted before active",
         [](SpeakerStateTest& t) { t.Command(ANN, SpeakerPdu({Record(t.User(ANN), 0x11, 1)})); }, {"Ann"}, nullptr},
        {"Ann passed to Bob and Cy", speak(ANN, {{BOB, 0x01}, {CY, 0x11}}), {"Bob", "Cy"}, nullptr},
        {"Ann passed to Bob, then took it back and gave it to Cy in one PDU",
         both(speak(ANN, {{BOB, 0x01}}), speak(ANN, {{BOB, 0x00}, {CY, 0x01}})), {"Cy"}, nullptr},
        {"Bob gave the floor up", both(speak(ANN, {{BOB, 0x01}}), speak(BOB, {{BOB, 0x00}})), {}, nullptr},
        {"Bob left while speaking", both(speak(ANN, {{BOB, 0x01}, {CY, 0x01}}), [](SpeakerStateTest& t) { t.Leave(BOB); }),
         {"Cy"}, nullptr},
        {"Bob's connection vanished while he spoke",
         both(speak(ANN, {{BOB, 0x01}}), [](SpeakerStateTest& t) { t.Vanish(BOB); }), {}, nullptr},
        // Ann took channel 0, Bob 1; Cy takes the 0 Ann gave back.
        {"in the order of the speaker channels",
         both(speak(ANN, {{ANN, 0x11}, {BOB, 0x01}}), speak(ANN, {{ANN, 0x00}, {CY, 0x01}})), {"Cy", "Bob"}, nullptr},
        // Bob gives up channel 0 and takes the lowest free one: 0 again.
        {"a speaker made again keeps his place", speak(ANN, {{BOB, 0x01}, {CY, 0x01}, {BOB, 0x01}}), {"Bob", "Cy"},
         nullptr},
        {"a user outside the session", [](SpeakerStateTest& t) {
             // The unknown user's record is passed over by itself: Cy's, which follows it in the
             // same PDU, still counts.
             t.Command(ANN, SpeakerPdu({Record(0x30100999, 0x01), Record(t.User(CY), 0x01)}));
         }, {"Cy"}, nullptr},
        {"count says two, bytes for one",
         [](SpeakerStateTest& t) {
             Bytes pdu = SpeakerPdu({Record(t.User(BOB), 0x01)});
             // Two records would need 2 + 14 + 4 = 20 bytes and the PDU has 13. It is refused as a
             // whole, so not even Bob's complete record takes effect.
             pdu[1] = 2;
             t.Command(ANN, pdu);
         },
         {}, "speaker PDU of 13 bytes from user"},
        {"no tail", [](SpeakerStateTest& t) { t.Command(ANN, Cut(SpeakerPdu({Record(t.User(BOB), 0x01)}), 4)); }, {},
         "speaker PDU of 9 bytes"},
        {"the type byte alone", [](SpeakerStateTest& t) { t.Command(ANN, {160}); }, {}, "speaker PDU of 1 bytes"},
        {"bytes after the tail are not read, as the clients do not read them",
         [](SpeakerStateTest& t) { t.Command(ANN, Append(SpeakerPdu({Record(t.User(BOB), 0x01)}), {0xEE})); },
         {"Bob"}, nullptr},
    };
    uint32_t base = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one hub, so each gets a fresh conference: connections 11 to 14 for the
        // first row, 21 to 24 for the second. A step below 4 would make the connections overlap.
        Meet(base += 10);
        TraceCapture trace;
        row.action(*this);
        // A row without a trace also asserts something: the hub must not report the PDU as not
        // followed, even where it passes over a record.
        if (row.trace)
            EXPECT_TRUE(trace.Contains(row.trace));
        else
            EXPECT_FALSE(trace.Contains("not followed"));
        JoinDee();
        EXPECT_EQ(row.told, ToldDee());
        for (Who who : {ANN, BOB, CY})
            for (const dv::CommandMsg& command : m_out.Sent<dv::CommandMsg>(base + who))
                EXPECT_NE(dv::kMeetingServerId, command.senderId) << "only the joiner is told";
    }
}

// The client applies a speaker record only for a user in its roster, and
// its session is joined only with its join result: the speakers come last.
TEST_F(SpeakerStateTest, TheJoinerIsToldAfterItsJoinResultRosterAndChannels)
{
    // With base 0 a member's connection equals its Who value, which lets the frames below be
    // indexed by DEE directly.
    Meet(0);
    Command(ANN, SpeakerPdu({Record(User(ANN), 0x11, 1)}));
    JoinDee();
    std::vector<uint8_t> types;
    for (const Bytes& frame : m_out.frames[DEE])
        types.push_back(frame[3]);
    EXPECT_EQ((std::vector<uint8_t>{dv::MSG_JOIN_RESULT, dv::MSG_ROSTER, dv::MSG_CHANNEL, dv::MSG_COMMAND}), types);
    auto roster = m_out.Sent<dv::RosterMsg>(DEE);
    ASSERT_EQ(1u, roster.size());
    EXPECT_EQ(4u, roster[0].entries.size());
    // The bytes: one record {Ann, channel 0, speaker, no grab}, tail 0.
    const uint32_t ann = User(ANN);
    // Ann sent flags 0x11 and grab 1, yet 0x01 and 0 are expected: the record is written from the
    // hub's state and is not a copy of her PDU.
    const Bytes expected = {160, 1, static_cast<uint8_t>(ann >> 24), static_cast<uint8_t>(ann >> 16),
                            static_cast<uint8_t>(ann >> 8), static_cast<uint8_t>(ann), 0, 0x01, 0, 0, 0, 0, 0};
    auto commands = m_out.Sent<dv::CommandMsg>(DEE);
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(expected, commands[0].data);
    // Nobody speaking: a speaker PDU without records all the same.
    Command(ANN, SpeakerPdu({Record(User(ANN), 0x00)}));
    m_out.frames.clear();
    // Conference 100 is the one Meet(0) opened, so Eve enters the same session.
    Join(9, hubtest::Text(250, "Eve", {0, 0, 0, 5}), 100);
    commands = m_out.Sent<dv::CommandMsg>(9);
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ((Bytes{160, 0, 0, 0, 0, 0}), commands[0].data);
}

// A speaker PDU counts at most 255 records.
TEST_F(SpeakerStateTest, MoreThan255SpeakersAreToldInSeveralPdus)
{
    const uint32_t members = 300;
    std::vector<MmSpeakerRecord> records;
    for (uint32_t connection = 1; connection <= members; ++connection) {
        // The connection number is split over two bytes to keep the 300 members distinct: 300
        // becomes 1, 44, while its low byte alone would repeat that of connection 44.
        Join(connection, hubtest::Text(250, "m", {0, 0, static_cast<uint8_t>(connection >> 8),
                                                  static_cast<uint8_t>(connection)}));
        records.push_back(Record(JoinResult(connection).userId, 0x01));
        m_session = JoinResult(connection).sessionId;
        m_out.frames.clear();
    }
    // Two PDUs, of 200 and 100 records, keep the count within its byte. Ann sends both for
    // everybody.
    for (size_t at = 0; at < records.size(); at += 200)
        Command(ANN, SpeakerPdu(std::vector<MmSpeakerRecord>(
                         records.begin() + at, records.begin() + std::min(records.size(), at + 200))));
    m_out.frames.clear();
    Join(members + 1, hubtest::Text(250, "late", {0, 0, 9, 9}));
    std::vector<uint32_t> told;
    std::vector<size_t> counts;
    for (const dv::CommandMsg& command : m_out.Sent<dv::CommandMsg>(members + 1)) {
        std::vector<dv::SpeakerRecord> read;
        ASSERT_TRUE(dv::ReadSpeakerPdu(command.data, &read));
        counts.push_back(read.size());
        for (const dv::SpeakerRecord& record : read)
            told.push_back(record.userId);
    }
    // 300 speakers fill one PDU of 255 and leave 45 for the next.
    EXPECT_EQ((std::vector<size_t>{255, 45}), counts);
    std::vector<uint32_t> expected;
    for (const MmSpeakerRecord& record : records)
        expected.push_back(record.dwUserId);
    EXPECT_EQ(expected, told) << "in the order of their channels, which is the order they became speakers";
}

} // namespace
