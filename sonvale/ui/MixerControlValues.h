// CMixerControlValues: the values, and for a selection control the item
// texts, of one mixer control, read and written as one block. A short-lived
// helper of the mixer-line control on its UI thread; the blocks come from the
// local heap and go with the object.
#pragma once

#include "MixerApi.h"

class CMixerControlValues
{
public:
    // channels: how many channels to ask for (1, or the line's channels for a
    // control that is not uniform).
    CMixerControlValues(IMixerApi& api, HMIXER mixer, const MIXERCONTROLW& control, DWORD channels = 1);
    ~CMixerControlValues();
    CMixerControlValues(const CMixerControlValues&) = delete;
    CMixerControlValues& operator=(const CMixerControlValues&) = delete;

    // The system's result; MMSYSERR_NOMEM when no block could be had.
    MMRESULT Read();
    MMRESULT ReadTexts();
    // Sets the control to the values read and changed since.
    MMRESULT Write();

    DWORD Items() const { return m_items; }
    DWORD Value(DWORD item) const { return m_pValues[item]; }
    // Sets the item on every channel.
    void SetValue(DWORD item, DWORD value);
    // Line id behind a selection control's item (after ReadTexts).
    DWORD ItemLine(DWORD item) const { return m_pTexts[item].dwParam1; }

private:
    MIXERCONTROLDETAILS Details(void* block, DWORD itemSize) const;

    IMixerApi& m_api;
    HMIXER m_hMixer;
    DWORD m_controlId;
    DWORD m_controlItems; // the control's item count, 0 for a single-value control
    DWORD m_channels;
    DWORD m_items;        // at least 1
    DWORD* m_pValues = nullptr;
    MIXERCONTROLDETAILS_LISTTEXTW* m_pTexts = nullptr;
};
