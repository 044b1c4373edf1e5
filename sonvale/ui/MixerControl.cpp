/*
 * Finds the speaker, wave-out, wave-in and microphone lines of a playback and a recording mixer,
 * sets their volumes, mutes and source selections, and turns changes made elsewhere into
 * percentages for the sink. Opening a side drops its old line ids and walks its destinations and
 * their sources. InitLineStates comes after both sides are open, because it tests whether the
 * lines of a pair share one volume. SetVolume and ReportChange depend on that answer: independent
 * lines multiply, linked ones do not. Values are reached by looking up a control by line and type,
 * then reading before writing.
 */
#include "MixerControl.h"
#include "AudioStrings.h"
#include "AudioTrace.h"
#include "MixerControlValues.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <cwchar>

namespace {

// Display names of the component types; the line searches match parts of them.
const wchar_t* const kDestinationTypeNames[] = {
    L"Undefined", L"Digital",   L"Line Level", L"Monitor",           L"Speakers    ",
    L"Headphones", L"Telephone", L"Wave Input", L"Voice Recognition",
};
// Indexed by component type minus MIXERLINE_COMPONENTTYPE_SRC_FIRST, so the order must stay that
// of the Windows constants. The line searches look for "Wave Out", "Microphone" and "Line Level"
// in these texts, and rewording those entries would leave the lines unfound.
const wchar_t* const kSourceTypeNames[] = {
    L"Undefined",  L"Digital",      L"Line Level",  L"Microphone", L"Synthesizer",   L"Compact Disc",
    L"Telephone",  L"PC Speaker",   L"Wave Out   ", L"Auxiliary",  L"Analog       ",
};
constexpr int kTypeNameSize = 64;

// Link test values: two lines that still read alike after these share one volume.
constexpr DWORD kLinkTestFirst = 16384;
constexpr DWORD kLinkTestSecond = 32768;

// The match is case-sensitive, which is why callers test two spellings such as "Mic" and "mic".
bool Contains(const wchar_t* text, const wchar_t* part)
{
    return std::wcsstr(text, part) != nullptr;
}

// Headphones count as speakers, so a card whose first destination is a headphone output still gets
// a speaker line.
bool SaysSpeakers(const wchar_t* typeName)
{
    return Contains(typeName, L"Speakers") || Contains(typeName, L"Headphones");
}

bool SaysMic(const wchar_t* name)
{
    return Contains(name, L"Mic") || Contains(name, L"mic");
}

// Chooses the microphone among several candidate sources: the first one,
// then a later one whose name says "Mic" when the one kept is unnamed, or
// says "Microphone" when the kept name does not.
class CMicrophonePick
{
public:
    // True when this source becomes the microphone.
    bool Offer(const wchar_t* name)
    {
        // The first source is taken whatever its name, but its name is kept only if it says "Mic".
        // Offered "Front Input", "Mic 2", "Microphone" and "Mic" in turn, this accepts the first
        // three, each replacing the one before, and refuses the last.
        if (!m_seen) {
            m_seen = true;
            if (SaysMic(name))
                Remember(name);
            return true;
        }
        if (!SaysMic(name))
            return false;
        if (m_name[0] && (Contains(m_name, L"Microphone") || !Contains(name, L"Microphone")))
            return false;
        Remember(name);
        return true;
    }
    void Remember(const wchar_t* name) { CopyWideString(m_name, name, MIXER_LONG_NAME_CHARS); }
    bool Seen() const { return m_seen; }

private:
    bool m_seen = false;
    wchar_t m_name[MIXER_LONG_NAME_CHARS] = L"";
};

MIXERLINEW LineQuery()
{
    // winmm checks cbStruct, so each query starts from a zeroed structure with its size filled in.
    MIXERLINEW line = {};
    line.cbStruct = sizeof line;
    return line;
}

// Selects exactly the items behind the line.
void SelectItemsOf(CMixerControlValues& values, DWORD lineId)
{
    // When no item belongs to the line, all items end up 0.
    for (DWORD item = 0; item < values.Items(); ++item)
        values.SetValue(item, values.ItemLine(item) == lineId ? 1 : 0);
}

// Selects the last item alone, or the first when the last one is behind one
// of the lines to avoid.
void SelectAnotherItem(CMixerControlValues& values, DWORD avoid, DWORD alsoAvoid)
{
    const DWORD last = values.Items() - 1;
    const DWORD line = values.ItemLine(last);
    const DWORD pick = line == avoid || line == alsoAvoid ? 0 : last;
    for (DWORD item = 0; item < values.Items(); ++item)
        values.SetValue(item, item == pick ? 1 : 0);
}

} // namespace

// m_api is a reference, so an api passed in must outlive this object: the destructor still closes
// handles through it.
CMixerControl::CMixerControl(IMixerApi* api) : m_api(api ? *api : WinmmMixerApi()) {}

CMixerControl::~CMixerControl()
{
    // Named with its class so that this version of Close runs, the one that fits once a derived
    // part is already gone.
    CMixerControl::Close();
}

int CMixerControl::Close()
{
    // The sink goes first, so that ReportChange has nobody to call from here on. Null handles are
    // skipped, which makes a second Close do nothing and return 1. Line ids and link flags keep
    // their last values.
    m_pSink = nullptr;
    // Both handles go even when one close fails, so that none is left open.
    int result = 1;
    for (HMIXER* handle : {&m_hRecordMixer, &m_hPlaybackMixer}) {
        if (!*handle)
            continue;
        if (m_api.Close(*handle) != MMSYSERR_NOERROR)
            result = 0;
        *handle = nullptr;
    }
    return result;
}

// Keeps the bare pointer, so the sink must stay alive until Close or another SetSink replaces it.
// Null turns reports off, and the second parameter is ignored.
int CMixerControl::SetSink(IMixerControlSink* sink, CMMClientCtrlImpl*)
{
    AudioTrace(0, L"CMixerControl::SetSink 0x%zx", reinterpret_cast<size_t>(sink));
    m_pSink = sink;
    return 1;
}

// ---- Lines and controls ----

DWORD CMixerControl::RecordLine() const
{
    // The selected recording input wins over the microphone, so the record slider acts on what is
    // being recorded.
    return m_dwCurrentRecordLineID != MIXER_LINE_NONE ? m_dwCurrentRecordLineID : m_dwMicrophone_ID;
}

// Like the two readers below, this resets line before asking, so its former content is lost even
// when the result is false.
bool CMixerControl::ReadLine(HMIXER mixer, DWORD lineId, MIXERLINEW& line)
{
    line = LineQuery();
    line.dwLineID = lineId;
    return m_api.GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_LINEID) == MMSYSERR_NOERROR;
}

// index is a position from 0 to cDestinations - 1, not a line id; the id comes back in
// line.dwLineID.
bool CMixerControl::ReadDestinationLine(HMIXER mixer, DWORD index, MIXERLINEW& line)
{
    line = LineQuery();
    line.dwDestination = index;
    return m_api.GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_DESTINATION) == MMSYSERR_NOERROR;
}

bool CMixerControl::ReadSourceLine(HMIXER mixer, DWORD destination, DWORD index, MIXERLINEW& line)
{
    line = LineQuery();
    line.dwDestination = destination;
    line.dwSource = index;
    return m_api.GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR;
}

// Asks for the one control of this type on the line. control is zeroed first, so it describes a
// control only when the result is MMSYSERR_NOERROR.
MMRESULT CMixerControl::FindControl(HMIXER mixer, DWORD lineId, DWORD type, MIXERCONTROLW& control)
{
    control = {};
    control.cbStruct = sizeof control;
    MIXERLINECONTROLSW query = {};
    query.cbStruct = sizeof query;
    query.dwLineID = lineId;
    query.dwControlType = type;
    query.cControls = 1;
    query.cbmxctrl = sizeof control;
    query.pamxctrl = &control;
    return m_api.GetLineControls(mixer, &query, MIXER_GETLINECONTROLSF_ONEBYTYPE);
}

// A source selector is either a mixer control, where several items may be on, or a mux, where one
// is. If neither exists, control is left without a usable description.
bool CMixerControl::FindSelectionControl(HMIXER mixer, DWORD lineId, MIXERCONTROLW& control)
{
    return FindControl(mixer, lineId, MIXERCONTROL_CONTROLTYPE_MIXER, control) == MMSYSERR_NOERROR ||
           FindControl(mixer, lineId, MIXERCONTROL_CONTROLTYPE_MUX, control) == MMSYSERR_NOERROR;
}

// Returns -1 when the line has no such control or it cannot be read. Volumes run from 0 to 65535,
// so -1 cannot be mistaken for one, and callers use it to mean "no volume here".
int CMixerControl::ReadFirstValue(HMIXER mixer, DWORD lineId, DWORD type)
{
    MIXERCONTROLW control;
    if (FindControl(mixer, lineId, type, control) != MMSYSERR_NOERROR)
        return -1;
    CMixerControlValues values(m_api, mixer, control);
    if (values.Read() != MMSYSERR_NOERROR)
        return -1;
    return static_cast<int>(values.Value(0));
}

int CMixerControl::WriteFirstValue(HMIXER mixer, DWORD lineId, DWORD type, DWORD value)
{
    MIXERCONTROLW control;
    if (FindControl(mixer, lineId, type, control) != MMSYSERR_NOERROR)
        return 0;
    CMixerControlValues values(m_api, mixer, control);
    // A control that cannot be read is not written either; otherwise only value 0 is replaced
    // before the set goes back.
    if (values.Read() != MMSYSERR_NOERROR)
        return 0;
    values.SetValue(0, value);
    return values.Write() == MMSYSERR_NOERROR ? 1 : 0;
}

int CMixerControl::GetLineVolume(HMIXER mixer, DWORD lineId)
{
    return ReadFirstValue(mixer, lineId, MIXERCONTROL_CONTROLTYPE_VOLUME);
}

int CMixerControl::GetLineMute(HMIXER mixer, DWORD lineId)
{
    return ReadFirstValue(mixer, lineId, MIXERCONTROL_CONTROLTYPE_MUTE);
}

int CMixerControl::SetLineVolume(HMIXER mixer, DWORD lineId, DWORD value)
{
    return WriteFirstValue(mixer, lineId, MIXERCONTROL_CONTROLTYPE_VOLUME, value);
}

int CMixerControl::SetLineMute(HMIXER mixer, DWORD lineId, DWORD value)
{
    return WriteFirstValue(mixer, lineId, MIXERCONTROL_CONTROLTYPE_MUTE, value);
}

int CMixerControl::GetLineTypeName(const MIXERLINEW* line, wchar_t* text, int size)
{
    const wchar_t* name = L"NOT VALID";
    const DWORD type = line->dwComponentType;
    // Sources and destinations number their component types from different starting constants, so
    // the flag has to choose the table first.
    if (!(line->fdwLine & MIXERLINE_LINEF_SOURCE)) {
        // The subtraction is unsigned: a type below the first constant wraps to a huge index, so
        // one comparison covers both ends and such a type reads "NOT VALID".
        // MIXERLINE_COMPONENTTYPE_DST_SPEAKERS is the first constant plus 4 and gives entry 4,
        // whose trailing blanks do no harm because callers search for a part of the text.
        const DWORD index = type - MIXERLINE_COMPONENTTYPE_DST_FIRST;
        if (index < ARRAYSIZE(kDestinationTypeNames))
            name = kDestinationTypeNames[index];
    } else {
        const DWORD index = type - MIXERLINE_COMPONENTTYPE_SRC_FIRST;
        if (index < ARRAYSIZE(kSourceTypeNames))
            name = kSourceTypeNames[index];
    }
    if (size > 0)
        CopyWideString(text, name, static_cast<size_t>(size));
    return 1;
}

// ---- Opening and finding the lines ----

int CMixerControl::iniMixerOnPlayback(UINT mixerId, HWND window)
{
    // Line ids belong to the mixer that is about to be closed, and the same number may mean
    // another line on the next one. They are dropped before anything can fail, so a failed open
    // leaves none behind.
    m_dwSpeaker_ID = m_dwWaveout_ID = m_dwMicOnSpeakers_ID = MIXER_LINE_NONE;
    if (m_hPlaybackMixer)
        m_api.Close(m_hPlaybackMixer);
    m_hPlaybackMixer = nullptr;
    if (m_api.Open(&m_hPlaybackMixer, mixerId, window) != MMSYSERR_NOERROR) {
        m_hPlaybackMixer = nullptr;
        return 0;
    }
    MIXERCAPSW caps = {};
    // Without capabilities there are no destinations to walk: the mixer stays open, the ids stay
    // MIXER_LINE_NONE and the result is still 1.
    if (m_api.GetDevCaps(m_hPlaybackMixer, &caps) != MMSYSERR_NOERROR)
        caps.cDestinations = 0;
    FindPlaybackLines(caps);
    AudioTrace(0, L"CMixerControl::iniMixerOnPlayback m_dwSpeaker_ID %d,m_dwWaveout_ID %d",
               static_cast<int>(m_dwSpeaker_ID), static_cast<int>(m_dwWaveout_ID));
    return 1;
}

void CMixerControl::FindPlaybackLines(const MIXERCAPSW& caps)
{
    bool waveOutSeen = false;
    bool waveOutNamed = false;
    CMicrophonePick microphone;
    for (DWORD d = 0; d < caps.cDestinations; ++d) {
        MIXERLINEW destination;
        if (!ReadDestinationLine(m_hPlaybackMixer, d, destination))
            continue;
        wchar_t destinationType[kTypeNameSize];
        GetLineTypeName(&destination, destinationType, kTypeNameSize);
        const bool speakers = SaysSpeakers(destinationType);
        // Only the first destination can become the speaker line, whereas the sources below are
        // searched on every speaker or headphone destination.
        if (d == 0 && speakers)
            m_dwSpeaker_ID = destination.dwLineID;
        for (DWORD s = 0; s < destination.cConnections && speakers; ++s) {
            MIXERLINEW source;
            if (!ReadSourceLine(m_hPlaybackMixer, d, s, source))
                continue;
            wchar_t sourceType[kTypeNameSize];
            GetLineTypeName(&source, sourceType, kTypeNameSize);
            if (Contains(sourceType, L"Wave Out")) {
                // The first wave-out source, unless a later one is named after the wave device.
                const bool named = Contains(source.szName, L"Wave") || Contains(source.szName, L"wave");
                // With wave-out sources named "PCM", "Wave" and "Wave 2", the first is taken
                // because nothing was seen yet, the second replaces it because it is named, and
                // the third is passed over because waveOutNamed is set by then.
                if (!waveOutSeen || (named && !waveOutNamed)) {
                    m_dwWaveout_ID = source.dwLineID;
                    waveOutNamed = waveOutNamed || named;
                }
                waveOutSeen = true;
            } else if (Contains(sourceType, L"Microphone") && microphone.Offer(source.szName)) {
                m_dwMicOnSpeakers_ID = source.dwLineID;
            }
        }
    }
}

int CMixerControl::iniMixerOnRecord(UINT mixerId, HWND window)
{
    // Clearing m_dwCurrentRecordLineID makes RecordLine fall back to the microphone until a
    // selected input is known again.
    m_dwMicrophone_ID = m_dwWavein_ID = m_dwCurrentRecordLineID = MIXER_LINE_NONE;
    if (m_hRecordMixer)
        m_api.Close(m_hRecordMixer);
    m_hRecordMixer = nullptr;
    if (m_api.Open(&m_hRecordMixer, mixerId, window) != MMSYSERR_NOERROR) {
        m_hRecordMixer = nullptr;
        return 0;
    }
    MIXERCAPSW caps = {};
    if (m_api.GetDevCaps(m_hRecordMixer, &caps) != MMSYSERR_NOERROR)
        caps.cDestinations = 0;
    FindRecordLines(caps);
    AudioTrace(0, L"CMixerControl::iniMixerOnRecord m_dwWavein_ID %d, m_dwMicrophone_ID %d",
               static_cast<int>(m_dwWavein_ID), static_cast<int>(m_dwMicrophone_ID));
    MixerCheckRecordLineType();
    return 1;
}

void CMixerControl::FindRecordLines(const MIXERCAPSW& caps)
{
    bool waveInSeen = false;
    bool recordNamed = false; // the first wave-input destination is named for recording
    DWORD waveIn = 0;         // index of the wave-in destination chosen so far
    CMicrophonePick microphone;
    for (DWORD d = 0; d < caps.cDestinations; ++d) {
        MIXERLINEW destination;
        if (!ReadDestinationLine(m_hRecordMixer, d, destination))
            continue;
        wchar_t destinationType[kTypeNameSize];
        GetLineTypeName(&destination, destinationType, kTypeNameSize);
        const bool waveInput = Contains(destinationType, L"Wave Input");
        if (waveInput) {
            const bool record = Contains(destination.szName, L"Record") || Contains(destination.szName, L"record");
            // recordNamed describes the first wave input alone. If that one is named for
            // recording, it stays; if not, each later one so named takes over, so the last of them
            // is kept.
            if (!waveInSeen || (record && !recordNamed)) {
                waveIn = d;
                m_dwWavein_ID = destination.dwLineID;
            }
            if (!waveInSeen)
                recordNamed = record;
            waveInSeen = true;
        }
        if (!waveInput)
            continue;
        for (DWORD s = 0; s < destination.cConnections; ++s) {
            MIXERLINEW source;
            if (!ReadSourceLine(m_hRecordMixer, d, s, source))
                continue;
            wchar_t sourceType[kTypeNameSize];
            GetLineTypeName(&source, sourceType, kTypeNameSize);
            // waveIn is the choice made so far, so a microphone counts only while its own
            // destination is the chosen one. Line inputs below are not held to that.
            if (d == waveIn && Contains(sourceType, L"Microphone")) {
                if (microphone.Offer(source.szName))
                    m_dwMicrophone_ID = source.dwLineID;
            } else if (Contains(sourceType, L"Line Level") && !microphone.Seen()) {
                // A card without a microphone input records from its line input.
                m_dwMicrophone_ID = source.dwLineID;
                // Remember does not make Seen() true, so a microphone offered later still replaces
                // this line input, and until then a further line input does too.
                microphone.Remember(source.szName);
            }
        }
    }
}

// ---- Setting lines up ----

int CMixerControl::InitLineStates()
{
    // Uses the line ids of both mixers, so both sides must have been opened before. The results of
    // the steps are ignored, since a card may lack some of these lines or controls, and the method
    // returns 1 in any case.
    SetMute(MIXER_LINE_SPEAKER, 0);
    SetMute(MIXER_LINE_WAVEOUT, 0);
    SelectSource(MIXER_LINE_SPEAKER, 0);
    // These flags decide later whether MultipliedVolume and ChangePercent treat the pair as one
    // volume or as two factors.
    m_bPlaybackVolumesLinked = IsLinkedPair(m_hPlaybackMixer, m_dwSpeaker_ID, m_dwWaveout_ID) ? 1 : 0;
    m_bRecordVolumesLinked = IsLinkedPair(m_hRecordMixer, m_dwWavein_ID, m_dwMicrophone_ID) ? 1 : 0;
    // Turns down the microphone's direct path to the speakers, so that the user's own voice does
    // not come out of them.
    SetLineVolume(m_hPlaybackMixer, m_dwMicOnSpeakers_ID, 0);
    return 1;
}

// Two lines that read alike may be one volume under two names: write two
// different values and see whether they still read alike. The user's volume
// goes back on both lines afterwards.
bool CMixerControl::IsLinkedPair(HMIXER mixer, DWORD first, DWORD second)
{
    // Two lines without a readable volume both give -1 and pass as alike; the test writes then
    // find no control and the pair counts as linked.
    const int before = GetLineVolume(mixer, first);
    if (before != GetLineVolume(mixer, second))
        return false;
    SetLineVolume(mixer, first, kLinkTestFirst);
    SetLineVolume(mixer, second, kLinkTestSecond);
    // A shared volume now reads 32768 through both lines, while independent lines hold 16384 and
    // 32768.
    const bool linked = GetLineVolume(mixer, first) == GetLineVolume(mixer, second);
    // One value restores both lines, because a pair that read differently has already left above.
    if (before != -1) {
        SetLineVolume(mixer, first, static_cast<DWORD>(before));
        SetLineVolume(mixer, second, static_cast<DWORD>(before));
    }
    return linked;
}

// position runs from 0 to range, and range must not be 0, for which MulDiv returns -1 instead of a
// volume.
int CMixerControl::SetVolume(int kind, int range, int position)
{
    HMIXER mixer;
    DWORD lineId;
    if (kind == MIXER_VOLUME_SPEAKER) {
        mixer = m_hPlaybackMixer;
        lineId = m_dwSpeaker_ID;
    } else if (kind == MIXER_VOLUME_RECORD) {
        mixer = m_hRecordMixer;
        lineId = RecordLine();
    } else {
        return 0;
    }
    MIXERLINEW line;
    if (!ReadLine(mixer, lineId, line))
        return 0;
    MIXERCONTROLW control;
    if (FindControl(mixer, lineId, MIXERCONTROL_CONTROLTYPE_VOLUME, control) != MMSYSERR_NOERROR) {
        if (GetLineVolume(mixer, m_dwWavein_ID) == -1)
            return 0;
        SetLineVolume(mixer, m_dwWavein_ID, static_cast<DWORD>(MulDiv(position, MIXER_VALUE_MAX, range)));
        return 1;
    }
    CMixerControlValues values(m_api, mixer, control);
    if (values.Read() != MMSYSERR_NOERROR)
        return 0;
    // MultipliedVolume may already write the companion line here, before this line's own value
    // goes out below.
    values.SetValue(0, MultipliedVolume(kind, mixer, range, position));
    return values.Write() == MMSYSERR_NOERROR ? 1 : 0;
}

// Where a side's two lines are independent, what is heard is the product of
// both: the slider's share goes into the line itself as far as it can, and
// the companion line (wave-out for the speaker, wave-in for the record line)
// carries the rest.
DWORD CMixerControl::MultipliedVolume(int kind, HMIXER mixer, int range, int position)
{
    const bool speaker = kind == MIXER_VOLUME_SPEAKER;
    const DWORD companionLine = speaker ? m_dwWaveout_ID : m_dwWavein_ID;
    const bool linked = speaker ? m_bPlaybackVolumesLinked : m_bRecordVolumesLinked;
    // From here on -1 means there is no independent companion: the lines are linked, or the other
    // one has no readable volume. The slider then maps straight to the line, so 50 of 100 gives
    // 32768.
    const int companion = linked ? -1 : GetLineVolume(mixer, companionLine);
    if (companion == -1)
        return static_cast<DWORD>(MulDiv(position, MIXER_VALUE_MAX, range));
    // Zero silences both lines, so the next move of the slider finds a companion of 0.
    if (position == 0) {
        SetLineVolume(mixer, companionLine, 0);
        return 0;
    }
    // The share is scaled so that a full slider comes close to the product of two full lines.
    // MulDiv works on signed ints, so it scales to 0x0FFFFFFF only; the factor 16 follows in
    // unsigned arithmetic, where the top, 0xFFFFFFF0, still fits in 32 bits.
    const uint32_t share = static_cast<uint32_t>(MulDiv(position, 0x0FFFFFFF, range)) * 16u;
    // A silent companion would divide by zero. With 1 instead, the quotient exceeds what a line
    // holds for ordinary slider ranges, and the companion is raised below.
    const uint32_t divisor = companion ? static_cast<uint32_t>(companion) : 1u;
    // At 50 of 100 the share is 2147483648. A companion at 65535 gives 32768, which fits, so the
    // companion stays as it is. A companion at 16384 gives 131072, too much for one line, so the
    // companion is set to 32768 and the line to 65535.
    const uint32_t value = share / divisor;
    if (value <= MIXER_VALUE_MAX)
        return value;
    // At the top of the slider T / 65535 is 65536, one above what a line holds.
    SetLineVolume(mixer, companionLine, std::min<uint32_t>(share / MIXER_VALUE_MAX, MIXER_VALUE_MAX));
    return MIXER_VALUE_MAX;
}

// True says only that the kind is known: the id may still be MIXER_LINE_NONE and the handle null,
// so callers go on to ReadLine. On false neither output is set.
bool CMixerControl::LineLookup(int kind, HMIXER& mixer, DWORD& lineId) const
{
    switch (kind) {
    case MIXER_LINE_SPEAKER:
        mixer = m_hPlaybackMixer, lineId = m_dwSpeaker_ID;
        return true;
    case MIXER_LINE_WAVEIN:
        mixer = m_hRecordMixer, lineId = m_dwWavein_ID;
        return true;
    case MIXER_LINE_WAVEOUT:
        mixer = m_hPlaybackMixer, lineId = m_dwWaveout_ID;
        return true;
    case MIXER_LINE_MICROPHONE:
        mixer = m_hRecordMixer, lineId = m_dwMicrophone_ID;
        return true;
    case MIXER_LINE_MIC_ON_SPEAKERS:
        mixer = m_hPlaybackMixer, lineId = m_dwMicOnSpeakers_ID;
        return true;
    default:
        return false;
    }
}

// Tries the line's own mute control first, then a source selection on the line, then the mute of a
// microphone source feeding it.
int CMixerControl::SetMute(int kind, int mute)
{
    HMIXER mixer;
    DWORD lineId;
    MIXERLINEW line;
    if (!LineLookup(kind, mixer, lineId) || !ReadLine(mixer, lineId, line))
        return 0;
    MIXERCONTROLW control;
    bool selection = false;
    if (FindControl(mixer, lineId, MIXERCONTROL_CONTROLTYPE_MUTE, control) != MMSYSERR_NOERROR) {
        // The fallbacks act on the microphone, so the speaker line must stop here rather than mute
        // the wrong thing.
        if (kind == MIXER_LINE_SPEAKER)
            return 0;
        selection = FindSelectionControl(mixer, lineId, control);
        if (!selection && !FindMicrophoneMute(mixer, line, control))
            return 0;
    }
    CMixerControlValues values(m_api, mixer, control);
    if (values.Read() != MMSYSERR_NOERROR)
        return 0;
    // A mute control takes a single on/off value, but a selection holds one value per item and
    // needs the list texts to tell which line is behind each. If the texts cannot be read, the
    // selection is written back as it was read.
    if (!selection) {
        values.SetValue(0, mute ? 1 : 0);
    } else if (values.ReadTexts() == MMSYSERR_NOERROR) {
        // Muting through a selection means selecting something other than the microphone.
        if (mute)
            SelectAnotherItem(values, m_dwMicrophone_ID, m_dwMicrophone_ID);
        else
            SelectItemsOf(values, m_dwMicrophone_ID);
    }
    return values.Write() == MMSYSERR_NOERROR ? 1 : 0;
}

// The mute control of the first microphone source on the line.
bool CMixerControl::FindMicrophoneMute(HMIXER mixer, const MIXERLINEW& line, MIXERCONTROLW& control)
{
    for (DWORD s = 0; s < line.cConnections; ++s) {
        MIXERLINEW source;
        if (!ReadSourceLine(mixer, line.dwDestination, s, source))
            continue;
        // The first microphone decides: if it has no mute control, the search ends in false
        // without trying a later one.
        if (source.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
            return FindControl(mixer, source.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, control) == MMSYSERR_NOERROR;
    }
    return false;
}

int CMixerControl::SelectSource(int kind, int exclude)
{
    HMIXER mixer;
    DWORD lineId;
    MIXERLINEW line;
    MIXERCONTROLW control;
    // The order matters: LineLookup supplies the mixer and line id that the next two tests use,
    // and the first failure skips the rest.
    if (kind == MIXER_LINE_MIC_ON_SPEAKERS || !LineLookup(kind, mixer, lineId) || !ReadLine(mixer, lineId, line) ||
        !FindSelectionControl(mixer, lineId, control))
        return 0;
    CMixerControlValues values(m_api, mixer, control);
    if (values.Read() != MMSYSERR_NOERROR || values.ReadTexts() != MMSYSERR_NOERROR)
        return 0;
    // On a destination that is neither wave-in nor speakers, exclude 0 changes no item and the
    // selection is written back as read.
    if (exclude)
        SelectAnotherItem(values, m_dwMicrophone_ID, m_dwWaveout_ID);
    else if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
        SelectItemsOf(values, m_dwMicrophone_ID);
    else if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
        SelectItemsOf(values, m_dwWaveout_ID);
    return values.Write() == MMSYSERR_NOERROR ? 1 : 0;
}

int CMixerControl::GetControl(int kind, int mute, HMIXER* mixer, DWORD* controlId)
{
    // kind is an index into this table: 0 speaker, 1 microphone, 2 wave-out, 3 wave-in. The
    // outputs are set only when the result is 1.
    static const int kLineKinds[] = {MIXER_LINE_SPEAKER, MIXER_LINE_MICROPHONE, MIXER_LINE_WAVEOUT,
                                     MIXER_LINE_WAVEIN};
    if (kind < 0 || kind >= static_cast<int>(ARRAYSIZE(kLineKinds)))
        return 0;
    HMIXER lineMixer;
    DWORD lineId;
    MIXERLINEW line;
    MIXERCONTROLW control;
    const DWORD type = mute ? MIXERCONTROL_CONTROLTYPE_MUTE : MIXERCONTROL_CONTROLTYPE_VOLUME;
    if (!LineLookup(kLineKinds[kind], lineMixer, lineId) || !ReadLine(lineMixer, lineId, line) ||
        FindControl(lineMixer, lineId, type, control) != MMSYSERR_NOERROR)
        return 0;
    *mixer = lineMixer;
    *controlId = control.dwControlID;
    return 1;
}

// ---- Changes made elsewhere ----

int CMixerControl::OnControlChange(HMIXER mixer, DWORD controlId, DWORD* type, DWORD* component, int* value,
                                   int* companion, void*)
{
    // The notification names only a control, so its type and line are looked up first. The outputs
    // are filled as facts become known, which means that type, component and value may be set even
    // when the result is 0.
    MIXERCONTROLW control = {};
    control.cbStruct = sizeof control;
    MIXERLINECONTROLSW query = {};
    query.cbStruct = sizeof query;
    query.dwControlID = controlId;
    query.cControls = 1;
    query.cbmxctrl = sizeof control;
    query.pamxctrl = &control;
    if (!mixer || m_api.GetLineControls(mixer, &query, MIXER_GETLINECONTROLSF_ONEBYID) != MMSYSERR_NOERROR)
        return 0;
    const DWORD controlType = control.dwControlType;
    if (type)
        *type = controlType;

    // Line ids are the mixer's own: each side is asked only about its lines.
    const DWORD lineId = query.dwLineID;
    const bool playback = mixer == m_hPlaybackMixer;
    const bool record = mixer == m_hRecordMixer;
    // The companion is the other factor of what is heard. Speaker and wave-out name each other,
    // and since a product does not depend on order, the percentage is the same whichever of them
    // moved.
    DWORD companionLine;
    if (playback && lineId == m_dwSpeaker_ID)
        companionLine = m_dwWaveout_ID;
    else if (playback && lineId == m_dwWaveout_ID)
        companionLine = m_dwSpeaker_ID;
    else if (record && lineId == m_dwMicrophone_ID)
        companionLine = m_dwWavein_ID;
    else if (record && lineId == m_dwWavein_ID)
        companionLine = m_dwMicrophone_ID;
    else if (record && lineId == m_dwCurrentRecordLineID)
        companionLine = m_dwWavein_ID;
    else
        return 0;

    MIXERLINEW line;
    if (!ReadLine(mixer, lineId, line))
        return 0;
    if (component)
        *component = line.dwComponentType;

    bool report = false;
    DWORD changed = 0;
    int companionVolume = 0;
    if (controlType == MIXERCONTROL_CONTROLTYPE_VOLUME || controlType == MIXERCONTROL_CONTROLTYPE_MUTE) {
        CMixerControlValues values(m_api, mixer, control);
        if (values.Read() != MMSYSERR_NOERROR)
            return 0;
        changed = values.Value(0);
        companionVolume = GetLineVolume(mixer, companionLine);
        if (value)
            *value = static_cast<int>(changed);
        if (companion)
            *companion = companionVolume;
        // The microphone slider follows the selected input, not the microphone.
        const bool otherInputSelected = m_dwCurrentRecordLineID != MIXER_LINE_NONE &&
                                        m_dwCurrentRecordLineID != m_dwMicrophone_ID;
        report = !(record && lineId == m_dwMicrophone_ID && otherInputSelected);
    }
    // A mute or a new selection can change which input records, so this is checked again even when
    // the change itself is not reported.
    if (record && (controlType == MIXERCONTROL_CONTROLTYPE_MUTE || IsSelectionControlType(controlType)))
        MixerCheckRecordLineType();
    if (!report)
        return 0;
    ReportChange(playback, controlType, line.dwComponentType, changed, companionVolume);
    return 1;
}

void CMixerControl::ReportChange(bool playback, DWORD controlType, DWORD componentType, DWORD value, int companion)
{
    if (!m_pSink)
        return;
    // OnControlChange passes on only volume and mute controls, so a fader here is a volume. On the
    // recording side a mute ends without a call to the sink.
    const bool fader = (controlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER;
    if (!playback) {
        if (fader)
            m_pSink->OnMicrophoneVolume(ChangePercent(m_bRecordVolumesLinked, value, companion));
        return;
    }
    // Wave-out counts as the speaker because its volume is part of what the speakers play.
    const bool speakerLine = componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ||
                             componentType == MIXERLINE_COMPONENTTYPE_DST_HEADPHONES ||
                             componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    if (!speakerLine)
        return;
    if (controlType == MIXERCONTROL_CONTROLTYPE_MUTE)
        m_pSink->OnSpeakerMute(static_cast<int>(value));
    else if (fader)
        m_pSink->OnSpeakerVolume(ChangePercent(m_bPlaybackVolumesLinked, value, companion));
}

// Rounds to the nearest percent: 327 gives 0, 328 gives 1, 32768 gives 50 and 65535 gives 100.
int CMixerControl::LinearPercent(DWORD value)
{
    // value x 100 / 65535 + 0.5, truncated, computed exactly.
    return static_cast<int>((uint64_t{value} * 200 + MIXER_VALUE_MAX) / (2 * uint64_t{MIXER_VALUE_MAX}));
}

// The share of full volume that is heard: the line alone, or the product of
// the line and its independent companion.
int CMixerControl::ChangePercent(int linked, DWORD value, int companion)
{
    // Linked lines show the same volume twice, and multiplying it by itself would report a
    // half-open slider as 25 instead of 50.
    if (companion == -1 || linked)
        return LinearPercent(value);
    if (value == MIXER_VALUE_MAX && companion == static_cast<int>(MIXER_VALUE_MAX))
        return 100;
    // Two full lines multiply to 4294836225, which fits in 32 unsigned bits but not in an int,
    // hence the cast. A line at 65535 with its companion at 32768 gives 50, the slider position
    // from which MultipliedVolume can produce that pair; both at 32768 give 25.
    const uint32_t product = static_cast<uint32_t>(companion) * value;
    // (product >> 4) x 100 / 2^28 + 0.5, truncated, computed exactly.
    return static_cast<int>(((uint64_t{product >> 4} * 100) + (1u << 27)) >> 28);
}
