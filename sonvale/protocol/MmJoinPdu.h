// The join user data and the telephony call PDUs, with the records they
// carry. A controller keeps its user record as a MmJoinUserInfo and hands it
// to the session library as join user data: PDU 250 (audio controller), 249
// or 248 (hybrid controller, first or breakout join). The hybrid controller
// asks for a telephony call with 174 and gets the answer as 253. Integers
// big-endian; strings a u16 length and the bytes. "opt" below is a u16 flag:
// 1 and the record follow, 0 (any other value on receipt) and nothing.
//
//   250 name; u32 node; u32 presenter; u16 word; opt {w2; w1; w0};
//       opt {u32 hybrid enabled; u32 call model; u32 version; text 1; text 2}
//   249 name; u32 node; u16 word; u32 presenter; opt {w2; w1; w0};
//       opt media-session record in field order
//   248 name; u32 node; u16 word; u32 presenter; opt {u16 word;
//       u32 meeting sub-conference id; text; u32; u32}; opt media-session record
//   174 opt media-session record
//   253 opt media-session record; u32 result (0 success);
//       opt {u16; text; u32; u32; u32}
// "Field order" of the media-session record: three u32 as declared, then its
// three texts.
#pragma once

#include "MmPdu.h"

#include <CmString.h>

struct MmMediaSessionInfo {
    uint32_t dwVersion = 0;
    uint32_t dwHybridEnabled = 0;
    uint32_t dwCallModel = 0;
    CCmString strAppSrvAddr;
    CCmString dwTavrinConfId;
    CCmString strThirdText;

    // Bytes of the record in field order.
    uint32_t WireLength() const;
    template <class S> void Write(S& s) const
    {
        s << dwVersion << dwHybridEnabled << dwCallModel << strAppSrvAddr << dwTavrinConfId << strThirdText;
    }
    template <class S> void Read(S& s)
    {
        s >> dwVersion >> dwHybridEnabled >> dwCallModel >> strAppSrvAddr >> dwTavrinConfId >> strThirdText;
    }
};

// The host's three words; w1 is 8 and w2 the breakout session id. On the
// wire they go w2, w1, w0.
struct MmSessionWords {
    uint16_t w0 = 0;
    uint16_t w1 = 0;
    uint16_t w2 = 0;
    template <class S> void Write(S& s) const { s << w2 << w1 << w0; }
    template <class S> void Read(S& s) { s >> w2 >> w1 >> w0; }
};

// A breakout join of the hybrid controller.
struct MmBoSessionRecord {
    uint16_t wWord = 0;
    CCmString strTavrinSubConfID;
    uint32_t dwMeetingSubConfID = 0;
    uint32_t dwValue1 = 0;
    uint32_t dwValue2 = 0;
    template <class S> void Write(S& s) const
    {
        s << wWord << dwMeetingSubConfID << strTavrinSubConfID << dwValue1 << dwValue2;
    }
};

// The extended record of a call result (253).
struct MmCallResultInfo {
    uint16_t wWord = 0;
    CCmString strText;
    uint32_t dwValue1 = 0;
    uint32_t dwValue2 = 0;
    uint32_t dwValue3 = 0;
    template <class S> void Write(S& s) const { s << wWord << strText << dwValue1 << dwValue2 << dwValue3; }
    template <class S> void Read(S& s) { s >> wWord >> strText >> dwValue1 >> dwValue2 >> dwValue3; }
};

// A controller's copy of its user record; owns the records it points to.
// The session words (audio, hybrid first join) and the breakout record
// (hybrid breakout join) are each optional.
struct MmJoinUserInfo {
    CCmString strUserName;  // UTF-8
    uint32_t dwNodeId = 0;
    uint16_t wUserWord = 0;
    uint32_t dwPresenter = 0;
    MmMediaSessionInfo* pMediaSessionInfo = nullptr;
    MmSessionWords* pSessionWords = nullptr;
    MmBoSessionRecord* pBoSessionRecord = nullptr;

    MmJoinUserInfo() = default;
    MmJoinUserInfo(const MmJoinUserInfo&) = delete;
    MmJoinUserInfo& operator=(const MmJoinUserInfo&) = delete;
    ~MmJoinUserInfo() { Clear(); }
    void Clear();
};

class CMmPduAudioRegister : public CMmPdu
{
public:
    CMmPduAudioRegister() : CMmPdu(MMMSG_TYPE_AUDIO_REGISTER) {}
    static uint32_t LengthFor(const MmJoinUserInfo* info);
    // Without a user record the PDU is its type byte alone.
    bool Encode(const MmJoinUserInfo* info);
};

class CMmPduUserInfo : public CMmPdu
{
public:
    CMmPduUserInfo() : CMmPdu(MMMSG_TYPE_USER_INFO) {}
    // Decodes from the block at once.
    explicit CMmPduUserInfo(CCmMessageBlock& block);
    static uint32_t LengthFor(const MmJoinUserInfo& info);
    bool Encode(const MmJoinUserInfo& info);

    MmJoinUserInfo m_UserInfo;
};

class CMmPduUserInfoEx : public CMmPdu
{
public:
    CMmPduUserInfoEx() : CMmPdu(MMMSG_TYPE_USER_INFO_EX) {}
    static uint32_t LengthFor(const MmJoinUserInfo& info);
    bool Encode(const MmJoinUserInfo& info);
};

class CMmPduTavrinCall : public CMmPdu
{
public:
    CMmPduTavrinCall() : CMmPdu(MMMSG_TYPE_TAVRIN_CALL) {}
    ~CMmPduTavrinCall() override { MmPduDelete(m_pMediaSessionInfo); }
    static uint32_t LengthFor(const MmMediaSessionInfo* media);
    bool Encode(const MmMediaSessionInfo* media);
    bool Decode(CCmMessageBlock& block);

    MmMediaSessionInfo* m_pMediaSessionInfo = nullptr;
};

class CMmPduTavrinCallResult : public CMmPdu
{
public:
    CMmPduTavrinCallResult() : CMmPdu(MMMSG_TYPE_TAVRIN_CALL_RESULT) {}
    ~CMmPduTavrinCallResult() override { Clear(); }
    static uint32_t LengthFor(const MmMediaSessionInfo* media, const MmCallResultInfo* call);
    bool Encode(const MmMediaSessionInfo* media, uint32_t result, const MmCallResultInfo* call);
    bool Decode(CCmMessageBlock& block);

    MmMediaSessionInfo* m_pMediaSessionInfo = nullptr;
    uint32_t m_dwResult = 0;
    MmCallResultInfo* m_pCallResultInfo = nullptr;

private:
    void Clear();
};
