// Sound instances: binding to an event, starting it with the stored values, the per-instance operations,
// the fade and Doppler steps, playback position by the channel walk, release.
#include "sound/SoundInstance.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/CVarTable.h"
#include "entity/EntityBase.h"
#include "entity/EntityWorld.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCAuxLib.h"
#include "sound/AudioVolume.h"
#include "sound/SoundDucking.h"
#include "sound/SoundEngine.h"

namespace SoundInstanceLocal {

// Starts of these categories closer than this (game seconds) to the last one of the same event are refused.
constexpr float kRestartThrottle = 0.065f;

bool IsCategory(const String& category, const char* name) { return std::strcmp(category.c_str(), name) == 0; }

float SoundDistance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A non-null result also proves that g_soundEngine is set, which is why callers go on to use the
// engine without testing it again.
audio::SoundSystem* EventSystem() { return g_soundEngine ? g_soundEngine->m_eventSystem : nullptr; }

// The entity of an attachment id, or null when there is none (or no world).
CEntityBase* AttachedEntity(int32_t id) { return CEntityBase::Find(id); }

// The world of an entity that was found: there is one.
IEntityWorld& EntityWorld() { return *IEntityWorld::Current(); }

// Depth-first over a channel group: its own channels by index, then its subgroups. Stops at the first
// channel for which visit answers true.
template <typename Visit>
bool WalkSoundChannels(audio::SoundSystem* system, audio::ChannelGroupHandle group, Visit& visit) {
    // A failed count query leaves this part of the walk empty instead of ending it, so the
    // subgroups are still searched.
    int channels = 0;
    if (system->ChannelGroupGetNumChannels(group, &channels) == audio::RESULT_OK) {
        for (int i = 0; i < channels; ++i) {
            audio::ChannelHandle channel = audio::ChannelHandle::Null;
            if (system->ChannelGroupGetChannel(group, i, &channel) == audio::RESULT_OK && visit(channel)) return true;
        }
    }
    int groups = 0;
    if (system->ChannelGroupGetNumGroups(group, &groups) == audio::RESULT_OK) {
        for (int i = 0; i < groups; ++i) {
            audio::ChannelGroupHandle child = audio::ChannelGroupHandle::Null;
            if (system->ChannelGroupGetGroup(group, i, &child) == audio::RESULT_OK &&
                WalkSoundChannels(system, child, visit))
                return true;
        }
    }
    return false;
}

// Length in milliseconds of the current sound of the first channel that answers all three queries.
bool FindSoundLength(audio::SoundSystem* system, audio::ChannelGroupHandle group, uint32_t& length) {
    // The visitor answers true only when the length was written, so a channel that fails any query
    // passes the search on to the next one. The caller must not use length when the walk returns
    // false.
    auto visit = [&](audio::ChannelHandle channel) {
        uint32_t position = 0;
        audio::SoundHandle sound = audio::SoundHandle::Null;
        return system->ChannelGetPosition(channel, &position) == audio::RESULT_OK &&
               system->ChannelGetCurrentSound(channel, &sound) == audio::RESULT_OK &&
               system->SoundGetLength(sound, &length) == audio::RESULT_OK;
    };
    return WalkSoundChannels(system, group, visit);
}

}  // namespace SoundInstanceLocal

CSoundInstance::CSoundInstance() {
    // The engine holds a plain pointer from here on; Release takes it out again, so an instance
    // has to be released before it is deleted.
    if (g_soundEngine) g_soundEngine->RegisterInstance(this);
}

// An event counts as valid while it is still loading, since the error bit is the only state bit
// tested. The methods below use this as their guard before touching the engine or the event.
bool CSoundInstance::IsValid() const {
    audio::SoundSystem* system = SoundInstanceLocal::EventSystem();
    if (event == audio::EventHandle::Null || !system) return false;
    uint32_t state = 0;
    return system->EventGetState(event, &state) == audio::RESULT_OK && (state & audio::STATE_ERROR) == 0;
}

// Looks the event up for information first, so that a refusal by category or throttle happens
// before a real instance is fetched. A false return can leave names or the event already set;
// SoundInstanceInit then releases the whole object.
bool CSoundInstance::BindEvent(const char* path) {
    using namespace SoundInstanceLocal;
    audio::SoundSystem* system = EventSystem();
    if (s_null_sound.GetInt() != 0 || !system) return false;
    eventName = String(path);
    audio::EventHandle info = audio::EventHandle::Null;
    audio::CategoryHandle category = audio::CategoryHandle::Null;
    const char* category_name = nullptr;
    if (system->GetEvent(eventName.c_str(), audio::EVENT_INFOONLY, &info) != audio::RESULT_OK ||
        system->EventGetCategory(info, &category) != audio::RESULT_OK ||
        system->CategoryGetInfo(category, &category_name) != audio::RESULT_OK)
        return false;
    categoryName = String(category_name);
    // With a last start at 10.000 s, a bind at 10.050 s is refused because 10.065 is later than
    // 10.050, while one at 10.070 s passes.
    if ((IsCategory(categoryName, "hits") || IsCategory(categoryName, "player")) &&
        g_soundEngine->GetLastStartTime(eventName) + kRestartThrottle > SoundGameTime())
        return false;
    // Must be set before CreateEvent, which picks the blocking or non-blocking fetch from this
    // flag.
    if (IsCategory(categoryName, "guiVO")) nonBlocking = true;
    if (!CreateEvent()) return false;

    float value = 0.0f;
    if (system->EventGetPropertyByIndex(event, audio::PROPERTY_MODE, &value, false) == audio::RESULT_OK)
        mode = uint32_t(value);
    // The designed maximum distance becomes the stored rolloff range, which Play later uses for
    // its range test and sends back through SetSoundProperties.
    if (mode & audio::MODE_3D) {
        if (system->EventGetPropertyByIndex(event, audio::PROPERTY_MAX_DISTANCE, &value, false) == audio::RESULT_OK)
            properties.fRolloffRange = value;
        if (system->EventGetPropertyByIndex(event, audio::PROPERTY_DOPPLER_SCALE, &value, false) == audio::RESULT_OK)
            dopplerScale = value;
    }

    listenerDistance = 0.0f;
    const char* text = nullptr;
    value = 0.0f;
    // An event without this property, or with the value 0, stays unmanaged and goes on to the
    // ducking properties below.
    if (system->EventGetProperty(event, "managed", &text, &value) == audio::RESULT_OK && value != 0.0f) {
        managed = true;
        if (system->EventGetPropertyByIndex(event, audio::PROPERTY_MAX_PLAYBACKS, &value, false) == audio::RESULT_OK)
            maxPlaybacks = uint32_t(value);
        // Managed instances are grouped in one list per event name. The first instance of a name
        // creates the list, and Release deletes it when the last one leaves.
        TSoundInstanceList** found = g_soundEngine->m_managedEvents.FindValue(eventName);
        TSoundInstanceList* list = found ? *found : nullptr;
        if (!list) {
            list = NewSoundList<TSoundInstanceList>();
            if (!list) return false;
            g_soundEngine->m_managedEvents.Set(eventName, list);
        }
        list->Add(this);
        // Returning here means that a managed instance gets no duckings from the event's
        // properties.
        return true;
    }
    // Reads #duck1 to #duck8 and stops at the first missing number, so an event with #duck1 and
    // #duck3 gets just the first. Texts that give no ducking object are skipped. The instance owns
    // the objects, and StopAndDetach deletes them.
    for (int i = 1; i <= 8; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "%s%d", "#duck", i);
        text = nullptr;
        if (system->EventGetProperty(event, name, &text, &value) != audio::RESULT_OK) break;
        if (CSoundDucking* ducking = CSoundDucking::FromText(-2, false, String(text ? text : "")))
            duckings.Add(ducking);
    }
    return true;
}

bool CSoundInstance::CreateEvent() {
    audio::SoundSystem* system = SoundInstanceLocal::EventSystem();
    if (!system) return false;
    audio::EventHandle fetched = audio::EventHandle::Null;
    if (system->GetEvent(eventName.c_str(), nonBlocking ? audio::EVENT_NONBLOCKING : audio::EVENT_DEFAULT, &fetched) !=
        audio::RESULT_OK)
        return false;
    event = fetched;
    // Tells Play to poll the load state before it tries to start the event.
    if (nonBlocking) loadPending = true;
    return true;
}

// Starts the event in a fixed order: make sure it is loaded, apply the throttle, push the stored
// position, orientation, volume and pitch, then start it. The values are sent again here because
// the event may be newly fetched and know none of them. A true result can also mean that a managed
// sound is waiting out of range.
bool CSoundInstance::Play() {
    using namespace SoundInstanceLocal;
    audio::SoundSystem* system = EventSystem();
    if (!system) return false;
    if (nonBlocking && loadPending) {
        if (event == audio::EventHandle::Null) return false;
        uint32_t state = 0;
        // Clearing the flag on a failed query lets the next Play take the other branch, which
        // fetches the event again if it is not valid.
        if (system->EventGetState(event, &state) != audio::RESULT_OK) {
            loadPending = false;
            return false;
        }
        // Still loading: nothing has been started, and the caller has to call Play again later.
        if (state & audio::STATE_LOADING) return false;
        loadPending = false;
    } else if (!IsValid() && !CreateEvent()) {
        return false;
    }
    // Footsteps are throttled here but not in BindEvent, so a footstep instance can be bound
    // within the interval and still be refused at its start.
    if ((IsCategory(categoryName, "hits") || IsCategory(categoryName, "player") ||
         IsCategory(categoryName, "footstep")) &&
        g_soundEngine->GetLastStartTime(eventName) + kRestartThrottle > SoundGameTime())
        return false;

    UpdatePosition3D();
    // Makes the emitter's own movement zero for the first Doppler step, so a sound placed far from
    // its old position does not begin with a pitch jump.
    previousPosition = position;
    ApplyOrientation();
    ApplyVolume();
    // Silences the event alone; the stored volume is untouched, so a later ApplyVolume restores
    // it.
    if (g_soundEngine->m_pauseState == 1) system->EventSetVolume(event, 0.0f);
    ApplyPitch();

    if (managed) {
        listenerDistance = SoundDistance(position, g_soundEngine->m_listenerPos);
        // With a rolloff range of 30, a listener more than 60 away leaves the event unstarted.
        if (listenerDistance > 2.0f * properties.fRolloffRange) {
            // Out of range: the managed update starts it when the listener comes near.
            halted = false;
            return true;
        }
    }
    // This has to run before the start so that the first audible pitch already includes the shift.
    if (mode & audio::MODE_3D) UpdateDoppler(g_soundEngine->m_listenerPos, SoundRealFrameTime());

    const audio::Result started = system->EventStart(event);
    // Runs with a zero time step, and before the start result is tested.
    if (occludable > 0.0f) UpdateOcclusion(0.0f);
    if (started != audio::RESULT_OK) return false;

    farExplosion = false;
    if (!duckings.IsEmpty()) {
        // An explosion counts as far beyond 0.3 of its range: at distance 40 with range 100 the
        // ratio is 0.4 and the flag is set. Without duckings the flag stays false.
        if (IsCategory(categoryName, "explosion"))
            farExplosion = SoundDistance(position, g_soundEngine->m_listenerPos) / properties.fRolloffRange > 0.3f;
        // Rewinds the duckings to their full duration, so a replay ducks for the whole time again.
        for (CSoundDucking* ducking : duckings) ducking->remaining = ducking->duration;
    }
    if (IsCategory(categoryName, "gui") || IsCategory(categoryName, "music")) {
        // No send to any reverb instance.
        audio::ChannelReverbProperties dry;
        dry.direct = 0;
        dry.room = -10000;
        dry.flags = 0xF0;
        system->EventSetReverbProperties(event, dry);
    }
    // The 28 characters are the whole literal, so this is a prefix test: longer event names that
    // begin with it match too. SetPitch stores the value, so it remains for later starts of this
    // instance.
    if (s_fast_menu.GetInt() > 0 && IsCategory(categoryName, "gui") &&
        std::strncmp(eventName.c_str(), "menu_machine/machine/machine", 28) == 0)
        SetPitch(0.3f);
    // Passes the instance's own record, so the corrections made inside are kept in properties.
    SetSoundProperties(properties);
    // Reached only after a successful start, so refused or out-of-range calls leave the previous
    // time in place.
    startTime = SoundGameTime();
    halted = false;
    return true;
}

bool CSoundInstance::Stop() {
    // Set before the validity test, so the instance is marked halted even when there is no event
    // to stop.
    halted = true;
    if (!IsValid()) return false;
    return g_soundEngine->m_eventSystem->EventStop(event, false) == audio::RESULT_OK;
}

bool CSoundInstance::StopImmediately() {
    halted = true;
    if (!IsValid()) return false;
    return g_soundEngine->m_eventSystem->EventStop(event, true) == audio::RESULT_OK;
}

bool CSoundInstance::Pause(bool paused) {
    if (!IsValid() || g_soundEngine->m_eventSystem->EventSetPaused(event, paused) != audio::RESULT_OK) return false;
    halted = paused;
    // Resuming a managed instance whose event is not playing leaves it marked as halted, although
    // the call still succeeds.
    if (!paused && managed && !IsPlaying(false)) halted = true;
    return true;
}

bool CSoundInstance::IsPlaying(bool requireChannels) const {
    audio::SoundSystem* system = SoundInstanceLocal::EventSystem();
    if (event == audio::EventHandle::Null || !system) return false;
    uint32_t state = 0;
    if (system->EventGetState(event, &state) != audio::RESULT_OK || (state & audio::STATE_ERROR)) return false;
    // With requireChannels the event must also have active channels; without it, an event that is
    // playing but has no sounding channel still counts.
    return (state & audio::STATE_PLAYING) && (!requireChannels || (state & audio::STATE_CHANNELS_ACTIVE));
}

void CSoundInstance::SetVolume(float value) {
    // The value is kept even when the event is not valid, and Play applies it. A running fade is
    // not cancelled: the next Update continues from this volume.
    volume = value;
    ApplyVolume();
}

bool CSoundInstance::ApplyVolume() {
    return IsValid() && g_soundEngine->m_eventSystem->EventSetVolume(event, volume) == audio::RESULT_OK;
}

void CSoundInstance::SetVolumeInTime(float target, float seconds) {
    if (seconds > 0.0f) {
        fadeTarget = target;
        // The rate is in volume units per second, a full 0 to 1 sweep in the given time. Going
        // from 1.0 to 0.5 with seconds = 2 gives a rate of 0.5, so the fade ends after one second.
        fadeRate = 1.0f / seconds;
    } else {
        // A rate of 0 is the mark for no fade, so this ends a running one and leaves the volume
        // where it is.
        fadeRate = 0.0f;
    }
}

void CSoundInstance::SetPitch(float value) {
    pitch = value;
    ApplyPitch();
}

// Rebuilds the sum from its parts on each call, the designed pitch, the instance's pitch and the
// Doppler shift, so repeated calls do not add up.
bool CSoundInstance::ApplyPitch() {
    using namespace SoundInstanceLocal;
    audio::SoundSystem* system = EventSystem();
    float designed = 0.0f;
    if (!IsValid() ||
        system->EventGetPropertyByIndex(event, audio::PROPERTY_PITCH, &designed, false) != audio::RESULT_OK)
        return false;
    // These categories carry no Doppler shift.
    const bool still = IsCategory(categoryName, "ambient") || IsCategory(categoryName, "weapon") ||
                       IsCategory(categoryName, "gui") || IsCategory(categoryName, "footstep");
    const float raw = still ? pitch + designed : dopplerPitch + pitch + designed;
    return system->EventSetPitch(event, raw) == audio::RESULT_OK;
}

bool CSoundInstance::SetParam(const char* name, float value) {
    if (!IsValid()) return false;
    audio::SoundSystem* system = g_soundEngine->m_eventSystem;
    audio::ParameterHandle parameter = audio::ParameterHandle::Null;
    return system->EventGetParameter(event, name, &parameter) == audio::RESULT_OK &&
           system->ParameterSetValue(parameter, value) == audio::RESULT_OK;
}

bool CSoundInstance::SetPosition(const Vec3& p) {
    position = p;
    UpdatePosition3D();
    // Reports whether there is a usable event, not whether the position was accepted; the position
    // is stored in both cases.
    return IsValid();
}

bool CSoundInstance::UpdatePosition3D() {
    if (!IsValid()) return false;
    const audio::Vector3 at{position.x, position.y, position.z};
    return g_soundEngine->m_eventSystem->EventSet3DAttributes(event, &at, nullptr, nullptr) == audio::RESULT_OK;
}

bool CSoundInstance::SetOrientation(float q0, float q1, float q2, float q3) {
    // The vector's x slot holds q0, the scalar part of the quaternion, so the components must not
    // be read as an ordinary x, y, z, w order.
    orientation = Vec4{q0, q1, q2, q3};
    ApplyOrientation();
    return IsValid();
}

bool CSoundInstance::ApplyOrientation() {
    if (!IsValid()) return false;
    const float q0 = orientation.x, q1 = orientation.y, q2 = orientation.z, q3 = orientation.w;
    // Turns the quaternion into a facing direction with +y as the unrotated front. The identity
    // (1, 0, 0, 0) gives (0, 1, 0), and q0 = q3 = 0.7071 gives (1, 0, 0). The formula expects a
    // unit quaternion.
    const audio::Vector3 facing{2.0f * (q1 * q2 + q0 * q3), 1.0f - 2.0f * (q1 * q1 + q3 * q3),
                                2.0f * (q2 * q3 - q0 * q1)};
    return g_soundEngine->m_eventSystem->EventSet3DAttributes(event, nullptr, nullptr, &facing) == audio::RESULT_OK;
}

bool CSoundInstance::GetSoundProperties(CSoundInstanceProperties& out) {
    if (!IsValid()) return false;
    audio::SoundSystem* system = g_soundEngine->m_eventSystem;
    system->EventGetPropertyByIndex(event, audio::PROPERTY_CONE_INSIDE, &out.fInsideCone, true);
    system->EventGetPropertyByIndex(event, audio::PROPERTY_CONE_OUTSIDE, &out.fOutsideCone, true);
    const bool ok = system->EventGetPropertyByIndex(event, audio::PROPERTY_CONE_OUTSIDE_VOLUME, &out.fConeVolume,
                                                    true) == audio::RESULT_OK;
    out.nMode = int32_t(mode);
    // Taken from the stored record because the event holds a scale of the designed distance, while
    // callers work with the range itself.
    out.fRolloffRange = properties.fRolloffRange;
    return ok;
}

// Corrects the caller's record in place and copies the results into properties. On a 3D sound the
// values are stored even without a valid event, and Play sends them later; a sound without the 3D
// mode is refused before anything changes.
bool CSoundInstance::SetSoundProperties(CSoundInstanceProperties& record) {
    const bool valid = IsValid();
    if (!(mode & audio::MODE_3D)) return false;
    audio::SoundSystem* system = SoundInstanceLocal::EventSystem();
    bool ok = true;
    // The outer cone may not be narrower than the inner one: inside 90 with outside 45 becomes 90
    // for both.
    if (record.fOutsideCone > 0.0f && record.fOutsideCone < record.fInsideCone)
        record.fOutsideCone = record.fInsideCone;
    // Negative values stand for the defaults: 360 degrees for either cone and, further down, 1.0
    // for the volume outside it.
    if (record.fInsideCone < 0.0f) record.fInsideCone = 360.0f;
    if (valid)
        ok = system->EventSetPropertyByIndex(event, audio::PROPERTY_CONE_INSIDE, record.fInsideCone, true) ==
             audio::RESULT_OK;
    properties.fInsideCone = record.fInsideCone;
    if (record.fOutsideCone < 0.0f) record.fOutsideCone = 360.0f;
    if (valid)
        ok = system->EventSetPropertyByIndex(event, audio::PROPERTY_CONE_OUTSIDE, record.fOutsideCone, true) ==
             audio::RESULT_OK;
    properties.fOutsideCone = record.fOutsideCone;
    if (record.fConeVolume < 0.0f) record.fConeVolume = 1.0f;
    if (valid)
        ok = system->EventSetPropertyByIndex(event, audio::PROPERTY_CONE_OUTSIDE_VOLUME, record.fConeVolume, true) ==
             audio::RESULT_OK;
    properties.fConeVolume = record.fConeVolume;
    // A range of 0 or less leaves the current one in force.
    if (record.fRolloffRange > 0.0f) {
        const bool rolloff = SetRolloffRange(record.fRolloffRange);
        if (valid) ok = rolloff;
    }
    return ok;
}

// The property is sent as a scale of the designed distance: a range of 75 on an event designed for
// 50 sends 1.5. The plain range is stored first, so it survives when there is no valid event.
bool CSoundInstance::SetRolloffRange(float range) {
    properties.fRolloffRange = range;
    if (!IsValid()) return false;
    audio::SoundSystem* system = g_soundEngine->m_eventSystem;
    float designed = 0.0f;
    // A designed distance of 0 gives no scale to send.
    return system->EventGetPropertyByIndex(event, audio::PROPERTY_MAX_DISTANCE, &designed, false) == audio::RESULT_OK &&
           designed > 0.0f &&
           system->EventSetPropertyByIndex(event, audio::PROPERTY_MAX_DISTANCE, range / designed, true) ==
               audio::RESULT_OK;
}

void CSoundInstance::SetEntity(int32_t id) {
    // The attached entity belongs to the instance: a replaced one leaves the world.
    if (CEntityBase* previous = SoundInstanceLocal::AttachedEntity(entityId)) {
        const int32_t transform = previous->GetTransformId();
        if (transform == -1) {
            // Attaching an entity without a transform is a script's mistake: show where it was made.
            if (g_pScriptVM) scstd_printcallstack(g_pScriptVM);
        } else {
            // The transform is unparented while the entity is still in the world; StopAndDetach
            // keeps the same order.
            SoundInstanceLocal::EntityWorld().UnparentTransform(transform);
        }
        previous->LeaveWorld();
        previous->Remove();
    }
    entityId = id;
    if (id == 0) return;
    CEntityBase* entity = SoundInstanceLocal::AttachedEntity(id);
    if (!entity) {
        // An id that finds no entity is dropped, so entityId does not keep pointing at nothing.
        entityId = 0;
        return;
    }
    SetPosition(entity->GetWorldPosition());
    entity->m_flags |= CEntityBase::FLAG_CARRIES_SOUND;
}

// Returns the played fraction of the sound, for example 0.25 at 1500 ms of 6000 ms. Every failure
// gives 0, which looks the same as a sound at its beginning. The length is tested for 0 because it
// is the divisor.
float CSoundInstance::GetPlaybackPosition() {
    if (!IsValid()) return 0.0f;
    audio::SoundSystem* system = g_soundEngine->m_eventSystem;
    audio::ChannelGroupHandle group = audio::ChannelGroupHandle::Null;
    if (system->EventGetChannelGroup(event, &group) != audio::RESULT_OK) return 0.0f;
    uint32_t length = 0;
    if (!SoundInstanceLocal::FindSoundLength(system, group, length) || length == 0) return 0.0f;
    uint32_t position_ms = 0;
    auto visit = [&](audio::ChannelHandle channel) {
        return system->ChannelGetPosition(channel, &position_ms) == audio::RESULT_OK;
    };
    if (!SoundInstanceLocal::WalkSoundChannels(system, group, visit)) position_ms = 0;
    return float(position_ms) / float(length);
}

bool CSoundInstance::SetPlaybackPosition(float fraction) {
    if (!IsValid()) return false;
    audio::SoundSystem* system = g_soundEngine->m_eventSystem;
    audio::ChannelGroupHandle group = audio::ChannelGroupHandle::Null;
    uint32_t length = 0;
    if (system->EventGetChannelGroup(event, &group) != audio::RESULT_OK ||
        !SoundInstanceLocal::FindSoundLength(system, group, length))
        return false;
    // A fraction of 0.25 on a 6000 ms sound gives 1500. Keep the fraction between 0 and 1, because
    // it goes into the unsigned conversion unchecked.
    const uint32_t target = uint32_t(float(length) * fraction);
    auto visit = [&](audio::ChannelHandle channel) {
        return system->ChannelSetPosition(channel, target) == audio::RESULT_OK;
    };
    // The walk ends at the first channel that accepts the position, so the other channels of the
    // event are not moved.
    return SoundInstanceLocal::WalkSoundChannels(system, group, visit);
}

bool CSoundInstance::ApplyOcclusion() {
    audio::SoundSystem* system = SoundInstanceLocal::EventSystem();
    if (event == audio::EventHandle::Null || !system) return false;
    // The measured occlusion is weighted by how far this sound may be occluded. With occlusion 0.5
    // and occludable 1.0, the event gets 0.5 and 0.45.
    const float direct = occlusion * occludable;
    return system->EventSet3DOcclusion(event, direct, 0.9f * direct) == audio::RESULT_OK;
}

bool CSoundInstance::GetAudibility(float& out) const {
    if (!IsValid()) return false;
    audio::EventInfo info;
    if (g_soundEngine->m_eventSystem->EventGetInfo(event, &info) != audio::RESULT_OK) return false;
    // Written only on success; on a false return the caller's value is unchanged.
    out = info.audibility;
    return true;
}

bool CSoundInstance::IsFinishedDucking() const {
    // An instance without duckings is finished at once.
    for (const CSoundDucking* ducking : duckings)
        if (!ducking->IsIdle()) return false;
    return true;
}

// Follows the attached entity first, then advances the volume fade by dt seconds. Without an
// entity in the world, the position and velocity stay as they were last set.
void CSoundInstance::Update(float dt) {
    CEntityBase* entity = SoundInstanceLocal::AttachedEntity(entityId);
    if (entity && entity->IsInWorld()) {
        SetPosition(entity->GetWorldPosition());
        const Vec4 rotation = entity->GetWorldOrientation();
        SetOrientation(rotation.x, rotation.y, rotation.z, rotation.w);
        // Cleared first, so an entity without a dynamic body ends up with zero velocity rather
        // than an old one.
        velocity = Vec3{0.0f, 0.0f, 0.0f};
        Vec3 bodyVelocity{0.0f, 0.0f, 0.0f};
        if (IsValid() &&
            SoundInstanceLocal::EntityWorld().GetDynamicBodyVelocity(entity->GetTransformId(), bodyVelocity)) {
            velocity = bodyVelocity;
            // Places the previous position one step back along the body's velocity, so
            // UpdateDoppler measures the physical speed. At x = 10 with a velocity of 20 and dt =
            // 0.05, it becomes 9. This relies on SetPosition having run above.
            previousPosition =
                Vec3{position.x - velocity.x * dt, position.y - velocity.y * dt, position.z - velocity.z * dt};
        }
    }
    if (fadeRate == 0.0f) return;
    if (volume == fadeTarget) {
        fadeRate = 0.0f;
    } else if (volume < fadeTarget) {
        volume += fadeRate * dt;
        // Clamps a step that passes the target, so the volume ends exactly on it and the equality
        // test above can hold.
        if (volume >= fadeTarget) {
            volume = fadeTarget;
            fadeRate = 0.0f;
        }
    } else {
        volume -= fadeRate * dt;
        if (volume <= fadeTarget) {
            volume = fadeTarget;
            fadeRate = 0.0f;
            // A fade down to silence also ends the event, so it does not go on playing unheard.
            if (fadeTarget == 0.0f) StopImmediately();
        }
    }
    if (IsValid()) g_soundEngine->m_eventSystem->EventSetVolume(event, volume);
}

void CSoundInstance::UpdateDoppler(const Vec3& listener, float dt) {
    using namespace SoundInstanceLocal;
    const float ratio = s_sound_dopplerratio.GetFloat();
    // Returning early keeps the last Doppler pitch and previous position. The time limit also
    // keeps the division below from producing extreme speeds on tiny steps.
    if (dt <= 0.001f || ratio <= 0.0f || dopplerScale <= 0.0f || !g_soundEngine) return;
    // Compares last step's emitter and listener distance with the current one, so movement of
    // either counts. The old position has to be read here before the next line overwrites it.
    const float before = SoundDistance(previousPosition, g_soundEngine->m_prevListenerPos);
    previousPosition = position;
    const float now = SoundDistance(position, listener);
    // Positive when the two approach each other, which raises the pitch; negative when they move
    // apart.
    float speed = (before - now) / dt;
    speed = speed < -60.0f ? -60.0f : (speed > 60.0f ? 60.0f : speed);
    // The constant is 1 / 343.2, so the bracket reduces to speed * ratio / 343.2. A speed of 34.32
    // with ratio and scale 1 gives 0.1, and the final factor makes it 0.02.
    dopplerPitch = (1.0f - (343.2f - speed * ratio) * 0.0029137528f) * dopplerScale * 0.2f;
    ApplyPitch();
}

// Drops what the instance holds in the world but keeps its names, so a later Play can fetch the
// event again through CreateEvent. A second call finds a null event, entity id 0 and no duckings,
// and has nothing left to drop.
void CSoundInstance::StopAndDetach() {
    halted = true;
    if (IsValid()) g_soundEngine->m_eventSystem->EventStop(event, false);
    event = audio::EventHandle::Null;
    if (CEntityBase* entity = SoundInstanceLocal::AttachedEntity(entityId)) {
        const int32_t transform = entity->GetTransformId();
        if (transform != -1) {
            SoundInstanceLocal::EntityWorld().UnparentTransform(transform);
            entity->LeaveWorld();
        }
        entity->Remove();
    }
    entityId = 0;
    // The array stores plain pointers, so the objects must be deleted before it is cleared.
    for (CSoundDucking* ducking : duckings) delete ducking;
    duckings.Clear();
}

// Removes every reference the engine holds to this instance, but does not free the instance
// itself; ReleaseSoundInstance does that afterwards.
void CSoundInstance::Release() {
    StopAndDetach();
    if (g_soundEngine) {
        if (managed) {
            // The lookup needs the event name, which is why the names are cleared only at the end.
            if (TSoundInstanceList** list = g_soundEngine->m_managedEvents.FindValue(eventName)) {
                TSoundInstanceList* instances = *list;
                instances->Remove(this);
                if (instances->IsEmpty()) {
                    // The map entry goes before the list is freed, so the map is not left with a
                    // pointer to a deleted list.
                    g_soundEngine->m_managedEvents.Remove(eventName);
                    DeleteSoundList(instances);
                }
            }
        }
        // A volume that held the instance no longer frees it.
        for (CAudioVolume* volume : g_soundEngine->m_audioVolumes)
            if (volume) volume->sounds.Remove(this);
        g_soundEngine->UnregisterInstance(this);
    }
    eventName = String();
    categoryName = String();
    duckings = TDynArray<CSoundDucking*, TaggedAllocator<MEMTAG_SOUND>>();
}

void ReleaseSoundInstance(CSoundInstance* instance) {
    if (!instance) return;
    instance->Release();
    delete instance;
}

// Returns a bound and placed instance that has not been started; the caller starts it with Play
// and gives it back through ReleaseSoundInstance. The result is null when the event cannot be
// bound, which includes a throttled category or the s_null_sound setting.
CSoundInstance* SoundInstanceInit(const char* name, float x, float y, float z) {
    CSoundInstance* instance = new CSoundInstance();
    if (!instance) return nullptr;
    if (!instance->BindEvent(name)) {
        ReleaseSoundInstance(instance);
        return nullptr;
    }
    instance->SetPosition(Vec3{x, y, z});
    return instance;
}
