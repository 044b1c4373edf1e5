// Received commands that a buggy or hostile peer could send: each decodes to
// its failure type with nothing of it kept, and never reads past the bytes.
#include "PduBytes.h"
#include "RecordingSession.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Feeds hand-built command bytes to Decode and checks the object that comes back: its type byte,
// the fields left in it and, for some rows, the trace it wrote. Malformed input still yields an
// object whose type has changed to a failure type; select change is the exception, keeping its
// type and reporting through IsDecoded. The tables drive the parameterized tests, while the single
// tests cover the writers' limits, unusual but valid commands and a failed allocation. A last test
// runs random bodies behind each type byte.
struct HostileCase {
    const char* name;
    Bytes bytes;
    uint8_t expectedType;
    const char* trace;  // a line the decode must trace, or null
};

// Each row breaks one rule. The type 171 length field counts the text plus four, so 3 and 1 would
// wrap if four were subtracted unchecked, and 4 + 1025 is one character past the longest text. The
// speaker row announces 3 records, but two groups of seven bytes and four more bytes follow. For
// type 49 a text of 1024 is already too long, for type 53 one of 512.
const std::vector<HostileCase> kHostile = {
    {"SpeakerCountAboveItsRecords",
     Cat({U8(160), U8(3), Be32(1), U8(0), U8(1), U8(0), Be32(2), U8(0), U8(1), U8(0), Be32(0)}),
     MMMSG_TYPE_DECODE_FAILED, "can't read"},
    {"MuteCount255WithNoRecords", Cat({U8(158), U8(255), Be32(0)}), MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"Type171LengthBelowFour", Cat({U8(171), Le32(1), Le32(2), U8(3), Le32(3), U8(0)}), MMMSG_TYPE_DECODE_FAILED,
     nullptr},
    {"Type171LengthZeroMinusFourWouldWrap", Cat({U8(171), Le32(1), Le32(2), U8(3), Le32(1), Raw("abc"), U8(0)}),
     MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"Type171TextBeyondItsBuffer",
     Cat({U8(171), Le32(1), Le32(2), U8(3), Le32(4 + 1025), Bytes(1025, 'x'), U8(0)}), MMMSG_TYPE_DECODE_FAILED,
     nullptr},
    {"Type171TextLongerThanTheData", Cat({U8(171), Le32(1), Le32(2), U8(3), Le32(4 + 100), Raw("x"), U8(0)}),
     MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"StartAddressOf1024Bytes",
     Cat({U8(49), Be32(1), Be32(2), Be16(1024), Bytes(1024, 'a'), Be32(0), U8(0)}), MMMSG_TYPE_QDS_DECODE_FAILED,
     "..\\..\\h\\MmQdsAppPdu:198 Assert failed: wLen<1024"},
    {"StartLocationOf1024Bytes",
     Cat({U8(49), Be32(1), Be32(2), Be16(0), Be32(1024), Bytes(1024, 'a'), U8(0)}), MMMSG_TYPE_QDS_DECODE_FAILED,
     nullptr},
    {"StartLocationLengthHuge", Cat({U8(49), Be32(1), Be32(2), Be16(0), Be32(0xFFFFFFFF), U8(0)}),
     MMMSG_TYPE_QDS_DECODE_FAILED, nullptr},
    {"InfoTextOf512Bytes",
     Cat({U8(53), Be32(1), U8(1), Be32(2), Str(std::string(512, 'a')), Str(""), Str(""), Str(""), Be32(0), Be32(0),
          U8(0), Be32(0)}),
     MMMSG_TYPE_QDS_DECODE_FAILED, nullptr},
    {"UserInfoNameLength65535", Cat({U8(249), Be16(0xFFFF), Bytes(16, 0)}), MMMSG_TYPE_DECODE_FAILED,
     "CCmByteStreamT::operator>>CCmString, too long, len=65535"},
    {"UserInfoNameLongerThanTheData", Cat({U8(249), Be16(500), Raw("ab")}), MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"CallWithMediaTextCut", Cat({U8(174), Be16(1), Be32(1), Be32(2), Be32(3), Be16(9), Raw("ab")}),
     MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"ReportMemoryCountHuge",
     Cat({U8(252), U8(0), U8(8), Be32(1), Be32(2), Be32(0), Be32(3), Str(""), Bytes(44, 0), Be32(0xFFFFFFFF),
          Bytes(12, 0)}),
     MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"PresenterTypeByteOnly", {159}, MMMSG_TYPE_DECODE_FAILED, nullptr},
    {"EmptyCommand", {}, MMMSG_TYPE_DECODE_FAILED, nullptr},
};

class PduHostileTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(PduHostileTest, DecodesToTheFailureTypeWithNothingKept)
{
    // The capture has to exist before Decode runs, or the trace line would be gone by the time it
    // is looked for.
    const HostileCase& c = GetParam();
    TraceCapture trace;
    std::unique_ptr<CMmPdu> pdu = Decode(c.bytes);
    // A failed decode is reported by type, not by a null pointer; even the empty command gives an
    // object.
    ASSERT_NE(nullptr, pdu);
    EXPECT_EQ(c.expectedType, pdu->GetType());
    if (c.trace) {
        EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
    }
    // The failure type replaces only the type byte, so the object may still be of its own class.
    // Whoever casts it must find a count that agrees with the records: 0 and null, not the
    // announced 3 or 255.
    if (auto* list = dynamic_cast<CMmPduAudioSpeaker*>(pdu.get())) {
        EXPECT_EQ(0, list->m_byCount);
        EXPECT_EQ(nullptr, list->m_pRecords);
    }
    // The cast gives null for the rows of other classes, which skips these checks. A name whose
    // length was refused must leave the string empty and no media record behind.
    if (auto* user = dynamic_cast<CMmPduUserInfo*>(pdu.get())) {
        EXPECT_EQ("", user->m_UserInfo.strUserName);
        EXPECT_EQ(nullptr, user->m_UserInfo.pMediaSessionInfo);
    }
    // The huge count stands near the end of the report, after fields that read correctly, so the
    // pointer shows that the late failure left no array behind.
    if (auto* report = dynamic_cast<CMmPduProberReport*>(pdu.get())) {
        EXPECT_EQ(nullptr, report->m_pJitterInfo);
    }
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Peers, PduHostileTest, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Writers refuse what the receivers would refuse; nothing is encoded and so
// nothing can be sent.
TEST(PduEdgeCases, WritersRefuseTextsTheReceiversCannotHold)
{
    // The limits mirror the readers' limits: 1024 for either text of type 49, 512 for a text of
    // type 53, 1025 for type 171.
    TraceCapture trace;
    CMmPduQdsAppStart start;
    EXPECT_FALSE(start.Encode(CMmSID(1), 2, CCmString(1024, 'a'), "", 0));
    EXPECT_TRUE(trace.Contains("..\\..\\h\\MmQdsAppPdu:150 Assert failed: wLen < 1024"));
    EXPECT_FALSE(start.Encode(CMmSID(1), 2, "", CCmString(1024, 'a'), 0));
    CMmPduQdsAppInfo info;
    // The long text is the third of four, so the writer has to check more than the first.
    const CCmString texts[4] = {"", "", CCmString(512, 'a'), ""};
    EXPECT_FALSE(info.Encode(CMmSID(1), 0, 0, texts, CMmSID(), CMmSID(), 0, 0));
    CMmPduType171 type171;
    EXPECT_FALSE(type171.Encode(0, 0, 0, CCmString(1025, 'a'), 0, nullptr));
    RecordingSession session;
    // A refused Encode leaves no data, and SendTo then returns -1 without calling the session.
    for (CMmPdu* pdu : std::initializer_list<CMmPdu*>{&start, &info, &type171}) {
        EXPECT_EQ(nullptr, pdu->GetPDUData());
        EXPECT_EQ(-1, pdu->SendTo(&session, 1));
    }
    EXPECT_TRUE(session.sent.empty());
}

TEST(PduEdgeCases, AStringBeyondTheLengthFieldIsNotTruncatedOntoTheWire)
{
    // The name's length field has 16 bits. 70000 would be sent as 4464, and a reader would take
    // the remaining characters for the fields that follow.
    MmJoinUserInfo user;
    user.strUserName = CCmString(70000, 'n');
    CMmPduUserInfo pdu;
    EXPECT_FALSE(pdu.Encode(user));
    EXPECT_EQ(nullptr, pdu.GetPDUData());
}

TEST(PduEdgeCases, CallResultWithFlagTwoHasNoMediaRecord)
{
    // The word after the type is 2 and the result is 5. This is a complete decode that keeps its
    // type, so users of the class must test the media pointer rather than rely on the type.
    std::unique_ptr<CMmPdu> pdu = Decode(Cat({U8(253), Be16(2), Be32(5), Be16(0)}));
    auto* result = dynamic_cast<CMmPduTavrinCallResult*>(pdu.get());
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(MMMSG_TYPE_TAVRIN_CALL_RESULT, result->GetType());
    EXPECT_EQ(nullptr, result->m_pMediaSessionInfo);
    EXPECT_EQ(5u, result->m_dwResult);
}

TEST(PduEdgeCases, UnknownAndJoinDataTypesGiveABarePduWithTheirType)
{
    // The casts give the list elements one common type, which the braced list in the loop needs.
    for (uint8_t type : {uint8_t(7), uint8_t(MMMSG_TYPE_AUDIO_REGISTER), uint8_t(MMMSG_TYPE_USER_INFO_EX)}) {
        std::unique_ptr<CMmPdu> pdu = Decode({type, 1, 2, 3});
        ASSERT_NE(nullptr, pdu);
        EXPECT_EQ(type, pdu->GetType());
        // typeid on a reference to the polymorphic base yields the object's real class. A
        // dynamic_cast to CMmPdu would also accept a derived class and prove nothing.
        const CMmPdu& decoded = *pdu;
        EXPECT_EQ(typeid(CMmPdu), typeid(decoded));
    }
}

// Select change keeps its type either way; the decode result and the
// not-decoded mark tell.
struct SelectCase {
    const char* name;
    Bytes bytes;
    bool decoded;
    // Entries expected in the list afterwards; 0 whenever the decode fails.
    size_t entries;
};

// An entry takes 12 bytes: a little-endian word, a big-endian id and a little-endian value. The
// cut second entry has 8 of them, and a count of 0xFFFF would need 786420 bytes where 12 follow.
const std::vector<SelectCase> kSelect = {
    {"Empty", Cat({U8(205), Be16(0)}), true, 0},
    {"TwoEntries", Cat({U8(205), Be16(2), Le32(0), Be32(0x30000001), Le32(5), Le32(1), Be32(0x30000002), Le32(6)}),
     true, 2},
    {"SecondEntryCut", Cat({U8(205), Be16(2), Le32(0), Be32(0x30000001), Le32(5), Le32(1), Be32(0x30000002)}), false,
     0},
    {"CountFarAboveTheData", Cat({U8(205), Be16(0xFFFF), Le32(0), Be32(1), Le32(5)}), false, 0},
    {"CountCut", {205, 0}, false, 0},
};

class SelectChangeTest : public testing::TestWithParam<SelectCase>
{
};

TEST_P(SelectChangeTest, KeepsEntriesOnlyWhenDecoded)
{
    const SelectCase& c = GetParam();
    TraceCapture trace;
    std::unique_ptr<CMmPdu> pdu = Decode(c.bytes);
    auto* select = dynamic_cast<CSelectChangePdu2*>(pdu.get());
    ASSERT_NE(nullptr, select);
    EXPECT_EQ(MMMSG_TYPE_SELECT_CHANGE, select->GetType());
    EXPECT_EQ(c.decoded, select->IsDecoded());
    // The list object exists after a failed decode too; it is only empty. In the cut row the first
    // entry was readable, yet it must not remain.
    ASSERT_NE(nullptr, select->m_changeInfo);
    EXPECT_EQ(c.entries, select->m_changeInfo->size());
    // The trace has to appear exactly when the decode fails, so a spurious line on success is an
    // error too.
    EXPECT_EQ(!c.decoded, trace.Contains("CSelectChangePdu2::Decode FALIED! this="));
}

INSTANTIATE_TEST_SUITE_P(Server, SelectChangeTest, testing::ValuesIn(kSelect),
                         [](const testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST(SelectChange, EntriesKeepWireOrderAndHostOrderWords)
{
    // The value 0x01020304 has four different bytes, so a wrong byte order shows: it goes out as
    // 04 03 02 01, while the id goes out most significant byte first.
    const SelectChangeInfo entries[2] = {{0, CMmSID(0x30000001), 5}, {1, CMmSID(0x30000002), 0x01020304}};
    CSelectChangePdu2 written;
    ASSERT_TRUE(written.Encode(entries, 2));
    Bytes bytes = EncodedBytes(written);
    EXPECT_EQ(Hex(Cat({U8(205), Be16(2), Le32(0), Be32(0x30000001), Le32(5), Le32(1), Be32(0x30000002),
                       Le32(0x01020304)})),
              Hex(bytes));
    std::unique_ptr<CMmPdu> pdu = Decode(bytes);
    // The unchecked cast relies on the first byte being 205, which the comparison above has
    // covered.
    auto& list = *static_cast<CSelectChangePdu2&>(*pdu).m_changeInfo;
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(0x30000002u, list.back().userId.GetBuffer());
    EXPECT_EQ(0x01020304u, list.back().dwValue);
}

TEST(SelectChange, WithoutItsListDecodeFailsWith10005)
{
    TraceCapture trace;
    // Only the construction runs with the failure armed. It is switched off before the decode, so
    // 10005 comes from the missing list and not from a later allocation.
    MmPduFailAllocation(1);
    CSelectChangePdu2 pdu;
    MmPduFailAllocation(0);
    Bytes bytes = Cat({U8(205), Be16(0)});
    CCmMessageBlock block(static_cast<uint32_t>(bytes.size()), reinterpret_cast<const char*>(bytes.data()),
                          CCmMessageBlock::DONT_DELETE, static_cast<uint32_t>(bytes.size()));
    // Decode is called on this object directly, because the helper would build a new one that has
    // its list.
    EXPECT_EQ(10005, pdu.Decode(block));
    EXPECT_FALSE(pdu.IsDecoded());
    EXPECT_TRUE(trace.Contains(":77 Assert failed: m_changeInfo"));
}

// Random bodies behind every type byte: a decode ends as its own type or a
// failure type, and (in the sanitizer build) never touches a byte it was not
// given.
TEST(PduRandomBytes, EveryTypeByteSurvivesRandomBodies)
{
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 random(20240611);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int type = 0; type < 256; ++type) {
        // Odd rounds with at least three bytes set the second and third to the same small value:
        // 0, 1 or 2 as a byte, but 0, 257 or 514 as a 16-bit word.
        for (int round = 0; round < 200; ++round) {
            Bytes bytes(1 + random() % 64);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
            // Small counts and lengths now and then, so that bodies get past
            // their first field.
            if (bytes.size() > 2 && round % 2)
                bytes[1] = bytes[2] = static_cast<uint8_t>(random() % 3);
            // Set last, since the random fill above also overwrites the first byte.
            bytes[0] = static_cast<uint8_t>(type);
            std::unique_ptr<CMmPdu> pdu = Decode(bytes);
            ASSERT_NE(nullptr, pdu);
            uint8_t got = pdu->GetType();
            // Types 49 to 54 have a failure type of their own, as the rows for 49 and 53 above
            // also expect.
            uint8_t failed = type >= 49 && type <= 54 ? MMMSG_TYPE_QDS_DECODE_FAILED : MMMSG_TYPE_DECODE_FAILED;
            EXPECT_TRUE(got == type || got == failed)
                << "type " << type << " became " << int(got) << " for " << Hex(bytes);
        }
    }
}

} // namespace
