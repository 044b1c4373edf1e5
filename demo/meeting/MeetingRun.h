// A meeting of three host processes on loopback: DrumvelHub.exe on a free
// port, then MeetingHost.exe as presenter (Pat, who talks from a WAV file
// first), speaker (Ann, who talks from another one) and listener (Bob),
// each with its voice engine on WAV files (Bob's microphone is a silent
// file, so no sound card is used), its log and a picture of its window in
// one folder, all on one clock origin. The attendees join late: Ann while
// Pat talks, Bob while Ann talks; Pat lets each in through a named event.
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
// every host's log, trace, WAV files and window picture (<key>-window.png),
// and the hub's log. The presenter's microphone is presenterWav, the
// speaker's sentenceWav. Bounded: a host that has not ended after timeoutMs
// is ended.
MeetingOutcome RunMeeting(const std::wstring& folder, const std::wstring& presenterWav,
                          const std::wstring& sentenceWav, uint32_t timeoutMs);

std::wstring MemberFile(const std::wstring& folder, const MeetingMember& member, const wchar_t* suffix);
