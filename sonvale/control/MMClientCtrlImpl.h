// CMMClientCtrlImpl: the common base of both controllers. It is the
// controller's window in the host's window (each controller has its own
// message map), and it carries what both controllers share: the rate-manager
// binding that caps a modem connection's bandwidth, the modem bandwidth and
// the end-to-end crypto library. The engine wrapper, the volume panel and the
// wizard reach a controller only through the operations declared here; each
// controller fills the pure ones.
//
// Threads: the window, initialisation, start and teardown run on the host's
// UI thread; AdjustModemBandwidth runs where speaker PDUs are handled. The
// rate-manager and crypto fields take no lock: they change only on start,
// initialisation, teardown and when the rate manager releases its instance.
#pragma once

#include "ParentFollowWnd.h"
#include "Quandle.h"
#include "RecordDataSink.h"

#include <windows.h>
#include <cstdint>

// The crypto library's entries, found by name ("CryptoDataEx", "Free"): see
// CreateE2ECrypt.
typedef int(__cdecl* PCryptDataExFunc)(const unsigned char* data, int length, const unsigned char* key,
                                       int keyLength, int encrypt, unsigned char** output, int* outputLength,
                                       int cipher, int maxLength);
typedef void(__cdecl* PCryptFreeFunc)(void* block);

// Controller kinds of AdjustModemBandwidth.
enum : int {
    CTRL_KIND_AUDIO = 0,
    CTRL_KIND_HYBRID = 1,
};

class CMMClientCtrlImpl : public CParentFollowWnd, public IRecordDataSink, public ICtrlCallbackSink
{
public:
    ~CMMClientCtrlImpl() override = default;

    // 1 from the end of the controller's initialisation until its panel goes
    // at the conference end: the "Volume" frame then only hides on a close.
    // Declared first: the window base fills slots 0 to 2 (its destructor's two
    // entries and the message map), this takes 3, and the operations below
    // keep their numbered slots, 4 to 29.
    virtual int IsInitialised() const = 0;

    virtual int GetWaveInDeviceID() = 0;
    virtual int GetWaveOutDeviceID() = 0;
    // The saved volume of the chosen device (settings 101/102 and 201/202), 0 when unknown.
    virtual int GetRecordVolumeSetting();
    virtual int GetPlaybackVolumeSetting();
    virtual int ActiveDeviceDetect_I(uint32_t deviceBits) = 0;
    virtual int ResetUnusedChannel() = 0;
    virtual int SetRecorderActive(int on) = 0;
    virtual void SetPlayback(int on) = 0;
    virtual void SetRecord(int on) = 0;
    virtual int MuteSelf(int mute) = 0;
    virtual void OnMicrophoneActivity(int level) = 0;
    virtual void OnMicrophoneLevel(int level) = 0;
    virtual void OnSpeakerLevel(int level) = 0;
    virtual int GetMicVolume() = 0;
    virtual int GetSpeakerVolume() = 0;
    virtual void SetMicVolume(int volume) = 0;
    virtual void SetSpeakerVolume(int volume) = 0;
    virtual void SendVoIPData(const void* packet, int length, int codecId, int level) = 0;

    // Rate manager: 1 when an instance for the conference exists (made now or
    // earlier), 0 when the provider or the instance could not be made.
    virtual int CreateArmInstance(uint32_t conferenceId);
    // Lifts the cap and releases the instance; the provider is kept. Always 1.
    virtual int DestroyArmInstance();
    virtual int OnDataRatioLow() { return 1; }
    virtual int OnDataRatioHigh() { return 0; }
    // Caps the send bandwidth of a modem connection by the number of other
    // speakers: 1 when a cap was set, 0 when not a modem, the count is the
    // last one seen (*lastCount) or there is no instance.
    virtual int AdjustModemBandwidth(int modem, int* lastCount, int count, int kind);
    // The modem's rate in kbit/s, or 2400.0 when it cannot be detected. Always 1.
    virtual int GetModemBandwidth(float* bandwidth);
    // Loads the crypto library from the library's folder: 1 with all three
    // set when it and both its entries are there; 0 with all three null
    // otherwise (the caller must then send nothing it would have encrypted).
    virtual int CreateE2ECrypt(HMODULE* module, PCryptDataExFunc* crypt, PCryptFreeFunc* free);
    // Frees the crypto library; all three null afterwards. Always 1.
    virtual int DestroyE2ECrypt(HMODULE* module, PCryptDataExFunc* crypt, PCryptFreeFunc* free);

    // ICtrlCallbackSink: OnReleased is each controller's; nothing else the
    // rate manager reports is used.
    int OnNotify1(uint32_t, uint32_t) override { return 0; }
    int OnNotify2(uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify3(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify4(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify5(uint32_t, uint32_t) override { return 0; }
    int OnNotify6(uint32_t, uint32_t) override { return 0; }
    int OnNotify7(uint32_t, uint32_t) override { return 0; }
    int OnNotify8(uint32_t, uint32_t) override { return 0; }
    int OnNotify9(uint32_t, uint32_t) override { return 0; }
    int OnNotify10(uint32_t, uint32_t) override { return 0; }
    int OnNotify11(uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify12(uint32_t, uint32_t) override { return 0; }
    int OnNotify13(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify14() override { return 0; }
    int OnNotify15(uint32_t, uint32_t) override { return 0; }
    int OnNotify16(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return 0;
    }
    int OnNotify17(uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify18(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int OnNotify19(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return 0;
    }

protected:
    // Loads the crypto library at path; CreateE2ECrypt with the folder chosen.
    int LoadE2ECrypt(const wchar_t* path, HMODULE* module, PCryptDataExFunc* crypt, PCryptFreeFunc* free);
    // The rate manager released provider and instance itself (OnReleased).
    void ForgetArmInstance();

    IQuandleProvider* m_pArmProvider = nullptr;
    int m_bArmProviderCreated = 0;
    IQuandleInstance* m_pArmInstance = nullptr;
    int m_bArmInstanceCreated = 0;
    float m_fModemBandwidth = 0.0f; // kbit/s

    HMODULE m_hCrypt = nullptr;
    PCryptDataExFunc m_pfnCryptDataEx = nullptr;
    PCryptFreeFunc m_pfnCryptFree = nullptr;
};
