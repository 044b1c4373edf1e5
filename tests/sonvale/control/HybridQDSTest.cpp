// The hybrid controller and the network recording service: what it sends
// when its user becomes presenter and when the service asks for the state,
// how the service's reports move its state, what the host hears of them,
// and the send flags that follow that state.
#include "HybridSessionHarness.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"

#include <functional>

namespace {

using Action = std::function<void(HybridSessionCtrl&)>;

Action Receives(std::vector<uint8_t> command)
{
    return [command](HybridSessionCtrl& c) { c.Command(command); };
}

// The host makes the user presenter; the session hands the PDU back.
void BecomesPresenter(HybridSessionCtrl& c)
{
    c.MMSetPresenter(1);
    c.Command(OwnPresenterCommand());
}

void Rejoins(HybridSessionCtrl& c)
{
    c.OnJoinSession(0, 0, kSessionId, kOwnUser);
}

// The request state as the audio controller's requests leave it: no hybrid
// export reaches them, but the state they write is the one the hybrid reads.
void Request(HybridSessionCtrl& c, uint32_t request)
{
    if (request == QDS_REQUEST_START)
        c.MMStartQDS(7, L"10.0.0.1", 3, L"D:/rec", 1);
    else if (request == QDS_REQUEST_STOP)
        c.MMStopQDS(9);
    else if (request == QDS_REQUEST_PAUSE)
        c.MMPauseQDS(2);
}

const char kPresenter[] = "presenter 301 1";
// The recording the service reported (QdsInfo), and the one this client asked for.
const char kLearnedStart[] = "qds-start 301 77 10.0.0.9 D:/rec/7 0";
const char kOwnStart[] = "qds-start 301 7 10.0.0.1 D:/rec 3";

struct QdsRow {
    const char* what;
    bool inMeeting;  // call state 3, else 1
    bool presenter;
    uint32_t request, service;
    Action action;
    Lines sent;
    Posted posted;
    uint32_t serviceAfter, requestAfter;
};

const QdsRow kRows[] = {
    // Taking the recording over.
    {"a new presenter takes the running recording over", true, false, QDS_REQUEST_NONE, QDS_RECORDING,
     BecomesPresenter, {kPresenter, kLearnedStart}, {}, QDS_RECORDING, QDS_REQUEST_NONE},
    {"and a paused one", true, false, QDS_REQUEST_PAUSE, QDS_PAUSED,
     BecomesPresenter, {kPresenter, kLearnedStart}, {}, QDS_PAUSED, QDS_REQUEST_PAUSE},
    {"nothing to take over while idle", true, false, QDS_REQUEST_NONE, QDS_IDLE,
     BecomesPresenter, {kPresenter}, {}, QDS_IDLE, QDS_REQUEST_NONE},
    {"a pending start goes out once", true, false, QDS_REQUEST_START, QDS_RECORDING,
     BecomesPresenter, {kPresenter, kOwnStart}, {}, QDS_RECORDING, QDS_REQUEST_START},
    {"a pending stop goes out alone", true, false, QDS_REQUEST_STOP, QDS_RECORDING,
     BecomesPresenter, {kPresenter, "qds-stop 301 9"}, {}, QDS_RECORDING, QDS_REQUEST_STOP},
    // A recording known from before the rejoin may have stopped meanwhile:
    // the rejoin starts from idle and takes nothing over until the session
    // tells of a recording that runs (starting a stopped one again would
    // record what nobody asked for). The options go out, as this client did
    // not send them while it was no presenter.
    {"a presenter's rejoin takes over no recording it only remembers", true, true, QDS_REQUEST_NONE, QDS_RECORDING,
     Rejoins, {"option 2/2000 3/11"}, {}, QDS_IDLE, QDS_REQUEST_NONE},

    // Status reports (51).
    {"stopped by the service", true, false, QDS_REQUEST_NONE, QDS_RECORDING,
     Receives(QdsReport(0)), {}, {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED}}, QDS_IDLE, QDS_REQUEST_NONE},
    {"stopped for a reason", true, false, QDS_REQUEST_NONE, QDS_RECORDING, Receives(QdsReport(3)), {},
     {{MM_NOTIFY_RECORDING_INFO, 3}, {MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED}}, QDS_IDLE, QDS_REQUEST_NONE},
    {"the host hears nothing before the call is answered", false, false, QDS_REQUEST_NONE, QDS_RECORDING,
     Receives(QdsReport(1)), {}, {}, QDS_IDLE, QDS_REQUEST_NONE},
    {"the presenter answers the question: running", true, true, QDS_REQUEST_NONE, QDS_PAUSED,
     Receives(QdsReport(2)), {"qds-pause 301 1"}, {}, QDS_PAUSED, QDS_REQUEST_NONE},
    {"the presenter answers the question: idle, the stop is not sent again", true, true, QDS_REQUEST_STOP, QDS_IDLE,
     Receives(QdsReport(2)), {"qds-pause 301 0"}, {}, QDS_IDLE, QDS_REQUEST_STOP},
    {"only the presenter answers", true, false, QDS_REQUEST_NONE, QDS_RECORDING,
     Receives(QdsReport(2)), {}, {}, QDS_RECORDING, QDS_REQUEST_NONE},
    {"an unknown reason changes nothing", true, true, QDS_REQUEST_NONE, QDS_RECORDING,
     Receives(QdsReport(5)), {}, {}, QDS_RECORDING, QDS_REQUEST_NONE},

    // Application information (53) and pause reports (54).
    {"a start success answers the pending start", true, true, QDS_REQUEST_START, QDS_IDLE,
     Receives(QdsInfo(1)), {}, {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON}}, QDS_RECORDING, QDS_REQUEST_PAUSE},
    {"a start success does not send a pending pause again", true, true, QDS_REQUEST_PAUSE, QDS_IDLE,
     Receives(QdsInfo(1)), {}, {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON}}, QDS_RECORDING, QDS_REQUEST_PAUSE},
    {"a start before the call is answered is only recorded", false, false, QDS_REQUEST_NONE, QDS_IDLE,
     Receives(QdsInfo(1)), {}, {}, QDS_RECORDING, QDS_REQUEST_NONE},
    {"a stop success", true, false, QDS_REQUEST_NONE, QDS_RECORDING,
     Receives(QdsInfo(0)), {}, {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED}}, QDS_IDLE, QDS_REQUEST_NONE},
    {"a paused recording counts as running", true, false, QDS_REQUEST_NONE, QDS_IDLE,
     Receives(QdsInfo(2)), {}, {}, QDS_RECORDING, QDS_REQUEST_NONE},
    {"so does a blocked one", true, false, QDS_REQUEST_NONE, QDS_PAUSED,
     Receives(QdsInfo(3)), {}, {}, QDS_RECORDING, QDS_REQUEST_NONE},
    {"pause reports are not followed", true, false, QDS_REQUEST_NONE, QDS_RECORDING,
     Receives(QdsPauseReport(MM_QDS_PAUSE)), {}, {}, QDS_RECORDING, QDS_REQUEST_NONE},
};

class HybridQDSTest : public HybridSessionTest
{
protected:
    // In the meeting (or only joined) after the service reported recording
    // 77 at "D:/rec/7", with the row's presenter flag and states.
    void Prepare(bool inMeeting, bool presenter, uint32_t request, uint32_t service)
    {
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        if (inMeeting)
            InMeeting();
        else
            Joined();
        ctrl->Command(QdsInfo(1));
        ctrl->m_bPresenter = presenter;
        Request(*ctrl, request);
        ctrl->m_QDSStatus = service;
        ClearReports();
    }
    Posted RecordingNotifications()
    {
        Posted recording;
        for (const auto& posted : notify.Take())
            if (posted.first == MM_NOTIFY_RECORDING_STATE || posted.first == MM_NOTIFY_RECORDING_INFO)
                recording.push_back(posted);
        return recording;
    }
};

TEST_F(HybridQDSTest, ReportsAndPresenterChanges)
{
    for (const QdsRow& row : kRows) {
        SCOPED_TRACE(row.what);
        Prepare(row.inMeeting, row.presenter, row.request, row.service);
        row.action(*ctrl);
        EXPECT_EQ(row.sent, ctrl->session.Commands());
        EXPECT_EQ(row.posted, RecordingNotifications());
        EXPECT_EQ(row.serviceAfter, ctrl->m_QDSStatus);
        EXPECT_EQ(row.requestAfter, ctrl->QDSRequestState());
    }
}

// The answer is a pause PDU carrying the state as its status byte, not the
// pause (2) and resume (6) of a request.
TEST_F(HybridQDSTest, AnswerOnTheWire)
{
    Prepare(true, true, QDS_REQUEST_NONE, QDS_RECORDING);
    TraceCapture trace;
    ctrl->Command(QdsReport(2));
    ASSERT_EQ(1u, ctrl->session.sent.size());
    const std::vector<uint8_t> answer = {MMMSG_TYPE_QDS_APP_PAUSE, 0, 0, 0x01, 0x2D, 1, 0, 0, 0, 0};
    EXPECT_EQ(answer, ctrl->session.sent[0].bytes);
    EXPECT_EQ(kSessionId, ctrl->session.sent[0].sessionId);
    EXPECT_TRUE(trace.Contains("Receive Command: MMMSG_TYPE_QDS_APP_STATUS_REPORT "));
    EXPECT_FALSE(trace.Contains("STATUS_REPORT Reason")) << "the audio controller's trace";
    EXPECT_TRUE(trace.Contains("send QDS status PDU, 1 "));
    EXPECT_FALSE(trace.Contains("QDS Pause PDU send out")) << "not the request's sender";
}

// Voice goes out with the recording flags while the hybrid's own service
// state says recording; a paused or blocked recording still records.
TEST_F(HybridQDSTest, VoiceFlagsFollowTheServiceState)
{
    InMeeting();
    ctrl->Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")});
    uint16_t sequence = 100;
    auto sendPair = [&] {
        for (int i = 0; i < 2; ++i, ++sequence)
            ctrl->SendVoIPData(RtpPacket(36, sequence, 240u * sequence).data(), 36, AUDIO_CODEC_G723, 5);
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        sendPair();
    struct Row {
        const char* what;
        std::vector<uint8_t> report;
        uint32_t flags;
    } rows[] = {
        {"started", QdsInfo(1), 68},
        {"paused", QdsInfo(2), 68},
        {"stopped", QdsReport(0), 0},
        {"blocked", QdsInfo(3), 68},
        {"stopped again", QdsInfo(0), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl->Command(row.report);
        ctrl->session.data.clear();
        sendPair();
        ASSERT_EQ(1u, ctrl->session.data.size());
        EXPECT_EQ(row.flags, ctrl->session.data[0].flags);
    }
}

} // namespace
