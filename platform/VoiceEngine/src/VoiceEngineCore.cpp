/*
 * Runs the channels of a voice engine: control calls change channel and device state under one
 * lock, and the audio path reads that state block by block. Init must succeed before a channel can
 * be created, and StartSend needs a codec set first. Starting send or playout also starts the
 * audio thread unless the manual clock is on or the thread already runs. ProcessCapture turns one
 * captured block into packets for the sending channels; ProducePlayout mixes the playing ones and
 * feeds the tap. Terminate, DeleteChannel, StopSend and switching the tap off release the lock,
 * then wait for running callbacks.
 */
#include "VoiceEngineCore.h"

#include <algorithm>
#include <cstring>

namespace voe {

namespace {

using Guard = std::lock_guard<std::mutex>;

int16_t Clamp16(int32_t value)
{
    // A mix of 40000 becomes 32767; a plain cast would wrap it to -25536.
    return static_cast<int16_t>(std::max(-32768, std::min(32767, value)));
}

} // namespace

// Callers hold m_lock. A call that succeeds does not clear the code, so LastError may still report
// an older failure.
int CVoiceEngineCore::Fail(int error)
{
    m_lastError = error;
    return -1;
}

// The pointer is good only while m_lock stays held, because DeleteChannel and Terminate destroy
// channels under that lock.
CVoiceChannel* CVoiceEngineCore::Find(int channel)
{
    auto it = m_channels.find(channel);
    return it == m_channels.end() ? nullptr : it->second.get();
}

int CVoiceEngineCore::CheckChannel(int channel, CVoiceChannel** found)
{
    // Tested first, so before Init an id gives "not initialised" rather than "bad channel"; *found
    // is not written on this path.
    if (!m_initialised)
        return Fail(GIPS_ERROR_NOT_INITIALISED);
    *found = Find(channel);
    return *found ? 0 : Fail(GIPS_ERROR_BAD_CHANNEL);
}

int CVoiceEngineCore::Init()
{
    // m_files has its own lock, so it is opened before m_lock is taken; Fail below does need
    // m_lock.
    int error = m_files.Open();
    Guard guard(m_lock);
    if (error != GIPS_ERROR_NONE)
        return Fail(error);
    m_initialised = true;
    // The process id goes into the upper half, so two processes that start in the same tick
    // usually get different seeds.
    m_ssrcSeed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    return 0;
}

int CVoiceEngineCore::Terminate()
{
    {
        Guard guard(m_lock);
        m_channels.clear();
        m_tapOn = 0;
        m_tapSink = nullptr;
        m_initialised = false;
    }
    // Must stay outside the block above: a callback may call into the engine and need m_lock, and
    // could not finish while this thread held it.
    WaitForCallbacks();
    m_files.Close();
    return 0;
}

int CVoiceEngineCore::CreateChannel()
{
    Guard guard(m_lock);
    if (!m_initialised)
        return Fail(GIPS_ERROR_NOT_INITIALISED);
    // ProcessCapture relies on this limit too: its packet array has one slot per possible channel.
    if (m_channels.size() >= kMaxChannels)
        return Fail(GIPS_ERROR_TOO_MANY_CHANNELS);
    // Ids only count up, even across Terminate and a new Init, so the id of a deleted channel is
    // refused instead of reaching a newer one.
    int id = m_nextChannelId++;
    // A random-looking SSRC per channel (a small linear congruential step).
    m_ssrcSeed = m_ssrcSeed * 1664525u + 1013904223u;
    m_channels[id] = std::make_unique<CVoiceChannel>(id, m_ssrcSeed);
    return id;
}

int CVoiceEngineCore::DeleteChannel(int channel)
{
    {
        Guard guard(m_lock);
        CVoiceChannel* found = nullptr;
        if (CheckChannel(channel, &found) != 0)
            return -1;
        m_channels.erase(channel);
    }
    WaitForCallbacks();
    return 0;
}

int CVoiceEngineCore::SetSendCodec(int channel, const GIPS_CodecInst* codec)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    if (!codec || !found->SetSendCodec(*codec))
        return Fail(GIPS_ERROR_CODEC);
    return 0;
}

int CVoiceEngineCore::SetSendTransport(int channel, GIPS_transport* transport)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    found->SetTransport(transport);
    return 0;
}

int CVoiceEngineCore::StartSend(int channel)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    if (!found->HasSendCodec())
        return Fail(GIPS_ERROR_CODEC);
    found->SetSending(true);
    StartThreadIfNeeded();
    return 0;
}

int CVoiceEngineCore::StopSend(int channel)
{
    {
        Guard guard(m_lock);
        CVoiceChannel* found = nullptr;
        if (CheckChannel(channel, &found) != 0)
            return -1;
        // A later ProcessCapture now skips the channel; an earlier one has already raised
        // m_callbacks under the lock, so the wait below sees it.
        found->SetSending(false);
    }
    WaitForCallbacks();
    return 0;
}

int CVoiceEngineCore::StartPlayout(int channel)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    found->SetPlaying(true);
    StartThreadIfNeeded();
    return 0;
}

int CVoiceEngineCore::StopPlayout(int channel)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    // Needs no wait: channels are mixed under m_lock, so no mix is under way here and the next one
    // leaves this channel out.
    found->SetPlaying(false);
    return 0;
}

int CVoiceEngineCore::ReceivedRTPPacket(int channel, const void* data, int length)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    int error = found->Receive(static_cast<const uint8_t*>(data), length);
    return error == GIPS_ERROR_NONE ? 0 : Fail(error);
}

int CVoiceEngineCore::SetSoundDevices(int waveInId, int waveOutId)
{
    Guard guard(m_lock);
    m_waveInId = waveInId;
    m_waveOutId = waveOutId;
    return 0;
}

int CVoiceEngineCore::InputLevel()
{
    Guard guard(m_lock);
    return m_inputLevel;
}

int CVoiceEngineCore::OutputLevel(int channel)
{
    Guard guard(m_lock);
    // -1 as the channel asks for the level of the last whole mix.
    if (channel == -1)
        return m_outputLevel;
    CVoiceChannel* found = Find(channel);
    return found ? found->Level() : Fail(GIPS_ERROR_BAD_CHANNEL);
}

int CVoiceEngineCore::SpeakerVolume()
{
    Guard guard(m_lock);
    return m_speakerVolume;
}

int CVoiceEngineCore::MicVolume()
{
    Guard guard(m_lock);
    return m_micVolume;
}

int CVoiceEngineCore::SetSpeakerVolume(int volume)
{
    return SetSwitch(&m_speakerVolume, volume, 0, 255);
}

int CVoiceEngineCore::SetMicVolume(int volume)
{
    return SetSwitch(&m_micVolume, volume, 0, 255);
}

// Takes m_lock itself, so callers must not hold it. Both ends of the range are allowed: for a
// volume, 255 is stored, while 256 keeps the old value and returns -1.
int CVoiceEngineCore::SetSwitch(int* store, int value, int lowest, int highest)
{
    Guard guard(m_lock);
    if (value < lowest || value > highest)
        return Fail(GIPS_ERROR_BAD_ARGUMENT);
    *store = value;
    return 0;
}

int CVoiceEngineCore::SetVADStatus(int channel, int on, int mode)
{
    Guard guard(m_lock);
    CVoiceChannel* found = nullptr;
    if (CheckChannel(channel, &found) != 0)
        return -1;
    // Checked even when on is 0, so switching off also needs a mode from 0 to 3.
    if (mode < 0 || mode > 3)
        return Fail(GIPS_ERROR_BAD_ARGUMENT);
    found->SetVad(on ? 1 : 0, mode);
    return 0;
}

int CVoiceEngineCore::SetTap(int on, int type, IRecordDataSink* sink)
{
    {
        Guard guard(m_lock);
        if (!m_initialised)
            return Fail(GIPS_ERROR_NOT_INITIALISED);
        if (type != GIPS_PLAYBACK_ALL_CHANNELS_MIXED || (on && !sink))
            return Fail(GIPS_ERROR_BAD_ARGUMENT);
        m_tapOn = on ? 1 : 0;
        m_tapSink = on ? sink : nullptr;
        if (on)
            return 0;
    }
    // Reached only when switching off. ProducePlayout may have copied the old sink pointer and
    // still be calling it.
    WaitForCallbacks();
    return 0;
}

int CVoiceEngineCore::LastError()
{
    Guard guard(m_lock);
    return m_lastError;
}

// Callers hold m_lock. After a failed start m_threadRunning is false, so the next StartSend or
// StartPlayout tries again.
void CVoiceEngineCore::StartThreadIfNeeded()
{
    if (m_manualClock || m_threadRunning)
        return;
    m_threadRunning = StartAudioThread(shared_from_this());
    if (!m_threadRunning)
        m_lastError = GIPS_ERROR_SOUND_DEVICE;
}

int CVoiceEngineCore::SetManualClock(bool on)
{
    Guard guard(m_lock);
    if (m_threadRunning)
        return Fail(GIPS_ERROR_BAD_ARGUMENT);
    m_manualClock = on;
    return 0;
}

bool CVoiceEngineCore::ManualClock()
{
    Guard guard(m_lock);
    return m_manualClock;
}

bool CVoiceEngineCore::LastPlayout(int channel, PlayoutTick* tick)
{
    Guard guard(m_lock);
    CVoiceChannel* found = Find(channel);
    if (!found)
        return false;
    *tick = found->LastTick();
    return true;
}

bool CVoiceEngineCore::KeepRunning(DeviceWish* wish)
{
    Guard guard(m_lock);
    *wish = DeviceWish();
    for (auto& entry : m_channels) {
        wish->capture = wish->capture || entry.second->Sending();
        wish->playout = wish->playout || entry.second->Playing();
    }
    wish->waveInId = m_waveInId;
    wish->waveOutId = m_waveOutId;
    wish->speakerVolume = m_speakerVolume;
    // Set in the same hold of the lock that read the channels. A StartSend before this point is
    // seen by the loop above; one after it finds false and starts a new thread, so no start is
    // lost.
    m_threadRunning = wish->capture || wish->playout;
    return m_threadRunning;
}

void CVoiceEngineCore::WaitForCallbacks()
{
    // The callback's own thread would otherwise wait for a count that only it can bring down,
    // until the loop gave up.
    if (m_callbackThread.load() == GetCurrentThreadId())
        return;
    for (int waited = 0; m_callbacks.load() > 0 && waited < 1000; waited++)
        Sleep(1);
}

void CVoiceEngineCore::ProcessCapture(const int16_t* block)
{
    OutgoingPacket packets[kMaxChannels];
    int count = 0;
    {
        Guard guard(m_lock);
        m_inputLevel = LevelOf(block, kBlockSamples);
        for (auto& entry : m_channels) {
            CVoiceChannel& channel = *entry.second;
            // A packet without a transport does not advance count, so the next channel reuses its
            // slot.
            if (channel.Sending() && channel.HasSendCodec() && channel.Capture(block, &packets[count]) &&
                packets[count].transport)
                count++;
        }
        if (count == 0)
            return;
        // Raised before the lock is released, so that a stopping thread which gets the lock next
        // cannot miss the calls about to start.
        m_callbacks++;
        m_callbackThread = GetCurrentThreadId();
    }
    for (int i = 0; i < count; i++)
        packets[i].transport->SendPacket(packets[i].channel, packets[i].bytes, packets[i].length);
    m_callbackThread = 0;
    m_callbacks--;
}

void CVoiceEngineCore::ProducePlayout(int16_t* out)
{
    int16_t tap[kTapSamples];
    IRecordDataSink* sink = nullptr;
    {
        Guard guard(m_lock);
        int32_t mix[kBlockSamples] = {};
        int level = 0;
        for (auto& entry : m_channels)
            if (entry.second->Playing())
                entry.second->MixInto(mix, &level);
        m_outputLevel = level;
        for (int i = 0; i < kBlockSamples; i++)
            out[i] = Clamp16(mix[i]);
        // The caller's block is complete by now, whether or not a tap is on.
        if (!m_tapOn || !m_tapSink)
            return;
        // 8000 to 16000 Hz: each sample, preceded by the midpoint from the one before.
        for (int i = 0; i < kBlockSamples; i++) {
            // With m_tapLast 100 and a sample of 300 the tap gets 200, 300. The sum is formed as
            // int, so two loud samples do not overflow.
            tap[2 * i] = static_cast<int16_t>((m_tapLast + out[i]) / 2);
            tap[2 * i + 1] = out[i];
            m_tapLast = out[i];
        }
        sink = m_tapSink;
        m_callbacks++;
        m_callbackThread = GetCurrentThreadId();
    }
    sink->OnMixedPlayout(0, tap, kTapSamples, 2 * kSampleRate);
    m_callbackThread = 0;
    m_callbacks--;
}

} // namespace voe
