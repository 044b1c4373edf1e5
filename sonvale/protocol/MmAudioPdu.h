// The audio-control PDUs that the clients exchange for floor control and
// options: microphone mute (158), presenter (159), speaker (160), options
// (161) and speaker list (172). Integers big-endian; user ids are CMmSID
// words.
//
//   158  u8 n; n x {u32 user; u8 bMute; u8 bySelf}; u32 0         6n + 6
//   159  u32 user; u32 set (1) / clear (0); u32 0                 13
//   160  u8 n; n x {u32 user; u8 channel; u8 flags; u8 grab}; u32 0   7n + 6
//   161  u8 n; n x {u16 code; u16 value}; u32 0                  4n + 6
//   172  u8 n; n x {u32 user; u32 node; u8 muted}; CMmSID sender 9n + 6
#pragma once

#include "MmPduRecordList.h"

struct MmMuteRecord {
    static constexpr uint32_t kWireSize = 6;
    uint32_t dwUserId = 0;
    uint8_t bMute = 0;   // 1 mute, 0 unmute
    uint8_t bySelf = 0;  // 1 muted by the user, 0 by the host
    template <class S> void Write(S& s) const { s << dwUserId << bMute << bySelf; }
    template <class S> void Read(S& s) { s >> dwUserId >> bMute >> bySelf; }
};

// Flags of a speaker record.
enum : uint8_t {
    MM_SPEAKER_REMOVE = 0x00,
    MM_SPEAKER_ADD = 0x01,
    MM_SPEAKER_MUTE_BEFORE_ACTIVE = 0x10,
};

struct MmSpeakerRecord {
    static constexpr uint32_t kWireSize = 7;
    uint32_t dwUserId = 0;
    uint8_t byChannel = 0;  // the holder's speaker channel in some pass backs; not read on receipt
    uint8_t byFlags = 0;
    uint8_t byGrab = 0;     // 1 when the user grabbed the floor
    template <class S> void Write(S& s) const { s << dwUserId << byChannel << byFlags << byGrab; }
    template <class S> void Read(S& s) { s >> dwUserId >> byChannel >> byFlags >> byGrab; }
};

// Option codes of PDU 161.
enum : uint16_t {
    MM_OPTION_SPEAKER_NUM_MODE = 2,
    MM_OPTION_AUDIO_CODEC_MODE = 3,
};

struct MmOptionRecord {
    static constexpr uint32_t kWireSize = 4;
    uint16_t wCode = 0;
    uint16_t wValue = 0;
    template <class S> void Write(S& s) const { s << wCode << wValue; }
    template <class S> void Read(S& s) { s >> wCode >> wValue; }
};

struct MmSpeakerListRecord {
    static constexpr uint32_t kWireSize = 9;
    uint32_t dwUserId = 0;
    uint32_t dwNodeId = 0;
    uint8_t byMuted = 0;
    template <class S> void Write(S& s) const { s << dwUserId << dwNodeId << byMuted; }
    template <class S> void Read(S& s) { s >> dwUserId >> dwNodeId >> byMuted; }
};

typedef CMmPduRecordListT<MMMSG_TYPE_AUDIO_MUTE_MIC, MmMuteRecord, MmTailWord> CMmPduAudioMuteMic;
typedef CMmPduRecordListT<MMMSG_TYPE_AUDIO_SPEAKER, MmSpeakerRecord, MmTailWord> CMmPduAudioSpeaker;
typedef CMmPduRecordListT<MMMSG_TYPE_AUDIO_OPTION_V2, MmOptionRecord, MmTailWord> CMmPduAudioOptionV2;
typedef CMmPduRecordListT<MMMSG_TYPE_AUDIO_SPEAKER_LIST, MmSpeakerListRecord, MmTailSID> CMmPduAudioSpeakerList;

class CMmPduAudioSetPresenter : public CMmPdu
{
public:
    static constexpr uint32_t kLength = 13;

    CMmPduAudioSetPresenter() : CMmPdu(MMMSG_TYPE_AUDIO_SET_PRESENTER) {}
    bool Encode(uint32_t userId, uint32_t set);
    bool Decode(CCmMessageBlock& block);

    uint32_t m_dwUserId = 0;
    uint32_t m_dwSet = 0;
    uint32_t m_dwTail = 0;
};
