// The null output: scripted drivers and the record of rendered voices.
#include "platform/audio/NullOutput.h"

#include <algorithm>
#include <utility>

namespace audio {

namespace NullOutputLocal {
// Stands in for a sound device: it keeps what it is given so that a caller can read it back, and
// plays no sound. The driver script is one shared object built on first use; an output copies it
// when constructed, so a later script leaves existing outputs alone.
NullDriverScript& ScriptedDrivers() {
    static NullDriverScript drivers;
    return drivers;
}
}  // namespace NullOutputLocal

void ScriptNullDrivers(const NullDriverScript& script) { NullOutputLocal::ScriptedDrivers() = script; }

void ResetNullDrivers() { NullOutputLocal::ScriptedDrivers() = NullDriverScript(); }

NullOutput::NullOutput() : script(NullOutputLocal::ScriptedDrivers()) {}

// The index is ignored: every scripted driver has the same record.
DriverInfo NullOutput::GetDriver(int) const {
    DriverInfo info;
    info.name = script.name;
    info.caps = script.caps;
    info.speakerMode = script.speakerMode;
    return info;
}

Result NullOutput::Open(int, int) {
    // After a scripted failure a second Open succeeds, so a caller's retry can be exercised.
    if (openedOnce) return RESULT_OK;
    openedOnce = true;
    return script.initResult;
}

void NullOutput::Render(std::vector<VoiceRecord>&& rendered, const ReverbProperties& globalReverb) {
    // The decoded frames are only valid during the update.
    for (VoiceRecord& voice : rendered) voice.pcm = nullptr;
    // The last update's records go back to the caller, whose next update writes over them.
    voices.swap(rendered);
    reverb = globalReverb;
    ++renderCount;
}

void NullOutput::RecordListener(const Vector3& position, const Vector3& forward, const Vector3& up) {
    listenerPosition = position;
    listenerForward = forward;
    listenerUp = up;
}

uint32_t NullOutput::OpenPushStream(int, int) {
    // Ids start at 1, which leaves 0 free to mean refusal.
    if (closed) return 0;
    pushed.emplace_back(nextStream, std::vector<float>());
    return nextStream++;
}

bool NullOutput::PushSamples(uint32_t stream, const float* samples, uint32_t count) {
    if (closed) return false;
    for (auto& entry : pushed) {
        if (entry.first == stream) {
            // count is in single floats, not frames; an unknown id falls through to false.
            entry.second.insert(entry.second.end(), samples, samples + count);
            return true;
        }
    }
    return false;
}

void NullOutput::FlushPush(uint32_t stream) {
    // The entry itself stays, so the stream can be pushed to again.
    for (auto& entry : pushed)
        if (entry.first == stream) entry.second.clear();
}

void NullOutput::ClosePushStream(uint32_t stream) {
    pushed.erase(std::remove_if(pushed.begin(), pushed.end(), [&](const auto& entry) { return entry.first == stream; }),
                 pushed.end());
}

}  // namespace audio
