// The mixer-line control over the system's mixers. Under Wine with the ALSA
// null device there are two: the wave-out device's (a speaker destination
// over one wave-out source) and the wave-in device's (a wave-in destination
// over one microphone source, chosen by a mute control). Wine posts no
// change messages and its source controls read 0, so those paths are tested
// over the scripted mixer instead.
#include "MixerTestSupport.h"

#include <gtest/gtest.h>

namespace {

DWORD ComponentOf(HMIXER mixer, DWORD lineId)
{
    MIXERLINEW line = {};
    line.cbStruct = sizeof line;
    line.dwLineID = lineId;
    if (mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                          MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) != MMSYSERR_NOERROR)
        return 0xFFFFFFFF;
    return line.dwComponentType;
}

// The first channel's value of a control, as the system reads it.
DWORD SystemValue(HMIXER mixer, DWORD control)
{
    DWORD value = 0xFFFFFFFF;
    MIXERCONTROLDETAILS details = {};
    details.cbStruct = sizeof details;
    details.dwControlID = control;
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer), &details,
                            MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    return value;
}

class WinmmMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(MMSYSERR_NOERROR, mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(0)), &playbackId,
                                               MIXER_OBJECTF_WAVEOUT));
        ASSERT_EQ(MMSYSERR_NOERROR, mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(0)), &recordId,
                                               MIXER_OBJECTF_WAVEIN));
        window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window);
        mixer.SetSink(&sink, nullptr);
        ASSERT_EQ(1, mixer.iniMixerOnRecord(recordId, window));
        ASSERT_EQ(1, mixer.iniMixerOnPlayback(playbackId, window));
    }
    void TearDown() override
    {
        mixer.Close();
        DestroyWindow(window);
    }

    UINT playbackId = 0, recordId = 0;
    HWND window = nullptr;
    CMixerControl mixer;
    RecordingSink sink;
};

TEST_F(WinmmMixerTest, FindsTheLinesOfBothSystemMixers)
{
    EXPECT_NE(playbackId, recordId);
    EXPECT_EQ(static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS),
              ComponentOf(mixer.m_hPlaybackMixer, mixer.m_dwSpeaker_ID));
    EXPECT_EQ(static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT),
              ComponentOf(mixer.m_hPlaybackMixer, mixer.m_dwWaveout_ID));
    EXPECT_EQ(static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_WAVEIN),
              ComponentOf(mixer.m_hRecordMixer, mixer.m_dwWavein_ID));
    EXPECT_EQ(static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE),
              ComponentOf(mixer.m_hRecordMixer, mixer.m_dwMicrophone_ID));
    EXPECT_EQ(MIXER_LINE_NONE, mixer.m_dwMicOnSpeakers_ID);
    // One input, chosen by mute controls: no current record line.
    EXPECT_EQ(MIXER_LINE_NONE, mixer.m_dwCurrentRecordLineID);
    EXPECT_EQ(std::vector<std::string>{"RecordLineType 1"}, sink.calls);
}

TEST_F(WinmmMixerTest, SpeakerLineVolumeAndMuteGoToTheSystem)
{
    HMIXER playback = mixer.m_hPlaybackMixer;
    const int volume = mixer.GetLineVolume(playback, mixer.m_dwSpeaker_ID);
    const int mute = mixer.GetLineMute(playback, mixer.m_dwSpeaker_ID);
    ASSERT_NE(-1, volume);
    ASSERT_NE(-1, mute);

    // Wine keeps a line's volume as a float level: read back, 30000 may come
    // out one lower (the 32-bit build truncates 29999.9993). The line reads
    // what the system holds.
    EXPECT_EQ(1, mixer.SetLineVolume(playback, mixer.m_dwSpeaker_ID, 30000));
    HMIXER found = nullptr;
    DWORD control = 0;
    ASSERT_EQ(1, mixer.GetControl(MIXER_CONTROL_SPEAKER, 0, &found, &control));
    EXPECT_EQ(playback, found);
    const DWORD held = SystemValue(playback, control);
    EXPECT_NEAR(30000.0, held, 1.0);
    EXPECT_EQ(static_cast<int>(held), mixer.GetLineVolume(playback, mixer.m_dwSpeaker_ID));
    EXPECT_EQ(1, mixer.SetLineMute(playback, mixer.m_dwSpeaker_ID, 1));

    // What the control names is what the system reads.
    ASSERT_EQ(1, mixer.GetControl(MIXER_CONTROL_SPEAKER, 1, &found, &control));
    EXPECT_EQ(playback, found);
    EXPECT_EQ(1u, SystemValue(playback, control));

    // Setting the lines up unmutes the speaker.
    EXPECT_EQ(1, mixer.InitLineStates());
    EXPECT_EQ(0, mixer.GetLineMute(playback, mixer.m_dwSpeaker_ID));

    mixer.SetLineVolume(playback, mixer.m_dwSpeaker_ID, static_cast<DWORD>(volume));
    mixer.SetLineMute(playback, mixer.m_dwSpeaker_ID, static_cast<DWORD>(mute));
}

TEST_F(WinmmMixerTest, CloseThenReopen)
{
    EXPECT_EQ(1, mixer.Close());
    EXPECT_EQ(nullptr, mixer.m_hPlaybackMixer);
    EXPECT_EQ(nullptr, mixer.m_hRecordMixer);
    EXPECT_EQ(1, mixer.iniMixerOnPlayback(playbackId, window));
    EXPECT_NE(-1, mixer.GetLineVolume(mixer.m_hPlaybackMixer, mixer.m_dwSpeaker_ID));
}

} // namespace
