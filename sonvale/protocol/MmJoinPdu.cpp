/*
 * Encodes and decodes the PDUs that carry join user info, media session records and call results,
 * in network byte order. An optional record travels behind a u16 flag, which WriteOptional and
 * ReadOptional handle. Each Encode takes m_dwLength from its LengthFor before it writes, so a
 * field added to a lambda or a record must be added to the length as well. Records made by
 * ReadOptional belong to the object that receives them, and its clearing code frees them.
 */
#include "MmJoinPdu.h"

namespace {

// Counts the bytes alone; the u16 in front of each text is part of the constants in the length
// functions.
uint32_t TextLength(const CCmString& text)
{
    return static_cast<uint32_t>(text.size());
}

// u16 1 and the record, or u16 0 without one.
template <class Record, class WriteFn>
void WriteOptional(CCmByteStreamNetwork& s, const Record* record, WriteFn writeRecord)
{
    // The cast selects the two-byte operator. The record is written by the caller's function
    // because the audio form sends fewer fields than Write does.
    s << static_cast<uint16_t>(record ? 1 : 0);
    if (record)
        writeRecord(*record);
}

// The record when the flag is 1, else null. A record that cannot be
// allocated fails the stream.
template <class Record>
Record* ReadOptional(CCmByteStreamNetwork& s)
{
    uint16_t flag = 0;
    s >> flag;
    // A flag such as 2 counts as no record and does not fail the stream; the next field is then
    // read right behind it.
    if (s.GetResultRead() != CM_OK || flag != 1)
        return nullptr;
    Record* record = MmPduNew<Record>();
    if (!record) {
        s.FailRead(CM_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The record is returned even if this read fails, so that its owner can free it; null would
    // leak it. The failure stays in the stream.
    record->Read(s);
    return record;
}

uint32_t MediaLength(const MmMediaSessionInfo* media)
{
    return media ? 2 + media->WireLength() : 2;
}

} // namespace

uint32_t MmMediaSessionInfo::WireLength() const
{
    // 18 is three 32-bit fields and three u16 text lengths. Texts of 10, 5 and 0 bytes give 33,
    // and MediaLength adds the flag to make 35. dwTavrinConfId is a text despite its prefix.
    return 18 + TextLength(strAppSrvAddr) + TextLength(dwTavrinConfId) + TextLength(strThirdText);
}

void MmJoinUserInfo::Clear()
{
    MmPduDelete(pMediaSessionInfo);
    MmPduDelete(pSessionWords);
    MmPduDelete(pBoSessionRecord);
    strUserName.clear();
    dwNodeId = 0;
    wUserWord = 0;
    dwPresenter = 0;
}

// ---- 250 ----

uint32_t CMmPduAudioRegister::LengthFor(const MmJoinUserInfo* info)
{
    // Without info the PDU is the type byte alone, and Encode writes no body to match.
    if (!info)
        return 1;
    const MmMediaSessionInfo* media = info->pMediaSessionInfo;
    // 13 is the type, the name's length field, two u32 and a u16. The 18 here already contains the
    // flag, with two text lengths instead of three, so MediaLength would count too much. A 5-byte
    // name without records gives 13 + 5 + 2 + 2 = 22.
    return 13 + TextLength(info->strUserName) + (info->pSessionWords ? 8 : 2) +
           (media ? 18 + TextLength(media->strAppSrvAddr) + TextLength(media->dwTavrinConfId) : 2);
}

bool CMmPduAudioRegister::Encode(const MmJoinUserInfo* info)
{
    m_dwLength = LengthFor(info);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        if (!info)
            return;
        // dwPresenter goes before wUserWord here; types 249 and 248 send the two the other way
        // round.
        s << info->strUserName << info->dwNodeId << info->dwPresenter << info->wUserWord;
        WriteOptional(s, info->pSessionWords, [&](const MmSessionWords& words) { words.Write(s); });
        // The audio form leaves the third text out.
        WriteOptional(s, info->pMediaSessionInfo, [&](const MmMediaSessionInfo& media) {
            s << media.dwHybridEnabled << media.dwCallModel << media.dwVersion << media.strAppSrvAddr
              << media.dwTavrinConfId;
        });
    });
}

// ---- 249 ----

uint32_t CMmPduUserInfo::LengthFor(const MmJoinUserInfo& info)
{
    return 13 + TextLength(info.strUserName) + (info.pSessionWords ? 8 : 2) + MediaLength(info.pMediaSessionInfo);
}

bool CMmPduUserInfo::Encode(const MmJoinUserInfo& info)
{
    m_dwLength = LengthFor(info);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        s << info.strUserName << info.dwNodeId << info.wUserWord << info.dwPresenter;
        WriteOptional(s, info.pSessionWords, [&](const MmSessionWords& words) { words.Write(s); });
        WriteOptional(s, info.pMediaSessionInfo, [&](const MmMediaSessionInfo& media) { media.Write(s); });
    });
}

// A constructor cannot return DecodeWith's result, so a caller has to judge the outcome from the
// object itself.
CMmPduUserInfo::CMmPduUserInfo(CCmMessageBlock& block) : CMmPdu(MMMSG_TYPE_USER_INFO)
{
    DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            MmJoinUserInfo& info = m_UserInfo;
            // The order must stay that of Encode, as nothing in the data names the fields.
            s >> info.strUserName >> info.dwNodeId >> info.wUserWord >> info.dwPresenter;
            info.pSessionWords = ReadOptional<MmSessionWords>(s);
            info.pMediaSessionInfo = ReadOptional<MmMediaSessionInfo>(s);
        },
        [&] { m_UserInfo.Clear(); });
}

// ---- 248 ----

uint32_t CMmPduUserInfoEx::LengthFor(const MmJoinUserInfo& info)
{
    const MmBoSessionRecord* bo = info.pBoSessionRecord;
    // The 18 for the bo record includes its flag and the length field of its text.
    return 13 + TextLength(info.strUserName) + (bo ? 18 + TextLength(bo->strTavrinSubConfID) : 2) +
           MediaLength(info.pMediaSessionInfo);
}

bool CMmPduUserInfoEx::Encode(const MmJoinUserInfo& info)
{
    m_dwLength = LengthFor(info);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        s << info.strUserName << info.dwNodeId << info.wUserWord << info.dwPresenter;
        // The bo record takes the place that the session words have in type 249; pSessionWords is
        // not sent in this form.
        WriteOptional(s, info.pBoSessionRecord, [&](const MmBoSessionRecord& bo) { bo.Write(s); });
        WriteOptional(s, info.pMediaSessionInfo, [&](const MmMediaSessionInfo& media) { media.Write(s); });
    });
}

// ---- 174 ----

uint32_t CMmPduTavrinCall::LengthFor(const MmMediaSessionInfo* media)
{
    // Without media this is 3: the type byte and a flag of 0.
    return 1 + MediaLength(media);
}

bool CMmPduTavrinCall::Encode(const MmMediaSessionInfo* media)
{
    m_dwLength = LengthFor(media);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        WriteOptional(s, media, [&](const MmMediaSessionInfo& record) { record.Write(s); });
    });
}

bool CMmPduTavrinCall::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) { m_pMediaSessionInfo = ReadOptional<MmMediaSessionInfo>(s); },
        [&] { MmPduDelete(m_pMediaSessionInfo); });
}

// ---- 253 ----

uint32_t CMmPduTavrinCallResult::LengthFor(const MmMediaSessionInfo* media, const MmCallResultInfo* call)
{
    // With neither record the PDU has 1 + 2 + 4 + 2 = 9 bytes. The 18 for the call record includes
    // its flag.
    return 1 + MediaLength(media) + 4 + (call ? 18 + TextLength(call->strText) : 2);
}

bool CMmPduTavrinCallResult::Encode(const MmMediaSessionInfo* media, uint32_t result, const MmCallResultInfo* call)
{
    m_dwLength = LengthFor(media, call);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        WriteOptional(s, media, [&](const MmMediaSessionInfo& record) { record.Write(s); });
        s << result;
        WriteOptional(s, call, [&](const MmCallResultInfo& record) { record.Write(s); });
    });
}

bool CMmPduTavrinCallResult::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            // If this record fails, the result reads as 0 and the second ReadOptional returns null
            // without allocating.
            m_pMediaSessionInfo = ReadOptional<MmMediaSessionInfo>(s);
            s >> m_dwResult;
            m_pCallResultInfo = ReadOptional<MmCallResultInfo>(s);
        },
        [&] { Clear(); });
}

void CMmPduTavrinCallResult::Clear()
{
    MmPduDelete(m_pMediaSessionInfo);
    MmPduDelete(m_pCallResultInfo);
    m_dwResult = 0;
}
