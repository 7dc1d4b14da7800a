// Events and their playbacks: fetching and stealing, start and stop, properties, channels and sounds.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/audio/SoundSystem.h"
#include "platform/audio/SoundSystemLocal.h"

namespace audio {

namespace SoundEventsLocal {

// Gives out playbacks of events and runs them from start to stop, with the getters and setters
// that work on them. GetEvent resolves a path to a definition, prepares its samples and hands out
// a playback handle; StartPlayback then picks a sound and moves the playback to Playing, and
// EventStop takes it back to Ready, through a fade if it has one. Parameter, channel group and
// channel handles all lead back to such a playback. Most calls only change fields of the playback,
// while definitions hold the defaults shared by its siblings. Playing and Stopping both count as
// sounding.
bool IsSounding(const AudioPlayback& pb) { return pb.phase == AudioPhase::Playing || pb.phase == AudioPhase::Stopping; }

// Puts a playback back to its definition's defaults before GetEvent hands it out, so nothing set
// by an earlier holder carries over. The handle, phase and both serials are left alone: the caller
// sets the phase, and seekSerial has to keep counting so that the next start still differs from
// the last one the output saw.
void ResetPlayback(AudioPlayback& pb) {
    const AudioEventDef& def = *pb.def;
    pb.loadUpdatesLeft = 0;
    pb.sound = nullptr;
    pb.sample = nullptr;
    pb.position = 0.0;
    pb.runTime = 0.0;
    pb.volume = 1.0f;
    pb.pitch = def.pitch;
    pb.paused = false;
    pb.position3d = pb.velocity = pb.orientation = Vector3{};
    pb.hasOrientation = false;
    pb.occlusionDirect = pb.occlusionReverb = 0.0f;
    pb.distanceScale = 1.0f;
    pb.coneInside = def.coneInside;
    pb.coneOutside = def.coneOutside;
    pb.coneOutsideVolume = def.coneOutsideVolume;
    pb.fadeLeft = 0.0f;
    pb.audibility = 0.0f;
    pb.reverbSend = ChannelReverbProperties();
    pb.hasSpeakerLevels = false;
    std::memset(pb.speakerLevels, 0, sizeof(pb.speakerLevels));
    pb.parameterValues.clear();
    // Rebuilds the values in the order of def.parameters, because ParameterSetValue and
    // ParameterGetValue use one index for both lists.
    for (const AudioParameterDef& parameter : def.parameters) pb.parameterValues.push_back(parameter.value);
    pb.virtualVoice = false;
    pb.stream.reset();
}

// Turns NaN into 0. The setters call it before std::clamp, which would let NaN through since every
// comparison with it is false.
float Sanitized(float value) { return std::isnan(value) ? 0.0f : value; }

}  // namespace SoundEventsLocal

// Resolves playback handles only; a handle with the definition bit answers null instead of being
// looked up in the wrong table.
AudioPlayback* SoundSystemState::FindPlayback(EventHandle event) const {
    const uint32_t handle = static_cast<uint32_t>(event);
    if (handle & kHandleDefinitionBit) return nullptr;
    return playbacks.Find(handle);
}

// Accepts both kinds of handle: with the definition bit set, the bit is masked off and the rest
// looked up among the definitions; otherwise the playback leads to its definition. Queries that
// need no playback therefore also work on an info-only handle.
AudioEventDef* SoundSystemState::FindEventDef(EventHandle event) const {
    const uint32_t handle = static_cast<uint32_t>(event);
    if (handle & kHandleDefinitionBit) return definitions.Find(handle & ~kHandleDefinitionBit);
    AudioPlayback* pb = playbacks.Find(handle);
    return pb ? pb->def : nullptr;
}

// Ends the sound at once, without a fade. The playback returns to Ready rather than Free, so its
// handle and settings stay and it can be started again.
void SoundSystemState::StopPlayback(AudioPlayback& pb) {
    if (pb.phase == AudioPhase::Playing || pb.phase == AudioPhase::Stopping) pb.phase = AudioPhase::Ready;
}

Result SoundSystem::GetEvent(const char* path, uint32_t mode, EventHandle* event) {
    using namespace SoundEventsLocal;
    SoundSystemState& s = *state;
    if (!s.initialized) return RESULT_NOT_INITIALIZED;
    if (!path || !event) return RESULT_INVALID_PARAM;
    AudioEventDef* def = nullptr;
    // Searches the projects in order and keeps the first event whose path matches, so with
    // duplicate paths the earlier project wins.
    for (AudioProject* project : s.projectOrder)
        for (AudioEventDef* candidate : project->events)
            if (!def && candidate->path == path) def = candidate;
    if (!def) return s.Fail(RESULT_NOT_FOUND, std::string("no event '") + path + "'");
    // An info-only request gets the definition's own handle: it takes no playback, prepares no
    // sample and steals nothing.
    if (mode & EVENT_INFOONLY) {
        *event = static_cast<EventHandle>(def->handle);
        return RESULT_OK;
    }
    // Every sound is prepared before a playback is chosen, so a sample that fails to load returns
    // here without having stolen or reset anything.
    for (AudioSoundDef* sound : def->sounds) {
        AudioSample* sample = nullptr;
        const Result prepared = s.PrepareSample(sound, &sample);
        if (prepared != RESULT_OK) return prepared;
    }
    // A never-used playback, else one that is not playing, else one stolen by the event's rule.
    AudioPlayback* chosen = nullptr;
    // The outer loop runs over phases, so a Free playback late in the list still beats a Ready one
    // at its front. Loading ones are taken before the steal rule is looked at, which leaves only
    // sounding playbacks for the code below.
    for (AudioPhase wanted : {AudioPhase::Free, AudioPhase::Ready, AudioPhase::Loading}) {
        for (uint32_t handle : def->playbacks) {
            AudioPlayback* pb = s.playbacks.Find(handle);
            if (!chosen && pb && pb->phase == wanted) chosen = pb;
        }
    }
    if (!chosen) {
        if (def->steal == AudioStealMode::JustFail)
            return s.Fail(RESULT_EVENT_FAILED, "every playback of '" + def->path + "' is busy");
        // The first playback found is the starting candidate and later ones must beat it. Oldest
        // compares start serials, so with serials 7, 4 and 9 the one with 4 goes; the remaining
        // rule takes the lowest audibility, computed now rather than read from the last update. On
        // a tie the earlier entry stays.
        for (uint32_t handle : def->playbacks) {
            AudioPlayback* pb = s.playbacks.Find(handle);
            if (!pb) continue;
            if (!chosen) {
                chosen = pb;
            } else if (def->steal == AudioStealMode::Oldest) {
                if (pb->startSerial < chosen->startSerial) chosen = pb;
            } else if (s.ComputeAudibility(*pb) < s.ComputeAudibility(*chosen)) {
                chosen = pb;
            }
        }
        if (!chosen) return RESULT_OUT_OF_SLOTS;
    }
    // A playback that is not Free was handed out before, and someone may still hold its handle.
    // Giving it a new one keeps the former holder from controlling the sound of the new holder.
    if (chosen->phase != AudioPhase::Free) {
        const uint32_t old = chosen->handle;
        // Parameter handles are cached under the playback's handle, so those made for the old one
        // are dropped from both tables. This has to come before the reissue, while the old handle
        // is still the key; erase returns the next entry, which keeps the iteration valid.
        for (auto it = s.parameterHandles.begin(); it != s.parameterHandles.end();) {
            if (it->first.first == old) {
                s.parameters.Remove(it->second);
                it = s.parameterHandles.erase(it);
            } else {
                ++it;
            }
        }
        const uint32_t fresh = s.playbacks.Reissue(old);
        // The definition lists its playbacks by handle, so its entry has to follow the change or
        // later calls would no longer find this playback.
        std::replace(def->playbacks.begin(), def->playbacks.end(), old, fresh);
        chosen->handle = fresh;
    }
    ResetPlayback(*chosen);
    // A non-blocking request stays in Loading for nonBlockingUpdates even though its samples were
    // prepared above; until it leaves that phase StartPlayback answers RESULT_NOT_READY.
    if (mode & EVENT_NONBLOCKING) {
        chosen->phase = AudioPhase::Loading;
        def->awake = true;
        chosen->loadUpdatesLeft = s.nonBlockingUpdates;
    } else {
        chosen->phase = AudioPhase::Ready;
    }
    *event = static_cast<EventHandle>(chosen->handle);
    return RESULT_OK;
}

// A definition handle is valid here and reports state 0, as does a playback that is Ready. A
// fading playback still reports playing, and the channels flag is added only when it has a sample.
Result SoundSystem::EventGetState(EventHandle event, uint32_t* eventState) {
    if (!eventState) return RESULT_INVALID_PARAM;
    if (!state->FindEventDef(event)) return RESULT_INVALID_HANDLE;
    *eventState = 0;
    AudioPlayback* pb = state->FindPlayback(event);
    if (!pb) return RESULT_OK;
    if (pb->phase == AudioPhase::Loading)
        *eventState = STATE_LOADING;
    else if (SoundEventsLocal::IsSounding(*pb))
        *eventState = STATE_PLAYING | (pb->sample ? STATE_CHANNELS_ACTIVE : 0u);
    return RESULT_OK;
}

namespace SoundEventsLocal {
// Picks one of the event's sounds by weight and starts the playback over it.
Result StartPlayback(SoundSystemState& s, AudioPlayback* pb) {
    // Starting a playback that already sounds is allowed and restarts it from position 0 with a
    // newly picked sound.
    if (pb->phase == AudioPhase::Loading) return RESULT_NOT_READY;
    AudioEventDef& def = *pb->def;
    pb->sound = nullptr;
    pb->sample = nullptr;
    float total = 0.0f;
    for (AudioSoundDef* sound : def.sounds) total += sound->weight;
    // An event without sounds still starts: it becomes Playing with no sample, and so has no
    // channel.
    if (!def.sounds.empty()) {
        AudioSoundDef* picked = def.sounds.front();
        if (total > 0.0f) {
            // Weighted choice: the roll lies from 0 up to but not including the total, and each
            // weight is subtracted until the roll falls inside one. With weights 1 and 3 and a
            // random part of 0.625, the roll is 2.5; it is not below 1, becomes 1.5, and is below
            // 3, so the second sound is picked.
            float roll = static_cast<float>(s.NextRandom() % 1000000u) / 1000000.0f * total;
            for (AudioSoundDef* sound : def.sounds) {
                if (sound->weight <= 0.0f) continue;
                // Set before the test, so if rounding leaves the roll at or above the last weight,
                // the last sound with a positive weight is still chosen. When the total is 0 the
                // loop is skipped and the first sound plays.
                picked = sound;
                if (roll < sound->weight) break;
                roll -= sound->weight;
            }
        }
        AudioSample* sample = nullptr;
        const Result prepared = s.PrepareSample(picked, &sample);
        if (prepared != RESULT_OK) return prepared;
        pb->sound = picked;
        pb->sample = sample;
        // Drops the stream of the previous start first; a decoded sample needs none, and a stream
        // sound opens its own below.
        pb->stream.reset();
        if (sample->stream) {
            const Result opened = s.OpenStream(*pb);
            // The sound and sample are cleared again, so a playback whose stream did not open
            // never shows a channel.
            if (opened != RESULT_OK) {
                pb->sound = nullptr;
                pb->sample = nullptr;
                return opened;
            }
        }
    }
    pb->position = 0.0;
    pb->runTime = 0.0;
    pb->fadeLeft = 0.0f;
    pb->phase = AudioPhase::Playing;
    def.awake = true;
    // The two serials serve different readers: startSerial orders playbacks across the whole
    // system for the Oldest steal rule, while seekSerial tells the output that this voice begins
    // anew even if its file is the same as before.
    pb->startSerial = ++s.startSerial;
    ++pb->seekSerial;
    // Computed at once, so the playback does not carry the 0 from its reset or the value of an
    // earlier run.
    pb->audibility = s.ComputeAudibility(*pb);
    if (s.output) s.output->RecordEventStart(def.path, def.category ? def.category->name : std::string());
    return RESULT_OK;
}
}  // namespace SoundEventsLocal

Result SoundSystem::EventStart(EventHandle event) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) { return SoundEventsLocal::StartPlayback(*state, &pb); });
}

// Without immediate, a playing event that has a fade-out goes to Stopping with the full fade time;
// without a fade-out it goes straight to Ready. A second such call during the fade changes
// nothing, so the fade is not restarted, while an immediate stop cuts it short. Loading and Ready
// playbacks are left as they are, and the call still answers RESULT_OK.
Result SoundSystem::EventStop(EventHandle event, bool immediate) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        if (pb.phase == AudioPhase::Playing && !immediate && pb.def->fadeOutSeconds > 0.0f) {
            pb.phase = AudioPhase::Stopping;
            pb.def->awake = true;
            pb.fadeLeft = pb.def->fadeOutSeconds;
        } else if (SoundEventsLocal::IsSounding(pb) && (immediate || pb.phase == AudioPhase::Playing)) {
            pb.phase = AudioPhase::Ready;
        }
        return RESULT_OK;
    });
}

// Pausing is a flag beside the phase: a paused playback stays Playing, keeps its channel and can
// still be stolen.
Result SoundSystem::EventSetPaused(EventHandle event, bool paused) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        pb.paused = paused;
        return RESULT_OK;
    });
}

Result SoundSystem::EventGetPaused(EventHandle event, bool* paused) {
    return state->WithPlayback(event, paused, [&](AudioPlayback& pb) {
        *paused = pb.paused;
        return RESULT_OK;
    });
}

Result SoundSystem::EventSetVolume(EventHandle event, float volume) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        pb.volume = SoundEventsLocal::Sanitized(volume);
        return RESULT_OK;
    });
}

Result SoundSystem::EventGetVolume(EventHandle event, float* volume) {
    return state->WithPlayback(event, volume, [&](AudioPlayback& pb) {
        *volume = pb.volume;
        return RESULT_OK;
    });
}

// A NaN pitch becomes 0 here, whereas EventSetPropertyByIndex refuses NaN with
// RESULT_INVALID_PARAM; both limit the pitch to -4 to 4.
Result SoundSystem::EventSetPitch(EventHandle event, float raw) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        pb.pitch = std::clamp(SoundEventsLocal::Sanitized(raw), -4.0f, 4.0f);
        return RESULT_OK;
    });
}

// A null pointer leaves that attribute as it was, so a caller may move the source alone. Once an
// orientation was given, hasOrientation stays set until GetEvent resets the playback.
Result SoundSystem::EventSet3DAttributes(EventHandle event, const Vector3* position, const Vector3* velocity,
                                         const Vector3* orientation) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        if (position) pb.position3d = *position;
        if (velocity) pb.velocity = *velocity;
        if (orientation) {
            pb.orientation = *orientation;
            pb.hasOrientation = true;
        }
        return RESULT_OK;
    });
}

Result SoundSystem::EventSet3DOcclusion(EventHandle event, float direct, float reverb) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        pb.occlusionDirect = std::clamp(SoundEventsLocal::Sanitized(direct), 0.0f, 1.0f);
        pb.occlusionReverb = std::clamp(SoundEventsLocal::Sanitized(reverb), 0.0f, 1.0f);
        return RESULT_OK;
    });
}

Result SoundSystem::EventSetReverbProperties(EventHandle event, const ChannelReverbProperties& properties) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        pb.reverbSend = properties;
        return RESULT_OK;
    });
}

Result SoundSystem::EventGetCategory(EventHandle event, CategoryHandle* category) {
    return state->WithEventDef(event, category, [&](AudioEventDef& def) {
        *category = static_cast<CategoryHandle>(def.category->handle);
        return RESULT_OK;
    });
}

// An event without a group answers RESULT_OK with the Null handle, not an error.
Result SoundSystem::EventGetParentGroup(EventHandle event, GroupHandle* group) {
    return state->WithEventDef(event, group, [&](AudioEventDef& def) {
        *group = def.group ? static_cast<GroupHandle>(def.group->handle) : GroupHandle::Null;
        return RESULT_OK;
    });
}

// Works for definition handles too: the count of active instances covers all playbacks of the
// event, while the audibility is that of the handle's own playback and 0 when there is none
// sounding.
Result SoundSystem::EventGetInfo(EventHandle event, EventInfo* info) {
    SoundSystemState& s = *state;
    return s.WithEventDef(event, info, [&](AudioEventDef& def) {
        // Points into the definition's string without copying it, so the text lives only as long
        // as the definition does.
        info->name = def.name.c_str();
        info->maxInstances = def.maxPlaybacks;
        info->instancesActive = 0;
        for (uint32_t handle : def.playbacks) {
            AudioPlayback* pb = s.playbacks.Find(handle);
            info->instancesActive += pb && SoundEventsLocal::IsSounding(*pb) ? 1 : 0;
        }
        AudioPlayback* own = s.FindPlayback(event);
        info->audibility = own && SoundEventsLocal::IsSounding(*own) ? s.ComputeAudibility(*own) : 0.0f;
        // The length is -1 for a looping event, else that of the sample this playback last picked,
        // else that of the event's first sound. If that sound can't be prepared the length stays 0
        // and the call still succeeds.
        info->lengthMs = 0;
        if (def.loop) {
            info->lengthMs = -1;
        } else if (own && own->sample) {
            info->lengthMs = static_cast<int>(own->sample->LengthMs());
        } else if (!def.sounds.empty()) {
            AudioSample* sample = nullptr;
            if (s.PrepareSample(def.sounds.front(), &sample) == RESULT_OK)
                info->lengthMs = static_cast<int>(sample->LengthMs());
        }
        return RESULT_OK;
    });
}

Result SoundSystem::EventGetPropertyByIndex(EventHandle event, int index, float* value, bool thisInstance) {
    return state->WithEventDef(event, value, [&](AudioEventDef& def) {
        // Null when the caller wants the event's default or passed a definition handle; the cases
        // below then fall back to the definition's value.
        AudioPlayback* pb = thisInstance ? state->FindPlayback(event) : nullptr;
        switch (index) {
            case PROPERTY_PITCH:
                *value = pb ? pb->pitch : def.pitch;
                return RESULT_OK;
            case PROPERTY_MAX_PLAYBACKS:
                *value = static_cast<float>(def.maxPlaybacks);
                return RESULT_OK;
            case PROPERTY_MODE:
                *value = static_cast<float>(def.is3d ? MODE_3D : MODE_2D);
                return RESULT_OK;
            case PROPERTY_MIN_DISTANCE:
                *value = def.minDistance * (pb ? pb->distanceScale : 1.0f);
                return RESULT_OK;
            case PROPERTY_MAX_DISTANCE:
                *value = pb ? pb->distanceScale : def.maxDistance;
                return RESULT_OK;
            case PROPERTY_CONE_INSIDE:
                *value = pb ? pb->coneInside : def.coneInside;
                return RESULT_OK;
            case PROPERTY_CONE_OUTSIDE:
                *value = pb ? pb->coneOutside : def.coneOutside;
                return RESULT_OK;
            case PROPERTY_CONE_OUTSIDE_VOLUME:
                *value = pb ? pb->coneOutsideVolume : def.coneOutsideVolume;
                return RESULT_OK;
            case PROPERTY_DOPPLER_SCALE:
                *value = def.dopplerScale;
                return RESULT_OK;
            default:
                return RESULT_UNSUPPORTED;
        }
    });
}

// Changes this playback only, never the definition, whatever the last argument says. Properties
// that are read from the definition alone, such as the mode or the Doppler scale, are answered
// with RESULT_UNSUPPORTED.
Result SoundSystem::EventSetPropertyByIndex(EventHandle event, int index, float value, bool) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        if (std::isnan(value)) return RESULT_INVALID_PARAM;
        switch (index) {
            case PROPERTY_PITCH:
                pb.pitch = std::clamp(value, -4.0f, 4.0f);
                return RESULT_OK;
            case PROPERTY_MAX_DISTANCE:
                if (value <= 0.0f) return RESULT_INVALID_PARAM;
                pb.distanceScale = value;
                return RESULT_OK;
            case PROPERTY_CONE_INSIDE:
                pb.coneInside = std::clamp(value, 0.0f, 360.0f);
                return RESULT_OK;
            case PROPERTY_CONE_OUTSIDE:
                pb.coneOutside = std::clamp(value, 0.0f, 360.0f);
                return RESULT_OK;
            case PROPERTY_CONE_OUTSIDE_VOLUME:
                pb.coneOutsideVolume = std::clamp(value, 0.0f, 1.0f);
                return RESULT_OK;
            default:
                return RESULT_UNSUPPORTED;
        }
    });
}

// Both text and value are optional. The text points into the definition, and the number is parsed
// from it on each call, giving 0 when the text does not begin with one.
Result SoundSystem::EventGetProperty(EventHandle event, const char* name, const char** text, float* value) {
    return state->WithEventDef(event, name, [&](AudioEventDef& def) {
        for (const auto& property : def.properties) {
            if (property.first != name) continue;
            if (text) *text = property.second.c_str();
            if (value) *value = std::strtof(property.second.c_str(), nullptr);
            return RESULT_OK;
        }
        return RESULT_NOT_FOUND;
    });
}

// Creates a handle on the first request for a parameter and returns the same one afterwards, keyed
// by playback handle and parameter index. Repeated lookups by name therefore do not fill the
// handle table.
Result SoundSystem::EventGetParameter(EventHandle event, const char* name, ParameterHandle* parameter) {
    return state->WithPlayback(event, [&](AudioPlayback& pb) {
        if (!name || !parameter) return RESULT_INVALID_PARAM;
        for (size_t i = 0; i < pb.def->parameters.size(); ++i) {
            if (pb.def->parameters[i].name != name) continue;
            const auto key = std::make_pair(pb.handle, static_cast<int>(i));
            auto cached = state->parameterHandles.find(key);
            if (cached == state->parameterHandles.end()) {
                auto ref = std::make_unique<AudioParameterRef>();
                ref->playback = pb.handle;
                ref->index = static_cast<int>(i);
                const uint32_t handle = state->parameters.Add(std::move(ref));
                // A handle of 0 means the table had no room; nothing is cached then, so a later
                // call tries again.
                if (handle == 0) return RESULT_OUT_OF_SLOTS;
                cached = state->parameterHandles.emplace(key, handle).first;
            }
            *parameter = static_cast<ParameterHandle>(cached->second);
            return RESULT_OK;
        }
        return RESULT_NOT_FOUND;
    });
}

// Goes from the parameter handle to the reference and from there to the playback. The playback is
// looked up on each use instead of being kept as a pointer, so a reference to a handle that was
// reissued finds nothing. The index is written only on success.
AudioPlayback* SoundSystemState::FindParameter(ParameterHandle parameter, size_t* index) const {
    AudioParameterRef* ref = parameters.Find(static_cast<uint32_t>(parameter));
    AudioPlayback* pb = ref ? playbacks.Find(ref->playback) : nullptr;
    if (pb) *index = static_cast<size_t>(ref->index);
    return pb;
}

Result SoundSystem::ParameterSetValue(ParameterHandle parameter, float value) {
    size_t index = 0;
    // FindParameter fills index while the arguments are evaluated, before the lambda runs; the
    // lambda captures it by reference and so sees the resolved value.
    return UseResolved(state->FindParameter(parameter, &index), RESULT_INVALID_HANDLE, [&](AudioPlayback& pb) {
        if (std::isnan(value)) return RESULT_INVALID_PARAM;
        const AudioParameterDef& def = pb.def->parameters[index];
        // std::clamp requires its upper bound not to be below the lower one, hence the std::max: a
        // definition with minimum 5 and maximum 0 pins the value at 5.
        pb.parameterValues[index] = std::clamp(value, def.minimum, std::max(def.minimum, def.maximum));
        return RESULT_OK;
    });
}

Result SoundSystem::ParameterGetValue(ParameterHandle parameter, float* value) {
    size_t index = 0;
    return UseResolved(state->FindParameter(parameter, &index), RESULT_INVALID_HANDLE, value, [&](AudioPlayback& pb) {
        *value = pb.parameterValues[index];
        return RESULT_OK;
    });
}

// The channel group is the playback itself, so its handle is the same number and it exists even
// while nothing sounds.
Result SoundSystem::EventGetChannelGroup(EventHandle event, ChannelGroupHandle* group) {
    return state->WithPlayback(event, group, [&](AudioPlayback& pb) {
        *group = static_cast<ChannelGroupHandle>(pb.handle);
        return RESULT_OK;
    });
}

// --- Channels: a playing playback with a sound has one channel, named by the playback's handle. ---

AudioPlayback* SoundSystemState::FindChannel(uint32_t handle) const {
    // Stopping counts as well, so a channel can be used during the fade-out. Once the playback is
    // back to Ready its channel handle no longer resolves, even though the sample is still set.
    if (handle & kHandleDefinitionBit) return nullptr;
    AudioPlayback* pb = playbacks.Find(handle);
    return pb && SoundEventsLocal::IsSounding(*pb) && pb->sample ? pb : nullptr;
}

Result SoundSystem::ChannelGroupGetNumChannels(ChannelGroupHandle group, int* count) {
    return state->WithChannelGroup(group, count, [&](AudioPlayback& pb) {
        *count = state->FindChannel(pb.handle) ? 1 : 0;
        return RESULT_OK;
    });
}

Result SoundSystem::ChannelGroupGetChannel(ChannelGroupHandle group, int index, ChannelHandle* channel) {
    return state->WithChannelGroup(group, channel, [&](AudioPlayback& pb) {
        if (index != 0 || !state->FindChannel(pb.handle)) return RESULT_BAD_INDEX;
        *channel = static_cast<ChannelHandle>(pb.handle);
        return RESULT_OK;
    });
}

Result SoundSystem::ChannelGroupGetNumGroups(ChannelGroupHandle group, int* count) {
    return state->WithChannelGroup(group, count, [&](AudioPlayback&) {
        *count = 0;
        return RESULT_OK;
    });
}

// Agrees with ChannelGroupGetNumGroups: there are no subgroups, so every index is out of range.
Result SoundSystem::ChannelGroupGetGroup(ChannelGroupHandle group, int, ChannelGroupHandle*) {
    return state->WithChannelGroup(group, [&](AudioPlayback&) { return RESULT_BAD_INDEX; });
}

Result SoundSystem::ChannelGetIndex(ChannelHandle channel, int* index) {
    // Keeps just the slot bits of the handle as the index.
    return state->WithChannel(channel, index, [&](AudioPlayback& pb) {
        *index = static_cast<int>(pb.handle & kHandleSlotMask);
        return RESULT_OK;
    });
}

Result SoundSystem::ChannelGetPosition(ChannelHandle channel, uint32_t* milliseconds) {
    // The small addition makes up for truncation: after a seek to 1005 ms the position is 1.005,
    // and 1.005 * 1000.0 comes out just below 1005, which the cast alone would turn into 1004.
    return state->WithChannel(channel, milliseconds, [&](AudioPlayback& pb) {
        *milliseconds = static_cast<uint32_t>(pb.position * 1000.0 + 1e-6);
        return RESULT_OK;
    });
}

Result SoundSystem::ChannelSetPosition(ChannelHandle channel, uint32_t milliseconds) {
    return state->WithChannel(channel, [&](AudioPlayback& pb) {
        // A position equal to the length is accepted; only one past the end is refused.
        if (milliseconds > pb.sample->LengthMs()) return RESULT_INVALID_PARAM;
        pb.position = milliseconds / 1000.0;
        // Marks the jump for the output, which otherwise could not tell a seek from a position
        // that merely moved on.
        ++pb.seekSerial;
        return RESULT_OK;
    });
}

Result SoundSystem::ChannelGetCurrentSound(ChannelHandle channel, SoundHandle* sound) {
    return state->WithChannel(channel, sound, [&](AudioPlayback& pb) {
        *sound = static_cast<SoundHandle>(pb.sound->handle);
        return RESULT_OK;
    });
}

// Takes one level per speaker and applies it to every input channel, overwriting the whole matrix
// including what ChannelSetSpeakerLevels set before.
Result SoundSystem::ChannelSetSpeakerMix(ChannelHandle channel, const float levels[8]) {
    return state->WithChannel(channel, levels, [&](AudioPlayback& pb) {
        pb.hasSpeakerLevels = true;
        for (int speaker = 0; speaker < 8; ++speaker)
            for (int input = 0; input < 8; ++input)
                pb.speakerLevels[speaker][input] = SoundEventsLocal::Sanitized(levels[speaker]);
        return RESULT_OK;
    });
}

Result SoundSystem::ChannelSetSpeakerLevels(ChannelHandle channel, int speaker, const float* levels, int count) {
    return state->WithChannel(channel, [&](AudioPlayback& pb) {
        if (speaker < 0 || speaker >= 8 || !levels || count < 1 || count > 8) return RESULT_INVALID_PARAM;
        pb.hasSpeakerLevels = true;
        for (int input = 0; input < 8; ++input)
            pb.speakerLevels[speaker][input] = input < count ? SoundEventsLocal::Sanitized(levels[input]) : 0.0f;
        return RESULT_OK;
    });
}

// --- Sounds: one per sound of an event, over the shared decoded sample. ---

Result SoundSystem::SoundGetLength(SoundHandle sound, uint32_t* milliseconds) {
    return state->WithSound(sound, milliseconds, [&](AudioSoundDef& found) {
        AudioSample* sample = nullptr;
        // The length comes from the sample, so asking for it may have to prepare the sound first
        // and can fail with that call's error.
        const Result prepared = state->PrepareSample(&found, &sample);
        if (prepared != RESULT_OK) return prepared;
        *milliseconds = sample->LengthMs();
        return RESULT_OK;
    });
}

Result SoundSystem::SoundGetNumSyncPoints(SoundHandle sound, int* count) {
    return state->WithSound(sound, count, [&](AudioSoundDef& found) {
        *count = static_cast<int>(found.markersMs.size());
        return RESULT_OK;
    });
}

// A sync point is named by its index in markersMs, so the answer is the checked index itself and
// needs no table or release.
Result SoundSystem::SoundGetSyncPoint(SoundHandle sound, int index, int* point) {
    return state->WithSound(sound, point, [&](AudioSoundDef& found) {
        if (index < 0 || index >= static_cast<int>(found.markersMs.size())) return RESULT_BAD_INDEX;
        *point = index;
        return RESULT_OK;
    });
}

Result SoundSystem::SoundGetSyncPointInfo(SoundHandle sound, int point, uint32_t* offsetMs) {
    return state->WithSound(sound, offsetMs, [&](AudioSoundDef& found) {
        // Checked again because the point is a plain number from the caller, which may belong to
        // another sound with more markers.
        if (point < 0 || point >= static_cast<int>(found.markersMs.size())) return RESULT_BAD_INDEX;
        *offsetMs = found.markersMs[static_cast<size_t>(point)];
        return RESULT_OK;
    });
}

}  // namespace audio
