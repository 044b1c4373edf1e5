// The hub as the network recording service: the requests a presenter's
// client sends (written with the clients' own coders), the answers every
// member gets and what a joiner is told, byte by byte and as the clients'
// decoders read them.
#include "CallPduBytes.h"
#include "HubFixture.h"
#include "MmQdsAppPdu.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using dv::Bytes;

constexpr uint8_t kPause = 2, kResume = 6;

Bytes Start(uint32_t user, uint32_t recordId, const std::string& address, const std::string& location)
{
    CMmPduQdsAppStart pdu;
    EXPECT_TRUE(pdu.Encode(CMmSID(user), recordId, address, location, 1));
    return callpdu::BytesOf(pdu);
}

Bytes Stop(uint32_t user, uint32_t reason)
{
    CMmPduQdsAppStop pdu;
    EXPECT_TRUE(pdu.Encode(CMmSID(user), reason));
    return callpdu::BytesOf(pdu);
}

Bytes Pause(uint32_t user, uint8_t status)
{
    CMmPduQdsAppPause pdu(CMmSID(user), status, 0);
    return callpdu::BytesOf(pdu);
}

void Put32(Bytes& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// An answer as a controller reads it: "51 reason 0", "53 status 1 record 7
// qds:9 /rec/a", "54 status 2"; "undecodable" when it decodes as type 48.
std::string ReadAnswer(const Bytes& bytes)
{
    std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(static_cast<uint32_t>(bytes.size()), bytes.data()));
    if (auto* report = dynamic_cast<CMmPduQdsAppStatusReport*>(pdu.get()))
        return pdu->GetType() == 51 ? "51 reason " + std::to_string(report->m_dwReason) : "undecodable";
    if (auto* info = dynamic_cast<CMmPduQdsAppInfo*>(pdu.get()))
        return pdu->GetType() == 53 ? "53 status " + std::to_string(info->m_byStatus) + " record " +
                                          std::to_string(info->m_dwRecordId) + " " + info->GetServiceAddress() +
                                          " " + info->GetRecordLocation()
                                    : "undecodable";
    if (auto* pause = dynamic_cast<CMmPduQdsAppPauseReport*>(pdu.get()))
        return pdu->GetType() == 54 ? "54 status " + std::to_string(pause->m_byStatus) : "undecodable";
    return "type " + std::to_string(pdu ? pdu->GetType() : 0);
}

class RecordingServiceTest : public hubtest::DvHubTest
{
protected:
    void SetUp() override
    {
        Join(1, hubtest::Text(250, "Ann", {0, 0, 0, 1}));
        Join(2, hubtest::Text(250, "Bob", {0, 0, 0, 2}));
        m_ann = JoinResult(1).userId;
        m_bob = JoinResult(2).userId;
        m_session = JoinResult(1).sessionId;
        m_out.frames.clear();
    }
    // What the service answered a request: the same for both members, as
    // they read it; "" for none.
    std::string Ask(uint32_t connection, const Bytes& request)
    {
        m_out.frames.clear();
        dv::SendCommandMsg command;
        command.sessionId = m_session;
        command.data = request;
        Feed(connection, dv::Encode(command));
        auto ann = m_out.Sent<dv::CommandMsg>(1), bob = m_out.Sent<dv::CommandMsg>(2);
        EXPECT_EQ(ann.size(), bob.size());
        if (ann.empty() || ann.size() != bob.size())
            return "not relayed";
        EXPECT_EQ(request, ann[0].data) << "relayed first";
        if (ann.size() == 1)
            return "";
        EXPECT_EQ(2u, ann.size());
        EXPECT_EQ(dv::kRecordingServiceUserId, ann[1].senderId);
        EXPECT_EQ(ann[1].data, bob[1].data);
        m_lastAnswer = ann[1].data;
        std::string answer = ReadAnswer(ann[1].data);
        if (answer.compare(0, 11, "53 status 1") == 0)
            m_started = m_lastAnswer;
        if (answer == "54 status 2")
            m_paused = m_lastAnswer;
        return answer;
    }

    // Cy joins on the connection and vanishes again; what the service told
    // him, checked to be the very answers the members got to the start (the
    // last one answered) and to the pause; only he is told.
    std::vector<std::string> ToldJoiner(uint32_t connection)
    {
        m_out.frames.clear();
        Join(connection, hubtest::Text(250, "Cy", {0, 0, 0, 3}));
        std::vector<std::string> told;
        for (const dv::CommandMsg& command : m_out.Sent<dv::CommandMsg>(connection)) {
            if (command.senderId != dv::kRecordingServiceUserId)
                continue;
            told.push_back(ReadAnswer(command.data));
            const Bytes& same = told.back() == "54 status 2" ? m_paused : m_started;
            EXPECT_EQ(same, command.data) << told.back();
        }
        for (uint32_t member : {1u, 2u})
            EXPECT_TRUE(m_out.Sent<dv::CommandMsg>(member).empty()) << "only the joiner is told";
        m_hub.OnClosed(connection);
        return told;
    }

    uint32_t m_ann = 0, m_bob = 0, m_session = 0;
    Bytes m_lastAnswer, m_started, m_paused;
};

// One request after the other in one session: each row's answer follows
// from the state the rows before it left.
TEST_F(RecordingServiceTest, AnswersEachRequestAsTheServiceStateGives)
{
    const std::string longAddress(512, 'a');
    struct Row {
        const char* what;
        uint32_t connection;
        Bytes request;
        std::string answer;
    } rows[] = {
        {"pause while idle", 1, Pause(m_ann, kPause), "51 reason 0"},
        {"start", 1, Start(m_ann, 7, "qds:9", "/rec/a"), "53 status 1 record 7 qds:9 /rec/a"},
        {"pause", 1, Pause(m_ann, kPause), "54 status 2"},
        {"pause again", 1, Pause(m_ann, kPause), "54 status 2"},
        {"start while paused resumes the running recording", 1, Start(m_ann, 8, "other", "/rec/b"),
         "53 status 1 record 7 qds:9 /rec/a"},
        {"pause after that start", 1, Pause(m_ann, kPause), "54 status 2"},
        {"resume", 1, Pause(m_ann, kResume), "54 status 6"},
        {"resume again", 1, Pause(m_ann, kResume), "54 status 6"},
        {"stop", 1, Stop(m_ann, 3), "53 status 0 record 7 qds:9 /rec/a"},
        {"stop again", 1, Stop(m_ann, 3), "53 status 0 record 7 qds:9 /rec/a"},
        {"resume while idle", 1, Pause(m_ann, kResume), "51 reason 0"},
        {"start with an address 53 cannot carry", 1, Start(m_ann, 9, longAddress, "/rec/c"), "51 reason 1"},
        {"the refused start started nothing", 1, Pause(m_ann, kPause), "51 reason 0"},
        {"start with a location 53 cannot carry", 1, Start(m_ann, 9, "qds", std::string(600, 'l')), "51 reason 1"},
        {"start by Bob", 2, Start(m_bob, 9, "", "/rec/c"), "53 status 1 record 9  /rec/c"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.answer, Ask(row.connection, row.request)) << row.what;
}

// A joiner learns that it is being recorded at its join: one row per state
// the requests before it leave.
TEST_F(RecordingServiceTest, AJoinerIsToldTheRunningRecordingAsTheMembersWere)
{
    const std::string started7 = "53 status 1 record 7 qds:9 /rec/a";
    struct Row {
        const char* what;
        uint32_t connection;  // the requester; 0 for none
        Bytes request;
        std::vector<std::string> told;
    } rows[] = {
        {"nothing recorded yet", 0, {}, {}},
        {"a start refused", 1, Start(m_ann, 9, std::string(512, 'a'), "/rec/c"), {}},
        {"recording", 1, Start(m_ann, 7, "qds:9", "/rec/a"), {started7}},
        {"paused", 1, Pause(m_ann, kPause), {started7, "54 status 2"}},
        {"Bob's start resumed it, answered as his", 2, Start(m_bob, 8, "other", "/rec/b"), {started7}},
        {"paused by Bob", 2, Pause(m_bob, kPause), {started7, "54 status 2"}},
        {"resumed", 1, Pause(m_ann, kResume), {started7}},
        {"stopped", 1, Stop(m_ann, 0), {}},
        {"a pause while idle", 1, Pause(m_ann, kPause), {}},
        {"a new recording", 2, Start(m_bob, 9, "", "/rec/c"), {"53 status 1 record 9  /rec/c"}},
    };
    uint32_t joiner = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.connection)
            Ask(row.connection, row.request);
        EXPECT_EQ(row.told, ToldJoiner(++joiner));
    }
}

// The joiner's client applies the service's answers whatever it knows of
// the session; they come last, after who speaks, from the service's id.
TEST_F(RecordingServiceTest, TheJoinerIsToldTheRecordingAfterWhoSpeaks)
{
    Ask(1, Start(m_ann, 7, "qds:9", "/rec/a"));
    Ask(1, Pause(m_ann, kPause));
    m_out.frames.clear();
    Join(3, hubtest::Text(250, "Cy", {0, 0, 0, 3}));
    std::vector<uint8_t> types;
    for (const Bytes& frame : m_out.frames[3])
        types.push_back(frame[3]);
    EXPECT_EQ((std::vector<uint8_t>{dv::MSG_JOIN_RESULT, dv::MSG_ROSTER, dv::MSG_CHANNEL, dv::MSG_COMMAND,
                                    dv::MSG_COMMAND, dv::MSG_COMMAND}),
              types);
    auto commands = m_out.Sent<dv::CommandMsg>(3);
    ASSERT_EQ(3u, commands.size());
    EXPECT_EQ(dv::kMeetingServerId, commands[0].senderId);
    EXPECT_EQ(dv::kRecordingServiceUserId, commands[1].senderId);
    EXPECT_EQ(dv::kRecordingServiceUserId, commands[2].senderId);
    EXPECT_EQ(m_started, commands[1].data);
    EXPECT_EQ(m_paused, commands[2].data);
}

// Outside input: a request the clients' decoders would not take gets no
// answer and changes nothing; it is relayed all the same.
TEST_F(RecordingServiceTest, ARequestThatIsNotWholeIsNotAnswered)
{
    const Bytes start = Start(m_ann, 7, "qds:9", "/rec/a");
    // The clients' coder writes no location of 1024 bytes: made by hand.
    Bytes longLocation = Start(m_ann, 7, "q", "");
    longLocation.resize(longLocation.size() - 5);  // the location's u32 length and the flag
    longLocation.insert(longLocation.end(), {0, 0, 4, 0});
    longLocation.insert(longLocation.end(), 1024, 'l');
    longLocation.push_back(1);
    struct Row {
        const char* what;
        Bytes request;
        const char* trace;
    } rows[] = {
        {"start without its flag", Bytes(start.begin(), start.end() - 1), "recording start of 26 bytes"},
        {"start whose address runs past the end", Bytes(start.begin(), start.begin() + 14), "recording start of 14"},
        {"start with a location of 1024 bytes", longLocation, "is not whole; not answered"},
        {"start, the type byte alone", Bytes{49}, "recording start of 1 bytes"},
        {"stop without its reason", Bytes{50, 0, 0, 0, 1}, "recording stop of 5 bytes"},
        {"pause without its word", Bytes{52, 0, 0, 0, 1, 2}, "recording pause of 6 bytes"},
        {"pause of another status", Pause(m_ann, 3), "status 3, is not one the service takes"},
    };
    for (const Row& row : rows) {
        TraceCapture trace;
        EXPECT_EQ("", Ask(1, row.request)) << row.what;
        EXPECT_TRUE(trace.Contains(row.trace)) << row.what;
    }
    EXPECT_EQ("51 reason 0", Ask(1, Pause(m_ann, kPause))) << "still idle";
}

TEST_F(RecordingServiceTest, AnswerGoldenBytes)
{
    const Bytes service = {0x30, 0x20, 0x00, 0x00};  // user id, server 2, sequence 0
    Bytes info = {53};
    info.insert(info.end(), service.begin(), service.end());
    info.insert(info.end(), {1, 0, 0, 0, 7,                             // started, record 7
                             0, 5, 'q', 'd', 's', ':', '9',             // address
                             0, 6, '/', 'r', 'e', 'c', '/', 'a',        // location
                             0, 0, 0, 0});                              // two empty texts
    Put32(info, m_ann);
    Put32(info, m_ann);
    info.insert(info.end(), {0, 0, 0, 0, 0});
    Ask(1, Start(m_ann, 7, "qds:9", "/rec/a"));
    EXPECT_EQ(info, m_lastAnswer);

    Bytes paused = {54};
    paused.insert(paused.end(), service.begin(), service.end());
    paused.insert(paused.end(), {2, 0, 0, 0, 0});
    Ask(1, Pause(m_ann, kPause));
    EXPECT_EQ(paused, m_lastAnswer);

    Ask(1, Stop(m_ann, 0));
    Bytes report = {51};
    report.insert(report.end(), service.begin(), service.end());
    report.insert(report.end(), {0, 0, 0, 0});
    Ask(1, Pause(m_ann, kResume));
    EXPECT_EQ(report, m_lastAnswer);
}

} // namespace
