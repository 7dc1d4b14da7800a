// The OpenAL Soft output: device and loopback set-up, voices on sources, EFX filters and reverb, the stream
// thread with its streamed voices and push streams, and the output choice by the environment.
#define AL_ALEXT_PROTOTYPES
#include "platform/audio/OpenALOutput.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/audio/NullOutput.h"
#include "platform/audio/SampleDecoder.h"

namespace audio {

namespace OpenALOutputLocal {

// Plays the sound layer's voices on a limited set of OpenAL sources. Render gets the wanted voices
// at every update, matches them by event handle to the ones already on a source, releases those
// that dropped out, and then starts or updates the rest. Streamed voices and voices mixed by
// speaker levels are fed through short queued buffers, which a stream thread keeps filled between
// updates. That thread and the callers share one state behind one mutex, and each makes the
// context current only while it works. Open comes first; after Close the output cannot be opened
// again.
constexpr int kMixRate = 48000;
constexpr int kFeedBuffers = 4;  // queued per streamed source: 200 ms ahead
// Frames per queued buffer of a streamed source, at the file's rate: 50 ms.
int FeedBlockFrames(int rate) { return std::max(256, rate / 20); }
// Also set as AL_MAX_GAIN on the sources, whose default of 1 would cut off louder gains.
constexpr float kMaxGain = 4.0f;
// OpenAL wants a pitch above 0; the limits are four octaves down and four up.
constexpr float kMinPitch = 1.0f / 16.0f;
constexpr float kMaxPitch = 16.0f;

// A value for OpenAL: NaN is the neutral value, the rest is held in the range OpenAL accepts.
float Clamped(float value, float low, float high, float neutral) {
    // The NaN test has to come first: std::clamp compares, and since comparisons with NaN are
    // false it would hand the NaN through.
    return std::isnan(value) ? neutral : std::clamp(value, low, high);
}

// Millibels to a linear gain, clamped to an EFX range.
float MillibelGain(int millibels, float low, float high) {
    // 2000 millibels are a factor of ten: 0 gives 1, -2000 gives 0.1 and 200 gives about 1.26,
    // before the clamp.
    return Clamped(std::pow(10.0f, static_cast<float>(millibels) / 2000.0f), low, high, low);
}

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const char* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    // The list is a run of zero-terminated names that ends with an empty one, so each step skips a
    // name and its terminator.
    for (const char* name = list; name && *name; name += std::strlen(name) + 1) names.emplace_back(name);
    const char* fallback =
        alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    if (fallback && *fallback) {
        auto found = std::find(names.begin(), names.end(), std::string(fallback));
        // Moves the default device to the front, since Open takes the first name, and keeps the
        // order of the others: A, B, C with default C becomes C, A, B. A default missing from the
        // list changes nothing.
        if (found != names.end()) std::rotate(names.begin(), found, found + 1);
    }
    return names;
}

// Where a streamed voice's frames come from: a decoder over the file hooks or a copy of decoded frames.
struct Feed {
    std::unique_ptr<SampleDecoder> decoder;
    // Shared with the buffer table; a running feed keeps its copy alive even after the table has
    // replaced it.
    std::shared_ptr<const std::vector<float>> pcm;
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    int64_t cursor = 0;  // next frame to read
    bool loop = false;
    bool ended = false;
    bool hasLevels = false;
    float levels[2][8] = {};  // rows of speakers 0 and 1
    int outChannels = 2;
    std::vector<float> in, out;
    // The buffers not queued on the source. allBuffers has every one the feed made, so a restart
    // can free them all at once and ReleaseVoice can delete them.
    std::vector<ALuint> freeBuffers;
    std::vector<ALuint> allBuffers;

    // A loop wraps the target and a one-shot stops at its end: frame 250 of 100 becomes 50 or 100.
    // Clearing ended lets a feed that had run out go on. With an unknown length of 0 the frame is
    // passed on unwrapped.
    bool Seek(int64_t frame) {
        ended = false;
        if (frames > 0) frame = loop ? frame % frames : std::min(frame, frames);
        cursor = std::max<int64_t>(0, frame);
        return !decoder || decoder->Seek(cursor);
    }
    // Reads up to count frames at the file's rate, wrapping a loop.
    int64_t Read(float* dest, int64_t count) {
        // A looped file of 100 frames at cursor 90, asked for 30, gives 10, then an empty read
        // that seeks to 0, then 20 more. Fewer frames than asked come back once the feed has
        // ended.
        int64_t done = 0;
        bool wrapped = false;
        while (done < count && !ended) {
            int64_t got = 0;
            if (decoder) {
                got = decoder->Read(dest + done * channels, count - done);
            } else if (pcm) {
                got = std::min(count - done, frames - cursor);
                if (got > 0)
                    std::memcpy(dest + done * channels, pcm->data() + cursor * channels,
                                static_cast<size_t>(got * channels) * sizeof(float));
            }
            if (got > 0) {
                done += got;
                cursor += got;
                wrapped = false;
                continue;
            }
            // The end: a loop goes back to the start once per empty read, so an empty file cannot spin.
            if (!loop || wrapped || !Seek(0)) {
                ended = true;
                break;
            }
            wrapped = true;
        }
        return done;
    }
};

struct Voice {
    ALuint source = 0;
    ALuint directFilter = 0;
    ALuint sendFilter = 0;
    std::string file;
    // Kept to compare with later records, not to read from: a different pointer means the file was
    // decoded again.
    const float* pcm = nullptr;
    // The last seek carried out; a record with another number asks for a new one.
    uint32_t seekSerial = 0;
    bool paused = false;
    std::unique_ptr<Feed> feed;  // null for a voice over a static buffer
    // Render's mark for this update; voices left unmarked lose their source.
    bool seen = false;
};

struct StaticBuffer {
    ALuint buffer = 0;
    // Tells which decoded frames the buffer was filled from, so a newer decoding under the same
    // path is noticed.
    const float* pcm = nullptr;
    std::shared_ptr<const std::vector<float>> copy;  // for voices mixed by speaker levels
};

struct PushStream {
    // Made for this stream alone and not taken from the voices' pool, so a full set of voices does
    // not silence it.
    ALuint source = 0;
    int channels = 0;
    int rate = 0;
    bool paused = false;
    std::vector<ALuint> freeBuffers;
    std::vector<ALuint> allBuffers;
};

void SetLevels(Feed& feed, const VoiceRecord& record);

// Makes a context current on the calling thread for one call and puts back what that thread had, so no thread
// that merely calls in (the video's sound push, the game's threads) keeps the output's context afterwards.
class ScopedContext {
public:
    explicit ScopedContext(ALCcontext* context) : m_previous(alcGetThreadContext()) { alcSetThreadContext(context); }
    ~ScopedContext() { alcSetThreadContext(m_previous); }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    ALCcontext* m_previous;
};

}  // namespace OpenALOutputLocal

struct OpenALOutputState {
    using Feed = OpenALOutputLocal::Feed;
    using Voice = OpenALOutputLocal::Voice;

    OpenALOptions options;
    mutable std::mutex lock;  // the stream lock: levels, queues and every AL call
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool closed = false;
    bool connected = true;
    bool efx = false;
    bool eaxReverb = false;
    bool mono = false;
    int errors = 0;
    ALuint reverbSlot = 0;
    ALuint reverbEffect = 0;
    ReverbProperties appliedReverb;
    bool reverbApplied = false;
    // Sources without a voice. StartVoice's source comes from here and ReleaseVoice puts it back,
    // so the pool and the voices together hold sourceCount sources.
    std::vector<ALuint> freeSources;
    int sourceCount = 0;
    std::map<uint32_t, Voice> voices;                                // by event handle
    std::map<std::string, OpenALOutputLocal::StaticBuffer> buffers;  // by sample path
    // Replaced buffers that a source may still be playing; RetireBuffers deletes them when OpenAL
    // lets it.
    std::vector<ALuint> retiredBuffers;
    std::map<uint32_t, OpenALOutputLocal::PushStream> pushStreams;
    uint32_t nextPushStream = 1;

    std::thread streamThread;
    std::condition_variable wake;
    bool stopThread = false;

    // The calls that touch sources ask this first. A lost device makes it false for good, because
    // connected is not set back.
    bool Live() const { return context && !closed && connected; }
    // The result has to be kept in a named local: dropped at once, it would restore the old
    // context before the AL calls that follow.
    [[nodiscard]] OpenALOutputLocal::ScopedContext MakeCurrent() { return OpenALOutputLocal::ScopedContext(context); }
    void CountErrors() {
        // OpenAL holds one error until it is read, so a whole update adds at most 1. Places where
        // a failure is expected read the error themselves to keep it out of this count.
        if (alGetError() != AL_NO_ERROR) ++errors;
    }
    // Only mono and stereo exist here, so callers fold wider sound down first.
    ALenum Format(int channels) const { return channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32; }
    void CheckConnected();
    void ApplyReverb(const ReverbProperties& reverb);
    ALuint BufferFor(const VoiceRecord& record);
    std::shared_ptr<const std::vector<float>> CopyFor(const VoiceRecord& record);
    bool StartVoice(Voice& voice, const VoiceRecord& record);
    void UpdateVoice(Voice& voice, const VoiceRecord& record);
    void Seek(Voice& voice, const VoiceRecord& record);
    void ReleaseVoice(Voice& voice);
    void StartFeed(Voice& voice, int64_t frame);
    void RefillFeed(Voice& voice);
    int Produce(Feed& feed, float* out);
    void RecycleProcessed(ALuint source, std::vector<ALuint>& freeBuffers);
    void RetireBuffers();
    void StreamLoop();
    void PumpLocked();
    void Shutdown();
};

// --- Set-up. ---

OpenALOutput::OpenALOutput(const OpenALOptions& options) : state(std::make_unique<OpenALOutputState>()) {
    state->options = options;
}

OpenALOutput::~OpenALOutput() { Close(); }

int OpenALOutput::GetDriverCount() const {
    if (state->options.loopback) return alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_TRUE ? 1 : 0;
    return static_cast<int>(OpenALOutputLocal::DeviceNames().size());
}

DriverInfo OpenALOutput::GetDriver(int index) const {
    DriverInfo info;
    if (state->options.loopback) {
        info.name = "OpenAL Loopback";
    } else {
        const std::vector<std::string> names = OpenALOutputLocal::DeviceNames();
        if (index >= 0 && index < static_cast<int>(names.size())) info.name = names[static_cast<size_t>(index)];
    }
    info.speakerMode = SPEAKER_STEREO;
    return info;
}

Result OpenALOutput::Open(int speakerMode, int voiceCount) {
    using namespace OpenALOutputLocal;
    OpenALOutputState& s = *state;
    // A second Open reports success and keeps the first set-up, whatever its arguments. After a
    // failed one nothing is left open, so it may be tried again.
    if (s.context) return RESULT_OK;
    if (s.closed) return RESULT_OUTPUT_INIT;
    ALCint attributes[16];
    int n = 0;
    if (s.options.loopback) {
        s.device = alcLoopbackOpenDeviceSOFT(nullptr);
        attributes[n++] = ALC_FORMAT_CHANNELS_SOFT;
        attributes[n++] = ALC_STEREO_SOFT;
        attributes[n++] = ALC_FORMAT_TYPE_SOFT;
        attributes[n++] = ALC_FLOAT_SOFT;
    } else {
        const std::vector<std::string> names = DeviceNames();
        if (names.empty()) return RESULT_NO_DRIVER;
        s.device = alcOpenDevice(names.front().c_str());
    }
    if (!s.device) return RESULT_OUTPUT_INIT;
    attributes[n++] = ALC_FREQUENCY;
    attributes[n++] = kMixRate;
    attributes[n++] = ALC_HRTF_SOFT;
    attributes[n++] = ALC_FALSE;
    // The attribute list is pairs closed by a 0. Loopback uses 9 of the 16 places, a real device
    // 5.
    attributes[n++] = 0;
    s.context = alcCreateContext(s.device, attributes);
    if (!s.context) {
        alcCloseDevice(s.device);
        s.device = nullptr;
        return RESULT_OUTPUT_INIT;
    }
    const auto current = s.MakeCurrent();
    s.mono = speakerMode == SPEAKER_MONO;
    // Gain and pitch arrive ready-made in the records, so OpenAL's own distance fall-off and
    // Doppler shift are turned off, or they would be applied on top.
    alDistanceModel(AL_NONE);
    alDopplerFactor(0.0f);
    ALCint monoSources = 0;
    alcGetIntegerv(s.device, ALC_MONO_SOURCES, 1, &monoSources);
    // The smallest of three limits wins: 64 voices wanted, 255 mono sources offered and maxSources
    // 32 give 32. A limit of 0 from the device or the options means no limit.
    int limit = std::max(0, voiceCount);
    if (monoSources > 0) limit = std::min(limit, static_cast<int>(monoSources));
    if (s.options.maxSources > 0) limit = std::min(limit, s.options.maxSources);
    s.efx = s.options.useEfx && alcIsExtensionPresent(s.device, "ALC_EXT_EFX") == ALC_TRUE;
    if (s.efx) {
        alGenAuxiliaryEffectSlots(1, &s.reverbSlot);
        alGenEffects(1, &s.reverbEffect);
        alEffecti(s.reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        // Reading the error also clears it, so the check further down sees just the attempt with
        // the plain reverb. If that fails as well, the output goes on without filters and reverb.
        s.eaxReverb = alGetError() == AL_NO_ERROR;
        if (!s.eaxReverb) alEffecti(s.reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteEffects(1, &s.reverbEffect);
            alDeleteAuxiliaryEffectSlots(1, &s.reverbSlot);
            s.reverbEffect = s.reverbSlot = 0;
            s.efx = false;
        }
    }
    for (int i = 0; i < limit; ++i) {
        ALuint source = 0;
        alGenSources(1, &source);
        // Running out of sources is no failure: the output works with those it got, and
        // sourceCount records how many that is.
        if (alGetError() != AL_NO_ERROR) break;
        s.freeSources.push_back(source);
    }
    s.sourceCount = static_cast<int>(s.freeSources.size());
    alGetError();
    // Started last, when the state it reads is complete. A loopback output without the thread
    // depends on its caller to run PumpStreams.
    if (!s.options.loopback || s.options.streamThread) s.streamThread = std::thread([&s] { s.StreamLoop(); });
    return RESULT_OK;
}

void OpenALOutput::Close() { state->Shutdown(); }

void OpenALOutputState::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // The destructor calls Close again, so a second run has to end here.
        if (closed) return;
        closed = true;
        stopThread = true;
    }
    wake.notify_all();
    // Joined without holding the lock: StreamLoop needs it to wake up and see stopThread, so
    // joining under the lock would hang.
    if (streamThread.joinable()) streamThread.join();
    std::lock_guard<std::mutex> guard(lock);
    if (!context) return;
    const auto current = MakeCurrent();
    // ReleaseVoice puts the sources back into freeSources, which is why that list is deleted after
    // the voices.
    for (auto& entry : voices) ReleaseVoice(entry.second);
    voices.clear();
    for (auto& entry : pushStreams) {
        alSourceStop(entry.second.source);
        // A buffer cannot be deleted while a source holds it, so the queue is detached first.
        alSourcei(entry.second.source, AL_BUFFER, 0);
        alDeleteSources(1, &entry.second.source);
        alDeleteBuffers(static_cast<ALsizei>(entry.second.allBuffers.size()), entry.second.allBuffers.data());
    }
    pushStreams.clear();
    for (ALuint source : freeSources) alDeleteSources(1, &source);
    freeSources.clear();
    // An entry made just for a copy has buffer 0, which OpenAL accepts and ignores.
    for (auto& entry : buffers) alDeleteBuffers(1, &entry.second.buffer);
    buffers.clear();
    if (!retiredBuffers.empty()) alDeleteBuffers(static_cast<ALsizei>(retiredBuffers.size()), retiredBuffers.data());
    retiredBuffers.clear();
    if (efx) {
        alAuxiliaryEffectSloti(reverbSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        alDeleteEffects(1, &reverbEffect);
        alDeleteAuxiliaryEffectSlots(1, &reverbSlot);
    }
    // A context must not be current when it is destroyed, and its device can be closed only after
    // that.
    alcSetThreadContext(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

int OpenALOutput::GetSourceCount() const { return state->sourceCount; }

bool OpenALOutput::HasEfx() const { return state->efx; }

bool OpenALOutput::IsConnected() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->connected;
}

int OpenALOutput::GetErrorCount() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->errors;
}

void OpenALOutputState::CheckConnected() {
    // Needs the lock and a current context. Without the extension a loss cannot be seen, and the
    // device counts as connected.
    if (!connected || alcIsExtensionPresent(device, "ALC_EXT_disconnect") != ALC_TRUE) return;
    ALCint alive = ALC_TRUE;
    alcGetIntegerv(device, ALC_CONNECTED, 1, &alive);
    if (alive) return;
    // Everything stops; the layer's voices go on and simply are not heard.
    connected = false;
    for (auto& entry : voices) ReleaseVoice(entry.second);
    voices.clear();
    // The push streams stay in the map although they are stopped: with Live false the calls on
    // them do nothing, and Shutdown frees them.
    for (auto& entry : pushStreams) alSourceStop(entry.second.source);
    alGetError();
}

// --- Reverb. ---

void OpenALOutputState::ApplyReverb(const ReverbProperties& r) {
    using OpenALOutputLocal::Clamped;
    using OpenALOutputLocal::MillibelGain;
    // Skips the whole set-up while the parameters stay the same. Comparing bytes works because the
    // struct is 20 four-byte fields without padding, and it also treats an unchanged NaN as equal.
    if (!efx || (reverbApplied && std::memcmp(&r, &appliedReverb, sizeof(r)) == 0)) return;
    appliedReverb = r;
    reverbApplied = true;
    if (eaxReverb) {
        // Density and diffusion come in percent, so 100 becomes 1. Here and below the last
        // argument is used for NaN, while other values are held in the range the effect accepts.
        alEffectf(reverbEffect, AL_EAXREVERB_DENSITY, Clamped(r.density / 100.0f, 0.0f, 1.0f, 1.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_DIFFUSION, Clamped(r.diffusion / 100.0f, 0.0f, 1.0f, 1.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_GAIN, MillibelGain(r.room, 0.0f, 1.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_GAINHF, MillibelGain(r.roomHF, 0.0f, 1.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_GAINLF, MillibelGain(r.roomLF, 0.0f, 1.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_DECAY_TIME, Clamped(r.decayTime, 0.1f, 20.0f, 1.49f));
        alEffectf(reverbEffect, AL_EAXREVERB_DECAY_HFRATIO, Clamped(r.decayHFRatio, 0.1f, 2.0f, 0.83f));
        alEffectf(reverbEffect, AL_EAXREVERB_DECAY_LFRATIO, Clamped(r.decayLFRatio, 0.1f, 2.0f, 1.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_REFLECTIONS_GAIN, MillibelGain(r.reflections, 0.0f, 3.16f));
        alEffectf(reverbEffect, AL_EAXREVERB_REFLECTIONS_DELAY, Clamped(r.reflectionsDelay, 0.0f, 0.3f, 0.007f));
        alEffectf(reverbEffect, AL_EAXREVERB_LATE_REVERB_GAIN, MillibelGain(r.reverb, 0.0f, 10.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_LATE_REVERB_DELAY, Clamped(r.reverbDelay, 0.0f, 0.1f, 0.011f));
        alEffectf(reverbEffect, AL_EAXREVERB_MODULATION_TIME, Clamped(r.modulationTime, 0.04f, 4.0f, 0.25f));
        alEffectf(reverbEffect, AL_EAXREVERB_MODULATION_DEPTH, Clamped(r.modulationDepth, 0.0f, 1.0f, 0.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_HFREFERENCE, Clamped(r.hfReference, 1000.0f, 20000.0f, 5000.0f));
        alEffectf(reverbEffect, AL_EAXREVERB_LFREFERENCE, Clamped(r.lfReference, 20.0f, 1000.0f, 250.0f));
    } else {
        // The plain reverb has no low-frequency, modulation or reference-frequency settings, so
        // those fields have no effect on this path.
        alEffectf(reverbEffect, AL_REVERB_DENSITY, Clamped(r.density / 100.0f, 0.0f, 1.0f, 1.0f));
        alEffectf(reverbEffect, AL_REVERB_DIFFUSION, Clamped(r.diffusion / 100.0f, 0.0f, 1.0f, 1.0f));
        alEffectf(reverbEffect, AL_REVERB_GAIN, MillibelGain(r.room, 0.0f, 1.0f));
        alEffectf(reverbEffect, AL_REVERB_GAINHF, MillibelGain(r.roomHF, 0.0f, 1.0f));
        alEffectf(reverbEffect, AL_REVERB_DECAY_TIME, Clamped(r.decayTime, 0.1f, 20.0f, 1.49f));
        alEffectf(reverbEffect, AL_REVERB_DECAY_HFRATIO, Clamped(r.decayHFRatio, 0.1f, 2.0f, 0.83f));
        alEffectf(reverbEffect, AL_REVERB_REFLECTIONS_GAIN, MillibelGain(r.reflections, 0.0f, 3.16f));
        alEffectf(reverbEffect, AL_REVERB_REFLECTIONS_DELAY, Clamped(r.reflectionsDelay, 0.0f, 0.3f, 0.007f));
        alEffectf(reverbEffect, AL_REVERB_LATE_REVERB_GAIN, MillibelGain(r.reverb, 0.0f, 10.0f));
        alEffectf(reverbEffect, AL_REVERB_LATE_REVERB_DELAY, Clamped(r.reverbDelay, 0.0f, 0.1f, 0.011f));
    }
    // The slot copies the effect's values when it is attached.
    alAuxiliaryEffectSloti(reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverbEffect));
}

// --- Voices. ---

ALuint OpenALOutputState::BufferFor(const VoiceRecord& record) {
    // One buffer serves all plain voices of a file. It is reused only if it was filled from the
    // same decoded frames; the path alone would keep stale sound after a new decoding.
    auto found = buffers.find(record.file);
    if (found != buffers.end() && found->second.buffer && found->second.pcm == record.pcm) return found->second.buffer;
    if (found != buffers.end() && found->second.buffer) {
        // Decoded again since: the old buffer goes once no source holds it.
        retiredBuffers.push_back(found->second.buffer);
        found->second.buffer = 0;
    }
    std::vector<float> folded;
    const float* data = record.pcm;
    int channels = record.channels;
    if (channels > 2 || (mono && channels == 2)) {
        // Even inputs to the left, odd to the right; folded to one channel for the mono speaker mode.
        const int outChannels = mono ? 1 : 2;
        // Sides are summed and mono is averaged: six inputs of 0.1 give 0.3 on the left and 0.3 on
        // the right, or 0.1 for mono.
        folded.assign(static_cast<size_t>(record.frames * outChannels), 0.0f);
        for (int64_t f = 0; f < record.frames; ++f)
            for (int c = 0; c < channels; ++c) {
                const float v = record.pcm[f * channels + c];
                if (mono)
                    folded[static_cast<size_t>(f)] += v / static_cast<float>(channels);
                else
                    folded[static_cast<size_t>(f * 2 + (c & 1))] += v;
            }
        data = folded.data();
        channels = outChannels;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // OpenAL copies the data here, so neither folded nor the record's frames need to outlive the
    // call.
    alBufferData(buffer, Format(channels), data, static_cast<ALsizei>(record.frames * channels * sizeof(float)),
                 record.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        alGetError();
        return 0;
    }
    // Looks the entry up again by path, so a copy stored for voices with speaker levels survives
    // beside the new buffer.
    OpenALOutputLocal::StaticBuffer& entry = buffers[record.file];
    entry.buffer = buffer;
    entry.pcm = record.pcm;
    return buffer;
}

std::shared_ptr<const std::vector<float>> OpenALOutputState::CopyFor(const VoiceRecord& record) {
    // A feed reads on after the update in which record.pcm is valid, so it needs frames of its
    // own. Voices of the same file share one copy, made anew when its size or the decoded frames
    // no longer match.
    OpenALOutputLocal::StaticBuffer& entry = buffers[record.file];
    if (!entry.copy || entry.copy->size() != static_cast<size_t>(record.frames * record.channels) ||
        (entry.pcm && entry.pcm != record.pcm))
        entry.copy =
            std::make_shared<const std::vector<float>>(record.pcm, record.pcm + record.frames * record.channels);
    return entry.copy;
}

bool OpenALOutputState::StartVoice(Voice& voice, const VoiceRecord& record) {
    voice.file = record.file;
    voice.pcm = record.pcm;
    voice.seekSerial = record.seekSerial;
    // Speaker levels differ from voice to voice, so such a voice cannot use the file's shared
    // buffer and is mixed block by block like a stream.
    const bool streamed = record.stream || record.hasSpeakerLevels;
    if (streamed) {
        auto feed = std::make_unique<Feed>();
        if (record.stream) {
            feed->decoder = std::make_unique<SampleDecoder>();
            // On false the caller has to pass the voice to ReleaseVoice, which returns its source
            // to the pool.
            if (feed->decoder->Open(record.hooks, record.file) != RESULT_OK) return false;
            feed->channels = feed->decoder->Channels();
            feed->rate = feed->decoder->Rate();
            feed->frames = feed->decoder->Frames();
        } else {
            if (!record.pcm || record.frames <= 0) return false;
            feed->pcm = CopyFor(record);
            feed->channels = record.channels;
            feed->rate = record.rate;
            feed->frames = record.frames;
        }
        feed->loop = record.loop;
        OpenALOutputLocal::SetLevels(*feed, record);
        // A mono file without levels stays mono, since OpenAL places only mono sound by direction;
        // other feeds become stereo, or mono in the mono speaker mode. The choice holds for the
        // feed's life because the buffers of one queue must share a format.
        feed->outChannels = mono ? 1 : (feed->channels == 1 && !record.hasSpeakerLevels ? 1 : 2);
        feed->in.resize(static_cast<size_t>(OpenALOutputLocal::FeedBlockFrames(feed->rate)) *
                        static_cast<size_t>(feed->channels));
        // Room for two channels whatever outChannels is, so Produce can write either layout.
        feed->out.resize(static_cast<size_t>(OpenALOutputLocal::FeedBlockFrames(feed->rate)) * 2);
        voice.feed = std::move(feed);
    } else {
        if (!record.pcm || record.frames <= 0) return false;
        const ALuint buffer = BufferFor(record);
        if (!buffer) return false;
        alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(buffer));
    }
    // Positions are relative to the listener, so UpdateVoice can use them as plain directions.
    alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(voice.source, AL_MAX_GAIN, OpenALOutputLocal::kMaxGain);
    alSourcef(voice.source, AL_ROLLOFF_FACTOR, 0.0f);
    // A feed wraps its loop in Feed::Read. Looping the source as well would repeat the queued
    // buffers and keep them from being handed back as processed.
    alSourcei(voice.source, AL_LOOPING, !streamed && record.loop ? AL_TRUE : AL_FALSE);
    if (efx) {
        alGenFilters(1, &voice.directFilter);
        alFilteri(voice.directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alGenFilters(1, &voice.sendFilter);
        alFilteri(voice.sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    return true;
}

namespace OpenALOutputLocal {
void SetLevels(Feed& feed, const VoiceRecord& record) {
    // Runs at every update, but the levels go into blocks made from now on: up to 200 ms already
    // queued still sound with the old ones. A NaN level becomes 0, that is silence.
    feed.hasLevels = record.hasSpeakerLevels;
    for (int speaker = 0; speaker < 2; ++speaker)
        for (int input = 0; input < 8; ++input)
            feed.levels[speaker][input] = Clamped(record.speakerLevels[speaker][input], 0.0f, kMaxGain, 0.0f);
}

Vector3 AlDirection(const VoiceRecord& record, bool mono) {
    const Vector3 ahead{0.0f, 0.0f, -1.0f};
    // Without a direction the sound sits one unit straight ahead, which favours neither side.
    if (mono || !record.is3d) return ahead;
    const Vector3& d = record.direction;
    if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z) || std::isinf(d.x) || std::isinf(d.y) || std::isinf(d.z))
        return ahead;
    // A vector shorter than about 0.000001 has no usable direction.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-12f) return ahead;
    // Listener space has z ahead; OpenAL looks down -z.
    return {d.x, d.y, -d.z};
}
}  // namespace OpenALOutputLocal

void OpenALOutputState::UpdateVoice(Voice& voice, const VoiceRecord& record) {
    using namespace OpenALOutputLocal;
    // Also runs right after StartVoice, which leaves gain, pitch, position and play state to this
    // method.
    alSourcef(voice.source, AL_GAIN, Clamped(record.gain, 0.0f, kMaxGain, 1.0f));
    alSourcef(voice.source, AL_PITCH, Clamped(record.pitchFactor, kMinPitch, kMaxPitch, 1.0f));
    const Vector3 at = AlDirection(record, mono);
    alSource3f(voice.source, AL_POSITION, at.x, at.y, at.z);
    if (efx) {
        alFilterf(voice.directFilter, AL_LOWPASS_GAIN, 1.0f);
        alFilterf(voice.directFilter, AL_LOWPASS_GAINHF, Clamped(record.lowPassGain, 0.0f, 1.0f, 1.0f));
        // A source copies the filter's values when it is attached, so a changed filter has to be
        // attached again.
        alSourcei(voice.source, AL_DIRECT_FILTER, static_cast<ALint>(voice.directFilter));
        const float send = Clamped(record.reverbSend, 0.0f, 1.0f, 1.0f);
        if (send <= 0.0f) {
            // A send of 0 disconnects the source from the reverb altogether.
            alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        } else {
            alFilterf(voice.sendFilter, AL_LOWPASS_GAIN, send);
            alFilterf(voice.sendFilter, AL_LOWPASS_GAINHF, 1.0f);
            alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(reverbSlot), 0,
                       static_cast<ALint>(voice.sendFilter));
        }
    }
    if (voice.feed) SetLevels(*voice.feed, record);
    // StartVoice took over the serial and Render seeks a new voice itself, so this catches just
    // the later seeks.
    if (record.seekSerial != voice.seekSerial) {
        voice.seekSerial = record.seekSerial;
        Seek(voice, record);
    }
    ALint sourceState = AL_INITIAL;
    alGetSourcei(voice.source, AL_SOURCE_STATE, &sourceState);
    if (record.paused) {
        if (sourceState == AL_PLAYING) alSourcePause(voice.source);
        // RefillFeed and the stream thread read this, so they do not restart a paused voice after
        // an underrun. A voice that starts out paused is simply not played yet.
        voice.paused = true;
        return;
    }
    // A one-shot that OpenAL finished early stays stopped: the layer ends it with its own clock.
    if (sourceState == AL_INITIAL || sourceState == AL_PAUSED) alSourcePlay(voice.source);
    voice.paused = false;
}

void OpenALOutputState::Seek(Voice& voice, const VoiceRecord& record) {
    // NaN and negative positions count as the start.
    const double seconds = std::isnan(record.positionSeconds) ? 0.0 : std::max(0.0, record.positionSeconds);
    if (voice.feed) {
        StartFeed(voice, static_cast<int64_t>(seconds * voice.feed->rate));
        return;
    }
    if (record.rate <= 0 || record.frames <= 0) return;
    int64_t frame = static_cast<int64_t>(seconds * record.rate);
    // At 44100 frames a second, 2.5 s into a one-second loop is frame 110250, which wraps to
    // 22050. A one-shot stops at its last frame, since an offset at or past the end is an error.
    frame = record.loop ? frame % record.frames : std::min(frame, record.frames - 1);
    ALint sourceState = AL_INITIAL;
    alGetSourcei(voice.source, AL_SOURCE_STATE, &sourceState);
    // Rewinding puts a finished source back into its initial state, from which UpdateVoice plays
    // it again.
    if (sourceState == AL_STOPPED) alSourceRewind(voice.source);
    alSourcei(voice.source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
}

void OpenALOutputState::ReleaseVoice(Voice& voice) {
    // A voice without a source has been released already, so a second call does nothing.
    if (!voice.source) return;
    alSourceStop(voice.source);
    // Detached before the feed's own buffers are deleted below. A plain voice's buffer belongs to
    // the table and stays there for other voices.
    alSourcei(voice.source, AL_BUFFER, 0);
    if (efx) {
        alSourcei(voice.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        if (voice.directFilter) alDeleteFilters(1, &voice.directFilter);
        if (voice.sendFilter) alDeleteFilters(1, &voice.sendFilter);
    }
    if (voice.feed && !voice.feed->allBuffers.empty())
        alDeleteBuffers(static_cast<ALsizei>(voice.feed->allBuffers.size()), voice.feed->allBuffers.data());
    voice.feed.reset();
    // The next owner must find the source in its initial state: UpdateVoice does not play one that
    // is stopped.
    alSourceRewind(voice.source);
    freeSources.push_back(voice.source);
    voice.source = 0;
    alGetError();
}

// --- Streamed voices. ---

void OpenALOutputState::StartFeed(Voice& voice, int64_t frame) {
    Feed& feed = *voice.feed;
    alSourceStop(voice.source);
    // Drops the whole queue, played or not, so that all of the feed's buffers are free again on
    // the next line. The rewind then lets UpdateVoice start the source anew.
    alSourcei(voice.source, AL_BUFFER, 0);
    alSourceRewind(voice.source);
    feed.freeBuffers = feed.allBuffers;
    feed.Seek(frame);
    RefillFeed(voice);
}

void OpenALOutputState::RecycleProcessed(ALuint source, std::vector<ALuint>& freeBuffers) {
    ALint processed = 0;
    // Buffers still waiting or playing cannot be taken off the queue, so only the finished ones
    // are counted and handed back.
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        freeBuffers.push_back(buffer);
    }
}

int OpenALOutputState::Produce(Feed& feed, float* out) {
    const int blockFrames = OpenALOutputLocal::FeedBlockFrames(feed.rate);
    // Mixes at most one block into out and returns its frames; 0 means that the feed has ended.
    const int64_t got = feed.Read(feed.in.data(), blockFrames);
    const int c = feed.channels;
    const int o = feed.outChannels;
    for (int64_t f = 0; f < got; ++f) {
        const float* x = feed.in.data() + f * c;
        float left = 0.0f, right = 0.0f;
        if (feed.hasLevels) {
            // Speakers 0 and 1 of the level matrix: even inputs feed the left, odd the right, by their levels.
            for (int i = 0; i < c && i < 8; ++i) {
                // Each input goes to both sides by its own two levels: an input of 0.8 with levels
                // 1 and 0.5 adds 0.8 on the left and 0.4 on the right. Inputs past the eighth have
                // no level and are left out.
                left += feed.levels[0][i] * x[i];
                right += feed.levels[1][i] * x[i];
            }
        } else if (c == 1) {
            left = right = x[0];
        } else {
            // Without levels the inputs alternate between left and right and are summed unscaled.
            for (int i = 0; i < c; ++i) (i & 1 ? right : left) += x[i];
        }
        if (o == 1) {
            // Mono output is the mean of the sides: 0.8 and 0.4 give 0.6.
            out[f] = c == 1 && !feed.hasLevels ? left : 0.5f * (left + right);
        } else {
            out[f * 2] = left;
            out[f * 2 + 1] = right;
        }
    }
    return static_cast<int>(got);
}

void OpenALOutputState::RefillFeed(Voice& voice) {
    Feed& feed = *voice.feed;
    RecycleProcessed(voice.source, feed.freeBuffers);
    // The first call makes the four buffers. If OpenAL refuses one, the feed goes on with those it
    // has and asks again on the next pass.
    while (static_cast<int>(feed.allBuffers.size()) < OpenALOutputLocal::kFeedBuffers) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) break;
        feed.allBuffers.push_back(buffer);
        feed.freeBuffers.push_back(buffer);
    }
    while (!feed.freeBuffers.empty() && !feed.ended) {
        const int frames = Produce(feed, feed.out.data());
        // At the end the free buffers stay unused while the source plays out what is queued.
        if (frames <= 0) break;
        const ALuint buffer = feed.freeBuffers.back();
        feed.freeBuffers.pop_back();
        alBufferData(buffer, Format(feed.outChannels), feed.out.data(),
                     static_cast<ALsizei>(frames * feed.outChannels * sizeof(float)), feed.rate);
        alSourceQueueBuffers(voice.source, 1, &buffer);
    }
    // An underrun stopped the source with data queued again: it goes on.
    ALint sourceState = AL_INITIAL, queued = 0;
    alGetSourcei(voice.source, AL_SOURCE_STATE, &sourceState);
    alGetSourcei(voice.source, AL_BUFFERS_QUEUED, &queued);
    // Leaves a source in its initial state alone, as its first start belongs to UpdateVoice. A
    // one-shot that has played out has nothing queued and stays stopped.
    if (sourceState == AL_STOPPED && queued > 0 && !voice.paused) alSourcePlay(voice.source);
}

void OpenALOutputState::RetireBuffers() {
    std::vector<ALuint> kept;
    for (ALuint buffer : retiredBuffers) {
        alDeleteBuffers(1, &buffer);
        // OpenAL refuses to delete a buffer that a source still holds; it is kept and tried again
        // at the next update.
        if (alGetError() != AL_NO_ERROR) kept.push_back(buffer);
    }
    retiredBuffers.swap(kept);
}

// --- The update. ---

void OpenALOutput::Render(std::vector<VoiceRecord>&& records, const ReverbProperties& reverb) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.Live()) return;
    const auto current = s.MakeCurrent();
    s.CheckConnected();
    if (!s.connected) return;
    s.ApplyReverb(reverb);
    // Only the most audible voices get sources; the ones that lost theirs give them up first.
    const size_t heard = std::min(records.size(), static_cast<size_t>(s.sourceCount));
    for (auto& entry : s.voices) entry.second.seen = false;
    for (size_t i = 0; i < heard; ++i) {
        const VoiceRecord& record = records[i];
        auto found = s.voices.find(static_cast<uint32_t>(record.event));
        if (found == s.voices.end()) continue;
        const OpenALOutputState::Voice& voice = found->second;
        const bool streamed = record.stream || record.hasSpeakerLevels;
        // A voice keeps its source only if it still plays the same file in the same way and,
        // without a feed, from the same decoded frames. Otherwise it is released and started again
        // below.
        found->second.seen = voice.file == record.file && static_cast<bool>(voice.feed) == streamed &&
                             (streamed || voice.pcm == record.pcm);
    }
    // Releasing comes before starting, because with every source in use a new voice can get only
    // one that was just given back.
    for (auto it = s.voices.begin(); it != s.voices.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        s.ReleaseVoice(it->second);
        it = s.voices.erase(it);
    }
    for (size_t i = 0; i < heard; ++i) {
        const VoiceRecord& record = records[i];
        const uint32_t key = static_cast<uint32_t>(record.event);
        auto found = s.voices.find(key);
        if (found == s.voices.end()) {
            // Without a free source the voice stays unheard for now and is tried again at the next
            // update.
            if (s.freeSources.empty()) continue;
            OpenALOutputState::Voice voice;
            voice.source = s.freeSources.back();
            s.freeSources.pop_back();
            if (!s.StartVoice(voice, record)) {
                // Gives back the source and whatever filters or feed the failed start had made. As
                // nothing is stored in voices, the next update tries again.
                s.ReleaseVoice(voice);
                continue;
            }
            // Joins at the record's position, so a voice that becomes audible halfway through does
            // not begin at its start.
            s.Seek(voice, record);
            found = s.voices.emplace(key, std::move(voice)).first;
        }
        s.UpdateVoice(found->second, record);
    }
    s.RetireBuffers();
    s.CountErrors();
}

bool OpenALOutput::RenderFrames(float* out, int frames) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    // Works on a loopback device only. out needs room for two floats per frame, the stereo format
    // asked for in Open, and is left untouched on false.
    if (!s.options.loopback || !s.context || s.closed || frames < 0) return false;
    const auto current = s.MakeCurrent();
    alcRenderSamplesSOFT(s.device, out, frames);
    return true;
}

void OpenALOutput::PumpStreams() {
    std::lock_guard<std::mutex> guard(state->lock);
    state->PumpLocked();
}

void OpenALOutputState::PumpLocked() {
    // The caller holds the lock; taking it here would hang, as the mutex is not recursive.
    if (!Live()) return;
    const auto current = MakeCurrent();
    CheckConnected();
    if (!connected) return;
    for (auto& entry : voices)
        if (entry.second.feed) RefillFeed(entry.second);
    for (auto& entry : pushStreams) {
        OpenALOutputLocal::PushStream& stream = entry.second;
        RecycleProcessed(stream.source, stream.freeBuffers);
        ALint sourceState = AL_INITIAL, queued = 0;
        alGetSourcei(stream.source, AL_SOURCE_STATE, &sourceState);
        alGetSourcei(stream.source, AL_BUFFERS_QUEUED, &queued);
        // Restarts a push stream that ran dry and has data again. Finished buffers were taken off
        // just above, so queued does not count them.
        if (!stream.paused && sourceState != AL_PLAYING && queued > 0) alSourcePlay(stream.source);
    }
    CountErrors();
}

void OpenALOutputState::StreamLoop() {
    pthread_setname_np(pthread_self(), "Sound Stream");
    std::unique_lock<std::mutex> guard(lock);
    while (!stopThread) {
        PumpLocked();
        // The wait gives up the lock, which lets Render and the other calls in. Waking every 10 ms
        // is ample for queues that hold up to 200 ms, and the predicate ends the wait at once when
        // Shutdown asks.
        wake.wait_for(guard, std::chrono::milliseconds(10), [this] { return stopThread; });
    }
    alcSetThreadContext(nullptr);
}

// --- Push streams. ---

uint32_t OpenALOutput::OpenPushStream(int channels, int rate) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    // Ids begin at 1, so 0 tells the caller that no stream was opened.
    if (!s.Live() || channels <= 0 || channels > 8 || rate <= 0) return 0;
    const auto current = s.MakeCurrent();
    OpenALOutputLocal::PushStream stream;
    alGenSources(1, &stream.source);
    if (alGetError() != AL_NO_ERROR) return 0;
    alSourcei(stream.source, AL_SOURCE_RELATIVE, AL_TRUE);
    // Straight ahead of the listener, so a mono stream is not panned to one side.
    alSource3f(stream.source, AL_POSITION, 0.0f, 0.0f, -1.0f);
    alSourcef(stream.source, AL_ROLLOFF_FACTOR, 0.0f);
    stream.channels = channels;
    stream.rate = rate;
    const uint32_t id = s.nextPushStream++;
    s.pushStreams.emplace(id, std::move(stream));
    return id;
}

bool OpenALOutput::PushSamples(uint32_t id, const float* samples, uint32_t count) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pushStreams.find(id);
    if (!s.Live() || found == s.pushStreams.end() || !samples) return false;
    OpenALOutputLocal::PushStream& stream = found->second;
    const uint32_t channels = static_cast<uint32_t>(stream.channels);
    // count is in floats over all channels: 960 for stereo are 480 frames. Nothing to push is a
    // success, an incomplete last frame is refused.
    if (count == 0 || count % channels != 0) return count == 0;
    const auto current = s.MakeCurrent();
    const uint32_t frames = count / channels;
    const int outChannels = s.mono ? 1 : std::min(stream.channels, 2);
    std::vector<float> folded;
    const float* data = samples;
    // Folded as for static buffers: even inputs to the left, odd to the right, or the average for
    // mono.
    if (outChannels != stream.channels) {
        folded.assign(static_cast<size_t>(frames) * static_cast<size_t>(outChannels), 0.0f);
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c) {
                const float v = samples[f * channels + c];
                if (outChannels == 1)
                    folded[f] += v / static_cast<float>(channels);
                else
                    folded[f * 2 + (c & 1)] += v;
            }
        data = folded.data();
    }
    s.RecycleProcessed(stream.source, stream.freeBuffers);
    ALuint buffer = 0;
    // Played buffers are used again before a new one is made. The queue has no upper limit, so
    // pushing faster than the stream plays makes it grow.
    if (!stream.freeBuffers.empty()) {
        buffer = stream.freeBuffers.back();
        stream.freeBuffers.pop_back();
    } else {
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) return false;
        stream.allBuffers.push_back(buffer);
    }
    alBufferData(buffer, s.Format(outChannels), data, static_cast<ALsizei>(frames * outChannels * sizeof(float)),
                 stream.rate);
    alSourceQueueBuffers(stream.source, 1, &buffer);
    ALint sourceState = AL_INITIAL;
    alGetSourcei(stream.source, AL_SOURCE_STATE, &sourceState);
    // Starts the first push and restarts after an underrun; a paused stream just collects data.
    if (!stream.paused && sourceState != AL_PLAYING) alSourcePlay(stream.source);
    s.CountErrors();
    return true;
}

void OpenALOutput::SetPushGain(uint32_t id, float gain) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pushStreams.find(id);
    if (!s.Live() || found == s.pushStreams.end()) return;
    const auto current = s.MakeCurrent();
    alSourcef(found->second.source, AL_GAIN, OpenALOutputLocal::Clamped(gain, 0.0f, OpenALOutputLocal::kMaxGain, 1.0f));
    alSourcef(found->second.source, AL_MAX_GAIN, OpenALOutputLocal::kMaxGain);
}

void OpenALOutput::SetPushPaused(uint32_t id, bool paused) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pushStreams.find(id);
    if (!s.Live() || found == s.pushStreams.end()) return;
    const auto current = s.MakeCurrent();
    OpenALOutputLocal::PushStream& stream = found->second;
    // Remembered so that neither PushSamples nor the stream thread starts the source in the
    // meantime.
    stream.paused = paused;
    ALint queued = 0;
    alGetSourcei(stream.source, AL_BUFFERS_QUEUED, &queued);
    if (paused)
        alSourcePause(stream.source);
    else if (queued > 0)
        alSourcePlay(stream.source);
}

void OpenALOutput::FlushPush(uint32_t id) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pushStreams.find(id);
    if (!s.Live() || found == s.pushStreams.end()) return;
    const auto current = s.MakeCurrent();
    OpenALOutputLocal::PushStream& stream = found->second;
    alSourceStop(stream.source);
    alSourcei(stream.source, AL_BUFFER, 0);
    alSourceRewind(stream.source);
    // The queue was detached above, so every buffer is free for later pushes. The paused flag is
    // kept.
    stream.freeBuffers = stream.allBuffers;
}

void OpenALOutput::ClosePushStream(uint32_t id) {
    OpenALOutputState& s = *state;
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pushStreams.find(id);
    if (!s.Live() || found == s.pushStreams.end()) return;
    const auto current = s.MakeCurrent();
    OpenALOutputLocal::PushStream& stream = found->second;
    alSourceStop(stream.source);
    alSourcei(stream.source, AL_BUFFER, 0);
    // The source goes before its buffers, which could not be deleted while it held them.
    alDeleteSources(1, &stream.source);
    if (!stream.allBuffers.empty())
        alDeleteBuffers(static_cast<ALsizei>(stream.allBuffers.size()), stream.allBuffers.data());
    s.pushStreams.erase(found);
    alGetError();
}

// --- The choice by the environment. ---

std::shared_ptr<Output> CreateChosenOutput() {
    // A set IQ_AUDIO decides alone: "openal" gives OpenAL even in CI. An empty one counts as
    // unset, whereas CI counts as soon as it exists, even if empty.
    const char* wanted = std::getenv("IQ_AUDIO");
    const char* platform = std::getenv("IQ_PLATFORM");
    const bool inCi = std::getenv("CI") != nullptr;
    // OpenAL is the default with a window (IQ_PLATFORM=sdl) outside CI; null when headless.
    const bool wantsOpenAL =
        wanted && *wanted ? std::strcmp(wanted, "openal") == 0 : !inCi && platform && std::strcmp(platform, "sdl") == 0;
    if (wantsOpenAL) return std::make_shared<OpenALOutput>();
    // An unknown name is reported and falls back to the null output; "null" itself gets there
    // without a message.
    if (wanted && *wanted && std::strcmp(wanted, "null") != 0)
        std::fprintf(stderr, "audio: unknown IQ_AUDIO \"%s\"; using the null output\n", wanted);
    return std::make_shared<NullOutput>();
}

}  // namespace audio
