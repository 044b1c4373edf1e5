// CMeetingSink: the meeting host's IMmAudioClientSink. Logs every call and
// keeps what the host's script waits for: joined, who is present, who is a
// speaker, who is muted. Called on the session library's and the engine's
// threads while the host's thread reads; m_lock guards the state.
#pragma once

#include "MeetingHostLog.h"
#include "MmNotify.h"

#include <mutex>
#include <set>

class CMeetingSink : public IMmAudioClientSink
{
public:
    CMeetingSink(CMeetingHostLog& log, uint32_t ownNode) : m_log(log), m_ownNode(ownNode) {}

    bool Joined();
    bool IsPresent(uint32_t node);
    // Present nodes other than the own one.
    size_t OthersPresent();
    bool IsSpeaker(uint32_t node);
    size_t SpeakerCount();
    bool IsMuted(uint32_t node);

    void OnSessionJoin(uint32_t event, const uint16_t* sessionInfo) override;
    void OnSessionLeave(uint32_t event) override;
    void OnUsersChanged(const uint32_t* nodeIds, uint32_t count, uint32_t event) override;
    void OnSpeakerChanged(uint32_t nodeId, uint32_t event) override;
    void OnMuteChanged(uint32_t nodeId, uint32_t muted, uint32_t bySelf) override;
    void OnReserved() override;
    void OnSessionStatus(uint32_t status) override;
    void OnNetworkQuality(double quality) override;
    void OnSpeakerRestored(uint32_t nodeId, uint32_t value) override;
    void OnTalking(const uint32_t* nodeIds, uint32_t count) override;

private:
    static bool Has(const std::set<uint32_t>& nodes, uint32_t node) { return nodes.count(node) != 0; }

    CMeetingHostLog& m_log;
    const uint32_t m_ownNode;
    std::mutex m_lock;
    bool m_joined = false;
    std::set<uint32_t> m_present;
    std::set<uint32_t> m_speakers;
    std::set<uint32_t> m_muted;
};
