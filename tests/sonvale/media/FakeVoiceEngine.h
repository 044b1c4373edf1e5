// A scripted voice engine for the wrapper's own rules: it records every
// operation as a line ("StartPlayout 103") and answers from a script.
#pragma once

#include "GipsVoiceEngine.h"
#include "MMClientCtrlImpl.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Answers that vary are plain public fields, set by a test before it drives the wrapper and read
// back afterwards. The raw pointer in current owns nothing by itself, so it must not be used once
// Release has run.
class FakeVoiceEngine : public GIPSVoiceEngine
{
public:
    // The one fake the factory hands out (made by Create, gone after Release).
    static FakeVoiceEngine* current;
    static GIPSVoiceEngine* Create();
    static void Release(GIPSVoiceEngine* engine);

    std::vector<std::string> calls;
    std::vector<GIPS_CodecInst> codecs;       // what GetCodec lists
    // Being a set, it can fail any choice of attempts: {0, 2} makes the first and the third answer
    // -1.
    std::set<int> failingCreateAttempts;      // CreateChannel attempts (0-based) answering -1
    // Holds one result for each name, so scripting the same name again replaces the earlier
    // answer.
    std::map<std::string, int> results;       // operation name -> scripted result
    // A channel started twice is still held once, so the size counts channels and not StartSend
    // calls.
    std::set<int> sending;                    // channels told to send and not stopped since
    // Handed out as it stands at each read, so a test can change it between two polls to script a
    // moving meter.
    int inputLevel = 0;
    int outputLevel = 0;
    IRecordDataSink* tapSink = nullptr;

    int Count(const std::string& call) const;
    int Result(const std::string& operation) const;
    std::string Log(const std::string& line);

    FakeVoiceEngine();
    ~FakeVoiceEngine() override;

    int GIPSVE_GetVersion(char* version, int length) override;
    int GIPSVE_GetNofCodecs() override;
    int GIPSVE_GetCodec(int listNumber, GIPS_CodecInst* codec) override;
    int GIPSVE_Init(int, int, int, int, int, int) override;
    int GIPSVE_Terminate() override;
    int GIPSVE_CreateChannel() override;
    int GIPSVE_DeleteChannel(int channel) override;
    int GIPSVE_SetSendCodec(int channel, const GIPS_CodecInst* codec) override;
    int GIPSVE_SetSendTransport(int channel, GIPS_transport& transport) override;
    int GIPSVE_StartSend(int channel) override;
    int GIPSVE_StopSend(int channel) override;
    int GIPSVE_StartPlayout(int channel) override;
    int GIPSVE_StopPlayout(int channel) override;
    int GIPSVE_ReceivedRTPPacket(int channel, const void* data, int length) override;
    int GIPSVE_SetSoundDevices(int waveInId, int waveOutId, int, int, int) override;
    // Reads the field directly and adds no line to calls, so polling the meter does not disturb a
    // comparison of the recorded operations.
    int GIPSVE_GetInputLevel() override { return inputLevel; }
    int GIPSVE_GetOutputLevel(int channel) override;
    int GIPSVE_GetSpeakerVolume() override;
    int GIPSVE_GetMicVolume() override;
    int GIPSVE_SetSpeakerVolume(int volume) override;
    int GIPSVE_SetMicVolume(int volume) override;
    int GIPSVE_SetECStatus(int on) override;
    int GIPSVE_SetAGCStatus(int on) override;
    int GIPSVE_SetAGCType(int type) override;
    int GIPSVE_SetNRStatus(int on) override;
    int GIPSVE_SetNRpolicy(int grade) override;
    int GIPSVE_SetVADStatus(int channel, int on, int mode, int disableDTX) override;
    int GIPSVE_EnableExternalMediaProcessing(int on, int type, int channel, IRecordDataSink* sink) override;
    // A fixed value that is neither 0 nor -1, so a test can tell that an error code really came
    // from here. The query is not recorded.
    int GIPSVE_GetLastError() override { return 77; }

private:
    int m_createAttempt = 0;
    // Starting at 100 keeps channel numbers apart from the 0-based attempt numbers, so a mix-up of
    // the two shows in the recorded lines.
    int m_nextChannel = 100;
};

// A controller base that records what the wrapper tells its sink.
class RecordingEngineSink : public CMMClientCtrlImpl
{
public:
    // Describes one packet without its bytes: a test can check size, codec and level, but not the
    // payload.
    struct Sent {
        int length, codecId, level;
    };
    // Kept in the order of the calls, one entry for each, so the size is also the number of
    // packets sent.
    std::vector<Sent> sent;
    std::vector<int> micLevels, speakerLevels;

    // Copies three numbers and ignores the data pointer, so nothing here refers to the caller's
    // buffer after the call returns.
    void SendVoIPData(const void*, int length, int codecId, int level) override { sent.push_back({length, codecId, level}); }
    // Stays 0 for the sink's whole life, whatever has been reported to it.
    int IsInitialised() const override { return 0; }
    void OnMicrophoneLevel(int level) override { micLevels.push_back(level); }
    void OnSpeakerLevel(int level) override { speakerLevels.push_back(level); }
    void OnMixedPlayout(int, const short*, int, int) override {}
    int GetWaveInDeviceID() override { return -1; }
    int GetWaveOutDeviceID() override { return -1; }
    int ActiveDeviceDetect_I(uint32_t) override { return 0; }
    int ResetUnusedChannel() override { return 1; }
    int SetRecorderActive(int) override { return 0; }
    void SetPlayback(int) override {}
    void SetRecord(int) override {}
    int MuteSelf(int) override { return 0; }
    void OnMicrophoneActivity(int) override {}
    int GetMicVolume() override { return 0; }
    int GetSpeakerVolume() override { return 0; }
    void SetMicVolume(int) override {}
    void SetSpeakerVolume(int) override {}
    // As in ATL message maps, false says that the message was not handled, and the result argument
    // is left unset.
    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
    int OnReleased(IQuandleInstance*, uint32_t) override { return 0; }
};
