// CAudioVolume: a scripted area with its own ambience and reverb; CAudioTrigger: its shape and listener test.
#pragma once

#include <cstdint>

#include "ai_triggers/Trigger.h"
#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"

class CSoundInstance;
class CAudioVolume;

// The area of an audio volume. It caches the last nearest-point answer by the exact query point.
class CAudioTrigger : public CTrigger {
public:
    CAudioTrigger();
    // The nearest point of the outline to (x, y), without a distance bound; with an empty outline the
    // nearest point of the box. The listener's test of the volume that owns it.
    Vec2 GetNearestOutlinePoint(float x, float y);
    void UpdateListener(CAudioVolume& volume, const Vec3& listener);

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    Vec2 nearestPoint;
    Vec2 lastQuery;
};

// While the listener is in the area the sounds play at the listener; in the outer box (the area grown by
// the sounds' reach) they play from the area's nearest point; entering the outer box starts them, leaving it
// stops them. Entering the area requests its reverb, leaving restores the saved one when asked. The volume
// owns its sounds and its trigger; the engine lists every volume in m_audioVolumes from Create to Destroy
// (or to its shutdown). Scripts hold volumes by handle, so a destroyed one reads as null.
class CAudioVolume : public CScriptHandleTarget {
public:
    // A new volume with a trigger of that height, registered with the engine (null without one).
    static CAudioVolume* Create(float height);
    // Unregisters, clears and frees the volume; null does nothing.
    static void Destroy(CAudioVolume* volume);
    static bool IsInside(CAudioVolume* volume, float x, float y, float z);

    void AddPoint(float x, float y, float z);
    // Null is ignored; the instance belongs to the volume from now on.
    void AddSound(CSoundInstance* instance);
    void RemoveAllSounds();
    void SetReverb(const char* name, int32_t room, bool restorePrevious);
    void SetVolume(float value);
    void Restart();

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    TDynArray<CSoundInstance*, TaggedAllocator<MEMTAG_DYNARRAY>> sounds;
    CAudioTrigger* trigger = nullptr;
    Vec3 outerMin;
    Vec3 outerMax;
    float maxSoundRange = 10.0f;
    bool wasInOuter = false;
    bool wasInInner = false;
    bool soundsChanged = false;
    bool reverbChanged = false;
    bool restorePreviousReverb = false;
    String reverbName;
    String savedReverbName;
    int32_t savedReverbValue = -10000;
    int32_t reverbValue = 0;

private:
    CAudioVolume();
    ~CAudioVolume() = default;
    // The trigger's box grown by `margin` on every side.
    void GrowOuterBox(float margin);
};
