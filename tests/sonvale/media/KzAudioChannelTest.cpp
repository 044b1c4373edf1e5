// Wave channels on the devices Wine offers here: one waveIn and one waveOut
// device on the ALSA null device, which swallows what is played and records
// silence, faster than real time.
#include "KzAudioChannel.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

// The channels with their ring and device handle in view.
class TestPlayChannel : public CKzAudioPlayChannel
{
public:
    // The raw handle lets a test pause the device behind the channel's back, and shows by being
    // null that the device is gone.
    HWAVEOUT Handle() const { return m_hWaveOut; }
    // Returns the ring entry itself and not a copy, so a test can write sample data into it and
    // see header changes made later.
    CKzWaveBuffer& BufferAt(unsigned index) { return Buffer(index); }
    unsigned Index() const { return m_index; }
};

// Recording counterpart of the class above, with the waveIn handle. Its buffers can be changed in
// place too, which the lost-buffer test uses to edit a header.
class TestRecordChannel : public CKzAudioRecordChannel
{
public:
    HWAVEIN Handle() const { return m_hWaveIn; }
    CKzWaveBuffer& BufferAt(unsigned index) { return Buffer(index); }
    unsigned Index() const { return m_index; }
};

// How many buffers of the ring are free (not held by the device).
template <class Channel>
unsigned FreeCount(Channel& channel)
{
    // The count is a snapshot: the device gives buffers back on its own time, so it may grow
    // between two calls unless the device is paused or stopped.
    unsigned free = 0;
    for (unsigned i = 0; i < channel.GetBufferCount(); ++i)
        free += channel.BufferAt(i).IsFree() ? 1 : 0;
    return free;
}

// Mono at 8000 Hz with 16 bits is 2 bytes a sample and 16000 bytes a second, so a length of 320 is
// 160 samples or 20 ms. The tests call this before OpenDevice, so that the device is opened with
// this format.
template <class Channel>
void Configure(Channel& channel, uint32_t length)
{
    channel.SetFormat(1, 8000, 16);
    channel.SetBufferLength(length);
}

TEST(WaveBufferCount, NineXSystemsGetTwiceTheRing)
{
    // The argument is laid out like the result of GetVersion: the low byte is the major version,
    // the next one the minor, and the high word the build. Here 06 and 01 give 6.1, and 0x1DB1 is
    // 7601.
    EXPECT_EQ(32u, WaveBufferCountFor(0x1DB10106));  // 7601 6.1
    EXPECT_EQ(64u, WaveBufferCountFor(0xC0000A04));  // 98: high bit set
    CKzAudioPlayChannel play;
    CKzAudioRecordChannel record;
    // SetBufferLength answers with the number of buffers in the ring, not with the length: 320
    // goes in and 32 comes out.
    EXPECT_EQ(32u, play.SetBufferLength(320));
    EXPECT_EQ(32u, record.GetBufferCount());
}

// The first three fields are the arguments of SetFormat, and the last two are the derived values
// expected in the WAVEFORMATEX.
struct FormatCase {
    int channels, rate, bits;
    WORD blockAlign;
    DWORD bytesPerSecond;
};

// GoogleTest finds this overload by argument lookup, which is why it sits in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.channels << " x " << c.bits << " bits at " << c.rate;
}

class ChannelFormatTest : public ::testing::TestWithParam<FormatCase>
{
};

// Bits are rounded up to whole bytes before they are multiplied by the channels. For 12 bits mono
// that is 2 bytes, so 16000 Hz gives 32000 bytes a second; 16 bits stereo is 4 bytes, and 44100 Hz
// gives 176400.
TEST_P(ChannelFormatTest, BlockAlignCountsWholeBytesPerChannel)
{
    const FormatCase& c = GetParam();
    CKzAudioPlayChannel channel;
    EXPECT_EQ(0, channel.SetFormat(c.channels, c.rate, c.bits));
    const WAVEFORMATEX& format = channel.GetFormat();
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(c.channels, format.nChannels);
    // The sample size stays as asked, so 12 remains 12 here; the rounding shows only in the block
    // align and the byte rate.
    EXPECT_EQ(c.bits, format.wBitsPerSample);
    EXPECT_EQ(c.blockAlign, format.nBlockAlign);
    EXPECT_EQ(c.bytesPerSecond, format.nAvgBytesPerSec);
    EXPECT_EQ(0, format.cbSize);
}

INSTANTIATE_TEST_SUITE_P(Formats, ChannelFormatTest,
                         ::testing::Values(FormatCase{1, 8000, 16, 2, 16000}, FormatCase{2, 44100, 16, 4, 176400},
                                           FormatCase{2, 22050, 8, 2, 44100}, FormatCase{1, 11025, 8, 1, 11025},
                                           FormatCase{1, 16000, 12, 2, 32000}));

// Each pair holds the length asked for and the length the buffers end up with.
class BufferLengthTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>>
{
};

// Up to 2652 bytes a length is taken as given, and anything above is cut to 2652 and not refused:
// 2653 and 100000 both end there.
TEST_P(BufferLengthTest, LengthStaysInsideTheDataArea)
{
    TestPlayChannel channel;
    channel.SetBufferLength(GetParam().first);
    EXPECT_EQ(GetParam().second, channel.BufferAt(0).m_length);
    // Index 31 is the last of the 32 buffers, so both ends of the ring are seen to get the new
    // length.
    EXPECT_EQ(GetParam().second, channel.BufferAt(31).m_length);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BufferLengthTest,
                         ::testing::Values(std::make_pair(320u, 320u), std::make_pair(2652u, 2652u),
                                           std::make_pair(2653u, 2652u), std::make_pair(100000u, 2652u)));

// A fresh channel must be usable before any call to SetBufferLength, hence the check of the
// default length.
TEST(KzAudioPlayChannel, NewChannelHasEveryBufferFreeAndNoDevice)
{
    TestPlayChannel channel;
    EXPECT_EQ(KZ_CHANNEL_CLOSED, channel.GetState());
    EXPECT_EQ(-1, channel.GetDeviceID());
    EXPECT_EQ(32u, FreeCount(channel));
    EXPECT_EQ(KZ_WAVE_DEFAULT_LENGTH, channel.BufferAt(0).m_length);
}

TEST(KzAudioPlayChannel, PlaysRoundsOfTheRingAndCloses)
{
    TestPlayChannel channel;
    Configure(channel, 320);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    EXPECT_EQ(KZ_CHANNEL_OPEN, channel.GetState());
    EXPECT_EQ(0, channel.GetDeviceID());
    // 70 writes are two rounds of 32 and six more, so the loop can finish only if played buffers
    // come back and are prepared for use again.
    for (int i = 0; i < 70; ++i) {
        CKzWaveBuffer* buffer = channel.WaitFreeBuffer();
        ASSERT_NE(nullptr, buffer) << "buffer " << i << " did not come back";
        ASSERT_EQ(0u, channel.WriteBuffer(buffer, 320, 0));
    }
    // The first write, not the opening, is what takes the channel from open to running.
    EXPECT_EQ(KZ_CHANNEL_RUNNING, channel.GetState());
    channel.CloseDevice();
    EXPECT_EQ(KZ_CHANNEL_CLOSED, channel.GetState());
    EXPECT_EQ(-1, channel.GetDeviceID());
    EXPECT_EQ(nullptr, channel.Handle());
    EXPECT_EQ(32u, FreeCount(channel)) << "a closed channel holds no buffer back";
    // Buffers can still be drawn from a closed channel, as the count above shows them free, but
    // writing one is refused.
    EXPECT_EQ(KZ_WAVE_ERROR, channel.WriteBuffer(channel.GetFreeBuffer(), 320, 0));
}

TEST(KzAudioPlayChannel, WriteCutsTheCountToTheBufferLength)
{
    TestPlayChannel channel;
    Configure(channel, 320);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    waveOutPause(channel.Handle());  // keep the header as written
    // Buffer 0 is drawn and left unused, so the next one has index 1, which a zeroed dwUser could
    // not pass for.
    channel.GetFreeBuffer();
    CKzWaveBuffer* buffer = channel.GetFreeBuffer();
    // 1000 bytes are asked for and 320 are queued: the excess is dropped without an error.
    ASSERT_EQ(0u, channel.WriteBuffer(buffer, 1000, 0));
    EXPECT_EQ(320u, buffer->m_header.dwBufferLength);
    EXPECT_EQ(reinterpret_cast<LPSTR>(buffer->m_data), buffer->m_header.lpData);
    EXPECT_EQ(1u, buffer->m_header.dwUser) << "its own ring index";
    EXPECT_FALSE(buffer->IsFree());
    EXPECT_EQ(KZ_WAVE_ERROR, channel.WriteBuffer(nullptr, 320, 0));
}

// The channel already holds device 0 when the second open fails, so the old device must be
// released too and not kept as a fallback.
TEST(KzAudioPlayChannel, FailedOpenLeavesTheChannelClosed)
{
    TestPlayChannel channel;
    Configure(channel, 320);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, channel.OpenDevice(50));
    EXPECT_EQ(KZ_CHANNEL_CLOSED, channel.GetState());
    EXPECT_EQ(-1, channel.GetDeviceID());
    EXPECT_EQ(nullptr, channel.Handle());
}

TEST(KzAudioPlayChannel, LastSampleComesFromTheBufferBeforeTheRingIndex)
{
    TestPlayChannel channel;
    channel.SetBufferLength(320);
    // Drawing a buffer moves the ring index even if nothing is written, so 32 draws bring it round
    // to 0 again.
    for (unsigned i = 0; i < 32; ++i)
        ASSERT_NE(nullptr, channel.GetFreeBuffer());
    ASSERT_EQ(0u, channel.Index());
    const int16_t samples[] = {-2, 1234, -31000};
    CKzWaveBuffer& last = channel.BufferAt(31);
    // The four bytes put -2 at offset 316 and 1234 at 318, the last sample of 320 bytes. Reading
    // one sample too early would give -2.
    std::memcpy(last.m_data + 316, samples, 4);
    std::memcpy(channel.BufferAt(0).m_data + 318, &samples[2], 2);
    // With the index at 0 the buffer before it is number 31, so this checks the step back across
    // the end of the ring.
    EXPECT_EQ(1234, channel.GetLastSample());
    // Moves the index to 1, which makes buffer 0 the one before it, with -31000 at its end.
    channel.GetFreeBuffer();
    EXPECT_EQ(-31000, channel.GetLastSample());
}

// A device that keeps its buffers (paused here) makes the wait give up; the
// channel must take every buffer back before any of them is reused.
TEST(KzAudioPlayChannel, WaitOnAStuckDeviceGivesUpAndTakesEveryBufferBack)
{
    TestPlayChannel channel;
    Configure(channel, 320);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    waveOutPause(channel.Handle());
    // The paused device returns nothing, so GetFreeBuffer runs dry and gives null once all 32
    // buffers are queued.
    while (CKzWaveBuffer* buffer = channel.GetFreeBuffer())
        ASSERT_EQ(0u, channel.WriteBuffer(buffer, 320, 0));
    ASSERT_EQ(0u, FreeCount(channel));

    EXPECT_EQ(nullptr, channel.WaitFreeBuffer());
    EXPECT_EQ(32u, FreeCount(channel));
    // After giving up the channel is open and no longer running, and its ring starts again at
    // buffer 0. The device needs no new OpenDevice before the next write.
    EXPECT_EQ(KZ_CHANNEL_OPEN, channel.GetState());
    CKzWaveBuffer* buffer = channel.GetFreeBuffer();
    EXPECT_EQ(&channel.BufferAt(0), buffer);
    EXPECT_EQ(0u, channel.WriteBuffer(buffer, 320, 0));
}

// The length is the size of each ring buffer, while asked is how many bytes the caller wants from
// it.
struct ReleaseCase {
    uint32_t length;
    uint32_t asked;
    unsigned released;  // what ReleaseRecordedBuffer returns
};

void PrintTo(const ReleaseCase& c, std::ostream* out)
{
    *out << c.asked << " of " << c.length << " bytes";
}

class RecordReleaseTest : public ::testing::TestWithParam<ReleaseCase>
{
};

// Asking for 320 of 480 bytes leaves the buffer in use: release answers 0, the index stays, and
// the next request gets the same data. Since the ring starts at 0, the expected answer also serves
// as the expected index.
TEST_P(RecordReleaseTest, OnlyAWholeBufferIsHandedBack)
{
    const ReleaseCase& c = GetParam();
    TestRecordChannel channel;
    Configure(channel, c.length);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    // The first request also starts the recording, so no separate StartRecording call is needed.
    uint8_t* first = channel.GetRecordedBuffer(c.asked);
    ASSERT_EQ(channel.BufferAt(0).m_data, first);
    EXPECT_EQ(KZ_CHANNEL_RUNNING, channel.GetState());
    EXPECT_EQ(c.released, channel.ReleaseRecordedBuffer());
    EXPECT_EQ(c.released, channel.Index());
    EXPECT_EQ(channel.BufferAt(c.released).m_data, channel.GetRecordedBuffer(c.asked));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordReleaseTest,
                         ::testing::Values(ReleaseCase{320, 320, 1}, ReleaseCase{480, 320, 0},
                                           ReleaseCase{480, 480, 1}));

TEST(KzAudioRecordChannel, RecordsRoundsOfTheRing)
{
    TestRecordChannel channel;
    Configure(channel, 320);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    for (int i = 0; i < 70; ++i) {
        ASSERT_NE(nullptr, channel.GetRecordedBuffer(320)) << "buffer " << i;
        // The index has to be read before the release, which moves it on to the next buffer.
        EXPECT_EQ(320u, channel.BufferAt(channel.Index()).m_header.dwBytesRecorded);
        channel.ReleaseRecordedBuffer();
    }
    // Two full rounds take 64 of the 70 buffers, which leaves the index at 6.
    EXPECT_EQ(70u % 32, channel.Index());
}

TEST(KzAudioRecordChannel, NothingIsRecordedWithoutAnOpenDevice)
{
    TestRecordChannel channel;
    Configure(channel, 320);
    // A configured channel without a device answers null at once instead of waiting for data that
    // cannot come.
    EXPECT_EQ(nullptr, channel.GetRecordedBuffer(320));
    EXPECT_EQ(0, channel.StartRecording());
    EXPECT_EQ(KZ_WAVE_ERROR, channel.RecordWaveBuffer(&channel.BufferAt(0)));

    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    EXPECT_EQ(nullptr, channel.GetRecordedBuffer(0));
    EXPECT_EQ(KZ_CHANNEL_OPEN, channel.GetState()) << "asking for nothing starts nothing";
    ASSERT_NE(nullptr, channel.GetRecordedBuffer(320));
    channel.CloseDevice();
    // A record channel is back in the open state after closing, where a play channel reports
    // closed. The device ID and the handle are what tell that no device is left.
    EXPECT_EQ(KZ_CHANNEL_OPEN, channel.GetState());
    EXPECT_EQ(-1, channel.GetDeviceID());
    EXPECT_EQ(nullptr, channel.Handle());
    EXPECT_EQ(0, channel.StartRecording());
    EXPECT_EQ(nullptr, channel.GetRecordedBuffer(320));
}

// A header the device lost (neither queued nor done) while the one before it
// came back: the channel restarts the ring instead of queueing headers the
// device may still hold, and recording goes on.
TEST(KzAudioRecordChannel, LostBufferRestartsTheRing)
{
    TestRecordChannel channel;
    Configure(channel, 320);
    ASSERT_EQ(MMSYSERR_NOERROR, channel.OpenDevice(0));
    // Five buffers are taken and released, so the index stands at 5 and the ring is under way when
    // the header is lost.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(nullptr, channel.GetRecordedBuffer(320));
        channel.ReleaseRecordedBuffer();
    }
    // Let the device fill what it holds, then stop it with every buffer back.
    for (int wait = 0; wait < 100 && FreeCount(channel) < 32; ++wait)
        Sleep(20);
    // All headers must be back before one is edited, or the device could still set its done flag
    // again. The wait above lasts at most 100 times 20 ms, which is 2 seconds.
    waveInStop(channel.Handle());
    ASSERT_EQ(32u, FreeCount(channel));
    CKzWaveBuffer& lost = channel.BufferAt(channel.Index());
    // Clearing only the done flag leaves a header that is neither finished nor queued, while
    // buffer 4 before it still counts as done.
    lost.m_header.dwFlags &= ~WHDR_DONE;

    EXPECT_EQ(channel.BufferAt(0).m_data, channel.GetRecordedBuffer(320));
    EXPECT_EQ(0u, channel.Index());
    // 40 buffers are one full round and eight more, so every header must have been queued properly
    // again, not just those near the start.
    for (int i = 0; i < 40; ++i) {
        ASSERT_NE(nullptr, channel.GetRecordedBuffer(320)) << "buffer " << i << " after the restart";
        channel.ReleaseRecordedBuffer();
    }
}

} // namespace
