// The sound layer's inner records: handle tables, the project model, playbacks and decoded samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio/NullOutput.h"
#include "platform/audio/SoundSystem.h"

namespace audio {

// Handle layout: slot in bits 0-15, generation (1..0x7FFF) in bits 16-30; bit 31 marks an event handle
// that names the definition (information handle) rather than a playback.
constexpr uint32_t kHandleSlotMask = 0xFFFFu;
constexpr uint32_t kHandleDefinitionBit = 0x80000000u;

template <class T>
class SlotTable {
public:
    // Takes the object only on success; 0 when every slot is in use.
    uint32_t Add(std::unique_ptr<T>&& object) {
        uint32_t slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            if (entries.size() > kHandleSlotMask) return 0;
            slot = static_cast<uint32_t>(entries.size());
            entries.emplace_back();
        }
        Entry& entry = entries[slot];
        entry.generation = static_cast<uint16_t>(entry.generation % 0x7FFF + 1);
        entry.object = std::move(object);
        return slot | (static_cast<uint32_t>(entry.generation) << 16);
    }
    bool HasRoom(size_t count) const { return freeSlots.size() + (kHandleSlotMask + 1 - entries.size()) >= count; }
    T* Find(uint32_t handle) const {
        const uint32_t slot = handle & kHandleSlotMask;
        if (handle == 0 || slot >= entries.size()) return nullptr;
        const Entry& entry = entries[slot];
        if (!entry.object || entry.generation != (handle >> 16)) return nullptr;
        return entry.object.get();
    }
    // A new generation for a live slot: every earlier handle of it goes stale.
    uint32_t Reissue(uint32_t handle) {
        const uint32_t slot = handle & kHandleSlotMask;
        Entry& entry = entries[slot];
        entry.generation = static_cast<uint16_t>(entry.generation % 0x7FFF + 1);
        return slot | (static_cast<uint32_t>(entry.generation) << 16);
    }
    void Remove(uint32_t handle) {
        if (!Find(handle)) return;
        const uint32_t slot = handle & kHandleSlotMask;
        entries[slot].object.reset();
        freeSlots.push_back(slot);
    }

private:
    struct Entry {
        std::unique_ptr<T> object;
        uint16_t generation = 0;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> freeSlots;
};

struct AudioCategory {
    std::string name;
    AudioCategory* parent = nullptr;
    float volume = 1.0f;
    bool paused = false;
    uint32_t handle = 0;
};

// A sample file decoded (or, for streams, opened) on demand through the file hooks.
struct AudioSample {
    std::string path;
    bool stream = false;
    bool decoded = false;
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    float* pcm = nullptr;  // from the memory hooks; null for streams
    uint32_t LengthMs() const { return rate > 0 ? static_cast<uint32_t>(frames * 1000 / rate) : 0; }
};

struct AudioProject;
struct AudioGroup;
struct AudioEventDef;

struct AudioSoundDef {
    std::string file;  // as written in the project
    float weight = 1.0f;
    std::vector<uint32_t> markersMs;
    AudioEventDef* event = nullptr;
    uint32_t handle = 0;
};

struct AudioParameterDef {
    std::string name;
    float minimum = 0.0f, maximum = 1.0f, value = 0.0f;
};

enum class AudioStealMode { Oldest, Quietest, JustFail };

struct AudioPlayback;

struct AudioEventDef {
    std::string name;
    std::string path;  // project/group/.../event
    AudioProject* project = nullptr;
    AudioGroup* group = nullptr;
    AudioCategory* category = nullptr;
    bool is3d = false;
    float volume = 1.0f, pitch = 0.0f;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    bool linearRolloff = false;
    float dopplerScale = 1.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    int maxPlaybacks = 1;
    AudioStealMode steal = AudioStealMode::Oldest;
    bool loop = false, stream = false;
    float fadeOutSeconds = 0.0f;
    std::vector<AudioSoundDef*> sounds;  // owned by the sound table
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<AudioParameterDef> parameters;
    int projectId = 0;
    uint32_t handle = 0;              // definition handle (with kHandleDefinitionBit)
    std::vector<uint32_t> playbacks;  // playback handles, fixed count maxPlaybacks
    // A playback may need the update: set when one starts loading, plays, fades out or opens a stream; the
    // update clears it once every playback is free or ready without a stream, and skips the event until then.
    bool awake = false;
};

struct AudioGroup {
    std::string name;
    std::string path;  // group/... inside the project
    AudioProject* project = nullptr;
    AudioGroup* parent = nullptr;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<AudioEventDef*> events;
    uint32_t handle = 0;
};

struct AudioProject {
    std::string name;
    std::string file;
    std::string folder;                  // sample files are relative to it
    std::vector<AudioGroup*> groups;     // document order; owned by the group table
    std::vector<AudioEventDef*> events;  // by project id; owned by the definition table
    uint32_t handle = 0;
};

enum class AudioPhase { Free, Ready, Loading, Playing, Stopping };

// A file opened through the hooks, as libsndfile's virtual I/O sees it.
struct AudioHookedFile {
    const FileHooks* hooks = nullptr;
    void* handle = nullptr;
    void* user = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    // A stream reads ahead: the decoder asks for a few kilobytes every update, and each ask was a read of the
    // file. The buffer holds the bytes [aheadStart, aheadStart + aheadLength) of the file; the handle stands
    // at handlePosition, and a seek moves it only when the buffer is refilled elsewhere.
    bool readAhead = false;
    std::vector<uint8_t> ahead;
    uint32_t aheadStart = 0;
    uint32_t aheadLength = 0;
    uint32_t handlePosition = 0;
};

// The open decoder of a playing stream sound; the output pulls blocks from it as the playback advances.
struct AudioStreamReader {
    AudioHookedFile file;
    void* decoder = nullptr;  // SNDFILE
    int channels = 0;
    int rate = 0;
    int64_t frame = 0;       // next frame the decoder gives
    int64_t framesRead = 0;  // frames read since the start, for the output's record
    std::vector<float> block;
    ~AudioStreamReader();
};

struct AudioPlayback {
    AudioEventDef* def = nullptr;
    AudioPhase phase = AudioPhase::Free;
    uint32_t handle = 0;
    int loadUpdatesLeft = 0;
    AudioSoundDef* sound = nullptr;
    AudioSample* sample = nullptr;
    double position = 0.0;  // seconds into the sound
    double runTime = 0.0;   // seconds since start (sound-less events)
    float volume = 1.0f;
    float pitch = 0.0f;
    bool paused = false;
    Vector3 position3d, velocity, orientation;
    bool hasOrientation = false;
    float occlusionDirect = 0.0f, occlusionReverb = 0.0f;
    float distanceScale = 1.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    float fadeLeft = 0.0f;
    uint64_t startSerial = 0;
    float audibility = 0.0f;
    ChannelReverbProperties reverbSend;
    bool hasSpeakerLevels = false;
    float speakerLevels[8][8] = {};
    std::vector<float> parameterValues;
    bool virtualVoice = false;
    uint32_t seekSerial = 0;  // bumped by a start and a set position, so the output knows to seek
    std::unique_ptr<AudioStreamReader> stream;
};

struct AudioParameterRef {
    uint32_t playback = 0;
    int index = 0;
};

struct AudioPushStream {
    int channels = 0;
    int rate = 0;
    uint32_t outputStream = 0;  // the output's own id of the stream
};

// Runs use(object) for a handle that resolved, else answers `missing`. The four-argument form also needs an out
// pointer: a null one answers RESULT_INVALID_PARAM, checked after the handle so that a bad handle reports first.
template <class T, class Use>
Result UseResolved(T* found, Result missing, Use&& use) {
    return found ? use(*found) : missing;
}

template <class T, class Use>
Result UseResolved(T* found, Result missing, const void* requiredOut, Use&& use) {
    if (!found) return missing;
    if (!requiredOut) return RESULT_INVALID_PARAM;
    return use(*found);
}

struct SoundSystemState {
    explicit SoundSystemState(SoundSystem* owner) : self(owner) {}

    SoundSystem* self;
    std::shared_ptr<Output> output;
    bool initialized = false;
    int voiceCount = 0;
    uint32_t initFlags = 0;
    int speakerMode = SPEAKER_STEREO;
    FileHooks fileHooks;
    std::string lastError;

    bool manualClock = false;
    double manualNow = 0.0;
    double lastUpdate = -1.0;
    // The voices of an update, kept so an update allocates no list of its own.
    std::vector<AudioPlayback*> updateVoices;
    // The records an update hands the output, written over by the next update (their strings keep their room).
    std::vector<VoiceRecord> renderedVoices;
    std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
    int nonBlockingUpdates = 1;
    uint64_t startSerial = 0;
    uint32_t randomState = 1;

    SlotTable<AudioProject> projects;
    std::vector<AudioProject*> projectOrder;
    SlotTable<AudioGroup> groups;
    SlotTable<AudioCategory> categories;
    std::vector<AudioCategory*> categoryOrder;  // [0] is master
    SlotTable<AudioEventDef> definitions;
    SlotTable<AudioPlayback> playbacks;
    SlotTable<AudioSoundDef> sounds;
    SlotTable<AudioParameterRef> parameters;
    SlotTable<AudioPushStream> pushStreams;
    std::vector<std::pair<std::string, ReverbProperties>> reverbPresets;
    ReverbProperties globalReverb;
    std::map<std::string, std::unique_ptr<AudioSample>> samples;    // by SampleKey
    std::map<std::pair<uint32_t, int>, uint32_t> parameterHandles;  // (playback, index) -> handle

    Vector3 listenerPosition, listenerVelocity;
    Vector3 listenerForward{0.0f, 0.0f, 1.0f};
    Vector3 listenerUp{0.0f, 1.0f, 0.0f};

    // Shared helpers (SoundSystem*.cpp).
    double Now() const;
    Result Fail(Result result, const std::string& text);
    AudioCategory* AddCategory(const std::string& name, AudioCategory* parent);
    AudioCategory* FindCategory(std::string_view name) const;
    AudioProject* FindProjectByName(const std::string& name) const;
    Result LoadProject(const char* path, ProjectHandle* project);
    void ReleaseProject(AudioProject* project);
    // The chosen output, made on first need.
    Output& EnsureOutput();
    Result ReadWholeFile(const std::string& path, std::string* bytes);
    static std::string SamplePath(const AudioSoundDef& sound);
    static std::string SampleKey(const AudioSoundDef& sound);
    Result PrepareSample(AudioSoundDef* sound, AudioSample** sample);
    void FreeSample(AudioSample* sample);
    Result OpenStream(AudioPlayback& playback);
    // Reads (or, for a virtual voice, seeks) the stream up to the playback's position.
    void PumpStream(AudioPlayback& playback, bool rendered);
    AudioPlayback* FindPlayback(EventHandle event) const;
    AudioEventDef* FindEventDef(EventHandle event) const;
    float ComputeAudibility(const AudioPlayback& playback) const;
    Vector3 ToListenerSpace(const Vector3& position) const;
    uint32_t NextRandom();
    void StopPlayback(AudioPlayback& playback);
    // A sounding playback with a sample: the one channel of its channel group.
    AudioPlayback* FindChannel(uint32_t handle) const;
    // The playback a parameter handle belongs to, with the parameter's index in it.
    AudioPlayback* FindParameter(ParameterHandle parameter, size_t* index) const;

    // One lookup per handle kind for the accessors: WithX(handle, [requiredOut,] use) as in UseResolved, with
    // RESULT_INVALID_HANDLE for a handle that names nothing.
    template <class... Args>
    Result WithProject(ProjectHandle handle, Args&&... args) {
        return UseResolved(projects.Find(static_cast<uint32_t>(handle)), RESULT_INVALID_HANDLE,
                           std::forward<Args>(args)...);
    }
    template <class... Args>
    Result WithGroup(GroupHandle handle, Args&&... args) {
        return UseResolved(groups.Find(static_cast<uint32_t>(handle)), RESULT_INVALID_HANDLE,
                           std::forward<Args>(args)...);
    }
    template <class... Args>
    Result WithCategory(CategoryHandle handle, Args&&... args) {
        return UseResolved(categories.Find(static_cast<uint32_t>(handle)), RESULT_INVALID_HANDLE,
                           std::forward<Args>(args)...);
    }
    template <class... Args>
    Result WithSound(SoundHandle handle, Args&&... args) {
        return UseResolved(sounds.Find(static_cast<uint32_t>(handle)), RESULT_INVALID_HANDLE,
                           std::forward<Args>(args)...);
    }
    // The definition behind an information handle or a playback.
    template <class... Args>
    Result WithEventDef(EventHandle handle, Args&&... args) {
        return UseResolved(FindEventDef(handle), RESULT_INVALID_HANDLE, std::forward<Args>(args)...);
    }
    // For the calls that change a playback: an information handle answers RESULT_INFO_ONLY.
    template <class... Args>
    Result WithPlayback(EventHandle handle, Args&&... args) {
        AudioPlayback* found = FindPlayback(handle);
        const Result missing = !found && FindEventDef(handle) ? RESULT_INFO_ONLY : RESULT_INVALID_HANDLE;
        return UseResolved(found, missing, std::forward<Args>(args)...);
    }
    // An event's channel group is named by its playback's handle.
    template <class... Args>
    Result WithChannelGroup(ChannelGroupHandle handle, Args&&... args) {
        return UseResolved(FindPlayback(static_cast<EventHandle>(handle)), RESULT_INVALID_HANDLE,
                           std::forward<Args>(args)...);
    }
    template <class... Args>
    Result WithChannel(ChannelHandle handle, Args&&... args) {
        return UseResolved(FindChannel(static_cast<uint32_t>(handle)), RESULT_INVALID_HANDLE,
                           std::forward<Args>(args)...);
    }
};

}  // namespace audio
