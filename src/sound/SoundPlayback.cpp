// Playback by event name: fire-and-forget starts and their release in the instance sweep, distance-managed
// events, the by-name and by-id queries and stops, the game clock the instances read.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ShellTrace.h"
#include "sound/SoundDucking.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace SoundPlaybackLocal {

// Holds the callbacks given to SetSoundClock. Until one is set, the matching time reads as 0.
SoundClock g_clock;

float ListenerDistance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Nearest first; a NaN distance (a script position of NaN) sorts last so the order stays strict.
bool NearerManaged(const CSoundInstance* a, const CSoundInstance* b) {
    const bool aNaN = std::isnan(a->listenerDistance), bNaN = std::isnan(b->listenerDistance);
    if (aNaN || bNaN) return !aNaN && bNaN;
    return a->listenerDistance < b->listenerDistance;
}

// True only when both state bits are set and the error bit is not. A null handle or a failed query
// counts as not playing.
bool PlayingWithChannels(audio::SoundSystem* system, audio::EventHandle event) {
    uint32_t state = 0;
    constexpr uint32_t kBoth = audio::STATE_PLAYING | audio::STATE_CHANNELS_ACTIVE;
    return event != audio::EventHandle::Null && system->EventGetState(event, &state) == audio::RESULT_OK &&
           (state & audio::STATE_ERROR) == 0 && (state & kBoth) == kBoth;
}

}  // namespace SoundPlaybackLocal

void SetSoundClock(const SoundClock& clock) { SoundPlaybackLocal::g_clock = clock; }

float SoundGameTime() { return SoundPlaybackLocal::g_clock.gameTime ? SoundPlaybackLocal::g_clock.gameTime() : 0.0f; }

float SoundRealFrameTime() {
    return SoundPlaybackLocal::g_clock.realFrameTime ? SoundPlaybackLocal::g_clock.realFrameTime() : 0.0f;
}

float CSoundEngine::GetLastStartTime(const String& name) const {
    // -1 is also the startTime of an instance that has not started, so the result does not tell
    // "no such instance" from "never started".
    float latest = -1.0f;
    for (const CSoundInstance* instance : m_instances)
        if (instance && instance->eventName == name && instance->startTime > latest) latest = instance->startTime;
    return latest;
}

CSoundInstance* CSoundEngine::PlayAndForget(const char* path, const Vec3* position, bool justFail) {
    if (!m_eventSystem) return nullptr;
    if (justFail) {
        audio::EventHandle info = audio::EventHandle::Null;
        // The info-only fetch reads the counts without asking for a playback. When all instances
        // of the event are in use the call gives up; if the query itself fails, the normal start
        // is still tried.
        if (m_eventSystem->GetEvent(path, audio::EVENT_INFOONLY, &info) == audio::RESULT_OK) {
            audio::EventInfo details;
            if (m_eventSystem->EventGetInfo(info, &details) == audio::RESULT_OK &&
                details.instancesActive == details.maxInstances)
                return nullptr;
        }
    }
    CSoundInstance* instance = new CSoundInstance();
    // The class's operator new is noexcept, so a failed allocation yields null instead of an
    // exception.
    if (!instance) return nullptr;
    if (!instance->BindEvent(path)) {
        // The constructor has already put the instance in the engine's list, so it must be
        // released, not just dropped.
        ReleaseSoundInstance(instance);
        return nullptr;
    }
    // From here the sweep in UpdateInstances owns the instance. The returned pointer is good only
    // until that sweep releases it, so callers must not keep it beyond the sound.
    instance->fireAndForget = true;
    if (position) instance->SetPosition(*position);
    // The result is not needed: an instance that did not start is collected by the sweep, unless
    // its load is pending.
    instance->Play();
    return instance;
}

void CSoundEngine::UpdateInstances(float dt) {
    // Releases wait until the loop is over, because each one takes an entry out of m_instances and
    // would shift the others under the running index.
    TDynArray<CSoundInstance*, TaggedAllocator<MEMTAG_DYNARRAY>> finished;
    // The count is read again on every step: an instance's work may add or remove entries.
    for (uint32_t i = 0; i < m_instances.Count(); ++i) {
        CSoundInstance* instance = m_instances[i];
        if (!instance) continue;
        // This comes before the playing test, which would take a sound that is still loading for a
        // finished one and release it. Play is tried again each frame while loadPending is set.
        if (instance->fireAndForget && instance->nonBlocking && instance->loadPending) {
            instance->Play();
            continue;
        }
        const bool playing = instance->IsPlaying(!instance->nonBlocking);
        if (instance->fireAndForget && !playing) {
            // Kept for the frame while one of its duckings still runs.
            if (instance->IsFinishedDucking()) finished.Add(instance);
            continue;
        }
        // Instances that are not fire-and-forget get here even when silent, so their entity
        // following and volume fade go on.
        instance->Update(dt);
        if (playing && (instance->mode & audio::MODE_3D)) instance->UpdateDoppler(m_listenerPos, dt);
    }
    ShellTrace("ReleaseFinishedInstances");
    for (CSoundInstance* instance : finished) ReleaseSoundInstance(instance);
}

void CSoundEngine::UpdateManagedInstances() {
    using namespace SoundPlaybackLocal;
    if (!m_eventSystem) return;
    const float now = SoundGameTime();
    for (TSoundMapIterator<TSoundInstanceList*> it(m_managedEvents); !it.IsEnd(); it.Advance()) {
        TSoundInstanceList& list = *it->value;
        uint32_t limit = 0;
        for (CSoundInstance* instance : list) {
            instance->listenerDistance = ListenerDistance(instance->position, m_listenerPos);
            // 0 means no limit was given, and the last non-zero value in the list wins. If none
            // has one, limit stays 0 and nothing in this list is started.
            if (instance->maxPlaybacks != 0) limit = instance->maxPlaybacks;
        }
        std::sort(list.begin(), list.end(), NearerManaged);
        const uint32_t count = list.Count();
        // The distance of the farthest instance within the limit. With limit 2 and distances 3,
        // 10, 10.3 and 14 it is 10: the third may play on, being only 0.3 farther, and the fourth
        // is stopped. The 0.5 margin keeps two instances at nearly equal distance from swapping
        // constantly.
        const float cutoff = (limit >= 1 && limit <= count) ? list[limit - 1]->listenerDistance : 0.0f;
        // Runs from the farthest to the nearest, so distant playbacks are stopped before nearer
        // ones are started.
        for (uint32_t i = count; i-- > 0;) {
            CSoundInstance* g = list[i];
            const float distance = g->listenerDistance;
            const float range = g->properties.fRolloffRange;
            if (i >= limit) {
                if (!g->halted && distance - cutoff > 0.5f && g->IsPlaying(false))
                    m_eventSystem->EventStop(g->event, false);
                continue;
            }
            bool start = false;
            if (!g->IsPlaying(false)) {
                start = true;
            } else if (distance < range) {
                // If the query fails, state stays 0 and the event counts as having lost its
                // channels.
                uint32_t state = 0;
                m_eventSystem->EventGetState(g->event, &state);
                if (!(state & audio::STATE_CHANNELS_ACTIVE)) {
                    // A looping event that lost its channels is started again.
                    audio::EventInfo info;
                    start = m_eventSystem->EventGetInfo(g->event, &info) == audio::RESULT_OK && info.lengthMs == -1;
                }
            }
            if (start) {
                // The start and stop distances differ so that a sound at the edge does not
                // flicker. With a range of 10 it starts below 13 and is stopped beyond 20; in
                // between it stays as it is. Starts are also at least half a second apart. A NaN
                // distance fails both comparisons and changes nothing.
                if (!g->halted && distance < 1.1f * range + 2.0f && now > g->startTime + 0.5f) {
                    g->Play();
                    g->halted = false;
                }
            } else if (!g->halted && distance > 2.0f * range && g->IsValid()) {
                m_eventSystem->EventStop(g->event, false);
            }
        }
    }
}

bool CSoundEngine::IsPlayingSoundByName(const char* path, bool countPending) {
    if (!m_eventSystem) return false;
    const String name(path);
    for (CSoundInstance* instance : m_instances) {
        if (!instance || instance->eventName != name) continue;
        // The oldest instance of the name decides.
        if (!countPending) return SoundPlaybackLocal::PlayingWithChannels(m_eventSystem, instance->event);
        // With countPending, an instance that has not started yet counts as playing.
        if (instance->startTime < 0.0f) return true;
        return instance->IsPlaying(!instance->nonBlocking);
    }
    return false;
}

bool CSoundEngine::IsPlayingAnySubStringInSoundName(const char* text) {
    if (!m_eventSystem) return false;
    for (CSoundInstance* instance : m_instances) {
        // Unlike the query by full name, a match that is silent does not end the search. A null
        // text is replaced because strstr needs a valid pointer.
        if (instance && !instance->eventName.IsEmpty() && std::strstr(instance->eventName.c_str(), text ? text : "") &&
            SoundPlaybackLocal::PlayingWithChannels(m_eventSystem, instance->event))
            return true;
    }
    return false;
}

bool CSoundEngine::StopSoundByName(const char* path) {
    if (!m_eventSystem) return false;
    const String name(path);
    for (CSoundInstance* instance : m_instances)
        if (instance && instance->eventName == name) instance->Stop();
    // True even when no instance had the name; false only means there is no event system.
    return true;
}

void CSoundEngine::StopAllSounds(bool immediate) {
    if (!m_eventSystem) return;
    for (CSoundInstance* instance : m_instances)
        if (instance && instance->event != audio::EventHandle::Null)
            m_eventSystem->EventStop(instance->event, immediate);
}

void CSoundEngine::StopAllSoundsExceptGUI(bool immediate) {
    if (!m_eventSystem) return;
    for (CSoundInstance* instance : m_instances) {
        if (!instance || instance->event == audio::EventHandle::Null) continue;
        const char* category = instance->categoryName.c_str();
        // The comparison is exact and case-sensitive, so only these three spellings are spared.
        if (std::strcmp(category, "gui") != 0 && std::strcmp(category, "music") != 0 &&
            std::strcmp(category, "master") != 0)
            m_eventSystem->EventStop(instance->event, immediate);
    }
    // One update after the loop serves all the stops together.
    m_eventSystem->Update();
}

bool CSoundEngine::IsPlayingById(uint32_t id) {
    // The id is the event handle as an integer, as CSoundInstance::GetId returns it.
    return m_eventSystem && SoundPlaybackLocal::PlayingWithChannels(m_eventSystem, audio::EventHandle(id));
}

bool CSoundEngine::StopSoundById(uint32_t id) {
    // An id of 0 is turned away before the call. The stop is not immediate, so a fade-out can run.
    return m_eventSystem && id != 0 && m_eventSystem->EventStop(audio::EventHandle(id), false) == audio::RESULT_OK;
}
