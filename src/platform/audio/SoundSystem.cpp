// The sound system: creation, output set-up, clock and update, projects, groups, categories, listener and
// reverb.
#include "platform/audio/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/audio/SoundSystemLocal.h"

namespace audio {

namespace SoundSystemLocal {

// This layer's version; callers insist on at least the first release they were written against.
constexpr uint32_t kLayerVersion = 0x00050000;

// Learns the size by seeking to the end, then goes back to the start, where the first read has to
// begin. A file whose length cannot be told is given as 0 bytes.
Result DefaultOpen(const char* name, int, uint32_t* fileSize, void** handle, void**) {
    if (!name) return RESULT_FILE_NOT_FOUND;
    FILE* file = std::fopen(name, "rb");
    if (!file) return RESULT_FILE_NOT_FOUND;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    *fileSize = size > 0 ? static_cast<uint32_t>(size) : 0;
    *handle = file;
    return RESULT_OK;
}

Result DefaultClose(void* handle, void*) {
    if (!handle) return RESULT_INVALID_PARAM;
    std::fclose(static_cast<FILE*>(handle));
    return RESULT_OK;
}

Result DefaultRead(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void*) {
    if (!handle) return RESULT_INVALID_PARAM;
    if (!bytesRead) return RESULT_OK;
    *bytesRead = static_cast<uint32_t>(std::fread(buffer, 1, bytes, static_cast<FILE*>(handle)));
    // A short read still delivers its bytes and says so in bytesRead. The sample readers go on
    // with them, while ReadWholeFile treats the same result as a failure.
    return *bytesRead == bytes ? RESULT_OK : RESULT_FILE_EOF;
}

Result DefaultSeek(void* handle, uint32_t position, void*) {
    if (!handle) return RESULT_INVALID_PARAM;
    return std::fseek(static_cast<FILE*>(handle), static_cast<long>(position), SEEK_SET) == 0 ? RESULT_OK
                                                                                              : RESULT_FILE_EOF;
}

FileHooks DefaultHooks() {
    FileHooks hooks;
    hooks.open = DefaultOpen;
    hooks.close = DefaultClose;
    hooks.read = DefaultRead;
    hooks.seek = DefaultSeek;
    return hooks;
}

float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Vectors shorter than 1e-7 give Vector3{} instead of a division by almost nothing.
Vector3 Normalized(const Vector3& v) {
    const float length = Length(v);
    return length > 1e-7f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{};
}

// Returns a reference to the static pointer, so SetSetupCallLog can assign through it. The log
// belongs to the caller and is shared by all systems in the process.
std::vector<std::string>*& SetupCallLog() {
    static std::vector<std::string>* log = nullptr;
    return log;
}

void LogCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Does nothing without a log. Text beyond 159 characters is cut off by vsnprintf, which still ends
// it with a zero.
void LogCall(const char* format, ...) {
    if (!SetupCallLog()) return;
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    SetupCallLog()->emplace_back(text);
}

// The speed factor of a raw pitch, 2^(4 x raw). Most playbacks keep the unchanged pitch, whose factor is 1
// exactly: the power is taken only for the others.
double PitchFactor(float pitch) { return pitch == 0.0f ? 1.0 : std::pow(2.0, 4.0 * pitch); }

}  // namespace SoundSystemLocal

void SetSetupCallLog(std::vector<std::string>* log) { SoundSystemLocal::SetupCallLog() = log; }

// --- Shared helpers. ---

double SoundSystemState::Now() const {
    // With the manual clock on, time stands still between calls of AdvanceManualClock, which makes
    // updates repeatable.
    if (manualClock) return manualNow;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
}

// Notes the text for GetLastErrorText and hands the result back, so callers can fail in one
// statement. The text stays until the next failure replaces it.
Result SoundSystemState::Fail(Result result, const std::string& text) {
    lastError = text;
    return result;
}

// Returns null when the pool is full, in which case the order list is left alone. The list keeps
// the order of creation, which GetCategoryByIndex shows to callers.
AudioCategory* SoundSystemState::AddCategory(const std::string& name, AudioCategory* parent) {
    auto category = std::make_unique<AudioCategory>();
    category->name = name;
    category->parent = parent;
    AudioCategory* raw = category.get();
    raw->handle = categories.Add(std::move(category));
    if (raw->handle == 0) return nullptr;
    categoryOrder.push_back(raw);
    return raw;
}

// Category names are looked up across the whole system, not below a parent, so "ui" under two
// different parents means the same category.
AudioCategory* SoundSystemState::FindCategory(std::string_view name) const {
    for (AudioCategory* category : categoryOrder)
        if (category->name == name) return category;
    return nullptr;
}

AudioProject* SoundSystemState::FindProjectByName(const std::string& name) const {
    for (AudioProject* project : projectOrder)
        if (project->name == name) return project;
    return nullptr;
}

// Reads the file in one piece, as long as open said it is. Anything shorter is reported as
// RESULT_FILE_EOF, and the file is closed before that is decided.
Result SoundSystemState::ReadWholeFile(const std::string& path, std::string* bytes) {
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    const Result opened = fileHooks.open(path.c_str(), 0, &size, &handle, &user);
    if (opened != RESULT_OK) return opened;
    bytes->assign(size, '\0');
    uint32_t got = 0;
    const Result read = size ? fileHooks.read(handle, bytes->data(), size, &got, user) : RESULT_OK;
    fileHooks.close(handle, user);
    if (read != RESULT_OK || got != size) return RESULT_FILE_EOF;
    return RESULT_OK;
}

uint32_t SoundSystemState::NextRandom() {
    // A linear congruential generator that wraps at 32 bits. The low bits of such a generator
    // repeat quickly, so the lowest 8 are dropped, leaving values from 0 to 16777215.
    randomState = randomState * 1664525u + 1013904223u;
    return randomState >> 8;
}

// Gives the direction to the source as right, up and forward parts; the distance is lost in the
// normalizing.
Vector3 SoundSystemState::ToListenerSpace(const Vector3& position) const {
    using namespace SoundSystemLocal;
    const Vector3 toSource = Normalized(Sub(position, listenerPosition));
    const Vector3 forward = Normalized(listenerForward);
    const Vector3 up = Normalized(listenerUp);
    // The order of the cross product decides which side is right. In the left-handed case, up
    // (0,1,0) and forward (0,0,1) give (1,0,0); swapped, the sign turns round.
    const Vector3 right = (initFlags & INIT_RIGHT_HANDED) ? Cross(forward, up) : Cross(up, forward);
    return {Dot(toSource, right), Dot(toSource, up), Dot(toSource, forward)};
}

// Multiplies every influence on loudness into one gain from 0 to 4. Update sorts the voices by it
// and passes it to the output, so the same number decides who is heard and how loudly.
float SoundSystemState::ComputeAudibility(const AudioPlayback& pb) const {
    using namespace SoundSystemLocal;
    const AudioEventDef& def = *pb.def;
    if (pb.paused) return 0.0f;
    float gain = def.volume * pb.volume;
    // Climbs from the event's category to the master. A pause anywhere on the way silences the
    // playback, and the volumes multiply: 0.5 under a master of 0.8 gives 0.4.
    for (const AudioCategory* category = def.category; category; category = category->parent) {
        if (category->paused) return 0.0f;
        gain *= category->volume;
    }
    if (def.is3d) {
        // The playback's scale stretches both distances together: 2 and 10 with a scale of 3
        // become 6 and 30.
        const float minimum = def.minDistance * pb.distanceScale;
        const float maximum = def.maxDistance * pb.distanceScale;
        const float distance = Length(Sub(pb.position3d, listenerPosition));
        float attenuation = 1.0f;
        if (def.linearRolloff) {
            if (distance >= maximum)
                attenuation = 0.0f;
            else if (distance > minimum && maximum > minimum)
                attenuation = 1.0f - (distance - minimum) / (maximum - minimum);
        } else if (distance > minimum && minimum > 0.0f) {
            // Inverse rolloff with the same distances: at 4 the gain is 0.5. The distance stops
            // counting at 10, so a far source stays at 0.2 and does not fall silent.
            attenuation = minimum / std::min(distance, maximum);
        }
        gain *= attenuation;
        // Cone: the angle between the source's facing and the direction to the listener.
        if (pb.hasOrientation && (pb.coneInside < 360.0f || pb.coneOutside < 360.0f)) {
            const Vector3 facing = Normalized(pb.orientation);
            const Vector3 toListener = Normalized(Sub(listenerPosition, pb.position3d));
            // With no facing, or with the listener exactly at the source, there is no angle to
            // measure and the cone is left out.
            if (Length(facing) > 0.0f && Length(toListener) > 0.0f) {
                // Rounding can push the product of two unit vectors slightly past 1, where acos
                // gives NaN.
                const float cosine = std::clamp(Dot(facing, toListener), -1.0f, 1.0f);
                // Cone settings are full opening angles, so the angle off the axis is doubled: a
                // listener 45 degrees to the side counts as 90.
                const float angle = std::acos(cosine) * 2.0f * 57.29578f;  // as a full cone angle
                const float inside = pb.coneInside;
                const float outside = std::max(pb.coneOutside, inside);
                float cone = 1.0f;
                if (angle >= outside)
                    cone = pb.coneOutsideVolume;
                else if (angle > inside)
                    cone = 1.0f + (pb.coneOutsideVolume - 1.0f) * (angle - inside) / (outside - inside);
                gain *= cone;
            }
        }
    }
    // Full direct occlusion halves the gain and does not mute the voice.
    gain *= 1.0f - 0.5f * std::clamp(pb.occlusionDirect, 0.0f, 1.0f);
    if (pb.phase == AudioPhase::Stopping && def.fadeOutSeconds > 0.0f)
        gain *= std::clamp(pb.fadeLeft / def.fadeOutSeconds, 0.0f, 1.0f);
    // clamp would let a NaN through, and a NaN would upset the ordering that Update's sort relies
    // on.
    if (std::isnan(gain)) return 0.0f;
    return std::clamp(gain, 0.0f, 4.0f);
}

// --- Creation and set-up. ---

SoundSystem::SoundSystem() : state(std::make_unique<SoundSystemState>(this)) {
    // File hooks are in place from the start, so projects can be read without a call of
    // SetFileSystem.
    state->fileHooks = SoundSystemLocal::DefaultHooks();
    // Master has to be the first category: LoadProject and the category queries take
    // categoryOrder[0] for it.
    state->AddCategory("master", nullptr);
}

SoundSystem::~SoundSystem() = default;

Result SoundSystem::Create(SoundSystem** system) {
    if (!system) return RESULT_INVALID_PARAM;
    *system = new SoundSystem();
    return RESULT_OK;
}

// Destroys the object itself, so the pointer must not be used after this call. The output is
// closed first, because rendered voices carry raw pointers to the pcm that is freed further down.
Result SoundSystem::Release() {
    if (state->output) state->output->Close();
    while (!state->projectOrder.empty()) state->ReleaseProject(state->projectOrder.back());
    for (auto& sample : state->samples) state->FreeSample(sample.second.get());
    state->samples.clear();
    delete this;
    return RESULT_OK;
}

Result SoundSystem::GetVersion(uint32_t* version) const {
    if (!version) return RESULT_INVALID_PARAM;
    *version = SoundSystemLocal::kLayerVersion;
    return RESULT_OK;
}

Result SoundSystem::GetSystemObject(SoundSystem** system) {
    if (!system) return RESULT_INVALID_PARAM;
    *system = this;
    return RESULT_OK;
}

Result SoundSystem::GetOutputHandle(void** handle) {
    // Before Init the handle comes back as null, even if an output has already been chosen.
    if (!handle) return RESULT_INVALID_PARAM;
    *handle = state->initialized ? state->output.get() : nullptr;
    return RESULT_OK;
}

std::shared_ptr<Output> SoundSystem::GetOutput() { return state->output; }

// Null when the current output is of another kind or none has been made yet.
NullOutput* SoundSystem::GetNullOutput() { return dynamic_cast<NullOutput*>(state->output.get()); }

// Has to come before Init, since Init opens whichever output is set at that moment.
Result SoundSystem::UseOutput(std::shared_ptr<Output> output) {
    if (state->initialized) return RESULT_ALREADY_INITIALIZED;
    if (!output) return RESULT_INVALID_PARAM;
    state->output = std::move(output);
    return RESULT_OK;
}

// Makes the output on first need, so a query for drivers works before Init and an output given
// through UseOutput is kept.
Output& SoundSystemState::EnsureOutput() {
    if (!output) output = CreateChosenOutput();
    return *output;
}

Result SoundSystem::GetNumDrivers(int* count) {
    SoundSystemLocal::LogCall("GetNumDrivers");
    if (!count) return RESULT_INVALID_PARAM;
    *count = state->EnsureOutput().GetDriverCount();
    return RESULT_OK;
}

Result SoundSystem::SetOutput(int outputType) {
    SoundSystemLocal::LogCall("SetOutput %d", outputType);
    if (state->initialized) return RESULT_ALREADY_INITIALIZED;
    if (outputType != OUTPUT_NO_SOUND && outputType != OUTPUT_DEFAULT) return RESULT_INVALID_PARAM;
    // The default output is the one the environment chose; "no sound" is the null output.
    if (outputType == OUTPUT_NO_SOUND && !GetNullOutput()) state->output = std::make_shared<NullOutput>();
    state->EnsureOutput();
    return RESULT_OK;
}

// Either result pointer may be null when the caller wants just the other value.
Result SoundSystem::GetDriverCaps(int driver, uint32_t* caps, int* speakerMode) {
    SoundSystemLocal::LogCall("GetDriverCaps %d", driver);
    const int count = state->EnsureOutput().GetDriverCount();
    if (driver < 0 || driver >= count) return RESULT_NO_DRIVER;
    const DriverInfo info = state->output->GetDriver(driver);
    if (caps) *caps = info.caps;
    if (speakerMode) *speakerMode = info.speakerMode;
    return RESULT_OK;
}

Result SoundSystem::GetDriverInfo(int driver, char* name, int nameLength) {
    SoundSystemLocal::LogCall("GetDriverInfo %d %d", driver, nameLength);
    const int count = state->EnsureOutput().GetDriverCount();
    if (driver < 0 || driver >= count) return RESULT_NO_DRIVER;
    if (name && nameLength > 0) {
        // strncpy adds no zero when the name fills the buffer, so the last byte is set by hand. A
        // buffer of 8 takes 7 characters and the zero.
        std::strncpy(name, state->output->GetDriver(driver).name.c_str(), static_cast<size_t>(nameLength) - 1);
        name[nameLength - 1] = '\0';
    }
    return RESULT_OK;
}

Result SoundSystem::SetSpeakerMode(int mode) {
    SoundSystemLocal::LogCall("SetSpeakerMode %d", mode);
    if (state->initialized) return RESULT_ALREADY_INITIALIZED;
    // The test relies on the speaker modes being consecutive, from mono to Prologic.
    if (mode < SPEAKER_MONO || mode > SPEAKER_PROLOGIC) return RESULT_INVALID_PARAM;
    state->speakerMode = mode;
    return RESULT_OK;
}

// Checks the order of calls and the range; the count itself is not stored. The two setters below
// work the same way with their own limits.
Result SoundSystem::SetSoftwareChannels(int count) {
    SoundSystemLocal::LogCall("SetSoftwareChannels %d", count);
    return state->initialized ? RESULT_ALREADY_INITIALIZED : count < 0 ? RESULT_INVALID_PARAM : RESULT_OK;
}

Result SoundSystem::SetDSPBufferSize(uint32_t samples, int buffers) {
    SoundSystemLocal::LogCall("SetDSPBufferSize %u %d", samples, buffers);
    return state->initialized             ? RESULT_ALREADY_INITIALIZED
           : samples == 0 || buffers <= 0 ? RESULT_INVALID_PARAM
                                          : RESULT_OK;
}

Result SoundSystem::SetSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler) {
    SoundSystemLocal::LogCall("SetSoftwareFormat %d %d %d %d %d", rate, format, outputChannels, maxInputChannels,
                              resampler);
    if (state->initialized) return RESULT_ALREADY_INITIALIZED;
    return rate <= 0 || maxInputChannels < 0 ? RESULT_INVALID_PARAM : RESULT_OK;
}

// Opens the output with the speaker mode set before. A failure leaves the system uninitialized, so
// Init can be called again with other settings. 0 voices is allowed and makes every playback
// virtual.
Result SoundSystem::Init(int voices, uint32_t flags) {
    SoundSystemLocal::LogCall("Init %d 0x%X", voices, flags);
    if (state->initialized) return RESULT_ALREADY_INITIALIZED;
    if (voices < 0) return RESULT_INVALID_PARAM;
    if (state->EnsureOutput().GetDriverCount() <= 0) return state->Fail(RESULT_NO_DRIVER, "no output driver");
    const Result opened = state->output->Open(state->speakerMode, voices);
    if (opened != RESULT_OK) return state->Fail(opened, "the output cannot open the speaker mode");
    state->voiceCount = voices;
    state->initFlags = flags;
    state->initialized = true;
    // Without this the first Update would count all the time since the clock began as one step.
    state->lastUpdate = state->Now();
    return RESULT_OK;
}

Result SoundSystem::SetAdvancedSettings(int maxMpegCodecs, int maxAdpcmCodecs, int eventQueueSize) {
    SoundSystemLocal::LogCall("SetAdvancedSettings %d %d %d", maxMpegCodecs, maxAdpcmCodecs, eventQueueSize);
    return maxMpegCodecs < 0 || maxAdpcmCodecs < 0 || eventQueueSize < 0 ? RESULT_INVALID_PARAM : RESULT_OK;
}

// Takes the four hooks as a set. If one is missing, all of them go back to the defaults, since a
// handle opened by one set means nothing to the other.
Result SoundSystem::SetFileSystem(const FileHooks& hooks, int blockAlign) {
    SoundSystemLocal::LogCall("SetFileSystem %d", blockAlign);
    if (hooks.open && hooks.close && hooks.read && hooks.seek)
        state->fileHooks = hooks;
    else
        state->fileHooks = SoundSystemLocal::DefaultHooks();
    return RESULT_OK;
}

const std::string& SoundSystem::GetLastErrorText() const { return state->lastError; }

// --- Clock and update. ---

void SoundSystem::UseManualClock() {
    state->manualClock = true;
    state->manualNow = 0.0;
    // The last update was stamped by the other clock. Left as it was, it could lie far ahead of
    // the new time and hold every step at 0.
    state->lastUpdate = 0.0;
}

void SoundSystem::AdvanceManualClock(double seconds) {
    // Time moves forward only; zero, negative and NaN values fail the test and are ignored.
    if (seconds > 0.0) state->manualNow += seconds;
}

// At least 1, so a loading playback becomes ready at an update and not at once.
void SoundSystem::SetNonBlockingLoadUpdates(int updates) { state->nonBlockingUpdates = std::max(1, updates); }

// Runs in three passes: advance each active playback and compute its gain, sort by gain so that
// the loudest get the voices, then fill a record for each heard voice and hand them to the output.
Result SoundSystem::Update() {
    SoundSystemState& s = *state;
    if (!s.initialized) return RESULT_NOT_INITIALIZED;
    const double now = s.Now();
    // A clock that seems to run backwards gives a step of 0, so positions cannot move back.
    const double dt = std::max(0.0, now - s.lastUpdate);
    s.lastUpdate = now;

    // Kept in the state and cleared, so its memory is used again from one update to the next. The
    // pointers in it belong to the playback pool.
    std::vector<AudioPlayback*>& voices = s.updateVoices;
    voices.clear();
    for (AudioProject* project : s.projectOrder) {
        for (AudioEventDef* def : project->events) {
            // An event whose playbacks are all idle has nothing to update (most of a level's events, a frame).
            if (!def->awake) continue;
            bool awake = false;
            for (uint32_t handle : def->playbacks) {
                AudioPlayback* pb = s.playbacks.Find(handle);
                if (!pb) continue;
                if (pb->phase == AudioPhase::Loading) {
                    // With 3 updates left, the playback becomes ready at the third update from
                    // now.
                    if (--pb->loadUpdatesLeft <= 0) pb->phase = AudioPhase::Ready;
                    awake = true;
                    continue;
                }
                if (pb->phase != AudioPhase::Playing && pb->phase != AudioPhase::Stopping) {
                    // A playback that is no longer sounding gives up its decoder and file here,
                    // one update after it ended.
                    pb->stream.reset();
                    continue;
                }
                // Also one that ends below: its stream goes at the next update.
                awake = true;
                bool categoryPaused = false;
                for (const AudioCategory* c = def->category; c; c = c->parent)
                    categoryPaused = categoryPaused || c->paused;
                if (!pb->paused && !categoryPaused) {
                    // The pitch changes how fast the sample is passed through: a raw pitch of 0.25
                    // doubles the speed, so 0.02 seconds move the position by 0.04. runTime and
                    // the fade go by plain time.
                    const double step = dt * SoundSystemLocal::PitchFactor(pb->pitch);
                    pb->runTime += dt;
                    if (pb->sample) {
                        const double length = static_cast<double>(pb->sample->LengthMs()) / 1000.0;
                        pb->position += step;
                        if (pb->position >= length) {
                            if (def->loop && length > 0.0) {
                                // A loop keeps the overshoot: 2.05 seconds in a sample of 2
                                // seconds continues at 0.05. The test for a positive length
                                // matters because fmod by 0 gives NaN.
                                pb->position = std::fmod(pb->position, length);
                            } else {
                                // Without a loop the playback stops exactly at the end and is
                                // ready to be used again. It skips the rest of the pass, so it is
                                // not rendered in this update.
                                pb->position = length;
                                pb->phase = AudioPhase::Ready;
                                continue;
                            }
                        }
                    }
                    if (pb->phase == AudioPhase::Stopping) {
                        // Counts the fade down in real seconds; ComputeAudibility turns what is
                        // left into a gain. Pausing holds the fade too, since this block is
                        // skipped.
                        pb->fadeLeft -= static_cast<float>(dt);
                        if (pb->fadeLeft <= 0.0f) {
                            pb->phase = AudioPhase::Ready;
                            continue;
                        }
                    }
                }
                // Computed after the step, so the gain belongs to the new position in the fade.
                // Paused playbacks get here as well and come out as 0.
                pb->audibility = s.ComputeAudibility(*pb);
                if (pb->sample) voices.push_back(pb);
            }
            // Falls asleep after an update in which no playback was loading, playing or stopping.
            // By then the loop above has dropped the leftover streams.
            def->awake = awake;
        }
    }
    // The sort's buffer is allocated on every call, even for one voice.
    if (voices.size() > 1) {
        // Loudest first; among equals the lower startSerial goes ahead. Without that second rule,
        // equally loud playbacks could trade voices from one update to the next.
        std::stable_sort(voices.begin(), voices.end(), [](const AudioPlayback* a, const AudioPlayback* b) {
            if (a->audibility != b->audibility) return a->audibility > b->audibility;
            return a->startSerial < b->startSerial;
        });
    }
    // Records are written over in place, so the strings in them can keep their memory. Anything
    // past the used count is cut off before rendering.
    std::vector<VoiceRecord>& rendered = s.renderedVoices;
    size_t used = 0;
    for (size_t i = 0; i < voices.size(); ++i) {
        AudioPlayback* pb = voices[i];
        // A paused playback also has a gain of 0, but it is left out of this rule, so it can keep
        // its voice and reach the output marked as paused.
        const bool silentVirtual = (s.initFlags & INIT_VOLUME_ZERO_VIRTUAL) && pb->audibility <= 0.0f && !pb->paused;
        // With 32 voices, places 0 to 31 in the sorted list are heard. The rest stay virtual:
        // their time runs on, and they can take a voice again at a later update.
        pb->virtualVoice = static_cast<int>(i) >= s.voiceCount || silentVirtual;
        // Virtual voices need this call too, so that their decoder stands at the right place when
        // they are heard again.
        if (pb->stream) s.PumpStream(*pb, !pb->virtualVoice);
        if (pb->virtualVoice) continue;
        // Every field is written: the record may hold an earlier update's voice.
        if (used == rendered.size()) rendered.emplace_back();
        VoiceRecord& voice = rendered[used++];
        voice.event = static_cast<EventHandle>(pb->handle);
        voice.file = pb->sample->path;
        voice.positionSeconds = pb->position;
        voice.seekSerial = pb->seekSerial;
        voice.is3d = pb->def->is3d;
        voice.loop = pb->def->loop;
        voice.gain = pb->audibility;
        // A 2D voice is placed straight ahead of the listener.
        voice.direction = pb->def->is3d ? s.ToListenerSpace(pb->position3d) : Vector3{0.0f, 0.0f, 1.0f};
        voice.pitchFactor = static_cast<float>(SoundSystemLocal::PitchFactor(pb->pitch));
        voice.lowPassGain =
            (s.initFlags & INIT_OCCLUSION_LOWPASS) ? 1.0f - std::clamp(pb->occlusionDirect, 0.0f, 1.0f) : 1.0f;
        // The room level is in hundredths of a decibel: 0 gives 1.0 and -2000 gives 0.1. At -10000
        // and below the send is switched off entirely.
        const float room = pb->reverbSend.room <= -10000 ? 0.0f : std::pow(10.0f, pb->reverbSend.room / 2000.0f);
        // Occlusion takes its share off the send: a room gain of 0.1 with an occlusion of 0.5
        // leaves 0.05.
        voice.reverbSend = room * (1.0f - std::clamp(pb->occlusionReverb, 0.0f, 1.0f));
        bool categoryPaused = false;
        for (const AudioCategory* c = pb->def->category; c; c = c->parent) categoryPaused = categoryPaused || c->paused;
        voice.paused = pb->paused || categoryPaused;
        // -1 tells the output that the voice is not streamed, as opposed to a stream that has read
        // 0 frames so far.
        voice.streamFramesRead = pb->stream ? pb->stream->framesRead : -1;
        voice.hasSpeakerLevels = pb->hasSpeakerLevels;
        std::memcpy(voice.speakerLevels, pb->speakerLevels, sizeof(voice.speakerLevels));
        // Null for a streamed voice; the path and the hooks in the record let the output read the
        // file itself.
        voice.pcm = pb->sample->pcm;
        voice.channels = pb->sample->channels;
        voice.rate = pb->sample->rate;
        voice.frames = pb->sample->frames;
        voice.stream = pb->sample->stream;
        voice.hooks = s.fileHooks;
    }
    rendered.resize(used);
    s.output->Render(std::move(rendered), s.globalReverb);
    return RESULT_OK;
}

// --- Projects. ---

Result SoundSystem::Load(const char* path, ProjectHandle* project) {
    if (!state->initialized) return RESULT_NOT_INITIALIZED;
    return state->LoadProject(path, project);
}

// Takes the project apart from the inside out, because each list of handles lives in the object
// that is removed after it. Categories, reverb presets and cached samples that came with the
// project stay in the system.
void SoundSystemState::ReleaseProject(AudioProject* project) {
    for (AudioEventDef* def : project->events) {
        for (uint32_t handle : def->playbacks) playbacks.Remove(handle);
        for (AudioSoundDef* sound : def->sounds) sounds.Remove(sound->handle);
        // The pool handed out the handle without the definition bit, so the bit is masked off
        // before the lookup.
        definitions.Remove(def->handle & ~kHandleDefinitionBit);
    }
    for (AudioGroup* group : project->groups) groups.Remove(group->handle);
    // The project must be in the order list, or erase would be given the end position. It leaves
    // the list before the pool lets go of it.
    projectOrder.erase(std::find(projectOrder.begin(), projectOrder.end(), project));
    projects.Remove(project->handle);
}

Result SoundSystem::GetProject(const char* name, ProjectHandle* project) {
    if (!name || !project) return RESULT_INVALID_PARAM;
    AudioProject* found = state->FindProjectByName(name);
    if (!found) return RESULT_NOT_FOUND;
    *project = static_cast<ProjectHandle>(found->handle);
    return RESULT_OK;
}

Result SoundSystem::ProjectRelease(ProjectHandle project) {
    return state->WithProject(project, [&](AudioProject& found) {
        state->ReleaseProject(&found);
        return RESULT_OK;
    });
}

Result SoundSystem::ProjectGetInfo(ProjectHandle project, const char** name) {
    return state->WithProject(project, [&](AudioProject& found) {
        // The pointer leads into the project's own string, so it holds until the project is
        // released.
        if (name) *name = found.name.c_str();
        return RESULT_OK;
    });
}

Result SoundSystem::ProjectGetNumEvents(ProjectHandle project, int* count) {
    return state->WithProject(project, count, [&](AudioProject& found) {
        *count = static_cast<int>(found.events.size());
        return RESULT_OK;
    });
}

// Turns the id into the event's path and goes through GetEvent, so the mode is treated the same
// way as in a lookup by name.
Result SoundSystem::ProjectGetEventByProjectID(ProjectHandle project, int id, uint32_t mode, EventHandle* event) {
    return state->WithProject(project, [&](AudioProject& found) {
        if (id < 0 || id >= static_cast<int>(found.events.size())) return RESULT_BAD_INDEX;
        return GetEvent(found.events[static_cast<size_t>(id)]->path.c_str(), mode, event);
    });
}

Result SoundSystem::ProjectGetNumGroups(ProjectHandle project, int* count) {
    return state->WithProject(project, count, [&](AudioProject& found) {
        *count = static_cast<int>(found.groups.size());
        return RESULT_OK;
    });
}

Result SoundSystem::ProjectGetGroupByIndex(ProjectHandle project, int index, bool, GroupHandle* group) {
    // Groups are listed in file order with each parent ahead of its subgroups, so nested groups
    // have an index here too.
    return state->WithProject(project, group, [&](AudioProject& found) {
        if (index < 0 || index >= static_cast<int>(found.groups.size())) return RESULT_BAD_INDEX;
        *group = static_cast<GroupHandle>(found.groups[static_cast<size_t>(index)]->handle);
        return RESULT_OK;
    });
}

// The path is given without the project name and must match in full, letter case included.
Result SoundSystem::ProjectGetGroup(ProjectHandle project, const char* path, bool, GroupHandle* group) {
    return state->WithProject(project, [&](AudioProject& found) {
        if (!path || !group) return RESULT_INVALID_PARAM;
        for (AudioGroup* g : found.groups) {
            if (g->path == path) {
                *group = static_cast<GroupHandle>(g->handle);
                return RESULT_OK;
            }
        }
        return RESULT_NOT_FOUND;
    });
}

// --- Groups. ---

Result SoundSystem::GetGroup(const char* path, bool cacheEvents, GroupHandle* group) {
    if (!path || !group) return RESULT_INVALID_PARAM;
    const char* slash = std::strchr(path, '/');
    if (!slash) return RESULT_NOT_FOUND;
    AudioProject* project = state->FindProjectByName(std::string(path, slash));
    if (!project) return RESULT_NOT_FOUND;
    return ProjectGetGroup(static_cast<ProjectHandle>(project->handle), slash + 1, cacheEvents, group);
}

Result SoundSystem::GroupGetInfo(GroupHandle group, const char** name) {
    return state->WithGroup(group, [&](AudioGroup& found) {
        if (name) *name = found.name.c_str();
        return RESULT_OK;
    });
}

Result SoundSystem::GroupGetParentGroup(GroupHandle group, GroupHandle* parent) {
    return state->WithGroup(group, parent, [&](AudioGroup& found) {
        *parent = found.parent ? static_cast<GroupHandle>(found.parent->handle) : GroupHandle::Null;
        return RESULT_OK;
    });
}

Result SoundSystem::GroupGetNumProperties(GroupHandle group, int* count) {
    return state->WithGroup(group, count, [&](AudioGroup& found) {
        *count = static_cast<int>(found.properties.size());
        return RESULT_OK;
    });
}

Result SoundSystem::GroupGetPropertyByIndex(GroupHandle group, int index, const char** value) {
    return state->WithGroup(group, value, [&](AudioGroup& found) {
        if (index < 0 || index >= static_cast<int>(found.properties.size())) return RESULT_BAD_INDEX;
        *value = found.properties[static_cast<size_t>(index)].second.c_str();
        return RESULT_OK;
    });
}

// Prepares the samples of the group's own events; subgroups need their own call. Stops at the
// first failure and leaves what is already prepared in the cache.
Result SoundSystem::GroupLoadEventData(GroupHandle group, int resource, int) {
    return state->WithGroup(group, [&](AudioGroup& found) {
        if (resource < RESOURCE_STREAMS_AND_SAMPLES || resource > RESOURCE_SAMPLES) return RESULT_INVALID_PARAM;
        for (AudioEventDef* def : found.events) {
            // A streamed event is skipped when just samples are asked for, and a decoded one when
            // just streams are. With both asked for, neither test excludes anything.
            const bool wanted = def->stream ? resource != RESOURCE_SAMPLES : resource != RESOURCE_STREAMS;
            if (!wanted) continue;
            for (AudioSoundDef* sound : def->sounds) {
                AudioSample* sample = nullptr;
                const Result prepared = state->PrepareSample(sound, &sample);
                if (prepared != RESULT_OK) return prepared;
            }
        }
        return RESULT_OK;
    });
}

// Stops and frees one event, or every event of the group when the handle is Null. An event that
// belongs to another group is matched by nothing here, and the call still succeeds.
Result SoundSystem::GroupFreeEventData(GroupHandle group, EventHandle event, bool) {
    return state->WithGroup(group, [&](AudioGroup& found) {
        AudioEventDef* only = nullptr;
        if (event != EventHandle::Null) {
            only = state->FindEventDef(event);
            if (!only) return RESULT_INVALID_HANDLE;
        }
        for (AudioEventDef* def : found.events) {
            if (only && def != only) continue;
            // Playbacks are stopped first, since they read from the sample that is freed below.
            for (uint32_t handle : def->playbacks)
                if (AudioPlayback* pb = state->playbacks.Find(handle)) state->StopPlayback(*pb);
            for (AudioSoundDef* sound : def->sounds) {
                auto sample = state->samples.find(SoundSystemState::SampleKey(*sound));
                // The record stays in the cache without its pcm, so PrepareSample can bring it
                // back under the same address.
                if (sample != state->samples.end()) state->FreeSample(sample->second.get());
            }
        }
        return RESULT_OK;
    });
}

// --- Categories. ---

Result SoundSystem::GetNumCategories(int* count) {
    if (!count) return RESULT_INVALID_PARAM;
    int topLevel = 0;
    for (AudioCategory* category : state->categoryOrder)
        topLevel += category->parent == state->categoryOrder[0] ? 1 : 0;
    *count = topLevel;
    return RESULT_OK;
}

Result SoundSystem::GetCategoryByIndex(int index, CategoryHandle* category) {
    if (!category) return RESULT_INVALID_PARAM;
    int topLevel = 0;
    for (AudioCategory* c : state->categoryOrder) {
        if (c->parent != state->categoryOrder[0]) continue;
        // Counts the same top-level categories in the same order, so index 1 in that example is
        // effects. A negative index matches nothing and ends as a bad index.
        if (topLevel++ == index) {
            *category = static_cast<CategoryHandle>(c->handle);
            return RESULT_OK;
        }
    }
    return RESULT_BAD_INDEX;
}

Result SoundSystem::GetCategory(const char* name, CategoryHandle* category) {
    if (!name || !category) return RESULT_INVALID_PARAM;
    AudioCategory* found = state->FindCategory(name);
    if (!found) return RESULT_NOT_FOUND;
    *category = static_cast<CategoryHandle>(found->handle);
    return RESULT_OK;
}

Result SoundSystem::CategoryGetInfo(CategoryHandle category, const char** name) {
    return state->WithCategory(category, [&](AudioCategory& found) {
        if (name) *name = found.name.c_str();
        return RESULT_OK;
    });
}

Result SoundSystem::CategoryGetVolume(CategoryHandle category, float* volume) {
    return state->WithCategory(category, volume, [&](AudioCategory& found) {
        *volume = found.volume;
        return RESULT_OK;
    });
}

Result SoundSystem::CategorySetVolume(CategoryHandle category, float volume) {
    return state->WithCategory(category, [&](AudioCategory& found) {
        // NaN has to be caught before clamp, which would pass it on into every gain below this
        // category. The upper limit of 4 is the one ComputeAudibility uses.
        found.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 4.0f);
        return RESULT_OK;
    });
}

// Reports the category's own flag. A child of a paused category answers false although its
// playbacks are silent.
Result SoundSystem::CategoryGetPaused(CategoryHandle category, bool* paused) {
    return state->WithCategory(category, paused, [&](AudioCategory& found) {
        *paused = found.paused;
        return RESULT_OK;
    });
}

Result SoundSystem::CategorySetPaused(CategoryHandle category, bool paused) {
    return state->WithCategory(category, [&](AudioCategory& found) {
        // Sets this one flag; the children are not touched, because Update and ComputeAudibility
        // look up the chain of parents each time. Unpausing therefore brings back whatever was set
        // on the children.
        found.paused = paused;
        return RESULT_OK;
    });
}

// --- Listener and reverb. ---

Result SoundSystem::Set3DListenerAttributes(int listener, const Vector3* position, const Vector3* velocity,
                                            const Vector3* forward, const Vector3* up) {
    // There is one listener, number 0.
    if (listener != 0) return RESULT_INVALID_PARAM;
    // Null pointers leave the old value in place, so a caller can move the listener without
    // turning it. This also works before Init.
    if (position) state->listenerPosition = *position;
    if (velocity) state->listenerVelocity = *velocity;
    if (forward) state->listenerForward = *forward;
    if (up) state->listenerUp = *up;
    if (state->output)
        state->output->RecordListener(state->listenerPosition, state->listenerForward, state->listenerUp);
    return RESULT_OK;
}

Result SoundSystem::GetReverbPreset(const char* name, ReverbProperties* properties) {
    if (!name || !properties) return RESULT_INVALID_PARAM;
    for (const auto& preset : state->reverbPresets) {
        if (preset.first == name) {
            *properties = preset.second;
            return RESULT_OK;
        }
    }
    return RESULT_NOT_FOUND;
}

Result SoundSystem::GetReverbPresetByIndex(int index, ReverbProperties* properties, const char** name) {
    if (index < 0 || index >= static_cast<int>(state->reverbPresets.size())) return RESULT_BAD_INDEX;
    // The name handed out points into the preset list, which can move when a later project adds
    // presets, so callers should copy it.
    const auto& preset = state->reverbPresets[static_cast<size_t>(index)];
    if (properties) *properties = preset.second;
    if (name) *name = preset.first.c_str();
    return RESULT_OK;
}

Result SoundSystem::SetReverbProperties(const ReverbProperties& properties) {
    if (!state->initialized) return RESULT_NOT_INITIALIZED;
    // Takes effect at the next Update, which passes it to Render.
    state->globalReverb = properties;
    return RESULT_OK;
}

Result SoundSystem::GetReverbProperties(ReverbProperties* properties) {
    if (!properties) return RESULT_INVALID_PARAM;
    *properties = state->globalReverb;
    return RESULT_OK;
}

// --- Push streams. ---

Result SoundSystem::CreatePushStream(int channels, int rate, PushStreamHandle* stream) {
    if (!state->initialized) return RESULT_NOT_INITIALIZED;
    if (!stream || channels <= 0 || channels > 8 || rate <= 0) return RESULT_INVALID_PARAM;
    // The slot is checked before the output opens its stream, so a full pool does not leave behind
    // a stream that nobody can close.
    if (!state->pushStreams.HasRoom(1)) return RESULT_OUT_OF_SLOTS;
    auto record = std::make_unique<AudioPushStream>();
    record->channels = channels;
    record->rate = rate;
    record->outputStream = state->output->OpenPushStream(channels, rate);
    // The output answers 0 when it cannot open a stream; the record is then dropped and the
    // caller's handle stays as it was.
    if (record->outputStream == 0) return RESULT_OUTPUT_CREATE_BUFFER;
    *stream = static_cast<PushStreamHandle>(state->pushStreams.Add(std::move(record)));
    return RESULT_OK;
}

namespace SoundSystemLocal {
// Finds the record for a handle and passes it to the given function; an unknown or released handle
// ends as RESULT_INVALID_HANDLE.
template <class Use>
Result WithPushStream(SoundSystemState& s, PushStreamHandle stream, Use&& use) {
    return UseResolved(s.pushStreams.Find(static_cast<uint32_t>(stream)), RESULT_INVALID_HANDLE, use);
}
}  // namespace SoundSystemLocal

Result SoundSystem::PushStreamWrite(PushStreamHandle stream, const float* samples, uint32_t count) {
    return SoundSystemLocal::WithPushStream(*state, stream, [&](AudioPushStream& found) {
        // The count is in single floats, not frames, and must fill whole frames: with 2 channels,
        // 6 is accepted and 5 is not. Null samples are fine as long as the count is 0.
        if ((!samples && count) || count % static_cast<uint32_t>(found.channels) != 0) return RESULT_INVALID_PARAM;
        if (count) state->output->PushSamples(found.outputStream, samples, count);
        return RESULT_OK;
    });
}

Result SoundSystem::PushStreamSetGain(PushStreamHandle stream, float gain) {
    return SoundSystemLocal::WithPushStream(*state, stream, [&](AudioPushStream& found) {
        state->output->SetPushGain(found.outputStream, gain);
        return RESULT_OK;
    });
}

Result SoundSystem::PushStreamSetPaused(PushStreamHandle stream, bool paused) {
    return SoundSystemLocal::WithPushStream(*state, stream, [&](AudioPushStream& found) {
        state->output->SetPushPaused(found.outputStream, paused);
        return RESULT_OK;
    });
}

Result SoundSystem::PushStreamFlush(PushStreamHandle stream) {
    return SoundSystemLocal::WithPushStream(*state, stream, [&](AudioPushStream& found) {
        state->output->FlushPush(found.outputStream);
        return RESULT_OK;
    });
}

Result SoundSystem::PushStreamRelease(PushStreamHandle stream) {
    return SoundSystemLocal::WithPushStream(*state, stream, [&](AudioPushStream& found) {
        // The output's stream is closed while the record still exists to name it. After Remove the
        // reference must not be used any more.
        state->output->ClosePushStream(found.outputStream);
        state->pushStreams.Remove(static_cast<uint32_t>(stream));
        return RESULT_OK;
    });
}

}  // namespace audio
