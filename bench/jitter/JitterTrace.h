// A network trace that JitterBench replays: one line per packet, in sequence
// order, `<send ms> <arrival ms>` or `<send ms> lost`, both times on the
// listener's clock, then optional fields in any order, each at most once:
//   seq=<0-65535>        the RTP sequence number; otherwise the previous
//                        packet's plus one (wrapping), 0 for the first
//   ts=<0-4294967295>    the RTP timestamp (8 kHz); otherwise the previous
//                        packet's plus its frame, 0 for the first
//   ssrc=<0-4294967295>  the RTP SSRC (a new one starts a new stream);
//                        otherwise the previous packet's, 0 for the first
//   frame=<20|30>        the audio the packet carries, in ms; otherwise 30
//   marker               the RTP marker bit (a talk spurt starts)
// `#` starts a comment, blank lines are skipped. A file without fields is
// the meeting's stream of 30 ms packets numbered from 0, from one source. The traces and the
// script that makes them live in bench/jitter/traces/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TracePacket {
    int sendMs = 0;
    int arrivalMs = -1;     // -1 when lost
    bool lost = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    int frameMs = 30;
    bool marker = false;
};

// What the loader accepts: times up to a day, a million packets (over eight
// hours of speech), lines of at most 255 characters, files of at most 64 MiB.
constexpr int kTraceMaxMs = 24 * 60 * 60 * 1000;
constexpr size_t kTraceMaxPackets = 1000000;
constexpr size_t kTraceMaxLineLength = 255;
constexpr size_t kTraceMaxFileBytes = 64u << 20;
constexpr int kTraceSamplesPerMs = 8;

// Reads the trace at path. On success fills packets (at least one) and returns
// true; otherwise returns false and error says what was wrong and where, as
// "<path>:<line>: <what>". A packet must not arrive before it is sent, and
// send times never go back.
bool LoadJitterTrace(const std::string& path, std::vector<TracePacket>& packets, std::string& error);

// The same from text already read; name stands for the path in errors.
bool ParseJitterTrace(const std::string& text, const std::string& name, std::vector<TracePacket>& packets,
                      std::string& error);

// Per packet, the line of the packet it is a copy of: a line sent at the
// same ms with the same SSRC, sequence number and timestamp as one above it
// is the network delivering that packet again (a duplicate, or a queue
// replayed), and names the first such line; any other names itself.
std::vector<size_t> SentPacketOf(const std::vector<TracePacket>& packets);

// Per packet, whether it is a copy that arrived after another copy of the
// same packet had (the first to arrive counts; a tie goes to the line
// above). Lost lines are never.
std::vector<bool> LaterCopies(const std::vector<TracePacket>& packets);

// Per packet, whether it is a stray: its sequence number follows on neither
// from the packet before nor to the packet after (a lone packet far from its
// stream), copies passed over; a copy of a stray is one too. The first and
// last packets never are.
std::vector<bool> StrayPackets(const std::vector<TracePacket>& packets);

// When each packet's first sample is due at the earliest: its send time, or,
// for a packet sent at the same time as the one before, when that one's
// audio ends (a pair's second packet carries the later 30 ms of the pair's
// audio, so even a player with no delay plays it 30 ms after the first). A
// copy is due when the packet it copies is. One entry a packet, lost ones
// too.
std::vector<int> PacketDueMs(const std::vector<TracePacket>& packets);

// The best fixed delay in hindsight: the smallest fixed playout delay (from a
// packet's due time to its first sample playing, a multiple of 10 ms) that
// leaves at most maxLateFraction of the delivered packets late. A packet is
// late when it arrives after its first sample was due; one arriving at that
// very millisecond still plays. A packet delivered more than once counts
// once, by its first arrival. -1 when no packet was delivered.
int BestFixedDelayMs(const std::vector<TracePacket>& packets, double maxLateFraction);
