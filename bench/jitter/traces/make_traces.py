#!/usr/bin/env python3
"""Writes the network traces that JitterBench replays, beside this script.

Each trace is the meeting's traffic: two 30 ms packets leave together every
60 ms of the sender's clock, and each line is one packet in sequence order,
`<send ms> <arrival ms>` or `<send ms> lost`, both on the listener's clock.
Every trace draws from its own fixed seed, so running this again writes the
same files. Packets never arrive before they are sent; where a link holds
packets (a spike, a stall, a late joiner's backlog) it releases them in the
order they were sent.
"""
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
]


def write(folder, name, seed, make, what):
    sends, arrivals = make(random.Random(seed))
    with open(os.path.join(folder, name + ".txt"), "w") as out:
        out.write(f"# {name}: {what}.\n")
        out.write(f"# Made by make_traces.py with seed {seed}; two 30 ms packets leave together every 60 ms.\n")
        out.write("# One line per packet in sequence order: <send ms> <arrival ms> | <send ms> lost,"
                  " on the listener's clock.\n")
        for s, a in zip(sends, arrivals):
            assert a is None or a >= s
            out.write(f"{s} lost\n" if a is None else f"{s} {a}\n")


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, seed, make, what in TRACES:
        write(folder, name, seed, make, what)


if __name__ == "__main__":
    main()
