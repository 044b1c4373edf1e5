/*
 * Turns each recording request into the PDU that reports its result, moving a small state machine
 * on the way. Answer picks Start, Stop or Pause by the type byte, and each of them reads its
 * request to the end before it changes anything, so a truncated one leaves the state alone. The id
 * and texts stored by the start that left IDLE go into every later Info, for live answers and for
 * Announcement alike. Nothing is sent from here: the PDU is returned, and empty bytes mean no
 * answer.
 */
#include "DvRecordingService.h"

#include "DvTrace.h"

namespace dv {

namespace {

// The clients' decoders take a start's texts below this length...
constexpr size_t kMaxStartText = 1024;
// ... and each text of PDU 53 below this one.
constexpr size_t kMaxInfoText = 512;

constexpr uint8_t kInfoStopped = 0;
constexpr uint8_t kInfoStarted = 1;
constexpr uint8_t kPauseStatus = 2;
constexpr uint8_t kResumeStatus = 6;
constexpr uint32_t kReportStopped = 0;
constexpr uint32_t kReportRefused = 1;

struct StartRequest {
    uint32_t recordId = 0;
    std::string address;
    std::string location;
};

// A start's body after the type byte; false when it is not whole or a text
// is too long.
bool ReadStart(CDvReader& r, StartRequest* start)
{
    // Read only to move past it; the service uses the requester handed to Answer instead.
    r.U32();  // the sending user
    start->recordId = r.U32();
    start->address = r.Text();
    uint32_t length = 0;
    const uint8_t* location = r.Blob(&length);
    r.U8();  // the flag
    // One check covers all the reads above, and the location pointer is not used before it. The
    // longest text that passes has 1023 bytes.
    if (!r.Good() || start->address.size() >= kMaxStartText || length >= kMaxStartText)
        return false;
    start->location.assign(reinterpret_cast<const char*>(location), length);
    return true;
}

} // namespace

bool CDvRecordingService::IsRequest(const Bytes& pdu)
{
    // The test for empty comes first because pdu[0] is read next; the handlers rely on it too when
    // they compute size() - 1.
    return !pdu.empty() &&
           (pdu[0] == kRecordingStartType || pdu[0] == kRecordingStopType || pdu[0] == kRecordingPauseType);
}

Bytes CDvRecordingService::Answer(const Bytes& request, uint32_t requester)
{
    if (!IsRequest(request))
        return {};
    switch (request[0]) {
    case kRecordingStartType:
        return Start(request, requester);
    case kRecordingStopType:
        return Stop(request, requester);
    // IsRequest has let only three types through, so this is the pause.
    default:
        return Pause(request);
    }
}

Bytes CDvRecordingService::Start(const Bytes& request, uint32_t requester)
{
    CDvReader r(request.data() + 1, static_cast<uint32_t>(request.size() - 1));
    StartRequest start;
    if (!ReadStart(r, &start)) {
        Trace(0, "hub: recording start of %u bytes from user %u is not whole; not answered",
              static_cast<unsigned>(request.size()), requester);
        return {};
    }
    // Only a start from IDLE stores its id and texts. If recording 7 is paused and a start for 9
    // arrives, 7 resumes and the answer names 7; the new texts are ignored, so their length does
    // not matter then. From IDLE, a 600-byte address passes ReadStart but is refused here, before
    // any field changes.
    if (m_state == IDLE) {
        // PDU 53 carries both texts back; what it cannot carry is refused.
        if (start.address.size() >= kMaxInfoText || start.location.size() >= kMaxInfoText) {
            Trace(0, "hub: recording start of user %u has a text of 512 bytes or more; refused", requester);
            return StatusReport(kReportRefused);
        }
        m_recordId = start.recordId;
        m_address = start.address;
        m_location = start.location;
    }
    m_state = RECORDING;
    // Set by every start that is answered, even during a running recording, because Announcement
    // repeats the latest 53.
    m_starter = requester;
    Trace(1, "hub: recording %u started by user %u", m_recordId, requester);
    return Info(kInfoStarted, requester);
}

Bytes CDvRecordingService::Stop(const Bytes& request, uint32_t requester)
{
    CDvReader r(request.data() + 1, static_cast<uint32_t>(request.size() - 1));
    r.U32();  // the sending user
    uint32_t reason = r.U32();
    if (!r.Good()) {
        Trace(0, "hub: recording stop of %u bytes from user %u is not whole; not answered",
              static_cast<unsigned>(request.size()), requester);
        return {};
    }
    Trace(1, "hub: recording %u stopped by user %u, reason %u", m_recordId, requester, reason);
    // The id and texts are kept, since Info still reports them. A stop with no start before it is
    // answered too, with id 0 and empty texts. The reason is only traced.
    m_state = IDLE;
    return Info(kInfoStopped, requester);
}

Bytes CDvRecordingService::Pause(const Bytes& request)
{
    CDvReader r(request.data() + 1, static_cast<uint32_t>(request.size() - 1));
    r.U32();  // the sending user
    uint8_t status = r.U8();
    r.U32();
    // This check precedes the one for IDLE, so a pause with an unknown status gets no answer even
    // when nothing is recorded.
    if (!r.Good() || (status != kPauseStatus && status != kResumeStatus)) {
        Trace(0, "hub: recording pause of %u bytes, status %u, is not one the service takes; not answered",
              static_cast<unsigned>(request.size()), status);
        return {};
    }
    if (m_state == IDLE)
        return StatusReport(kReportStopped);
    // Pausing twice is no error: the state stays PAUSED and the report is sent again.
    m_state = status == kPauseStatus ? PAUSED : RECORDING;
    Trace(1, "hub: recording %u %s", m_recordId, status == kPauseStatus ? "paused" : "resumed");
    return PauseReport(status);
}

std::vector<Bytes> CDvRecordingService::Announcement() const
{
    if (m_state == IDLE)
        return {};
    // PDU 53 can only say started or stopped, so a paused recording takes a second PDU, which must
    // follow the first.
    std::vector<Bytes> pdus = {Info(kInfoStarted, m_starter)};
    if (m_state == PAUSED)
        pdus.push_back(PauseReport(kPauseStatus));
    return pdus;
}

Bytes CDvRecordingService::Info(uint8_t status, uint32_t requester) const
{
    CDvWriter w(0);
    w.U8(kRecordingInfoType).U32(m_serviceUserId).U8(status).U32(m_recordId);
    w.Text(m_address).Text(m_location).Text(std::string()).Text(std::string());
    w.U32(requester).U32(requester).U8(0).U32(0);
    return w.FinishBody();
}

Bytes CDvRecordingService::StatusReport(uint32_t reason) const
{
    CDvWriter w(0);
    w.U8(kRecordingStatusReportType).U32(m_serviceUserId).U32(reason);
    return w.FinishBody();
}

// Requests and reports share the values 2 and 6, so Pause passes its status straight through.
Bytes CDvRecordingService::PauseReport(uint8_t status) const
{
    CDvWriter w(0);
    w.U8(kRecordingPauseReportType).U32(m_serviceUserId).U8(status).U32(0);
    return w.FinishBody();
}

} // namespace dv
