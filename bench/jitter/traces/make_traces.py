#!/usr/bin/env python3
"""Writes the network traces that JitterBench replays, beside this script.

Each trace is the meeting's traffic: two 30 ms packets leave together every
60 ms of the sender's clock, and each line is one packet in sequence order,
`<send ms> <arrival ms>` or `<send ms> lost`, both on the listener's clock.
Every trace draws from its own fixed seed, so running this again writes the
same files. Packets never arrive before they are sent; where a link holds
packets (a spike, a stall, an outage, a late joiner's backlog) it releases
them in the order they were sent.

The traces of a stream that is not that steady flow (talk turns, a sender
that starts again, a stray packet, frames of 20 and 30 ms) add fields to
some lines: seq=, ts= (RTP timestamp, 8 kHz), frame= (ms) and marker; a line
without them follows on from the line above (see JitterTrace.h).
"""
import math
import os
import random

BASE_MS = 40    # the network's delay without jitter
MILD_MS = 20    # the jitter of an otherwise quiet link
PAIR_MS = 60    # a pair of 30 ms packets leaves every 60 ms of the sender's clock


def send_times(seconds, per_mille=1000):
    """Send ms of each packet on the listener's clock, for a sender whose
    clock runs per_mille thousandths as fast as the listener's. In integers:
    a pair every PAIR_MS * 1000 / per_mille ms, each send time to the nearest ms."""
    pairs = seconds * per_mille // PAIR_MS
    return [(2 * k * PAIR_MS * 1000 + per_mille) // (2 * per_mille) for k in range(pairs) for _ in range(2)]


def jittered(rng, sends, jitter_ms):
    """Arrival ms: the base delay plus a uniform draw in [0, jitter_ms]."""
    return [round(s + BASE_MS + rng.random() * jitter_ms) for s in sends]


def held(sends, arrivals, start_ms, hold_ms):
    """The link holds for hold_ms from the first packet sent at or after
    start_ms, so that packet is hold_ms later than the base delay; what is sent
    during the hold queues behind it and arrives together when it ends."""
    first = min(s for s in sends if s >= start_ms)
    release = first + hold_ms + BASE_MS
    return [max(a, release) if first <= s < first + hold_ms else a
            for s, a in zip(sends, arrivals)]


def steady_jitter(rng):
    sends = send_times(60)
    return sends, jittered(rng, sends, 120)


def spikes(rng):
    sends = send_times(60)
    arrivals = jittered(rng, sends, MILD_MS)
    for start in range(5000, 60000, 5000):
        arrivals = held(sends, arrivals, start, 300)
    return sends, arrivals


def stall(rng):
    sends = send_times(60)
    return sends, held(sends, jittered(rng, sends, MILD_MS), 5000, 1000)


def loss_jitter(rng):
    sends = send_times(60)
    arrivals = jittered(rng, sends, 40)
    return sends, [None if rng.random() < 0.05 else a for a in arrivals]


def drift(rate):
    def make(rng):
        sends = send_times(600, rate)
        return sends, jittered(rng, sends, MILD_MS)
    return make


def late_joiner(rng):
    # The listener joins at 3 s and is handed the talk that began at 0 s.
    sends = send_times(60)
    return sends, held(sends, jittered(rng, sends, MILD_MS), 0, 3000)


def outages(mean_gap_ms, median_ms):
    """Outages at exponential intervals (mean_gap_ms from one's end to the
    next's start) lasting log-normal times (median median_ms, at most 3 s);
    what is sent during one arrives in a burst when it ends. 0-20 ms jitter
    over 40 ms otherwise."""
    def make(rng):
        sends = send_times(120)
        arrivals = jittered(rng, sends, MILD_MS)
        at = 0
        while True:
            at += rng.expovariate(1 / mean_gap_ms)
            length = min(3000, round(median_ms * math.exp(rng.gauss(0, 0.6))))
            if at + length >= sends[-1]:
                return sends, arrivals
            arrivals = held(sends, arrivals, at, length)
            at += length
    return make


def talk_turns(rng):
    # The sender sends nothing in a pause: the sequence numbers run on, the
    # timestamp (the sender's time) jumps, and each turn's first packet
    # carries the marker.
    turn_ms, pause_ms = 2000, 600
    sends, fields = [], []
    for start in range(0, 60000, turn_ms + pause_ms):
        for k in range(turn_ms // PAIR_MS):
            s = start + k * PAIR_MS
            sends += [s, s]
            fields += [f"ts={s * 8} marker" if k == 0 else "", ""]
    return sends, jittered(rng, sends, 120), fields


def restart(rng):
    # A channel made anew on the same source: after 30 s and a second of
    # nothing, sequence numbers and timestamps start again from 0.
    first = send_times(30)
    second = [s + 31000 for s in send_times(29)]
    sends = first + second
    fields = [""] * len(sends)
    fields[0] = "marker"
    fields[len(first)] = "seq=0 ts=0 marker"
    return sends, jittered(rng, sends, MILD_MS), fields


def stray(rng):
    # One packet 1000 ahead of the stream (in sequence number and timestamp)
    # comes between the pairs sent at 19.98 s and 20.04 s; the stream goes on.
    sends = send_times(60)
    arrivals = jittered(rng, sends, MILD_MS)
    fields = [""] * len(sends)
    after = sends.index(19980) + 2
    ahead = after + 1000
    fields[after] = f"seq={after} ts={after * 240}"
    stray_send = 20010
    sends.insert(after, stray_send)
    arrivals.insert(after, round(stray_send + BASE_MS + rng.random() * MILD_MS))
    fields.insert(after, f"seq={ahead} ts={ahead * 240}")
    return sends, arrivals, fields


def alternating_frames(rng):
    # One packet a frame, sent as its audio starts, frames of 20 and 30 ms in
    # turn (iLBC's two modes); 0-20 ms jitter over 40 ms.
    sends, fields = [], []
    for k in range(60000 // 50):
        sends += [k * 50, k * 50 + 20]
        fields += ["frame=20", ""]
    return sends, jittered(rng, sends, MILD_MS), fields


def restart_no_pause(rng):
    # A sender made anew with no pause between: at 30 s a new SSRC starts
    # from sequence number 0 and timestamp 0 on the sender's unbroken time.
    first = send_times(30)
    second = [s + 30000 for s in send_times(30)]
    sends = first + second
    fields = [""] * len(sends)
    fields[0] = "marker"
    fields[len(first)] = "seq=0 ts=0 ssrc=1 marker"
    return sends, jittered(rng, sends, 250), fields


def every_packet_marked(rng):
    # A sender that sets the marker on every packet.
    sends = send_times(60)
    return sends, jittered(rng, sends, 120), ["marker"] * len(sends)


def copies(sends, arrivals, fields, picked, arrival_of):
    """Each picked packet delivered a second time, at arrival_of(index); the
    copy's line follows its packet's, with its send time, number and
    timestamp (a pair's packets carry 240 samples each)."""
    out_sends, out_arrivals, out_fields = [], [], []
    for k, (s, a, f) in enumerate(zip(sends, arrivals, fields)):
        out_sends.append(s)
        out_arrivals.append(a)
        out_fields.append(f)
        if k in picked:
            out_sends.append(s)
            out_arrivals.append(arrival_of(k))
            out_fields.append(f"seq={k} ts={k * 240}")
    return out_sends, out_arrivals, out_fields


def old_packets_again(rng):
    # A middlebox replays its queue: the ten packets sent from 14 s arrive
    # again, together, at 20 s.
    sends = send_times(60)
    arrivals = jittered(rng, sends, MILD_MS)
    first = next(k for k, s in enumerate(sends) if s >= 14000)
    picked = set(range(first, first + 10))
    return copies(sends, arrivals, [""] * len(sends), picked, lambda k: 20000)


def duplicates(rng):
    # The network delivers every tenth packet twice, each copy on its own
    # draw of the jitter, so that a copy may come first.
    sends = send_times(60)
    arrivals = jittered(rng, sends, MILD_MS)
    picked = set(range(0, len(sends), 10))
    return copies(sends, arrivals, [""] * len(sends), picked,
                  lambda k: round(sends[k] + BASE_MS + rng.random() * MILD_MS))


def backlog(rng):
    # The link holds 8 s of talk from 10 s on and delivers it at once.
    sends = send_times(60)
    return sends, held(sends, jittered(rng, sends, MILD_MS), 10000, 8000)


TRACES = [
    ("steady-jitter", 101, steady_jitter,
     "jitter uniform 0-120 ms over a 40 ms base delay, 60 s"),
    ("spikes", 102, spikes,
     "a 300 ms delay spike every 5 s from 5 s on: the link holds what is sent during "
     "the spike and then delivers it at once; 0-20 ms jitter over 40 ms otherwise, 60 s"),
    ("stall", 103, stall,
     "one 1 s stall at 5 s: nothing arrives for 1 s, then the held packets arrive at once; "
     "0-20 ms jitter over 40 ms otherwise, 60 s"),
    ("loss-jitter", 104, loss_jitter,
     "5 % random loss, jitter uniform 0-40 ms over a 40 ms base delay, 60 s"),
    ("drift-fast", 105, drift(1005),
     "a sender whose clock runs 0.5 % fast (a pair every 60/1.005 ms), "
     "0-20 ms jitter over 40 ms, 10 min"),
    ("drift-slow", 106, drift(995),
     "a sender whose clock runs 0.5 % slow (a pair every 60/0.995 ms), "
     "0-20 ms jitter over 40 ms, 10 min"),
    ("late-joiner", 107, late_joiner,
     "a late joiner: the first 3 s of talk arrive at once at 3 s, then "
     "0-20 ms jitter over 40 ms, 60 s"),
    ("outages-5s-250ms", 108, outages(5000, 250),
     "outages at exponential intervals, mean 5 s, lasting log-normal times, median 250 ms, at most 3 s; "
     "what is sent meanwhile arrives in a burst when one ends; 0-20 ms jitter over 40 ms otherwise, 120 s"),
    ("outages-8s-400ms", 109, outages(8000, 400),
     "outages at exponential intervals, mean 8 s, lasting log-normal times, median 400 ms, at most 3 s; "
     "what is sent meanwhile arrives in a burst when one ends; 0-20 ms jitter over 40 ms otherwise, 120 s"),
    ("outages-15s-800ms", 110, outages(15000, 800),
     "outages at exponential intervals, mean 15 s, lasting log-normal times, median 800 ms, at most 3 s; "
     "what is sent meanwhile arrives in a burst when one ends; 0-20 ms jitter over 40 ms otherwise, 120 s"),
    ("talk-turns", 111, talk_turns,
     "talk turns of 2 s with pauses of 600 ms, a marker on each turn's first packet, "
     "jitter uniform 0-120 ms over a 40 ms base delay, 60 s"),
    ("restart", 112, restart,
     "a sender that starts again from sequence number 0 and timestamp 0 at 31 s, after 1 s of nothing; "
     "0-20 ms jitter over 40 ms, 60 s"),
    ("stray", 113, stray,
     "one stray packet 1000 ahead of the stream at 20 s; 0-20 ms jitter over 40 ms, 60 s"),
    ("frames-20-30", 114, alternating_frames,
     "frames alternating between 20 and 30 ms, one packet each, 0-20 ms jitter over 40 ms, 60 s"),
    ("restart-no-pause", 115, restart_no_pause,
     "a sender made anew with no pause: at 30 s a new SSRC starts again from sequence number 0 and "
     "timestamp 0; jitter uniform 0-250 ms over a 40 ms base delay, 60 s"),
    ("every-packet-marked", 116, every_packet_marked,
     "a sender that marks every packet; jitter uniform 0-120 ms over a 40 ms base delay, 60 s"),
    ("old-packets-again", 117, old_packets_again,
     "the ten packets sent from 14 s delivered again, 6 s old, together at 20 s; "
     "0-20 ms jitter over 40 ms, 60 s"),
    ("duplicates", 118, duplicates,
     "every tenth packet delivered twice, each copy on its own draw of the jitter; "
     "0-20 ms jitter over 40 ms, 60 s"),
    ("backlog-8s", 119, backlog,
     "an 8 s backlog: the link holds what is sent from 10 s to 18 s and delivers it at once; "
     "0-20 ms jitter over 40 ms otherwise, 60 s"),
]

PAIRS_TEXT = "two 30 ms packets leave together every 60 ms"
OWN_TEXT = {
    "frames-20-30": "one packet of 20 or 30 ms leaves as its audio starts",
}


def write(folder, name, seed, make, what):
    made = make(random.Random(seed))
    sends, arrivals = made[0], made[1]
    fields = made[2] if len(made) > 2 else [""] * len(sends)
    with open(os.path.join(folder, name + ".txt"), "w") as out:
        out.write(f"# {name}: {what}.\n")
        out.write(f"# Made by make_traces.py with seed {seed}; {OWN_TEXT.get(name, PAIRS_TEXT)}.\n")
        out.write("# One line per packet in sequence order: <send ms> <arrival ms> | <send ms> lost,"
                  " on the listener's clock")
        out.write(".\n" if len(made) == 2 else "; then seq=, ts=, frame=, marker where the stream needs them.\n")
        for s, a, f in zip(sends, arrivals, fields):
            assert a is None or a >= s
            line = f"{s} lost" if a is None else f"{s} {a}"
            out.write(f"{line} {f}\n" if f else f"{line}\n")


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, seed, make, what in TRACES:
        write(folder, name, seed, make, what)


if __name__ == "__main__":
    main()
