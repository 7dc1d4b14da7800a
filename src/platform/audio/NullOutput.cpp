// The null output: scripted drivers and the record of rendered voices.
#include "platform/audio/NullOutput.h"

#include <utility>

namespace audio {

namespace NullOutputLocal {
NullDriverScript& ScriptedDrivers()
{
    static NullDriverScript drivers;
    return drivers;
}
} // namespace NullOutputLocal

void ScriptNullDrivers(const NullDriverScript& script) { NullOutputLocal::ScriptedDrivers() = script; }

void ResetNullDrivers() { NullOutputLocal::ScriptedDrivers() = NullDriverScript(); }

NullOutput::NullOutput() : script(NullOutputLocal::ScriptedDrivers()) {}

Result NullOutput::Open()
{
    if (openedOnce)
        return RESULT_OK;
    openedOnce = true;
    return script.initResult;
}

void NullOutput::Render(std::vector<VoiceRecord> rendered, const ReverbProperties& globalReverb)
{
    voices = std::move(rendered);
    reverb = globalReverb;
    ++renderCount;
}

void NullOutput::RecordListener(const Vector3& position, const Vector3& forward, const Vector3& up)
{
    listenerPosition = position;
    listenerForward = forward;
    listenerUp = up;
}

void NullOutput::RecordPush(PushStreamHandle stream, const float* samples, uint32_t count)
{
    for (auto& entry : pushed) {
        if (entry.first == static_cast<uint32_t>(stream)) {
            entry.second.insert(entry.second.end(), samples, samples + count);
            return;
        }
    }
    pushed.emplace_back(static_cast<uint32_t>(stream), std::vector<float>(samples, samples + count));
}

} // namespace audio
