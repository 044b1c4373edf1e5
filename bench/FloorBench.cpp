// Floor control at scale: the audio controller applying one speaker PDU and
// one mute PDU in a meeting of 2000 users against the same in a meeting of 8,
// as a listener's client and as the presenter's; and the listener's cost
// against meeting size, plotted. Each run applies both twice, so that it ends
// where it began: a member becomes a speaker and is muted by the host, then
// is taken off the floor and unmuted.
#include "BenchMethod.h"
#include "BenchPlot.h"
#include "ControllerBenchRig.h"

#include <cstdio>
#include <string>

namespace {

const uint32_t kMember = CControllerBenchRig::Member(3).GetUserId();  // in every meeting

struct RunPdu {
    const char* name;
    std::vector<uint8_t> bytes;
};

const std::vector<RunPdu>& RunPdus()
{
    static const std::vector<RunPdu> pdus = {
        {"speaker on", SpeakerCommand({{kMember, 0, MM_SPEAKER_ADD, 0}})},
        {"muted", MuteCommand({{kMember, 1, 0}})},
        {"speaker off", SpeakerCommand({{kMember, 0, MM_SPEAKER_REMOVE, 0}})},
        {"unmuted", MuteCommand({{kMember, 0, 0}})},
    };
    return pdus;
}

BenchSide FloorChanges(CControllerBenchRig& rig, SessionCtrl& ctrl)
{
    return {[&ctrl] {
                for (const RunPdu& pdu : RunPdus())
                    ctrl.Command(pdu.bytes);
            },
            [&rig] { rig.Drain(); }};
}

// Where a run's time goes: each of its PDUs timed alone, in both controllers
// by turns, as "name large / small" medians in microseconds.
std::string PerPduCost(CControllerBenchRig& rig, SessionCtrl& large, SessionCtrl& small)
{
    constexpr int kRuns = 400;
    const std::vector<RunPdu>& pdus = RunPdus();
    std::vector<std::vector<double>> seconds[2];
    seconds[0].resize(pdus.size());
    seconds[1].resize(pdus.size());
    SessionCtrl* sides[2] = {&large, &small};
    for (int run = 0; run < kRuns; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            int side = (run + turn) % 2;  // the two go first by turns
            for (size_t i = 0; i < pdus.size(); ++i) {
                double start = BenchNow();
                sides[side]->Command(pdus[i].bytes);
                seconds[side][i].push_back(BenchNow() - start);
            }
            rig.Drain();
        }
    }
    std::string line;
    for (size_t i = 0; i < pdus.size(); ++i) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.1f / %.1f", i ? ", " : "", pdus[i].name,
                      Quantile(seconds[0][i], 0.5) * 1e6, Quantile(seconds[1][i], 0.5) * 1e6);
        line += part;
    }
    return line;
}

// A speaker PDU used to walk the whole roster up to four times (the granted
// flags set from the speaker flags, the current speakers for the kept passes,
// the other speakers of the node on a removal, the speaker count at a
// speaking presenter's client), about 30 us each at 2000 users, which made
// the figure about 3. The roster's speaker, granted and node indexes now
// answer all of them.
void Profile(CBenchReport& report, CControllerBenchRig& rig, SessionCtrl& large, SessionCtrl& small)
{
    PUserInfo member = large.m_UserInfoList.Find(kMember);
    report.Note("the member ends each run as it began: speaker %u, mute state %u", member ? member->bSpeaker : 9u,
                member ? member->byMuteState : 9u);
    report.Note("profile, each PDU of a run alone, median us with %u users / with %u: %s",
                large.m_UserInfoList.Count(), small.m_UserInfoList.Count(), PerPduCost(rig, large, small).c_str());
    report.Note("yardstick: %s; applying the PDUs makes no such walk", rig.WalkCost(large, small).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string plotFolder = argc > 1 ? argv[1] : "";
    CBenchReport report("FloorBench: speaker and mute PDUs applied by the audio controller against meeting size");
    CControllerBenchRig rig;

    // The listener's client against meeting size; the largest is the figure.
    SessionCtrl& small = rig.Joined(7);
    std::vector<BenchPoint> curve;
    SessionCtrl* largest = nullptr;
    for (uint32_t users : {250u, 500u, 1000u, 2000u}) {
        SessionCtrl& large = rig.Joined(users - 1);
        largest = &large;
        curve.push_back({static_cast<double>(users), Interleaved(FloorChanges(rig, large), FloorChanges(rig, small))});
    }
    report.Figure("floor_at_scale", "a speaker and a mute PDU at a listener's client, 2000 users / 8",
                  curve.back().spread, 1.25);
    Profile(report, rig, *largest, small);
    for (const BenchPoint& p : curve)
        report.Note("%4.0f users / 8: %.3f [%.3f %.3f]", p.x, p.spread.median, p.spread.q1, p.spread.q3);
    ReportScalingPlot(report, plotFolder,
                      {"floor-at-scale", "floor_at_scale: a speaker and a mute PDU at a listener's client, N users / 8",
                       "users", 1.25, curve.back().x},
                      curve);

    SessionCtrl& presenterSmall = rig.Joined(7, true);
    SessionCtrl& presenterLarge = rig.Joined(1999, true);
    report.Figure("floor_at_scale_presenter", "a speaker and a mute PDU at the presenter's client, 2000 users / 8",
                  Interleaved(FloorChanges(rig, presenterLarge), FloorChanges(rig, presenterSmall)), 1.25);
    Profile(report, rig, presenterLarge, presenterSmall);
    report.Finish();
    return 0;
}
