// The exported C functions of the library, for the meeting application.
// Three families: the audio client (MM/Mm), the hybrid client (MMH/MmH) and
// the forwarding family for older hosts (Kz/Au). Every function finds its
// client in a process-wide global, so a process has at most one of each kind.
// Without a client most functions return -1; the option functions 0,
// MmGetSessionInfo and MmGetMapHandle null, MmRequestUserInfo 1.
#pragma once

#include "MmNotify.h"

#include <windows.h>
#include <cstdint>

// Fixes the binary contract between host and library: plain functions, option and result codes,
// and records passed by pointer. A host creates a client with a sink, initialises it from an
// MmSessionUserInfo, starts it, steers it by further calls, and ends with the delete function of
// the same family. The C linkage and __stdcall belong to the contract: in 32-bit builds the called
// function removes its own arguments, so a host compiled against another parameter list would
// corrupt its stack.
#define MMAUDIOAPI __stdcall

class IAudioClient;

// Option codes of MmSetOption / MmGetOption.
enum : uint32_t {
    // The registry copy keeps 1 to 1999; a value outside that is stored there as 2000.
    AUDIO_OPTION_DUPLEX_MODE = 0x20001,  // microphones allowed at once
    // Any value but 0 and 1 is stored in the registry as 0.
    AUDIO_OPTION_SPEAKER_MODE = 0x20002, // 0 full duplex, 1 half duplex
    // The registry copy keeps 0 to 10 as given and turns everything else into 6.
    AUDIO_OPTION_BUFFER_MODE = 0x20003,  // jitter buffer level
    // This code and the next have no registry mirror: without an audio controller MmSetOption
    // drops the value and MmGetOption leaves the caller's variable as it was, both returning 0.
    AUDIO_OPTION_ATTENDEE_IDLE = 0x20004,
    AUDIO_OPTION_AUDIO_CODEC = 0x20005,
};

// Results of MmRunWizardEx.
enum : uint32_t {
    // The start value of g_dwWizardResult, so it is what the process holds until another result is
    // stored.
    WIZARD_RESULT_NOT_RUN = 64,
    WIZARD_RESULT_CLOSED = 65,
    WIZARD_RESULT_FINISHED = 66,
};

// The host's call parameters of a hybrid meeting; read, never kept.
struct MmHostMediaSessionInfo {
    uint32_t dwVersion;
    uint32_t dwHybridEnabled;
    uint32_t dwCallModel;
    const wchar_t* strAppSrvAddr;
    // A pointer to wide text in spite of the dw prefix, so a numeric id has to be turned into a
    // string first.
    const wchar_t* dwTavrinConfId;
};

// The host's user record given to the initialisation; read, never kept.
struct MmSessionUserInfo {
    const wchar_t* pUserName;
    uint32_t dwNodeID;
    // Under default packing two unused bytes follow, since dwPresenter needs a four-byte boundary:
    // in a 32-bit build this word is at offset 8 and dwPresenter at 12. A host that declares the
    // record itself has to match that.
    uint16_t wUserWord;
    uint32_t dwPresenter;                   // nonzero: presenter and host
    const MmHostMediaSessionInfo* pHostMediaInfo;
    const uint16_t* pMediaSessionInfo;      // three words w0, w1, w2 (w2 breakout id), or null
};

// A breakout session of a hybrid meeting.
struct MmBoSessionInfo {
    const wchar_t* strTavrinSubConfID;
    uint32_t dwMeetingSubConfID;
};

extern "C" {

// Audio family.
IAudioClient* MMAUDIOAPI MMNewAudioInstance(IMmAudioClientSink* sink);
// The library owns the object that MMNewAudioInstance returns. This call frees it, so the host's
// pointer is dead afterwards, and it makes a new initialisation and start possible.
void MMAUDIOAPI MMDeleteAudioInstance(uint32_t leaveReason);
void MMAUDIOAPI MmSetSessionConnectOption(uint32_t value);
void* MMAUDIOAPI MmGetMapHandle();
// Can be called before a client exists; a temporary controller then does the check and is gone on
// return.
int MMAUDIOAPI MmIsAudioEquipmentNormal();
int MMAUDIOAPI MmInitAudio(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                           const MmSessionUserInfo* userInfo, uint32_t encryption, const uint8_t* randomNumber,
                           uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId);
// An alternative to MmInitAudio, not a second step: it takes appEncryption and a session key where
// the other takes a random number, and whichever is accepted first makes the other return -1.
int MMAUDIOAPI MmInitAudioEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                             const MmSessionUserInfo* userInfo, uint32_t encryption, uint32_t meetingKey,
                             uint32_t siteId, uint32_t confId, uint32_t appEncryption, const uint8_t* sessionKey,
                             uint32_t sessionKeyLength);
int MMAUDIOAPI MmSetLocationID(const wchar_t* locationId);
int MMAUDIOAPI MmStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port, uint32_t breakout);
int MMAUDIOAPI MmGiveupMicrophone(uint32_t reserved);
int MMAUDIOAPI MmGrabMicrophone(uint32_t reserved, uint32_t muteBeforeActive);
int MMAUDIOAPI MmRequestMicrophone(uint32_t start);
int MMAUDIOAPI MmPassMicrophone(uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive);
int MMAUDIOAPI MmPassBackMicrophone(uint32_t* nodeIds, int32_t count);
int MMAUDIOAPI MmPassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive);
int MMAUDIOAPI MmDisableAllMicrophone(uint32_t mute);
int MMAUDIOAPI MmDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute);
int MMAUDIOAPI MmDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf);
int MMAUDIOAPI MmGetCurrentSpeaker(uint32_t* nodeIds, int32_t* count);
int MMAUDIOAPI MmSetPresenter(uint32_t presenter);
int MMAUDIOAPI MmSetHost(uint32_t host);
int MMAUDIOAPI MmShowVolumePanel(uint32_t show);
int MMAUDIOAPI MmDestroyPanelWhenEndConf();
int MMAUDIOAPI MmSetOption(uint32_t code, int32_t* value);
int MMAUDIOAPI MmGetOption(uint32_t code, int32_t* value);
const uint16_t* MMAUDIOAPI MmGetSessionInfo();
int MMAUDIOAPI MmSetCanUnMuteSelfAnyTime(uint32_t canUnmute);
int MMAUDIOAPI MmGetLastError();
int MMAUDIOAPI MmStartQDS(uint32_t unused, uint32_t recordingId, const wchar_t* address, uint32_t flag,
                         const wchar_t* location, uint32_t hasLocation);
int MMAUDIOAPI MmStopQDS(uint32_t value);
int MMAUDIOAPI MmPauseQDS(uint32_t pause);
int MMAUDIOAPI MmSetSpeakerActive(uint32_t unused, uint32_t active);
int MMAUDIOAPI MmRequestUserInfo(uint32_t nodeId);
uint32_t MMAUDIOAPI MmRunWizardEx(HWND parent, uint32_t shared);
uint32_t MMAUDIOAPI MmRunWizard(HWND parent);
int MMAUDIOAPI MmCheckWizardStatus(uint32_t* result);
int MMAUDIOAPI MmShowWizard();
int MMAUDIOAPI MmDestroyModalDialog();
int MMAUDIOAPI MmQDSStatus(uint32_t ignored);
int MMAUDIOAPI MmRaiseHander(uint32_t ignored);
void MMAUDIOAPI MmSetRecorderFlag(uint32_t ignored);

// Hybrid family.
void* MMAUDIOAPI MMHNewAudioInstance(IMmHybridClientSink* sink);
void MMAUDIOAPI MMHDeleteAudioInstance(uint32_t leaveReason);
void MMAUDIOAPI MmHSetSessionConnectOption(uint32_t value);
int MMAUDIOAPI MmHIsAudioEquipmentNormal();
int MMAUDIOAPI MmHInitAudioTypeEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                                  const MmSessionUserInfo* userInfo, uint32_t encryption,
                                  const uint8_t* randomNumber, uint32_t randomLength, uint32_t meetingKey,
                                  uint32_t siteId, uint32_t confId, uint32_t sessionType);
int MMAUDIOAPI MmHSetLocationID(const wchar_t* locationId);
// Has the shape of MmStartAudio, but the argument in the place of breakout is ignored; a breakout
// session is named to MmHStartAudioBo through its record.
int MMAUDIOAPI MmHStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port, uint32_t ignored);
int MMAUDIOAPI MmHStartAudioBo(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                               const MmBoSessionInfo* boSessionInfo);
int MMAUDIOAPI MmHRequestMicrophone(uint32_t start);
// Takes the record type that MmSessionUserInfo points to in pHostMediaInfo, so call parameters can
// also be given apart from the initialisation.
int MMAUDIOAPI MmHCallMediaServer(const MmHostMediaSessionInfo* callInfo);
int MMAUDIOAPI MmHDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf);
int MMAUDIOAPI MmHGetMuteStatus(uint32_t nodeId);
int MMAUDIOAPI MmHSetPresenter(uint32_t presenter);
int MMAUDIOAPI MmHShowVolumePanel(uint32_t show);
int MMAUDIOAPI MmHShowWizard();
int MMAUDIOAPI MmHDestroyPanelWhenEndConf();
uint32_t MMAUDIOAPI MmHRunWizardEx(HWND parent, uint32_t shared);
uint32_t MMAUDIOAPI MmHRunWizard(HWND parent);
int MMAUDIOAPI MmHCheckWizardStatus(uint32_t* result);
// Works with the codes of MmSetOption and the registry mirror both families share, so a mirrored
// value stored through one family can turn up in the other.
int MMAUDIOAPI MmHSetOption(uint32_t code, int32_t* value);
int MMAUDIOAPI MmHGetOption(uint32_t code, int32_t* value);
int MMAUDIOAPI MmHSetBeepType(uint32_t beepType, uint32_t beepFlag);
const uint16_t* MMAUDIOAPI MmHGetSessionInfo();
int MMAUDIOAPI MmHSetCanUnMuteSelfAnyTime(uint32_t canUnmute);
int MMAUDIOAPI MmHEnableUnmute(uint32_t enable);
int MMAUDIOAPI MmHEnableASN(uint32_t enable);
int MMAUDIOAPI MmHGetLastError();
int MMAUDIOAPI MmHGetCallInUserID();
// MmHDestroyModalDialog is MmDestroyModalDialog under a second export name.

// Forwarding family: a leading instance argument, where present, is dropped.
IAudioClient* MMAUDIOAPI KzNewInstance(IMmAudioClientSink* sink);
// Since the instance is dropped, the process's one audio client is meant whatever pointer comes
// in.
void MMAUDIOAPI KzDeleteInstance(void* instance, uint32_t leaveReason);
int MMAUDIOAPI AuIsAudioEquipmentNormal();
// With the instance in front it takes 12 arguments to MmInitAudio's 11, 48 bytes against 44 on a
// 32-bit stack, so under __stdcall neither can stand in for the other.
int MMAUDIOAPI AuInitAudioModule(void* instance, HWND hostWnd, HWND notifyWnd, const uint8_t* ticket,
                                 uint32_t ticketLength, const MmSessionUserInfo* userInfo, uint32_t encryption,
                                 const uint8_t* randomNumber, uint32_t randomLength, uint32_t meetingKey,
                                 uint32_t siteId, uint32_t confId);
int MMAUDIOAPI AuStartAudio(void* instance, const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                            uint32_t breakout);
int MMAUDIOAPI AuGiveupMicrophone(void* instance, uint32_t reserved);
int MMAUDIOAPI AuGrabMicrophone(void* instance, uint32_t reserved, uint32_t muteBeforeActive);
int MMAUDIOAPI AuRequestMicrophone(void* instance, uint32_t start);
int MMAUDIOAPI AuPassMicrophone(void* instance, uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive);
int MMAUDIOAPI AuPassBackMicrophone(void* instance, uint32_t* nodeIds, int32_t count);
// No instance here, unlike the neighbours: the first argument already is the node id, and a
// pointer put in front would shift both values.
int MMAUDIOAPI AuPassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive);
int MMAUDIOAPI AuRaiseHander(void* instance, uint32_t value);
int MMAUDIOAPI AuDisableAllMicrophone(void* instance, uint32_t mute);
int MMAUDIOAPI AuDisableMicrophone(void* instance, uint32_t* nodeIds, int32_t count, uint32_t mute);
int MMAUDIOAPI AuGetCurrentSpeaker(void* instance, uint32_t* nodeIds, int32_t* count);
int MMAUDIOAPI AuSetPresenter(void* instance, uint32_t presenter);
int MMAUDIOAPI AuSetHost(void* instance, uint32_t host);
int MMAUDIOAPI AuShowVolumePanel(void* instance, uint32_t show);
int MMAUDIOAPI AuDestroyModalDialog();
int MMAUDIOAPI AuDestroyPanelWhenEndConf(void* instance);
uint32_t MMAUDIOAPI AuRunWizard(HWND parent);
int MMAUDIOAPI AuCheckWizardStatus(uint32_t* result);
int MMAUDIOAPI AuSetOption(void* instance, uint32_t code, int32_t* value);
int MMAUDIOAPI AuGetOption(void* instance, uint32_t code, int32_t* value);
// This function and the next take no instance, while AuGetLastError after them does again, so a
// host has to follow each declaration and not a common pattern.
const uint16_t* MMAUDIOAPI AuGetSessionInfo();
int MMAUDIOAPI AuSetCanUnMuteSelfAnyTime(uint32_t canUnmute);
int MMAUDIOAPI AuGetLastError(void* instance);

} // extern "C"
