/*
 * Turns session callbacks into log lines and into a small state that other threads can query. Each
 * callback logs first and only then takes m_lock to change the state, so the log's own lock is
 * never taken inside it. Every query takes the same m_lock, so its answer is a snapshot that may
 * be outdated once returned.
 */
#include "MeetingSink.h"

#include <string>

namespace {

// At most this many node ids of one roster call are logged and kept.
constexpr uint32_t kMaxNodesPerCall = 64;

} // namespace

bool CMeetingSink::Joined()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_joined;
}

bool CMeetingSink::IsPresent(uint32_t node)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Has(m_present, node);
}

size_t CMeetingSink::OthersPresent()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The own node is subtracted only if the roster already holds it: for own node 502, {501, 502,
    // 503} gives 2 and {501} gives 1.
    return m_present.size() - (Has(m_present, m_ownNode) ? 1 : 0);
}

bool CMeetingSink::IsSpeaker(uint32_t node)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Has(m_speakers, node);
}

size_t CMeetingSink::SpeakerCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_speakers.size();
}

bool CMeetingSink::IsMuted(uint32_t node)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Has(m_muted, node);
}

void CMeetingSink::OnSessionJoin(uint32_t event, const uint16_t*)
{
    m_log.Line("sink join %u", event);
    std::lock_guard<std::mutex> guard(m_lock);
    // Any event other than MM_EVENT_JOINED resets the flag.
    m_joined = event == MM_EVENT_JOINED;
}

void CMeetingSink::OnSessionLeave(uint32_t event)
{
    m_log.Line("sink leave %u", event);
    std::lock_guard<std::mutex> guard(m_lock);
    m_joined = false;
}

void CMeetingSink::OnUsersChanged(const uint32_t* nodeIds, uint32_t count, uint32_t event)
{
    // A null list is treated as empty, so the event is still logged but no node is read.
    if (!nodeIds)
        count = 0;
    if (count > kMaxNodesPerCall)
        count = kMaxNodesPerCall;
    std::string nodes;
    for (uint32_t i = 0; i < count; i++)
        nodes += " " + std::to_string(nodeIds[i]);
    m_log.Line("sink users %u%s", event, nodes.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    // Sets make repeated joins or leaves of one node harmless; other events are logged without
    // changing the roster.
    for (uint32_t i = 0; i < count; i++) {
        if (event == MM_EVENT_USERS_JOINED)
            m_present.insert(nodeIds[i]);
        else if (event == MM_EVENT_USERS_LEFT)
            m_present.erase(nodeIds[i]);
    }
}

void CMeetingSink::OnSpeakerChanged(uint32_t nodeId, uint32_t event)
{
    m_log.Line("sink speaker %u %u", nodeId, event);
    std::lock_guard<std::mutex> guard(m_lock);
    if (event == MM_EVENT_SPEAKER_ADDED)
        m_speakers.insert(nodeId);
    else if (event == MM_EVENT_SPEAKER_REMOVED)
        m_speakers.erase(nodeId);
}

void CMeetingSink::OnMuteChanged(uint32_t nodeId, uint32_t muted, uint32_t bySelf)
{
    m_log.Line("sink mute %u %u %u", nodeId, muted, bySelf);
    std::lock_guard<std::mutex> guard(m_lock);
    // Any nonzero value counts as muted, whoever caused it; bySelf is only logged.
    if (muted)
        m_muted.insert(nodeId);
    else
        m_muted.erase(nodeId);
}

void CMeetingSink::OnReserved()
{
    m_log.Line("sink reserved");
}

void CMeetingSink::OnSessionStatus(uint32_t status)
{
    m_log.Line("sink status %u", status);
}

void CMeetingSink::OnNetworkQuality(double quality)
{
    m_log.Line("sink quality %.2f", quality);
}

void CMeetingSink::OnSpeakerRestored(uint32_t nodeId, uint32_t value)
{
    m_log.Line("sink restored %u %u", nodeId, value);
}

void CMeetingSink::OnTalking(const uint32_t* nodeIds, uint32_t count)
{
    // The list is tested before TalkingDue, so an empty report does not use up the half second's
    // one line. Only the first node of the list is logged.
    if (nodeIds && count > 0 && m_log.TalkingDue(CMeetingHostLog::kTalkingSink))
        m_log.Line("sink talking %u", nodeIds[0]);
}
