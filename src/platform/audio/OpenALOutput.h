// OpenALOutput: the sound layer's voices rendered by OpenAL Soft - sources, EFX filters and reverb, streams.
#pragma once
//
// Each voice an update hands over gets one AL source (at most the init voice count and the device's limit;
// the least audible voices beyond that stay silent). 3-D voices are placed by direction relative to the
// listener; distance and Doppler are the layer's business, so OpenAL's own models are off. Stream sounds, the
// voices mixed by speaker levels (music) and the PCM push streams are fed block by block by the "Sound Stream"
// thread every 10 ms; the thread and the caller share one context under one lock.
//
// A loopback output has no device and no thread: RenderFrames mixes on request and PumpStreams refills, so tests
// and benchmarks see exactly what would be played.

#include <memory>

#include "platform/audio/Output.h"

namespace audio {

struct OpenALOutputState;

struct OpenALOptions {
    bool loopback = false;      // render 48 kHz stereo float on request instead of opening a device
    int maxSources = 0;         // a lower source limit than the device's; 0 for none
    bool useEfx = true;         // false behaves as without the EFX extension
    bool streamThread = false;  // a loopback output refilled by the stream thread, as a device output is
};

class OpenALOutput : public Output {
public:
    explicit OpenALOutput(const OpenALOptions& options = OpenALOptions());
    ~OpenALOutput() override;

    // The device list, the default device first; a loopback output has one driver. No device, no driver.
    int GetDriverCount() const override;
    DriverInfo GetDriver(int index) const override;
    // Opens the default device at 48 kHz with HRTF off; the mono speaker mode centres every voice.
    Result Open(int speakerMode, int voices) override;
    void Close() override;

    void Render(std::vector<VoiceRecord>&& voices, const ReverbProperties& reverb) override;
    void RecordListener(const Vector3&, const Vector3&, const Vector3&) override {}

    uint32_t OpenPushStream(int channels, int rate) override;
    bool PushSamples(uint32_t stream, const float* samples, uint32_t count) override;
    void SetPushGain(uint32_t stream, float gain) override;
    void SetPushPaused(uint32_t stream, bool paused) override;
    void FlushPush(uint32_t stream) override;
    void ClosePushStream(uint32_t stream) override;

    // Loopback only: mixes `frames` frames of interleaved stereo float into out; false when nothing is open.
    bool RenderFrames(float* out, int frames);
    // Refills the streamed sources; the stream thread's step, called by hand on a loopback output.
    void PumpStreams();

    int GetSourceCount() const;
    bool HasEfx() const;
    // False once the device reported that it went away: the output then stays silent.
    bool IsConnected() const;
    // OpenAL errors seen so far; values reaching OpenAL are kept in its ranges, so this stays 0.
    int GetErrorCount() const;

private:
    std::unique_ptr<OpenALOutputState> state;
};

}  // namespace audio
