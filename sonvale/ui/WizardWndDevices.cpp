// The wizard's device lists (waveIn and waveOut devices, each with an open
// test, and the default choice), the selection changes, and the volumes:
// the stored volumes applied once per device when the speaker-test page is
// first reached, the sliders driving the mixer, and every device's original
// mixer volumes given back when the wizard closes.
#include "WizardWnd.h"
#include "AudioMedia.h"
#include "PellarIds.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <cwchar>
#include <memory>
#include <new>

namespace {

// Names shorter than this are shown as they are; a longer one may have been
// cut by the system and is looked up among the DirectSound descriptions.
constexpr size_t kShortNameChars = 30;
// Used plus 1 as a copy size, 32, the value of MAXPNAMELEN: a wave device name holds at most 31
// characters and its terminator.
constexpr int kSavedNameChars = 31;

// Formats for the traces of FillDeviceList, one table per side. Both sides go through the same
// calls, so a field must take the same arguments in the same order in both tables: entry takes two
// ints, a wide string and an int, none takes four ints, chosen takes two.
struct SideTexts {
    const wchar_t* count;
    const wchar_t* noMap;
    const wchar_t* entry;
    const wchar_t* none;
    const wchar_t* chosen;
};

const SideTexts kRecordTexts = {
    L"GetDeviceName(), waveInGetNumDevs = %d\n",
    L"CWizardWnd::GetDeviceName, m_puWaveInIDMap malloc failed!\n",
    L"CWizardWnd::GetDeviceName() WAVEIn %d/%d name: %ls , bOK %d",
    L" CWizardWnd::GetDeviceName() ERROR WAVEIN m_uWaveInID == %d, nrDef == %d, all valid device nIndex %d, "
    L"waveInGetNumDevs %d ",
    L" CWizardWnd::GetDeviceName() WAVEIN m_uWaveInID == %d, nrDef == %d",
};
const SideTexts kPlaybackTexts = {
    L"GetDeviceName(), waveOutGetNumDevs = %d\n",
    L"CWizardWnd::GetDeviceName, m_puWaveOutIDMap malloc failed!\n",
    L"CWizardWnd::GetDeviceName() WAVEOut %d/%d name: %ls , bOK %d",
    L" CWizardWnd::GetDeviceName() ERROR WAVEOUT m_uWaveOut == %d, npDef == %d, all valid device nIndex %d, "
    L"waveOutGetNumDevs %d ",
    L" CWizardWnd::GetDeviceName() WAVEOUT m_uWaveOut == %d, npDef == %d",
};

// The mixer of a wave device, or WIZARD_NO_DEVICE.
UINT MixerOf(IMixerApi& api, UINT device, DWORD flags)
{
    // WIZARD_NO_DEVICE is tested first so that it never reaches GetID as if it were a device id.
    // The flags tell GetID whether the id counts waveIn or waveOut devices.
    UINT mixer = 0;
    if (device == WIZARD_NO_DEVICE || api.GetID(device, &mixer, flags) != MMSYSERR_NOERROR)
        return WIZARD_NO_DEVICE;
    return mixer;
}

// The combo-box position of a device id, or -1.
int PositionOf(const UINT* map, int count, UINT device)
{
    // A position can differ from its id, because devices without a readable name are left out:
    // with ids 0 and 2 listed, id 2 is at position 1. A null map or an empty list gives -1.
    for (int k = 0; map && k < count; ++k) {
        if (map[k] == device)
            return k;
    }
    return -1;
}

} // namespace

int CWizardWnd::GetDeviceName()
{
    // Both lists are filled before the arrays are allocated, since their lengths come from the
    // counts that FillDeviceList sets. Entry k of a saved-volume array belongs to entry k of that
    // side's id map, so the two must be rebuilt together; volumes captured earlier are dropped
    // here. A failed allocation leaves a null pointer, which the code that saves and restores
    // volumes tests for.
    FillDeviceList(WAVE_SIDE_RECORD);
    FillDeviceList(WAVE_SIDE_PLAYBACK);
    delete[] m_pSavedPlaybackVolumes;
    delete[] m_pSavedRecordVolumes;
    m_pSavedPlaybackVolumes = m_iWaveOutIDNum > 0 ? new (std::nothrow) SavedPlaybackVolume[m_iWaveOutIDNum] : nullptr;
    m_pSavedRecordVolumes = m_iWaveInIDNum > 0 ? new (std::nothrow) SavedRecordVolume[m_iWaveInIDNum] : nullptr;
    return 1;
}

// Lists one side's devices and picks the default. Combo position k, map[k] and opens[k] all
// describe the same device, which needs a combo box that starts empty and does not sort. The pick
// is the device with both the remembered name and the stored id, else the last one with that name,
// else position 0; if the pick fails its open test, the first device that passes replaces it.
void CWizardWnd::FillDeviceList(WaveSide side)
{
    const bool record = side == WAVE_SIDE_RECORD;
    const SideTexts& texts = record ? kRecordTexts : kPlaybackTexts;
    UINT*& map = record ? m_puWaveInIDMap : m_puWaveOutIDMap;
    wchar_t* chosenName = record ? m_szRecordDevice : m_szPlaybackDevice;
    const UINT storedId = record ? m_uStoredWaveInID : m_uStoredWaveOutID;
    HWND combo = record ? m_RecordCombo.m_hWnd : m_PlaybackCombo.m_hWnd;
    const wchar_t(*descriptions)[kDeviceNameSize] = record ? m_strCaptureNames : m_strPlaybackNames;
    const int descriptionCount = record ? m_nCaptureNameCount : m_nPlaybackNameCount;
    UINT& selected = record ? m_uWaveInID : m_uWaveOut;
    int& listed = record ? m_iWaveInIDNum : m_iWaveOutIDNum;

    const UINT count = m_system.WaveDeviceCount(side);
    AudioTrace(0, texts.count, static_cast<int>(count));
    m_bDevicesAvailable = count == 0 ? 0 : 1;
    // The old map goes and the count drops to 0 before anything can fail, so a failed allocation
    // leaves an empty list and no stale pointer.
    delete[] map;
    map = nullptr;
    listed = 0;
    std::unique_ptr<int[]> opens;
    if (count > 0) {
        map = new (std::nothrow) UINT[count];
        opens.reset(new (std::nothrow) int[count]());
        // Both arrays are needed. If either is missing the map is made null, the loop below does
        // not run, and the side ends up with no device.
        if (!map || !opens) {
            AudioTrace(1, texts.noMap);
            delete[] map;
            map = nullptr;
        }
    }
    int k = 0;
    int candidate = 0;
    int exact = -1;
    for (UINT i = 0; map && i < count; ++i) {
        // Slots are filled from the front while k never passes i, so this cannot overwrite a
        // listed device. If device 1 of 3 has no readable name, the map ends as 0, 2,
        // WIZARD_NO_DEVICE with k at 2.
        map[i] = WIZARD_NO_DEVICE;
        wchar_t name[MAXPNAMELEN] = {};
        if (!m_system.WaveDeviceName(side, i, name, MAXPNAMELEN))
            continue;
        // With no remembered name, the first readable device lends its own and so becomes a match
        // just below.
        if (!chosenName[0])
            CopyWideString(chosenName, name, kDeviceNameSize);
        // Identical devices can share a name, and the stored id tells them apart. With the same
        // name at positions 0 and 2 and the stored id at position 0, candidate ends at 2 but exact
        // at 0, and exact wins. A stored id whose name differs is ignored.
        if (std::wcscmp(name, chosenName) == 0) {
            candidate = k;
            if (i == storedId)
                exact = k;
        }
        const wchar_t* shown = name;
        // Only the text put in the combo box changes; the match above uses the name the system
        // gave. The first description that contains the name is taken, and without one the name
        // itself is shown.
        if (std::wcslen(name) >= kShortNameChars) {
            for (int d = 0; d < descriptionCount; ++d) {
                if (std::wcsstr(descriptions[d], name)) {
                    shown = descriptions[d];
                    break;
                }
            }
        }
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown));
        map[k] = i;
        opens[k] = m_system.WaveDeviceOpens(side, i) ? 1 : 0;
        AudioTrace(0, texts.entry, static_cast<int>(i), static_cast<int>(count), name, opens[k]);
        ++k;
    }
    int chosen = exact >= 0 ? exact : candidate;
    // When k is 0, opens may be null, so k has to be tested first. If no device opens, the loop
    // finds nothing and the original pick stays.
    if (k > 0 && !opens[chosen]) {
        for (int first = 0; first < k; ++first) {
            if (opens[first]) {
                AudioTrace(0, L"default wave In ID update %d to %d , max %d", chosen, first, k);
                chosen = first;
                break;
            }
        }
    }
    // Reached with no devices, with none whose name could be read, or after a failed allocation.
    if (k == 0) {
        selected = WIZARD_NO_DEVICE;
        AudioTrace(0, texts.none, static_cast<int>(selected), chosen, k, static_cast<int>(count));
    } else {
        selected = map[chosen];
        // CB_SETCURSEL sends no CBN_SELCHANGE, so OnDeviceSel does not run for this default pick.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
        AudioTrace(0, texts.chosen, static_cast<int>(selected), chosen);
    }
    listed = k;
    wchar_t shown[256] = L"";
    // The remembered name is brought into line with the text the combo box now shows. With an
    // empty list the text stays empty, which clears the remembered name.
    if (combo && k > 0)
        GetWindowTextW(combo, shown, 256);
    if (combo && std::wcscmp(shown, chosenName) != 0)
        CopyWideString(chosenName, shown, kSavedNameChars + 1);
}

LRESULT CWizardWnd::OnRecordDeviceSel(UINT, WPARAM wParam, LPARAM, bool& handled)
{
    handled = false;
    OnDeviceSel(WAVE_SIDE_RECORD, wParam);
    return 0;
}

LRESULT CWizardWnd::OnPlayDeviceSel(UINT, WPARAM wParam, LPARAM, bool& handled)
{
    handled = false;
    OnDeviceSel(WAVE_SIDE_PLAYBACK, wParam);
    return 0;
}

// Takes over the user's pick: the id and the name change here, while the mixer ids keep their old
// values until PrepareMixer looks them up again.
void CWizardWnd::OnDeviceSel(WaveSide side, WPARAM wParam)
{
    const bool record = side == WAVE_SIDE_RECORD;
    const UINT* map = record ? m_puWaveInIDMap : m_puWaveOutIDMap;
    // The map is null after a fill that found no devices or ran out of memory. The other combo box
    // notifications arrive here too and are ignored.
    if (!map || HIWORD(wParam) != CBN_SELCHANGE)
        return;
    HWND combo = record ? m_RecordCombo.m_hWnd : m_PlaybackCombo.m_hWnd;
    const int count = record ? m_iWaveInIDNum : m_iWaveOutIDNum;
    const int k = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected; the upper bound keeps the index inside the
    // listed part of the map.
    if (k < 0 || k >= count) {
        AudioTrace(0, record ? L"CWizardWnd::OnRecordDeviceSel out range nindex %d,m_iWaveInIDNum %d"
                             : L"CWizardWnd::OnPlayDeviceSel out range nindex %d,m_iWaveOutIDNum %d",
                   k, count);
        return;
    }
    UINT& selected = record ? m_uWaveInID : m_uWaveOut;
    selected = map[k];
    wchar_t name[MAXPNAMELEN] = {};
    // The name is asked of the system and not read from the combo box, which may show a longer
    // description; FillDeviceList compares against the system's name. If the lookup fails, the
    // previous name stays.
    if (selected != WIZARD_NO_DEVICE && m_system.WaveDeviceName(side, selected, name, MAXPNAMELEN))
        CopyWideString(record ? m_szRecordDevice : m_szPlaybackDevice, name, kDeviceNameSize);
    if (record ? !m_pRecordChannel : !m_pPlayChannel) {
        AudioTrace(1, record ? L"Empty m_pRecordChannel! Can't open device id = %d "
                             : L"Empty m_pPlayChannel! Can't open device id = %d ",
                   static_cast<int>(selected));
        return;
    }
    // The message is only a warning: a device that fails to open remains selected.
    if (selected != WIZARD_NO_DEVICE && !m_system.WaveDeviceOpens(side, selected))
        MessageBoxText(IDS_WIZARD_DEVICE_FAILS, L"The device you selected can't work normally, pls select another!",
                       254, false);
}

// ---- Volumes ----

DWORD CWizardWnd::RecordLine() const
{
    // Needs m_pMixerControl to exist. Saving and restoring both go through this choice, so they
    // pick the line by the same rule.
    return m_pMixerControl->m_dwCurrentRecordLineID != MIXER_LINE_NONE ? m_pMixerControl->m_dwCurrentRecordLineID
                                                                        : m_pMixerControl->m_dwMicrophone_ID;
}

void CWizardWnd::PrepareMixer()
{
    // The ids are looked up from the current selection each time, as it may have changed since the
    // last call. A side without a mixer gets WIZARD_NO_DEVICE and is skipped by its prepare
    // method.
    m_uPlaybackMixerID = MixerOf(m_system.Mixer(), m_uWaveOut, MIXER_OBJECTF_WAVEOUT);
    m_uRecordMixerID = MixerOf(m_system.Mixer(), m_uWaveInID, MIXER_OBJECTF_WAVEIN);
    // The wizard sets the devices' own mixer lines on every system: it has
    // no controller whose engine volumes an emulated mixer could drive.
    if (!m_pMixerControl)
        m_pMixerControl = new (std::nothrow) CMixerControl(&m_system.Mixer());
    else
        m_pMixerControl->Close();
    if (!m_pMixerControl) {
        AudioTrace(1, L"Create m_pMixerControl failed OnClickNext!\n");
        return;
    }
    m_pMixerControl->SetSink(this, nullptr);
    PreparePlaybackMixer();
    PrepareRecordMixer();
}

// The order matters: open the mixer, read the original volumes, and only then set the stored one.
// Reading later would save the wizard's own volume as the original.
void CWizardWnd::PreparePlaybackMixer()
{
    if (m_uPlaybackMixerID == WIZARD_NO_DEVICE)
        return;
    m_pMixerControl->iniMixerOnPlayback(m_uPlaybackMixerID, m_hWnd);
    const int k = PositionOf(m_puWaveOutIDMap, m_iWaveOutIDNum, m_uWaveOut);
    SavedPlaybackVolume* saved = k >= 0 && m_pSavedPlaybackVolumes ? &m_pSavedPlaybackVolumes[k] : nullptr;
    // Minus 1 in both fields means nothing has been read yet. Once either holds a value they are
    // left alone, so a return to the page cannot replace the originals with volumes the wizard has
    // set.
    if (saved && saved->speaker == -1 && saved->waveOut == -1) {
        saved->speaker = m_pMixerControl->GetLineVolume(m_pMixerControl->m_hPlaybackMixer,
                                                        m_pMixerControl->m_dwSpeaker_ID);
        saved->waveOut = m_pMixerControl->GetLineVolume(m_pMixerControl->m_hPlaybackMixer,
                                                        m_pMixerControl->m_dwWaveout_ID);
    }
    m_pMixerControl->InitLineStates();
    // The stored volume is given against a range of 100. The flag belongs to the device, so
    // choosing another device applies the volume there once, while coming back to this one keeps
    // what the user has set. Without a saved entry nothing is applied.
    if (saved && !saved->applied) {
        m_pMixerControl->SetVolume(MIXER_VOLUME_SPEAKER, 100, m_nStoredPlaybackVolume);
        saved->applied = 1;
    }
}

void CWizardWnd::PrepareRecordMixer()
{
    if (m_uRecordMixerID == WIZARD_NO_DEVICE)
        return;
    m_pMixerControl->iniMixerOnRecord(m_uRecordMixerID, m_hWnd);
    const int k = PositionOf(m_puWaveInIDMap, m_iWaveInIDNum, m_uWaveInID);
    SavedRecordVolume* saved = k >= 0 && m_pSavedRecordVolumes ? &m_pSavedRecordVolumes[k] : nullptr;
    // The original is read before the stored volume is set. The wave-in line stands in when the
    // record line gives no volume; if both fail, the field stays -1 and the next call tries again.
    if (saved && saved->volume == -1) {
        saved->volume = m_pMixerControl->GetLineVolume(m_pMixerControl->m_hRecordMixer, RecordLine());
        if (saved->volume == -1)
            saved->volume = m_pMixerControl->GetLineVolume(m_pMixerControl->m_hRecordMixer,
                                                           m_pMixerControl->m_dwWavein_ID);
    }
    if (saved && !saved->applied) {
        m_pMixerControl->SetVolume(MIXER_VOLUME_RECORD, 100, m_nStoredRecordVolume);
        saved->applied = 1;
    }
}

// Pages 2 and 3 put the current volume on their slider and apply it; the
// slider works only for a selected device with a mixer.
void CWizardWnd::ApplyPageVolume(int page)
{
    // Any page other than the speaker test is treated as the microphone side.
    const bool playback = page == WIZARD_PAGE_SPEAKER_TEST;
    HWND slider = playback ? m_PlaybackSlider.m_hWnd : m_MicrophoneSlider.m_hWnd;
    const int volume = playback ? m_nPlaybackVolume : m_nRecordVolume;
    const UINT device = playback ? m_uWaveOut : m_uWaveInID;
    const UINT mixer = playback ? m_uPlaybackMixerID : m_uRecordMixerID;
    SendMessageW(slider, TBM_SETPOS, TRUE, volume);
    if (m_pMixerControl && device != WIZARD_NO_DEVICE) {
        // The position is passed together with the slider's own maximum, unlike the stored
        // volumes, which go with a fixed 100.
        const int range = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
        m_pMixerControl->SetVolume(playback ? MIXER_VOLUME_SPEAKER : MIXER_VOLUME_RECORD, range, volume);
    }
    if (slider)
        EnableWindow(slider, device != WIZARD_NO_DEVICE && mixer != WIZARD_NO_DEVICE);
}

LRESULT CWizardWnd::OnHScroll(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    HWND source = reinterpret_cast<HWND>(lParam);
    const bool playback = source && source == m_PlaybackSlider.m_hWnd;
    const bool microphone = source && source == m_MicrophoneSlider.m_hWnd;
    // A standard scroll bar sends a null lParam, so source must be non-null before it is compared:
    // a slider not yet created also has a null handle and would match.
    if (!playback && !microphone)
        return DefaultWindowProc(message, wParam, lParam);
    const int code = LOWORD(wParam);
    // Dragging applies the volume as it moves. Arrow keys and clicks on the channel send other
    // codes first, but finish with TB_ENDTRACK, which picks up their final position.
    if (code != TB_THUMBTRACK && code != TB_ENDTRACK)
        return 0;
    handled = false;
    if (!m_pMixerControl) {
        const wchar_t* text = playback ? (code == TB_THUMBTRACK
                                              ? L"Empty m_pMixerControl! Couldn't process OnDrawPlayVolume success!"
                                              : L"Empty m_pMixerControl! Couldn't process OnLbDrawPlayVolume success!")
                                       : (code == TB_THUMBTRACK
                                              ? L"Empty m_pMixerControl! Couldn't process OnDrawRecordVolume success!\n"
                                              : L"Empty m_pMixerControl! Couldn't process OnLbDrawRecordVolume success!\n");
        AudioTrace(1, text);
        return 0;
    }
    // The slider is asked for its position because the high word of wParam carries it only for the
    // thumb codes, not for TB_ENDTRACK.
    const int position = static_cast<int>(SendMessageW(source, TBM_GETPOS, 0, 0));
    const int range = static_cast<int>(SendMessageW(source, TBM_GETRANGEMAX, 0, 0));
    (playback ? m_nPlaybackVolume : m_nRecordVolume) = position;
    m_pMixerControl->SetVolume(playback ? MIXER_VOLUME_SPEAKER : MIXER_VOLUME_RECORD, range, position);
    return 0;
}

// Goes through every listed device, not just the selected one, since the user may have tried
// several. It needs m_pMixerControl to exist and both id maps to be the ones the volumes were
// saved under.
void CWizardWnd::RestoreMixerVolumes()
{
    m_pMixerControl->Close();
    for (int k = 0; m_puWaveOutIDMap && m_pSavedPlaybackVolumes && k < m_iWaveOutIDNum; ++k) {
        const SavedPlaybackVolume& saved = m_pSavedPlaybackVolumes[k];
        // A device whose volumes were never read has nothing to give back.
        if (m_puWaveOutIDMap[k] == WIZARD_NO_DEVICE || (saved.speaker == -1 && saved.waveOut == -1))
            continue;
        const UINT mixer = MixerOf(m_system.Mixer(), m_puWaveOutIDMap[k], MIXER_OBJECTF_WAVEOUT);
        if (mixer == WIZARD_NO_DEVICE)
            continue;
        m_pMixerControl->iniMixerOnPlayback(mixer, m_hWnd);
        // The two volumes are tested separately, because one line may have been readable and the
        // other not; -1 cast to DWORD would otherwise be written as a volume.
        if (saved.speaker != -1)
            m_pMixerControl->SetLineVolume(m_pMixerControl->m_hPlaybackMixer, m_pMixerControl->m_dwSpeaker_ID,
                                           static_cast<DWORD>(saved.speaker));
        if (saved.waveOut != -1)
            m_pMixerControl->SetLineVolume(m_pMixerControl->m_hPlaybackMixer, m_pMixerControl->m_dwWaveout_ID,
                                           static_cast<DWORD>(saved.waveOut));
        // The control keeps a single playback mixer handle, so this device's mixer is closed
        // before the next one is opened.
        m_pMixerControl->Close();
    }
    for (int k = 0; m_puWaveInIDMap && m_pSavedRecordVolumes && k < m_iWaveInIDNum; ++k) {
        const SavedRecordVolume& saved = m_pSavedRecordVolumes[k];
        if (m_puWaveInIDMap[k] == WIZARD_NO_DEVICE || saved.volume == -1)
            continue;
        const UINT mixer = MixerOf(m_system.Mixer(), m_puWaveInIDMap[k], MIXER_OBJECTF_WAVEIN);
        if (mixer == WIZARD_NO_DEVICE)
            continue;
        m_pMixerControl->iniMixerOnRecord(mixer, m_hWnd);
        // Tries the lines in the order PrepareRecordMixer reads them: the record line first, then
        // the wave-in line if that one cannot be set.
        if (!m_pMixerControl->SetLineVolume(m_pMixerControl->m_hRecordMixer, RecordLine(),
                                            static_cast<DWORD>(saved.volume)))
            m_pMixerControl->SetLineVolume(m_pMixerControl->m_hRecordMixer, m_pMixerControl->m_dwWavein_ID,
                                           static_cast<DWORD>(saved.volume));
        m_pMixerControl->Close();
    }
}
