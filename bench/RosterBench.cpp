// Roster at scale: one user joining and leaving a meeting of 2000 users
// against the same in a meeting of 8, through the audio controller's roster
// callback; and the same cost against meeting size, plotted.
#include "BenchMethod.h"
#include "BenchPlot.h"
#include "ControllerBenchRig.h"

namespace {

constexpr uint32_t kGuestIndex = 50000;  // past every member: the end of each walk

// The guest joins, then leaves again.
BenchSide AddAndRemove(CControllerBenchRig& rig, SessionCtrl& ctrl)
{
    static const CMmRosterInfo guest = CControllerBenchRig::Member(kGuestIndex);
    return {[&ctrl] {
                ctrl.Roster(MM_SESSION_CHANGE_ADD, {guest});
                ctrl.Roster(MM_SESSION_CHANGE_REMOVE, {guest});
            },
            [&rig] { rig.Drain(); }};
}

} // namespace

int main(int argc, char** argv)
{
    const std::string plotFolder = argc > 1 ? argv[1] : "";
    CBenchReport report("RosterBench: the audio controller's roster callback against meeting size");
    CControllerBenchRig rig;
    SessionCtrl& small = rig.Joined(7);
    BenchSide base = AddAndRemove(rig, small);

    // Smallest meeting first, so the largest (the figure) runs last and alone.
    std::vector<BenchPoint> curve;
    SessionCtrl* largest = nullptr;
    for (uint32_t users : {250u, 500u, 1000u, 2000u}) {
        SessionCtrl& large = rig.Joined(users - 1);
        largest = &large;
        curve.push_back({static_cast<double>(users), Interleaved(AddAndRemove(rig, large), base)});
    }
    report.Figure("roster_at_scale", "a roster add and remove with 2000 users / with 8", curve.back().spread, 1.25);
    // An add and a remove each used to walk the whole roster (the failover
    // check, the node count on leaving), which made the figure grow with the
    // meeting; the user list's index by node now answers both without one.
    report.Note("yardstick: %s", rig.WalkCost(*largest, small).c_str());
    for (const BenchPoint& p : curve)
        report.Note("%4.0f users / 8: %.3f [%.3f %.3f]", p.x, p.spread.median, p.spread.q1, p.spread.q3);
    ReportScalingPlot(report, plotFolder,
                      {"roster-at-scale", "roster_at_scale: a roster add and remove with N users / with 8", "users",
                       1.25, curve.back().x},
                      curve);
    report.Finish();
    return 0;
}
