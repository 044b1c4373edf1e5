// The record-line table: reading how a recording mixer's wave-in
// destination chooses its input, the configuration code for the sink, the
// selected input as the record line, and selecting or muting inputs.
#include "MixerTestSupport.h"
#include "AudioTrace.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

namespace {

// The three control types through which these tests let a wave-in destination choose its input.
// With kMux and kMixer a table value of 1 marks an input in use. With kMute the value is the mute
// state itself, so 0 marks the input in use, and the expected codes below have to be read with
// that reversal in mind.
constexpr DWORD kMux = MIXERCONTROL_CONTROLTYPE_MUX;
constexpr DWORD kMixer = MIXERCONTROL_CONTROLTYPE_MIXER;
constexpr DWORD kMute = MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr DWORD kMic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr DWORD kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;

class RecordLineTableTest : public ::testing::Test
{
protected:
    // The sink goes in before the mixer is opened, because the reports that the tests compare are
    // made during the opening. A failed ASSERT in here returns from Open alone, so the calling
    // test carries on.
    void Open(const RecordCard& card)
    {
        mixer.SetSink(&sink, nullptr);
        ASSERT_EQ(1, mixer.iniMixerOnRecord(card.device, nullptr));
    }

    // Declared ahead of mixer, which takes its address: members are built in this order and
    // destroyed in reverse, so the scripted card outlives the control that calls it.
    ScriptedMixerApi api;
    CMixerControl mixer{&api};
    RecordingSink sink;
};

// The multiplexer rows expect a volume report and a current record line. The mute and mixer rows
// expect the code alone and MIXER_LINE_NONE, even where a single microphone is in use.
TEST_F(RecordLineTableTest, OpeningReportsTheConfigurationAndFollowsTheSelectedInput)
{
    struct Case {
        const char* what;
        DWORD kind;
        std::vector<DWORD> selected; // line, cd, mic
        // With one microphone on the card, 3 means it is in use alone, 4 that it is not in use,
        // and 5 that it is in use together with another input.
        int code;
        bool lineIsCurrent, micIsCurrent;
        std::vector<std::string> reports;
    } cases[] = {
        {"multiplexer with the microphone selected", kMux, {0, 0, 1}, 3, false, true,
         {"MicrophoneVolume 60", "RecordLineType 3"}},
        {"multiplexer with the line input selected", kMux, {1, 0, 0}, 4, true, false,
         {"MicrophoneVolume 20", "RecordLineType 4"}},
        {"mute controls with microphone and line unmuted", kMute, {1, 0, 1}, 5, false, false, {"RecordLineType 5"}},
        {"mute controls with only the microphone unmuted", kMute, {0, 0, 1}, 3, false, false, {"RecordLineType 3"}},
        {"mixer control with the compact disc alone", kMixer, {0, 1, 0}, 4, false, false, {"RecordLineType 4"}},
    };
    for (const Case& c : cases) {
        // A fresh card, control and sink per row keep reports and device numbers from carrying
        // over to the next row.
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        RecordingSink reports;
        RecordCard card = MakeRecordCard(cardApi, c.kind, c.selected);
        control.SetSink(&reports, nullptr);
        ASSERT_EQ(1, control.iniMixerOnRecord(card.device, nullptr)) << c.what;
        // Comparing the whole vector also fixes the order: the volume is reported before the
        // configuration code, and nothing else may be reported.
        EXPECT_EQ(c.reports, reports.calls) << c.what;
        DWORD current = c.lineIsCurrent ? card.line : c.micIsCurrent ? card.mic : MIXER_LINE_NONE;
        EXPECT_EQ(current, control.m_dwCurrentRecordLineID) << c.what;
    }
}

TEST_F(RecordLineTableTest, WithTheLineInputSelectedTheMicrophoneSliderDrivesIt)
{
    RecordCard card = MakeRecordCard(api, kMux, {1, 0, 0});
    Open(card);
    mixer.m_bRecordVolumesLinked = 1;
    // With the line input selected the record slider must reach the line's own volume: 75 of 100
    // on a range of 65535 is 49151.25, stored as 49151. The microphone has to stay at 39321, which
    // is 60 percent of the range.
    ASSERT_EQ(1, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, 75));
    EXPECT_EQ(49151u, api.Value(card.device, card.lineVolume));
    EXPECT_EQ(39321u, api.Value(card.device, card.micVolume));
}

TEST_F(RecordLineTableTest, ReadsEveryInputIntoTheTable)
{
    TraceCapture trace;
    // Raised for the opening and the direct read, whose trace texts are checked at the end, and
    // set to 10 once both are done.
    SetAudioTraceLevel(20);
    RecordCard card = MakeRecordCard(api, kMixer, {1, 0, 1});
    Open(card);
    LineResult table = {};
    int count = 0;
    EXPECT_EQ(1, mixer.MixerGetRecordLineType(&table, &count));
    SetAudioTraceLevel(10);

    EXPECT_EQ(3, count);
    EXPECT_EQ(static_cast<DWORD>(kMixer), table.controlType);
    EXPECT_STREQ(L"MIXER", table.name);
    // Entries are expected in source order, and their values repeat the {1, 0, 1} given to the
    // card. Names are compared in full, so COMPACTDIS has to match letter for letter.
    struct Expected {
        DWORD line, type;
        const wchar_t* name;
        DWORD value;
    } expected[] = {
        {card.line, kLine, L"LINE", 1},
        {card.cd, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, L"COMPACTDIS", 0},
        {card.mic, kMic, L"MICROPHONE", 1},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, table.entries[i].valid) << i;
        EXPECT_EQ(expected[i].line, table.entries[i].lineId) << i;
        EXPECT_EQ(expected[i].type, table.entries[i].componentType) << i;
        EXPECT_STREQ(expected[i].name, table.entries[i].name) << i;
        EXPECT_EQ(expected[i].value, table.entries[i].value) << i;
    }
    EXPECT_TRUE(trace.Contains("CMixerControl::MixerRecordLineTypeInfo check is MIXER record line OK"));
    // The position in this text counts from zero, so 2:3 is the last of three entries.
    EXPECT_TRUE(trace.Contains("***lineResult 2:3 name MICROPHONE value 1"));
}

TEST_F(RecordLineTableTest, AnUnreadableInputStaysOutOfTheTable)
{
    RecordCard card = MakeRecordCard(api, kMux, {1, 0, 0});
    Open(card);
    // Scripted after the opening, so that the opening succeeds and only the direct read below
    // meets the failure.
    api.Fail(ScriptedMixerApi::LINE_INFO, card.cd);
    LineResult table = {}; // the unread entry's zero line id is the line input's
    int count = 0;
    ASSERT_EQ(1, mixer.MixerGetRecordLineType(&table, &count));
    // The count covers the unreadable input too, and the call still returns 1. A caller therefore
    // has to look at valid before using an entry.
    EXPECT_EQ(3, count);
    EXPECT_EQ(1, table.entries[0].valid);
    EXPECT_EQ(0, table.entries[1].valid);
    EXPECT_EQ(1, table.entries[2].valid);
}

TEST_F(RecordLineTableTest, ShortNamesOfTheInputTypes)
{
    UINT device = api.AddDevice();
    DWORD waveIn = api.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    std::vector<DWORD> lines;
    // Runs one step past the last defined source type, which gives twelve inputs. The extra type
    // must be named NOT_DEF, just like the undefined type at the start.
    for (DWORD type = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED; type <= MIXERLINE_COMPONENTTYPE_SRC_ANALOG + 1; ++type)
        lines.push_back(api.AddSource(device, waveIn, type, L"Input"));
    api.AddSelection(device, waveIn, kMixer, lines, std::vector<DWORD>(lines.size(), 0));
    mixer.iniMixerOnRecord(device, nullptr);
    LineResult table = {};
    int count = 0;
    ASSERT_EQ(1, mixer.MixerGetRecordLineType(&table, &count));
    const wchar_t* names[] = {L"NOT_DEF", L"DIGITAL",   L"LINE",      L"MICROPHONE", L"SYNTHESIZER", L"COMPACTDIS",
                              L"TELEPHONE", L"PCSPEAKER", L"WAVEOUT", L"AUXILIARY",  L"ANALOG",      L"NOT_DEF"};
    ASSERT_EQ(12, count);
    for (int i = 0; i < count; ++i)
        EXPECT_STREQ(names[i], table.entries[i].name) << i;
}

// Twenty connections are the most the read accepts. One more makes it give up as a whole instead
// of filling a shortened table.
TEST_F(RecordLineTableTest, TwentyInputsAreReadAndTwentyOneRefused)
{
    for (int inputs : {20, 21}) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        RecordingSink reports;
        TraceCapture trace;
        SetAudioTraceLevel(20);
        UINT device = cardApi.AddDevice();
        DWORD waveIn = cardApi.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
        std::vector<DWORD> lines, selected;
        for (int i = 0; i < inputs; ++i) {
            // Odd positions are microphones, so twenty inputs hold ten of them and the last, at
            // index 19, is one. A volume of 6554 out of 65535 is the 10 expected in the report.
            lines.push_back(cardApi.AddSource(device, waveIn, i % 2 ? kMic : kLine, L"Input"));
            cardApi.AddVolume(device, lines.back(), 6554);
            // Selecting the last input alone proves that the read reaches the final entry.
            selected.push_back(i == inputs - 1);
        }
        cardApi.AddSelection(device, waveIn, kMux, lines, selected);
        control.SetSink(&reports, nullptr);
        control.iniMixerOnRecord(device, nullptr);
        SetAudioTraceLevel(10);

        if (inputs == 20) {
            // Ten microphones, the last one selected alone.
            EXPECT_EQ((std::vector<std::string>{"MicrophoneVolume 10", "RecordLineType 9"}), reports.calls);
            EXPECT_EQ(lines.back(), control.m_dwCurrentRecordLineID);
        } else {
            // After the refusal there is neither a volume report nor a code, and no input is
            // followed.
            EXPECT_TRUE(reports.calls.empty());
            EXPECT_EQ(MIXER_LINE_NONE, control.m_dwCurrentRecordLineID);
            EXPECT_TRUE(trace.Contains("CMixerControl::MixerRecordLineTypeInfo ml.cConnections 21 <  20"));
            EXPECT_TRUE(trace.Contains("CMixerControl::MixerCheckRecordLineType MixerGetRecordLineType Failure"));
        }
    }
}

// Codes 3 to 11 come in groups of three, for one, two, and three or more microphones. Within a
// group the first code means only microphones in use, the second no microphone in use, the third
// microphones and another input together. A single readable input gives 1, and several inputs
// without a microphone give 2. In the first kMute row the values 0, 1, 1 leave one of three
// microphones unmuted, hence 9.
TEST_F(RecordLineTableTest, ConfigurationCodes)
{
    struct Input {
        DWORD type;
        DWORD value;
        int valid;
    };
    struct Case {
        DWORD controlType;
        std::vector<Input> inputs;
        int code;
    } cases[] = {
        {kMux, {{kMic, 1, 1}}, 1},
        {kMux, {{kMic, 1, 1}, {kLine, 0, 0}}, 1}, // an unreadable input does not count
        {kMux, {{kLine, 1, 1}, {kLine, 0, 1}}, 2},
        {kMux, {{kMic, 1, 1}, {kLine, 0, 1}}, 3},
        {kMux, {{kMic, 0, 1}, {kLine, 1, 1}}, 4},
        {kMixer, {{kMic, 1, 1}, {kLine, 1, 1}}, 5},
        {kMixer, {{kMic, 1, 1}, {kMic, 0, 1}, {kLine, 0, 1}}, 6},
        {kMixer, {{kMic, 0, 1}, {kMic, 0, 1}, {kLine, 1, 1}}, 7},
        {kMixer, {{kMic, 0, 1}, {kMic, 1, 1}, {kLine, 1, 1}}, 8},
        {kMute, {{kMic, 0, 1}, {kMic, 1, 1}, {kMic, 1, 1}}, 9},
        {kMute, {{kMic, 1, 1}, {kMic, 1, 1}, {kMic, 1, 1}, {kLine, 0, 1}}, 10},
        {kMute, {{kMic, 0, 1}, {kMic, 1, 1}, {kMic, 0, 1}, {kMic, 1, 1}, {kLine, 0, 1}}, 11},
        {0, {{kMic, 1, 1}, {kLine, 1, 1}}, 4}, // no selection control: nothing is in use
    };
    for (const Case& c : cases) {
        // The table is built by hand and the mixer is not opened, so the code has to follow from
        // the control type and the type, value and valid fields set here.
        LineResult table = {};
        table.controlType = c.controlType;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            table.entries[i].componentType = c.inputs[i].type;
            table.entries[i].value = c.inputs[i].value;
            table.entries[i].valid = c.inputs[i].valid;
        }
        int code = 0;
        // The return value is 0 in each of these cases, unlike the 1 expected from the table read;
        // the code itself arrives through the pointer.
        EXPECT_EQ(0, mixer.MixerCheckRecordLineType(&table, static_cast<int>(c.inputs.size()), &code));
        EXPECT_EQ(c.code, code) << "case with " << c.inputs.size() << " inputs, expecting " << c.code;
    }
}

TEST_F(RecordLineTableTest, DestinationsThatCannotBeClassified)
{
    // No wave-in destination: nothing to read, refused, no report.
    TraceCapture trace;
    UINT playbackOnly = api.AddDevice();
    api.AddDestination(playbackOnly, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master");
    mixer.SetSink(&sink, nullptr);
    // The opening still returns 1 although the inputs cannot be classified. The failure shows in
    // the trace and in the absence of reports.
    EXPECT_EQ(1, mixer.iniMixerOnRecord(playbackOnly, nullptr));
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(trace.Contains("CMixerControl::MixerCheckRecordLineType MixerGetRecordLineType Failure"));
    LineResult noInputs = {};
    // A start value that no real count can have, so that a write to it would be noticed.
    int none = -1;
    EXPECT_EQ(0, mixer.MixerGetRecordLineType(&noInputs, &none));
    EXPECT_EQ(-1, none) << "the count is not written";

    // A wave-in destination without a selection control: refused, no report.
    SetAudioTraceLevel(20);
    UINT bare = api.AddDevice();
    DWORD waveIn = api.AddDestination(bare, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    api.AddSource(bare, waveIn, kMic, L"Mic");
    EXPECT_EQ(1, mixer.iniMixerOnRecord(bare, nullptr));
    SetAudioTraceLevel(10);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(trace.Contains("CMixerControl::MixerRecordLineTypeInfo check is record line Failure"));
    EXPECT_EQ(0, mixer.MixerGetRecordLineType(&noInputs, &none));
    EXPECT_EQ(0, mixer.MixerRecordLineTypeInfo(0, nullptr, &none, 0));
}

// A mute control on the destination itself puts the table into mute mode, and each input is then
// read through its own mute control. The line input has none, so its entry stays invalid while the
// call as a whole succeeds.
TEST_F(RecordLineTableTest, MuteModeInputsWithoutAMuteControlStayInvalid)
{
    TraceCapture trace;
    SetAudioTraceLevel(20);
    UINT device = api.AddDevice();
    DWORD waveIn = api.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    api.AddMute(device, waveIn, 0);
    DWORD line = api.AddSource(device, waveIn, kLine, L"Line");
    DWORD mic = api.AddSource(device, waveIn, kMic, L"Mic");
    api.AddMute(device, mic, 0);
    mixer.iniMixerOnRecord(device, nullptr);
    LineResult table = {};
    int count = 0;
    ASSERT_EQ(1, mixer.MixerGetRecordLineType(&table, &count));
    SetAudioTraceLevel(10);
    EXPECT_EQ(0, table.entries[0].valid);
    EXPECT_EQ(1, table.entries[1].valid);
    // The microphone was added with mute 0, and the table holds that raw value, not an inverted
    // one.
    EXPECT_EQ(0u, table.entries[1].value);
    // The scripted card answers MIXERR_INVALCONTROL when the line exists but has no control of the
    // type asked for, and that number has to appear in the text.
    const std::string failure = "mixerGetLineControls LINE failure " + std::to_string(MIXERR_INVALCONTROL) +
                                " for MUTE, sml.dwLineID " + std::to_string(line);
    EXPECT_TRUE(trace.Contains(failure)) << failure;
    EXPECT_TRUE(trace.Contains("mixerGetLineControls MICROPHONE OK for MUTE, sml.dwLineID " + std::to_string(mic)));
}

TEST_F(RecordLineTableTest, AMultiplexerOnTwoChannelsIsReadPerItem)
{
    UINT device = api.AddDevice();
    DWORD waveIn = api.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture", 2);
    DWORD line = api.AddSource(device, waveIn, kLine, L"Line");
    DWORD mic = api.AddSource(device, waveIn, kMic, L"Mic");
    // The items are listed microphone first, the reverse of the source order, and the second one
    // is selected. Matching items to inputs by position would pick the microphone, so the line id
    // of each item has to decide.
    api.AddSelection(device, waveIn, kMux, {mic, line}, {0, 1}, false);
    mixer.iniMixerOnRecord(device, nullptr);
    EXPECT_EQ(line, mixer.m_dwCurrentRecordLineID);
}

TEST_F(RecordLineTableTest, SelectedInputWithoutVolumeIsFollowedButNotReported)
{
    UINT device = api.AddDevice();
    DWORD waveIn = api.AddDestination(device, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Capture");
    DWORD line = api.AddSource(device, waveIn, kLine, L"Line");
    DWORD mic = api.AddSource(device, waveIn, kMic, L"Mic");
    // The microphone is given a full volume so that reporting the wrong input's level would show
    // up as an extra entry in the sink.
    api.AddVolume(device, mic, 65535);
    api.AddSelection(device, waveIn, kMux, {line, mic}, {1, 0});
    mixer.SetSink(&sink, nullptr);
    mixer.iniMixerOnRecord(device, nullptr);
    EXPECT_EQ(line, mixer.m_dwCurrentRecordLineID);
    EXPECT_EQ(std::vector<std::string>{"RecordLineType 4"}, sink.calls);
}

// The target is a component type, not a line id. What happens to the other inputs depends on the
// kind of control: a multiplexer drops them, while mixer and mute controls leave them as they
// were.
TEST_F(RecordLineTableTest, SelectingAnInputType)
{
    struct Case {
        const char* what;
        DWORD kind;
        std::vector<DWORD> before; // line, cd, mic
        DWORD target;
        std::vector<DWORD> after;
    } cases[] = {
        {"a multiplexer selects the target alone", kMux, {1, 0, 0}, kMic, {0, 0, 1}},
        {"a mixer control adds the target", kMixer, {1, 0, 0}, kMic, {1, 0, 1}},
        {"mute controls unmute the target", kMute, {0, 1, 0}, kLine, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        RecordCard card = MakeRecordCard(cardApi, c.kind, c.before);
        control.iniMixerOnRecord(card.device, nullptr);
        EXPECT_EQ(1, control.SelectRecordLineType(c.target)) << c.what;
        std::vector<DWORD> after;
        if (c.kind == kMute) {
            // Mute values are inverted here, so that the result reads as in use or not, like the
            // before and after lists.
            for (DWORD mute : {card.lineMute, card.cdMute, card.micMute})
                after.push_back(cardApi.Value(card.device, mute) ? 0 : 1);
        } else {
            after = cardApi.Items(card.device, card.selection);
        }
        EXPECT_EQ(c.after, after) << c.what;
    }
}

TEST_F(RecordLineTableTest, NamesOfTheInputsInUse)
{
    struct Case {
        DWORD kind;
        std::vector<DWORD> selected;
        std::vector<std::wstring> names;
    } cases[] = {
        {kMux, {0, 0, 1}, {L"MICROPHONE"}},
        {kMixer, {1, 0, 1}, {L"LINE", L"MICROPHONE"}},
        {kMute, {0, 1, 1}, {L"COMPACTDIS", L"MICROPHONE"}},
    };
    for (const Case& c : cases) {
        ScriptedMixerApi cardApi;
        CMixerControl control(&cardApi);
        RecordCard card = MakeRecordCard(cardApi, c.kind, c.selected);
        control.iniMixerOnRecord(card.device, nullptr);
        LineResult table = {};
        int count = 0;
        ASSERT_EQ(1, control.MixerGetRecordLineType(&table, &count));
        wchar_t names[3][kRecordLineNameSize] = {};
        int number = -1;
        EXPECT_EQ(1, control.GetUsedRecordLineNames(&table, count, names, 3, &number));
        std::vector<std::wstring> got(names, names + number);
        EXPECT_EQ(c.names, got);
        // Room for two names is refused even in the multiplexer row, where just one input is in
        // use. The array has to hold as many names as the table has inputs, and on refusal the
        // number is set to 0.
        EXPECT_EQ(0, control.GetUsedRecordLineNames(&table, count, names, 2, &number));
        EXPECT_EQ(0, number);
        EXPECT_EQ(0, control.GetUsedRecordLineNames(&table, 0, names, 3, &number));
    }
}

// Where mute controls choose, the line and compact disc get muted and the microphone stays open. A
// multiplexer needs no such step, so the call succeeds without writing anything.
TEST_F(RecordLineTableTest, MuteOtherRecordSourcesWhereMuteControlsChoose)
{
    RecordCard mute = MakeRecordCard(api, kMute, {1, 1, 1});
    Open(mute);
    EXPECT_EQ(1, mixer.MuteOtherRecordSources());
    EXPECT_EQ(1u, api.Value(mute.device, mute.lineMute));
    EXPECT_EQ(1u, api.Value(mute.device, mute.cdMute));
    EXPECT_EQ(0u, api.Value(mute.device, mute.micMute));

    RecordCard mux = MakeRecordCard(api, kMux, {1, 0, 0});
    Open(mux);
    // The mute card above shares this api and has already logged its writes, so the log is emptied
    // before the multiplexer is checked.
    api.ClearWrites();
    EXPECT_EQ(1, mixer.MuteOtherRecordSources());
    EXPECT_TRUE(api.Writes().empty());

    RecordCard failing = MakeRecordCard(api, kMute, {1, 1, 1});
    Open(failing);
    // Set after the opening, so that the mute reads made by MuteOtherRecordSources are the ones
    // that fail.
    api.Fail(ScriptedMixerApi::GET_VALUES, failing.cdMute);
    EXPECT_EQ(0, mixer.MuteOtherRecordSources());
}

} // namespace
