// Floor control at scale: the audio controller applying one speaker PDU and
// one mute PDU in a meeting of 2000 users against the same in a meeting of 8,
// as a listener's client and as the presenter's. Each run applies both
// twice, so that it ends where it began: a member becomes a speaker and is
// muted by the host, then is taken off the floor and unmuted.
#include "BenchMethod.h"
#include "ControllerBenchRig.h"

namespace {

const uint32_t kMember = CControllerBenchRig::Member(3).GetUserId();  // in both meetings

BenchSide FloorChanges(CControllerBenchRig& rig, SessionCtrl& ctrl)
{
    static const std::vector<uint8_t> speakerOn = SpeakerCommand({{kMember, 0, MM_SPEAKER_ADD, 0}});
    static const std::vector<uint8_t> muted = MuteCommand({{kMember, 1, 0}});
    static const std::vector<uint8_t> speakerOff = SpeakerCommand({{kMember, 0, MM_SPEAKER_REMOVE, 0}});
    static const std::vector<uint8_t> unmuted = MuteCommand({{kMember, 0, 0}});
    return {[&ctrl] {
                for (const std::vector<uint8_t>* pdu : {&speakerOn, &muted, &speakerOff, &unmuted})
                    ctrl.Command(*pdu);
            },
            [&rig] { rig.Drain(); }};
}

} // namespace

int main()
{
    CBenchReport report("FloorBench: speaker and mute PDUs applied by the audio controller against meeting size");
    CControllerBenchRig rig;
    for (bool presenter : {false, true}) {
        SessionCtrl& small = rig.Joined(7, presenter);
        SessionCtrl& large = rig.Joined(1999, presenter);
        BenchSpread spread = Interleaved(FloorChanges(rig, large), FloorChanges(rig, small));
        report.Figure(presenter ? "floor_at_scale_presenter" : "floor_at_scale",
                      presenter ? "a speaker and a mute PDU at the presenter's client, 2000 users / 8"
                                : "a speaker and a mute PDU at a listener's client, 2000 users / 8",
                      spread, 1.25);
        PUserInfo member = large.m_UserInfoList.Find(kMember);
        report.Note("the member ends each run as it began: speaker %u, mute state %u", member ? member->bSpeaker : 9u,
                    member ? member->byMuteState : 9u);
        // Each speaker PDU ends with a walk over the whole roster that sets
        // every record's granted flag from its speaker flag: two walks a run.
        report.Note("profile: %s; each speaker PDU makes one such walk (the granted flags follow the speakers)",
                    rig.WalkCost(large, small).c_str());
    }
    report.Finish();
    return 0;
}
