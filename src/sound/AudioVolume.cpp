// Audio volumes: building the area and its sounds, the listener test with starts, stops and sound
// positions, the reverb on entry and exit.
#include "sound/AudioVolume.h"

#include <cfloat>

#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace AudioVolumeLocal {

// Plays a scripted area's ambience and switches the reverb by where the listener stands. AddPoint,
// AddSound and SetReverb only record shape, sounds and flags; UpdateListener does the work later,
// comparing the listener with the inner shape and the larger outer box and acting when the answers
// differ from wasInInner and wasInOuter. The trigger holds the shape and the nearest-point cache,
// the volume holds sounds, flags and reverb names. Create registers a volume with the engine and
// Destroy takes it out again before freeing what it owns.
bool InBox(const Vec3& p, const Vec3& lo, const Vec3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace AudioVolumeLocal

// FLT_MAX as the last query matches no real listener position, so the first lookup is computed
// instead of answered from the empty cache.
CAudioTrigger::CAudioTrigger() : nearestPoint{FLT_MAX, FLT_MAX}, lastQuery{FLT_MAX, FLT_MAX} {}

Vec2 CAudioTrigger::GetNearestOutlinePoint(float x, float y) {
    if (x == lastQuery.x && y == lastQuery.y) return nearestPoint;
    Vec2 nearest{0.0f, 0.0f};
    if (!GetClosestOutlinePoint(Vec2{x, y}, nearest, FLT_MAX)) {
        // No outline: the nearest point of the box keeps the sound at a defined place.
        nearest = Vec2{AudioVolumeLocal::Clamp(x, boxMin.x, boxMax.x), AudioVolumeLocal::Clamp(y, boxMin.y, boxMax.y)};
    }
    nearestPoint = nearest;
    lastQuery = Vec2{x, y};
    return nearestPoint;
}

void CAudioTrigger::UpdateListener(CAudioVolume& volume, const Vec3& listener) {
    using namespace AudioVolumeLocal;
    const bool inOuter = InBox(listener, volume.outerMin, volume.outerMax);
    const bool inInner = ContainsPoint(listener);
    bool start = false, stop = false;
    // Sounds start and stop only on the update where the listener crosses the outer box, not on
    // every update inside or outside it.
    if (inOuter != volume.wasInOuter) {
        start = inOuter;
        stop = !inOuter;
        volume.wasInOuter = inOuter;
    }
    // Sounds added while the listener already stands in the outer box would miss the crossing, so
    // the flag starts them here. Play then runs for the whole list, not just the new sounds.
    if (volume.soundsChanged) {
        volume.soundsChanged = false;
        if (inOuter) start = true;
    }
    // The current reverb must be read before the requests below, or the volume would save its own
    // reverb as the previous one. An empty saved name means nothing has been captured yet;
    // SetReverb empties it to ask for a new capture.
    if (inInner && volume.restorePreviousReverb && volume.savedReverbName.IsEmpty() && g_soundEngine)
        volume.savedReverbValue = g_soundEngine->GetCurrentReverb(volume.savedReverbName);
    if (volume.reverbChanged) {
        if (inInner && !volume.reverbName.IsEmpty() && g_soundEngine)
            g_soundEngine->RequestReverb(volume.reverbName, volume.reverbValue);
        volume.reverbChanged = false;
    }
    if (inInner != volume.wasInInner && !volume.reverbName.IsEmpty() && g_soundEngine) {
        if (inInner)
            g_soundEngine->RequestReverb(volume.reverbName, volume.reverbValue);
        else if (volume.restorePreviousReverb)
            g_soundEngine->RequestReverb(volume.savedReverbName, volume.savedReverbValue);
    }
    volume.wasInInner = inInner;

    Vec3 nearest = listener;
    if (!inInner && inOuter) {
        // Above or below the outline, within half the sound range, the sound sits straight under
        // or over the listener on the box's top or bottom. With a range of 10 and a box from z 0
        // to 4, a listener at z 7 hears it from z 4 at the same x and y.
        const float margin = 0.5f * volume.maxSoundRange;
        const bool overOrUnder = listener.x >= boxMin.x && listener.x <= boxMax.x && listener.y >= boxMin.y &&
                                 listener.y <= boxMax.y && listener.z >= boxMin.z - margin &&
                                 listener.z <= boxMax.z + margin && IsInsideOutline(listener.x, listener.y);
        if (overOrUnder) {
            nearest = Vec3{listener.x, listener.y, listener.z < boxMin.z ? boxMin.z : boxMax.z};
        } else {
            const Vec2 n = GetNearestOutlinePoint(listener.x, listener.y);
            nearest = Vec3{n.x, n.y, Clamp(listener.z, boxMin.z, boxMax.z)};
        }
    }
    // Each sound is placed before Play, so it starts from the right position. Outside the outer
    // box it keeps its last position.
    for (CSoundInstance* sound : volume.sounds) {
        if (inInner) {
            sound->position = listener;
            sound->UpdatePosition3D();
        } else if (inOuter) {
            sound->SetPosition(nearest);
        }
        if (start) sound->Play();
        if (stop) {
            sound->halted = true;
            if (sound->IsValid()) g_soundEngine->m_eventSystem->EventStop(sound->event, false);
        }
    }
}

// The inverted box contains no point, so a volume without points or sounds cannot start until
// GrowOuterBox has set real bounds.
CAudioVolume::CAudioVolume() : outerMin{FLT_MAX, FLT_MAX, FLT_MAX}, outerMax{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

CAudioVolume* CAudioVolume::Create(float height) {
    CAudioVolume* volume = new CAudioVolume();
    // The class's operator new is noexcept, so a failed allocation gives null here and does not
    // throw. The trigger may be null for the same reason, which is why later methods test it.
    if (!volume) return nullptr;
    volume->trigger = new CAudioTrigger();
    if (volume->trigger) volume->trigger->SetHeight(height);
    if (g_soundEngine) g_soundEngine->m_audioVolumes.Add(volume);
    return volume;
}

void CAudioVolume::Destroy(CAudioVolume* volume) {
    if (!volume) return;
    if (g_soundEngine) g_soundEngine->m_audioVolumes.Remove(volume);
    volume->RemoveAllSounds();
    delete volume->trigger;
    volume->trigger = nullptr;
    if (volume->wasInInner && g_soundEngine) g_soundEngine->RequestReverb(String(), 0);
    volume->reverbName = String();
    volume->savedReverbName = String();
    volume->sounds = TDynArray<CSoundInstance*, TaggedAllocator<MEMTAG_DYNARRAY>>();
    delete volume;
}

bool CAudioVolume::IsInside(CAudioVolume* volume, float x, float y, float z) {
    return volume && volume->trigger && volume->trigger->ContainsPoint(Vec3{x, y, z});
}

// The outer box is computed from the trigger's box, not from its own old bounds, so repeated calls
// do not add up. The trigger must not be null; both callers test it.
void CAudioVolume::GrowOuterBox(float margin) {
    outerMin = Vec3{trigger->boxMin.x - margin, trigger->boxMin.y - margin, trigger->boxMin.z - margin};
    outerMax = Vec3{trigger->boxMax.x + margin, trigger->boxMax.y + margin, trigger->boxMax.z + margin};
}

void CAudioVolume::AddPoint(float x, float y, float z) {
    if (!trigger) return;
    trigger->AddPoint(Vec3{x, y, z});
    GrowOuterBox(maxSoundRange);
}

void CAudioVolume::AddSound(CSoundInstance* instance) {
    if (!instance) return;
    sounds.Add(instance);
    // The range only grows, from its initial 10. A sound reaching 30 raises it to 30 and sets the
    // outer box 36 beyond the area; one reaching 8 changes nothing.
    if (instance->properties.fRolloffRange > maxSoundRange) {
        maxSoundRange = instance->properties.fRolloffRange;
        if (trigger) GrowOuterBox(1.2f * maxSoundRange);
    }
    soundsChanged = true;
}

void CAudioVolume::RemoveAllSounds() {
    // The list is emptied first: releasing an instance takes it out of every volume's list.
    const TDynArray<CSoundInstance*, TaggedAllocator<MEMTAG_DYNARRAY>> owned = sounds;
    sounds.Clear();
    for (CSoundInstance* sound : owned) ReleaseSoundInstance(sound);
}

// Nothing is requested here: reverbChanged makes the next UpdateListener request the reverb if the
// listener is inside.
void CAudioVolume::SetReverb(const char* name, int32_t room, bool restorePrevious) {
    reverbName = String(name);
    reverbValue = room;
    restorePreviousReverb = restorePrevious;
    savedReverbName = String();
    reverbChanged = true;
}

void CAudioVolume::SetVolume(float value) {
    for (CSoundInstance* sound : sounds) {
        sound->volume = value;
        sound->ApplyVolume();
    }
}

void CAudioVolume::Restart() {
    for (CSoundInstance* sound : sounds) sound->Play();
}
