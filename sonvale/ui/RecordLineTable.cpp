// The record-line table operations of CMixerControl: how the recording
// mixer's wave-in destination chooses its input (a multiplexer, a mixer
// control, or a mute control per input), which inputs are in use, and which
// one the microphone slider drives.
#include "AudioStrings.h"
#include "AudioTrace.h"
#include "MixerControl.h"
#include "MixerControlValues.h"

#include <algorithm>

namespace {

// Inputs of one type share a name and unlisted types share NOT_DEF, so a name does not identify a
// row; its lineId does.
const wchar_t* ShortTypeName(DWORD componentType)
{
    switch (componentType) {
    case MIXERLINE_COMPONENTTYPE_SRC_DIGITAL: return L"DIGITAL";
    case MIXERLINE_COMPONENTTYPE_SRC_LINE: return L"LINE";
    case MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE: return L"MICROPHONE";
    case MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER: return L"SYNTHESIZER";
    case MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC: return L"COMPACTDIS";
    case MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE: return L"TELEPHONE";
    case MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER: return L"PCSPEAKER";
    case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT: return L"WAVEOUT";
    case MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY: return L"AUXILIARY";
    case MIXERLINE_COMPONENTTYPE_SRC_ANALOG: return L"ANALOG";
    default: return L"NOT_DEF";
    }
}

struct SelectionKind {
    DWORD type;
    const wchar_t* name;
};
// The ways a wave-in destination chooses its input, in the order they are tried.
const SelectionKind kSelectionKinds[] = {
    {MIXERCONTROL_CONTROLTYPE_MUX, L"MUX"},
    {MIXERCONTROL_CONTROLTYPE_MIXER, L"MIXER"},
    {MIXERCONTROL_CONTROLTYPE_MUTE, L"MUTE"},
};

// An input is in use when it is selected, or not muted where mute controls choose.
bool InUse(DWORD controlType, DWORD value)
{
    // Mute values run opposite to selection values: 0 means in use for a mute control but not in
    // use for a multiplexer or mixer. With another control type, such as the 0 of a cleared table,
    // no input is in use.
    if (controlType == MIXERCONTROL_CONTROLTYPE_MUTE)
        return value == 0;
    return IsSelectionControlType(controlType) && value != 0;
}

int TableRows(int count)
{
    // Limits a caller's count before it bounds a loop: -1 becomes 0, and anything above
    // kMaxRecordLines becomes kMaxRecordLines.
    return std::min(std::max(count, 0), kMaxRecordLines);
}

} // namespace

int CMixerControl::MixerGetRecordLineType(LineResult* table, int* count)
{
    return MixerRecordLineTypeInfo(0, table, count, 0);
}

int CMixerControl::SelectRecordLineType(DWORD componentType)
{
    int count = 0;
    return MixerRecordLineTypeInfo(1, nullptr, &count, componentType);
}

// Works in stages: find which control on the wave-in destination chooses the input, fill one row
// per input, then read each row's state. Mute controls are read inside the loop, one per input; a
// multiplexer or mixer holds all states in one control, so it is read after the loop, when the
// line ids to match are known. Mode 1 reads the same way and then writes the choice. A refusal
// returns 0 and leaves count unset.
int CMixerControl::MixerRecordLineTypeInfo(int mode, LineResult* table, int* count, DWORD target)
{
    if (!table && mode == 0) {
        AudioTrace(0, L"CMixerControl::MixerRecordLineTypeInfo lineResult == NULL");
        return 0;
    }
    LineResult scratch = {};
    LineResult& result = table ? *table : scratch;
    result.name[0] = L'\0';
    result.controlType = 0;
    // Only valid is reset, so other fields may be left over from an earlier read; a row means
    // something only when valid is 1.
    for (LineResultEntry& entry : result.entries)
        entry.valid = 0;

    MIXERLINEW destination = {};
    destination.cbStruct = sizeof destination;
    destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    // Without a wave-in destination there is no input to classify: a code
    // reported from an empty table would tell the sink of a single input.
    if (m_api.GetLineInfo(m_hRecordMixer, &destination, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR) {
        AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo no wave-in destination");
        return 0;
    }

    // The first kind found wins: a destination with both a multiplexer and a mute control is
    // classed as MUX. ReadSelection then works on this control, while for MUTE only the kind
    // matters, since each input's own control is looked up later.
    MIXERCONTROLW selection;
    const SelectionKind* kind = nullptr;
    for (const SelectionKind& candidate : kSelectionKinds) {
        if (FindControl(m_hRecordMixer, destination.dwLineID, candidate.type, selection) == MMSYSERR_NOERROR) {
            kind = &candidate;
            break;
        }
    }
    if (!kind) {
        AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo check is record line Failure");
        return 0;
    }
    AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo check is %ls record line OK", kind->name);
    result.controlType = kind->type;
    CopyWideString(result.name, kind->name, kRecordLineNameSize);

    const int inputs = static_cast<int>(destination.cConnections);
    AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo connections %d", inputs);
    if (inputs <= 0) {
        AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo ml.cConnections <= 0");
        return 0;
    }
    // The read array has kMaxRecordLines elements, and a larger index would write past it.
    if (inputs > kMaxRecordLines) {
        AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo ml.cConnections %d <  %d", inputs, kMaxRecordLines);
        return 0;
    }
    // This is the number of inputs, not of valid rows: row i belongs to source index i, and an
    // input that cannot be read leaves a gap.
    if (count)
        *count = inputs;

    bool read[kMaxRecordLines] = {};
    DWORD targetLine = 0;
    int targetIndex = -1;
    for (int i = 0; i < inputs; ++i) {
        MIXERLINEW source;
        if (!ReadSourceLine(m_hRecordMixer, destination.dwDestination, static_cast<DWORD>(i), source))
            continue;
        read[i] = true;
        LineResultEntry& entry = result.entries[i];
        entry.valid = 0;
        entry.componentType = source.dwComponentType;
        entry.lineId = source.dwLineID;
        entry.value = 0;
        CopyWideString(entry.name, ShortTypeName(source.dwComponentType), kRecordLineNameSize);
        // A later match replaces an earlier one: inputs of the target type at 0 and 2 leave
        // targetIndex at 2. Without a match it stays -1.
        if (mode == 1 && source.dwComponentType == target) {
            targetLine = source.dwLineID;
            targetIndex = i;
        }
        if (kind->type == MIXERCONTROL_CONTROLTYPE_MUTE)
            ReadInputMute(mode, entry, i, inputs, kind->name, target);
    }
    if (kind->type != MIXERCONTROL_CONTROLTYPE_MUTE)
        ReadSelection(mode, result, read, inputs, destination, selection, targetLine, targetIndex);
    return 1;
}

// Mute controls choose: each input's own mute control is its state. In
// select mode the target's inputs are unmuted.
void CMixerControl::ReadInputMute(int mode, LineResultEntry& entry, int index, int inputs,
                                  const wchar_t* selectionName, DWORD target)
{
    // The row arrives with valid 0 and keeps it when the input has no mute control or its value
    // cannot be read. MixerCheckRecordLineType then leaves that input out of its counts.
    MIXERCONTROLW mute;
    const MMRESULT found = FindControl(m_hRecordMixer, entry.lineId, MIXERCONTROL_CONTROLTYPE_MUTE, mute);
    if (found != MMSYSERR_NOERROR) {
        AudioTrace(20, L"mixerGetLineControls %ls failure %d for %ls, sml.dwLineID %d", entry.name,
                   static_cast<int>(found), selectionName, static_cast<int>(entry.lineId));
        return;
    }
    AudioTrace(20, L"mixerGetLineControls %ls OK for %ls, sml.dwLineID %d", entry.name, selectionName,
               static_cast<int>(entry.lineId));
    CMixerControlValues values(m_api, m_hRecordMixer, mute);
    if (values.Read() != MMSYSERR_NOERROR)
        return;
    entry.valid = 1;
    entry.value = values.Value(0);
    AudioTrace(20, L"***lineResult %d:%d name %ls value %d", index, inputs, entry.name,
               static_cast<int>(entry.value));
    // Inputs of other types keep their mute state; unmuting the target mutes nothing else.
    if (mode != 1 || entry.componentType != target)
        return;
    values.SetValue(0, 0);
    if (values.Write() == MMSYSERR_NOERROR) {
        // Changed only once the system has taken the write; after a failure the row keeps the
        // value that was read.
        entry.value = 0;
        AudioTrace(20, L"***Set value OK, lineResult %d:%d name %ls value %d", index, inputs, entry.name, 0);
    } else {
        AudioTrace(20, L"***Set value Failure, lineResult %d:%d name %ls value %d", index, inputs, entry.name,
                   static_cast<int>(entry.value));
    }
}

// A multiplexer or mixer control chooses: its items name the inputs by line
// id. In select mode a multiplexer selects the target alone, a mixer control
// adds it to what is selected.
void CMixerControl::ReadSelection(int mode, LineResult& result, const bool* read, int inputs,
                                  const MIXERLINEW& destination, const MIXERCONTROLW& selection, DWORD targetLine,
                                  int targetIndex)
{
    AudioTrace(20, L"CMixerControl::MixerRecordLineTypeInfo connections Get Name finished");
    // A uniform control has one set of values for all channels, any other control one set per
    // channel. With 2 channels and 3 items the latter needs 6 values.
    const DWORD channels = (selection.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : destination.cChannels;
    CMixerControlValues values(m_api, m_hRecordMixer, selection, channels);
    const MMRESULT got = values.Read();
    AudioTrace(20, L"mixerGetControlDetails  %d, mxc.cMultipleItems %d ml.cChannels %d", static_cast<int>(got),
               static_cast<int>(selection.cMultipleItems), static_cast<int>(destination.cChannels));
    if (got != MMSYSERR_NOERROR) {
        AudioTrace(20, L"mixerGetControlDetails error %d", static_cast<int>(got));
        return;
    }
    if (values.ReadTexts() != MMSYSERR_NOERROR)
        return;
    for (int i = 0; i < inputs; ++i) {
        LineResultEntry& entry = result.entries[i];
        // Items are matched by line id because their order need not follow the source index. The
        // test of read[i] keeps out rows that were not filled, whose lineId may be stale and match
        // by chance. The value taken is the first channel's.
        for (DWORD item = 0; read[i] && item < values.Items(); ++item) {
            if (values.ItemLine(item) != entry.lineId)
                continue;
            entry.valid = 1;
            entry.value = values.Value(item);
            AudioTrace(20, L"***lineResult %d:%d name %ls value %d", i, inputs, entry.name,
                       static_cast<int>(entry.value));
        }
    }
    if (mode != 1)
        return;
    // With item values 0, 1, 0 and the target at item 0, a multiplexer gets 1, 0, 0 and a mixer
    // control 1, 1, 0. The mixer case depends on the values read above, because Write sends the
    // whole block and untouched items must go back as they were.
    const bool multiplexer = selection.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX;
    for (DWORD item = 0; item < values.Items(); ++item) {
        const bool isTarget = values.ItemLine(item) == targetLine;
        if (multiplexer || isTarget)
            values.SetValue(item, isTarget ? 1 : 0);
    }
    const wchar_t* name = targetIndex >= 0 ? result.entries[targetIndex].name : L"";
    if (values.Write() == MMSYSERR_NOERROR)
        AudioTrace(20, L"***Set value OK, lineResult %d:%d name %ls value %d", targetIndex, inputs, name, 1);
    else
        AudioTrace(20, L"***Set value Failure, lineResult %d:%d name %ls value %d", targetIndex, inputs, name, 1);
}

// Reads the table, follows the selected input, then classifies, so with a multiplexer the sink
// hears the microphone volume before the record-line code. If the table cannot be read, the sink
// is told nothing and the current record line stays; the result is 1 either way.
int CMixerControl::MixerCheckRecordLineType()
{
    LineResult table = {};
    int count = 0;
    if (!MixerGetRecordLineType(&table, &count)) {
        AudioTrace(0, L"CMixerControl::MixerCheckRecordLineType MixerGetRecordLineType Failure");
        return 1;
    }
    UpdateCurrentRecordLineID(&table, count);
    int code = 0;
    MixerCheckRecordLineType(&table, count, &code);
    if (m_pSink)
        m_pSink->OnRecordLineType(code);
    return 1;
}

int CMixerControl::MixerCheckRecordLineType(const LineResult* table, int count, int* code)
{
    AudioTrace(0, L"CMixerControl::MixerCheckRecordLineType resultSize==%d", count);
    int inputs = 0;
    int microphones = 0;
    int othersUsed = 0;
    bool microphoneUsed = false;
    for (int i = 0; i < TableRows(count); ++i) {
        const LineResultEntry& entry = table->entries[i];
        if (!entry.valid)
            continue;
        ++inputs;
        const bool microphone = entry.componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
        microphones += microphone;
        if (!InUse(table->controlType, entry.value))
            continue;
        if (microphone)
            microphoneUsed = true;
        else
            ++othersUsed;
    }
    AudioTrace(0, L"CMixerControl::MixerCheckRecordLineType allLineDeviceNum %d, MicLineDeviceNum %d, bMicUsed %d, "
                  L"bOtherUsed %d",
               inputs, microphones, microphoneUsed ? 1 : 0, othersUsed);
    int result;
    // Below two readable inputs there is nothing to choose between, and an empty table lands here
    // too.
    if (inputs < 2) {
        result = RECORD_LINES_SINGLE;
    } else if (microphones == 0) {
        result = RECORD_LINES_NO_MICROPHONE;
    } else {
        // Three codes per microphone count (one, two, three or more): alone, unused, shared.
        const int base = RECORD_LINES_ONE_MIC_ALONE + 3 * (std::min(microphones, 3) - 1);
        // The arithmetic relies on the codes being consecutive from RECORD_LINES_ONE_MIC_ALONE.
        // Two microphones, none in use, make base that code + 3 and the result + 4; five
        // microphones count as three, so base is + 6. An unused microphone gives base + 1 whether
        // or not another input is in use.
        result = !microphoneUsed ? base + 1 : othersUsed ? base + 2 : base;
    }
    if (code)
        *code = result;
    return 0;
}

int CMixerControl::UpdateCurrentRecordLineID(const LineResult* table, int count)
{
    const wchar_t* typeName = L"";
    if (table->controlType == MIXERCONTROL_CONTROLTYPE_MUTE)
        typeName = L"CONTROLTYPE_MUTE";
    else if (table->controlType == MIXERCONTROL_CONTROLTYPE_MUX)
        typeName = L"CONTROLTYPE_MUX";
    else if (table->controlType == MIXERCONTROL_CONTROLTYPE_MIXER)
        typeName = L"CONTROLTYPE_MIXER";
    AudioTrace(0, L"CMixerControl::UpdateCurrentRecordLineID  resultSize %d dwControlType %ls", count, typeName);
    // With a mixer control or mute controls several inputs can be in use at once, so there is no
    // single line to follow and the current one is left alone.
    if (table->controlType != MIXERCONTROL_CONTROLTYPE_MUX)
        return 1;
    for (int i = 0; i < TableRows(count); ++i) {
        const LineResultEntry& entry = table->entries[i];
        if (!entry.valid || entry.value == 0)
            continue;
        // The loop goes on after a match, so the last selected row stays current if there are
        // several. With none selected the old id is kept.
        m_dwCurrentRecordLineID = entry.lineId;
        // An input without a volume control has no volume to show.
        const int volume = GetLineVolume(m_hRecordMixer, entry.lineId);
        // -1 must be caught before the cast, which would turn it into 4294967295. A volume of
        // 32768 is reported as 50.
        if (m_pSink && volume != -1)
            m_pSink->OnMicrophoneVolume(LinearPercent(static_cast<DWORD>(volume)));
        AudioTrace(0, L"CMixerControl::UpdateCurrentRecordLineID  m_dwCurrentRecordLineID %d ",
                   static_cast<int>(m_dwCurrentRecordLineID));
    }
    return 1;
}

int CMixerControl::GetUsedRecordLineNames(const LineResult* table, int count, wchar_t (*names)[kRecordLineNameSize],
                                          int capacity, int* number)
{
    *number = 0;
    // Capacity is checked against all rows, not just those in use, so the loop can store names
    // without a bound check: count 4 with capacity 3 is refused even when a single input is in
    // use.
    if (count < 1 || capacity < count)
        return 0;
    for (int i = 0; i < TableRows(count); ++i) {
        const LineResultEntry& entry = table->entries[i];
        // Names are packed: rows 1 and 3 in use become names 0 and 1, so a name's position is not
        // its row.
        if (entry.valid && InUse(table->controlType, entry.value))
            CopyWideString(names[(*number)++], entry.name, kRecordLineNameSize);
    }
    return 1;
}

// Goes from the microphone line to the destination it feeds and then over that destination's
// inputs, so m_dwMicrophone_ID must have been found first.
int CMixerControl::MuteOtherRecordSources()
{
    MIXERLINEW microphone;
    if (!ReadLine(m_hRecordMixer, m_dwMicrophone_ID, microphone))
        return 0;
    MIXERLINEW destination;
    if (!ReadDestinationLine(m_hRecordMixer, microphone.dwDestination, destination))
        return 0;
    MIXERCONTROLW control;
    if (FindSelectionControl(m_hRecordMixer, destination.dwLineID, control))
        return 1; // the selection already keeps the other inputs out
    // Stays 1 when there is nothing to mute.
    int result = 1;
    for (DWORD s = 0; s < destination.cConnections; ++s) {
        MIXERLINEW source;
        if (!ReadSourceLine(m_hRecordMixer, destination.dwDestination, s, source))
            continue;
        if (source.dwLineID == m_dwMicrophone_ID || source.dwLineID == m_dwWavein_ID)
            continue;
        MIXERCONTROLW mute;
        // An input without a mute control cannot be silenced here and does not count as a failure.
        if (FindControl(m_hRecordMixer, source.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, mute) != MMSYSERR_NOERROR)
            continue;
        CMixerControlValues values(m_api, m_hRecordMixer, mute);
        if (values.Read() != MMSYSERR_NOERROR)
            return 0;
        values.SetValue(0, 1);
        result = values.Write() == MMSYSERR_NOERROR ? 1 : 0;
    }
    return result;
}
