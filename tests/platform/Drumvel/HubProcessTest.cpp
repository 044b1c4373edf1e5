// A meeting through the real hub: DrumvelHub.exe on a free loopback port,
// three DrumvelTestClient.exe processes (speaker, listener, and one that
// vanishes), and what each client's sink saw. Before the meeting the hub is
// fed broken and hostile frames, which it must drop and survive. Its
// telephony service answers a caller on a raw connection as the call script
// of its command line or environment says.
#include "CallPduBytes.h"
#include "DrumvelSession.h"
#include "DvHub.h"
#include "DvMessages.h"
#include "HubProcess.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// The first number after "key=" in the text, or 0.
uint32_t NumberAfter(const std::string& text, const std::string& key)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(key + "=([0-9]+)")))
        return 0;
    return static_cast<uint32_t>(std::stoul(match[1]));
}

class HubProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA wsa;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    }

    void TearDown() override
    {
        for (HANDLE client : m_clients) {
            if (WaitForSingleObject(client, 0) == WAIT_TIMEOUT)
                TerminateProcess(client, 1);
            WaitForSingleObject(client, 5000);
            CloseHandle(client);
        }
        WSACleanup();
    }

    SOCKET Connect(uint16_t port)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        DWORD timeout = 3000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        return s;
    }

    // The next frame from the socket; type 0 when none came in time.
    dv::DvFrame NextFrame(SOCKET s, dv::CDvFrameStream& stream)
    {
        dv::DvFrame frame;
        while (stream.Next(&frame) != dv::CDvFrameStream::FRAME) {
            uint8_t buffer[4096];
            int received = recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
            if (received <= 0)
                return dv::DvFrame();
            stream.Feed(buffer, static_cast<size_t>(received));
        }
        return frame;
    }

    // A hybrid caller with call model 1 on a raw connection: joins, asks for
    // its call `calls` times and reads the answers of the telephony service.
    std::vector<callpdu::CallResult> Call(uint16_t port, int calls, size_t answers)
    {
        std::vector<callpdu::CallResult> results;
        SOCKET s = Connect(port);
        EXPECT_NE(INVALID_SOCKET, s);
        dv::JoinMsg join;
        join.confId = 31;
        join.userData = callpdu::HybridJoinUserData("Ann", 701, 1);
        Send(s, dv::Encode(join));
        dv::CDvFrameStream stream;
        dv::JoinResultMsg joined;
        for (dv::DvFrame frame = NextFrame(s, stream); frame.type != 0; frame = NextFrame(s, stream)) {
            if (frame.type == dv::MSG_JOIN_RESULT && dv::DecodeReceived(frame, "test", &joined))
                break;
        }
        EXPECT_NE(0u, joined.userId);
        dv::SendCommandMsg command;
        command.sessionId = joined.sessionId;
        command.data = callpdu::CallRequest();
        for (int i = 0; i < calls; ++i)
            Send(s, dv::Encode(command));
        // Frames stop coming once the socket's timeout passes in silence.
        while (results.size() < answers) {
            dv::DvFrame frame = NextFrame(s, stream);
            if (frame.type == 0)
                break;
            dv::CommandMsg received;
            if (frame.type == dv::MSG_COMMAND && dv::DecodeReceived(frame, "test", &received) &&
                received.senderId == dv::kCallServiceUserId)
                results.push_back(callpdu::ReadCallResult(received.data));
        }
        closesocket(s);
        return results;
    }

    void Send(SOCKET s, const std::vector<uint8_t>& frame)
    {
        send(s, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0);
    }

    HubProcess m_hub;
    std::vector<HANDLE> m_clients;
};

TEST_F(HubProcessTest, ThreeClientProcessesMeetThroughTheHubWhichSurvivesBrokenPeers)
{
    uint16_t port = m_hub.Start();
    ASSERT_NE(0, port) << m_hub.Log();
    const std::wstring& folder = m_hub.Folder();

    // A peer whose framing is broken is cut off.
    SOCKET garbage = Connect(port);
    ASSERT_NE(INVALID_SOCKET, garbage);
    const char junk[] = "GET / HTTP/1.0\r\n\r\n";
    send(garbage, junk, sizeof junk - 1, 0);
    char reply[16];
    EXPECT_EQ(0, recv(garbage, reply, sizeof reply, 0)) << "the hub closes a connection whose framing broke";
    closesocket(garbage);
    // A well-framed join whose body is malformed is dropped; the peer stays.
    SOCKET hostile = Connect(port);
    ASSERT_NE(INVALID_SOCKET, hostile);
    dv::CDvWriter writer(dv::MSG_JOIN);
    writer.U32(1).U16(2);
    std::vector<uint8_t> frame = writer.Finish();
    send(hostile, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0);
    // A peer that vanishes mid-frame.
    send(hostile, reinterpret_cast<const char*>(frame.data()), 5, 0);
    closesocket(hostile);

    // The vanisher joins with a port of nobody's; the environment names the hub's.
    const std::wstring hubPort = std::to_wstring(port);
    struct Part {
        const wchar_t* role;
        const wchar_t* name;
        const wchar_t* node;
        std::wstring joinPort;
        const wchar_t* environmentPort;
        HANDLE process;
    };
    Part parts[] = {{L"speaker", L"Ann", L"501", hubPort, nullptr, nullptr},
                    {L"listener", L"Bob", L"502", hubPort, nullptr, nullptr},
                    {L"vanisher", L"Cid", L"503", L"1", hubPort.c_str(), nullptr}};
    for (Part& part : parts) {
        SetEnvironmentVariableW(L"DRUMVEL_HUB_PORT", part.environmentPort);
        part.process = StartProgram(L"DrumvelTestClient.exe",
                                    std::wstring(L"--role ") + part.role + L" --name " + part.name + L" --node " +
                                        part.node + L" --log \"" + folder + part.role + L".log\" --conf 77 --port " +
                                        part.joinPort);
        SetEnvironmentVariableW(L"DRUMVEL_HUB_PORT", nullptr);
        ASSERT_NE(nullptr, part.process);
        m_clients.push_back(part.process);
    }
    for (Part& part : parts)
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(part.process, 30000)) << "client " << part.name[0];

    std::string speaker = ReadText(folder + L"speaker.log");
    std::string listener = ReadText(folder + L"listener.log");
    std::string vanisher = ReadText(folder + L"vanisher.log");
    DWORD code = 1;
    GetExitCodeProcess(parts[0].process, &code);
    EXPECT_EQ(0u, code) << speaker;
    GetExitCodeProcess(parts[1].process, &code);
    EXPECT_EQ(0u, code) << listener;
    EXPECT_EQ(1u, LinesWith(vanisher, "vanishing").size()) << vanisher;

    for (const std::string* log : {&speaker, &listener, &vanisher}) {
        EXPECT_EQ(0u, LinesWith(*log, "WRONG THREAD").size()) << *log;
        EXPECT_EQ(1u, LinesWith(*log, "join result=0 error=0x0").size()) << *log;
    }
    uint32_t annUser = NumberAfter(LinesWith(speaker, "join result=0")[0], "user");
    uint32_t bobUser = NumberAfter(LinesWith(listener, "join result=0")[0], "user");
    uint32_t cidUser = NumberAfter(LinesWith(vanisher, "join result=0")[0], "user");
    uint32_t speakerChannel = NumberAfter(LinesWith(speaker, "AUDIO_SPEAKER")[0], "id");
    ASSERT_NE(0u, annUser);
    ASSERT_NE(0u, bobUser);

    // Both stayers saw the vanisher come and go, by name and node.
    for (const std::string* log : {&speaker, &listener}) {
        std::string removed = "roster action=2 count=1 {user=" + std::to_string(cidUser) + " node=503";
        EXPECT_EQ(1u, LinesWith(*log, removed).size()) << *log;
        EXPECT_FALSE(LinesWith(*log, "name=Cid}").empty()) << *log;
    }
    // Both commands reached both stayers, each sender included.
    for (const std::string* log : {&speaker, &listener}) {
        EXPECT_EQ(1u, LinesWith(*log, "command channel=0 from=" + std::to_string(annUser) + " bytes=a001416e6e").size())
            << *log;
        EXPECT_EQ(1u, LinesWith(*log, "command channel=0 from=" + std::to_string(bobUser) + " bytes=a001426f62").size())
            << *log;
    }
    // Each stayer was told at its join that nobody spoke; the commands,
    // speaker PDUs cut short, were relayed and not followed.
    for (const std::string* log : {&speaker, &listener})
        EXPECT_EQ(1u, LinesWith(*log, "command channel=0 from=" + std::to_string(dv::kMeetingServerId) +
                                          " bytes=a00000000000")
                          .size())
            << *log;
    // The speaker's voice reached the listener on the speaker channel, and
    // not the speaker itself.
    EXPECT_EQ(0u, LinesWith(speaker, "data ").size()) << speaker;
    auto data = LinesWith(listener, "data ");
    ASSERT_EQ(1u, data.size()) << listener;
    EXPECT_EQ("data channel=" + std::to_string(speakerChannel) + " from=" + std::to_string(annUser) +
                  " bytes=038011223344",
              data[0]);
    // The speaker's role change reached both.
    for (const std::string* log : {&speaker, &listener})
        EXPECT_EQ(1u, LinesWith(*log, "roster action=3 count=1 {user=" + std::to_string(annUser) +
                                          " node=501 site=1 role=0x40000000 name=Ann}")
                          .size())
            << *log;
    // Leaves were answered, and the speaker saw the listener go.
    EXPECT_EQ(1u, LinesWith(listener, "leave result=0 error=0x0 reason=0").size()) << listener;
    EXPECT_EQ(1u, LinesWith(speaker, "roster action=2 count=1 {user=" + std::to_string(bobUser)).size()) << speaker;

    // The hub may still be taking the last leave.
    std::string hubLog;
    for (int i = 0; i < 100 && LinesWith(hubLog, "ended with its last member").empty(); ++i, Sleep(20))
        hubLog = m_hub.Log();
    EXPECT_TRUE(m_hub.Running()) << "the hub is still serving";
    EXPECT_FALSE(LinesWith(hubLog, "broken frame header").empty()) << hubLog;
    EXPECT_FALSE(LinesWith(hubLog, "malformed message type 1").empty()) << hubLog;
    EXPECT_FALSE(LinesWith(hubLog, "ended with its last member").empty()) << hubLog;
    EXPECT_EQ(2u, LinesWith(hubLog, "speaker PDU of 5 bytes").size()) << hubLog;
}

TEST_F(HubProcessTest, TheTelephonyServiceAnswersAsTheCommandLineScriptsIt)
{
    uint16_t port = m_hub.Start(L"--call-script refuse=7,accept=88@250");
    ASSERT_NE(0, port) << m_hub.Log();
    auto results = Call(port, 3, 3);
    ASSERT_EQ(3u, results.size()) << m_hub.Log();
    uint32_t expected[] = {7, 0, 0};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].ok);
        EXPECT_EQ(expected[i], results[i].result);
        EXPECT_EQ(1u, results[i].record.dwCallModel);
        EXPECT_EQ(i == 0 ? "701" : "88", results[i].record.strThirdText);
    }
    EXPECT_EQ(2u, LinesWith(m_hub.Log(), "answered in 250 ms: result 0, call model 1, call-in \"88\"").size());
}

TEST_F(HubProcessTest, TheTelephonyServiceTakesItsScriptFromTheEnvironment)
{
    SetEnvironmentVariableW(kDrumvelCallScriptVariable, L"wrong-model");
    uint16_t port = m_hub.Start();
    SetEnvironmentVariableW(kDrumvelCallScriptVariable, nullptr);
    ASSERT_NE(0, port) << m_hub.Log();
    auto results = Call(port, 1, 1);
    ASSERT_EQ(1u, results.size()) << m_hub.Log();
    EXPECT_EQ(0u, results[0].result);
    EXPECT_EQ(0u, results[0].record.dwCallModel) << "the other model than the caller's 1";

    HANDLE refused = StartProgram(L"DrumvelHub.exe", L"--port 0 --call-script sometimes");
    ASSERT_NE(nullptr, refused);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(refused, 10000));
    DWORD code = 0;
    GetExitCodeProcess(refused, &code);
    CloseHandle(refused);
    EXPECT_EQ(2u, code) << "a hub with a malformed script does not start";
}

} // namespace
