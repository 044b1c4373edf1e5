// hub_seeds <folder>: writes inputs for fuzz_hub (its step encoding) that
// play a whole meeting: two members join, take the speaker and the listener
// channel, send data, a command, a role change and two call requests, and
// leave or vanish; and a meeting in which the first member takes the floor,
// passes it on and works the recording service, and others join late.
#include "DvMessages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Script = std::vector<uint8_t>;

uint8_t Step(int connection, int op, int ids) { return static_cast<uint8_t>((connection - 1) | op << 2 | ids << 4); }

void Join(Script& s, int connection, char name)
{
    const uint8_t userData[] = {250, 0, 1, static_cast<uint8_t>(name), 0, 0, 0, static_cast<uint8_t>(connection)};
    s.insert(s.end(), {Step(connection, 3, 0), 0, sizeof userData});
    s.insert(s.end(), userData, userData + sizeof userData);
}

// A request whose first words the harness fills with handed-out ids.
void Request(Script& s, int connection, int ids, uint8_t type, std::vector<uint8_t> body)
{
    s.insert(s.end(), {Step(connection, 0, ids), static_cast<uint8_t>(type - dv::MSG_LEAVE),
                       static_cast<uint8_t>(body.size())});
    s.insert(s.end(), body.begin(), body.end());
}

// A command of the member on the connection; the harness fills in its
// session.
void Command(Script& s, int connection, std::vector<uint8_t> pdu)
{
    std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(pdu.size())};
    body.insert(body.end(), pdu.begin(), pdu.end());
    Request(s, connection, 1, dv::MSG_SEND_COMMAND, body);
}

// The user id the fuzzed hub, fresh for each input, gives its n-th join:
// a user of server 1, sequence n.
constexpr uint8_t kUserHigh = 0x30, kUserServer = 0x10;

std::vector<uint8_t> Speaker(std::vector<std::pair<uint8_t, uint8_t>> records)
{
    std::vector<uint8_t> pdu = {160, static_cast<uint8_t>(records.size())};
    for (const auto& record : records)
        pdu.insert(pdu.end(), {kUserHigh, kUserServer, 0, record.first, 0, record.second, 0});
    pdu.insert(pdu.end(), {0, 0, 0, 0});
    return pdu;
}

Script LateJoin()
{
    Script s;
    Join(s, 1, 'A');
    Join(s, 2, 'B');
    Command(s, 1, Speaker({{1, 0x11}}));
    Command(s, 1, Speaker({{1, 0x00}, {2, 0x01}}));
    // Recording: start, pause, resume, stop; joins while it records, while
    // it is paused and when it has stopped.
    Command(s, 1, {49, kUserHigh, kUserServer, 0, 1, 0, 0, 0, 7, 0, 2, 'q', 's', 0, 0, 0, 2, '/', 'r', 1});
    Join(s, 3, 'C');
    Command(s, 1, {52, kUserHigh, kUserServer, 0, 1, 2, 0, 0, 0, 0});
    s.push_back(Step(2, 2, 0));
    Join(s, 2, 'E');
    Command(s, 1, {52, kUserHigh, kUserServer, 0, 1, 6, 0, 0, 0, 0});
    Command(s, 1, {50, kUserHigh, kUserServer, 0, 1, 0, 0, 0, 0});
    Join(s, 4, 'D');
    return s;
}

Script Meeting(bool leave)
{
    Script s;
    Join(s, 1, 'A');
    Join(s, 2, 'B');
    Request(s, 1, 2, dv::MSG_JOIN_CHANNEL, {0, 0, 0, 0, 0, 0, 0, 0, 1});
    Request(s, 2, 3, dv::MSG_JOIN_CHANNEL, std::vector<uint8_t>(9, 0));
    Request(s, 1, 2, dv::MSG_SEND_DATA, {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 68, 50, 0, 0, 0, 2, 0x03, 0x80});
    Request(s, 1, 1, dv::MSG_SEND_COMMAND, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xA0});
    Request(s, 1, 1, dv::MSG_MODIFY_ROLE, {0, 0, 0, 0, 0x40, 0, 0, 0});
    // A call request without a record, then one with an empty record.
    Request(s, 1, 1, dv::MSG_SEND_COMMAND, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 174, 0, 0});
    Request(s, 1, 1, dv::MSG_SEND_COMMAND,
            {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 21, 174, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0});
    Request(s, 2, 3, dv::MSG_LEAVE_CHANNEL, std::vector<uint8_t>(12, 0));
    if (leave)
        Request(s, 2, 1, dv::MSG_LEAVE, std::vector<uint8_t>(8, 0));
    else
        s.push_back(Step(2, 2, 0));
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hub_seeds <folder>\n");
        return 2;
    }
    const std::pair<const char*, Script> seeds[] = {
        {"meeting-leave", Meeting(true)}, {"meeting-vanish", Meeting(false)}, {"meeting-late-join", LateJoin()}};
    for (const auto& seed : seeds) {
        std::string path = std::string(argv[1]) + "/" + seed.first;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(seed.second.data(), 1, seed.second.size(), file) != seed.second.size()) {
            std::perror(path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
