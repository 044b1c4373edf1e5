// The framing and message bodies between session objects and the hub:
// golden bytes, round trips, and the bodies and headers a reader must refuse.
#include "DvFrame.h"
#include "DvMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dv::Bytes;

// Writes two lowercase digits for each byte, so 0x0A gives "0a". Passing the header's size as from
// leaves the body alone; a from at or past the end gives an empty text.
std::string Hex(const Bytes& bytes, size_t from = 0)
{
    std::string text;
    char digits[4];
    for (size_t i = from; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Reads the digits in pairs and leaves out a last odd one. The tables in these tests write each
// field as a literal of its own, which the language joins into one text before it gets here.
Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Takes the body alone: a caller holding a whole frame cuts off the first kFrameHeaderSize bytes
// before calling it.
template <class Msg>
bool DecodeBody(const Bytes& body, Msg* msg)
{
    return dv::Decode(body.data(), static_cast<uint32_t>(body.size()), msg);
}

// The header is the magic 4456, the version, the type and a four byte body length. Here the body
// is two ids of four bytes and one flag byte, 4 + 4 + 1 = 9.
TEST(DvFrame, AMessageIsTheHeaderAndItsBodyBigEndian)
{
    dv::JoinChannelMsg msg;
    msg.userId = 0x30100001;
    msg.channelId = 0x20100002;
    msg.asSpeaker = 1;
    EXPECT_EQ("4456" "01" "03" "00000009" "30100001" "20100002" "01", Hex(dv::Encode(msg)));

    // A blob has a four byte length before it, so this body is 4 for the sender, 4 for the blob's
    // length and 2 for its bytes: 10, or 0a in the header.
    dv::CommandMsg command;
    command.senderId = 7;
    command.data = {0xA0, 0x01};
    EXPECT_EQ("4456" "01" "85" "0000000a" "00000007" "00000002" "a001", Hex(dv::Encode(command)));
}

TEST(DvFrame, RosterAndChannelEntriesHaveTheLengthsOfTheSessionTypes)
{
    dv::RosterMsg roster;
    roster.action = dv::ACTION_ADD;
    roster.entries = {{1, 2, 3, 0x30100004, "Ann", 0x40000000}, {5, 6, 7, 0x30100008, "", 0}};
    Bytes frame = dv::Encode(roster);
    // The 3 is the action byte and the two byte count. An entry is four ids of 4 bytes, a name
    // length of 2 and a role of 4, 22 in all, to which "Ann" adds 3 and the empty name nothing.
    ASSERT_EQ(dv::kFrameHeaderSize + 3 + (22 + 3) + 22, frame.size());
    EXPECT_EQ("01" "0002" "00000001" "00000002" "00000003" "30100004" "0003" "416e6e" "40000000",
              Hex(frame, dv::kFrameHeaderSize).substr(0, 2 * (3 + 25)));

    dv::RosterMsg back;
    ASSERT_TRUE(DecodeBody(Bytes(frame.begin() + dv::kFrameHeaderSize, frame.end()), &back));
    ASSERT_EQ(2u, back.entries.size());
    EXPECT_EQ("Ann", back.entries[0].name);
    EXPECT_EQ(0x40000000u, back.entries[0].role);
    EXPECT_EQ(0x30100008u, back.entries[1].userId);

    // The 7 bytes before the entries are the action (1), the reason (4) and the count (2). The one
    // entry then takes 15 fixed bytes and the 13 letters of its description.
    dv::ChannelMsg channels;
    channels.action = dv::ACTION_REMOVE;
    channels.reason = 9;
    channels.entries = {{0x10100001, 0x20100002, 0, "AUDIO_SPEAKER", 1}};
    frame = dv::Encode(channels);
    ASSERT_EQ(dv::kFrameHeaderSize + 7 + 15 + 13, frame.size());
    dv::ChannelMsg channelsBack;
    ASSERT_TRUE(DecodeBody(Bytes(frame.begin() + dv::kFrameHeaderSize, frame.end()), &channelsBack));
    EXPECT_EQ(2, channelsBack.action);
    EXPECT_EQ(9u, channelsBack.reason);
    EXPECT_EQ("AUDIO_SPEAKER", channelsBack.entries[0].description);
    EXPECT_EQ(1, channelsBack.entries[0].trafficType);
}

TEST(DvFrame, JoinCarriesEveryFieldAndItsThreeBlobs)
{
    dv::JoinMsg join;
    join.confId = 77;
    join.siteId = 5;
    join.meetingKey = 0xABCDEF;
    join.breakout = 1;
    join.boSessionId = 3;
    join.joinFlag = 1;
    join.encryption = 1;
    join.ticket = {1, 2};
    join.userData = {0xFA};
    // The random blob was left unset, so it travels as an empty one between or beside two that are
    // filled; a reader that lost its place among the blobs would not give back all three as they
    // were.
    Bytes frame = dv::Encode(join);
    dv::JoinMsg back;
    ASSERT_TRUE(DecodeBody(Bytes(frame.begin() + dv::kFrameHeaderSize, frame.end()), &back));
    EXPECT_EQ(77u, back.confId);
    EXPECT_EQ(5u, back.siteId);
    EXPECT_EQ(0xABCDEFu, back.meetingKey);
    EXPECT_EQ(1, back.breakout);
    EXPECT_EQ(3, back.boSessionId);
    EXPECT_EQ(1u, back.joinFlag);
    EXPECT_EQ(1, back.encryption);
    EXPECT_EQ("0102", Hex(back.ticket));
    EXPECT_EQ("fa", Hex(back.userData));
    EXPECT_TRUE(back.random.empty());
}

TEST(DvFrame, BodiesThatAreCutShortOrRunOnAreMalformed)
{
    // decode is a plain function pointer, which lets one table hold bodies of several message
    // types. The lambdas below convert to it because they capture nothing.
    struct Case {
        const char* what;
        std::string body;
        bool (*decode)(const Bytes&);
    };
    auto joinResult = [](const Bytes& b) { dv::JoinResultMsg m; return DecodeBody(b, &m); };
    auto roster = [](const Bytes& b) { dv::RosterMsg m; return DecodeBody(b, &m); };
    auto channel = [](const Bytes& b) { dv::ChannelMsg m; return DecodeBody(b, &m); };
    auto command = [](const Bytes& b) { dv::CommandMsg m; return DecodeBody(b, &m); };
    // The first row is the whole body that the next two shorten and lengthen by a byte. A count or
    // length must be held against the bytes that are left: the name that claims 9 bytes has just 7
    // after it, 3 of the name and 4 of the role.
    const Case cases[] = {
        {"join result, 16 bytes", "00000000" "00000000" "10100001" "30100002", joinResult},
        {"join result, one byte short", "00000000" "00000000" "10100001" "301000", joinResult},
        {"join result, one byte over", "00000000" "00000000" "10100001" "30100002" "00", joinResult},
        {"roster naming more entries than its bytes hold", "01" "0003" "00000001" "00000002" "00000003" "30100004"
                                                           "0000" "00000000", roster},
        {"roster of 65535 entries in 4 bytes", "01" "ffff" "00000000", roster},
        {"roster name running past the end", "01" "0001" "00000001" "00000002" "00000003" "30100004" "0009"
                                             "416e6e" "00000000", roster},
        {"channel of 65535 entries", "01" "00000000" "ffff" "0000", channel},
        {"command whose blob claims 4 GiB", "00000007" "ffffffff" "a0", command},
        {"command, blob one byte short", "00000007" "00000002" "a0", command},
    };
    // Matched to cases by index, so a row added or moved there needs the same change here.
    const bool good[] = {true, false, false, false, false, false, false, false, false};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(good[i], cases[i].decode(FromHex(cases[i].body))) << cases[i].what;
}

TEST(DvFrameStream, CutsFramesFedOneByteAtATime)
{
    dv::ModifyRoleMsg role;
    role.userId = 0x30100001;
    role.role = 0x80000000;
    dv::LeaveMsg leave;
    leave.sessionId = 0x10100001;
    leave.reason = 4;
    Bytes stream = dv::Encode(role);
    Bytes second = dv::Encode(leave);
    stream.insert(stream.end(), second.begin(), second.end());

    dv::CDvFrameStream frames;
    std::vector<dv::DvFrame> cut;
    // Both frames are 16 bytes, 8 of header and 8 of body, so the stream has to keep a part of a
    // frame over 15 feeds before the sixteenth completes it.
    for (uint8_t byte : stream) {
        frames.Feed(&byte, 1);
        dv::DvFrame frame;
        // Next is asked until it has no whole frame left, since a single feed may in general
        // complete more than one.
        while (frames.Next(&frame) == dv::CDvFrameStream::FRAME)
            cut.push_back(frame);
    }
    ASSERT_EQ(2u, cut.size());
    EXPECT_EQ(dv::MSG_MODIFY_ROLE, cut[0].type);
    EXPECT_EQ("3010000180000000", Hex(cut[0].body));
    EXPECT_EQ(dv::MSG_LEAVE, cut[1].type);
    EXPECT_EQ("1010000100000004", Hex(cut[1].body));
    EXPECT_EQ(0u, frames.Buffered());
}

TEST(DvFrameStream, RefusesHeadersItCannotTrustForGood)
{
    struct Case {
        const char* what;
        std::string header;
        dv::CDvFrameStream::Result result;
    };
    // The limit is 0x00100000, a body of 1048576 bytes. That length is accepted and the stream
    // waits for the body, while one more is refused from the header alone. An unknown type still
    // comes out as a frame, which leaves it to the receiver to turn it down.
    const Case cases[] = {
        {"wrong magic", "4457" "01" "01" "00000000", dv::CDvFrameStream::BROKEN},
        {"wrong version", "4456" "02" "01" "00000000", dv::CDvFrameStream::BROKEN},
        {"body above the limit", "4456" "01" "06" "00100001", dv::CDvFrameStream::BROKEN},
        {"body at the limit", "4456" "01" "06" "00100000", dv::CDvFrameStream::NEED_MORE},
        {"empty body of an unknown type", "4456" "01" "ee" "00000000", dv::CDvFrameStream::FRAME},
    };
    for (const Case& c : cases) {
        dv::CDvFrameStream frames;
        Bytes header = FromHex(c.header);
        frames.Feed(header.data(), header.size());
        dv::DvFrame frame;
        EXPECT_EQ(c.result, frames.Next(&frame)) << c.what;
        if (c.result != dv::CDvFrameStream::BROKEN)
            continue;
        // A faultless frame is fed after the bad header to show that the stream does not search
        // for the next magic and recover: once BROKEN, it stays so.
        Bytes good = dv::Encode(dv::LeaveMsg());
        frames.Feed(good.data(), good.size());
        EXPECT_EQ(dv::CDvFrameStream::BROKEN, frames.Next(&frame)) << c.what << ": nothing after it is trusted";
    }
}

TEST(DvWriter, RefusesWhatDoesNotFitAFrame)
{
    dv::CDvWriter longText(dv::MSG_ROSTER);
    // A text's length is written in two bytes, so 65535 is the longest that can be sent. A writer
    // given more yields an empty result from Finish, not a shortened text.
    longText.Text(std::string(65536, 'x'));
    EXPECT_TRUE(longText.Finish().empty());

    dv::CDvWriter longestText(dv::MSG_ROSTER);
    longestText.Text(std::string(65535, 'x'));
    EXPECT_EQ(dv::kFrameHeaderSize + 2 + 65535, longestText.Finish().size());

    // The data alone fills the body limit, and the sender id and blob length add 8 bytes to it, so
    // Encode gives nothing. At kMaxPayload there is room for both.
    dv::CommandMsg tooBig;
    tooBig.data.assign(dv::kMaxFrameBody, 0);
    EXPECT_TRUE(dv::Encode(tooBig).empty());
    tooBig.data.resize(dv::kMaxPayload);
    EXPECT_FALSE(dv::Encode(tooBig).empty());
}

} // namespace
