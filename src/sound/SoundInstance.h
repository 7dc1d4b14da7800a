// CSoundInstance: one playable sound of the game - a named event with its place, volume, pitch and duckings.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "platform/audio/AudioTypes.h"

class CSoundDucking;

// Every live instance is in the engine's instance list from construction until Release. Main thread only.
class CSoundInstance {
public:
    // The initial values; registers with g_soundEngine when there is one.
    CSoundInstance();
    CSoundInstance(const CSoundInstance&) = delete;
    CSoundInstance& operator=(const CSoundInstance&) = delete;

    // The handle is set, the state query succeeds and has no error bit.
    bool IsValid() const;
    // Stops the event (with its fade-out), forgets it and the attached entity, frees the duckings.
    void StopAndDetach();
    // StopAndDetach, leaves the managed list and the engine's instance list; the block itself stays.
    void Release();

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_SOUND); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    Vec3 previousPosition{0.0f, 0.0f, 0.0f};
    Vec4 orientation{1.0f, 0.0f, 0.0f, 0.0f};
    TDynArray<CSoundDucking*, TaggedAllocator<MEMTAG_SOUND>> duckings;
    audio::EventHandle event = audio::EventHandle::Null;
    String eventName;
    String categoryName;
    float volume = 1.0f;
    float pitch = 0.0f;
    float startTime = -1.0f;
    float occludable = 0.0f;
    float occlusion = 0.0f;
    float nextOcclusionTest = -1.0f;
    float occlusionTarget = -1.0f;
    int32_t entityId = 0;
    float dopplerPitch = 0.0f;
    float dopplerScale = 1.0f;
    bool fireAndForget = false;
    bool managed = false;
    bool nonBlocking = false;
    bool loadPending = false;
    bool farExplosion = false;
    float fadeTarget = 0.0f;
    float fadeRate = 0.0f;
    float listenerDistance = -1.0f;
    uint32_t maxPlaybacks = 0;
    int32_t propertyMode = -1;
    float coneInside = -1.0f;
    float coneOutside = -1.0f;
    float coneOutsideVolume = -1.0f;
    float rolloffRange = -1.0f;
    uint32_t mode = 0;
    bool halted = true;
};

// Release, then the block goes back to the allocator.
void ReleaseSoundInstance(CSoundInstance* instance);
