// SoundSystem: the engine's sound-event layer - projects of events, groups and categories, playbacks with
// their channels and sounds, the 3-D listener, reverb presets and the output.
#pragma once
//
// Sounds are designed as events in project files (docs/sound-project.md). Fetching an event by its full path
// ("project/group/.../event") hands out one of its playbacks; starting, stopping and 3-D placement work on
// that playback. Event behaviour lives here and is the same for every output; an output only renders the
// voices an Update hands it. Every call returns a Result; a stale or forged handle fails with
// RESULT_INVALID_HANDLE and changes nothing. Update advances playbacks by the time its clock measured since
// the previous Update (a real monotonic clock unless UseManualClock was called).
//
// One thread drives a system; the file and memory hooks may be called from inside its calls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/NullOutput.h"
#include "platform/audio/Output.h"

namespace audio {

struct SoundSystemState;

// Routes the layer's large blocks through the hooks (null members fall back to malloc).
void SetMemoryHooks(const MemoryHooks& hooks);

// While set, every system appends its output set-up calls to the log as text ("SetSpeakerMode 2"), for tests
// of the code that drives the set-up; null stops it.
void SetSetupCallLog(std::vector<std::string>* log);

class SoundSystem {
public:
    // Never fails; the output is chosen at Init.
    static Result Create(SoundSystem** system);
    // Stops everything, frees every project and the system itself.
    Result Release();

    Result GetVersion(uint32_t* version) const;
    // The system's low-level face is the system itself.
    Result GetSystemObject(SoundSystem** system);
    // The output's own object (an Output); null before Init.
    Result GetOutputHandle(void** handle);
    // The output, counted, for those that play through it directly (the video); null before it is chosen.
    std::shared_ptr<Output> GetOutput();
    // The output when it is the null one, else null.
    NullOutput* GetNullOutput();
    // Plays through this output instead of the one the environment chooses; before Init.
    Result UseOutput(std::shared_ptr<Output> output);

    // --- Output set-up, before Init. ---
    Result GetNumDrivers(int* count);
    Result SetOutput(int outputType);
    Result GetDriverCaps(int driver, uint32_t* caps, int* speakerMode);
    Result GetDriverInfo(int driver, char* name, int nameLength);
    Result SetSpeakerMode(int mode);
    Result SetSoftwareChannels(int count);
    Result SetDSPBufferSize(uint32_t samples, int buffers);
    Result SetSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    // voices: how many of the most audible playbacks reach the output; the others run virtual.
    Result Init(int voices, uint32_t flags);
    Result SetAdvancedSettings(int maxMpegCodecs, int maxAdpcmCodecs, int eventQueueSize);
    // Null members restore the default hooks (the local file system).
    Result SetFileSystem(const FileHooks& hooks, int blockAlign);
    const std::string& GetLastErrorText() const;

    // --- Clock and update. ---
    void UseManualClock();
    void AdvanceManualClock(double seconds);
    // How many updates a non-blocking fetch stays loading (default 1).
    void SetNonBlockingLoadUpdates(int updates);
    Result Update();

    // --- Projects. ---
    Result Load(const char* path, ProjectHandle* project);
    Result GetProject(const char* name, ProjectHandle* project);
    Result ProjectRelease(ProjectHandle project);
    Result ProjectGetInfo(ProjectHandle project, const char** name);
    Result ProjectGetNumEvents(ProjectHandle project, int* count);
    Result ProjectGetEventByProjectID(ProjectHandle project, int id, uint32_t mode, EventHandle* event);
    Result ProjectGetNumGroups(ProjectHandle project, int* count);
    Result ProjectGetGroupByIndex(ProjectHandle project, int index, bool cacheEvents, GroupHandle* group);
    Result ProjectGetGroup(ProjectHandle project, const char* path, bool cacheEvents, GroupHandle* group);

    // --- Groups ("project/group/..." from the system, "group/..." from a project). ---
    Result GetGroup(const char* path, bool cacheEvents, GroupHandle* group);
    Result GroupGetInfo(GroupHandle group, const char** name);
    Result GroupGetParentGroup(GroupHandle group, GroupHandle* parent);
    Result GroupGetNumProperties(GroupHandle group, int* count);
    // User properties as text, in file order.
    Result GroupGetPropertyByIndex(GroupHandle group, int index, const char** value);
    Result GroupLoadEventData(GroupHandle group, int resource, int mode);
    // Stops the group's playbacks (or only event's) and drops their decoded samples.
    Result GroupFreeEventData(GroupHandle group, EventHandle event, bool waitUntilReady);

    // --- Categories (system-wide; "master" is the root). ---
    Result GetNumCategories(int* count);
    Result GetCategoryByIndex(int index, CategoryHandle* category);
    Result GetCategory(const char* name, CategoryHandle* category);
    Result CategoryGetInfo(CategoryHandle category, const char** name);
    Result CategoryGetVolume(CategoryHandle category, float* volume);
    Result CategorySetVolume(CategoryHandle category, float volume);
    Result CategoryGetPaused(CategoryHandle category, bool* paused);
    Result CategorySetPaused(CategoryHandle category, bool paused);

    // --- Events. mode: EVENT_DEFAULT, EVENT_NONBLOCKING or EVENT_INFOONLY (the definition itself). ---
    Result GetEvent(const char* path, uint32_t mode, EventHandle* event);
    Result EventGetState(EventHandle event, uint32_t* state);
    Result EventStart(EventHandle event);
    // immediate false lets the event's fade-out run.
    Result EventStop(EventHandle event, bool immediate);
    Result EventSetPaused(EventHandle event, bool paused);
    Result EventGetPaused(EventHandle event, bool* paused);
    Result EventSetVolume(EventHandle event, float volume);
    Result EventGetVolume(EventHandle event, float* volume);
    // Raw pitch units: the playback runs 2^(4 x raw) times as fast.
    Result EventSetPitch(EventHandle event, float raw);
    Result EventSet3DAttributes(EventHandle event, const Vector3* position, const Vector3* velocity,
                                const Vector3* orientation);
    Result EventSet3DOcclusion(EventHandle event, float direct, float reverb);
    Result EventSetReverbProperties(EventHandle event, const ChannelReverbProperties& properties);
    Result EventGetCategory(EventHandle event, CategoryHandle* category);
    Result EventGetParentGroup(EventHandle event, GroupHandle* group);
    Result EventGetInfo(EventHandle event, EventInfo* info);
    // thisInstance false reads the definition; writes always go to the playback.
    Result EventGetPropertyByIndex(EventHandle event, int index, float* value, bool thisInstance);
    Result EventSetPropertyByIndex(EventHandle event, int index, float value, bool thisInstance);
    // User properties: text and (where it parses) number.
    Result EventGetProperty(EventHandle event, const char* name, const char** text, float* value);
    Result EventGetParameter(EventHandle event, const char* name, ParameterHandle* parameter);
    Result ParameterSetValue(ParameterHandle parameter, float value);
    Result ParameterGetValue(ParameterHandle parameter, float* value);
    Result EventGetChannelGroup(EventHandle event, ChannelGroupHandle* group);

    // --- Channels and sounds. An event's channel group holds its one channel (none without sounds). ---
    Result ChannelGroupGetNumChannels(ChannelGroupHandle group, int* count);
    Result ChannelGroupGetChannel(ChannelGroupHandle group, int index, ChannelHandle* channel);
    Result ChannelGroupGetNumGroups(ChannelGroupHandle group, int* count);
    Result ChannelGroupGetGroup(ChannelGroupHandle group, int index, ChannelGroupHandle* child);
    Result ChannelGetIndex(ChannelHandle channel, int* index);
    Result ChannelGetPosition(ChannelHandle channel, uint32_t* milliseconds);
    Result ChannelSetPosition(ChannelHandle channel, uint32_t milliseconds);
    Result ChannelGetCurrentSound(ChannelHandle channel, SoundHandle* sound);
    // One level per speaker for a mono source; all eight 0 mutes every input.
    Result ChannelSetSpeakerMix(ChannelHandle channel, const float levels[8]);
    // Input levels of one speaker (up to eight inputs).
    Result ChannelSetSpeakerLevels(ChannelHandle channel, int speaker, const float* levels, int count);
    Result SoundGetLength(SoundHandle sound, uint32_t* milliseconds);
    Result SoundGetNumSyncPoints(SoundHandle sound, int* count);
    // Sync points are the sound's markers; the point handle is its index.
    Result SoundGetSyncPoint(SoundHandle sound, int index, int* point);
    Result SoundGetSyncPointInfo(SoundHandle sound, int point, uint32_t* offsetMs);

    // --- Listener and reverb. ---
    Result Set3DListenerAttributes(int listener, const Vector3* position, const Vector3* velocity,
                                   const Vector3* forward, const Vector3* up);
    Result GetReverbPreset(const char* name, ReverbProperties* properties);
    Result GetReverbPresetByIndex(int index, ReverbProperties* properties, const char** name);
    Result SetReverbProperties(const ReverbProperties& properties);
    Result GetReverbProperties(ReverbProperties* properties);

    // --- PCM push streams (video sound): samples are interleaved floats. ---
    Result CreatePushStream(int channels, int rate, PushStreamHandle* stream);
    Result PushStreamWrite(PushStreamHandle stream, const float* samples, uint32_t count);
    Result PushStreamSetGain(PushStreamHandle stream, float gain);
    Result PushStreamSetPaused(PushStreamHandle stream, bool paused);
    // Drops the samples written and not yet played.
    Result PushStreamFlush(PushStreamHandle stream);
    Result PushStreamRelease(PushStreamHandle stream);

    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

private:
    SoundSystem();
    ~SoundSystem();
    std::unique_ptr<SoundSystemState> state;
    friend struct SoundSystemState;
};

}  // namespace audio
