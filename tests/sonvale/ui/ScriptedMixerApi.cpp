/*
 * Keeps simulated mixer devices in memory and answers mixer calls from them. The Add functions
 * build up a device's lines, controls and value slots, and the ids they return are what tests
 * later use to read values, change them or script failures. An interface call first resolves its
 * handle, device, line or control and reports a bad request with its own error; only then does a
 * scripted failure apply. A successful set stores the values, logs them and posts change messages,
 * in that order, while values changed directly by a test stay out of the log.
 */
#include "ScriptedMixerApi.h"

#include <algorithm>
#include <cwchar>

// The id is the index in m_devices. Adding a device may move the others in memory, so a Device
// pointer or reference must not be kept across this call.
UINT ScriptedMixerApi::AddDevice()
{
    m_devices.emplace_back();
    return static_cast<UINT>(m_devices.size() - 1);
}

DWORD ScriptedMixerApi::AddDestination(UINT device, DWORD componentType, const wchar_t* name, DWORD channels)
{
    Device& d = m_devices[device];
    // The running count doubles as the next index, so the first destination is 0 and gets the id
    // 0xFFFF0000.
    const DWORD index = d.destinations++;
    const DWORD id = 0xFFFF0000 | index;
    d.lines.push_back({id, componentType, name, false, index, 0, channels, 0});
    return id;
}

// The destination line must already exist on this device, since the search result is used
// directly. Its connection count supplies the source index: the second source of destination 1
// gets 1 << 16 | 1, or 0x00010001. The first source of destination 0 gets the id 0, so zero is a
// real line id and cannot stand for "no line".
DWORD ScriptedMixerApi::AddSource(UINT device, DWORD destinationLine, DWORD componentType, const wchar_t* name,
                                  DWORD channels)
{
    Device& d = m_devices[device];
    auto destination = std::find_if(d.lines.begin(), d.lines.end(),
                                    [&](const Line& line) { return line.id == destinationLine; });
    const DWORD index = destination->connections++;
    const DWORD id = destination->destination << 16 | index;
    // The destination's fields are read before the new line goes in; the push may reallocate the
    // vector and leave the iterator invalid.
    d.lines.push_back({id, componentType, name, true, destination->destination, index, channels, 0});
    return id;
}

// A control's id is its index in the device's list, which FindControl relies on, so controls must
// not be removed or reordered. A selection control needs one value per item line, because reads go
// by the number of items and writes by the number of stored values.
DWORD ScriptedMixerApi::AddControl(UINT device, DWORD line, DWORD type, DWORD flags,
                                   const std::vector<DWORD>& itemLines, const std::vector<DWORD>& values)
{
    Device& d = m_devices[device];
    const DWORD id = static_cast<DWORD>(d.controls.size());
    // The values live in a slot of their own instead of in the control, so that ShareValue can
    // point two controls at the same one.
    d.values.push_back(values);
    d.controls.push_back({id, type, line, flags, itemLines, static_cast<int>(d.values.size() - 1)});
    return id;
}

DWORD ScriptedMixerApi::AddVolume(UINT device, DWORD line, DWORD value)
{
    return AddControl(device, line, MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLF_UNIFORM, {}, {value});
}

DWORD ScriptedMixerApi::AddMute(UINT device, DWORD line, DWORD value)
{
    return AddControl(device, line, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, {}, {value});
}

DWORD ScriptedMixerApi::AddSelection(UINT device, DWORD line, DWORD type, const std::vector<DWORD>& itemLines,
                                     const std::vector<DWORD>& selected, bool uniform)
{
    // The multiple flag is what later allows item texts to be asked for. The uniform flag is just
    // passed on to the caller: storage holds one value per item either way, so each channel reads
    // the same.
    const DWORD flags = MIXERCONTROL_CONTROLF_MULTIPLE | (uniform ? MIXERCONTROL_CONTROLF_UNIFORM : 0);
    return AddControl(device, line, type, flags, itemLines, selected);
}

// The second control takes over the first one's slot, and its own earlier value drops out of
// sight. From then on a write through either is read back through both, but the change message
// names just the control that was written.
void ScriptedMixerApi::ShareValue(UINT device, DWORD control, DWORD other)
{
    Device& d = m_devices[device];
    d.controls[other].valueSlot = d.controls[control].valueSlot;
}

DWORD ScriptedMixerApi::Value(UINT device, DWORD control, DWORD item) const
{
    return Items(device, control)[item];
}

// Returns a copy, so a list taken before a write can be compared with one taken after it.
std::vector<DWORD> ScriptedMixerApi::Items(UINT device, DWORD control) const
{
    const Device& d = m_devices[device];
    return d.values[d.controls[control].valueSlot];
}

// Changes the value silently, with no log entry and no message; ChangeElsewhere adds the message.
void ScriptedMixerApi::SetValue(UINT device, DWORD control, DWORD value, DWORD item)
{
    Device& d = m_devices[device];
    d.values[d.controls[control].valueSlot][item] = value;
}

// Replaces the whole slot, so the list must keep one value per item.
void ScriptedMixerApi::SetItems(UINT device, DWORD control, const std::vector<DWORD>& values)
{
    Device& d = m_devices[device];
    d.values[d.controls[control].valueSlot] = values;
}

void ScriptedMixerApi::ChangeElsewhere(UINT device, DWORD control, DWORD value)
{
    // Stored before the message is posted, so that a window reacting to it reads the new value.
    // The write log stays untouched, which keeps such changes apart from those made through the
    // interface.
    SetValue(device, control, value);
    PostChange(device, control);
}

// Returns the first match in the order the controls were added, the same one a lookup by type
// finds in GetLineControls.
DWORD ScriptedMixerApi::ControlOf(UINT device, DWORD line, DWORD type) const
{
    for (const Control& control : m_devices[device].controls) {
        if (control.line == line && control.type == type)
            return control.id;
    }
    return kAny;
}

DWORD ScriptedMixerApi::DeviceOf(HMIXER mixer) const
{
    auto handle = m_handles.find(mixer);
    return handle == m_handles.end() ? kAny : handle->second.device;
}

std::vector<ScriptedMixerApi::Write> ScriptedMixerApi::WritesTo(UINT device, DWORD control) const
{
    std::vector<Write> writes;
    for (const Write& write : m_writes) {
        if (write.device == device && write.control == control)
            writes.push_back(write);
    }
    return writes;
}

// A failure lasts until ClearFailures. Its key does not name a device: failing control 1 fails
// control 1 on every device of this card.
bool ScriptedMixerApi::Failing(Op op, DWORD key) const
{
    return std::any_of(m_failures.begin(), m_failures.end(),
                       [&](const Failure& f) { return f.op == op && (f.key == kAny || f.key == key); });
}

// Null for a handle that is unknown or already closed, which the callers turn into
// MMSYSERR_INVALHANDLE.
ScriptedMixerApi::Device* ScriptedMixerApi::DeviceFor(HMIXER mixer)
{
    auto handle = m_handles.find(mixer);
    return handle == m_handles.end() ? nullptr : &m_devices[handle->second.device];
}

const ScriptedMixerApi::Line* ScriptedMixerApi::FindLine(const Device& device, DWORD id) const
{
    for (const Line& line : device.lines) {
        if (line.id == id)
            return &line;
    }
    return nullptr;
}

const ScriptedMixerApi::Control* ScriptedMixerApi::FindControl(const Device& device, DWORD id) const
{
    return id < device.controls.size() ? &device.controls[id] : nullptr;
}

// Goes to every open handle of the device that has a window, including the one that made the
// change. Posting only queues the message, so a receiver sees it once its thread handles messages.
void ScriptedMixerApi::PostChange(UINT device, DWORD control)
{
    for (const auto& handle : m_handles) {
        if (handle.second.device == device && handle.second.window)
            PostMessageW(handle.second.window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(handle.first),
                         static_cast<LPARAM>(control));
    }
}

// ---- IMixerApi ----

MMRESULT ScriptedMixerApi::Open(HMIXER* mixer, UINT mixerId, HWND callbackWindow)
{
    *mixer = nullptr;
    if (mixerId >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    if (Failing(OPEN, mixerId))
        return MMSYSERR_ERROR;
    // Handle values count upwards and are not reused, so a closed handle is not mistaken for a
    // newer one.
    HMIXER handle = reinterpret_cast<HMIXER>(m_nextHandle++);
    m_handles[handle] = {mixerId, callbackWindow};
    *mixer = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixerApi::Close(HMIXER mixer)
{
    auto handle = m_handles.find(mixer);
    if (handle == m_handles.end())
        return MMSYSERR_INVALHANDLE;
    // Looked up before the erase, which invalidates the iterator. The handle is removed even when
    // a failure is scripted, so the open-handle count drops in either case.
    const bool failing = Failing(CLOSE, handle->second.device);
    m_handles.erase(handle);
    return failing ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixerApi::GetDevCaps(HMIXER mixer, MIXERCAPSW* caps)
{
    const Device* device = DeviceFor(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (Failing(DEVCAPS, DeviceOf(mixer)))
        return MMSYSERR_ERROR;
    *caps = {};
    std::wcscpy(caps->szPname, L"Scripted mixer");
    caps->cDestinations = device->destinations;
    return MMSYSERR_NOERROR;
}

void ScriptedMixerApi::FillLine(const Device& device, const Line& line, MIXERLINEW* out) const
{
    // The size set by the caller is saved across the clearing of the structure and put back.
    const DWORD size = out->cbStruct;
    *out = {};
    out->cbStruct = size;
    out->dwDestination = line.destination;
    out->dwSource = line.source ? line.sourceIndex : 0;
    out->dwLineID = line.id;
    out->fdwLine = MIXERLINE_LINEF_ACTIVE | (line.source ? MIXERLINE_LINEF_SOURCE : 0);
    out->dwComponentType = line.componentType;
    out->cChannels = line.channels;
    out->cConnections = line.connections;
    out->cControls = static_cast<DWORD>(std::count_if(device.controls.begin(), device.controls.end(),
                                                      [&](const Control& c) { return c.line == line.id; }));
    // The structure was zeroed above, so copying one character less than the array holds leaves a
    // terminator even when the name is cut.
    std::wcsncpy(out->szShortName, line.name.c_str(), MIXER_SHORT_NAME_CHARS - 1);
    std::wcsncpy(out->szName, line.name.c_str(), MIXER_LONG_NAME_CHARS - 1);
}

MMRESULT ScriptedMixerApi::GetLineInfo(HMIXER mixer, MIXERLINEW* line, DWORD flags)
{
    const Device* device = DeviceFor(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (line->cbStruct != sizeof(MIXERLINEW))
        return MMSYSERR_INVALPARAM;
    const Line* found = nullptr;
    for (const Line& candidate : device->lines) {
        bool match = false;
        // The flags are compared as a whole, so a lookup kind combined with any other flag bit is
        // answered with MMSYSERR_INVALFLAG.
        switch (flags) {
        case MIXER_GETLINEINFOF_DESTINATION:
            match = !candidate.source && candidate.destination == line->dwDestination;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            match = candidate.source && candidate.destination == line->dwDestination &&
                    candidate.sourceIndex == line->dwSource;
            break;
        case MIXER_GETLINEINFOF_LINEID:
            match = candidate.id == line->dwLineID;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            // Sources and destinations are both candidates here, and the first line added with
            // that type wins.
            match = candidate.componentType == line->dwComponentType;
            break;
        default:
            return MMSYSERR_INVALFLAG;
        }
        if (match) {
            found = &candidate;
            break;
        }
    }
    // A miss by line id or component type is an invalid line; a miss by destination or source
    // index is an invalid parameter.
    if (!found)
        return flags == MIXER_GETLINEINFOF_LINEID || flags == MIXER_GETLINEINFOF_COMPONENTTYPE ? MIXERR_INVALLINE
                                                                                                : MMSYSERR_INVALPARAM;
    // The key is the id of the line that was found, so a scripted failure applies however the line
    // was looked up.
    if (Failing(LINE_INFO, found->id))
        return MMSYSERR_ERROR;
    FillLine(*device, *found, line);
    return MMSYSERR_NOERROR;
}

void ScriptedMixerApi::FillControl(const Control& control, MIXERCONTROLW* out) const
{
    *out = {};
    out->cbStruct = sizeof *out;
    out->dwControlID = control.id;
    out->dwControlType = control.type;
    out->fdwControl = control.flags;
    out->cMultipleItems = static_cast<DWORD>(control.itemLines.size());
    std::wcscpy(out->szShortName, L"Control");
    std::wcscpy(out->szName, L"Control");
    out->Bounds.dwMinimum = 0;
    out->Bounds.dwMaximum = control.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 65535 : 1;
}

MMRESULT ScriptedMixerApi::GetLineControls(HMIXER mixer, MIXERLINECONTROLSW* controls, DWORD flags)
{
    const Device* device = DeviceFor(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // Exactly one control per call is supported, so a request for all controls of a line is
    // refused.
    if (controls->cbStruct != sizeof(MIXERLINECONTROLSW) || controls->cbmxctrl != sizeof(MIXERCONTROLW) ||
        controls->cControls != 1 || !controls->pamxctrl)
        return MMSYSERR_INVALPARAM;
    const Control* found = nullptr;
    if (flags == MIXER_GETLINECONTROLSF_ONEBYID) {
        found = FindControl(*device, controls->dwControlID);
        if (!found)
            return MIXERR_INVALCONTROL;
    } else if (flags == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
        // Separates an unknown line from a known line without such a control, since callers may
        // report the two codes differently.
        if (!FindLine(*device, controls->dwLineID))
            return MIXERR_INVALLINE;
        for (const Control& control : device->controls) {
            if (control.line == controls->dwLineID && control.type == controls->dwControlType) {
                found = &control;
                break;
            }
        }
        if (!found)
            return MIXERR_INVALCONTROL;
    } else {
        return MMSYSERR_INVALFLAG;
    }
    // Keyed by the owning line, so failing a line affects lookups of its controls by id as well as
    // by type.
    if (Failing(LINE_CONTROLS, found->line))
        return MMSYSERR_ERROR;
    // Both ids are written back, so a lookup by id also yields the line and a lookup by type also
    // yields the control.
    controls->dwLineID = found->line;
    controls->dwControlID = found->id;
    FillControl(*found, controls->pamxctrl);
    return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixerApi::CheckDetails(const Device& device, const Control& control,
                                        const MIXERCONTROLDETAILS* details) const
{
    const Line* line = FindLine(device, control.line);
    // Zero for volume and mute controls, so their requests must carry cMultipleItems 0, while a
    // selection control has to be asked for all its items at once.
    const DWORD items = static_cast<DWORD>(control.itemLines.size());
    if (details->cbStruct != sizeof(MIXERCONTROLDETAILS) || !details->paDetails)
        return MMSYSERR_INVALPARAM;
    if (details->cMultipleItems != items)
        return MMSYSERR_INVALPARAM;
    // On a line with two channels 1 and 2 are accepted, 0 and 3 refused.
    if (details->cChannels == 0 || details->cChannels > line->channels)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixerApi::GetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags)
{
    const Device* device = DeviceFor(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    const Control* control = FindControl(*device, details->dwControlID);
    if (!control)
        return MIXERR_INVALCONTROL;
    const MMRESULT valid = CheckDetails(*device, *control, details);
    if (valid != MMSYSERR_NOERROR)
        return valid;
    const std::vector<DWORD>& values = device->values[control->valueSlot];
    // A control without items still has one value, hence the minimum of 1.
    const DWORD items = std::max<DWORD>(1, static_cast<DWORD>(control->itemLines.size()));
    char* out = static_cast<char*>(details->paDetails);
    if (flags == MIXER_GETCONTROLDETAILSF_VALUE) {
        if (details->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED))
            return MMSYSERR_INVALPARAM;
        if (Failing(GET_VALUES, control->id))
            return MMSYSERR_ERROR;
        for (DWORD channel = 0; channel < details->cChannels; ++channel) {
            // Values are laid out channel by channel: with three items, item 2 of channel 1 lands
            // at 1 * 3 + 2 = 5. The caller's buffer must hold channels times items entries.
            for (DWORD item = 0; item < items; ++item)
                reinterpret_cast<DWORD*>(out)[channel * items + item] = values[item];
        }
        return MMSYSERR_NOERROR;
    }
    if (flags != MIXER_GETCONTROLDETAILSF_LISTTEXT)
        return MMSYSERR_INVALFLAG;
    if (!(control->flags & MIXERCONTROL_CONTROLF_MULTIPLE) ||
        details->cbDetails != sizeof(MIXERCONTROLDETAILS_LISTTEXTW))
        return MMSYSERR_INVALPARAM;
    if (Failing(GET_TEXTS, control->id))
        return MMSYSERR_ERROR;
    auto* texts = reinterpret_cast<MIXERCONTROLDETAILS_LISTTEXTW*>(out);
    for (DWORD channel = 0; channel < details->cChannels; ++channel) {
        for (DWORD item = 0; item < items; ++item) {
            MIXERCONTROLDETAILS_LISTTEXTW& text = texts[channel * items + item];
            const Line* line = FindLine(*device, control->itemLines[item]);
            // The line id and component type go out with the text, so a reader can match an item
            // to its source line without comparing names.
            text.dwParam1 = control->itemLines[item];
            text.dwParam2 = line ? line->componentType : 0;
            std::wcsncpy(text.szName, line ? line->name.c_str() : L"", MIXER_LONG_NAME_CHARS - 1);
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixerApi::SetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details)
{
    Device* device = DeviceFor(mixer);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    const Control* control = FindControl(*device, details->dwControlID);
    if (!control)
        return MIXERR_INVALCONTROL;
    const MMRESULT valid = CheckDetails(*device, *control, details);
    if (valid != MMSYSERR_NOERROR)
        return valid;
    if (details->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    if (Failing(SET_VALUES, control->id))
        return MMSYSERR_ERROR;
    std::vector<DWORD>& values = device->values[control->valueSlot];
    const DWORD* in = static_cast<const DWORD*>(details->paDetails);
    // Takes the first channel's values and ignores those of further channels: 100 and 200 sent to
    // a two-channel volume store 100. The slot keeps its length.
    values.assign(in, in + values.size());
    const UINT deviceId = static_cast<UINT>(device - m_devices.data());
    m_writes.push_back({deviceId, control->id, values});
    // Posted on each successful set, even when the value is the same as before.
    PostChange(deviceId, control->id);
    return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixerApi::GetID(UINT waveDevice, UINT* mixerId, DWORD flags)
{
    // The direction flag is part of the key, so wave-in device 0 and wave-out device 0 can belong
    // to different mixers. A scripted failure goes by the device number alone and hits both.
    auto mapped = m_waveMixers.find({flags, waveDevice});
    if (mapped == m_waveMixers.end())
        return MMSYSERR_BADDEVICEID;
    if (Failing(GET_ID, waveDevice))
        return MMSYSERR_ERROR;
    *mixerId = mapped->second;
    return MMSYSERR_NOERROR;
}
