// CSoundInstance: one playable sound of the game - a named event with its place, volume, pitch and duckings.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"
#include "platform/audio/AudioTypes.h"
#include "sound/SoundInstanceProperties.h"

class CSoundDucking;

// Every live instance is in the engine's instance list from construction until Release. Main thread only.
class CSoundInstance : public CScriptHandleTarget {
public:
    // The initial values; registers with g_soundEngine when there is one.
    CSoundInstance();
    CSoundInstance(const CSoundInstance&) = delete;
    CSoundInstance& operator=(const CSoundInstance&) = delete;

    // The handle is set, the state query succeeds and has no error bit.
    bool IsValid() const;
    // Binds to the event at path ("project/group/.../event"); false (nothing bound) when refused.
    bool BindEvent(const char* path);
    // Fetches a playback of eventName (non-blocking when nonBlocking); false on failure.
    bool CreateEvent();
    // Starts the event with the stored values; false when nothing started (a managed instance out of range
    // answers true without starting).
    bool Play();
    bool Stop();
    bool StopImmediately();
    bool Pause(bool paused);
    bool IsPlaying(bool requireChannels) const;
    void SetVolume(float value);
    float GetVolume() const { return volume; }
    bool ApplyVolume();
    // seconds <= 0 cancels a running fade and keeps the volume.
    void SetVolumeInTime(float target, float seconds);
    void SetPitch(float value);
    bool ApplyPitch();
    bool SetParam(const char* name, float value);
    bool SetPosition(const Vec3& p);
    bool UpdatePosition3D();
    bool SetOrientation(float q0, float q1, float q2, float q3);
    bool ApplyOrientation();
    bool GetSoundProperties(CSoundInstanceProperties& out);
    bool SetSoundProperties(CSoundInstanceProperties& record);
    bool SetRolloffRange(float range);
    void SetEntity(int32_t id);
    // Fraction of the current sound played; 0 when stopped or without an answer.
    float GetPlaybackPosition();
    bool SetPlaybackPosition(float fraction);
    bool ApplyOcclusion();
    void SetOccludable(float weight) { occludable = weight; }
    bool GetAudibility(float& out) const;
    // True when every ducking of the instance is idle.
    bool IsFinishedDucking() const;
    // Entity following and the volume fade.
    void Update(float dt);
    void UpdateDoppler(const Vec3& listener, float dt);
    // Moves the occlusion toward its target by ray tests (the frame update's occlusion pass).
    void UpdateOcclusion(float dt);
    // The layer's handle as a script integer.
    uint32_t GetId() const { return uint32_t(event); }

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
    // A pause ducking the engine made itself: once stopped it goes to the fire-and-forget sweep.
    bool engineDucking = false;
    float fadeTarget = 0.0f;
    float fadeRate = 0.0f;
    float listenerDistance = -1.0f;
    uint32_t maxPlaybacks = 0;
    CSoundInstanceProperties properties;
    uint32_t mode = 0;
    bool halted = true;
};

// Release, then the block goes back to the allocator.
void ReleaseSoundInstance(CSoundInstance* instance);
// A new instance bound to name and placed at (x, y, z), or null (a failed bind frees it). Without an engine
// nothing binds.
CSoundInstance* SoundInstanceInit(const char* name, float x, float y, float z);
