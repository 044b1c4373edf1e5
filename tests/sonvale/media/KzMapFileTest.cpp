// The shared recording block: what a client writes, checked byte by byte
// through an independent view of the layout, and what a separate recorder
// process reads and writes through the block and its event.
#include "EveryoneSecurityAttributes.h"
#include "KzMapFile.h"
#include "RecorderProcess.h"
#include "RecordingBlockBytes.h"
#include "TraceCapture.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace recording_bytes;

namespace {

// Bytes count up from the seed and wrap at 256, so a payload copied from the wrong offset or from
// another frame does not match.
std::vector<uint8_t> Frame(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> frame(bytes);
    for (size_t i = 0; i < bytes; ++i)
        frame[i] = static_cast<uint8_t>(seed + i);
    return frame;
}

// The marker word fills the first four bytes, so bytes must be at least 4. The 0xAA filler is not
// zero, which makes a copy that runs past the marker visible.
std::vector<uint8_t> MarkerFrame(size_t bytes)
{
    std::vector<uint8_t> frame(bytes, 0xAA);
    PutU32(frame.data(), 0xCF892777);
    return frame;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    // Two hex digits and the terminating zero that snprintf writes.
    char digits[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// A count of 0 gives true, so a payload that leaves no room behind it passes.
bool AllZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// A zero timeout polls without waiting. The event resets itself when a wait succeeds, so a true
// answer also takes the signal: asking twice after one signal gives true, then false.
bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Every test starts and ends without the named block.
class RecordingBlockTest : public ::testing::Test
{
protected:
    // Windows keeps a named mapping as long as some handle or view of it is open, so a leak in one
    // test shows up here or in TearDown.
    void SetUp() override { ASSERT_FALSE(RecordingBlockExists()) << "an earlier test left the block behind"; }
    void TearDown() override { EXPECT_FALSE(RecordingBlockExists()) << "the block outlived the test"; }

    TraceCapture m_trace;
};

// A client that made and configured the block as a joining controller does,
// and an independent view of the same bytes.
class ConfiguredBlockTest : public RecordingBlockTest
{
protected:
    void SetUp() override
    {
        RecordingBlockTest::SetUp();
        m_client.reset(new CKzMapFile);
        ASSERT_NE(nullptr, m_client->Create());
        // Mode 2 clears the channels and sets the client state to 2; the value 0 leaves the map
        // value alone.
        ASSERT_NE(nullptr, m_client->MapView(2, 0));
        // The view is made after the client's Create, since it looks at the block that the client
        // brought into being.
        m_raw.reset(new BlockView);
        ASSERT_TRUE(m_raw->Mapped());
        // If an event of this name already exists, this call opens it and the two FALSE arguments,
        // auto-reset and not signalled, are ignored.
        m_event = CreateEventA(nullptr, FALSE, FALSE, kEventName);
        ASSERT_NE(nullptr, m_event);
    }
    // googletest runs TearDown even when an ASSERT in SetUp failed, hence the null checks. The
    // view and the client must be gone before the base class looks for the block, or it would find
    // it still alive.
    void TearDown() override
    {
        if (m_event)
            CloseHandle(m_event);
        m_raw.reset();
        if (m_client)
            m_client->Close();
        m_client.reset();
        RecordingBlockTest::TearDown();
    }

    // Leaves the channel as a recorder session would: indexes moved, entries
    // written, not cleared.
    void Dirty(unsigned channel)
    {
        m_raw->SetWord(kWriteIndex0 + channel, 7);
        m_raw->SetWord(kReadIndex0 + channel, 3);
        m_raw->SetWord(kClearedFlag0 + channel, 0);
        // Fills eight entries, one more than write index 7 accounts for. The indexes 7 and 3
        // differ from each other and from zero, so a cleared or swapped index is noticed.
        std::memset(m_raw->Channel(channel), 0x5A, kEntryBytes * 8);
    }
    // Clean means both indexes at 0, the cleared mark at 1 and zeros through the whole ring,
    // beyond the eight entries that Dirty fills.
    bool IsClean(unsigned channel) const
    {
        return m_raw->Word(kWriteIndex0 + channel) == 0 && m_raw->Word(kReadIndex0 + channel) == 0 &&
               m_raw->Word(kClearedFlag0 + channel) == 1 && AllZero(m_raw->Channel(channel), kChannelBytes);
    }
    // One byte of the ring is enough here, because emptying a channel zeroes it from the start.
    bool IsDirty(unsigned channel) const
    {
        return m_raw->Word(kWriteIndex0 + channel) == 7 && m_raw->Word(kReadIndex0 + channel) == 3 &&
               m_raw->Word(kClearedFlag0 + channel) == 0 && m_raw->Channel(channel)[0] == 0x5A;
    }

    std::unique_ptr<CKzMapFile> m_client;
    std::unique_ptr<BlockView> m_raw;
    HANDLE m_event = nullptr;
};

TEST_F(RecordingBlockTest, WithoutABlockEveryOperationDoesNothing)
{
    CKzMapFile file;
    EXPECT_EQ(nullptr, file.Open());
    EXPECT_EQ(nullptr, file.OpenForReading());
    // No handle was opened before this, so MapView has nothing to map, and the calls below run on
    // an object without a view.
    EXPECT_EQ(nullptr, file.MapView(2, 5));
    file.SetSessionFlag(1, 1, 1);
    file.SetClientState(2);
    file.SetClientValue(1);
    file.SetClientConfigured(1);
    EXPECT_EQ(0u, file.IsRecorderRecording());
    EXPECT_EQ(0u, file.GetRecorderDevice());
    EXPECT_EQ(0u, file.GetRecorderStatus());
    std::vector<uint8_t> frame = Frame(50, 1);
    // A write answers 0 when the entry is stored; 1 here means the frame was dropped.
    EXPECT_EQ(1, file.WriteShareEntry(frame.data(), 0, 11, 50));
    EXPECT_EQ(1, file.WriteChannelEntry(frame.data(), 0, 1, 11, 50));
    EXPECT_EQ(1, file.Close());
    EXPECT_FALSE(RecordingBlockExists()) << "opening never creates the block";
}

// Each step made again lets go of what the step before held: after Close no
// handle or view of this object keeps the block alive (the fixture checks).
TEST_F(RecordingBlockTest, RepeatedCreateOpenAndMapViewHoldOnlyOneBlock)
{
    CKzMapFile maker;
    ASSERT_NE(nullptr, maker.Create());
    ASSERT_NE(nullptr, maker.MapView(2, 0));
    // MapView is repeated on the same handle, and after it Create and MapView on the same object,
    // so that both a replaced view and a replaced handle are covered.
    ASSERT_NE(nullptr, maker.MapView(0, 0));
    ASSERT_NE(nullptr, maker.Create());
    ASSERT_NE(nullptr, maker.MapView(0, 0));

    CKzMapFile reader;
    ASSERT_NE(nullptr, reader.Open());
    ASSERT_NE(nullptr, reader.MapView(0, 0));
    // Changes the same object from the writing to the reading kind of opening, which must let go
    // of the first handle and its view as well.
    ASSERT_NE(nullptr, reader.OpenForReading());
    ASSERT_NE(nullptr, reader.MapView(0, 0));
    reader.Close();
    maker.Close();
}

TEST_F(RecordingBlockTest, MapViewPreparesTheBlockForTheRecorder)
{
    CKzMapFile first;
    ASSERT_NE(nullptr, first.Create());
    ASSERT_NE(nullptr, first.MapView(0, 77));
    BlockView raw;
    ASSERT_TRUE(raw.Mapped());
    EXPECT_EQ(77u, raw.Word(kMapValue));
    EXPECT_EQ(0u, raw.Word(kClientState)) << "mode 0 touches nothing else";
    EXPECT_EQ(0u, raw.Word(kClearedFlag0));

    // Leftovers from an earlier session: filled entries and a client state of 9, which none of the
    // modes used here writes. What is read afterwards must come from the second object's MapView.
    std::memset(raw.Bytes() + kEntriesOffset, 0xAB, kChannels * kChannelBytes);
    raw.SetWord(kClientState, 9);
    CKzMapFile second;
    ASSERT_NE(nullptr, second.Open());
    ASSERT_NE(nullptr, second.MapView(2, 0));
    EXPECT_TRUE(AllZero(raw.Bytes() + kEntriesOffset, kChannels * kChannelBytes));
    for (unsigned channel = 0; channel < kChannels; ++channel)
        EXPECT_EQ(1u, raw.Word(kClearedFlag0 + channel)) << channel;
    EXPECT_EQ(2u, raw.Word(kClientState));
    EXPECT_EQ(77u, raw.Word(kMapValue)) << "value 0 leaves word 2";

    CKzMapFile third;
    ASSERT_NE(nullptr, third.Open());
    // Modes 1 and 2 end up in the client state word as they are, and a value other than 0 replaces
    // the map value, here 77 by 5.
    ASSERT_NE(nullptr, third.MapView(1, 5));
    EXPECT_EQ(5u, raw.Word(kMapValue));
    EXPECT_EQ(1u, raw.Word(kClientState));
    third.Close();
    second.Close();
    first.Close();
}

// One call of SetSessionFlag and what must hold after it: whether the channels were emptied, and
// the two header words.
struct SessionFlagStep {
    int mode;
    unsigned flag;
    unsigned extra;
    bool clears;
    uint32_t sessionFlag;
    uint32_t extraValue;
};

TEST_F(ConfiguredBlockTest, SessionFlagClearsEveryChannelOnlyWhenItChanges)
{
    m_raw->SetWord(kExtraValue, 33);
    // Moving to a new nonzero flag empties the channels: 0 to 1 does, 1 to 1 and 1 to 0 do not, 0
    // to 4 does. In mode 1 the extra value is stored even if the flag stays the same, 99 then 55,
    // but not with flag 0, so 77 is not taken. The mode 2 calls leave 33 in place.
    const SessionFlagStep steps[] = {
        {2, 1, 0, true, 1, 33},   {2, 1, 0, false, 1, 33}, {2, 0, 0, false, 0, 33},
        {1, 4, 99, true, 4, 99},  {1, 4, 55, false, 4, 55}, {1, 0, 77, false, 0, 55},
    };
    int row = 0;
    for (const SessionFlagStep& step : steps) {
        SCOPED_TRACE("step " + std::to_string(row++));
        // Channels are dirtied again before each step, so a step that should clear cannot pass on
        // the clearing done by an earlier one.
        for (unsigned channel = 0; channel < kChannels; ++channel)
            Dirty(channel);
        m_client->SetSessionFlag(step.mode, step.flag, step.extra);
        for (unsigned channel = 0; channel < kChannels; ++channel)
            EXPECT_TRUE(step.clears ? IsClean(channel) : IsDirty(channel)) << "channel " << channel;
        EXPECT_EQ(step.sessionFlag, m_raw->Word(kSessionFlag));
        EXPECT_EQ(step.extraValue, m_raw->Word(kExtraValue));
    }
}

TEST_F(ConfiguredBlockTest, HeaderWordsPassBetweenClientAndRecorder)
{
    m_client->SetClientValue(0x12345678);
    m_client->SetClientConfigured(1);
    m_client->SetClientState(0);
    m_client->SetClientState(3);
    // The words are read from the recorder's side. 305419896 is 0x12345678 in decimal, and word 3,
    // the client state, still holds the 0 set before the ignored 3.
    EXPECT_EQ((std::vector<std::string>{"word 2 = 0", "word 3 = 0", "word 4 = 305419896", "word 7 = 1"}),
              Recorder("word 2 word 3 word 4 word 7"));
    EXPECT_EQ(0u, m_client->IsRecorderRecording());
    // The words the recorder writes outlast its run, because the client and the raw view keep the
    // block alive.
    Recorder("record 1 device 3 status 2");
    EXPECT_EQ(1u, m_client->IsRecorderRecording());
    EXPECT_EQ(3u, m_client->GetRecorderDevice());
    EXPECT_EQ(2u, m_client->GetRecorderStatus());
    EXPECT_EQ(0u, m_raw->Word(kClientState)) << "state 3 is ignored";
}

TEST_F(ConfiguredBlockTest, EntriesReachTheRecorderInOrder)
{
    // Must come before the writes: while the recording word is 0, a write drops its frame and
    // returns 1.
    Recorder("record 1");
    std::vector<uint8_t> voice = Frame(50, 0x10);
    std::vector<uint8_t> marker = MarkerFrame(4);
    std::vector<uint8_t> playout = Frame(50, 0x80);
    EXPECT_EQ(0, m_client->WriteShareEntry(voice.data(), 16384, 11, 50));
    EXPECT_EQ(0, m_client->WriteShareEntry(marker.data(), 0, 1, 4));
    EXPECT_EQ(0, m_client->WriteChannelEntry(playout.data(), 1820, 1, 11, 50));
    EXPECT_EQ(0u, m_raw->Word(kClearedFlag0));
    EXPECT_EQ(0u, m_raw->Word(kClearedFlag0 + 1));
    EXPECT_EQ(1u, m_raw->Word(kClearedFlag0 + 2)) << "only written channels lose the mark";

    // Entry lines start with channel/slot. The marker word 0xCF892777 is stored low byte first and
    // so reads 772789cf. Words 15 and 16 are the read indexes of channels 0 and 1, moved on by two
    // entries and by one.
    EXPECT_EQ((std::vector<std::string>{
                  "0/0 value=16384 type=11 length=50 payload=" + Hex(voice.data(), 50),
                  "0/1 value=0 type=1 length=4 payload=772789cf",
                  "consumed 2",
                  "1/0 value=1820 type=11 length=50 payload=" + Hex(playout.data(), 50),
                  "consumed 1",
                  "word 15 = 2",
                  "word 16 = 1",
              }),
              Recorder("consume 0 consume 1 word 15 word 16"));
    EXPECT_EQ(2u, m_raw->Word(kReadIndex0));
    EXPECT_EQ(1u, m_raw->Word(kReadIndex0 + 1));
    // Consuming sets the full flag back to 0, which is what lets the writer use the slot again on
    // the next round.
    EXPECT_EQ(0, m_raw->Entry(0, 0)[kFull]);
}

// A writer and the code it returns on a full ring: WriteShareEntry answers 1, as for other drops,
// while WriteChannelEntry answers 2.
struct RingWriter {
    const char* name;
    unsigned channel;
    int fullResult;
};

TEST_F(ConfiguredBlockTest, FullRingDropsFramesUntilTheRecorderConsumes)
{
    Recorder("record 1");
    const RingWriter writers[] = {{"share entry", 0, 1}, {"channel entry", 1, 2}, {"channel entry", 4, 2}};
    for (const RingWriter& writer : writers) {
        SCOPED_TRACE(std::string(writer.name) + " channel " + std::to_string(writer.channel));
        // The value also seeds the payload, cut to one byte: 300 gives seed 44.
        auto write = [&](unsigned value) {
            std::vector<uint8_t> frame = Frame(50, static_cast<uint8_t>(value));
            return writer.channel == 0 ? m_client->WriteShareEntry(frame.data(), value, 11, 50)
                                       : m_client->WriteChannelEntry(frame.data(), value, writer.channel, 11, 50);
        };
        // Fills the 300 slots with values 1 to 300. The write index then returns to 0, where the
        // read index also stands, so the indexes alone cannot tell a full ring from an empty one;
        // the full flag in the slot does.
        for (unsigned value = 1; value <= kEntries; ++value)
            ASSERT_EQ(0, write(value)) << value;
        EXPECT_EQ(0u, m_raw->Word(kWriteIndex0 + writer.channel)) << "the index wrapped";
        // Value 301 would land in slot 0, which still holds value 1, so it is dropped and the old
        // entry is kept.
        EXPECT_EQ(writer.fullResult, write(301));
        EXPECT_EQ(1u, GetU32(m_raw->Entry(writer.channel, 0) + kValue)) << "the unconsumed entry stays";

        std::vector<std::string> lines = Recorder("consume " + std::to_string(writer.channel));
        // One line for each of the 300 entries and the closing count.
        ASSERT_EQ(kEntries + 1, lines.size());
        EXPECT_EQ("consumed 300", lines.back());
        // Slot 0 is free again, so 302 goes there and the index moves to 1.
        EXPECT_EQ(0, write(302));
        EXPECT_EQ(302u, GetU32(m_raw->Entry(writer.channel, 0) + kValue));
        EXPECT_EQ(1u, m_raw->Word(kWriteIndex0 + writer.channel));
    }
}

TEST_F(ConfiguredBlockTest, PausedRecorderEmptiesTheChannelOnce)
{
    Dirty(0);
    Dirty(1);
    std::vector<uint8_t> frame = Frame(50, 3);
    // The recording word is still 0, so the frame is dropped and the channel is emptied in the
    // same call, with its cleared mark set to 1.
    EXPECT_EQ(1, m_client->WriteShareEntry(frame.data(), 5, 11, 50));
    EXPECT_TRUE(IsClean(0));
    EXPECT_TRUE(IsDirty(1)) << "only the written channel is emptied";
    EXPECT_FALSE(IsSignalled(m_event));

    // Puts bytes and an index back but leaves the cleared mark at 1. The mark alone decides, so
    // the next paused write must leave them there and is spared zeroing the whole channel for each
    // frame.
    std::memset(m_raw->Channel(0), 0x5A, kEntryBytes);
    m_raw->SetWord(kWriteIndex0, 7);
    EXPECT_EQ(1, m_client->WriteShareEntry(frame.data(), 5, 11, 50));
    EXPECT_EQ(1, m_client->WriteChannelEntry(frame.data(), 5, 1, 11, 50));
    EXPECT_EQ(0x5A, m_raw->Channel(0)[0]) << "an emptied channel is not emptied again";
    EXPECT_EQ(7u, m_raw->Word(kWriteIndex0));
    EXPECT_TRUE(IsClean(1));
}

// A frame and the number of its bytes that must reach the slot, which can be less than the length
// passed in.
struct PayloadCase {
    const char* name;
    std::vector<uint8_t> payload;
    unsigned length;
    size_t copied;
};

TEST_F(ConfiguredBlockTest, PayloadBytesAreCopiedAsTheFrameSays)
{
    m_raw->SetWord(kRecorderRecording, 1);
    // A frame that starts with the marker word has just those four bytes copied, whatever its
    // length. With length 3 the word is not complete, so the three bytes are copied as an ordinary
    // payload. An empty frame is stored too, though its vector may give a null pointer.
    const PayloadCase cases[] = {
        {"coded frame", Frame(50, 9), 50, 50},
        {"largest frame", Frame(480, 7), 480, 480},
        {"silence marker with a longer length", MarkerFrame(50), 50, 4},
        {"marker alone", MarkerFrame(4), 4, 4},
        {"marker word cut short", MarkerFrame(4), 3, 3},
        {"empty frame", {}, 0, 0},
    };
    unsigned index = 0;
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each accepted write moves the index by one, so the case number is also the slot number.
        uint8_t* entry = m_raw->Entry(0, index);
        std::memset(entry, 0, kEntryBytes);
        ASSERT_EQ(0, m_client->WriteShareEntry(c.payload.data(), 99, 11, c.length));
        EXPECT_EQ(1, entry[kFull]);
        EXPECT_EQ(99u, GetU32(entry + kValue));
        EXPECT_EQ(11u, GetU32(entry + kType));
        // The length field keeps what the caller passed even if fewer bytes were copied: the long
        // marker case stores 50 next to a 4-byte payload.
        EXPECT_EQ(c.length, GetU16(entry + kLength));
        EXPECT_EQ(Hex(c.payload.data(), c.copied), Hex(entry + kPayload, c.copied));
        // The slot was zeroed beforehand, so a byte copied beyond the expected count would show
        // here.
        EXPECT_TRUE(AllZero(entry + kPayload + c.copied, kPayloadBytes - c.copied));
        EXPECT_EQ(0u, entry[kEntryBytes]) << "the next entry is not touched";
        ++index;
    }
}

TEST_F(ConfiguredBlockTest, SyncEventFollowsChannelZeroAndClose)
{
    m_raw->SetWord(kRecorderRecording, 1);
    std::vector<uint8_t> frame = Frame(50, 1);
    EXPECT_EQ(0, m_client->WriteChannelEntry(frame.data(), 0, 1, 11, 50));
    EXPECT_FALSE(IsSignalled(m_event)) << "other channels never signal";
    EXPECT_EQ(0, m_client->WriteShareEntry(frame.data(), 0, 11, 50));
    // This also takes the signal, so the check after the dropped frame starts from an event that
    // is not set.
    EXPECT_TRUE(IsSignalled(m_event));

    // One entry has been written, so the write index is 1. Marking slot 1 as full makes the next
    // write find the ring full without filling 300 entries.
    m_raw->Entry(0, 1)[kFull] = 1;
    EXPECT_EQ(1, m_client->WriteShareEntry(frame.data(), 0, 11, 50));
    EXPECT_FALSE(IsSignalled(m_event)) << "a dropped frame does not signal";

    // The order of the two processes does not matter: an auto-reset event stays set until a wait
    // takes it, so the recorder sees the signal even if it begins waiting after the write.
    RecorderProcess waiting("wait 5000");
    m_raw->Entry(0, 1)[kFull] = 0;
    EXPECT_EQ(0, m_client->WriteShareEntry(frame.data(), 0, 11, 50));
    RecorderRun run = waiting.Finish();
    EXPECT_EQ(std::vector<std::string>{"signalled"}, run.lines);

    // The recorder's wait took the last write's signal, so the one found next comes from Close.
    m_client->Close();
    EXPECT_TRUE(IsSignalled(m_event));
}

TEST_F(ConfiguredBlockTest, AfterCloseNothingReachesTheBlock)
{
    // Both words are nonzero, so the write that returns 1 is not just a paused one, and a status
    // of 0 shows that the closed client no longer reads the block.
    m_raw->SetWord(kRecorderRecording, 1);
    m_raw->SetWord(kRecorderStatus, 1);
    m_client->Close();
    ASSERT_TRUE(RecordingBlockExists()) << "the independent view keeps it";
    // Copied after Close, so the comparison covers just the calls made on the closed object.
    std::vector<uint8_t> before(m_raw->Bytes(), m_raw->Bytes() + kBlockBytes);
    std::vector<uint8_t> frame = Frame(50, 1);
    EXPECT_EQ(1, m_client->WriteShareEntry(frame.data(), 0, 11, 50));
    m_client->SetSessionFlag(2, 5, 0);
    m_client->SetClientConfigured(0);
    EXPECT_EQ(0u, m_client->GetRecorderStatus());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), m_raw->Bytes()));
}

// What another process left in the block, and what a caller asked that does
// not fit it: refused with a trace, the block left as it was.
struct RefusalCase {
    const char* name;
    // Puts the block into the state the case needs. It runs before the block is copied, so its own
    // change does not count as a difference.
    std::function<void(BlockView&)> prepare;
    unsigned channel;
    unsigned length;
    // Text that the trace must contain, with the refused number printed as unsigned.
    const char* trace;
    // Passes a null payload together with a length above 0; rows that leave it out pass real
    // bytes.
    bool nullPayload = false;
};

TEST_F(ConfiguredBlockTest, RefusesWritesOutsideTheBlock)
{
    // The rows sit at the edges and far outside: slots run from 0 to 299, so index 300 is the
    // first bad one, and 481 is one byte more than the largest frame accepted above. 0x80000000
    // would be negative as a signed int and could slip under an upper bound.
    const RefusalCase cases[] = {
        {"write index at the ring's end", [](BlockView& b) { b.SetWord(kWriteIndex0, 300); }, 0, 50,
         "channel 0 has write index 300"},
        {"write index far beyond", [](BlockView& b) { b.SetWord(kWriteIndex0 + 1, 0xFFFFFFFF); }, 1, 50,
         "channel 1 has write index 4294967295"},
        {"channel beyond the block", [](BlockView&) {}, 6, 50, "refused channel 6"},
        {"channel far beyond", [](BlockView&) {}, 0x80000000, 50, "refused channel 2147483648"},
        {"payload longer than a slot", [](BlockView&) {}, 1, 481, "refused a payload of 481 bytes"},
        {"no payload behind a length", [](BlockView&) {}, 2, 50, "refused a payload of 50 bytes", true},
        {"no payload where a marker could be", [](BlockView&) {}, 0, 4, "refused a payload of 4 bytes", true},
    };
    // Longer than 481 bytes, so the oversized row is refused for its length and still points at
    // real memory.
    std::vector<uint8_t> frame = Frame(600, 1);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_raw->SetWord(kRecorderRecording, 1);
        c.prepare(*m_raw);
        std::vector<uint8_t> before(m_raw->Bytes(), m_raw->Bytes() + kBlockBytes);
        CKzMapFile writer;  // a fresh writer traces its first refusal
        ASSERT_NE(nullptr, writer.Open());
        // Mode 0 with value 0 writes nothing to the block; otherwise the comparison with the copy
        // taken before would fail on the mapping itself.
        ASSERT_NE(nullptr, writer.MapView(0, 0));
        // Drops what opening and mapping may have traced, so a match comes from the write.
        m_trace.Clear();
        const uint8_t* payload = c.nullPayload ? nullptr : frame.data();
        int result = c.channel == 0 ? writer.WriteShareEntry(payload, 1, 11, c.length)
                                    : writer.WriteChannelEntry(payload, 1, c.channel, 11, c.length);
        EXPECT_EQ(1, result);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), m_raw->Bytes())) << "the block changed";
        EXPECT_TRUE(m_trace.Contains(c.trace));
        EXPECT_FALSE(IsSignalled(m_event));
        writer.Close();
        IsSignalled(m_event);  // takes the close's signal for the next case
        // Restores the indexes, or the 300 from the first row would still be there when the last
        // row writes to channel 0 and would be a second reason to refuse.
        m_raw->SetWord(kWriteIndex0, 0);
        m_raw->SetWord(kWriteIndex0 + 1, 0);
    }
}

TEST_F(ConfiguredBlockTest, RepeatedRefusalsAreTracedSparingly)
{
    m_raw->SetWord(kRecorderRecording, 1);
    m_raw->SetWord(kWriteIndex0 + 1, 300);
    std::vector<uint8_t> frame = Frame(50, 1);
    // The same object makes all 301 attempts, since a fresh one would trace its first refusal each
    // time. Two traces are expected: the count of repeats is kept, but the log is not flooded
    // while a recorder leaves a bad index in place.
    for (int i = 0; i < 301; ++i)
        EXPECT_EQ(1, m_client->WriteChannelEntry(frame.data(), 0, 1, 11, 50));
    EXPECT_EQ(2u, m_trace.Matching("has write index 300").size());
}

// The size of a block that some other program made first under the shared name, and the way the
// client comes across it.
struct WrongSizeCase {
    const char* name;
    DWORD bytes;
    bool create;  // the client's Create finds it; else Open
};

class WrongSizeTest : public RecordingBlockTest, public ::testing::WithParamInterface<WrongSizeCase>
{
};

TEST_P(WrongSizeTest, BlockOfAnotherSizeIsRefused)
{
    const WrongSizeCase& c = GetParam();
    // Backed by the paging file and so filled with zeros at first, which the final check relies
    // on.
    HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, c.bytes, kBlockName);
    ASSERT_NE(nullptr, other);
    {
        CKzMapFile client;
        // Both calls succeed, because a mapping that already exists is opened with the size it was
        // made with. The wrong size is refused in MapView.
        ASSERT_NE(nullptr, c.create ? client.Create() : client.Open());
        EXPECT_EQ(nullptr, client.MapView(2, 7));
        EXPECT_TRUE(m_trace.Contains("CKzMapFile::MapView refused a shared block of"));
        // After the refusal the object has no view, so setters do nothing, writes return 1 and the
        // status reads 0.
        client.SetClientConfigured(1);
        std::vector<uint8_t> frame = Frame(50, 1);
        EXPECT_EQ(1, client.WriteShareEntry(frame.data(), 0, 11, 50));
        EXPECT_EQ(0u, client.GetRecorderStatus());
        client.Close();
    }
    BlockView raw;
    ASSERT_TRUE(raw.Mapped());
    // An accepted MapView(2, 7) would have left a 2 and a 7 in the header.
    EXPECT_TRUE(AllZero(raw.Bytes(), c.bytes)) << "nothing was written";
    CloseHandle(other);
}

// The larger sizes differ from the right one by whole 4096-byte pages. Parameter names become part
// of the test names, where googletest does not accept spaces.
INSTANTIATE_TEST_SUITE_P(Sizes, WrongSizeTest,
                         ::testing::Values(WrongSizeCase{"HeaderOnly", 32, false},
                                           WrongSizeCase{"OnePageShort", kBlockBytes - 4096, false},
                                           WrongSizeCase{"OnePageShortFoundByCreate", kBlockBytes - 4096, true},
                                           WrongSizeCase{"TwoPagesLonger", kBlockBytes + 8192, false}),
                         [](const ::testing::TestParamInfo<WrongSizeCase>& info) { return info.param.name; });

TEST_F(RecordingBlockTest, ReadingOpenNeverWrites)
{
    // Made without CKzMapFile, so the block holds nothing but what the raw view writes below.
    HANDLE made = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockBytes, kBlockName);
    ASSERT_NE(nullptr, made);
    {
        BlockView raw;
        raw.SetWord(kRecorderStatus, 3);
        raw.SetWord(kRecorderRecording, 1);
        std::vector<uint8_t> before(raw.Bytes(), raw.Bytes() + kBlockBytes);

        CKzMapFile reader;
        ASSERT_NE(nullptr, reader.OpenForReading());
        // Mapping works, but mode 2 and value 9 must have no effect through a reading open: no
        // clearing, no client state, no map value.
        ASSERT_NE(nullptr, reader.MapView(2, 9));
        EXPECT_EQ(3u, reader.GetRecorderStatus());
        reader.SetSessionFlag(2, 1, 0);
        reader.SetClientState(2);
        reader.SetClientConfigured(1);
        std::vector<uint8_t> frame = Frame(50, 1);
        // The recording word is 1, so the refusal is due to the reading open and not to a paused
        // recorder.
        EXPECT_EQ(1, reader.WriteShareEntry(frame.data(), 0, 11, 50));
        EXPECT_EQ(1, reader.WriteChannelEntry(frame.data(), 0, 1, 11, 50));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), raw.Bytes()));
        reader.Close();
    }
    CloseHandle(made);
}

TEST_F(RecordingBlockTest, CreatedBlockLetsEveryoneIn)
{
    SECURITY_ATTRIBUTES* attributes = g_everyoneSecurityAttributes.Get();
    ASSERT_NE(nullptr, attributes);
    EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), attributes->nLength);
    EXPECT_FALSE(attributes->bInheritHandle);

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // The world authority with this one sub-authority is the well-known SID of Everyone. It is
    // allocated by the system and has to be released with FreeSid.
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // Exactly one entry is required, so no other account can be listed beside Everyone. The SID
    // lies inside the entry itself, beginning at SidStart, so its address is what gets compared.
    auto expectEveryoneOnly = [&](PACL dacl, DWORD mask) {
        ASSERT_NE(nullptr, dacl);
        ASSERT_EQ(1, dacl->AceCount);
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_EQ(mask, ace->Mask);
        EXPECT_TRUE(EqualSid(&ace->SidStart, everyone));
    };
    // Both flags start out opposite to what is expected, so a call that left them unset would fail
    // the checks.
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    expectEveryoneOnly(dacl, GENERIC_ALL);

    CKzMapFile client;
    HANDLE mapping = client.Create();
    ASSERT_NE(nullptr, mapping);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL mappingDacl = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &mappingDacl,
                              nullptr, &descriptor));
    expectEveryoneOnly(mappingDacl, GENERIC_ALL);
    // The list returned by GetSecurityInfo points into this descriptor, so it can be freed only
    // after the check above.
    LocalFree(descriptor);
    FreeSid(everyone);
    client.Close();
}

} // namespace
