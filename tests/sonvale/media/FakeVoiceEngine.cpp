/*
 * A voice engine for tests that plays no sound: it writes calls down as text and returns results
 * the test has chosen. Most methods pass their line through Log, which records it and gives back
 * the operation's name, and then through Result, which looks that name up. A few methods also keep
 * state, such as the channels that are sending, so a test can check the outcome as well as the
 * calls. Code under test gets its engine from Create, and the test finds the same object through
 * current.
 */
#include "FakeVoiceEngine.h"

#include <cstring>

// The engine constructed last, or null once that one is destroyed.
FakeVoiceEngine* FakeVoiceEngine::current = nullptr;

GIPSVoiceEngine* FakeVoiceEngine::Create()
{
    return new FakeVoiceEngine();
}

// The cast is unchecked, so only engines that came from Create may be passed in.
void FakeVoiceEngine::Release(GIPSVoiceEngine* engine)
{
    delete static_cast<FakeVoiceEngine*>(engine);
}

FakeVoiceEngine::FakeVoiceEngine()
{
    current = this;
    // The position in this list is the listNumber that GIPSVE_GetCodec takes.
    codecs = {{103, "ISAC", 16000, 480, 1, 32000},
              {4, "G723", 8000, 240, 1, 6300},
              {18, "G729", 8000, 160, 1, 8000},
              {102, "iLBC", 8000, 240, 1, 13300}};
}

FakeVoiceEngine::~FakeVoiceEngine()
{
    // An older engine destroyed after a newer one was made must not clear the pointer to the newer
    // one.
    if (current == this)
        current = nullptr;
}

// Compares whole lines, arguments included: "StopSend" does not count "StopSend 0".
int FakeVoiceEngine::Count(const std::string& call) const
{
    int n = 0;
    for (const std::string& line : calls)
        if (line == call)
            n++;
    return n;
}

// Operations the test has not set a result for succeed with 0.
int FakeVoiceEngine::Result(const std::string& operation) const
{
    auto it = results.find(operation);
    return it == results.end() ? 0 : it->second;
}

std::string FakeVoiceEngine::Log(const std::string& line)
{
    calls.push_back(line);
    // "SetSendCodec 0 ISAC" gives "SetSendCodec", so one result applies to an operation whatever
    // its arguments. A line without a blank is returned whole.
    return line.substr(0, line.find(' '));
}

int FakeVoiceEngine::GIPSVE_GetVersion(char* version, int length)
{
    Log("GetVersion");
    std::strncpy(version, "fake engine", length);
    return 0;
}

int FakeVoiceEngine::GIPSVE_GetNofCodecs()
{
    return static_cast<int>(codecs.size());
}

int FakeVoiceEngine::GIPSVE_GetCodec(int listNumber, GIPS_CodecInst* codec)
{
    // An index outside the list leaves the caller's codec untouched.
    if (listNumber < 0 || listNumber >= static_cast<int>(codecs.size()))
        return -1;
    *codec = codecs[listNumber];
    return 0;
}

// Only the last argument is recorded.
int FakeVoiceEngine::GIPSVE_Init(int, int, int, int, int, int last)
{
    return Result(Log("Init " + std::to_string(last)));
}

int FakeVoiceEngine::GIPSVE_Terminate() { return Result(Log("Terminate")); }

int FakeVoiceEngine::GIPSVE_CreateChannel()
{
    Log("CreateChannel");
    // Failed attempts are counted too, so a test can make a later try succeed. A failed attempt
    // uses up no channel number.
    if (failingCreateAttempts.count(m_createAttempt++))
        return -1;
    return m_nextChannel++;
}

int FakeVoiceEngine::GIPSVE_DeleteChannel(int channel)
{
    // The channel leaves the set even when the chosen result is a failure.
    sending.erase(channel);
    return Result(Log("DeleteChannel " + std::to_string(channel)));
}

int FakeVoiceEngine::GIPSVE_SetSendCodec(int channel, const GIPS_CodecInst* codec)
{
    return Result(Log("SetSendCodec " + std::to_string(channel) + " " + codec->plname));
}

int FakeVoiceEngine::GIPSVE_SetSendTransport(int channel, GIPS_transport&)
{
    return Result(Log("SetSendTransport " + std::to_string(channel)));
}

int FakeVoiceEngine::GIPSVE_StartSend(int channel)
{
    int result = Result(Log("StartSend " + std::to_string(channel)));
    // A failed start must not show the channel as sending.
    if (result == 0)
        sending.insert(channel);
    return result;
}

int FakeVoiceEngine::GIPSVE_StopSend(int channel)
{
    sending.erase(channel);
    return Result(Log("StopSend " + std::to_string(channel)));
}
int FakeVoiceEngine::GIPSVE_StartPlayout(int channel) { return Result(Log("StartPlayout " + std::to_string(channel))); }
int FakeVoiceEngine::GIPSVE_StopPlayout(int channel) { return Result(Log("StopPlayout " + std::to_string(channel))); }

// The length is recorded, the packet's content is not looked at.
int FakeVoiceEngine::GIPSVE_ReceivedRTPPacket(int channel, const void*, int length)
{
    return Result(Log("ReceivedRTPPacket " + std::to_string(channel) + " " + std::to_string(length)));
}

int FakeVoiceEngine::GIPSVE_SetSoundDevices(int waveInId, int waveOutId, int, int, int)
{
    return Result(Log("SetSoundDevices " + std::to_string(waveInId) + " " + std::to_string(waveOutId)));
}

int FakeVoiceEngine::GIPSVE_GetOutputLevel(int channel)
{
    Log("GetOutputLevel " + std::to_string(channel));
    // The level comes from its own field, so an entry in results has no effect here.
    return outputLevel;
}

// The two volumes are fixed and different, so a mix-up of speaker and microphone shows; setting a
// volume does not change them.
int FakeVoiceEngine::GIPSVE_GetSpeakerVolume() { Log("GetSpeakerVolume"); return 123; }
int FakeVoiceEngine::GIPSVE_GetMicVolume() { Log("GetMicVolume"); return 45; }
int FakeVoiceEngine::GIPSVE_SetSpeakerVolume(int volume) { return Result(Log("SetSpeakerVolume " + std::to_string(volume))); }
int FakeVoiceEngine::GIPSVE_SetMicVolume(int volume) { return Result(Log("SetMicVolume " + std::to_string(volume))); }
int FakeVoiceEngine::GIPSVE_SetECStatus(int on) { return Result(Log("SetECStatus " + std::to_string(on))); }
int FakeVoiceEngine::GIPSVE_SetAGCStatus(int on) { return Result(Log("SetAGCStatus " + std::to_string(on))); }
int FakeVoiceEngine::GIPSVE_SetAGCType(int type) { return Result(Log("SetAGCType " + std::to_string(type))); }
int FakeVoiceEngine::GIPSVE_SetNRStatus(int on) { return Result(Log("SetNRStatus " + std::to_string(on))); }
int FakeVoiceEngine::GIPSVE_SetNRpolicy(int grade) { return Result(Log("SetNRpolicy " + std::to_string(grade))); }

int FakeVoiceEngine::GIPSVE_SetVADStatus(int channel, int on, int mode, int disableDTX)
{
    return Result(Log("SetVADStatus " + std::to_string(channel) + " " + std::to_string(on) + " " +
                      std::to_string(mode) + " " + std::to_string(disableDTX)));
}

int FakeVoiceEngine::GIPSVE_EnableExternalMediaProcessing(int on, int type, int channel, IRecordDataSink* sink)
{
    int result = Result(Log("EnableExternalMediaProcessing " + std::to_string(on) + " " + std::to_string(type) + " " +
                            std::to_string(channel) + (sink ? " sink" : " null")));
    // Only -1 keeps the previous sink; any other result, nonzero ones included, applies the
    // change. Switching off clears the sink even if one is passed.
    if (result != -1)
        tapSink = on ? sink : nullptr;
    return result;
}
