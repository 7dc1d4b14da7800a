// CSoundEngine: the client of the sound event system (projects, categories, music, ducking, the listener).
#pragma once

// The application object creates the engine at start-up and deletes it at shutdown and on a sound restart;
// `g_soundEngine` is null in between. A script object of the class carries a record of its own that is
// built and destroyed without Init: every operation does nothing (or answers false) while the event system
// (`m_eventSystem`) is null. Main thread only; the event system calls the file and memory hooks
// (SoundHooks.h) from its own threads.

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "platform/audio/SoundSystem.h"

class CSoundInstance;
class CSoundBank;
class CSoundDucking;
class CSoundMusicPlayer;
class CAudioVolume;

// The engine's maps are String-keyed under memory tag 32.
template <typename V>
using TSoundMap = TMap<String, V, TaggedAllocator<MEMTAG_SOUND>>;
template <typename V>
using TSoundMapIterator = TMapIterator<String, V, TaggedAllocator<MEMTAG_SOUND>>;
using TSoundDuckingList = TDynArray<CSoundDucking*, TaggedAllocator<MEMTAG_SOUND>>;
using TSoundInstanceList = TDynArray<CSoundInstance*, TaggedAllocator<MEMTAG_SOUND>>;

// The list records the ducking and managed maps point to are counted under the list tag; their buffers under
// the sound tag. Null when memory runs out.
template <typename List>
List* NewSoundList() {
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(List)), MEMTAG_DYNARRAY);
    return block ? new (block) List() : nullptr;
}
template <typename List>
void DeleteSoundList(List* list) {
    if (!list) return;
    list->~List();
    g_memoryManager->Free(list);
}

// The version of the event system the engine was written against; older ones are refused.
constexpr uint32_t kSoundMinimumVersion = 0x43603;
// `m_speakerMode` before a driver reported its mode.
constexpr int32_t kSoundSpeakerModeUnknown = 9;
// `m_reverbPending` when no reverb request waits.
constexpr const char* kSoundNoReverbRequest = "*empty*";

// The occlusion rays: the closest hit between two points of what blocks sound; false when nothing is in the
// way. Until the world reaches its physics world the default finds nothing; tests install walls.
using SoundRayCast = bool (*)(const Vec3& from, const Vec3& to, Vec3& hit);
// Null restores the default.
void SetSoundRayCast(SoundRayCast cast);

// The game clock (it stops while the game is paused) and the real frame time that throttles, fades and
// Doppler read; the application installs them. An unset source reads 0.
struct SoundClock {
    float (*gameTime)() = nullptr;
    float (*realFrameTime)() = nullptr;
};
void SetSoundClock(const SoundClock& clock);
float SoundGameTime();
float SoundRealFrameTime();

class CSoundEngine {
public:
    CSoundEngine();
    // Shutdown, then the engine's own tables.
    ~CSoundEngine();

    // The engine record is counted under tag 0; the plain and no-throw forms both answer null when memory runs
    // out, and a block allocated elsewhere can still hold one.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* address);
    static void operator delete(void*, void*) noexcept {}
    CSoundEngine(const CSoundEngine&) = delete;
    CSoundEngine& operator=(const CSoundEngine&) = delete;

    // Keeps the pause-ducking event running while paused and updates the category volumes. A null engine
    // does nothing.
    static void UpdatePauseDucking(CSoundEngine* engine, bool paused);

    // Starts the event system, its output and the global project; false when a step failed (the engine
    // then keeps what it created and stays silent).
    bool Init();
    // The frame step, in this order: the master volume, the instance sweep, the listener at the camera
    // (rotation stored scalar first), the audio volumes, ducking, the reverb blend, occlusion, the managed
    // events, a pending reverb request, the music, then the event system's own update. dt is the real frame time.
    // Nothing without the event system.
    void Update(float dt, const Vec4& rotation, const Vec3& position);
    // Stops the music, releases the instances, the rules, the banks and the event system; true.
    bool Shutdown();
    // The localisation key of the driver's speaker mode; false (out untouched) without the event system.
    bool GetSpeakerModeLabel(String& label) const;

    // The instance registry (the instances' constructor and Release call these).
    void RegisterInstance(CSoundInstance* instance);
    void UnregisterInstance(CSoundInstance* instance);

    // --- Playback by event name. ---
    // The largest start time over the instances bound to name; -1 when none started.
    float GetLastStartTime(const String& name) const;
    // A started fire-and-forget instance the engine owns until the sweep frees it, or null. justFail refuses
    // when every playback of the event is busy. position may be null.
    CSoundInstance* PlayAndForget(const char* path, const Vec3* position, bool justFail);
    // The frame's instance sweep: pending non-blocking starts, the release of finished fire-and-forget
    // instances (in the order found), per-instance updates for the others.
    void UpdateInstances(float dt);
    // Starts and stops distance-managed events by distance and their playback limit.
    void UpdateManagedInstances();
    bool IsPlayingSoundByName(const char* path, bool countPending);
    bool IsPlayingAnySubStringInSoundName(const char* text);
    bool StopSoundByName(const char* path);
    void StopAllSounds(bool immediate);
    void StopAllSoundsExceptGUI(bool immediate);
    // By the layer's handle (CSoundInstance::GetId); stale or forged ids answer false and stop nothing.
    bool IsPlayingById(uint32_t id);
    bool StopSoundById(uint32_t id);

    // --- Projects and banks. ---
    // Start-up loading: the global project, its ducking rules and the category tables.
    bool LoadProjects();
    bool LoadSoundBank(bool loadSamples, String path);
    // True only when the bank is unloaded.
    bool ReleaseSoundBank(String path);
    // Stops every instance and reads every bank but the music's again from disk, with its samples.
    void ReloadBanks();
    // An empty group loads every group of the project.
    bool LoadEventGroup(const char* project, const char* group);
    bool ReleaseEventGroup(const char* project, const char* group);

    // --- Editor lists (appended, never cleared). ---
    bool ListEvents(TDynArray<String>& names);
    bool GetReverbPresetNames(TDynArray<String>& names);

    // --- Categories and ducking. ---
    // Stores the script factor (clamped to 0..1) of a category found at load time; false for others.
    bool SetCategoryVolume(const char* category, float volume);
    // A rule lowering `ducked` to the linear level while `trigger` is audible (2 s attack and release, 1 s
    // hold); the same pair twice gives two rules.
    void AddCategoryCategoryDucking(const char* ducked, const char* trigger, float level);
    // Every rule of the trigger, also those loaded from the project.
    void RemoveCategoryCategoryDucking(const char* trigger);
    // Lowers the category's duck factor to `factor` when that is smaller.
    void ApplyCategoryDuck(const String& category, float factor);
    // The frame's ducking pass: audible categories, the global and per-instance rules, category volumes.
    void UpdateCategoryDucking(float dt);
    void UpdateInstanceDucking(CSoundInstance* instance, float dt);
    // "s_sound_volume" to the master category when it changed.
    void UpdateMasterVolume();
    // Pauses or resumes every category but "music" and "gui".
    void SetCategoriesPaused(bool paused);
    bool GetPaused() const { return m_categoriesPaused; }

    // 0 stops the pause ducking and resumes; 1 stops every instance and ducks; 2 re-applies the volumes and
    // ducks; 3 starts the movie ducking.
    void SetPauseState(int32_t state);
    // Pauses or resumes the "music" category and, when asked, "gui".
    void SetMusicPaused(bool paused, bool alsoGui);
    // Pauses or resumes the "gui" category.
    void SetGuiPaused(bool paused);
    // True while any instance of the credits music ("music/music/credits") exists.
    bool IsCreditsMusicPlaying() const;

    // Every registered volume's listener test with the current listener position, in list order.
    void UpdateAudioVolumes();

    // --- Occlusion and reverb. ---
    // Moves the occlusion of every weighted instance playing with active channels.
    void UpdateOcclusion(float dt);
    // An audio volume's request; an empty name (reverb off, room -10000) never replaces a preset requested
    // in the same frame.
    void RequestReverb(const String& name, int32_t room);
    // Starts a one-second blend to the pending request; false without one or for an unknown preset.
    bool ApplyPendingReverb();
    void UpdateReverbBlend(float dt);
    // The current preset's name; returns its room level.
    int32_t GetCurrentReverb(String& name) const;

    // --- Music. ---
    // Chooses the music event (fetched non-blocking, paused); the same name keeps what plays.
    bool InitMusic(const char* name);
    // Asks for a start at `seconds` into the stream; false while it plays.
    bool StartMusic(float seconds);
    // Fades each stem with a level of 0 or more to it over `seconds` (at once for 0 or less).
    bool SetMusicLevel(float stem0, float stem1, float stem2, float stem3, float seconds);
    // Milliseconds played; -1 before the channel is known, 0 when the query fails.
    int32_t MusicGetPlaybackPosition();
    // Seconds of the marker; -1 when missing.
    float GetMarker(int32_t index);
    // Stops the music at once; the name stays.
    void ReleaseMusic();

    audio::SoundSystem* m_eventSystem = nullptr;
    CSoundMusicPlayer* m_music = nullptr;
    Vec3 m_listenerPos{0.0f, 0.0f, 0.0f};
    TSoundMap<TSoundInstanceList*> m_managedEvents;
    TSoundMap<int32_t> m_audibleCount;
    TSoundMap<float> m_lastAudibleStart;
    TSoundInstanceList m_instances;
    TSoundMap<CSoundBank*> m_banks;
    TDynArray<CAudioVolume*, TaggedAllocator<MEMTAG_SOUND>> m_audioVolumes;
    float m_masterVolume = -1.0f;
    TSoundMap<float> m_categoryDuck;
    TSoundMap<float> m_categoryVolume;
    // The categories of the two maps above as the ducking pass walks them each update: the entries' values
    // in place and the category's handle, so an update looks nothing up by name. Made with the maps.
    struct SCategorySlot {
        const String* name = nullptr;
        float* duck = nullptr;
        const float* volume = nullptr;
        audio::CategoryHandle handle = audio::CategoryHandle::Null;
        bool music = false;
    };
    TDynArray<SCategorySlot, TaggedAllocator<MEMTAG_SOUND>> m_categorySlots;
    TSoundMap<TSoundDuckingList*> m_duckingRules;
    audio::ReverbProperties m_reverbTarget;
    audio::ReverbProperties m_reverbFrom;
    audio::ReverbProperties m_reverbCurrent;
    float m_reverbBlend = 0.0f;
    String m_reverbName;
    String m_reverbPending;
    int32_t m_reverbRoom = 0;
    int32_t m_speakerMode = kSoundSpeakerModeUnknown;
    int32_t m_pauseState = 0;
    bool m_categoriesPaused = false;
    Vec3 m_prevListenerPos{0.0f, 0.0f, 0.0f};

private:
    bool InitOutput(audio::SoundSystem* system);
    // Stops every instance of the event; the engine's own pause duckings go to the sweep.
    void StopEngineDucking(const char* path);
    // UpdatePauseDucking on this engine.
    void PauseDucking(bool paused);
    void LoadDuckingRules();
    void LoadCategoryTables();
};

extern CSoundEngine* g_soundEngine;
