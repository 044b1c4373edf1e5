/*
 * Builds the PDUs that tests feed to the audio controller, renders the ones it sends as text, and
 * sets up a controller over scripted parts. Incoming commands are encoded with the real PDU
 * classes and go through the controller's receive callback; outgoing ones are kept as bytes and
 * decoded again only when a test asks for them. The fixture installs the fake voice engine before
 * it creates the controller and dismantles both in reverse order. Tests normally call Joined
 * first, which runs initialisation, start and the join answer, then clears what these reported.
 */
#include "ControllerSessionHarness.h"

namespace {

// Handed over by address, so it has to outlive every test; at namespace scope it does.
const GIPSEngineFactory kFakeFactory = {&FakeVoiceEngine::Create, &FakeVoiceEngine::Release};

} // namespace

// The buffer is sized from the PDU's own length before the copy. A PDU without data yields that
// many zero bytes rather than a read through null.
std::vector<uint8_t> Encoded(const CMmPdu& pdu)
{
    std::vector<uint8_t> bytes(pdu.GetLength());
    if (pdu.GetPDUData())
        pdu.GetPDUData()->Read(bytes.data(), pdu.GetLength(), false);
    return bytes;
}

// The records are copied because elements of an initializer list are const, while data() of the
// vector gives a writable array. The count travels in one byte, so a list may hold at most 255
// records.
std::vector<uint8_t> SpeakerCommand(std::initializer_list<MmSpeakerRecord> records)
{
    std::vector<MmSpeakerRecord> list(records);
    return Encoded(CMmPduAudioSpeaker(static_cast<uint8_t>(list.size()), list.data(), MmTailWord()));
}

std::vector<uint8_t> MuteCommand(std::initializer_list<MmMuteRecord> records)
{
    std::vector<MmMuteRecord> list(records);
    CMmPduAudioMuteMic pdu;
    pdu.Encode(static_cast<uint8_t>(list.size()), list.data(), MmTailWord());
    return Encoded(pdu);
}

std::vector<uint8_t> QdsReport(uint32_t reason)
{
    CMmPduQdsAppStatusReport pdu;
    pdu.Encode(CMmSID(900u), reason);
    return Encoded(pdu);
}

std::vector<uint8_t> QdsInfo(uint8_t status)
{
    CCmString texts[CMmPduQdsAppInfo::kTexts] = {"10.0.0.9", "D:/rec/7", "", ""};
    CMmPduQdsAppInfo pdu;
    pdu.Encode(CMmSID(900u), status, 77, texts, CMmSID(0u), CMmSID(0u), 0, 0);
    return Encoded(pdu);
}

std::vector<uint8_t> QdsPauseReport(uint8_t status)
{
    return Encoded(CMmPduQdsAppPauseReport(CMmSID(900u), status, 0));
}

std::vector<uint8_t> OwnPresenterCommand()
{
    CMmPduAudioSetPresenter pdu;
    pdu.Encode(kOwnUser, 1);
    return Encoded(pdu);
}

namespace {

// The cast doubles as the type test: a null PDU or another type returns false and leaves line
// untouched, so calls can be chained with ||. A matching PDU without records renders as the bare
// name.
template <class Pdu, class Render>
bool DescribeRecords(const CMmPdu* pdu, const char* name, std::string& line, Render render)
{
    auto* list = dynamic_cast<const Pdu*>(pdu);
    if (!list)
        return false;
    line = name;
    for (uint32_t i = 0; i < list->m_byCount; ++i)
        line += " " + render(list->m_pRecords[i]);
    return true;
}

// Taking long long makes byte-wide fields print as numbers instead of characters. The values 302,
// 0, 1 and 0 become "302/0/1/0"; the slash is left out only while the text is still empty, that
// is, before the first value.
std::string Slashed(std::initializer_list<long long> values)
{
    std::string text;
    for (long long value : values)
        text += (text.empty() ? "" : "/") + std::to_string(value);
    return text;
}

} // namespace

// The unique_ptr takes ownership of the decoded PDU. Record lists are tried first, and the chain
// stops at the first match with line filled in; the single-value types follow.
std::string Describe(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(static_cast<uint32_t>(bytes.size()), bytes.data()));
    std::string line;
    if (DescribeRecords<CMmPduAudioSpeaker>(pdu.get(), "speaker", line, [](const MmSpeakerRecord& r) {
            return Slashed({r.dwUserId, r.byChannel, r.byFlags, r.byGrab});
        }) ||
        DescribeRecords<CMmPduAudioMuteMic>(pdu.get(), "mute", line, [](const MmMuteRecord& r) {
            return Slashed({r.dwUserId, r.bMute, r.bySelf});
        }) ||
        DescribeRecords<CMmPduAudioOptionV2>(pdu.get(), "option", line, [](const MmOptionRecord& r) {
            return Slashed({r.wCode, r.wValue});
        }) ||
        DescribeRecords<CMmPduAudioSpeakerList>(pdu.get(), "speakers", line, [](const MmSpeakerListRecord& r) {
            return Slashed({r.dwUserId, r.dwNodeId, r.byMuted});
        }))
        return line;
    if (auto* presenter = dynamic_cast<CMmPduAudioSetPresenter*>(pdu.get()))
        return Line("presenter", {presenter->m_dwUserId, presenter->m_dwSet});
    // The texts are appended as they are, so an empty one leaves two spaces in a row.
    if (auto* start = dynamic_cast<CMmPduQdsAppStart*>(pdu.get()))
        return Line("qds-start", {start->m_UserId.GetBuffer(), start->m_dwRecordId}) + " " + start->m_strCBIP + " " +
               start->m_strRcdLocation + " " + std::to_string(start->m_byFlag);
    if (auto* stop = dynamic_cast<CMmPduQdsAppStop*>(pdu.get()))
        return Line("qds-stop", {stop->m_UserId.GetBuffer(), stop->m_dwReason});
    if (auto* pause = dynamic_cast<CMmPduQdsAppPause*>(pdu.get()))
        return Line("qds-pause", {pause->m_UserId.GetBuffer(), pause->m_byStatus});
    // Bytes that decode to no PDU come out as "type -1", so a test sees a readable difference
    // instead of a crash.
    return Line("type", {pdu ? pdu->GetType() : -1});
}

// Only reads the sent commands, so EchoSent can still deliver them afterwards.
Lines ScriptedSession::Commands() const
{
    Lines lines;
    for (const SentCommand& command : sent)
        lines.push_back(Describe(command.bytes));
    return lines;
}

// The node comes first here but second in a roster line: RosterEntry(42, 302) shows up as
// "302/42/...". The user id is set separately, and the tests look records up by it.
CMmRosterInfo RosterEntry(uint32_t nodeId, uint32_t userId, const char* name, uint32_t role)
{
    CMmRosterInfo entry(nodeId, 0, 0, CCmString(name), role);
    entry.SetUserId(CMmSID(userId));
    return entry;
}

CMmChannelInfo ChannelEntry(uint32_t channelId, const char* description)
{
    return CMmChannelInfo(CMmSID(kSessionId), CMmSID(channelId), CMmSID(0u), CCmString(description), 0);
}

// The list is swapped out first because delivering a command can make the controller send another,
// which would grow the vector during the loop. Such replies stay in session.sent for the next
// call, so each call delivers one round.
void SessionCtrl::EchoSent()
{
    std::vector<SentCommand> sent;
    sent.swap(session.sent);
    for (const SentCommand& command : sent)
        Command(command.bytes);
}

Lines SessionCtrl::RosterState() const
{
    Lines lines;
    for (PUserInfo u = m_UserInfoList.First(); u; u = m_UserInfoList.Next(u->dwUserID))
        lines.push_back(std::to_string(u->dwUserID) + "/" + std::to_string(u->dwNodeID) + "/" +
                        std::to_string(u->bMicGranted) + "/" + std::to_string(u->bSpeaker) + "/" +
                        std::to_string(u->byMuteState) + "/" + std::to_string(u->byChannelID) + "/" +
                        std::to_string(u->byPresenterMark));
    return lines;
}

// Any wrapper left from earlier goes before the factory changes, so the controller created last
// cannot pick up one made with another factory.
void ControllerSessionTest::SetUp()
{
    RegistryFixture::SetUp();
    CAudioGIPSChannel::DeleteInstance();
    CAudioGIPSChannel::SetEngineFactory(&kFakeFactory);
    ctrl = std::make_unique<SessionCtrl>(&host);
}

// The controller goes first, as it uses the wrapper; the wrapper then goes while the fake factory
// is still installed.
void ControllerSessionTest::TearDown()
{
    ctrl.reset();
    CAudioGIPSChannel::DeleteInstance();
    CAudioGIPSChannel::SetEngineFactory(nullptr);
    RegistryFixture::TearDown();
}

// ASSERT leaves only this function, so a caller carries on after a failed initialisation unless it
// checks for fatal failures.
void ControllerSessionTest::Init(bool presenter, const uint16_t* sessionWords)
{
    static const uint8_t ticket[] = {'T', 'K', 'T'};
    static const uint8_t random[] = {9, 8, 7, 6};
    MmSessionUserInfo user = {L"Ann", kOwnNode, 0x0102, presenter ? 1u : 0u, nullptr, sessionWords};
    ASSERT_EQ(0, ctrl->MMInitAudio(nullptr, notify.Handle(), ticket, sizeof ticket, &user, 1, random, sizeof random,
                                   55, 66, kConfId));
}

// Returns the result instead of asserting, because GoogleTest allows ASSERT only in functions
// returning void and some tests may expect a failure.
int ControllerSessionTest::Start(uint32_t breakout)
{
    return ctrl->MMStartAudio(L"10.1.2.3:99", 8, 1270, breakout);
}

// The scripted session accepts a join without answering it, so the successful answer is played
// here by hand, with the own user id and session id that later calls rely on.
void ControllerSessionTest::Joined(bool presenter)
{
    Init(presenter);
    ASSERT_EQ(0, Start());
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    ClearReports();
}

// The join requests in session.joins are deliberately not among the things cleared, so their
// parameters can still be read after Joined. The engine is checked because there may be none at
// this point.
void ControllerSessionTest::ClearReports()
{
    notify.Take();
    host.calls.clear();
    ctrl->session.calls.clear();
    ctrl->session.sent.clear();
    ctrl->session.data.clear();
    ctrl->passes.clear();
    if (Engine())
        Engine()->calls.clear();
}
