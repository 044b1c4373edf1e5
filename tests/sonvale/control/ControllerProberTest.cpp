// The audio controller as its jitter prober's sink and owner: pings and
// reports go to the session as commands 251 and 252 while joined and are
// refused otherwise; the prober's timer goes with the controller.
#include "AudioJitterProber.h"
#include "ControllerSessionHarness.h"
#include "TraceCapture.h"

#include <TessalyTestHooks.h>


namespace {

using ByteString = std::vector<uint8_t>;

// Puts the most significant byte first, the order the commands carry: 0x01020304 becomes 01 02 03
// 04. The casts keep the low eight bits of each shift.
ByteString Be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

ByteString Cat(std::initializer_list<ByteString> parts)
{
    ByteString out;
    for (const ByteString& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class ControllerProberTest : public ControllerSessionTest
{
protected:
    static CPingInfo Ping()
    {
        CPingInfo ping;
        ping.m_dwConfId = kConfId;
        ping.m_dwUserId = kOwnUser;
        ping.m_dwSendTime = 0x01020304;
        ping.m_dwSequence = 3;
        return ping;
    }
    // Fills the caller's report instead of returning one, because ASSERT_TRUE only compiles in a
    // function that returns void. A failure there ends this helper, not the test that called it.
    static void FillReport(CJitterInfo& report)
    {
        report.m_dwConfId = kConfId;
        report.m_dwSessionId = kSessionId;
        report.m_dwUserId = kOwnUser;
        report.m_dwTotal = 6;
        report.m_dwDelayMax = 900;
        MmMemInfo memory[3] = {};
        ASSERT_TRUE(report.SetMemInfo(memory, 3));
    }
};

TEST_F(ControllerProberTest, PingAndReportGoToTheWholeSessionWhileJoined)
{
    Joined();
    CPingInfo ping = Ping();
    EXPECT_EQ(1, ctrl->Ping(&ping));
    CJitterInfo report;
    FillReport(report);
    EXPECT_EQ(1, ctrl->Report(&report));

    const std::vector<SentCommand>& sent = ctrl->session.sent;
    ASSERT_EQ(2u, sent.size());
    for (const SentCommand& command : sent) {
        EXPECT_EQ(kSessionId, command.sessionId);
        EXPECT_EQ(1u, command.commandType);
        EXPECT_EQ(0u, command.flags);
    }
    // The ping is 39 bytes: 3 of header, four 4-byte fields and 20 zero bytes. The fields start at
    // offsets 3, 7, 11 and 15, in the order conference, user, send time, sequence.
    EXPECT_EQ(Cat({{251, 0, 8}, Be32(kConfId), Be32(kOwnUser), Be32(0x01020304), Be32(3), ByteString(20, 0)}),
              sent[0].bytes);
    ASSERT_EQ(105u, sent[1].bytes.size());
    std::unique_ptr<CMmPdu> decoded(MmDecodeCommand(105, sent[1].bytes.data()));
    // Has to be fatal: the static_cast below is unchecked and is valid only for a prober report.
    // The info pointer is read while decoded still holds the PDU.
    ASSERT_EQ(MMMSG_TYPE_PROBER_REPORT, decoded->GetType());
    const CJitterInfo* info = static_cast<CMmPduProberReport&>(*decoded).m_pJitterInfo;
    EXPECT_EQ(kSessionId, info->m_dwSessionId);
    EXPECT_EQ(900u, info->m_dwDelayMax);
}

enum class Before { Join, NoSessionLibrary, Leave, JoinedWithoutRecord };

struct Refusal {
    const char* name;
    Before state;
    const char* pingTrace;
    const char* reportTrace;
};

TEST_F(ControllerProberTest, NothingIsSentOutsideAJoinedSessionOrWithoutARecord)
{
    const Refusal cases[] = {
        {"before the join", Before::Join, "Ping error,m_pSessionClientCtrl==1,m_bEnrool=0",
         "Report error,m_pSessionClientCtrl==1,m_bEnrool=0"},
        {"without the session library", Before::NoSessionLibrary, "Ping error,m_pSessionClientCtrl==0,m_bEnrool=0",
         "Report error,m_pSessionClientCtrl==0,m_bEnrool=0"},
        {"after the leave", Before::Leave, "Ping error,m_pSessionClientCtrl==1,m_bEnrool=0",
         "Report error,m_pSessionClientCtrl==1,m_bEnrool=0"},
        {"no record", Before::JoinedWithoutRecord, "Ping error,pPingInfo==0",
         "CMMAudioClientCtrl::Report error,pReportPdu=0"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The old controller goes first. Assigning the new one directly would construct it while
        // the old one still lived, and the channel instance is deleted between the two so that no
        // row inherits it.
        ctrl.reset();
        CAudioGIPSChannel::DeleteInstance();
        ctrl = std::make_unique<SessionCtrl>(&host);
        switch (c.state) {
        case Before::NoSessionLibrary:
            // Set ahead of Init, so that initialisation already runs without the library.
            ctrl->sessionLibraryPresent = false;
            Init();
            break;
        case Before::Join:
            Init();
            break;
        case Before::Leave:
            Joined();
            ctrl->OnLeaveSession(0, 0, 0);
            // Drops whatever the join and the leave sent, so the emptiness check below speaks only
            // of the refused ping and report.
            ctrl->session.sent.clear();
            break;
        // Fully joined, which leaves the null pointer as the only reason to refuse.
        case Before::JoinedWithoutRecord:
            Joined();
            break;
        }
        bool withRecords = c.state != Before::JoinedWithoutRecord;
        // A new capture for each row: the rows before the join and after the leave expect the same
        // texts, so a shared one could let the first satisfy the later.
        TraceCapture trace;
        CPingInfo ping = Ping();
        CJitterInfo report;
        FillReport(report);
        EXPECT_EQ(0, ctrl->Ping(withRecords ? &ping : nullptr));
        EXPECT_EQ(0, ctrl->Report(withRecords ? &report : nullptr));
        EXPECT_TRUE(ctrl->session.sent.empty());
        EXPECT_TRUE(trace.Contains(c.pingTrace));
        EXPECT_TRUE(trace.Contains(c.reportTrace));
    }
}

TEST_F(ControllerProberTest, TheJoinStartsProbingAndTheLeaveStopsIt)
{
    Joined();
    ASSERT_EQ(1, TessalyListTimers(nullptr, 0)) << "the join schedules the prober's timer";
    size_t before = ctrl->session.sent.size();
    // Fires the timer at once instead of waiting out its period; exactly one command must follow.
    ASSERT_EQ(1, TessalyFireTimersNow());

    ASSERT_EQ(before + 1, ctrl->session.sent.size());
    const ByteString& bytes = ctrl->session.sent.back().bytes;
    ASSERT_EQ(39u, bytes.size());
    // Bytes 11 to 14, the send time, are left out because they depend on the run. Bytes 15 to 18
    // hold the sequence, which is 1 for the first ping.
    EXPECT_EQ(Cat({{251, 0, 8}, Be32(kConfId), Be32(kOwnUser)}), ByteString(bytes.begin(), bytes.begin() + 11));
    EXPECT_EQ(Be32(1), ByteString(bytes.begin() + 15, bytes.begin() + 19));

    ctrl->OnLeaveSession(0, 0, 0);
    EXPECT_EQ(0, TessalyListTimers(nullptr, 0));
}

TEST_F(ControllerProberTest, TheProbersTimerGoesWithTheController)
{
    Joined();
    ASSERT_EQ(1, TessalyListTimers(nullptr, 0));
    // No leave comes first, so destruction alone has to remove the timer; one left running would
    // fire for a sink that no longer exists.
    ctrl.reset();
    EXPECT_EQ(0, TessalyListTimers(nullptr, 0));
}

} // namespace
