#include "MeetingRun.h"

#include "HubProcess.h"
#include "WavFile.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <vector>

namespace {

std::wstring Wide(const char* text)
{
    return std::wstring(text, text + strlen(text));
}

// Sets the variables for the next child process; the destructor clears them.
class ChildEnvironment
{
public:
    void Set(const wchar_t* name, const std::wstring& value)
    {
        SetEnvironmentVariableW(name, value.c_str());
        m_names.push_back(name);
    }
    ~ChildEnvironment()
    {
        for (const wchar_t* name : m_names)
            SetEnvironmentVariableW(name, nullptr);
    }

private:
    std::vector<const wchar_t*> m_names;
};

// A microphone for those who say nothing: a file ends in silence.
std::wstring WriteSilence(const std::wstring& folder)
{
    std::wstring path = folder + L"silence.wav";
    const int16_t block[80] = {};
    voe::CWavWriter writer;
    if (writer.Open(path))
        writer.WriteAt(0, block, 80);
    return path;
}

HANDLE StartHost(const std::wstring& folder, const MeetingMember& member, const std::wstring& arguments,
                 uint32_t origin, const std::wstring& microphone)
{
    ChildEnvironment environment;
    environment.Set(L"VOICEENGINE_CLOCK_ORIGIN", std::to_wstring(origin));
    environment.Set(L"VOICEENGINE_MIC_WAV", microphone);
    environment.Set(L"VOICEENGINE_SENT_WAV", MemberFile(folder, member, L"-sent.wav"));
    environment.Set(L"VOICEENGINE_SPEAKER_WAV", MemberFile(folder, member, L"-heard.wav"));
    environment.Set(L"TESSALY_TRACE", MemberFile(folder, member, L"-trace.log"));
    std::wstring line = L"--name " + std::wstring(member.name) + L" --node " + std::to_wstring(member.node) +
                        L" --log \"" + MemberFile(folder, member, L".log") + L"\" --shot \"" +
                        MemberFile(folder, member, L"-window.png") + L"\" " + arguments;
    return StartProgram(L"MeetingHost.exe", line, MemberFile(folder, member, L"-output.txt"));
}

// Under Wine with no window manager nobody draws a decorated window's frame:
// the hosts' windows draw their own (the "Volume" frame's skin), so that
// their pictures show it. Wine reads this per program; Windows ignores it.
const wchar_t kHostX11Key[] = L"Software\\Wine\\AppDefaults\\MeetingHost.exe\\X11 Driver";

void DrawOwnFrames(bool on)
{
    if (!on) {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\MeetingHost.exe");
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kHostX11Key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const wchar_t no[] = L"N";
    RegSetValueExW(key, L"Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>(no), sizeof no);
    RegCloseKey(key);
}

// The hosts meet as users who never set their audio up: what a wizard run
// stored in this account (listen mode "speakers" means push-to-talk, which
// would keep Ann silent) does not carry into the meeting.
void ForgetStoredSettings()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmar\\Dorvane");
}

} // namespace

std::wstring MemberFile(const std::wstring& folder, const MeetingMember& member, const wchar_t* suffix)
{
    return folder + Wide(member.key) + suffix;
}

MeetingOutcome RunMeeting(const std::wstring& folder, const std::wstring& presenterWav,
                          const std::wstring& sentenceWav, uint32_t timeoutMs)
{
    MeetingOutcome outcome;
    ForgetStoredSettings();
    HubProcess hub;
    uint16_t port = hub.Start();
    if (port == 0) {
        outcome.problem = "the hub did not come up: " + hub.Log();
        return outcome;
    }
    // Pat sets them to let the late joiners in; made here, before anyone
    // waits on them.
    const std::wstring admitSpeaker = L"VelmarMeeting" + std::to_wstring(port) + L"AdmitSpeaker",
                       admitListener = L"VelmarMeeting" + std::to_wstring(port) + L"AdmitListener";
    HANDLE admissions[2] = {CreateEventW(nullptr, TRUE, FALSE, admitSpeaker.c_str()),
                            CreateEventW(nullptr, TRUE, FALSE, admitListener.c_str())};
    const std::wstring common = L" --speaker " + std::to_wstring(kSpeaker.node) + L" --port " + std::to_wstring(port);
    const uint32_t origin = timeGetTime();
    const std::wstring attendee = L"--role attendee --presenter " + std::to_wstring(kPresenter.node) + common;
    const std::wstring silence = WriteSilence(folder);
    DrawOwnFrames(true);
    HANDLE hosts[3] = {
        StartHost(folder, kPresenter,
                  L"--role presenter --admit-speaker " + admitSpeaker + L" --admit-listener " + admitListener + common,
                  origin, presenterWav),
        StartHost(folder, kSpeaker, attendee + L" --join-event " + admitSpeaker, origin, sentenceWav),
        StartHost(folder, kListener, attendee + L" --join-event " + admitListener, origin, silence),
    };
    bool started = admissions[0] && admissions[1] && hosts[0] && hosts[1] && hosts[2];
    DWORD waited = started ? WaitForMultipleObjects(3, hosts, TRUE, timeoutMs) : WAIT_FAILED;
    outcome.ran = waited < WAIT_OBJECT_0 + 3;
    if (!started)
        outcome.problem = "a host or an admission event did not start";
    else if (!outcome.ran)
        outcome.problem = "the hosts did not end in time";
    for (int i = 0; i < 3; i++) {
        if (!hosts[i])
            continue;
        if (WaitForSingleObject(hosts[i], 0) == WAIT_TIMEOUT)
            TerminateProcess(hosts[i], 1);
        WaitForSingleObject(hosts[i], 5000);
        DWORD code = 1;
        GetExitCodeProcess(hosts[i], &code);
        outcome.exitCodes[i] = code;
        CloseHandle(hosts[i]);
    }
    for (HANDLE admission : admissions)
        if (admission)
            CloseHandle(admission);
    DrawOwnFrames(false);
    hub.Kill();
    CopyFileW((hub.Folder() + L"hub.log").c_str(), (folder + L"hub.log").c_str(), FALSE);
    return outcome;
}
