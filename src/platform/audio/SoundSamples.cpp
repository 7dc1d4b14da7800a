// Sample files: decoded with libsndfile (WAV, FLAC, Ogg Vorbis) through the file hooks into blocks from the
// memory hooks; streamed sounds only have their header read here.
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/audio/SampleDecoder.h"
#include "platform/audio/SoundSystemLocal.h"

namespace audio {

namespace SoundSamplesLocal {

// One set of hooks for the whole process, made on first use. Empty hooks mean malloc and free.
MemoryHooks& Hooks() {
    static MemoryHooks hooks;
    return hooks;
}

// The hook takes a 32-bit size, so a larger request is refused instead of being cut short by the
// cast. Returns null on failure, which PrepareSample turns into an error.
void* AllocBlock(size_t size) {
    if (size > 0xFFFFFFFFu) return nullptr;
    if (Hooks().alloc) return Hooks().alloc(static_cast<uint32_t>(size), 0, "sample");
    return std::malloc(size);
}

// Counterpart of AllocBlock; null is allowed, so a sample without pcm can be passed on unchecked.
void FreeBlock(void* block) {
    if (!block) return;
    if (Hooks().free)
        Hooks().free(block, 0, "sample");
    else
        std::free(block);
}

using HookedFile = AudioHookedFile;

// About a third of a second of 16-bit stereo at 48 kHz: a streamed file is read 20 times less often.
constexpr uint32_t kStreamReadAheadBytes = 64 * 1024;

sf_count_t HookedLength(void* data) { return static_cast<HookedFile*>(data)->size; }

// libsndfile's seek callback: works out the absolute target from the start, the current position
// or the end, and gives back the new position or -1. With a size of 1000, an offset of -100 from
// the end gives 900. Seeking exactly to the end is allowed.
sf_count_t HookedSeek(sf_count_t offset, int whence, void* data) {
    HookedFile& file = *static_cast<HookedFile*>(data);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += file.position;
    else if (whence == SEEK_END)
        target += file.size;
    if (target < 0 || target > static_cast<sf_count_t>(file.size)) return -1;
    if (file.readAhead) {
        // The handle follows when the buffer is refilled.
        file.position = static_cast<uint32_t>(target);
        return target;
    }
    // Without read-ahead the handle moves at once, and the position changes after the hook has
    // succeeded, so the two stay in step.
    if (file.hooks->seek(file.handle, static_cast<uint32_t>(target), file.user) != RESULT_OK) return -1;
    file.position = static_cast<uint32_t>(target);
    return target;
}

// Serves a read from the stream's buffer, refilling it from the file (one hook read) as it runs out.
sf_count_t ReadAhead(HookedFile& file, uint8_t* out, uint32_t wanted) {
    uint32_t done = 0;
    while (done < wanted) {
        // The buffer holds aheadLength bytes from aheadStart on. With a start of 65536 and a
        // length of 65536, position 70000 is served from offset 4464. A short seek back inside
        // this window costs no file access.
        if (file.position >= file.aheadStart && file.position - file.aheadStart < file.aheadLength) {
            const uint32_t offset = file.position - file.aheadStart;
            const uint32_t n = std::min(wanted - done, file.aheadLength - offset);
            std::memcpy(out + done, file.ahead.data() + offset, n);
            done += n;
            file.position += n;
            continue;
        }
        if (file.position >= file.size) break;
        // The file's own handle moves separately from the decoder's position, because seeks are
        // put off. It is brought into line just before a refill, and a purely sequential read
        // skips the seek.
        if (file.handlePosition != file.position) {
            if (file.hooks->seek(file.handle, file.position, file.user) != RESULT_OK) break;
            file.handlePosition = file.position;
        }
        const uint32_t room = static_cast<uint32_t>(file.ahead.size());
        uint32_t got = 0;
        const Result result = file.hooks->read(file.handle, file.ahead.data(), room, &got, file.user);
        // The end-of-file result can still come with bytes, as DefaultRead does on a short read,
        // so it is not treated as a failure.
        if (result != RESULT_OK && result != RESULT_FILE_EOF) break;
        if (got > room) got = room;
        // The window is moved to the current position after a good read, and the next turn of the
        // loop copies from it.
        file.aheadStart = file.position;
        file.aheadLength = got;
        file.handlePosition += got;
        // Without this exit, a file that delivers less than its stated size would keep the loop
        // turning forever.
        if (got == 0) break;
    }
    return done;
}

// libsndfile's read callback; returns the bytes delivered, with 0 for an error or the end. The
// 64-bit count is capped because the hooks take 32-bit sizes.
sf_count_t HookedRead(void* buffer, sf_count_t count, void* data) {
    HookedFile& file = *static_cast<HookedFile*>(data);
    if (count <= 0) return 0;
    const uint32_t wanted = count > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(count);
    if (file.readAhead) return ReadAhead(file, static_cast<uint8_t*>(buffer), wanted);
    uint32_t got = 0;
    const Result result = file.hooks->read(file.handle, buffer, wanted, &got, file.user);
    if (result != RESULT_OK && result != RESULT_FILE_EOF) return 0;
    if (got > wanted) got = wanted;
    file.position += got;
    return got;
}

// The io table needs a write entry, but files are opened with SFM_READ, so this one reports
// nothing written.
sf_count_t HookedWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t HookedTell(void* data) { return static_cast<HookedFile*>(data)->position; }

}  // namespace SoundSamplesLocal

// Takes the pair or neither: with one of the two missing, both fall back to malloc and free, so a
// block cannot be made by one allocator and freed by the other.
void SetMemoryHooks(const MemoryHooks& hooks) {
    // Blocks must be freed by the hooks that made them: change hooks only while no system exists.
    SoundSamplesLocal::Hooks() = hooks.alloc && hooks.free ? hooks : MemoryHooks();
}

std::string SoundSystemState::SamplePath(const AudioSoundDef& sound) {
    return sound.event->project->folder + sound.file;
}

std::string SoundSystemState::SampleKey(const AudioSoundDef& sound) {
    // A file streamed by one event and decoded for another is cached twice.
    return SamplePath(sound) + (sound.event->stream ? "|stream" : "");
}

// Gives back the pcm but leaves the record in the cache. The cleared flag makes the next
// PrepareSample decode the file again.
void SoundSystemState::FreeSample(AudioSample* sample) {
    SoundSamplesLocal::FreeBlock(sample->pcm);
    sample->pcm = nullptr;
    sample->decoded = false;
}

// Returns the cached sample for the sound, or opens the file and fills one. A streamed sound gets
// its layout and length but no pcm; its data comes later through OpenStream.
Result SoundSystemState::PrepareSample(AudioSoundDef* sound, AudioSample** out) {
    using namespace SoundSamplesLocal;
    const std::string path = SamplePath(*sound);
    const std::string key = SampleKey(*sound);
    auto found = samples.find(key);
    if (found != samples.end() && found->second->decoded) {
        *out = found->second.get();
        return RESULT_OK;
    }
    // Lives on the stack, and the decoder keeps a pointer to it, so the decoder has to be closed
    // before this function returns.
    HookedFile file;
    file.hooks = &fileHooks;
    const Result opened = fileHooks.open(path.c_str(), 0, &file.size, &file.handle, &file.user);
    if (opened != RESULT_OK)
        return Fail(opened == RESULT_FILE_NOT_FOUND ? RESULT_FILE_NOT_FOUND : opened, path + ": sample not found");
    SF_VIRTUAL_IO io = {HookedLength, HookedSeek, HookedRead, HookedWrite, HookedTell};
    SF_INFO info;
    // libsndfile wants the format field to be 0 when it opens a file for reading.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* decoder = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!decoder) {
        // With no decoder to ask, sf_strerror(nullptr) tells why the last open failed.
        const std::string why = sf_strerror(nullptr);
        fileHooks.close(file.handle, file.user);
        return Fail(RESULT_DECODE, path + ": cannot decode sample (" + why + ")");
    }
    // A freed sample is decoded again into its old record: playbacks may still point at it.
    std::unique_ptr<AudioSample> fresh;
    AudioSample* sample =
        found != samples.end() ? found->second.get() : (fresh = std::make_unique<AudioSample>()).get();
    sample->path = path;
    sample->stream = sound->event->stream;
    sample->channels = info.channels;
    sample->rate = info.samplerate;
    sample->frames = info.frames;
    Result result = RESULT_OK;
    // Checked before the sizes are computed, so the product below works on positive numbers.
    if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0 || info.frames < 0) {
        result = Fail(RESULT_DECODE, path + ": unsupported sample layout");
    } else if (!sample->stream && info.frames > 0) {
        // One float per channel and frame: a second of stereo at 48 kHz is 96000 floats, or 384000
        // bytes.
        const size_t count = static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels);
        sample->pcm = static_cast<float*>(AllocBlock(count * sizeof(float)));
        if (!sample->pcm) {
            result = Fail(RESULT_DECODE, path + ": out of memory for the decoded sample");
        } else {
            const sf_count_t got = sf_readf_float(decoder, sample->pcm, info.frames);
            // A short decode is an error, since the sample's frame count would otherwise promise
            // data that is not there.
            if (got != info.frames) {
                FreeBlock(sample->pcm);
                sample->pcm = nullptr;
                result = Fail(RESULT_DECODE, path + ": sample data ends early");
            }
        }
    }
    // Reached on success and on failure alike: first the decoder, which reads through the file,
    // then the file.
    sf_close(decoder);
    fileHooks.close(file.handle, file.user);
    if (result != RESULT_OK) return result;
    // For a streamed sample this means that the header has been read; its pcm stays null.
    sample->decoded = true;
    // A new record enters the cache after everything has worked. On failure it is dropped with the
    // unique_ptr.
    if (fresh) samples.emplace(key, std::move(fresh));
    *out = sample;
    return RESULT_OK;
}

// Closes the decoder ahead of the file it reads through. Each may be missing when OpenStream gave
// up halfway.
AudioStreamReader::~AudioStreamReader() {
    if (decoder) sf_close(static_cast<SNDFILE*>(decoder));
    if (file.handle) file.hooks->close(file.handle, file.user);
}

// Gives a playback its own decoder and read-ahead buffer, so two playbacks of one file read
// independently. The playback must already have its sample, whose path is used here.
Result SoundSystemState::OpenStream(AudioPlayback& playback) {
    using namespace SoundSamplesLocal;
    auto reader = std::make_unique<AudioStreamReader>();
    const std::string path = playback.sample->path;
    reader->file.hooks = &fileHooks;
    const Result opened = fileHooks.open(path.c_str(), 0, &reader->file.size, &reader->file.handle, &reader->file.user);
    if (opened != RESULT_OK) {
        // A null handle tells the destructor that there is no file to close.
        reader->file.handle = nullptr;
        return Fail(opened, path + ": sample not found");
    }
    reader->file.readAhead = true;
    reader->file.ahead.resize(kStreamReadAheadBytes);
    SF_VIRTUAL_IO io = {HookedLength, HookedSeek, HookedRead, HookedWrite, HookedTell};
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    reader->decoder = sf_open_virtual(&io, SFM_READ, &info, &reader->file);
    if (!reader->decoder) return Fail(RESULT_DECODE, path + ": cannot decode sample");
    reader->channels = info.channels;
    reader->rate = info.samplerate;
    // Room for 4096 frames, whatever the channel count; PumpStream divides by the channels to get
    // the frames back.
    reader->block.resize(static_cast<size_t>(4096) * static_cast<size_t>(info.channels > 0 ? info.channels : 1));
    playback.stream = std::move(reader);
    // Update passes over sleeping events, so the event is woken for the stream to be pumped and
    // later dropped.
    playback.def->awake = true;
    return RESULT_OK;
}

// Brings the decoder up to the playback's position. At 1.5 seconds and 48000 Hz the target is
// frame 72000. A rendered voice decodes its way there, while an unheard one just seeks.
void SoundSystemState::PumpStream(AudioPlayback& playback, bool rendered) {
    AudioStreamReader& reader = *playback.stream;
    SNDFILE* decoder = static_cast<SNDFILE*>(reader.decoder);
    const int64_t target = static_cast<int64_t>(playback.position * reader.rate);
    if (!rendered || target < reader.frame) {
        // Virtual voices and loop wraps only move the decoder.
        if (sf_seek(decoder, target, SEEK_SET) >= 0) reader.frame = target;
        if (!rendered) return;
    }
    const int64_t blockFrames = static_cast<int64_t>(reader.block.size()) / std::max(1, reader.channels);
    while (reader.frame < target) {
        const int64_t want = std::min(blockFrames, target - reader.frame);
        // Decoded in blocks, each one over the last: from frame 71000 to 76000 it takes 4096
        // frames and then 904. An early end of the data leaves the loop.
        const sf_count_t got = sf_readf_float(decoder, reader.block.data(), want);
        if (got <= 0) break;
        reader.frame += got;
        reader.framesRead += got;
    }
}

// --- Block decoding for the outputs. ---

SampleDecoder::SampleDecoder() = default;

SampleDecoder::~SampleDecoder() { Close(); }

// Can be called again at any time, since each part is cleared once closed. Open uses it both to
// drop the previous file and to clean up after a failed one.
void SampleDecoder::Close() {
    if (decoder) sf_close(static_cast<SNDFILE*>(decoder));
    decoder = nullptr;
    if (file && file->handle) fileHooks.close(file->handle, file->user);
    file.reset();
}

Result SampleDecoder::Open(const FileHooks& hooks, const std::string& path) {
    using namespace SoundSamplesLocal;
    Close();
    if (!hooks.open || !hooks.close || !hooks.read || !hooks.seek) return RESULT_INVALID_PARAM;
    // The hooks are copied and the file points at the copy, so the caller's object need not
    // outlive the call.
    fileHooks = hooks;
    file = std::make_unique<AudioHookedFile>();
    file->hooks = &fileHooks;
    const Result opened = hooks.open(path.c_str(), 0, &file->size, &file->handle, &file->user);
    if (opened != RESULT_OK) {
        file.reset();
        return opened;
    }
    SF_VIRTUAL_IO io = {HookedLength, HookedSeek, HookedRead, HookedWrite, HookedTell};
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    decoder = sf_open_virtual(&io, SFM_READ, &info, file.get());
    if (!decoder || info.channels <= 0 || info.channels > 8 || info.samplerate <= 0) {
        Close();
        return RESULT_DECODE;
    }
    channels = info.channels;
    rate = info.samplerate;
    frames = info.frames;
    return RESULT_OK;
}

bool SampleDecoder::Seek(int64_t frame) {
    return decoder && sf_seek(static_cast<SNDFILE*>(decoder), frame, SEEK_SET) >= 0;
}

// Counts are in frames, so the buffer must hold count times channels floats. Returns 0 at the end,
// on error and while nothing is open.
int64_t SampleDecoder::Read(float* out, int64_t count) {
    if (!decoder || count <= 0) return 0;
    const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(decoder), out, count);
    return got > 0 ? got : 0;
}

}  // namespace audio
