/*
 * Reads saved device volumes, ties the controller to the rate manager and loads or frees the
 * end-to-end crypto library. CreateArmInstance has to succeed before AdjustModemBandwidth can cap
 * anything; DestroyArmInstance or ForgetArmInstance ends that binding. The cap is worked out from
 * m_fModemBandwidth, which must be set beforehand, since GetModemBandwidth only hands its result
 * to the caller. The crypto calls work purely on the caller's three pointers, which are either all
 * set or all null once loading returns.
 */
#include "MMClientCtrlImpl.h"
#include "AudioMedia.h"
#include "ModemProbe.h"

#include <cstdint>
#include <cwchar>

namespace {

int ReadDeviceVolume(int deviceCode, int volumeCode)
{
    wchar_t device[kAudioSettingChars];
    wchar_t volume[kAudioSettingChars];
    // The device text serves only as a presence check: a volume saved without a device counts as
    // unknown and gives 0.
    if (!ReadAudioSetting(deviceCode, device) || !ReadAudioSetting(volumeCode, volume))
        return 0;
    // Stays 0 when the saved text does not start with a number.
    int value = 0;
    std::swscanf(volume, L"%d", &value);
    return value;
}

// kbit/s taken off a modem's bandwidth for the other speakers' voices, by
// controller kind and number of other speakers (4 stands for 4 or more).
constexpr int kModemBandwidthCut[2][5] = {
    {0, 20, 32, 47, 47}, // audio controller
    {0, 30, 50, 70, 90}, // hybrid controller
};
constexpr int kLeastModemBandwidth = 5;    // kbit/s, while others speak
constexpr float kDefaultModemBandwidth = 2400.0f;
constexpr int kUncappedBandwidth = 2400;   // what the cap returns to at the end

// Keeps the low 32 bits on a 64-bit build, enough for the %x traces but not to be turned back into
// a pointer.
unsigned PointerWord(const void* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace

int CMMClientCtrlImpl::GetRecordVolumeSetting()
{
    return ReadDeviceVolume(SETTING_RECORD_DEVICE, SETTING_RECORD_VOLUME);
}

int CMMClientCtrlImpl::GetPlaybackVolumeSetting()
{
    return ReadDeviceVolume(SETTING_PLAYBACK_DEVICE, SETTING_PLAYBACK_VOLUME);
}

// ---- Rate manager ----

int CMMClientCtrlImpl::CreateArmInstance(uint32_t conferenceId)
{
    AudioTrace(0, L"begin to creat arm instance");
    if (!m_bArmProviderCreated) {
        gcc_create_provider(&m_pArmProvider);
        if (!m_pArmProvider)
            return 0;
        m_bArmProviderCreated = 1;
    }
    // While an instance is held, conferenceId is not looked at, so changing conference needs
    // DestroyArmInstance first.
    if (!m_bArmInstanceCreated)
        m_pArmProvider->CreateInstance(conferenceId, this, &m_pArmInstance);
    if (!m_pArmInstance)
        return 0;
    m_bArmInstanceCreated = 1;
    AudioTrace(0, L"create arm instances success");
    return 1;
}

int CMMClientCtrlImpl::DestroyArmInstance()
{
    AudioTrace(0, L"begin to destroy arm instrance");
    if (m_bArmInstanceCreated && m_pArmInstance) {
        // The cap has to be lifted before Release, while the instance can still be called.
        m_pArmInstance->SetParameter(QUANDLE_PARAM_SEND_BANDWIDTH, kUncappedBandwidth);
        m_pArmInstance->Release();
    }
    // A released instance is never called again, also not by a late bandwidth adjustment.
    m_pArmInstance = nullptr;
    m_bArmInstanceCreated = 0;
    m_bArmProviderCreated = 0;
    return 1;
}

// Only clears the fields: calling Release here would release the instance a second time.
void CMMClientCtrlImpl::ForgetArmInstance()
{
    m_pArmProvider = nullptr;
    m_bArmProviderCreated = 0;
    m_pArmInstance = nullptr;
    m_bArmInstanceCreated = 0;
}

int CMMClientCtrlImpl::AdjustModemBandwidth(int modem, int* lastCount, int count, int kind)
{
    if (!modem || !lastCount || *lastCount == count)
        return 0;
    *lastCount = count;
    AudioTrace(0, L"begin to adjust data bandwidth for modem connect");
    if (!m_pArmInstance) {
        AudioTrace(0, L"arm do not create , can not adjust");
        return 0;
    }
    m_pArmInstance->SetParameter(QUANDLE_PARAM_AUTO_RATE, 0);
    int row = kind == CTRL_KIND_HYBRID ? 1 : 0;
    int column = count < 0 ? 0 : (count > 4 ? 4 : count);
    // The cast drops the fraction: 33.6 kbit/s with one other speaker on the audio controller
    // gives 33.6 - 20 = 13.6, so 13.
    int value = static_cast<int>(m_fModemBandwidth - kModemBandwidthCut[row][column]);
    // With 56 kbit/s and four others on the hybrid controller, 56 - 90 = -34 is raised to 5. With
    // no others the cut is 0 and the floor is not applied.
    if (count >= 1 && value < kLeastModemBandwidth)
        value = kLeastModemBandwidth;
    m_pArmInstance->SetParameter(QUANDLE_PARAM_SEND_BANDWIDTH, value);
    AudioTrace(0, L"is modem connection, config bandwidth: %d", value);
    return 1;
}

int CMMClientCtrlImpl::GetModemBandwidth(float* bandwidth)
{
    uint32_t rate = 0;
    // GetModemRate returns 0 on success, and a detected rate of 0 still falls back to the default.
    // The rate is scaled by 0.001, so 33600 becomes 33.6.
    if (GetModemRate(&rate) == 0 && rate > 0) {
        *bandwidth = static_cast<float>(rate * 0.001);
        AudioTrace(0, L"Current modem bandwidth is auto detected, %f ", *bandwidth);
    } else {
        *bandwidth = kDefaultModemBandwidth;
        AudioTrace(0, L"Current modem bandwidth is used DEFAULT value, %f ", *bandwidth);
    }
    return 1;
}

// ---- End-to-end crypto ----

int CMMClientCtrlImpl::CreateE2ECrypt(HMODULE* module, PCryptDataExFunc* crypt, PCryptFreeFunc* free)
{
    wchar_t path[MAX_PATH];
    GetModulePath(L"Lockwen", L".dll", path);
    return LoadE2ECrypt(path, module, crypt, free);
}

int CMMClientCtrlImpl::LoadE2ECrypt(const wchar_t* path, HMODULE* module, PCryptDataExFunc* crypt,
                                    PCryptFreeFunc* free)
{
    *module = nullptr;
    *crypt = nullptr;
    *free = nullptr;
    *module = LoadLibraryW(path);
    if (!*module) {
        AudioTrace(0, L"CMMClientCtrlImpl::CreateE2ECrypt() load Lockwen.dll error");
        return 0;
    }
    *crypt = reinterpret_cast<PCryptDataExFunc>(reinterpret_cast<void*>(GetProcAddress(*module, "CryptoDataEx")));
    *free = reinterpret_cast<PCryptFreeFunc>(reinterpret_cast<void*>(GetProcAddress(*module, "Free")));
    AudioTrace(0, L"CMMClientCtrlImpl::CreateE2ECrypt()  m_hCrypt %x, PCryptDataExFunc %x, PCryptDataExFunc %x",
               PointerWord(*module), PointerWord(reinterpret_cast<void*>(*crypt)),
               PointerWord(reinterpret_cast<void*>(*crypt)));
    if (*crypt && *free)
        return 1;
    // Without both entries nothing can be encrypted, nor the output released.
    AudioTrace(0, L"ERROR, CMMClientCtrlImpl::CreateE2ECrypt() Lockwen.dll lacks CryptoDataEx or Free");
    // Unloads the library and nulls all three, so a caller never holds one entry without the
    // other.
    DestroyE2ECrypt(module, crypt, free);
    return 0;
}

// The entries point into the module, so they are cleared along with it. A null module is accepted,
// which makes a second call harmless.
int CMMClientCtrlImpl::DestroyE2ECrypt(HMODULE* module, PCryptDataExFunc* crypt, PCryptFreeFunc* free)
{
    AudioTrace(0, L"CMMClientCtrlImpl::DestroyE2ECrypt() m_hCrypt %x, PCryptDataExFunc %x, PCryptFreeFunc %x",
               PointerWord(*module), PointerWord(reinterpret_cast<void*>(*crypt)),
               PointerWord(reinterpret_cast<void*>(*free)));
    if (*module)
        FreeLibrary(*module);
    *module = nullptr;
    *crypt = nullptr;
    *free = nullptr;
    return 1;
}
