// An agent's sounds: voice lines, animation sounds, the five channels and the sound set.
#include "ai/Agent.h"

#include "ai/AgentsHooks.h"
#include "anim/AnimEvents.h"
#include "core/RandomGenerator.h"
#include "platform/audio/SoundSystem.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "sound/SoundInstanceProperties.h"

namespace AgentSoundsLocal {

// Plays an agent's voice lines and animation sounds and keeps their event handles per channel, so
// that later calls can count or stop them. PlayVO and PlayAnimationSound settle the name, start an
// instance and store its id in a channel. A voice started as exclusive holds channel 0; the hold
// is not timed but dropped when a later request finds nothing sounding there. Without a sound
// engine the event layer is null: counts are 0 and stopping only empties the lists.
audio::SoundSystem* EventLayer() { return g_soundEngine ? g_soundEngine->m_eventSystem : nullptr; }

// Hangs the instance on a carrier entity under the agent's entity (at the attachment when one is named);
// the instance owns the carrier from then on.
void Attach(CSoundInstance* instance, CEntityBase* parent, const char* attachment) {
    const int32_t carrier =
        g_agentsWorldHooks.createSoundCarrier ? g_agentsWorldHooks.createSoundCarrier(parent, attachment) : 0;
    if (carrier != 0) instance->SetEntity(carrier);
}

bool ValidChannel(int32_t channel) { return channel >= 0 && channel < CAgent::kSoundChannelCount; }

}  // namespace AgentSoundsLocal

void CAgent::SetSoundSet(const char* name) { soundSet = String(name ? name : ""); }

// With the set "x", "a/b/c" splits into the head "a" and the tail "/b/c"; the second search starts
// at 1 to pass the tail's own leading slash, the tail shrinks to "/c", and the result is "a/x/c".
// A name with no slash, a leading slash or a single slash comes back unchanged.
String CAgent::ApplySoundSet(const String& name) const {
    if (soundSet.IsEmpty()) return name;
    const int32_t slash = name.Find(0, "/", 1);
    if (slash <= 0) return name;
    const String head = name.SubString(slash, 0).Trim();
    String tail = name.SubString(-1, slash).Trim();
    const int32_t second = tail.Find(1, "/", 1);
    if (second < 0) return name;
    tail = tail.SubString(-1, second).Trim();
    return String::Format("%s/%s%s", head.c_str(), soundSet.c_str(), tail.c_str());
}

void CAgent::StopSoundChannel(int32_t channel) {
    audio::SoundSystem* layer = AgentSoundsLocal::EventLayer();
    // A negative channel widens to the range 0 to 4; 5 or more fails the check below and nothing
    // is stopped.
    const int32_t first = channel < 0 ? 0 : channel;
    const int32_t last = channel < 0 ? kSoundChannelCount - 1 : channel;
    if (!AgentSoundsLocal::ValidChannel(first) || !AgentSoundsLocal::ValidChannel(last)) return;
    for (int32_t c = first; c <= last; ++c) {
        for (uint32_t handle : soundChannels[c])
            if (handle != 0 && layer) layer->EventStop(audio::EventHandle(handle), false);
        soundChannels[c].Clear();
    }
}

int32_t CAgent::CountPlayingSounds(int32_t channel) const {
    audio::SoundSystem* layer = AgentSoundsLocal::EventLayer();
    if (!layer || !AgentSoundsLocal::ValidChannel(channel)) return 0;
    // Both bits must be set for a handle to count. One whose state query fails is taken as silent
    // but stays in the list.
    const uint32_t sounding = audio::STATE_PLAYING | audio::STATE_CHANNELS_ACTIVE;
    int32_t count = 0;
    for (uint32_t handle : soundChannels[channel]) {
        uint32_t state = 0;
        if (layer->EventGetState(audio::EventHandle(handle), &state) == audio::RESULT_OK &&
            (state & sounding) == sounding)
            ++count;
    }
    return count;
}

void CAgent::AddSoundToChannel(int32_t channel, uint32_t eventHandle) {
    if (AgentSoundsLocal::ValidChannel(channel)) soundChannels[channel].Add(eventHandle);
}

bool CAgent::PlayVO(const char* name, bool attach, bool exclusive, bool interrupt) {
    if (interrupt) exclusiveVoice = false;
    if (exclusiveVoice) {
        if (CountPlayingSounds(0) > 0) return false;
        exclusiveVoice = false;
    }
    const String line = ApplySoundSet(String(name ? name : ""));
    if (line.IsEmpty() || !g_soundEngine) return false;
    CSoundInstance* instance = g_soundEngine->PlayAndForget(line.c_str(), &position, false);
    if (!instance) return false;
    // The old line is stopped only after the new one has started, so a name that fails to play
    // leaves it sounding. The new handle is added later, or this call would stop it too.
    StopSoundChannel(0);
    exclusiveVoice = exclusive;
    if (attach)
        AgentSoundsLocal::Attach(instance, entity, nullptr);
    else
        instance->SetPosition(position);
    AddSoundToChannel(0, instance->GetId());
    return true;
}

void CAgent::PlayAnimationSound(const CAnimSoundEvent& record) {
    // r lies in [0, 1), so a probability of 1 always passes; with 0.25, a draw of 2147483648 gives
    // r = 0.5 and the sound is skipped.
    const double r = double(CRandomGenerator::NextUInt32()) * (1.0 / 4294967296.0);
    if (double(record.probability) < r) return;
    // Channels above the five are untracked, like -1.
    const int32_t channel = record.layer < kSoundChannelCount ? record.layer : -1;
    String name = record.sound;
    if (channel == 0 || channel == 2) name = ApplySoundSet(name);
    if (exclusiveVoice && channel == 0) {
        if (CountPlayingSounds(0) > 0) return;
        exclusiveVoice = false;
    }
    if (record.dontPlayIfSoundsOnLayer && channel >= 0 && CountPlayingSounds(channel) > 0) return;

    CSoundInstance* instance = new CSoundInstance();
    if (!instance) return;
    if (!instance->BindEvent(name.c_str())) {
        ReleaseSoundInstance(instance);
        return;
    }
    instance->fireAndForget = true;
    if (record.bindToActor)
        AgentSoundsLocal::Attach(instance, entity, record.attachment.c_str());
    else
        instance->SetPosition(position);
    // On channels 0 and 3 a new sound replaces the tracked ones; on 1, 2 and 4 it joins them.
    if (channel == 0 || channel == 3) StopSoundChannel(channel);
    if (channel >= 0) AddSoundToChannel(channel, instance->GetId());
    if (record.pitch != 0.0f) instance->SetPitch(record.pitch);
    if (record.volume != 1.0f) instance->SetVolume(record.volume);
    if (record.range > 0.0f) {
        // The current properties are read first so that only the rolloff range changes.
        CSoundInstanceProperties properties;
        instance->GetSoundProperties(properties);
        properties.fRolloffRange = record.range;
        instance->SetSoundProperties(properties);
    }
    instance->Play();
}
