// One table of every PDU class: the fields a writer gets, the golden bytes
// it must put on the wire, the type a failed decode turns into, and what the
// reader must give back. Shared by the codec tests and the native fuzzing
// build, which seeds its corpus with these bytes.
#pragma once

#include "PduBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace pdu_cases {

// Two ids that differ in their second and last bytes, so a case that carries both shows when a
// writer or reader exchanges them.
const uint32_t kUser = 0x30200005;   // user ids: kind 3, server 2 and 1
const uint32_t kOther = 0x30100009;

// Gives the decoded PDU as the class a check expects. A failed or misrouted decode yields an
// object of another class, and the throw then ends the check before it reads fields that are not
// there. It throws because the ASSERT macros return without a value and so cannot be used in a
// function that returns a reference.
template <class T>
inline T& As(CMmPdu& pdu)
{
    T* typed = dynamic_cast<T*>(&pdu);
    if (!typed)
        throw std::runtime_error("decoded into another class");
    return *typed;
}

// Creates an empty T, lets the callback fill and encode it, and hands it over as the base class. T
// has to be named by the caller, since it cannot be deduced from a lambda passed as a
// std::function.
template <class T>
std::unique_ptr<CMmPdu> Encoded(std::function<bool(T&)> encode)
{
    std::unique_ptr<T> pdu(new T());
    // The result is dropped on purpose of the table's design: an encode that produced nothing
    // shows up when its bytes are compared with the expected ones.
    encode(*pdu);
    return std::unique_ptr<CMmPdu>(pdu.release());
}

// The sample media record. Its numbers and texts all differ, so two exchanged fields change the
// bytes. MediaFieldOrder and ExpectMedia repeat these values by hand and must be changed along
// with them.
inline MmMediaSessionInfo Media()
{
    MmMediaSessionInfo media;
    media.dwVersion = 3;
    media.dwHybridEnabled = 1;
    media.dwCallModel = 2;
    media.strAppSrvAddr = "srv";
    media.dwTavrinConfId = "c7";
    media.strThirdText = "t";
    return media;
}

// The media record as the cases of types 174, 248, 249 and 253 carry it: three big-endian words,
// then three strings with 16-bit lengths, 12 + 5 + 4 + 3 = 24 bytes. Type 250 uses another order
// and spells its fields out itself.
inline Bytes MediaFieldOrder()
{
    return Cat({Be32(3), Be32(1), Be32(2), Str("srv"), Str("c7"), Str("t")});
}

inline void ExpectMedia(const MmMediaSessionInfo* media)
{
    // Stops before the null pointer is followed. It returns from this helper only, so the calling
    // check goes on with its own remaining lines.
    ASSERT_NE(nullptr, media);
    EXPECT_EQ(3u, media->dwVersion);
    EXPECT_EQ(1u, media->dwHybridEnabled);
    EXPECT_EQ(2u, media->dwCallModel);
    EXPECT_EQ("srv", media->strAppSrvAddr);
    EXPECT_EQ("c7", media->dwTavrinConfId);
    EXPECT_EQ("t", media->strThirdText);
}

// One user record with every optional part, as the hybrid keeps it.
inline void FillUser(MmJoinUserInfo& user, bool words, bool media, bool breakout)
{
    // These four fields are set in each user case. Node id and user word together run 01 to 06,
    // which makes the order of bytes and of fields easy to see in the expected data.
    user.strUserName = "ab";
    user.dwNodeId = 0x01020304;
    user.wUserWord = 0x0506;
    user.dwPresenter = 1;
    // Each flag attaches one optional record. A pointer that is not attached keeps what the
    // constructor gave it, and the bare cases rely on that being encoded as a zero presence word.
    if (words)
        user.pSessionWords = new MmSessionWords{7, 8, 0x0102};
    if (media)
        user.pMediaSessionInfo = new MmMediaSessionInfo(Media());
    // The initializer follows the structure, not the wire: there 0x11 comes before "sub".
    if (breakout)
        user.pBoSessionRecord = new MmBoSessionRecord{9, "sub", 0x11, 0x22, 0x33};
}

// A filled quality report for the ProberReport case. The caller owns the returned object. Fields
// not set here keep their constructor values, and the expected bytes count on them being zero or
// empty: the word between 11 and 12, and the string after 12.
inline CJitterInfo* Report()
{
    CJitterInfo* info = new CJitterInfo;
    info->m_dwConfId = 10;
    info->m_dwSessionId = 11;
    info->m_dwUserId = 12;
    info->m_dwTotal = 6;
    info->m_dwLost = 1;
    info->m_dwDelayAvg = 100;
    info->m_dwDelayMax = 200;
    info->m_dwDelayMin = 50;
    info->m_dwJitterAvg = 7;
    info->m_dwJitterMax = 9;
    info->m_dwJitterMin = 1;
    info->m_dwCpuAvg = 30;
    info->m_dwCpuMax = 60;
    info->m_dwCpuMin = 5;
    // The array ends with this function while the report lives on, so the case depends on
    // SetMemInfo taking the entries over and not just the pointer. "AvaiMem" has seven letters,
    // which leaves one zero in an eight-byte name.
    MmMemInfo mem[3] = {{"AllMem", 4096}, {"AvaiMem", 1024}, {"Usage", 75}};
    info->SetMemInfo(mem, 3);
    return info;
}

// A memory name as a fixed field of eight bytes without a length, filled up with zeros: "Usage"
// becomes five letters and three zeros. The name must not be longer than eight bytes, because the
// copy takes its length from the name and not from the field.
inline Bytes Name8(const std::string& name)
{
    Bytes out(8, 0);
    std::copy(name.begin(), name.end(), out.begin());
    return out;
}

// One row of the table. The PDU is made by a function, so each use gets a fresh object that it
// owns. Where failType is 0 the check is empty, so test for that before calling it: calling an
// empty std::function throws.
struct PduCase {
    const char* name;
    std::function<std::unique_ptr<CMmPdu>()> build;  // an encoded PDU
    Bytes expected;
    uint8_t failType;                                // 0: the type is not decoded
    std::function<void(CMmPdu&)> check;             // fields after decoding
};

// Builds the whole table anew on each call. Here the QDS types 49 to 54 name their own failure
// type, types 248 and 250 have none, and the others share the general one. When a wire layout
// changes, the writer's arguments, the expected bytes and the check of its row have to change
// together.
inline std::vector<PduCase> Cases()
{
    std::vector<PduCase> cases;

    // The two strings use different length fields: the address has 16 bits, the record location 32
    // bits. That is why the location is spelled as Be32(4) and raw bytes instead of Str. The whole
    // PDU takes 1 + 4 + 4 + 9 + 4 + 4 + 1 = 27 bytes.
    cases.push_back({"QdsStart",
                     [] {
                         return Encoded<CMmPduQdsAppStart>(
                             [](CMmPduQdsAppStart& p) { return p.Encode(kUser, 77, "1.2.3.4", "/rec", 1); });
                     },
                     Cat({U8(49), Be32(kUser), Be32(77), Str("1.2.3.4"), Be32(4), Raw("/rec"), U8(1)}),
                     MMMSG_TYPE_QDS_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduQdsAppStart>(pdu);
                         EXPECT_EQ(kUser, p.m_UserId);
                         EXPECT_EQ(77u, p.m_dwRecordId);
                         EXPECT_EQ("1.2.3.4", p.m_strCBIP);
                         EXPECT_EQ("/rec", p.m_strRcdLocation);
                         EXPECT_EQ(1, p.m_byFlag);
                     }});
    // Nine bytes: type, user id and reason.
    cases.push_back({"QdsStop",
                     [] { return Encoded<CMmPduQdsAppStop>([](CMmPduQdsAppStop& p) { return p.Encode(kUser, 3); }); },
                     Cat({U8(50), Be32(kUser), Be32(3)}), MMMSG_TYPE_QDS_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduQdsAppStop>(pdu);
                         EXPECT_EQ(kUser, p.m_UserId);
                         EXPECT_EQ(3u, p.m_dwReason);
                     }});
    // Same layout as QdsStop, so only the type byte tells the two apart. The cast in the check
    // proves that the decoder chose the right class.
    cases.push_back({"QdsStatusReport",
                     [] {
                         return Encoded<CMmPduQdsAppStatusReport>(
                             [](CMmPduQdsAppStatusReport& p) { return p.Encode(kUser, 4); });
                     },
                     Cat({U8(51), Be32(kUser), Be32(4)}), MMMSG_TYPE_QDS_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ(4u, As<CMmPduQdsAppStatusReport>(pdu).m_dwReason); }});
    // This class is encoded by its constructor, so the case does without Encoded and there is no
    // Encode call to make. MM_QDS_PAUSE goes out as the byte 2.
    cases.push_back({"QdsPauseBuiltAtOnce",
                     [] { return std::unique_ptr<CMmPdu>(new CMmPduQdsAppPause(kUser, MM_QDS_PAUSE, 0)); },
                     Cat({U8(52), Be32(kUser), U8(2), Be32(0)}), MMMSG_TYPE_QDS_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduQdsAppPause>(pdu);
                         EXPECT_EQ(kUser, p.m_UserId);
                         EXPECT_EQ(MM_QDS_PAUSE, p.m_byStatus);
                     }});
    // Covers the four-string array and the order of the two trailing ids: the one stored as
    // m_SecondId is on the wire before m_FirstId. Passing kOther and then kUser makes an exchange
    // visible.
    cases.push_back({"QdsInfo",
                     [] {
                         return Encoded<CMmPduQdsAppInfo>([](CMmPduQdsAppInfo& p) {
                             // The empty third text still takes its two length bytes. Finding "x"
                             // at index 3 shows that the reader did not skip a place.
                             const CCmString texts[4] = {"addr", "loc", "", "x"};
                             return p.Encode(kUser, 1, 99, texts, kOther, kUser, 5, 6);
                         });
                     },
                     Cat({U8(53), Be32(kUser), U8(1), Be32(99), Str("addr"), Str("loc"), Str(""), Str("x"),
                          Be32(kOther), Be32(kUser), U8(5), Be32(6)}),
                     MMMSG_TYPE_QDS_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduQdsAppInfo>(pdu);
                         EXPECT_EQ(1, p.m_byStatus);
                         EXPECT_EQ(99u, p.m_dwRecordId);
                         EXPECT_EQ("addr", p.GetServiceAddress());
                         EXPECT_EQ("loc", p.GetRecordLocation());
                         EXPECT_EQ("x", p.m_strTexts[3]);
                         EXPECT_EQ(kOther, p.m_SecondId);
                         EXPECT_EQ(kUser, p.m_FirstId);
                         EXPECT_EQ(6u, p.m_dwValue);
                     }});
    // Laid out like QdsPause, but encoded by a call after construction. MM_QDS_RESUME goes out as
    // the byte 6.
    cases.push_back({"QdsPauseReport",
                     [] {
                         return Encoded<CMmPduQdsAppPauseReport>(
                             [](CMmPduQdsAppPauseReport& p) { return p.Encode(kUser, MM_QDS_RESUME, 8); });
                     },
                     Cat({U8(54), Be32(kUser), U8(6), Be32(8)}), MMMSG_TYPE_QDS_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduQdsAppPauseReport>(pdu);
                         EXPECT_EQ(MM_QDS_RESUME, p.m_byStatus);
                         EXPECT_EQ(8u, p.m_dwValue);
                     }});
    // Four different bytes, so the value alone shows that the most significant one is sent first.
    cases.push_back({"Type151",
                     [] { return Encoded<CMmPduType151>([](CMmPduType151& p) { return p.Encode(0xA1B2C3D4); }); },
                     Cat({U8(151), Be32(0xA1B2C3D4)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ(0xA1B2C3D4u, As<CMmPduType151>(pdu).m_dwValue); }});
    cases.push_back({"Type153",
                     [] { return Encoded<CMmPduType153>([](CMmPduType153& p) { return p.Encode(2); }); },
                     Cat({U8(153), Be32(2)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ(2u, As<CMmPduType153>(pdu).m_dwValue); }});
    // A count byte and then the records. MmNoTail adds nothing, so the PDU ends with its last
    // record, after 1 + 1 + 2 * 4 = 10 bytes. The all-ones word checks that the full 32 bits
    // survive.
    cases.push_back({"Type154",
                     [] {
                         return Encoded<CMmPduType154>([](CMmPduType154& p) {
                             const MmWordRecord words[2] = {{1}, {0xFFFFFFFF}};
                             return p.Encode(2, words, MmNoTail());
                         });
                     },
                     Cat({U8(154), U8(2), Be32(1), Be32(0xFFFFFFFF)}), MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType154>(pdu);
                         // The count is asserted, not just expected, because the next line indexes
                         // the array with it in mind.
                         ASSERT_EQ(2, p.m_byCount);
                         EXPECT_EQ(0xFFFFFFFFu, p.m_pRecords[1].dwValue);
                     }});
    // With a count of zero a null record pointer is a valid argument. Only the type and the zero
    // count are sent, and the reader leaves its own pointer null instead of allocating an empty
    // array.
    cases.push_back({"Type155Empty",
                     [] {
                         return Encoded<CMmPduType155>([](CMmPduType155& p) { return p.Encode(0, nullptr, MmNoTail()); });
                     },
                     Cat({U8(155), U8(0)}), MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType155>(pdu);
                         EXPECT_EQ(0, p.m_byCount);
                         EXPECT_EQ(nullptr, p.m_pRecords);
                     }});
    // A value byte stands before the count here. With 9 and 1 the two cannot be confused: taken
    // the wrong way round, the PDU would claim nine records and hold data for one. A record is
    // five bytes on the wire, without padding.
    cases.push_back({"Type156",
                     [] {
                         return Encoded<CMmPduType156>([](CMmPduType156& p) {
                             const MmWordByteRecord records[1] = {{5, 6}};
                             return p.Encode(9, 1, records);
                         });
                     },
                     Cat({U8(156), U8(9), U8(1), Be32(5), U8(6)}), MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType156>(pdu);
                         EXPECT_EQ(9, p.m_byValue);
                         ASSERT_EQ(1, p.m_byCount);
                         EXPECT_EQ(6, p.m_pRecords[0].byValue);
                     }});
    // Each record is two 16-bit halves, four bytes together. Checking the second half shows that
    // the reader moved on by two bytes and not by four.
    cases.push_back({"Type157",
                     [] {
                         return Encoded<CMmPduType157>([](CMmPduType157& p) {
                             const MmHalfWordPairRecord pairs[1] = {{0x0102, 0x0304}};
                             return p.Encode(1, pairs, MmNoTail());
                         });
                     },
                     Cat({U8(157), U8(1), Be16(0x0102), Be16(0x0304)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ(0x0304, As<CMmPduType157>(pdu).m_pRecords[0].wSecond); }});
    // Two records of six bytes each, then the tail. A default MmTailWord still writes a word of
    // zero, so the PDU is 1 + 1 + 12 + 4 = 18 bytes long. The records have different ids and
    // flags, which shows that the second is not a copy of the first.
    cases.push_back({"MuteMicTwoRecords",
                     [] {
                         return Encoded<CMmPduAudioMuteMic>([](CMmPduAudioMuteMic& p) {
                             const MmMuteRecord records[2] = {{kUser, 1, 1}, {kOther, 0, 0}};
                             return p.Encode(2, records, MmTailWord());
                         });
                     },
                     Cat({U8(158), U8(2), Be32(kUser), U8(1), U8(1), Be32(kOther), U8(0), U8(0), Be32(0)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduAudioMuteMic>(pdu);
                         ASSERT_EQ(2, p.m_byCount);
                         EXPECT_EQ(uint32_t(kUser), p.m_pRecords[0].dwUserId);
                         EXPECT_EQ(1, p.m_pRecords[0].bySelf);
                         EXPECT_EQ(uint32_t(kOther), p.m_pRecords[1].dwUserId);
                     }});
    // The last zero word is not an argument of Encode; the writer adds it by itself.
    cases.push_back({"SetPresenter",
                     [] {
                         return Encoded<CMmPduAudioSetPresenter>(
                             [](CMmPduAudioSetPresenter& p) { return p.Encode(kUser, 1); });
                     },
                     Cat({U8(159), Be32(kUser), Be32(1), Be32(0)}), MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduAudioSetPresenter>(pdu);
                         EXPECT_EQ(uint32_t(kUser), p.m_dwUserId);
                         EXPECT_EQ(1u, p.m_dwSet);
                     }});
    // The bytes are written out by hand: 0xA0 is type 160, followed by count 1, the four id bytes,
    // the record's zero second field, the flags 0x11, the grab byte and a zero tail word, 13 in
    // all.
    cases.push_back({"SpeakerBuiltAtOnce",
                     [] {
                         // The record ends with this lambda, so the constructor has to encode it
                         // before it returns. The two flags combine to 0x11.
                         const MmSpeakerRecord record = {0x00010002, 0, MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE,
                                                         1};
                         return std::unique_ptr<CMmPdu>(new CMmPduAudioSpeaker(1, &record, MmTailWord()));
                     },
                     {0xA0, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00},
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduAudioSpeaker>(pdu);
                         ASSERT_EQ(1, p.m_byCount);
                         EXPECT_EQ(0x00010002u, p.m_pRecords[0].dwUserId);
                         EXPECT_EQ(0x11, p.m_pRecords[0].byFlags);
                         EXPECT_EQ(1, p.m_pRecords[0].byGrab);
                     }});
    // Options are pairs of 16-bit key and value; the two keys go out as 2 and 3. The value 2000 is
    // 0x07D0 and needs both of its bytes, so a reader that took only one would be noticed.
    cases.push_back({"OptionsAsSent",
                     [] {
                         return Encoded<CMmPduAudioOptionV2>([](CMmPduAudioOptionV2& p) {
                             const MmOptionRecord options[2] = {{MM_OPTION_SPEAKER_NUM_MODE, 2000},
                                                                {MM_OPTION_AUDIO_CODEC_MODE, 11}};
                             return p.Encode(2, options, MmTailWord());
                         });
                     },
                     Cat({U8(161), U8(2), Be16(2), Be16(2000), Be16(3), Be16(11), Be32(0)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduAudioOptionV2>(pdu);
                         ASSERT_EQ(2, p.m_byCount);
                         EXPECT_EQ(2000, p.m_pRecords[0].wValue);
                         EXPECT_EQ(11, p.m_pRecords[1].wValue);
                     }});
    // Without options the tail word is still sent, which gives six bytes: type, zero count and
    // four zeros. Compare Type155Empty, which has no tail and ends after its count.
    cases.push_back({"OptionsEmpty",
                     [] {
                         return Encoded<CMmPduAudioOptionV2>(
                             [](CMmPduAudioOptionV2& p) { return p.Encode(0, nullptr, MmTailWord()); });
                     },
                     Cat({U8(161), U8(0), Be32(0)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ(0, As<CMmPduAudioOptionV2>(pdu).m_byCount); }});
    // Both counts come first, then all the pairs, then all the words and the tail. The counts
    // differ, 1 and 2, so reading them in the wrong order would misplace what follows. The total
    // is 1 + 2 + 4 + 10 + 4 = 21 bytes.
    cases.push_back({"Type170",
                     [] {
                         return Encoded<CMmPduType170>([](CMmPduType170& p) {
                             const MmHalfWordPairRecord pairs[1] = {{1, 2}};
                             const MmWordByteRecord words[2] = {{3, 4}, {5, 6}};
                             return p.Encode(1, pairs, 2, words, 0x77);
                         });
                     },
                     Cat({U8(170), U8(1), U8(2), Be16(1), Be16(2), Be32(3), U8(4), Be32(5), U8(6), Be32(0x77)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType170>(pdu);
                         ASSERT_EQ(2, p.m_byWordCount);
                         EXPECT_EQ(5u, p.m_pWords[1].dwValue);
                         EXPECT_EQ(0x77u, p.m_dwTail);
                     }});
    // The words of this type are little-endian, unlike those of its neighbours, hence Le32:
    // 0x11223344 is sent as 44 33 22 11. The text length is 32 bits wide and is 6 for the two
    // letters of "hi", that is, the letters plus the four bytes of the length field.
    cases.push_back({"Type171HostOrder",
                     [] {
                         return Encoded<CMmPduType171>([](CMmPduType171& p) {
                             const MmTwoWordsByteRecord records[1] = {{0x01020304, 5, 6}};
                             return p.Encode(0x11223344, 2, 3, "hi", 1, records);
                         });
                     },
                     Cat({U8(171), Le32(0x11223344), Le32(2), U8(3), Le32(6), Raw("hi"), U8(1), Le32(0x01020304),
                          Le32(5), U8(6)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType171>(pdu);
                         EXPECT_EQ(0x11223344u, p.m_dwFirst);
                         EXPECT_EQ("hi", p.m_strText);
                         ASSERT_EQ(1, p.m_byCount);
                         EXPECT_EQ(0x01020304u, p.m_pRecords[0].dwFirst);
                     }});
    // For an empty text the length field is 0 and not 4, so the rule of adding four holds only
    // when there is text. The record count follows directly.
    cases.push_back({"Type171NoText",
                     [] {
                         return Encoded<CMmPduType171>(
                             [](CMmPduType171& p) { return p.Encode(1, 2, 3, "", 0, nullptr); });
                     },
                     Cat({U8(171), Le32(1), Le32(2), U8(3), Le32(0), U8(0)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ("", As<CMmPduType171>(pdu).m_strText); }});
    // The tail of this type carries an id that the caller supplies. The record holds kOther and
    // the tail kUser, so the check can tell whether the tail was read from the right place.
    cases.push_back({"SpeakerList",
                     [] {
                         return Encoded<CMmPduAudioSpeakerList>([](CMmPduAudioSpeakerList& p) {
                             const MmSpeakerListRecord records[1] = {{kOther, 42, 1}};
                             MmTailSID sender;
                             sender.id = kUser;
                             return p.Encode(1, records, sender);
                         });
                     },
                     Cat({U8(172), U8(1), Be32(kOther), Be32(42), U8(1), Be32(kUser)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) {
                         auto& p = As<CMmPduAudioSpeakerList>(pdu);
                         EXPECT_EQ(42u, p.m_pRecords[0].dwNodeId);
                         EXPECT_EQ(kUser, p.m_Tail.id);
                     }});
    // Seven bytes a record, a word and three single bytes, with a tail of two words. The check
    // takes the last byte of the record and the last word of the tail, which come out right only
    // if everything before them was read at its proper width.
    cases.push_back({"Type173",
                     [] {
                         return Encoded<CMmPduType173>([](CMmPduType173& p) {
                             const MmWordThreeBytesRecord records[1] = {{9, {1, 2, 3}}};
                             return p.Encode(1, records, MmTailTwoWords{4, 5});
                         });
                     },
                     Cat({U8(173), U8(1), Be32(9), U8(1), U8(2), U8(3), Be32(4), Be32(5)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType173>(pdu);
                         EXPECT_EQ(3, p.m_pRecords[0].byValues[2]);
                         EXPECT_EQ(5u, p.m_Tail.dwSecond);
                     }});
    // A 16-bit presence word of 1 announces the media record that follows it.
    cases.push_back({"TavrinCall",
                     [] {
                         return Encoded<CMmPduTavrinCall>([](CMmPduTavrinCall& p) {
                             MmMediaSessionInfo media = Media();
                             return p.Encode(&media);
                         });
                     },
                     Cat({U8(174), Be16(1), MediaFieldOrder()}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { ExpectMedia(As<CMmPduTavrinCall>(pdu).m_pMediaSessionInfo); }});
    // A null record is a valid argument: the writer sends a presence word of 0 and stops, three
    // bytes in all, and the reader leaves its pointer null.
    cases.push_back({"TavrinCallWithoutRecord",
                     [] { return Encoded<CMmPduTavrinCall>([](CMmPduTavrinCall& p) { return p.Encode(nullptr); }); },
                     Cat({U8(174), Be16(0)}), MMMSG_TYPE_DECODE_FAILED,
                     [](CMmPdu& pdu) { EXPECT_EQ(nullptr, As<CMmPduTavrinCall>(pdu).m_pMediaSessionInfo); }});
    // The single byte between the two words leaves the last word unaligned at offset 6 of the PDU.
    cases.push_back({"Type175",
                     [] { return Encoded<CMmPduType175>([](CMmPduType175& p) { return p.Encode(kUser, 7, 8); }); },
                     Cat({U8(175), Be32(kUser), U8(7), Be32(8)}), MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduType175>(pdu);
                         EXPECT_EQ(kUser, p.m_Id);
                         EXPECT_EQ(8u, p.m_dwValue);
                     }});
    // After the fixed fields come the breakout record and the media record, each behind its own
    // presence word. Inside the breakout record 0x11 is sent before the string, although the
    // structure has them the other way round. This type is not decoded, so the row has neither a
    // failure type nor a check.
    cases.push_back({"UserInfoExBreakout",
                     [] {
                         return Encoded<CMmPduUserInfoEx>([](CMmPduUserInfoEx& p) {
                             MmJoinUserInfo user;
                             FillUser(user, false, true, true);
                             return p.Encode(user);
                         });
                     },
                     Cat({U8(248), Str("ab"), Be32(0x01020304), Be16(0x0506), Be32(1), Be16(1), Be16(9), Be32(0x11),
                          Str("sub"), Be32(0x22), Be32(0x33), Be16(1), MediaFieldOrder()}),
                     0, nullptr});
    // The three session words travel in reverse: the structure holds 7, 8, 0x0102 and the wire has
    // 0x0102, 8, 7. The check wants 7 back in w0 and 0x0102 in w2, so writer and reader must both
    // reverse them; changing one side alone breaks the case.
    cases.push_back({"UserInfoFull",
                     [] {
                         return Encoded<CMmPduUserInfo>([](CMmPduUserInfo& p) {
                             MmJoinUserInfo user;
                             FillUser(user, true, true, false);
                             return p.Encode(user);
                         });
                     },
                     Cat({U8(249), Str("ab"), Be32(0x01020304), Be16(0x0506), Be32(1), Be16(1), Be16(0x0102), Be16(8),
                          Be16(7), Be16(1), MediaFieldOrder()}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         const MmJoinUserInfo& user = As<CMmPduUserInfo>(pdu).m_UserInfo;
                         EXPECT_EQ("ab", user.strUserName);
                         EXPECT_EQ(0x01020304u, user.dwNodeId);
                         EXPECT_EQ(0x0506, user.wUserWord);
                         ASSERT_NE(nullptr, user.pSessionWords);
                         EXPECT_EQ(7, user.pSessionWords->w0);
                         EXPECT_EQ(0x0102, user.pSessionWords->w2);
                         ExpectMedia(user.pMediaSessionInfo);
                     }});
    // Both optional records are missing, and each leaves a presence word of 0. The reader must
    // turn these into null pointers.
    cases.push_back({"UserInfoBare",
                     [] {
                         return Encoded<CMmPduUserInfo>([](CMmPduUserInfo& p) {
                             MmJoinUserInfo user;
                             FillUser(user, false, false, false);
                             return p.Encode(user);
                         });
                     },
                     Cat({U8(249), Str("ab"), Be32(0x01020304), Be16(0x0506), Be32(1), Be16(0), Be16(0)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         const MmJoinUserInfo& user = As<CMmPduUserInfo>(pdu).m_UserInfo;
                         EXPECT_EQ(nullptr, user.pSessionWords);
                         EXPECT_EQ(nullptr, user.pMediaSessionInfo);
                     }});
    // With no user record the PDU is the type byte alone, 250, and there is no presence word to
    // say so.
    cases.push_back({"RegisterWithoutRecord",
                     [] {
                         return Encoded<CMmPduAudioRegister>([](CMmPduAudioRegister& p) { return p.Encode(nullptr); });
                     },
                     {0xFA}, 0, nullptr});
    // Here the presenter word (00 00 00 01) comes before the user word (05 06), the reverse of
    // type 249, so the two layouts cannot share their expected bytes. Two zero presence words end
    // the 19 bytes.
    cases.push_back({"RegisterTwoLetterName",
                     [] {
                         return Encoded<CMmPduAudioRegister>([](CMmPduAudioRegister& p) {
                             MmJoinUserInfo user;
                             FillUser(user, false, false, false);
                             return p.Encode(&user);
                         });
                     },
                     {0xFA, 0x00, 0x02, 0x61, 0x62, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01, 0x05, 0x06, 0x00,
                      0x00, 0x00, 0x00},
                     0, nullptr});
    // The media record differs from MediaFieldOrder: hybrid flag 1, call model 2 and then version
    // 3, and the third text "t" is not sent at all. The session words are reversed as in type 249.
    cases.push_back({"RegisterFull",
                     [] {
                         return Encoded<CMmPduAudioRegister>([](CMmPduAudioRegister& p) {
                             MmJoinUserInfo user;
                             FillUser(user, true, true, false);
                             return p.Encode(&user);
                         });
                     },
                     Cat({U8(250), Str("ab"), Be32(0x01020304), Be32(1), Be16(0x0506), Be16(1), Be16(0x0102), Be16(8),
                          Be16(7), Be16(1), Be32(1), Be32(2), Be32(3), Str("srv"), Str("c7")}),
                     0, nullptr});
    // The type byte 8 is not set by the case; the writer puts it there and the check reads it
    // back. After four words come 20 zero bytes, 39 bytes in all. Bytes(20, 0) needs its round
    // brackets: with braces it would be two bytes, 20 and 0.
    cases.push_back({"ProberPing",
                     [] {
                         return Encoded<CMmPduProberPing>([](CMmPduProberPing& p) {
                             CPingInfo ping;
                             ping.m_dwConfId = 1;
                             ping.m_dwUserId = 2;
                             ping.m_dwSendTime = 3;
                             ping.m_dwSequence = 4;
                             return p.Encode(ping);
                         });
                     },
                     Cat({U8(251), U8(0), U8(8), Be32(1), Be32(2), Be32(3), Be32(4), Bytes(20, 0)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         const CPingInfo* ping = As<CMmPduProberPing>(pdu).m_pPingInfo;
                         ASSERT_NE(nullptr, ping);
                         EXPECT_EQ(8, ping->m_byType);
                         EXPECT_EQ(3u, ping->m_dwSendTime);
                         EXPECT_EQ(4u, ping->m_dwSequence);
                     }});
    // Delay, jitter and CPU are each sent as average, maximum, minimum, and their values are
    // chosen to show a mixed-up order. The memory list has a 32-bit count and entries of 12 bytes:
    // an eight-byte name without a length and a word.
    cases.push_back({"ProberReport",
                     [] {
                         return Encoded<CMmPduProberReport>([](CMmPduProberReport& p) {
                             // The report is freed when the lambda returns, so the PDU must be
                             // fully encoded by then and may not refer back to it.
                             std::unique_ptr<CJitterInfo> info(Report());
                             return p.Encode(*info);
                         });
                     },
                     Cat({U8(252), U8(0), U8(8), Be32(10), Be32(11), Be32(0), Be32(12), Str(""), Be32(6), Be32(1),
                          Be32(100), Be32(200), Be32(50), Be32(7), Be32(9), Be32(1), Be32(30), Be32(60), Be32(5),
                          Be32(3), Name8("AllMem"), Be32(4096), Name8("AvaiMem"), Be32(1024), Name8("Usage"),
                          Be32(75)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         const CJitterInfo* info = As<CMmPduProberReport>(pdu).m_pJitterInfo;
                         ASSERT_NE(nullptr, info);
                         EXPECT_EQ(200u, info->m_dwDelayMax);
                         EXPECT_EQ(9u, info->m_dwJitterMax);
                         EXPECT_EQ(5u, info->m_dwCpuMin);
                         // Asserted because the lines below read entries 1 and 2.
                         ASSERT_EQ(3u, info->m_dwMemCount);
                         EXPECT_STREQ("AvaiMem", info->m_pMemInfo[1].szName);
                         EXPECT_EQ(75u, info->m_pMemInfo[2].dwValue);
                     }});
    // The result word stands between the two optional records, each with its own presence word. Of
    // the call record the first number is 16 bits wide and the last three are 32 bits, so 4 is
    // spelled Be16 and 5, 6 and 7 Be32.
    cases.push_back({"CallResultFull",
                     [] {
                         return Encoded<CMmPduTavrinCallResult>([](CMmPduTavrinCallResult& p) {
                             MmMediaSessionInfo media = Media();
                             MmCallResultInfo call{4, "in", 5, 6, 7};
                             return p.Encode(&media, 0, &call);
                         });
                     },
                     Cat({U8(253), Be16(1), MediaFieldOrder(), Be32(0), Be16(1), Be16(4), Str("in"), Be32(5), Be32(6),
                          Be32(7)}),
                     MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduTavrinCallResult>(pdu);
                         ExpectMedia(p.m_pMediaSessionInfo);
                         EXPECT_EQ(0u, p.m_dwResult);
                         ASSERT_NE(nullptr, p.m_pCallResultInfo);
                         EXPECT_EQ("in", p.m_pCallResultInfo->strText);
                         EXPECT_EQ(7u, p.m_pCallResultInfo->dwValue3);
                     }});
    // Both records are absent but the result is still sent between their zero presence words, nine
    // bytes in all. The nonzero result 3 shows that the reader took the word after the first
    // presence word and not zeros.
    cases.push_back({"CallResultBare",
                     [] {
                         return Encoded<CMmPduTavrinCallResult>(
                             [](CMmPduTavrinCallResult& p) { return p.Encode(nullptr, 3, nullptr); });
                     },
                     Cat({U8(253), Be16(0), Be32(3), Be16(0)}), MMMSG_TYPE_DECODE_FAILED, [](CMmPdu& pdu) {
                         auto& p = As<CMmPduTavrinCallResult>(pdu);
                         EXPECT_EQ(nullptr, p.m_pMediaSessionInfo);
                         EXPECT_EQ(3u, p.m_dwResult);
                     }});
    return cases;
}

} // namespace pdu_cases
