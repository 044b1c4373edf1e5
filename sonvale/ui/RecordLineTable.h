// LineResult: the inputs of a recording mixer's wave-in destination as the
// mixer-line control reads them (CMixerControl::MixerRecordLineTypeInfo), with
// the destination's selection control. Made and destroyed by its caller.
#pragma once

#include <windows.h>

// At most this many inputs are examined; a destination with more is refused.
constexpr int kMaxRecordLines = 20;
constexpr int kRecordLineNameSize = 16;

// Record-line configuration codes handed to IMixerControlSink::OnRecordLineType:
// 1 fewer than two inputs, 2 no microphone; then by one, two, or three and
// more microphones: used alone, not used, used with other inputs.
enum : int {
    RECORD_LINES_SINGLE = 1,
    RECORD_LINES_NO_MICROPHONE = 2,
    RECORD_LINES_ONE_MIC_ALONE = 3,
    RECORD_LINES_ONE_MIC_UNUSED = 4,
    RECORD_LINES_ONE_MIC_SHARED = 5,
    RECORD_LINES_TWO_MICS_ALONE = 6,
    RECORD_LINES_TWO_MICS_UNUSED = 7,
    RECORD_LINES_TWO_MICS_SHARED = 8,
    RECORD_LINES_MANY_MICS_ALONE = 9,
    RECORD_LINES_MANY_MICS_UNUSED = 10,
    RECORD_LINES_MANY_MICS_SHARED = 11,
};

struct LineResultEntry {
    int valid;                          // 1 when the input's state could be read
    DWORD componentType;                // MIXERLINE_COMPONENTTYPE_SRC_*
    wchar_t name[kRecordLineNameSize];  // short type name ("MICROPHONE", "LINE", ...)
    DWORD lineId;
    DWORD value;                        // mute value (mute control) or selection state
};

struct LineResult {
    DWORD controlType;                  // MUX, MIXER, MUTE or 0
    wchar_t name[kRecordLineNameSize];  // "MUX", "MIXER", "MUTE" or empty
    DWORD spare;
    LineResultEntry entries[kMaxRecordLines];
};
