// The null output: no device and no thread; it records what a real output would render, for tests and
// headless runs, and plays the drivers a test scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace audio {

// One voice handed to the output by an update.
struct VoiceRecord {
    EventHandle event = EventHandle::Null;
    std::string file;
    double positionSeconds = 0.0;
    float gain = 0.0f;              // the playback's audibility
    Vector3 direction;              // unit vector to the source in listener space (x right, y up, z ahead)
    float pitchFactor = 1.0f;
    float lowPassGain = 1.0f;       // gain of high frequencies after occlusion
    float reverbSend = 1.0f;
    bool paused = false;
    int64_t streamFramesRead = -1;  // frames decoded so far for a stream sound; -1 for a decoded sample
    bool hasSpeakerLevels = false;
    float speakerLevels[8][8] = {}; // [speaker][input channel], set by SetSpeakerLevels / SetSpeakerMix
};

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

class NullOutput {
public:
    NullOutput();

    int GetDriverCount() const { return script.count; }
    const NullDriverScript& GetDrivers() const { return script; }
    // The scripted init result, once.
    Result Open();

    // Called by every update with the voices that are not virtual, most audible first.
    void Render(std::vector<VoiceRecord> voices, const ReverbProperties& reverb);
    void RecordListener(const Vector3& position, const Vector3& forward, const Vector3& up);
    void RecordPush(PushStreamHandle stream, const float* samples, uint32_t count);

    const std::vector<VoiceRecord>& Voices() const { return voices; }
    const ReverbProperties& Reverb() const { return reverb; }
    Vector3 listenerPosition, listenerForward, listenerUp;
    // Samples pushed to each stream, by the stream's handle value.
    std::vector<std::pair<uint32_t, std::vector<float>>> pushed;
    int renderCount = 0;

private:
    NullDriverScript script;
    bool openedOnce = false;
    std::vector<VoiceRecord> voices;
    ReverbProperties reverb;
};

} // namespace audio
