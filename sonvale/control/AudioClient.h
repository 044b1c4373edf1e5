// IAudioClient: the face of the audio controller that MMNewAudioInstance
// hands to the host. The C functions call the same operations.
#pragma once

#include <windows.h>
#include <cstdint>

// A declaration is enough, since the interface only passes a pointer to it.
struct MmSessionUserInfo;

// Callers reach these methods by their position in the virtual table, so reordering them or
// inserting one breaks a host built against the earlier layout. There is no virtual destructor, so
// an object must not be deleted through this pointer.
class IAudioClient
{
public:
    virtual int Destroy(uint32_t leaveReason) = 0;
    virtual int MMIsAudioEquipmentNormal() = 0;
    virtual int MMInitAudio(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                            const MmSessionUserInfo* userInfo, uint32_t encryption, const uint8_t* randomNumber,
                            uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId) = 0;
    virtual int MMStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                             uint32_t breakout) = 0;
    virtual int MMGiveupMicrophone(uint32_t reserved) = 0;
    virtual int MMGrabMicrophone(uint32_t reserved, uint32_t muteBeforeActive) = 0;
    virtual int RequestMicrophone(uint32_t start) = 0;
    // The array is not const, so the signature does not promise that the ids are left unchanged.
    virtual int PassMicrophone(uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive) = 0;
    virtual int PassBackMicrophone(uint32_t* nodeIds, int32_t count) = 0;
    virtual int MMRaiseHander(uint32_t value) = 0;
    virtual int MMDisableAllMicrophone(uint32_t mute) = 0;
    virtual int DisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute) = 0;
    // Unlike in the calls above, count is a pointer, so an implementation can hand a number back
    // through it.
    virtual int GetCurrentSpeaker(uint32_t* nodeIds, int32_t* count) = 0;
    virtual int MMSetPresenter(uint32_t presenter) = 0;
    virtual int MMShowVolumePanel(uint32_t show) = 0;
    virtual int DestroyPanelWhenEndConf() = 0;
    // Takes its value by pointer like MMGetOption, so a caller needs a variable even to set a
    // constant.
    virtual int MMSetOption(uint32_t code, int32_t* value) = 0;
    virtual int MMGetOption(uint32_t code, int32_t* value) = 0;
};
