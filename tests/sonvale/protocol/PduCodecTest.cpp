// Every PDU class against one table: what its writer puts on the wire, what
// its reader makes of those bytes, and what it makes of every truncation and
// of every failed allocation on the way.
#include "PduCases.h"
#include "RecordingSession.h"

#include <gtest/gtest.h>

namespace {

using namespace pdu_cases;

class PduCodecTest : public testing::TestWithParam<PduCase>
{
protected:
    void TearDown() override { MmPduFailAllocation(0); }
};

TEST_P(PduCodecTest, WriterPutsTheGoldenBytesAndTheirLength)
{
    const PduCase& c = GetParam();
    std::unique_ptr<CMmPdu> pdu = c.build();
    EXPECT_EQ(Hex(c.expected), Hex(EncodedBytes(*pdu)));
    EXPECT_EQ(c.expected.size(), pdu->GetLength());
}

TEST_P(PduCodecTest, SendCommandGetsExactlyTheEncodedBytes)
{
    const PduCase& c = GetParam();
    std::unique_ptr<CMmPdu> pdu = c.build();
    RecordingSession session;
    EXPECT_EQ(0, pdu->SendTo(&session, 0x10000042));
    ASSERT_EQ(1u, session.sent.size());
    EXPECT_EQ(0x10000042u, session.sent[0].sessionId);
    EXPECT_EQ(1u, session.sent[0].commandType);
    EXPECT_EQ(0u, session.sent[0].flags);
    EXPECT_EQ(Hex(c.expected), Hex(session.sent[0].bytes));
}

TEST_P(PduCodecTest, ReaderGivesBackTheFields)
{
    const PduCase& c = GetParam();
    std::unique_ptr<CMmPdu> pdu = Decode(c.expected);
    ASSERT_NE(nullptr, pdu);
    EXPECT_EQ(c.expected[0], pdu->GetType());
    if (c.check)
        c.check(*pdu);
}

// The rows of the types that are decoded (join user data never is).
std::vector<PduCase> DecodedCases()
{
    std::vector<PduCase> decoded;
    for (const PduCase& c : Cases())
        if (c.failType)
            decoded.push_back(c);
    return decoded;
}

class PduDecodeFailureTest : public PduCodecTest
{
};

TEST_P(PduDecodeFailureTest, EveryTruncationDecodesAsFailed)
{
    const PduCase& c = GetParam();
    for (size_t length = 1; length < c.expected.size(); ++length) {
        // A copy of exactly that size, so that reading past it is caught.
        Bytes cut(c.expected.begin(), c.expected.begin() + length);
        std::unique_ptr<CMmPdu> pdu = Decode(cut);
        ASSERT_NE(nullptr, pdu);
        EXPECT_EQ(c.failType, pdu->GetType()) << "cut to " << length << " bytes";
    }
}

TEST_P(PduDecodeFailureTest, EveryFailedAllocationEndsInNothingOrAFailedPdu)
{
    const PduCase& c = GetParam();
    for (unsigned int nth = 1; nth < 20; ++nth) {
        MmPduFailAllocation(nth);
        std::unique_ptr<CMmPdu> pdu = Decode(c.expected);
        if (MmPduFailAllocation(0) != 0) {
            // The decode needed fewer allocations: it is complete.
            ASSERT_NE(nullptr, pdu);
            EXPECT_EQ(c.expected[0], pdu->GetType());
            return;
        }
        EXPECT_TRUE(!pdu || pdu->GetType() == c.failType) << "allocation " << nth;
    }
    FAIL() << "more allocations than expected";
}

std::string CaseName(const testing::TestParamInfo<PduCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryType, PduCodecTest, testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryDecodedType, PduDecodeFailureTest, testing::ValuesIn(DecodedCases()), CaseName);

} // namespace
