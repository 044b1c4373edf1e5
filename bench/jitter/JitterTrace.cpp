#include "JitterTrace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>

namespace {

const char kLostWord[] = "lost";
const int kMaxDigits = 8;  // kTraceMaxMs has 8 digits
const int kDelayStepMs = 10;
const int kPacketMs = 30;   // the audio one packet carries

// The line's words, split at blanks; false when it has more than two.
bool SplitWords(const std::string& line, std::string words[2], int& count)
{
    count = 0;
    size_t at = 0;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos)
            break;
        size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        if (count == 2)
            return false;
        words[count++] = line.substr(start, end - start);
        at = end;
    }
    return true;
}

// A time in ms: digits only, at most kTraceMaxMs.
bool ParseMs(const std::string& word, int& ms)
{
    if (word.empty() || word.size() > static_cast<size_t>(kMaxDigits))
        return false;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > kTraceMaxMs)
        return false;
    ms = value;
    return true;
}

// One line without its comment. False, with what set, when it is malformed;
// holdsPacket when it is not blank.
bool ParseLine(const std::string& line, TracePacket& packet, bool& holdsPacket, std::string& what)
{
    std::string words[2];
    int count = 0;
    holdsPacket = false;
    if (!SplitWords(line, words, count)) {
        what = "more than two fields";
        return false;
    }
    if (count == 0)
        return true;
    if (count == 1) {
        what = "a send time needs an arrival time or \"lost\"";
        return false;
    }
    if (!ParseMs(words[0], packet.sendMs)) {
        what = "send time \"" + words[0] + "\" is not a whole number of ms from 0 to " + std::to_string(kTraceMaxMs);
        return false;
    }
    packet.lost = words[1] == kLostWord;
    packet.arrivalMs = -1;
    if (!packet.lost && !ParseMs(words[1], packet.arrivalMs)) {
        what = "arrival \"" + words[1] + "\" is neither \"lost\" nor a whole number of ms from 0 to " +
               std::to_string(kTraceMaxMs);
        return false;
    }
    if (!packet.lost && packet.arrivalMs < packet.sendMs) {
        what = "arrives at " + words[1] + " ms, before it is sent at " + words[0] + " ms";
        return false;
    }
    holdsPacket = true;
    return true;
}

}  // namespace

bool ParseJitterTrace(const std::string& text, const std::string& name, std::vector<TracePacket>& packets,
                      std::string& error)
{
    packets.clear();
    int lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        std::string what;
        TracePacket packet;
        bool holdsPacket = false;
        if (line.size() > kTraceMaxLineLength)
            what = "longer than " + std::to_string(kTraceMaxLineLength) + " characters";
        else if (ParseLine(line.substr(0, line.find('#')), packet, holdsPacket, what) && holdsPacket) {
            if (!packets.empty() && packet.sendMs < packets.back().sendMs)
                what = "sent before the packet on the line above";
            else if (packets.size() == kTraceMaxPackets)
                what = "more than " + std::to_string(kTraceMaxPackets) + " packets";
            else
                packets.push_back(packet);
        }
        if (!what.empty()) {
            error = name + ":" + std::to_string(lineNumber) + ": " + what;
            packets.clear();
            return false;
        }
    }
    if (packets.empty()) {
        error = name + ": holds no packet";
        return false;
    }
    return true;
}

bool LoadJitterTrace(const std::string& path, std::vector<TracePacket>& packets, std::string& error)
{
    packets.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string text;
    char block[64 * 1024];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<size_t>(file.gcount()));
        if (text.size() > kTraceMaxFileBytes) {
            error = path + ": larger than " + std::to_string(kTraceMaxFileBytes >> 20) + " MiB";
            return false;
        }
    }
    if (file.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return ParseJitterTrace(text, path, packets, error);
}

std::vector<int> PacketDueMs(const std::vector<TracePacket>& packets)
{
    std::vector<int> due;
    due.reserve(packets.size());
    for (size_t i = 0; i < packets.size(); i++) {
        const bool sameSend = i > 0 && packets[i].sendMs == packets[i - 1].sendMs;
        due.push_back(sameSend ? due.back() + kPacketMs : packets[i].sendMs);
    }
    return due;
}

int BestFixedDelayMs(const std::vector<TracePacket>& packets, double maxLateFraction)
{
    const std::vector<int> due = PacketDueMs(packets);
    std::vector<int> delays;
    for (size_t i = 0; i < packets.size(); i++) {
        if (!packets[i].lost)
            delays.push_back(std::max(0, packets[i].arrivalMs - due[i]));
    }
    if (delays.empty())
        return -1;
    // The packets that may be late, rounded down; the margin keeps 1 % of 300
    // at 3 where the product comes out a hair below.
    double fraction = std::isnan(maxLateFraction) ? 0 : std::min(std::max(maxLateFraction, 0.0), 1.0);
    size_t mayBeLate = static_cast<size_t>(std::floor(fraction * static_cast<double>(delays.size()) + 1e-9));
    if (mayBeLate >= delays.size())
        return 0;
    // The delay that makes every packet but the mayBeLate slowest on time.
    auto kept = delays.end() - 1 - static_cast<std::ptrdiff_t>(mayBeLate);
    std::nth_element(delays.begin(), kept, delays.end());
    return (*kept + kDelayStepMs - 1) / kDelayStepMs * kDelayStepMs;
}
