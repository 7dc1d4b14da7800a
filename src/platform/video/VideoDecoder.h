// video::IDecoder: opens a video through an application's FileIO and decodes its frames into planes the
// application registers, with the sound pushed to the sound layer.
#pragma once
//
// Frames are numbered from 1. DoFrame decodes the current frame into the planes of the current frame-buffer
// set (8-bit Y, cR, cB at 4:2:0, and alpha for videos that have it); NextFrame moves on. Wait and ShouldSkip
// pace playback on the decoder's clock, with paused time left out. Every audio stream is a track; with a
// sound output set its samples are resampled to the output's rate and channels and pushed to one PCM stream
// per track, at most kAudioLead seconds ahead of the video; without one they are dropped.

#include <cstdint>
#include <memory>

#include "platform/video/VideoIO.h"

namespace audio {
class SoundSystem;
}

namespace video {

constexpr double kAudioLead = 0.25;

struct PlaneBuffer {
    bool allocate = false;   // the plane exists; the application provides its memory
    void* buffer = nullptr;  // registered by the application; a null buffer is skipped
    uint32_t pitch = 0;
};

struct FrameBufferSet {
    PlaneBuffer y, cR, cB, alpha;
};

struct FrameBuffers {
    uint32_t totalSets = 0;
    uint32_t yWidth = 0, yHeight = 0;  // Y and alpha planes
    uint32_t chromaWidth = 0, chromaHeight = 0;
    uint32_t currentSet = 0;  // the set decoded into and drawn
    FrameBufferSet sets[2];
};

// Seconds on a monotonic clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() = 0;
};

// A clock tests move by hand.
class ManualClock : public Clock {
public:
    double Now() override { return now; }
    void Advance(double seconds) { now += seconds; }
    double now = 0.0;
};

// Blocks of the ring buffer and the decoder's other large blocks (null members: malloc and free).
struct MemoryHooks {
    void* (*alloc)(uint32_t size) = nullptr;
    void (*free)(void* block) = nullptr;
};
void SetMemoryHooks(const MemoryHooks& hooks);

class IDecoder {
public:
    virtual ~IDecoder() = default;

    // Opens `name` through `io` (kOpenFileOffset in flags starts at fileOffset inside the file). False when
    // the file does not open or holds no video stream the decoder can read.
    virtual bool Open(FileIO& io, const char* name, uint32_t flags = 0, uint64_t fileOffset = 0) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual double GetFrameRate() const = 0;
    virtual uint32_t GetFrameCount() const = 0;
    virtual uint32_t GetCurrentFrame() const = 0;

    virtual void GetFrameBuffersInfo(FrameBuffers& out) const = 0;
    virtual void RegisterFrameBuffers(const FrameBuffers& buffers) = 0;
    // Decodes the current frame into the current set; false at a read or decode error or past the end.
    virtual bool DoFrame() = 0;
    virtual void NextFrame() = 0;
    // True while the current frame is not due yet.
    virtual bool Wait() = 0;
    // True when playback is more than a frame behind.
    virtual bool ShouldSkip() = 0;
    virtual void Pause(bool pause) = 0;
    virtual void SetWillLoop(bool loop) = 0;

    virtual uint32_t GetTrackCount() const = 0;
    virtual uint32_t GetTrackId(uint32_t index) const = 0;
    // Gain 0..1 of a track's pushed samples.
    virtual void SetVolume(uint32_t trackId, float gain) = 0;

    // Where the sound goes; null drops it. An open video moves its tracks to the new output at once (the old
    // one gets its streams back first), so the caller may destroy the old output afterwards.
    virtual void SetSoundOutput(audio::SoundSystem* system, int rate, int channels) = 0;
    // The record of the open video (counters and hooks), for diagnostics and tests.
    virtual const IoRecord& GetIoRecord() const = 0;
};

// A decoder over the system's codecs; `clock` null means the real monotonic clock. The clock must outlive
// the decoder.
std::unique_ptr<IDecoder> CreateDecoder(Clock* clock = nullptr);

}  // namespace video
