// Output: what renders the voices the sound layer decides on - the device outputs (OpenAL, null) share it.
#pragma once
//
// The layer owns every voice's state: each update hands the output the voices that are not virtual, most
// audible first, and the output starts, changes and stops what it plays to match; it never decides that a voice
// ended. Outputs are counted (std::shared_ptr): the video keeps the one it plays through, and once the sound
// system closes it (release or restart) its push streams drop what they are given.
//
// Main thread, except the push-stream calls, which any one thread may make.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace audio {

// One voice handed to the output by an update.
struct VoiceRecord {
    EventHandle event = EventHandle::Null;
    std::string file;
    double positionSeconds = 0.0;
    uint32_t seekSerial = 0;  // changes when the playback was started or set to a position
    float gain = 0.0f;        // the playback's audibility
    Vector3 direction;        // unit vector to the source in listener space (x right, y up, z ahead)
    bool is3d = false;
    bool loop = false;
    float pitchFactor = 1.0f;
    float lowPassGain = 1.0f;  // gain of high frequencies after occlusion
    float reverbSend = 1.0f;
    bool paused = false;
    int64_t streamFramesRead = -1;  // frames decoded so far for a stream sound; -1 for a decoded sample
    bool hasSpeakerLevels = false;
    float speakerLevels[8][8] = {};  // [speaker][input channel], set by SetSpeakerLevels / SetSpeakerMix

    // The sound itself: decoded frames (valid during the update that hands it over), or for a stream sound
    // none and the file hooks to open it with.
    const float* pcm = nullptr;
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    bool stream = false;
    FileHooks hooks;
};

// A driver as the output set-up reports it.
struct DriverInfo {
    std::string name;
    uint32_t caps = 0;
    int speakerMode = SPEAKER_STEREO;
};

class Output {
public:
    virtual ~Output() = default;

    virtual int GetDriverCount() const = 0;
    // index is below GetDriverCount().
    virtual DriverInfo GetDriver(int index) const = 0;
    // Opens driver 0 for the speaker mode with room for `voices` voices.
    virtual Result Open(int speakerMode, int voices) = 0;
    // After Close nothing plays and push streams drop their samples; the object stays valid for its holders.
    virtual void Close() = 0;

    // Called by every update with the voices that are not virtual, most audible first. An output that keeps
    // the records swaps them out; what it leaves in `voices` the update refills the next time.
    virtual void Render(std::vector<VoiceRecord>&& voices, const ReverbProperties& reverb) = 0;
    virtual void RecordListener(const Vector3& position, const Vector3& forward, const Vector3& up) = 0;
    // An event playback was started (path "project/group/.../event", its category's name or empty). The
    // device outputs have no use for it; the null output keeps a record.
    virtual void RecordEventStart(const std::string& path, const std::string& category) {
        (void)path;
        (void)category;
    }

    // PCM push streams (the video's sound): interleaved floats of whole frames. Open answers 0 on failure.
    virtual uint32_t OpenPushStream(int channels, int rate) = 0;
    virtual bool PushSamples(uint32_t stream, const float* samples, uint32_t count) = 0;
    virtual void SetPushGain(uint32_t stream, float gain) = 0;
    virtual void SetPushPaused(uint32_t stream, bool paused) = 0;
    // Drops what is queued and not yet played.
    virtual void FlushPush(uint32_t stream) = 0;
    virtual void ClosePushStream(uint32_t stream) = 0;
};

// The output that IQ_AUDIO chooses: "openal" or "null"; unset, OpenAL with IQ_PLATFORM=sdl outside CI, else null.
std::shared_ptr<Output> CreateChosenOutput();

}  // namespace audio
