// The mixer-line control over scripted sound cards: which lines it finds,
// how it sets them up, turns slider positions into line values, mutes and
// selects, and what it reports when a control changes elsewhere.
#include "MixerTestSupport.h"
#include "TraceCapture.h"
#include "WindowSupport.h"

#include <gtest/gtest.h>

namespace {

// The ID expected wherever a search finds no line.
constexpr DWORD kNone = MIXER_LINE_NONE;

DWORD Destination(DWORD index)
{
    // A destination's ID has 0xFFFF in its high word, so Destination(0) is 0xFFFF0000, which the
    // trace prints as the signed number -65536.
    return 0xFFFF0000 | index;
}

DWORD Source(DWORD destination, DWORD index)
{
    // A source's ID carries its destination in the high word and its own index in the low word:
    // Source(0, 1) is 1 and Source(1, 0) is 65536. The numbers repeat from card to card, so an ID
    // means something only together with its mixer.
    return destination << 16 | index;
}

struct LineSpec {
    DWORD type;
    const wchar_t* name;
};
// The position in the list is the index: the expected IDs in the tables count on destinations and
// sources being added in the order written here.
struct DestinationSpec {
    DWORD type;
    const wchar_t* name;
    std::vector<LineSpec> sources;
};

// A card made only of lines, each with a volume control.
UINT BuildLines(ScriptedMixerApi& api, const std::vector<DestinationSpec>& destinations)
{
    // Each destination is added before its sources, because AddSource needs the ID that
    // AddDestination returns. A card with two destinations thus numbers the first source of the
    // second one Source(1, 0).
    UINT device = api.AddDevice();
    for (const DestinationSpec& d : destinations) {
        DWORD destination = api.AddDestination(device, d.type, d.name);
        api.AddVolume(device, destination, 65535);
        for (const LineSpec& s : d.sources)
            api.AddVolume(device, api.AddSource(device, destination, s.type, s.name), 65535);
    }
    return device;
}

// The mixer is built with the address of api, so api has to be declared before it. That way it
// exists when the mixer is constructed and outlives it. Tests that run a table of cards build
// their own pair in each round instead.
class MixerControlTest : public ::testing::Test
{
protected:
    void OpenBoth(UINT playback, UINT record)
    {
        // The sink is set before either side opens, so that nothing reported while opening is
        // lost. An ASSERT that fails here leaves only this helper, and the calling test carries
        // on.
        ASSERT_EQ(1, mixer.SetSink(&sink, nullptr));
        ASSERT_EQ(1, mixer.iniMixerOnRecord(record, nullptr));
        ASSERT_EQ(1, mixer.iniMixerOnPlayback(playback, nullptr));
    }

    ScriptedMixerApi api;
    CMixerControl mixer{&api};
    RecordingSink sink;
};

// The first wave-out or microphone found is taken, and a later one replaces it only if its name
// fits better. With "SW Synth", "Wave" and "wave 2" the second wins and then holds against the
// third. Microphones have two steps: "Mic" beats an unrelated name, and "Microphone" beats "Mic".
// A single line is taken whatever it is called, as "Output" shows.
TEST_F(MixerControlTest, PlaybackFindsSpeakerWaveOutAndMonitoredMicrophone)
{
    const DWORD spk = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    const DWORD wave = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    const DWORD mic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    struct Case {
        const char* what;
        std::vector<DestinationSpec> card;
        DWORD speaker, waveOut, micOnSpeakers;
    } cases[] = {
        {"speakers with wave-out and microphone",
         {{spk, L"Master Volume", {{wave, L"Wave"}, {mic, L"Mic Volume"}}}},
         Destination(0), Source(0, 0), Source(0, 1)},
        {"headphones count as speakers",
         {{MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, L"Headphones", {{wave, L"Output"}}}},
         Destination(0), Source(0, 0), kNone},
        {"only destination 0 can be the speaker line; later ones still give their sources",
         {{MIXERLINE_COMPONENTTYPE_DST_LINE, L"Line Out", {{wave, L"Wave"}}},
          {spk, L"Master Volume", {{wave, L"Output"}, {mic, L"Mic"}}}},
         kNone, Source(1, 0), Source(1, 1)},
        {"a later wave-out named after the wave device wins",
         {{spk, L"Master", {{wave, L"SW Synth"}, {wave, L"Wave"}, {wave, L"wave 2"}}}},
         Destination(0), Source(0, 1), kNone},
        {"the first wave-out named after the wave device stays",
         {{spk, L"Master", {{wave, L"Wave"}, {wave, L"wave 2"}}}},
         Destination(0), Source(0, 0), kNone},
        {"a microphone named Mic replaces an unnamed first one",
         {{spk, L"Master", {{mic, L"Aux In"}, {mic, L"Mic Volume"}, {mic, L"mic 3"}}}},
         Destination(0), kNone, Source(0, 1)},
        {"a Microphone name replaces a Mic name",
         {{spk, L"Master", {{mic, L"Mic Boost"}, {mic, L"Front Microphone"}}}},
         Destination(0), kNone, Source(0, 1)},
        {"a Microphone name is kept",
         {{spk, L"Master", {{mic, L"Microphone"}, {mic, L"Mic 2"}}}},
         Destination(0), kNone, Source(0, 0)},
        {"sources of other destinations are not the speaker's",
         {{MIXERLINE_COMPONENTTYPE_DST_MONITOR, L"Monitor", {{wave, L"Wave"}, {mic, L"Mic"}}}},
         kNone, kNone, kNone},
    };
    // Each card gets a fresh API and control, so no line or ID from one case can satisfy the next.
    // The description is printed on failure, since the IDs alone don't tell which card was in use.
    for (const Case& c : cases) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        UINT device = BuildLines(cardApi, c.card);
        EXPECT_EQ(1, control.iniMixerOnPlayback(device, nullptr)) << c.what;
        EXPECT_EQ(c.speaker, control.m_dwSpeaker_ID) << c.what;
        EXPECT_EQ(c.waveOut, control.m_dwWaveout_ID) << c.what;
        EXPECT_EQ(c.micOnSpeakers, control.m_dwMicOnSpeakers_ID) << c.what;
    }
}

// The wave input and the microphone are chosen separately. With "Capture", "Record" and "Recording
// 2" the wave input ends at destination 2, while the microphone stays the one found under
// destination 1. A line input serves when there is no microphone, but a CD input does not. Unlike
// on the playback side, a "Microphone" under a later wave input does not displace an earlier
// "Mic".
TEST_F(MixerControlTest, RecordFindsWaveInAndItsMicrophone)
{
    const DWORD in = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    const DWORD mic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    const DWORD line = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    const DWORD cd = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    struct Case {
        const char* what;
        std::vector<DestinationSpec> card;
        DWORD waveIn, microphone;
    } cases[] = {
        {"wave input with a microphone", {{in, L"Recording Control", {{line, L"Line In"}, {mic, L"Mic Volume"}}}},
         Destination(0), Source(0, 1)},
        {"without a microphone the line input stands in", {{in, L"Capture", {{cd, L"CD"}, {line, L"Line In"}}}},
         Destination(0), Source(0, 1)},
        {"a microphone after the line input takes over", {{in, L"Capture", {{line, L"Line In"}, {mic, L"Mic"}}}},
         Destination(0), Source(0, 1)},
        {"a line input after the microphone does not", {{in, L"Capture", {{mic, L"Mic"}, {line, L"Line In"}}}},
         Destination(0), Source(0, 0)},
        {"a later wave input named for recording wins",
         {{in, L"Capture", {}}, {in, L"Record", {{mic, L"Mic"}}}, {in, L"Recording 2", {}}},
         Destination(2), Source(1, 0)},
        {"the first wave input named for recording stays",
         {{in, L"Recording", {{mic, L"Mic"}}}, {in, L"record 2", {{mic, L"Microphone"}}}},
         Destination(0), Source(0, 0)},
        {"no wave input", {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master", {{mic, L"Mic"}}}}, kNone, kNone},
    };
    for (const Case& c : cases) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        UINT device = BuildLines(cardApi, c.card);
        EXPECT_EQ(1, control.iniMixerOnRecord(device, nullptr)) << c.what;
        EXPECT_EQ(c.waveIn, control.m_dwWavein_ID) << c.what;
        EXPECT_EQ(c.microphone, control.m_dwMicrophone_ID) << c.what;
    }
}

TEST_F(MixerControlTest, UnreadableDestinationIsSkipped)
{
    UINT device = BuildLines(api, {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master", {}},
                                   {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master 2",
                                    {{MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, L"Wave"}}}});
    // The failure is limited to destination 0, so the search goes on and still finds the wave-out
    // under destination 1. The speaker stays unknown even though destination 1 is of the speaker
    // type, because only destination 0 can fill that place.
    api.Fail(ScriptedMixerApi::LINE_INFO, Destination(0));
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(device, nullptr));
    EXPECT_EQ(kNone, mixer.m_dwSpeaker_ID);
    EXPECT_EQ(Source(1, 0), mixer.m_dwWaveout_ID);
}

TEST_F(MixerControlTest, AMixerThatCannotBeOpenedLeavesItsSideUnknown)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    OpenBoth(speakers.device, record.device);
    api.Fail(ScriptedMixerApi::OPEN);
    // Both handles are cleared by hand, so the next two calls start with no old mixer to close.
    // The line IDs still hold what the first opening found, which is why the loop below shows that
    // a failed opening resets them.
    mixer.m_hPlaybackMixer = nullptr;
    mixer.m_hRecordMixer = nullptr;

    EXPECT_EQ(0, mixer.iniMixerOnPlayback(speakers.device, nullptr));
    EXPECT_EQ(0, mixer.iniMixerOnRecord(record.device, nullptr));
    EXPECT_EQ(nullptr, mixer.m_hPlaybackMixer);
    EXPECT_EQ(nullptr, mixer.m_hRecordMixer);
    for (DWORD id : {mixer.m_dwSpeaker_ID, mixer.m_dwWaveout_ID, mixer.m_dwMicOnSpeakers_ID, mixer.m_dwWavein_ID,
                     mixer.m_dwMicrophone_ID, mixer.m_dwCurrentRecordLineID})
        EXPECT_EQ(kNone, id);
    // Without a mixer the setters answer 0, but reading a line answers -1, because 0 is a valid
    // volume.
    EXPECT_EQ(0, mixer.SetVolume(MIXER_VOLUME_SPEAKER, 100, 50));
    EXPECT_EQ(0, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, 50));
    EXPECT_EQ(-1, mixer.GetLineVolume(mixer.m_hPlaybackMixer, speakers.speaker));
}

TEST_F(MixerControlTest, OpeningTracesTheLinesFound)
{
    // The capture has to exist before the mixers open, since the lines are traced during opening.
    // The IDs are printed as signed numbers: -65536 is destination 0, and the microphone's 2 means
    // the third source of the record card.
    TraceCapture trace;
    SpeakerCard speakers = MakeSpeakerCard(api);
    RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    OpenBoth(speakers.device, record.device);
    EXPECT_TRUE(trace.Contains("CMixerControl::iniMixerOnPlayback m_dwSpeaker_ID -65536,m_dwWaveout_ID 0"));
    EXPECT_TRUE(trace.Contains("CMixerControl::iniMixerOnRecord m_dwWavein_ID -65536, m_dwMicrophone_ID 2"));
}

// Everything starts the wrong way round: both mutes are on, and the selection has the CD and the
// microphone chosen but not wave-out. Afterwards wave-out is the only item chosen, and the
// monitored microphone's volume is 0, so the user does not hear their own voice from the speakers.
TEST_F(MixerControlTest, InitLineStatesUnmutesAndSelectsWaveOutAndSilencesTheMonitoredMicrophone)
{
    SpeakerCard card = MakeSpeakerCard(api);
    api.SetValue(card.device, card.speakerMute, 1);
    api.SetValue(card.device, card.waveOutMute, 1);
    DWORD selection = api.AddSelection(card.device, card.speaker, MIXERCONTROL_CONTROLTYPE_MIXER,
                                       {card.cd, card.waveOut, card.mic}, {1, 0, 1});
    RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    OpenBoth(card.device, record.device);

    EXPECT_EQ(1, mixer.InitLineStates());
    EXPECT_EQ(0u, api.Value(card.device, card.speakerMute));
    EXPECT_EQ(0u, api.Value(card.device, card.waveOutMute));
    EXPECT_EQ((std::vector<DWORD>{0, 1, 0}), api.Items(card.device, selection));
    EXPECT_EQ(0u, api.Value(card.device, card.micVolume));
}

// Two equal readings alone don't prove a link, so InitLineStates writes the first volume and looks
// whether the second follows. Different readings already settle the question, and then nothing is
// written. The last two checks make sure that a trial write is undone and both volumes end where
// they began.
TEST_F(MixerControlTest, LinkTestFindsLinesThatShareOneVolumeAndKeepsTheUsersVolume)
{
    struct Case {
        const char* what;
        DWORD first, second;
        bool shared;
        int linked;
        bool written;
    } cases[] = {
        {"independent lines that read alike", 65535, 65535, false, 0, true},
        {"one volume under two names", 40000, 40000, true, 1, true},
        {"lines that read differently are independent", 40000, 30000, false, 0, false},
    };
    for (const Case& c : cases) {
        for (bool playbackSide : {true, false}) {
            ScriptedMixerApi cardApi;
            CMixerControl control(&cardApi);
            SpeakerCard speakers = MakeSpeakerCard(cardApi, c.first, c.second);
            RecordCard record = MakeRecordCard(cardApi, MIXERCONTROL_CONTROLTYPE_MIXER, {0, 0, 1});
            // The record card gets the same pair of values as the speaker card, so one table
            // serves both sides. Only the side under test has its two controls joined by
            // ShareValue.
            cardApi.SetValue(record.device, record.waveInVolume, c.first);
            cardApi.SetValue(record.device, record.micVolume, c.second);
            UINT device = playbackSide ? speakers.device : record.device;
            DWORD first = playbackSide ? speakers.speakerVolume : record.waveInVolume;
            DWORD second = playbackSide ? speakers.waveOutVolume : record.micVolume;
            if (c.shared)
                cardApi.ShareValue(device, first, second);
            control.iniMixerOnPlayback(speakers.device, nullptr);
            control.iniMixerOnRecord(record.device, nullptr);
            // Writes made while the cards were built or opened are dropped here, so a write
            // counted below comes from InitLineStates.
            cardApi.ClearWrites();

            control.InitLineStates();
            const std::string where = std::string(c.what) + (playbackSide ? " (playback)" : " (record)");
            EXPECT_EQ(c.linked, playbackSide ? control.m_bPlaybackVolumesLinked : control.m_bRecordVolumesLinked)
                << where;
            EXPECT_EQ(c.written, !cardApi.WritesTo(device, first).empty()) << where;
            EXPECT_EQ(c.first, cardApi.Value(device, first)) << where;
            EXPECT_EQ(c.second, cardApi.Value(device, second)) << where;
        }
    }
}

// The speaker and wave-out lines multiply, so their product has to meet T, the slider's share of
// 2^32. At half way T is 0x80000000. With wave-out at 32768 the speaker would need 65536, is held
// to 65535, and wave-out is set to T / 65535 = 32768. With wave-out at 65535 the speaker gets
// 32768 and wave-out is left alone. At 1 percent with wave-out at 0, T / 65535 gives 655.
TEST_F(MixerControlTest, SpeakerSliderSharesItsVolumeWithAnIndependentWaveOutLine)
{
    constexpr DWORD kNoControl = 0xFFFFFFFF;
    struct Case {
        const char* what;
        DWORD waveOut; // kNoControl: the wave-out line has no volume control
        bool linked;
        int range, position;
        DWORD speaker;
        std::vector<DWORD> waveOutWrites;
    } cases[] = {
        {"half way, wave-out at half: the speaker line is limited, wave-out takes the rest", 32768, false, 100, 50,
         65535, {32768}},
        {"half way, wave-out full: the speaker line alone", 65535, false, 100, 50, 32768, {}},
        {"at the top, wave-out full: T / 65535 is held to what a line holds", 65535, false, 100, 100, 65535, {65535}},
        {"at the bottom both lines go to 0", 30000, false, 100, 0, 0, {0}},
        {"wave-out at 0 counts as 1", 0, false, 100, 1, 65535, {655}},
        {"linked lines take the slider's share", 20000, true, 100, 50, 32768, {}},
        {"without a wave-out volume the slider's share", kNoControl, false, 100, 50, 32768, {}},
        {"another range", 65535, false, 200, 50, 16384, {}},
    };
    for (const Case& c : cases) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        UINT device = cardApi.AddDevice();
        DWORD speaker = cardApi.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master");
        DWORD waveOut = cardApi.AddSource(device, speaker, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, L"Wave");
        // The speaker starts at 12345, a value that no case expects, so a slider that wrote
        // nothing would fail in each case.
        DWORD speakerVolume = cardApi.AddVolume(device, speaker, 12345);
        DWORD waveOutVolume = kNoControl;
        if (c.waveOut != kNoControl)
            waveOutVolume = cardApi.AddVolume(device, waveOut, c.waveOut);
        control.iniMixerOnPlayback(device, nullptr);
        // The link flag is set directly instead of by InitLineStates, so the case decides it and
        // no trial writes mix with those counted below.
        control.m_bPlaybackVolumesLinked = c.linked;
        cardApi.ClearWrites();

        EXPECT_EQ(1, control.SetVolume(MIXER_VOLUME_SPEAKER, c.range, c.position)) << c.what;
        EXPECT_EQ(c.speaker, cardApi.Value(device, speakerVolume)) << c.what;
        std::vector<DWORD> writes;
        // The final value would not tell an untouched wave-out line from one written with the same
        // value, so the writes themselves are compared. A card without a wave-out volume has none
        // to find under kNoControl.
        for (const auto& write : cardApi.WritesTo(device, waveOutVolume))
            writes.push_back(write.values[0]);
        EXPECT_EQ(c.waveOutWrites, writes) << c.what;
    }
}

// On a multiplexer the chosen input is the one heard, so the slider has to move that line and not
// the microphone by default. Here the first item, the line input, is chosen, and opening the
// record side already makes it the current record line.
TEST_F(MixerControlTest, MicrophoneSliderDrivesTheSelectedInput)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    RecordCard mux = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0});
    OpenBoth(speakers.device, mux.device);
    ASSERT_EQ(mux.line, mixer.m_dwCurrentRecordLineID);
    api.ClearWrites();

    // Wave-in at 50000 is independent of the line input: the product rule.
    EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, 50));
    EXPECT_EQ(0x80000000u / 50000u, api.Value(mux.device, mux.lineVolume));
    EXPECT_TRUE(api.WritesTo(mux.device, mux.micVolume).empty());
    EXPECT_TRUE(api.WritesTo(mux.device, mux.waveInVolume).empty());

    // Without a multiplexer the microphone line is the record line.
    RecordCard mixerCard = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MIXER, {1, 0, 1});
    // Opening the record side again replaces the multiplexer card. A mixer-type selection can have
    // several inputs on at once, as it has here, so there is no single current line. The volumes
    // are marked as linked, so the slider's plain share applies: 25 percent of 65536 is 16384. The
    // line input keeps its 13107 although it is switched on.
    ASSERT_EQ(1, mixer.iniMixerOnRecord(mixerCard.device, nullptr));
    EXPECT_EQ(kNone, mixer.m_dwCurrentRecordLineID);
    mixer.m_bRecordVolumesLinked = 1;
    EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, 25));
    EXPECT_EQ(16384u, api.Value(mixerCard.device, mixerCard.micVolume));
    EXPECT_EQ(13107u, api.Value(mixerCard.device, mixerCard.lineVolume));
}

TEST_F(MixerControlTest, RecordLineWithoutVolumeControlSetsTheWaveInLine)
{
    for (bool waveInHasVolume : {true, false}) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        UINT device = cardApi.AddDevice();
        DWORD waveIn = cardApi.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
        // The microphone gets no volume control, so the slider has to use the wave-in line above
        // it. With no other line to multiply with, half way is simply 32768. If wave-in has no
        // volume either, SetVolume answers 0.
        cardApi.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic");
        DWORD volume = waveInHasVolume ? cardApi.AddVolume(device, waveIn, 1000) : 0;
        control.iniMixerOnRecord(device, nullptr);

        EXPECT_EQ(waveInHasVolume ? 1 : 0, control.SetVolume(MIXER_VOLUME_RECORD, 100, 50));
        if (waveInHasVolume) {
            EXPECT_EQ(32768u, cardApi.Value(device, volume));
        }
    }
    EXPECT_EQ(0, mixer.SetVolume(2, 100, 50));
}

// The speaker and wave-out lines have mute controls of their own, while this record card can only
// be silenced through its multiplexer. Unmuting therefore chooses the microphone, and muting moves
// the choice elsewhere. An item can only be matched to a line after its text has been read, which
// is what the last part takes away.
TEST_F(MixerControlTest, SetMuteUsesTheLinesMuteControlOrItsSelection)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    RecordCard mux = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0});
    OpenBoth(speakers.device, mux.device);

    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_SPEAKER, 1));
    EXPECT_EQ(1u, api.Value(speakers.device, speakers.speakerMute));
    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEOUT, 1));
    EXPECT_EQ(1u, api.Value(speakers.device, speakers.waveOutMute));
    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEOUT, 0));
    EXPECT_EQ(0u, api.Value(speakers.device, speakers.waveOutMute));

    // Wave-in has no mute control: muting selects something else than the
    // microphone (the first item, since the last one is the microphone).
    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEIN, 0));
    EXPECT_EQ((std::vector<DWORD>{0, 0, 1}), api.Items(mux.device, mux.selection));
    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEIN, 1));
    EXPECT_EQ((std::vector<DWORD>{1, 0, 0}), api.Items(mux.device, mux.selection));

    // Item texts that cannot be read: the values go back as they were.
    api.SetItems(mux.device, mux.selection, {0, 1, 0});
    api.Fail(ScriptedMixerApi::GET_TEXTS);
    api.ClearWrites();
    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEIN, 0));
    ASSERT_EQ(1u, api.WritesTo(mux.device, mux.selection).size());
    EXPECT_EQ((std::vector<DWORD>{0, 1, 0}), api.Items(mux.device, mux.selection));
}

// The microphone comes first here, so the last item, the line input, can be taken when muting. The
// two items that were on are both switched off, although a mixer-type selection would allow
// several.
TEST_F(MixerControlTest, SetMuteSelectsTheLastItemUnlessItIsTheMicrophone)
{
    UINT device = api.AddDevice();
    DWORD waveIn = api.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    DWORD mic = api.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic");
    DWORD cd = api.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, L"CD");
    DWORD line = api.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_LINE, L"Line");
    DWORD selection = api.AddSelection(device, waveIn, MIXERCONTROL_CONTROLTYPE_MIXER, {mic, cd, line}, {1, 1, 0});
    ASSERT_EQ(1, mixer.iniMixerOnRecord(device, nullptr));

    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEIN, 1));
    EXPECT_EQ((std::vector<DWORD>{0, 0, 1}), api.Items(device, selection));
}

// This wave input has neither a mute nor a selection control. The line input is added first and
// has a mute as well, so the test shows that the microphone's mute is picked by its line and not
// by coming first.
TEST_F(MixerControlTest, SetMuteFallsBackToTheMicrophoneSourcesMuteControl)
{
    UINT device = api.AddDevice();
    DWORD waveIn = api.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    DWORD line = api.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_LINE, L"Line");
    DWORD mic = api.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic");
    DWORD lineMute = api.AddMute(device, line, 0);
    DWORD micMute = api.AddMute(device, mic, 0);
    ASSERT_EQ(1, mixer.iniMixerOnRecord(device, nullptr));

    EXPECT_EQ(1, mixer.SetMute(MIXER_LINE_WAVEIN, 1));
    EXPECT_EQ(1u, api.Value(device, micMute));
    EXPECT_EQ(0u, api.Value(device, lineMute));
    // The speaker line has no such fallback.
    SpeakerCard bare = {};
    // A card with nothing but a speaker line: no mute, no selection and no sources. SetMute has to
    // answer 0 here.
    bare.device = api.AddDevice();
    bare.speaker = api.AddDestination(bare.device, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master");
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(bare.device, nullptr));
    EXPECT_EQ(0, mixer.SetMute(MIXER_LINE_SPEAKER, 1));
}

// With exclude at 0 the line's own input is chosen: wave-out for the speakers, the microphone for
// wave-in. With exclude at 1 the last item is taken, unless it is the microphone or the line's own
// input, and then the first one is.
TEST_F(MixerControlTest, SelectSourcePicksTheLinesOwnInputOrAnotherOne)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    DWORD playSelection = api.AddSelection(speakers.device, speakers.speaker, MIXERCONTROL_CONTROLTYPE_MIXER,
                                           {speakers.cd, speakers.waveOut, speakers.mic}, {1, 0, 0});
    RecordCard mux = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0});
    OpenBoth(speakers.device, mux.device);

    struct Case {
        int kind, exclude;
        UINT device;
        DWORD control;
        std::vector<DWORD> items;
    } cases[] = {
        {MIXER_LINE_SPEAKER, 0, speakers.device, playSelection, {0, 1, 0}},
        {MIXER_LINE_SPEAKER, 1, speakers.device, playSelection, {1, 0, 0}}, // last is the microphone
        {MIXER_LINE_WAVEIN, 0, mux.device, mux.selection, {0, 0, 1}},
        {MIXER_LINE_WAVEIN, 1, mux.device, mux.selection, {1, 0, 0}},
    };
    // The rows build on each other: each starts from the selection its predecessor on the same
    // card left behind. They alternate between choosing and excluding, so every call has to change
    // something to pass.
    for (const Case& c : cases) {
        EXPECT_EQ(1, mixer.SelectSource(c.kind, c.exclude)) << c.kind << "/" << c.exclude;
        EXPECT_EQ(c.items, api.Items(c.device, c.control)) << c.kind << "/" << c.exclude;
    }
    // The last item is the wave-out line: the first is taken instead.
    ScriptedMixerApi other;
    // A second card is needed because the order of the items matters here. With the CD, microphone
    // and wave-out in this order, the last item is the very line to be excluded, and the choice
    // falls on the CD.
    CMixerControl control(&other);
    SpeakerCard card = MakeSpeakerCard(other);
    DWORD selection = other.AddSelection(card.device, card.speaker, MIXERCONTROL_CONTROLTYPE_MIXER,
                                         {card.cd, card.mic, card.waveOut}, {0, 0, 1});
    control.iniMixerOnPlayback(card.device, nullptr);
    EXPECT_EQ(1, control.SelectSource(MIXER_LINE_SPEAKER, 1));
    EXPECT_EQ((std::vector<DWORD>{1, 0, 0}), other.Items(card.device, selection));

    EXPECT_EQ(0, mixer.SelectSource(MIXER_LINE_WAVEOUT, 0)); // no selection control there
    EXPECT_EQ(0, mixer.SelectSource(MIXER_LINE_MIC_ON_SPEAKERS, 0));
}

TEST_F(MixerControlTest, GetControlNamesTheLinesVolumeOrMuteControl)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    OpenBoth(speakers.device, record.device);
    HMIXER playback = mixer.m_hPlaybackMixer;
    HMIXER recordMixer = mixer.m_hRecordMixer;
    // A marker set before each call. When GetControl answers 0, both the handle and the control ID
    // must still hold what the caller put there. That happens for the two record-side mutes, which
    // this card lacks, and for kind 4. Unlike SetMute, GetControl does not turn to the selection
    // for them.
    constexpr DWORD kMissing = 0xFFFF;
    struct Case {
        int kind, mute;
        HMIXER mixer;
        DWORD control;
    } cases[] = {
        {MIXER_CONTROL_SPEAKER, 0, playback, speakers.speakerVolume},
        {MIXER_CONTROL_SPEAKER, 1, playback, speakers.speakerMute},
        {MIXER_CONTROL_MICROPHONE, 0, recordMixer, record.micVolume},
        {MIXER_CONTROL_MICROPHONE, 1, nullptr, kMissing},
        {MIXER_CONTROL_WAVEOUT, 0, playback, speakers.waveOutVolume},
        {MIXER_CONTROL_WAVEOUT, 1, playback, speakers.waveOutMute},
        {MIXER_CONTROL_WAVEIN, 0, recordMixer, record.waveInVolume},
        {MIXER_CONTROL_WAVEIN, 1, nullptr, kMissing},
        {4, 0, nullptr, kMissing},
    };
    for (const Case& c : cases) {
        HMIXER found = nullptr;
        DWORD control = kMissing;
        EXPECT_EQ(c.mixer ? 1 : 0, mixer.GetControl(c.kind, c.mute, &found, &control)) << c.kind << "/" << c.mute;
        EXPECT_EQ(c.mixer, found) << c.kind << "/" << c.mute;
        EXPECT_EQ(c.control, control) << c.kind << "/" << c.mute;
    }
}

TEST_F(MixerControlTest, LineValuesAreTheFirstValueOfTheControl)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(speakers.device, nullptr));
    HMIXER playback = mixer.m_hPlaybackMixer;
    EXPECT_EQ(40000, mixer.GetLineVolume(playback, speakers.speaker));
    EXPECT_EQ(0, mixer.GetLineMute(playback, speakers.speaker));
    // The value set here, 777, is what the failing cases below have to find again, so none of
    // their attempts to write 5 may get through.
    EXPECT_EQ(1, mixer.SetLineVolume(playback, speakers.waveOut, 777));
    EXPECT_EQ(777u, api.Value(speakers.device, speakers.waveOutVolume));
    EXPECT_EQ(1, mixer.SetLineMute(playback, speakers.waveOut, 1));
    EXPECT_EQ(1u, api.Value(speakers.device, speakers.waveOutMute));

    // A volume that cannot be read gives -1, and one that cannot be written gives 0. Refusing only
    // the write leaves reading intact, hence 777 in the last row. Each failure is cleared after
    // its case so that they don't add up.
    struct Case {
        const char* what;
        ScriptedMixerApi::Op op;
        int volume;
        int written;
    } failures[] = {
        {"value read fails", ScriptedMixerApi::GET_VALUES, -1, 0},
        {"control lookup fails", ScriptedMixerApi::LINE_CONTROLS, -1, 0},
        {"system refuses the value", ScriptedMixerApi::SET_VALUES, 777, 0},
    };
    for (const Case& c : failures) {
        api.Fail(c.op);
        EXPECT_EQ(c.volume, mixer.GetLineVolume(playback, speakers.waveOut)) << c.what;
        EXPECT_EQ(c.written, mixer.SetLineVolume(playback, speakers.waveOut, 5)) << c.what;
        api.ClearFailures();
    }
    EXPECT_EQ(777u, api.Value(speakers.device, speakers.waveOutVolume));
    EXPECT_EQ(-1, mixer.GetLineVolume(playback, kNone));
    EXPECT_EQ(-1, mixer.GetLineMute(playback, MIXER_LINE_NONE));
}

// The source flag decides which list of names is used, so a type from the other list is "NOT
// VALID" even though it exists. The trailing spaces in some names belong to the text and are
// compared too.
TEST_F(MixerControlTest, LineTypeNames)
{
    struct Case {
        DWORD type;
        bool source;
        const wchar_t* name;
    } cases[] = {
        {MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, false, L"Undefined"},
        {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, false, L"Speakers    "},
        {MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, false, L"Headphones"},
        {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, false, L"Wave Input"},
        {MIXERLINE_COMPONENTTYPE_DST_VOICEIN, false, L"Voice Recognition"},
        {MIXERLINE_COMPONENTTYPE_DST_VOICEIN + 1, false, L"NOT VALID"},
        {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, false, L"NOT VALID"}, // a source type on a destination
        {MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, true, L"Undefined"},
        {MIXERLINE_COMPONENTTYPE_SRC_LINE, true, L"Line Level"},
        {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, true, L"Compact Disc"},
        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, true, L"Wave Out   "},
        {MIXERLINE_COMPONENTTYPE_SRC_ANALOG, true, L"Analog       "},
        {MIXERLINE_COMPONENTTYPE_SRC_ANALOG + 1, true, L"NOT VALID"},
        {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, true, L"NOT VALID"},
    };
    for (const Case& c : cases) {
        MIXERLINEW line = {};
        line.dwComponentType = c.type;
        line.fdwLine = c.source ? MIXERLINE_LINEF_SOURCE : 0;
        // The question mark is there to be overwritten: a call that answers 1 without writing a
        // name fails the comparison.
        wchar_t name[64] = L"?";
        EXPECT_EQ(1, mixer.GetLineTypeName(&line, name, 64));
        EXPECT_STREQ(c.name, name) << std::hex << c.type;
    }
    MIXERLINEW line = {};
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    // The size counts the closing zero as well, so five places hold four letters of "Speakers".
    wchar_t shortName[5];
    mixer.GetLineTypeName(&line, shortName, 5);
    EXPECT_STREQ(L"Spea", shortName);
}

class MixerChangeTest : public MixerControlTest
{
protected:
    void SetUp() override
    {
        // The speaker stands at half and wave-out at full, so their product is a plain 50 percent.
        // On the record card the line input is chosen, not the microphone.
        speakers = MakeSpeakerCard(api, 32768, 65535);
        record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0});
        OpenBoth(speakers.device, record.device);
        // Whatever was reported while opening is dropped, so each test sees only the effect of its
        // own changes.
        sink.calls.clear();
    }
    int Change(HMIXER on, DWORD control)
    {
        // All four outputs are reset first, because the fields outlive a call and an old result
        // could pass for a new one. No volume or mute is ever -7, so an output that was not filled
        // in stands out.
        type = component = 0;
        value = companion = -7;
        return mixer.OnControlChange(on, control, &type, &component, &value, &companion, nullptr);
    }

    SpeakerCard speakers;
    RecordCard record;
    DWORD type = 0, component = 0;
    int value = 0, companion = 0;
};

// The value is what the changed line itself holds, and the companion is the other line it is
// multiplied with. The sink hears neither, only the percentage that results from both.
TEST_F(MixerChangeTest, SpeakerChangesAreReportedAsTheHeardShare)
{
    HMIXER playback = mixer.m_hPlaybackMixer;
    EXPECT_EQ(1, Change(playback, speakers.speakerVolume));
    EXPECT_EQ(static_cast<DWORD>(MIXERCONTROL_CONTROLTYPE_VOLUME), type);
    EXPECT_EQ(static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), component);
    EXPECT_EQ(32768, value);
    EXPECT_EQ(65535, companion);

    // The share is the product of both lines over 65535 squared, rounded to the nearest percent:
    // 65535 with 16384 gives 25. Linked lines count once, so 32768 stays 50 although wave-out
    // reads 16384. For the rounding, 327 / 65535 is 0.499 percent and gives 0, while 328 is 0.5005
    // percent and gives 1.
    struct Case {
        const char* what;
        DWORD speaker, waveOut;
        bool linked;
        DWORD changed;
        const char* report;
    } cases[] = {
        {"product of the two lines", 32768, 65535, false, speakers.speakerVolume, "SpeakerVolume 50"},
        {"both lines full", 65535, 65535, false, speakers.waveOutVolume, "SpeakerVolume 100"},
        {"wave-out at a quarter", 65535, 16384, false, speakers.waveOutVolume, "SpeakerVolume 25"},
        {"linked lines: the line alone", 32768, 16384, true, speakers.speakerVolume, "SpeakerVolume 50"},
        {"just under half a percent rounds down", 327, 0, true, speakers.speakerVolume, "SpeakerVolume 0"},
        {"just over half a percent rounds up", 328, 0, true, speakers.speakerVolume, "SpeakerVolume 1"},
        {"speaker mute", 0, 0, false, speakers.speakerMute, "SpeakerMute 0"},
    };
    for (const Case& c : cases) {
        api.SetValue(speakers.device, speakers.speakerVolume, c.speaker);
        api.SetValue(speakers.device, speakers.waveOutVolume, c.waveOut);
        mixer.m_bPlaybackVolumesLinked = c.linked;
        sink.calls.clear();
        EXPECT_EQ(1, Change(playback, c.changed)) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.report}, sink.calls) << c.what;
    }
    // Muting wave-out silences what the user hears just as muting the speaker line does, so it is
    // reported under the same name.
    api.SetValue(speakers.device, speakers.waveOutMute, 1);
    sink.calls.clear();
    EXPECT_EQ(1, Change(playback, speakers.waveOutMute));
    EXPECT_EQ(std::vector<std::string>{"SpeakerMute 1"}, sink.calls);
}

// OnControlChange answers 0 for a control that none of the sliders stands for. The monitored
// microphone is among them, although the control knows its line and sets its volume in
// InitLineStates.
TEST_F(MixerChangeTest, ChangesOnLinesNotInUseAreIgnored)
{
    HMIXER playback = mixer.m_hPlaybackMixer;
    EXPECT_EQ(0, Change(playback, api.ControlOf(speakers.device, speakers.cd, MIXERCONTROL_CONTROLTYPE_VOLUME)));
    EXPECT_EQ(0, Change(playback, speakers.micVolume)); // the monitored microphone
    EXPECT_EQ(0, Change(mixer.m_hRecordMixer, record.cdVolume));
    EXPECT_EQ(0, Change(playback, 999));                // no such control
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(MixerChangeTest, MicrophoneSliderFollowsTheSelectedInputOnly)
{
    HMIXER recordMixer = mixer.m_hRecordMixer;
    ASSERT_EQ(record.line, mixer.m_dwCurrentRecordLineID);
    // The line input is selected: the microphone's own volume is not the slider's.
    EXPECT_EQ(0, Change(recordMixer, record.micVolume));
    EXPECT_TRUE(sink.calls.empty());
    // 13107 with wave-in at 50000: the product share.
    EXPECT_EQ(1, Change(recordMixer, record.lineVolume));
    EXPECT_EQ(50000, companion);
    EXPECT_EQ(std::vector<std::string>{"MicrophoneVolume 15"}, sink.calls);
}

TEST_F(MixerChangeTest, ASelectionChangeOnTheRecordMixerRunsTheRecordLineCheck)
{
    // The card now has the microphone chosen, but the control still has the line input as its
    // record line until it is told of the change. OnControlChange then looks the line up again and
    // reports its volume first and its type second. It answers 0 all the same, since a selection
    // is not one of the volumes or mutes it reports on.
    api.SetItems(record.device, record.selection, {0, 0, 1});
    EXPECT_EQ(0, Change(mixer.m_hRecordMixer, record.selection));
    EXPECT_EQ(static_cast<DWORD>(MIXERCONTROL_CONTROLTYPE_MUX), type);
    EXPECT_EQ(record.mic, mixer.m_dwCurrentRecordLineID);
    EXPECT_EQ((std::vector<std::string>{"MicrophoneVolume 60", "RecordLineType 3"}), sink.calls);
}

TEST_F(MixerChangeTest, LineIdsOfTheTwoMixersAreNotConfused)
{
    // Both cards number their first source 0: wave-out on the playback mixer,
    // the line input on the record mixer.
    ASSERT_EQ(speakers.waveOut, record.line);
    ScriptedMixerApi cardApi;
    CMixerControl control(&cardApi);
    RecordingSink reports;
    SpeakerCard play = MakeSpeakerCard(cardApi, 65535, 65535);
    // This record card is built by hand so that the microphone comes first and gets ID 0, the
    // number of wave-out on the playback card. The line input is chosen, so the microphone is not
    // the slider's line. If wave-out's change were looked up by number alone, it could be taken
    // for the unselected microphone and dropped.
    UINT device = cardApi.AddDevice();
    DWORD waveIn = cardApi.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    DWORD mic = cardApi.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic");
    DWORD line = cardApi.AddSource(device, waveIn, MIXERLINE_COMPONENTTYPE_SRC_LINE, L"Line");
    cardApi.AddVolume(device, mic, 100);
    cardApi.AddVolume(device, line, 100);
    cardApi.AddSelection(device, waveIn, MIXERCONTROL_CONTROLTYPE_MUX, {mic, line}, {0, 1});
    control.SetSink(&reports, nullptr);
    control.iniMixerOnRecord(device, nullptr);
    control.iniMixerOnPlayback(play.device, nullptr);
    ASSERT_EQ(play.waveOut, control.m_dwMicrophone_ID); // same number, other mixer
    ASSERT_EQ(line, control.m_dwCurrentRecordLineID);
    reports.calls.clear();

    // All outputs may be null when the caller only wants the sink to be told. The 100 comes from
    // both playback lines standing at 65535.
    EXPECT_EQ(1, control.OnControlChange(control.m_hPlaybackMixer, play.waveOutVolume, nullptr, nullptr, nullptr,
                                         nullptr, nullptr));
    EXPECT_EQ(std::vector<std::string>{"SpeakerVolume 100"}, reports.calls);
}

// A window of the owner that hands the mixer's change messages to the control.
class ChangeWindow : public CWindowBase
{
public:
    explicit ChangeWindow(CMixerControl& control) : m_control(control) {}
    bool ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) override
    {
        // Any other message is answered with false and left unhandled. For this one Windows passes
        // the mixer's handle in wParam and the ID of the changed control in lParam, the two things
        // OnControlChange needs to find the line.
        if (message != MM_MIXM_CONTROL_CHANGE)
            return false;
        m_control.OnControlChange(reinterpret_cast<HMIXER>(wParam), static_cast<DWORD>(lParam), nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        result = 0;
        return true;
    }

private:
    // Only a reference is kept, so the control has to live longer than the window. In the test it
    // belongs to the fixture, while the window is a local and goes first.
    CMixerControl& m_control;
};

TEST_F(MixerControlTest, ChangeMessagesReachTheSinkThroughTheOwnersWindow)
{
    // The class data is static so that it stays in place after the window and the test function
    // are gone. HWND_MESSAGE makes a window that is never shown and exists only to receive
    // messages.
    static CWindowClassInfo windowClass = VLM_WINDOW_CLASS;
    ChangeWindow window(mixer);
    ASSERT_NE(nullptr, window.Create(windowClass, HWND_MESSAGE, RECT{0, 0, 10, 10}, L"", 0));
    SpeakerCard speakers = MakeSpeakerCard(api, 65535, 65535);
    RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    mixer.SetSink(&sink, nullptr);
    // The window's handle takes the place of the null used in the other tests. It has to exist
    // before the mixers open, since it is given to them as the receiver of change messages.
    ASSERT_EQ(1, mixer.iniMixerOnRecord(record.device, window.m_hWnd));
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(speakers.device, window.m_hWnd));
    sink.calls.clear();

    api.ChangeElsewhere(speakers.device, speakers.speakerVolume, 32768);
    api.ChangeElsewhere(record.device, record.micVolume, 65535);
    MSG message;
    // The messages wait in this thread's queue until they are fetched, so the sink stays empty up
    // to here. The loop takes this window's messages until none is left, and the reports come in
    // the order of the two changes.
    while (PeekMessageW(&message, window.m_hWnd, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    // Wave-in at 50000 with the microphone full: 76 percent heard.
    EXPECT_EQ((std::vector<std::string>{"SpeakerVolume 50", "MicrophoneVolume 76"}), sink.calls);
}

// Closing drops the sink along with both handles, unlike the emulated control, which keeps its
// sink. Whoever opens the mixer again has to call SetSink first if reports are wanted.
TEST_F(MixerControlTest, CloseForgetsTheSinkAndClosesBothMixers)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    RecordCard record = MakeRecordCard(api, MIXERCONTROL_CONTROLTYPE_MUX, {0, 0, 1});
    OpenBoth(speakers.device, record.device);
    ASSERT_EQ(2, api.OpenHandles());
    EXPECT_EQ(1, mixer.Close());
    EXPECT_EQ(0, api.OpenHandles());
    EXPECT_EQ(nullptr, mixer.m_pSink);
    EXPECT_EQ(nullptr, mixer.m_hRecordMixer);
    EXPECT_EQ(nullptr, mixer.m_hPlaybackMixer);
    // Closing a control with nothing open still counts as success, so it may be called more than
    // once.
    EXPECT_EQ(1, mixer.Close());

    // Opened again without a sink: changes are handled but reach nobody.
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(speakers.device, nullptr));
    sink.calls.clear();
    EXPECT_EQ(1, mixer.OnControlChange(mixer.m_hPlaybackMixer, speakers.speakerVolume, nullptr, nullptr, nullptr,
                                       nullptr, nullptr));
    EXPECT_TRUE(sink.calls.empty());

    // A record mixer that fails to close does not keep the playback one open.
    ASSERT_EQ(1, mixer.iniMixerOnRecord(record.device, nullptr));
    // Only closing the record device fails. Close remembers that in its answer of 0 but still goes
    // on to the playback mixer and clears its handle.
    api.Fail(ScriptedMixerApi::CLOSE, record.device);
    EXPECT_EQ(0, mixer.Close());
    EXPECT_EQ(0, api.OpenHandles());
    EXPECT_EQ(nullptr, mixer.m_hPlaybackMixer);
}

// The same card is opened twice on purpose: a count of 2 would mean that the first handle had been
// overwritten without being closed.
TEST_F(MixerControlTest, OpeningASideAgainClosesItsOldMixer)
{
    SpeakerCard speakers = MakeSpeakerCard(api);
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(speakers.device, nullptr));
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(speakers.device, nullptr));
    EXPECT_EQ(1, api.OpenHandles());
}

} // namespace
