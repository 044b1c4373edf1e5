/*
 * Reads and writes the values of one mixer control through IMixerApi as a single block that holds
 * the items channel after channel. The constructor fixes the block's shape from the control's
 * flags, Read and ReadTexts fill the two heap blocks, SetValue edits the value block and Write
 * sends it back. Read must come before Value, SetValue and Write, and ReadTexts before ItemLine,
 * because the accessors index the blocks without a check.
 */
#include "MixerControlValues.h"

static_assert(sizeof(MIXERCONTROLDETAILS_LISTTEXTW) == 136, "item texts: two parameters and 64 characters");

namespace {

template <class T>
T* LocalBlock(DWORD count)
{
    return static_cast<T*>(LocalAlloc(LPTR, static_cast<SIZE_T>(count) * sizeof(T)));
}

} // namespace

CMixerControlValues::CMixerControlValues(IMixerApi& api, HMIXER mixer, const MIXERCONTROLW& control, DWORD channels)
    : m_api(api), m_hMixer(mixer), m_controlId(control.dwControlID),
      m_controlItems((control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0),
      m_channels(channels ? channels : 1), m_items(m_controlItems ? m_controlItems : 1)
{
}

CMixerControlValues::~CMixerControlValues()
{
    LocalFree(m_pValues);
    LocalFree(m_pTexts);
}

MIXERCONTROLDETAILS CMixerControlValues::Details(void* block, DWORD itemSize) const
{
    MIXERCONTROLDETAILS details = {};
    details.cbStruct = sizeof details;
    details.dwControlID = m_controlId;
    details.cChannels = m_channels;
    // The system expects 0 here for a control without multiple items, though the block still has
    // room for one value.
    details.cMultipleItems = m_controlItems;
    details.cbDetails = itemSize;
    details.paDetails = block;
    return details;
}

MMRESULT CMixerControlValues::Read()
{
    if (!m_pValues)
        m_pValues = LocalBlock<DWORD>(m_channels * m_items);
    if (!m_pValues)
        return MMSYSERR_NOMEM;
    MIXERCONTROLDETAILS details = Details(m_pValues, sizeof(DWORD));
    return m_api.GetControlDetails(m_hMixer, &details, MIXER_GETCONTROLDETAILSF_VALUE);
}

MMRESULT CMixerControlValues::ReadTexts()
{
    if (!m_pTexts)
        m_pTexts = LocalBlock<MIXERCONTROLDETAILS_LISTTEXTW>(m_channels * m_items);
    if (!m_pTexts)
        return MMSYSERR_NOMEM;
    MIXERCONTROLDETAILS details = Details(m_pTexts, sizeof(MIXERCONTROLDETAILS_LISTTEXTW));
    return m_api.GetControlDetails(m_hMixer, &details, MIXER_GETCONTROLDETAILSF_LISTTEXT);
}

MMRESULT CMixerControlValues::Write()
{
    if (!m_pValues)
        return MMSYSERR_NOMEM;
    MIXERCONTROLDETAILS details = Details(m_pValues, sizeof(DWORD));
    return m_api.SetControlDetails(m_hMixer, &details);
}

void CMixerControlValues::SetValue(DWORD item, DWORD value)
{
    // A two-channel control with 3 items has 6 values, and item 1 sits at indexes 1 and 4.
    for (DWORD channel = 0; channel < m_channels; ++channel)
        m_pValues[channel * m_items + item] = value;
}
