// Send path: what the audio controller adds to the cost of sending voice.
// A: two frames encoded by the engine's G.723.1 encoder, each as an RTP
// packet through the controller's SendVoIPData (the pair becomes one
// package, sealed when the meeting encrypts, handed to the session's
// SendData); B: the same two encodes and RTP packets alone.
#include "BenchCodecs.h"
#include "BenchMethod.h"
#include "ControllerBenchRig.h"
#include "RtpPacketBytes.h"
#include "VoiceCodec.h"

#include <cstring>

namespace {

// Two encodes of 30 ms each, framed as the engine frames them.
class CEncodingSide
{
public:
    explicit CEncodingSide(const char* codecName)
    {
        m_encoder = voe::CreateEncoder(BenchCodec(codecName));
        m_signal.resize(8000);
        unsigned noise = 1;
        for (int16_t& sample : m_signal) {
            noise = noise * 1103515245u + 12345u;
            sample = static_cast<int16_t>(static_cast<int>((noise >> 16) % 8000) - 4000);
        }
    }
    bool Ready() const { return m_encoder != nullptr; }

    // The next frame as an RTP packet.
    const std::vector<uint8_t>& Next()
    {
        int samples = m_encoder->FrameSamples();
        if (m_at + samples > m_signal.size())
            m_at = 0;
        uint8_t payload[voe::kMaxPayloadBytes];
        int length = m_encoder->Encode(m_signal.data() + m_at, payload);
        m_at += samples;
        m_packet = RtpPacket(kRtpHeaderBytes + static_cast<size_t>(length > 0 ? length : 0), m_sequence,
                             m_sequence * static_cast<uint32_t>(samples));
        ++m_sequence;
        std::memcpy(m_packet.data() + kRtpHeaderBytes, payload, m_packet.size() - kRtpHeaderBytes);
        return m_packet;
    }

private:
    std::unique_ptr<voe::IVoiceEncoder> m_encoder;
    std::vector<int16_t> m_signal;
    std::vector<uint8_t> m_packet;
    size_t m_at = 0;
    uint16_t m_sequence = 1;
};

struct SendVariant {
    const char* name;
    const char* what;
    bool sealed;
    bool recorder;  // the recorder feed copies each packet into the recording block
    double goal;
};

// The recorder's marker timer is stopped: only the copy of each packet is
// measured.
CSenderCtrl& Speaker(CControllerBenchRig& rig, const SendVariant& variant)
{
    static const std::vector<uint8_t> key = {'m', 'e', 'e', 't', 'i', 'n', 'g', '-', 'k', 'e', 'y'};
    CSenderCtrl& ctrl = rig.Speaker(variant.sealed ? key : std::vector<uint8_t>());
    if (variant.recorder) {
        ctrl.SetRecorderActive(1);
        ctrl.StopRecorderTimer();
    }
    return ctrl;
}

void Measure(CBenchReport& report, CControllerBenchRig& rig, const SendVariant& variant)
{
    CSenderCtrl& ctrl = Speaker(rig, variant);
    CEncodingSide encoding("G723");
    if (!encoding.Ready()) {
        report.Note("%s: no G.723.1 encoder", variant.name);
        return;
    }
    BenchSide whole = {[&] {
                           for (int i = 0; i < 2; ++i) {
                               const std::vector<uint8_t>& packet = encoding.Next();
                               ctrl.SendVoIPData(packet.data(), static_cast<int>(packet.size()), AUDIO_CODEC_G723, 5);
                           }
                       },
                       [&rig] { rig.Drain(); }};
    BenchSide encodes = {[&] {
                             encoding.Next();
                             encoding.Next();
                         },
                         {}};
    long long before = ctrl.passing.packages;
    BenchSpread spread = Interleaved(whole, encodes);
    long long packages = ctrl.passing.packages - before;
    if (packages == 0) {
        report.Note("%s: no package reached the session, not measured", variant.name);
        return;
    }
    report.Figure(variant.name, variant.what, spread, variant.goal);
    report.Note("packages handed to SendData while measured: %lld, %lld bytes each on average", packages,
                ctrl.passing.packages ? ctrl.passing.bytes / ctrl.passing.packages : 0);
    if (variant.recorder)
        ctrl.SetRecorderActive(0);
}

} // namespace

int main()
{
    const SendVariant variants[] = {
        {"send_path_clear", "encode two frames, send them as one package / the two encodes", false, false, 1.10},
        {"send_path_recorded", "the same with the recorder copy on / the two encodes", false, true, 1.10},
        {"send_path_sealed", "the same, the package sealed / the two encodes", true, false, 1.20},
    };
    CBenchReport report("SendPathBench: the audio controller's send path per package over two G.723.1 encodes");
    CControllerBenchRig rig;
    for (const SendVariant& variant : variants)
        Measure(report, rig, variant);
    report.Finish();
    return 0;
}
