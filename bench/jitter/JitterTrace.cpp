/*
 * Turns trace text into packets and works out facts about them that need no playback.
 * LoadJitterTrace reads a file block by block and hands the text to ParseJitterTrace, which parses
 * each line with the packet before it at hand, so that omitted fields can follow on. Parsing stops
 * at the first bad line and leaves no packets. The other public functions only read the parsed
 * list: SentPacketOf groups repeated deliveries, LaterCopies, StrayPackets and PacketDueMs build
 * on that grouping, and BestFixedDelayMs combines due times with first arrivals. The grouping
 * relies on send times never going back, which the parser enforces.
 */
#include "JitterTrace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>

namespace {

const char kLostWord[] = "lost";
const char kMarkerWord[] = "marker";
const int kMaxDigits = 10;  // 4294967295, the largest timestamp or SSRC, has 10
const size_t kMaxWords = 7; // the two times and the five fields
const int kDelayStepMs = 10;

// The line's words, split at blanks; false when it has more than kMaxWords.
bool SplitWords(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    size_t at = 0;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos)
            break;
        // The last word may have no blank after it; the search then gives npos, which min turns
        // into the line's length.
        size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        // Tested only once another word is found, so seven words followed by blanks still pass.
        if (words.size() == kMaxWords)
            return false;
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return true;
}

// A whole number: digits only, at most most.
bool ParseNumber(const std::string& word, uint32_t most, uint32_t& number)
{
    // At most ten digits keep value below 10^10, so the 64-bit sum cannot overflow before it is
    // compared with most. Leading zeros count as digits, and number is written only on success.
    if (word.empty() || word.size() > static_cast<size_t>(kMaxDigits))
        return false;
    uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > most)
        return false;
    number = static_cast<uint32_t>(value);
    return true;
}

// A time in ms: digits only, at most kTraceMaxMs.
bool ParseMs(const std::string& word, int& ms)
{
    uint32_t value = 0;
    if (!ParseNumber(word, kTraceMaxMs, value))
        return false;
    ms = static_cast<int>(value);
    return true;
}

// One optional field into packet; seen holds the names given so far.
bool ParseField(const std::string& word, TracePacket& packet, std::string& seen, std::string& what)
{
    const size_t equals = word.find('=');
    // Without an equals sign name is the whole word: a bare "seq" is reported as having an empty
    // value, and "marker" goes into seen under its own name. "marker=1" differs from the marker
    // word and is refused as unknown.
    const std::string name = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    uint32_t number = 0;
    if (word == kMarkerWord)
        packet.marker = true;
    else if (name == "seq" && ParseNumber(value, 0xFFFF, number))
        packet.sequence = static_cast<uint16_t>(number);
    else if (name == "ts" && ParseNumber(value, 0xFFFFFFFFu, number))
        packet.timestamp = number;
    else if (name == "ssrc" && ParseNumber(value, 0xFFFFFFFFu, number))
        packet.ssrc = number;
    else if (name == "frame" && (value == "20" || value == "30"))
        packet.frameMs = value == "20" ? 20 : 30;
    else if (name == "seq" || name == "ts" || name == "ssrc")
        what = name + " \"" + value + "\" is not a whole number from 0 to " + (name == "seq" ? "65535" : "4294967295");
    else if (name == "frame")
        what = "frame \"" + value + "\" is neither 20 nor 30 ms";
    else
        what = "\"" + word + "\" is none of seq=, ts=, ssrc=, frame= and marker";
    // The blanks around each name let only whole names match. A repeated field has already
    // overwritten the packet by now, but returning false makes the caller drop it.
    if (what.empty() && seen.find(" " + name + " ") != std::string::npos)
        what = name + " given twice";
    seen += " " + name + " ";
    return what.empty();
}

// One line without its comment, its sequence number, timestamp and SSRC
// following on from previous (null for the first packet). False, with what
// set, when it is malformed; holdsPacket when it is not blank.
bool ParseLine(const std::string& line, const TracePacket* previous, TracePacket& packet, bool& holdsPacket,
               std::string& what)
{
    std::vector<std::string> words;
    holdsPacket = false;
    if (!SplitWords(line, words)) {
        what = "more than the two times and five fields";
        return false;
    }
    if (words.empty())
        return true;
    if (words.size() == 1) {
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
    // Arriving in the very millisecond of sending is allowed, a delay of 0.
    if (!packet.lost && packet.arrivalMs < packet.sendMs) {
        what = "arrives at " + words[1] + " ms, before it is sent at " + words[0] + " ms";
        return false;
    }
    // Done before the fields are read, so that a given field overrides the value that follows on.
    // Sequence 65535 is followed by 0, and a 30 ms packet moves the timestamp on by 30 * 8 = 240.
    // Lost lines advance both as well. Frame and marker are not inherited: they keep the defaults
    // of the fresh packet the caller passes in.
    if (previous) {
        packet.sequence = static_cast<uint16_t>(previous->sequence + 1);
        packet.timestamp = previous->timestamp + static_cast<uint32_t>(previous->frameMs * kTraceSamplesPerMs);
        packet.ssrc = previous->ssrc;
    }
    std::string seen;
    for (size_t i = 2; i < words.size(); i++)
        if (!ParseField(words[i], packet, seen, what))
            return false;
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
        // Steps over the newline; after a last line without one this lies past the text and ends
        // the loop.
        at = end + 1;
        ++lineNumber;
        std::string what;
        TracePacket packet;
        bool holdsPacket = false;
        // Measured before the comment is cut off, so a long comment counts towards the limit too.
        if (line.size() > kTraceMaxLineLength)
            what = "longer than " + std::to_string(kTraceMaxLineLength) + " characters";
        else if (ParseLine(line.substr(0, line.find('#')), packets.empty() ? nullptr : &packets.back(), packet,
                           holdsPacket, what) &&
                 holdsPacket) {
            // Equal send times pass, because pairs and copies share one. Comparing with the last
            // packet kept is enough to hold the whole list in order.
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
    // The last read usually comes up short and reports failure, yet gcount still says how many
    // bytes it delivered. Testing both keeps that tail, and a read that delivers nothing ends the
    // loop.
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<size_t>(file.gcount()));
        // Checked after each block, so text grows at most one block past the limit before the file
        // is refused.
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

std::vector<size_t> SentPacketOf(const std::vector<TracePacket>& packets)
{
    std::vector<size_t> sent(packets.size());
    for (size_t i = 0; i < packets.size(); i++) {
        sent[i] = i;
        // Lines sent at the same ms sit together: send times never go back.
        for (size_t j = i; j-- > 0 && packets[j].sendMs == packets[i].sendMs;) {
            const TracePacket& a = packets[j];
            const TracePacket& b = packets[i];
            if (a.ssrc == b.ssrc && a.sequence == b.sequence && a.timestamp == b.timestamp)
                sent[i] = sent[j];
        }
    }
    return sent;
}

std::vector<bool> LaterCopies(const std::vector<TracePacket>& packets)
{
    const std::vector<size_t> sent = SentPacketOf(packets);
    // Per packet sent, the line of its first arrival.
    std::vector<size_t> first(packets.size(), packets.size());
    for (size_t i = 0; i < packets.size(); i++) {
        if (packets[i].lost)
            continue;
        size_t& earliest = first[sent[i]];
        // packets.size() stands for no arrival yet. The strict comparison leaves a tie with the
        // line above.
        if (earliest == packets.size() || packets[i].arrivalMs < packets[earliest].arrivalMs)
            earliest = i;
    }
    std::vector<bool> later(packets.size(), false);
    // The line that counts need not be the one copied: if that one arrives at 140 ms and its copy
    // at 90, the copy is first and the original is the later one.
    for (size_t i = 0; i < packets.size(); i++)
        later[i] = !packets[i].lost && first[sent[i]] != i;
    return later;
}

std::vector<bool> StrayPackets(const std::vector<TracePacket>& packets)
{
    const std::vector<size_t> sent = SentPacketOf(packets);
    std::vector<size_t> once;   // the lines that are no copy
    for (size_t i = 0; i < packets.size(); i++)
        if (sent[i] == i)
            once.push_back(i);
    std::vector<bool> strays(packets.size(), false);
    // In the run 10, 500, 11, 12 only 500 is a stray: 11 also jumps, from 500, but 12 goes on from
    // it. Writing the bound as k + 1 keeps it from underflowing when there are no lines.
    for (size_t k = 1; k + 1 < once.size(); k++) {
        const TracePacket& before = packets[once[k - 1]];
        const TracePacket& packet = packets[once[k]];
        const TracePacket& after = packets[once[k + 1]];
        const bool jumped = packet.sequence != static_cast<uint16_t>(before.sequence + 1);
        const bool goesOn = after.sequence == static_cast<uint16_t>(packet.sequence + 1);
        strays[once[k]] = jumped && !goesOn;
    }
    // Can be done in place, since sent[i] is a line that names itself and so keeps its own value.
    for (size_t i = 0; i < packets.size(); i++)
        strays[i] = strays[sent[i]];
    return strays;
}

std::vector<int> PacketDueMs(const std::vector<TracePacket>& packets)
{
    const std::vector<size_t> sent = SentPacketOf(packets);
    std::vector<int> due;
    due.reserve(packets.size());
    size_t previous = packets.size();   // the line before that is no copy
    for (size_t i = 0; i < packets.size(); i++) {
        if (sent[i] != i) {
            // The copied line lies above, so its due time is already in the list.
            due.push_back(due[sent[i]]);
            continue;
        }
        const bool sameSend = previous < packets.size() && packets[i].sendMs == packets[previous].sendMs;
        // Chains through any number of packets: three of 30 ms sent at 60 are due at 60, 90 and
        // 120.
        due.push_back(sameSend ? due[previous] + packets[previous].frameMs : packets[i].sendMs);
        previous = i;
    }
    return due;
}

int BestFixedDelayMs(const std::vector<TracePacket>& packets, double maxLateFraction)
{
    const std::vector<int> due = PacketDueMs(packets);
    const std::vector<bool> laterCopies = LaterCopies(packets);
    std::vector<int> delays;
    for (size_t i = 0; i < packets.size(); i++) {
        // A pair's second packet can arrive before it is due, which would give a negative delay;
        // it counts as 0.
        if (!packets[i].lost && !laterCopies[i])
            delays.push_back(std::max(0, packets[i].arrivalMs - due[i]));
    }
    if (delays.empty())
        return -1;
    // The packets that may be late, rounded down; the margin keeps 1 % of 300
    // at 3 where the product comes out a hair below.
    double fraction = std::isnan(maxLateFraction) ? 0 : std::min(std::max(maxLateFraction, 0.0), 1.0);
    // A NaN fraction was turned into 0 above, because converting NaN to an integer is undefined.
    size_t mayBeLate = static_cast<size_t>(std::floor(fraction * static_cast<double>(delays.size()) + 1e-9));
    // With a fraction of 1 every packet may be late; kept would otherwise point before the first
    // delay.
    if (mayBeLate >= delays.size())
        return 0;
    // The delay that makes every packet but the mayBeLate slowest on time.
    auto kept = delays.end() - 1 - static_cast<std::ptrdiff_t>(mayBeLate);
    // With 300 delays and 3 allowed late, kept is index 296, which leaves three delays at or above
    // it.
    std::nth_element(delays.begin(), kept, delays.end());
    // Rounds up to the next step, as rounding down could make more packets late: 41 becomes 50, 40
    // stays 40.
    return (*kept + kDelayStepMs - 1) / kDelayStepMs * kDelayStepMs;
}
