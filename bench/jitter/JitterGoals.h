// JitterBench's goals for one buffer on one trace, each printed as one line
// with its figures and "met" or "NOT met"; and the recoveries after delay
// events they are judged on, which the bench's closing lines use too.
#pragma once

#include "JitterFigures.h"
#include "JitterHeard.h"

#include <utility>
#include <vector>

// How the latency came back after a delay event.
struct JitterRecovery {
    int burstEndMs = 0;     // when the event's last packet arrived
    double levelMs = 0;     // the median latency before it
    bool back = false;      // within 60 ms of the level for good, before the window closed
    int inMs = 0;           // from the burst's end until the first packet played back within it
    double backToMs = 0;    // the median latency of the 5 s of packets from there
};

// The level before event (the 5 s of packets sent before it; for a joiner,
// with nothing before, the last 20 s of the trace), and the first packet from
// which every packet that played, up to those sent at untilSendMs, stayed
// within 60 ms of it.
JitterRecovery RecoveryAfter(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                             std::pair<size_t, size_t> event, int untilSendMs);

// A trace whose one delay event is a burst to play down (a stall, a late
// joiner, a backlog).
bool IsBurstTrace(const std::string& name);

// The goals of the trace's kind. loss is the buffer's figure where packets
// were lost inside speech.
void CheckJitterGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome, const JitterLossFigure& loss);
