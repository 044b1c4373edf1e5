// The engine object the factory hands out: thin GIPSVE_ operations over the
// shared core, and the exported factory, release and test hooks.
#include "GipsVoiceEngine.h"
#include "VoiceCodec.h"
#include "VoiceEngineCore.h"
#include "VoiceEngineTestHooks.h"

#include <cstring>
#include <memory>
#include <new>

namespace voe {

namespace {

const char kVersion[] = "VoiceEngine 2.6.2 (Velmar stand-in: iLBC, G.723.1; ISAC and G.729 listed only)";

// Each operation forwards to the one core object, and unnamed parameters are accepted but ignored.
// Results are the core's own, apart from the version and codec list calls, which read constant
// data and so work before Init.
class CVoiceEngine : public GIPSVoiceEngine
{
public:
    CVoiceEngine() : m_core(std::make_shared<CVoiceEngineCore>()) {}
    // Terminate runs while the core is still held, since dropping this reference destroys the core
    // only if nobody else shares it.
    ~CVoiceEngine() override { m_core->Terminate(); }

    CVoiceEngineCore& Core() { return *m_core; }

    int GIPSVE_GetVersion(char* version, int length) override
    {
        // sizeof counts the terminating zero, so a buffer of exactly that size fits. A shorter one
        // gets -1 and is left untouched, never a cut string.
        if (!version || length < static_cast<int>(sizeof kVersion))
            return -1;
        std::memcpy(version, kVersion, sizeof kVersion);
        return 0;
    }
    int GIPSVE_GetNofCodecs() override { return CodecCount(); }
    int GIPSVE_GetCodec(int listNumber, GIPS_CodecInst* codec) override
    {
        return CodecAt(listNumber, codec) ? 0 : -1;
    }
    int GIPSVE_Init(int, int, int, int, int, int) override { return m_core->Init(); }
    int GIPSVE_Terminate() override { return m_core->Terminate(); }

    int GIPSVE_CreateChannel() override { return m_core->CreateChannel(); }
    int GIPSVE_DeleteChannel(int channel) override { return m_core->DeleteChannel(channel); }
    int GIPSVE_SetSendCodec(int channel, const GIPS_CodecInst* codec) override
    {
        return m_core->SetSendCodec(channel, codec);
    }
    int GIPSVE_SetSendTransport(int channel, GIPS_transport& transport) override
    {
        // A channel keeps its transport as a bare pointer and copies it into every finished
        // packet, so the caller's object must outlive that use.
        return m_core->SetSendTransport(channel, &transport);
    }
    int GIPSVE_StartSend(int channel) override { return m_core->StartSend(channel); }
    int GIPSVE_StopSend(int channel) override { return m_core->StopSend(channel); }
    int GIPSVE_StartPlayout(int channel) override { return m_core->StartPlayout(channel); }
    int GIPSVE_StopPlayout(int channel) override { return m_core->StopPlayout(channel); }
    int GIPSVE_ReceivedRTPPacket(int channel, const void* data, int length) override
    {
        return m_core->ReceivedRTPPacket(channel, data, length);
    }

    int GIPSVE_SetSoundDevices(int waveInId, int waveOutId, int, int, int) override
    {
        return m_core->SetSoundDevices(waveInId, waveOutId);
    }
    int GIPSVE_GetInputLevel() override { return m_core->InputLevel(); }
    int GIPSVE_GetOutputLevel(int channel) override { return m_core->OutputLevel(channel); }
    int GIPSVE_GetSpeakerVolume() override { return m_core->SpeakerVolume(); }
    int GIPSVE_GetMicVolume() override { return m_core->MicVolume(); }
    int GIPSVE_SetSpeakerVolume(int volume) override { return m_core->SetSpeakerVolume(volume); }
    int GIPSVE_SetMicVolume(int volume) override { return m_core->SetMicVolume(volume); }

    // Echo control, gain control and noise reduction are kept as switches:
    // this engine's audio path does not process with them.
    int GIPSVE_SetECStatus(int on) override { return m_core->SetSwitch(&m_core->m_ecOn, on ? 1 : 0, 0, 1); }
    int GIPSVE_SetAGCStatus(int on) override { return m_core->SetSwitch(&m_core->m_agcOn, on ? 1 : 0, 0, 1); }
    // Unlike the on/off switches, which are folded to 0 or 1 first, the value goes through
    // unchanged with 0 and 2 beside it.
    int GIPSVE_SetAGCType(int type) override { return m_core->SetSwitch(&m_core->m_agcType, type, 0, 2); }
    int GIPSVE_SetNRStatus(int on) override { return m_core->SetSwitch(&m_core->m_nrOn, on ? 1 : 0, 0, 1); }
    int GIPSVE_SetNRpolicy(int grade) override { return m_core->SetSwitch(&m_core->m_nrPolicy, grade, 0, 3); }
    int GIPSVE_SetVADStatus(int channel, int on, int mode, int) override
    {
        return m_core->SetVADStatus(channel, on, mode);
    }
    int GIPSVE_EnableExternalMediaProcessing(int on, int type, int, IRecordDataSink* sink) override
    {
        return m_core->SetTap(on, type, sink);
    }
    int GIPSVE_GetLastError() override { return m_core->LastError(); }

private:
    std::shared_ptr<CVoiceEngineCore> m_core;
};

// The cast is unchecked: it holds only for engines made by GetNewVoiceEngineLib. Null stays null,
// so callers that go on to Core() test for it first.
CVoiceEngine* FromInterface(GIPSVoiceEngine* engine)
{
    return static_cast<CVoiceEngine*>(engine);
}

} // namespace

} // namespace voe

// Both pointers are set in any object VETest_CreateRawCodec returns, which is why encoding and
// decoding use them untested.
struct VETestRawCodec {
    std::unique_ptr<voe::IVoiceEncoder> encoder;
    std::unique_ptr<voe::IVoiceDecoder> decoder;
};

GIPSVoiceEngine* __cdecl GetNewVoiceEngineLib()
{
    return new (std::nothrow) voe::CVoiceEngine();
}

void __cdecl DeleteVoiceEngineLib(GIPSVoiceEngine* engine)
{
    // Null is harmless here: the cast keeps it null and delete ignores it.
    delete voe::FromInterface(engine);
}

int __cdecl VETest_SetManualClock(GIPSVoiceEngine* engine, int on)
{
    return engine ? voe::FromInterface(engine)->Core().SetManualClock(on != 0) : -1;
}

int __cdecl VETest_Capture(GIPSVoiceEngine* engine, const short* samples, int count)
{
    // The engine must already be on the manual clock, and a call carries exactly one 10 ms block.
    // A channel sending 240-sample frames therefore completes a packet on every third call.
    if (!engine || !samples || count != voe::kBlockSamples || !voe::FromInterface(engine)->Core().ManualClock())
        return -1;
    voe::FromInterface(engine)->Core().ProcessCapture(samples);
    return 0;
}

int __cdecl VETest_Playout(GIPSVoiceEngine* engine, short* out, int count)
{
    if (!engine || count != voe::kBlockSamples || !voe::FromInterface(engine)->Core().ManualClock())
        return -1;
    short scratch[voe::kBlockSamples];
    // With a null out the block is still produced, into scratch, so a test can advance playout and
    // read only VETest_LastPlayout.
    voe::FromInterface(engine)->Core().ProducePlayout(out ? out : scratch);
    return 0;
}

int __cdecl VETest_LastPlayout(GIPSVoiceEngine* engine, int channel, VETestPlayoutTick* tick)
{
    if (!engine || !tick)
        return -1;
    voe::PlayoutTick last;
    // Filling a local first leaves the caller's tick untouched when this fails. A channel resets
    // its record at each mix, so read it before the next playout call.
    if (!voe::FromInterface(engine)->Core().LastPlayout(channel, &last))
        return -1;
    tick->startedSequence = last.startedSequence;
    tick->discarded = last.discarded;
    tick->silentSamples = last.silentSamples;
    tick->scaledSamples = last.scaledSamples;
    // One speed stands for the whole block, that of the last scaled run: 30 samples at 1200 and
    // then 50 at 900 report 80 scaled samples at 900.
    tick->speedPermille = last.speedPermille;
    tick->concealedSamples = last.concealedSamples;
    return 0;
}

VETestRawCodec* __cdecl VETest_CreateRawCodec(const GIPS_CodecInst* codec)
{
    if (!codec)
        return nullptr;
    std::unique_ptr<VETestRawCodec> raw(new (std::nothrow) VETestRawCodec);
    if (!raw)
        return nullptr;
    raw->encoder = voe::CreateEncoder(*codec);
    // The encoder is chosen by name, rate and packet size, but the decoder by pltype alone, so the
    // record's pltype must match its name.
    raw->decoder = voe::CreateDecoder(static_cast<uint8_t>(codec->pltype));
    // If either half is null, raw frees the other on return. The listed ISAC and G729 records end
    // here with null.
    return raw->encoder && raw->decoder ? raw.release() : nullptr;
}

int __cdecl VETest_RawEncode(VETestRawCodec* codec, const short* samples, unsigned char* payload)
{
    if (!codec || !samples || !payload)
        return -1;
    // No count is passed: samples must hold one whole frame of the codec, 160 or 240 samples.
    return codec->encoder->Encode(samples, payload);
}

int __cdecl VETest_RawDecode(VETestRawCodec* codec, const unsigned char* payload, int length, short* samples)
{
    if (!codec || !payload || length <= 0 || length > voe::kMaxPayloadBytes || !samples)
        return -1;
    // One payload may hold several frames, so samples needs room for kMaxDecodedSamples: 400 bytes
    // of iLBC are 8 frames of 240, or 1920 samples. PayloadIsWellFormed is not consulted here; the
    // decoder itself refuses a bad length, such as 45 bytes of iLBC, with -1.
    return codec->decoder->Decode(payload, length, samples);
}

void __cdecl VETest_DeleteRawCodec(VETestRawCodec* codec)
{
    delete codec;
}
