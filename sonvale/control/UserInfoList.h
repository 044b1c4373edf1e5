// UserInfo and CUserInfoList: a controller's own view of the meeting's
// participants, one record per user id, rebuilt from the session's roster
// changes. Every walk over the roster goes in ascending user id (First, then
// Next with the last record's id), which is also the order in which floor
// control picks users.
//
// The list keeps three indexes beside the records, so that floor control
// costs what it touches and not the size of a meeting of thousands: records
// by node, speakers (bSpeaker set) and holders of a granted microphone
// (bMicGranted set). A record's node id changes only through SetNode; its two
// floor flags are FloorFlags, whose every assignment, whoever makes it,
// updates the list that holds the record. Each index is walked in ascending
// user id, the order of a walk over the whole roster.
//
// One list per controller, owned by it, with the records it holds. No lock:
// the session library's callback thread changes it, and the host's thread
// reads it only while the two are assumed not to overlap.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

// Role bits of a participant, as the session library reports them and as a
// controller sets its own with ModifyUserRole. Other bits are kept unchanged.
enum : uint32_t {
    MM_ROLE_HOST = 0x80000000,
    MM_ROLE_PRESENTER = 0x40000000,
    MM_ROLE_MIC_MUTED = 0x00800000,
    MM_ROLE_MUTED_BY_SELF = 0x00400000,  // with MM_ROLE_MIC_MUTED; without it, the host muted
    MM_ROLE_DATA_CHANNEL = 0x00100000,   // hybrid
    MM_ROLE_MUTE_BITS = MM_ROLE_MIC_MUTED | MM_ROLE_MUTED_BY_SELF,
};

// UserInfo::byPresenterMark
enum : uint8_t {
    PRESENTER_MARK_PRESENTER = 0,
    PRESENTER_MARK_OTHER = 3,
};

// UserInfo::byMuteState
enum : uint8_t {
    MUTE_STATE_UNMUTED = 1,
    MUTE_STATE_BY_SELF = 2,
    MUTE_STATE_BY_HOST = 4,
};

// At most this many characters of a name are converted to wide text.
constexpr int kUserNameWideChars = 512;

class CUserInfoList;
struct UserInfo;

// A floor flag of a record: reads as the number last assigned; an assignment
// to a listed record also updates the list's speaker and granted indexes.
class FloorFlag
{
public:
    explicit FloorFlag(UserInfo& record) : m_record(record) {}
    FloorFlag(const FloorFlag&) = delete;
    FloorFlag& operator=(const FloorFlag& other) { return *this = static_cast<uint32_t>(other); }
    FloorFlag& operator=(uint32_t value);
    operator uint32_t() const { return m_value; }

private:
    UserInfo& m_record;
    uint32_t m_value = 0;
};

struct UserInfo {
    UserInfo(uint32_t nodeID, uint32_t userID, uint32_t role) : dwNodeID(nodeID), dwUserID(userID), dwRole(role) {}
    UserInfo(const UserInfo&) = delete;
    UserInfo& operator=(const UserInfo&) = delete;

    // strName := name as it came; wstrName := name converted from the ANSI
    // code page, cut to what kUserNameWideChars holds.
    void SetName(const std::string& name);

    uint32_t dwNodeID;
    uint32_t dwUserID;
    uint32_t dwRole;
    uint8_t byPresenterMark = PRESENTER_MARK_OTHER;
    FloorFlag bMicGranted{*this};
    FloorFlag bSpeaker{*this};
    uint8_t byMuteState = MUTE_STATE_UNMUTED;
    uint8_t byChannelID = 255;  // speaker channel id, 255 none
    std::string strName;
    std::wstring wstrName;

private:
    friend class CUserInfoList;
    friend class FloorFlag;
    CUserInfoList* m_pList = nullptr;  // the list holding the record, null while it is in none
};
typedef UserInfo* PUserInfo;

class CUserInfoList
{
public:
    CUserInfoList() = default;
    // Deletes the records still held.
    virtual ~CUserInfoList();
    CUserInfoList(const CUserInfoList&) = delete;
    CUserInfoList& operator=(const CUserInfoList&) = delete;

    PUserInfo Find(uint32_t userID) const;
    // The record with the lowest user id, or null.
    PUserInfo First() const;
    // The record with the next higher user id, or null.
    PUserInfo Next(uint32_t userID) const;
    // Takes the record out of the list and hands it to the caller; null when absent.
    PUserInfo Remove(uint32_t userID);
    // Takes the record over; false (record still the caller's) when the id is taken.
    bool Insert(uint32_t userID, PUserInfo info);
    uint32_t Count() const { return static_cast<uint32_t>(m_users.size()); }
    // Records of the node.
    uint32_t CountNode(uint32_t nodeID) const;
    // The node's record with the lowest user id but exceptUserID's; null when none.
    PUserInfo FirstOfNode(uint32_t nodeID, uint32_t exceptUserID) const;
    // The node's record with the lowest user id, or null.
    PUserInfo FirstOfNode(uint32_t nodeID) const;
    // The node's record with the next higher user id, or null.
    PUserInfo NextOfNode(uint32_t nodeID, uint32_t userID) const;
    // info->dwNodeID := nodeID, for a listed record or one not yet listed.
    void SetNode(PUserInfo info, uint32_t nodeID);
    // Deletes every record.
    void DeleteAll();

    // The speakers, and the holders of a granted microphone, walked as the
    // roster is (First, then Next with the last record's id): a record whose
    // flag changes during the walk is met when its flag is set as it is reached.
    uint32_t SpeakerCount() const { return static_cast<uint32_t>(m_speakers.size()); }
    PUserInfo FirstSpeaker() const { return FirstIn(m_speakers); }
    PUserInfo NextSpeaker(uint32_t userID) const { return NextIn(m_speakers, userID); }
    PUserInfo FirstGranted() const { return FirstIn(m_granted); }
    PUserInfo NextGranted(uint32_t userID) const { return NextIn(m_granted, userID); }
    // Every record's bMicGranted := its bSpeaker; touches only the records
    // where the two differ.
    void SettleGranted();

private:
    friend class FloorFlag;
    using NodeKey = std::pair<uint32_t, uint32_t>;  // node id, user id

    PUserInfo FirstIn(const std::set<uint32_t>& ids) const;
    PUserInfo NextIn(const std::set<uint32_t>& ids, uint32_t userID) const;
    // The speaker and granted indexes := the record's flags (out of both when
    // listed is false).
    void IndexFlags(const UserInfo& info, bool listed);

    std::map<uint32_t, PUserInfo> m_users;
    std::set<NodeKey> m_byNode;        // one key per record in m_users
    std::set<uint32_t> m_speakers;     // user ids of the listed records with bSpeaker set
    std::set<uint32_t> m_granted;      // user ids of the listed records with bMicGranted set
};
