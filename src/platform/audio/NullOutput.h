// The null output: no device and no thread; it records what a real output would render, for tests and
// headless runs, and plays the drivers a test scripts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/Output.h"

namespace audio {

// Drivers the null output pretends to have.
struct NullDriverScript {
    int count = 1;
    std::string name = "Null Output";
    uint32_t caps = 0;
    int speakerMode = SPEAKER_STEREO;
    Result initResult = RESULT_OK;  // returned by the first Init only, then the output works
};

// Replaces the drivers of every null output created afterwards; ResetNullDrivers restores the default.
void ScriptNullDrivers(const NullDriverScript& script);
void ResetNullDrivers();

class NullOutput : public Output {
public:
    NullOutput();

    int GetDriverCount() const override { return script.count; }
    DriverInfo GetDriver(int index) const override;
    const NullDriverScript& GetDrivers() const { return script; }
    // The scripted init result, once.
    Result Open(int speakerMode, int voices) override;
    void Close() override { closed = true; }

    void Render(std::vector<VoiceRecord>&& voices, const ReverbProperties& reverb) override;
    void RecordListener(const Vector3& position, const Vector3& forward, const Vector3& up) override;
    void RecordEventStart(const std::string& path, const std::string& category) override {
        started.push_back({path, category});
    }

    uint32_t OpenPushStream(int channels, int rate) override;
    bool PushSamples(uint32_t stream, const float* samples, uint32_t count) override;
    void SetPushGain(uint32_t, float) override {}
    void SetPushPaused(uint32_t, bool) override {}
    void FlushPush(uint32_t stream) override;
    void ClosePushStream(uint32_t stream) override;

    const std::vector<VoiceRecord>& Voices() const { return voices; }
    const ReverbProperties& Reverb() const { return reverb; }
    bool IsClosed() const { return closed; }
    Vector3 listenerPosition, listenerForward, listenerUp;
    // Samples pushed to each open stream, by the stream's id.
    std::vector<std::pair<uint32_t, std::vector<float>>> pushed;
    int renderCount = 0;
    // Every event start in order: its path and its category's name.
    struct StartedEvent {
        std::string path;
        std::string category;
    };
    std::vector<StartedEvent> started;

private:
    NullDriverScript script;
    bool openedOnce = false;
    bool closed = false;
    uint32_t nextStream = 1;
    std::vector<VoiceRecord> voices;
    ReverbProperties reverb;
};

}  // namespace audio
