/*
 * Builds joined controllers for the benchmarks and measures a roster walk in them. Joined,
 * JoinedAs and Speaker all go through Join, which makes the new controller the fixture's current
 * ctrl and parks the previous one in m_controllers, so references handed out earlier stay valid
 * until the rig is destroyed. Reports are cleared before a controller is returned, which keeps
 * those of the joining out of what a benchmark sees.
 */
#include "ControllerBenchRig.h"
#include "BenchMethod.h"
#include "RtpPacketBytes.h"

#include <cstdio>
#include <string>

namespace {

volatile uint32_t g_walked;  // keeps the measured walks from being optimised away

// The side holds only a reference, so the controller must outlive it.
BenchSide WalkOver(SessionCtrl& ctrl)
{
    return {[&ctrl] {
                uint32_t seen = 0;
                for (PUserInfo u = ctrl.m_UserInfoList.First(); u; u = ctrl.m_UserInfoList.Next(u->dwUserID))
                    seen += u->bSpeaker;
                g_walked = seen;
            },
            {}};
}

} // namespace

std::string CControllerBenchRig::WalkCost(SessionCtrl& large, SessionCtrl& small)
{
    BenchSpread walks = Interleaved(WalkOver(large), WalkOver(small));
    char line[160];
    std::snprintf(line, sizeof line, "one whole roster walk costs %.2f us with %u users, %.2f us with %u",
                  walks.secondsA * 1e6, large.m_UserInfoList.Count(), walks.secondsB * 1e6,
                  small.m_UserInfoList.Count());
    return line;
}

CMmRosterInfo CControllerBenchRig::Member(uint32_t index)
{
    std::string name = "User " + std::to_string(index);
    return RosterEntry(1000 + index, 10000 + index, name.c_str());
}

SessionCtrl& CControllerBenchRig::Joined(uint32_t others, bool presenter, const std::vector<uint8_t>& key)
{
    return Join(std::make_unique<SessionCtrl>(&host), others, presenter, key);
}

SessionCtrl& CControllerBenchRig::Join(std::unique_ptr<SessionCtrl> made, uint32_t others, bool presenter,
                                       const std::vector<uint8_t>& key)
{
    if (ctrl)
        m_controllers.push_back(std::move(ctrl));
    ctrl = std::move(made);
    // The fixture's own join is given no key, so a keyed controller is initialised and joined here
    // step by step.
    if (key.empty()) {
        ControllerSessionTest::Joined(presenter);
    } else {
        static const uint8_t ticket[] = {'T'};
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, presenter ? 1u : 0u, nullptr, nullptr};
        ctrl->MMInitAudioEx(nullptr, notify.Handle(), ticket, sizeof ticket, &user, 1, 55, 66, kConfId, 1, key.data(),
                            static_cast<uint32_t>(key.size()));
        Start();
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    }
    std::vector<CMmRosterInfo> members;
    for (uint32_t i = 0; i < others; ++i)
        members.push_back(Member(i));
    // The members go in as one roster change: others = 7 gives a meeting of 8 with the own user.
    ctrl->Roster(MM_SESSION_CHANGE_ADD, members);
    ClearReports();
    return *ctrl;
}

CSenderCtrl& CControllerBenchRig::Speaker(const std::vector<uint8_t>& key)
{
    constexpr uint32_t kSpeakerChannel = 5;
    constexpr int kWarmupPackets = 6;
    CSenderCtrl& ctrl = JoinedAs<CSenderCtrl>(2, false, key);
    ctrl.Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(kSpeakerChannel, "AUDIO_SPEAKER")});
    ctrl.Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}}));
    ctrl.SetRecord(1);
    // Sent only once the channel, the speaker right and recording are in place, so that later
    // packets meet a controller already past its warm-up.
    std::vector<uint8_t> warmup = RtpPacket(36, 0, 0);
    for (int i = 0; i < kWarmupPackets; ++i)
        ctrl.SendVoIPData(warmup.data(), static_cast<int>(warmup.size()), AUDIO_CODEC_G723, 5);
    ClearReports();
    return ctrl;
}
