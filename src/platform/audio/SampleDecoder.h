// SampleDecoder: a sample file decoded block by block through the file hooks (the outputs' stream sounds).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace audio {

struct AudioHookedFile;

// Any one thread at a time; the hooks are called from it.
class SampleDecoder {
public:
    SampleDecoder();
    ~SampleDecoder();
    SampleDecoder(const SampleDecoder&) = delete;
    SampleDecoder& operator=(const SampleDecoder&) = delete;

    // RESULT_FILE_NOT_FOUND (or the hook's own code) or RESULT_DECODE on failure.
    Result Open(const FileHooks& hooks, const std::string& path);
    int Channels() const { return channels; }
    int Rate() const { return rate; }
    int64_t Frames() const { return frames; }
    bool Seek(int64_t frame);
    // Interleaved frames into out; fewer at the end of the file, 0 past it or on a read error.
    int64_t Read(float* out, int64_t count);

private:
    void Close();
    FileHooks fileHooks;
    std::unique_ptr<AudioHookedFile> file;
    void* decoder = nullptr;  // SNDFILE
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
};

}  // namespace audio
