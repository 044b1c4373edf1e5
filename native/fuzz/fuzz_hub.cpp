// Any bytes as what four connections send the session hub, and when they
// go. The input is read as steps; the low two bits of a step's first byte
// pick the connection, the next two what it does:
//   0  a well-framed message: type byte, body length byte, the body
//   1  raw bytes: length byte, the bytes (broken framing included)
//   2  the connection closes
//   3  a join to conference 1 or 2 (next byte) with the following length
//      byte's worth of join user data
// For a well-framed message, bits 4 and 5 ask for ids the hub handed out to
// be written over the body's first words, so that requests reach past the
// checks of whose session, user and channel they name: 1 the connection's
// own, 2 with the speaker channel, 3 with the listener channel; the type
// byte then picks one of the requests (types 2 to 7).
// The hub's telephony service answers call requests (a command whose data
// starts with 174) by a fixed script that runs through every kind of answer,
// late ones included; before the connections go, every late answer falls due.
// Whatever it is fed, every frame the hub sends must be one its receivers
// can read to its last byte, every PDU of the hub's own (the speakers and
// the running recording told to a joiner, the recording service's answers)
// one the clients' decoder takes, and once every connection is gone no
// session and no late answer is left.
#include "DvHub.h"
#include "MmAudioPdu.h"
#include "MmPduDecoder.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

template <class Msg>
bool Readable(const dv::Bytes& frame)
{
    Msg msg;
    return dv::Decode(frame.data() + dv::kFrameHeaderSize, static_cast<uint32_t>(frame.size() - dv::kFrameHeaderSize),
                      &msg);
}

struct HandedOut {
    uint32_t sessionId = 0;
    uint32_t userId = 0;
    uint32_t speaker = 0;
    uint32_t listener = 0;
};

class CheckingOutput : public dv::IDvHubOutput
{
public:
    HandedOut ids[5];

    void Send(uint32_t connection, const dv::Bytes& frame) override
    {
        if (frame.size() < dv::kFrameHeaderSize)
            std::abort();
        bool readable = false;
        switch (frame[3]) {
        case dv::MSG_JOIN_RESULT: readable = Readable<dv::JoinResultMsg>(frame); break;
        case dv::MSG_LEAVE_RESULT: readable = Readable<dv::LeaveResultMsg>(frame); break;
        case dv::MSG_ROSTER: readable = Readable<dv::RosterMsg>(frame); break;
        case dv::MSG_CHANNEL: readable = Readable<dv::ChannelMsg>(frame); break;
        case dv::MSG_COMMAND: readable = Readable<dv::CommandMsg>(frame); break;
        case dv::MSG_DATA: readable = Readable<dv::DataMsg>(frame); break;
        default: break;
        }
        if (!readable)
            std::abort();
        if (frame[3] == dv::MSG_COMMAND)
            CheckOwnPdu(frame);
        Note(ids[connection & 3], frame);
    }

private:
    static void CheckOwnPdu(const dv::Bytes& frame)
    {
        dv::CommandMsg command;
        dv::Decode(frame.data() + dv::kFrameHeaderSize, static_cast<uint32_t>(frame.size() - dv::kFrameHeaderSize),
                   &command);
        if (command.senderId != dv::kMeetingServerId && command.senderId != dv::kRecordingServiceUserId)
            return;
        std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(static_cast<uint32_t>(command.data.size()), command.data.data()));
        if (!pdu || pdu->GetType() == MMMSG_TYPE_DECODE_FAILED || pdu->GetType() == MMMSG_TYPE_QDS_DECODE_FAILED)
            std::abort();
        if (command.senderId == dv::kRecordingServiceUserId)
            return;
        auto* speaker = dynamic_cast<CMmPduAudioSpeaker*>(pdu.get());
        if (!speaker)
            std::abort();
        for (uint32_t i = 0; i < speaker->m_byCount; ++i)
            if (speaker->m_pRecords[i].byFlags != MM_SPEAKER_ADD)
                std::abort();
    }

    static void Note(HandedOut& ids, const dv::Bytes& frame)
    {
        const uint8_t* body = frame.data() + dv::kFrameHeaderSize;
        uint32_t length = static_cast<uint32_t>(frame.size() - dv::kFrameHeaderSize);
        dv::JoinResultMsg joined;
        if (frame[3] == dv::MSG_JOIN_RESULT && dv::Decode(body, length, &joined)) {
            ids.sessionId = joined.sessionId;
            ids.userId = joined.userId;
        }
        dv::ChannelMsg channels;
        if (frame[3] == dv::MSG_CHANNEL && dv::Decode(body, length, &channels) && channels.entries.size() == 2) {
            ids.speaker = channels.entries[0].channelId;
            ids.listener = channels.entries[1].channelId;
        }
    }
};

// Writes the ids a request of this type names first over its body.
void Patch(uint8_t type, int mode, const HandedOut& ids, dv::Bytes* body)
{
    if (body->size() < 8)
        body->resize(8);
    uint32_t channel = mode == 2 ? ids.speaker : ids.listener;
    uint32_t words[2] = {0, channel};
    switch (type) {
    case dv::MSG_LEAVE:
    case dv::MSG_SEND_COMMAND: words[0] = ids.sessionId; break;
    case dv::MSG_SEND_DATA: words[0] = channel; break;
    default: words[0] = ids.userId; break;
    }
    int count = (type == dv::MSG_JOIN_CHANNEL || type == dv::MSG_LEAVE_CHANNEL) && mode > 1 ? 2 : 1;
    for (int w = 0; w < count; ++w) {
        for (int i = 0; i < 4; ++i)
            (*body)[4 * w + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
    }
}

class Steps
{
public:
    Steps(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    dv::Bytes Take(size_t count)
    {
        size_t n = count < m_size - m_at ? count : m_size - m_at;
        dv::Bytes bytes(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckingOutput output;
    dv::CDvHub hub(output);
    std::vector<dv::CallAnswer> script;
    if (!dv::ParseCallScript("accept,refuse=7@10,wrong-model=1@1,none,accept@5", &script))
        std::abort();
    hub.SetCallScript(script);
    Steps steps(data, size);
    while (steps.More()) {
        uint8_t step = steps.Byte();
        uint32_t connection = 1 + (step & 3);
        dv::Bytes bytes;
        switch ((step >> 2) & 3) {
        case 0: {
            uint8_t type = steps.Byte();
            dv::Bytes body = steps.Take(steps.Byte());
            int mode = (step >> 4) & 3;
            if (mode) {
                type = static_cast<uint8_t>(dv::MSG_LEAVE + type % 6);
                Patch(type, mode, output.ids[connection & 3], &body);
            }
            dv::CDvWriter writer(type);
            for (uint8_t b : body)
                writer.U8(b);
            bytes = writer.Finish();
            break;
        }
        case 1:
            bytes = steps.Take(steps.Byte());
            break;
        case 2:
            hub.OnClosed(connection);
            continue;
        case 3: {
            dv::JoinMsg join;
            join.confId = 1 + (steps.Byte() & 1);
            join.userData = steps.Take(steps.Byte());
            bytes = dv::Encode(join);
            break;
        }
        }
        if (!hub.OnBytes(connection, bytes.data(), bytes.size()))
            hub.OnClosed(connection);
    }
    hub.RunDue(dv::CDvHub::Clock::now() + std::chrono::hours(1));
    for (uint32_t connection = 1; connection <= 4; ++connection)
        hub.OnClosed(connection);
    if (hub.MemberCount() != 0 || hub.SessionCount() != 0 || hub.WaitingAnswers() != 0)
        std::abort();
    return 0;
}
