// Result codes, handles and plain records of the sound-event layer.
#pragma once

#include <cstdint>

namespace audio {

// Codes the engine relies on keep their numbers; the rest are this layer's own.
enum Result : int {
    RESULT_OK = 0,
    RESULT_FILE_EOF = 22,
    RESULT_FILE_NOT_FOUND = 23,
    RESULT_INVALID_PARAM = 37,
    RESULT_OUTPUT_CREATE_BUFFER = 56,
    RESULT_INVALID_HANDLE = 1001,   // null, stale or forged handle
    RESULT_NOT_INITIALIZED = 1002,  // the system was not (successfully) initialised
    RESULT_ALREADY_INITIALIZED = 1003,
    RESULT_NOT_FOUND = 1004,  // no project, group, category, event, property or preset of that name
    RESULT_BAD_INDEX = 1005,
    RESULT_FORMAT = 1006,        // a project file that does not follow docs/sound-project.md
    RESULT_DECODE = 1007,        // a sample file that cannot be decoded
    RESULT_EVENT_FAILED = 1008,  // every playback busy and the event's steal mode is "justfail"
    RESULT_INFO_ONLY = 1009,     // an information handle cannot be played or changed
    RESULT_NO_DRIVER = 1010,
    RESULT_UNSUPPORTED = 1011,  // a property index this layer does not keep
    RESULT_OUT_OF_SLOTS = 1012,
    RESULT_NOT_READY = 1013,    // the playback is still loading
    RESULT_OUTPUT_INIT = 1014,  // the output device cannot be opened
};

// Output types accepted by SetOutput.
enum OutputType : int { OUTPUT_NO_SOUND = 2, OUTPUT_DEFAULT = 6 };

// Init flags.
enum InitFlags : uint32_t {
    INIT_RIGHT_HANDED = 0x2,
    INIT_OCCLUSION_LOWPASS = 0x8,
    INIT_VOLUME_ZERO_VIRTUAL = 0x80,
};

// Driver capability bit: the driver is emulated and wants larger buffers.
constexpr uint32_t CAPS_EMULATED = 0x2;

// Speaker modes (1 mono ... 7 stereo with surround matrix encoding).
enum SpeakerMode : int {
    SPEAKER_MONO = 1,
    SPEAKER_STEREO = 2,
    SPEAKER_QUAD = 3,
    SPEAKER_SURROUND = 4,
    SPEAKER_5POINT1 = 5,
    SPEAKER_7POINT1 = 6,
    SPEAKER_PROLOGIC = 7,
};

// Event fetch modes.
enum EventMode : uint32_t { EVENT_DEFAULT = 0, EVENT_NONBLOCKING = 1, EVENT_INFOONLY = 4 };

// Event state bits.
enum EventState : uint32_t {
    STATE_LOADING = 0x2,
    STATE_ERROR = 0x4,
    STATE_PLAYING = 0x8,
    STATE_CHANNELS_ACTIVE = 0x10,
};

// Event property indices kept by this layer.
enum EventProperty : int {
    PROPERTY_PITCH = 3,  // raw pitch (factor 2^(4 x raw))
    PROPERTY_MAX_PLAYBACKS = 12,
    PROPERTY_MODE = 14,  // MODE_2D or MODE_3D
    PROPERTY_MIN_DISTANCE = 17,
    PROPERTY_MAX_DISTANCE = 18,  // of a playback: the scale of both distances
    PROPERTY_CONE_INSIDE = 20,
    PROPERTY_CONE_OUTSIDE = 21,
    PROPERTY_CONE_OUTSIDE_VOLUME = 22,
    PROPERTY_DOPPLER_SCALE = 23,
};
constexpr uint32_t MODE_2D = 0x8;
constexpr uint32_t MODE_3D = 0x10;

// Resources for LoadEventData.
enum EventResource : int { RESOURCE_STREAMS_AND_SAMPLES = 0, RESOURCE_STREAMS = 1, RESOURCE_SAMPLES = 2 };

// Handles are {slot, generation}: a stale or forged value fails every call with RESULT_INVALID_HANDLE.
enum class ProjectHandle : uint32_t { Null = 0 };
enum class GroupHandle : uint32_t { Null = 0 };
enum class CategoryHandle : uint32_t { Null = 0 };
enum class EventHandle : uint32_t { Null = 0 };
enum class ParameterHandle : uint32_t { Null = 0 };
enum class ChannelGroupHandle : uint32_t { Null = 0 };
enum class ChannelHandle : uint32_t { Null = 0 };
enum class SoundHandle : uint32_t { Null = 0 };
enum class PushStreamHandle : uint32_t { Null = 0 };

// Reverb parameters, 20 fields in this order (presets in projects give the last 19).
struct ReverbProperties {
    int instance = 0;
    int environment = -1;
    float envDiffusion = 1.0f;
    int room = -10000;
    int roomHF = -10000;
    int roomLF = 0;
    float decayTime = 1.0f;
    float decayHFRatio = 1.0f;
    float decayLFRatio = 1.0f;
    int reflections = -2602;
    float reflectionsDelay = 0.007f;
    int reverb = 200;
    float reverbDelay = 0.011f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float diffusion = 0.0f;
    float density = 0.0f;
    uint32_t flags = 0x33F;
};

// Per-playback reverb send: direct and room levels in millibels; flags pick reverb instances.
struct ChannelReverbProperties {
    int direct = 0;
    int room = 0;
    uint32_t flags = 0;
};

// What GetInfo reports of an event.
struct EventInfo {
    const char* name = nullptr;  // valid while the project is loaded
    float audibility = 0.0f;
    int instancesActive = 0;  // playbacks currently playing
    int maxInstances = 0;     // playbacks the event owns (max_playbacks)
    int lengthMs = 0;         // of the first sound; -1 when the event loops
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Hooks through which every project and sample file is read. Results are codes above.
struct FileHooks {
    Result (*open)(const char* name, int unicode, uint32_t* fileSize, void** handle, void** userData) = nullptr;
    Result (*close)(void* handle, void* userData) = nullptr;
    Result (*read)(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* userData) = nullptr;
    Result (*seek)(void* handle, uint32_t position, void* userData) = nullptr;
};

// Hooks for the layer's large blocks (decoded samples).
struct MemoryHooks {
    void* (*alloc)(uint32_t size, uint32_t type, const char* source) = nullptr;
    void* (*realloc)(void* block, uint32_t size, uint32_t type, const char* source) = nullptr;
    void (*free)(void* block, uint32_t type, const char* source) = nullptr;
};

}  // namespace audio
