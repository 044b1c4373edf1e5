// How the controllers tell the host what happens: WM_COMMAND messages with
// fixed ids posted to the host's notification window (31000-31030) or to the
// volume panel (31050-31052), and calls on the host's sink object. Nothing
// waits for the host and no result is read; posting is the only way the
// session, engine and timer threads reach host windows.
#pragma once

#include <windows.h>
#include <cstdint>

enum MmNotifyId : uint32_t {
    MM_NOTIFY_MIC_MUTED_BY_HOST = 31000,
    MM_NOTIFY_MIC_UNMUTED = 31001,
    MM_NOTIFY_SPEAKER_REMOVED = 31002,
    MM_NOTIFY_TALKING = 31003,
    MM_NOTIFY_USER_GONE = 31004,
    MM_NOTIFY_USER_PRESENT = 31005,
    MM_NOTIFY_MIC_MUTED_BY_SELF = 31007,
    MM_NOTIFY_SPEAKER_ADDED = 31008,
    MM_NOTIFY_SPEAKER_MODE = 31009,
    MM_NOTIFY_NETWORK_QUALITY = 31014,
    MM_NOTIFY_SESSION_STATUS = 31015,
    MM_NOTIFY_FIRST_JOIN = 31016,
    MM_NOTIFY_REJOIN = 31017,
    MM_NOTIFY_RECORDING_STATE = 31018,
    MM_NOTIFY_RECORDING_INFO = 31019,
    MM_NOTIFY_SPEAKER_LOST = 31020,
    MM_NOTIFY_OWN_SPEAKER = 31021,
    MM_NOTIFY_DATA_CHANNEL_ON = 31022,
    MM_NOTIFY_DATA_CHANNEL_OFF = 31023,
    MM_NOTIFY_SESSION_SELECT = 31026,
    MM_NOTIFY_MUTE_BUTTON = 31030,

    MM_PANEL_DEVICE_STATE = 31050,
    MM_PANEL_RESET_CHANNELS = 31051,
    MM_PANEL_RECORDER_STATUS = 31052,
};

// lParam of 31016 and 31017.
enum : uint32_t {
    MM_JOIN_OK = 0,
    MM_JOIN_GIVEN_UP = 1,
    MM_JOIN_RETRYING = 2,
};

// lParam of 31018: the network recording's state.
enum : uint32_t {
    MM_RECORDING_ON = 0,
    MM_RECORDING_STOPPED = 1,
    MM_RECORDING_PAUSED = 2,
};

// lParam bits of 31050: a playback-device report, and its device present.
enum : uint32_t {
    MM_DEVICE_PLAYBACK_PRESENT = 0x04,
    MM_DEVICE_PLAYBACK_REPORT = 0x08,
    MM_DEVICE_RECORD_REPORT = 0x80,
};

// Event codes passed to IMmAudioClientSink.
enum MmAudioSinkEvent : uint32_t {
    MM_EVENT_JOINED = 17,
    MM_EVENT_JOIN_FAILED = 18,
    MM_EVENT_LEFT = 21,
    MM_EVENT_LEFT_BY_NETWORK = 22,
    MM_EVENT_USERS_JOINED = 49,
    MM_EVENT_USERS_LEFT = 50,
    MM_EVENT_SPEAKER_ADDED = 51,
    MM_EVENT_SPEAKER_REMOVED = 52,
};

// The audio client's host sink.
class IMmAudioClientSink
{
public:
    virtual void OnSessionJoin(uint32_t event, const uint16_t* sessionInfo) = 0;
    virtual void OnSessionLeave(uint32_t event) = 0;
    virtual void OnUsersChanged(const uint32_t* nodeIds, uint32_t count, uint32_t event) = 0;
    virtual void OnSpeakerChanged(uint32_t nodeId, uint32_t event) = 0;
    virtual void OnMuteChanged(uint32_t nodeId, uint32_t muted, uint32_t bySelf) = 0;
    virtual void OnReserved() = 0;
    virtual void OnSessionStatus(uint32_t status) = 0;
    virtual void OnNetworkQuality(double quality) = 0;
    virtual void OnSpeakerRestored(uint32_t nodeId, uint32_t value) = 0;
    virtual void OnTalking(const uint32_t* nodeIds, uint32_t count) = 0;
};

// The hybrid client's host sink; it carries the notification ids themselves.
class IMmHybridClientSink
{
public:
    virtual void OnNotify(uint32_t id, uint32_t value) = 0;
    virtual void OnRosterNotify(uint32_t nodeId, uint32_t id) = 0;
    virtual void OnMuteNotify(uint32_t nodeId, uint32_t id) = 0;
    virtual void OnSessionSelect(const void* matchedUsers) = 0;
    virtual void OnTalking(uint32_t nodeId) = 0;
};

// Posts WM_COMMAND (id, value) to the window; nothing for a null window.
void PostMmNotification(HWND window, uint32_t id, LPARAM value);
