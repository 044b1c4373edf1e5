// CDvRecordingService: the network recording service of one session as the
// hub plays it. The presenter's client asks with PDUs 49, 50 and 52; the
// service answers the whole session with 51, 53 or 54, from a user id of its
// own. Integers big-endian, a CMmSID four bytes.
//
//   49 start          CMmSID user; u32 record id; u16 L1; L1 bytes address;
//                     u32 L2; L2 bytes location; u8 flag (L1, L2 below 1024)
//   50 stop           CMmSID user; u32 reason
//   52 pause          CMmSID user; u8 status (2 pause, 6 resume); u32
//   51 status report  CMmSID; u32 reason
//   53 information    CMmSID; u8 status (0 stopped, 1 started); u32 record id;
//                     four texts (u16 length, each below 512 bytes); CMmSID;
//                     CMmSID; u8; u32
//   54 pause report   CMmSID; u8 status (2 paused, 6 resumed); u32
//
//   state               request  becomes    answer
//   idle                start    recording  53 started, with the request's
//                                           record id, address and location
//   recording, paused   start    recording  53 started, with the running
//                                           recording's
//   any                 stop     idle       53 stopped
//   recording, paused   pause    paused     54 paused
//   recording, paused   resume   recording  54 resumed
//   idle                pause, resume       51 reason 0: nothing is recorded
// A start that would begin a recording with an address or location that
// PDU 53 cannot carry (512 bytes or more) is refused with 51 reason 1 and
// changes nothing. The answers' leading CMmSID is the service's own user id;
// PDU 53 then carries the address, the location and two empty texts, the
// requester's user id twice, and 0, 0. A request that is not whole, as the
// clients' decoders read it, or a pause with another status, gets no answer.
//
// A member who joins is told a running recording with the answers that
// brought it to its state, as the members who were there got them: 53
// started (with the user id of the last start answered), followed by 54
// paused when it is paused. A client starts out idle, so an idle service
// tells a joiner nothing: 51 reason 0 and 53 stopped would each make its
// client report a recording that stopped, though none ran.
//
// A plain value in the session's record, used by the hub's one thread at a
// time.
#pragma once

#include "DvMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

enum RecordingPduType : uint8_t {
    kRecordingStartType = 49,
    kRecordingStopType = 50,
    kRecordingStatusReportType = 51,
    kRecordingPauseType = 52,
    kRecordingInfoType = 53,
    kRecordingPauseReportType = 54,
};

class CDvRecordingService
{
public:
    enum State { IDLE, RECORDING, PAUSED };

    explicit CDvRecordingService(uint32_t serviceUserId = 0) : m_serviceUserId(serviceUserId) {}

    // True for the types the service answers (its bytes, type byte first).
    static bool IsRequest(const Bytes& pdu);
    // The answer to a request that the member requester sent; empty when
    // it gets none.
    Bytes Answer(const Bytes& request, uint32_t requester);
    State GetState() const { return m_state; }
    // What a joiner is told of the recording, in order; none when idle.
    std::vector<Bytes> Announcement() const;

private:
    Bytes Start(const Bytes& request, uint32_t requester);
    Bytes Stop(const Bytes& request, uint32_t requester);
    Bytes Pause(const Bytes& request);
    Bytes Info(uint8_t status, uint32_t requester) const;
    Bytes StatusReport(uint32_t reason) const;
    Bytes PauseReport(uint8_t status) const;

    uint32_t m_serviceUserId;
    State m_state = IDLE;
    uint32_t m_recordId = 0;
    uint32_t m_starter = 0;  // the requester of the last start answered
    std::string m_address;
    std::string m_location;
};

} // namespace dv
