// DrumvelTestClient.exe: one member of a meeting through DrumvelHub.exe, for
// the multi-process test. It loads Drumvel.dll by name as Sonvale does,
// joins, plays its part and writes one line per sink call to its log.
//
//   DrumvelTestClient --port P --conf C --name N --node K --role R --log PATH
//
// P is the port given to the join (the session library's DRUMVEL_HUB_PORT
// overrides it).
// Parts (three members meet):
//   speaker   joins the speaker channel; once the vanisher is gone, sends a
//             command; with both commands in, sets its role to presenter and
//             sends voice data on the speaker channel; leaves once the
//             listener has left.
//   listener  joins the listener channel; sends a command once the vanisher
//             is gone; leaves once it has the speaker's data, both commands
//             and the speaker's new role.
//   vanisher  ends its process without leaving once it has seen all three.
// The commands counted are the members'; the speakers the meeting server
// tells each joiner are logged, not counted.
// Exit code 0 when the part was played to its leave, 3 on timeout, 2 on bad
// arguments; a sink call on another thread than main's is logged as
// "WRONG THREAD".
#include "DrumvelSession.h"
#include "SessionTestSink.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr uint32_t kMeetingKey = 4242;
constexpr uint32_t kPresenterRole = 0x40000000;
constexpr DWORD kTimeout = 20000;
const uint8_t kVoice[] = {0x03, 0x80, 0x11, 0x22, 0x33, 0x44};

struct Options {
    uint16_t port = 0;
    uint32_t conf = 0;
    std::string name;
    uint32_t node = 0;
    std::wstring role;
    std::wstring log;
};

bool Parse(int argc, wchar_t** argv, Options* options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring key = argv[i];
        const wchar_t* value = argv[i + 1];
        if (key == L"--port")
            options->port = static_cast<uint16_t>(std::wcstoul(value, nullptr, 10));
        else if (key == L"--conf")
            options->conf = static_cast<uint32_t>(std::wcstoul(value, nullptr, 10));
        else if (key == L"--node")
            options->node = static_cast<uint32_t>(std::wcstoul(value, nullptr, 10));
        else if (key == L"--name")
            options->name.assign(value, value + std::wcslen(value));
        else if (key == L"--role")
            options->role = value;
        else if (key == L"--log")
            options->log = value;
        else
            return false;
    }
    return options->port && !options->log.empty() &&
           (options->role == L"speaker" || options->role == L"listener" || options->role == L"vanisher");
}

class Client
{
public:
    Client(const Options& options, FILE* log) : m_options(options), m_log(log), m_main(GetCurrentThreadId()) {}

    int Run()
    {
        DrumvelEntries entries = DrumvelEntries::Find();
        if (!entries.create || entries.create(kMmSessionVersion, &m_sink, &m_session) != 0) {
            Log("no session object");
            return 1;
        }
        m_sink.userData = JoinUserData(m_options.name, m_options.node);
        m_sink.onEvent = [this](const SinkEvent& e) { OnEvent(e); };
        m_session->JoinSession("127.0.0.1", m_options.port, 0, nullptr, 0, nullptr, 0, nullptr, 0, kMeetingKey, 1,
                               m_options.conf);
        bool done = PumpUntil([this] { return m_left; }, kTimeout);
        if (!done)
            Log("timeout");
        entries.destroy(kMmSessionVersion, &m_session);
        return done ? 0 : 3;
    }

private:
    void Log(const std::string& line)
    {
        std::fprintf(m_log, "%s\n", line.c_str());
        std::fflush(m_log);
    }

    bool Is(const wchar_t* role) const { return m_options.role == role; }

    void OnEvent(const SinkEvent& e)
    {
        if (e.kind == SinkEvent::USER_DATA)
            return;
        Log(Describe(e));
        if (e.thread != m_main)
            Log("WRONG THREAD");
        switch (e.kind) {
        case SinkEvent::JOIN:
            m_sessionId = e.sessionId;
            m_userId = e.userId;
            break;
        case SinkEvent::CHANNEL:
            JoinMyChannel();
            break;
        case SinkEvent::ROSTER:
            OnRoster(e);
            break;
        case SinkEvent::COMMAND:
            m_commands = static_cast<int>(m_sink.Commands().size());
            break;
        case SinkEvent::DATA:
            m_gotData = true;
            break;
        case SinkEvent::LEAVE:
            m_left = true;
            return;
        default:
            break;
        }
        Act();
    }

    void JoinMyChannel()
    {
        const ChannelRow* speaker = m_sink.Channel("AUDIO_SPEAKER");
        const ChannelRow* listener = m_sink.Channel("AUDIO_LISTENER");
        if (!speaker || !listener || Is(L"vanisher"))
            return;
        m_speakerChannel = speaker->channelId;
        if (Is(L"speaker"))
            m_session->JoinChannel(m_userId, speaker->channelId, 1);
        else
            m_session->JoinChannel(m_userId, listener->channelId, 0);
    }

    void OnRoster(const SinkEvent& e)
    {
        size_t members = m_sink.Roster().size();
        if (members == 3 && !m_sawAll) {
            m_sawAll = true;
            if (Is(L"vanisher")) {
                Log("vanishing");
                TerminateProcess(GetCurrentProcess(), 0);
            }
        }
        for (const RosterRow& row : e.roster) {
            if (e.result == 3 && row.role == kPresenterRole)
                m_sawPresenter = true;
        }
    }

    void Act()
    {
        size_t members = m_sink.Roster().size();
        if (m_sawAll && members == 2 && !m_commandSent) {
            m_commandSent = true;
            std::vector<uint8_t> command = {0xA0, 0x01};
            command.insert(command.end(), m_options.name.begin(), m_options.name.end());
            m_session->SendCommand(m_sessionId, 1, static_cast<uint32_t>(command.size()), command.data(), 0);
        }
        if (Is(L"speaker") && m_commands == 2 && !m_dataSent) {
            m_dataSent = true;
            m_session->ModifyUserRole(m_userId, kPresenterRole);
            m_session->SendData(m_speakerChannel, 4, 1, 1, 0, sizeof kVoice, kVoice, 68, 50);
        }
        bool leave = Is(L"speaker") ? (m_dataSent && members == 1)
                                    : (m_gotData && m_sawPresenter && m_commands == 2);
        if (leave && !m_leaveSent) {
            m_leaveSent = true;
            m_session->LeaveSession(m_sessionId, 0);
        }
    }

    const Options& m_options;
    FILE* m_log;
    const DWORD m_main;
    RecordingSessionSink m_sink;
    IMmClientSession* m_session = nullptr;
    uint32_t m_sessionId = 0;
    uint32_t m_userId = 0;
    uint32_t m_speakerChannel = 0;
    int m_commands = 0;
    bool m_sawAll = false;
    bool m_sawPresenter = false;
    bool m_gotData = false;
    bool m_commandSent = false;
    bool m_dataSent = false;
    bool m_leaveSent = false;
    bool m_left = false;
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!Parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: DrumvelTestClient --port P --conf C --name N --node K "
                             "--role speaker|listener|vanisher --log PATH\n");
        return 2;
    }
    // Always through DrumvelHub.exe; DRUMVEL_HUB_PORT, when set, names its port.
    SetEnvironmentVariableW(kDrumvelModeVariable, nullptr);
    FILE* log = _wfopen(options.log.c_str(), L"w");
    if (!log)
        return 2;
    int result = Client(options, log).Run();
    std::fclose(log);
    return result;
}
