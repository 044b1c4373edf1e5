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
                        L" --log \"" + MemberFile(folder, member, L".log") + L"\" " + arguments;
    return StartProgram(L"MeetingHost.exe", line, MemberFile(folder, member, L"-output.txt"));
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

MeetingOutcome RunMeeting(const std::wstring& folder, const std::wstring& sentenceWav, uint32_t timeoutMs)
{
    MeetingOutcome outcome;
    ForgetStoredSettings();
    HubProcess hub;
    uint16_t port = hub.Start();
    if (port == 0) {
        outcome.problem = "the hub did not come up: " + hub.Log();
        return outcome;
    }
    const std::wstring portArgument = L" --port " + std::to_wstring(port);
    const uint32_t origin = timeGetTime();
    const std::wstring presenterNode = L" --presenter " + std::to_wstring(kPresenter.node);
    const std::wstring silence = WriteSilence(folder);
    HANDLE hosts[3] = {
        StartHost(folder, kPresenter,
                  L"--role presenter --speaker " + std::to_wstring(kSpeaker.node) + portArgument, origin, silence),
        StartHost(folder, kSpeaker, L"--role attendee" + presenterNode + portArgument, origin, sentenceWav),
        StartHost(folder, kListener, L"--role attendee" + presenterNode + portArgument, origin, silence),
    };
    bool started = hosts[0] && hosts[1] && hosts[2];
    DWORD waited = started ? WaitForMultipleObjects(3, hosts, TRUE, timeoutMs) : WAIT_FAILED;
    outcome.ran = waited < WAIT_OBJECT_0 + 3;
    if (!started)
        outcome.problem = "a host did not start";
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
    hub.Kill();
    CopyFileW((hub.Folder() + L"hub.log").c_str(), (folder + L"hub.log").c_str(), FALSE);
    return outcome;
}
