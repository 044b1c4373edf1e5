// A meeting of three host processes on loopback: DrumvelHub.exe on a free
// port, then MeetingHost.exe as presenter (Pat), speaker (Ann, who talks from
// a WAV file) and listener (Bob), each with its voice engine on WAV files
// (Pat's and Bob's microphones are silent files, so no sound card is used)
// and its log in one folder, all on one clock origin.
#pragma once

#include <cstdint>
#include <string>

// The participants and their files in the meeting's folder.
struct MeetingMember {
    const char* key;          // file names start with it: <key>.log, <key>-heard.wav
    const wchar_t* name;
    uint32_t node;
};
constexpr MeetingMember kPresenter = {"presenter", L"Pat", 501};
constexpr MeetingMember kSpeaker = {"a", L"Ann", 502};
constexpr MeetingMember kListener = {"b", L"Bob", 503};

struct MeetingOutcome {
    bool ran = false;                 // hub and hosts started and ended in time
    std::string problem;              // why not, when not
    uint32_t exitCodes[3] = {1, 1, 1}; // presenter, speaker, listener
};

// Runs the meeting; folder (a Windows path ending in a backslash) receives
// every host's log, trace and WAV files, and the hub's log. The speaker's
// microphone is sentenceWav. Bounded: a host that has not ended after
// timeoutMs is ended.
MeetingOutcome RunMeeting(const std::wstring& folder, const std::wstring& sentenceWav, uint32_t timeoutMs);

std::wstring MemberFile(const std::wstring& folder, const MeetingMember& member, const wchar_t* suffix);
