// video::FileIO: the file reading a decoder asks of the application, its hooks and its counters.
#pragma once
//
// A decoder reads every byte of a video through an application's FileIO, so videos can come from packages
// as well as loose files. The FileIO keeps a ring buffer that the decoder's background thread fills through
// Idle steps and serves the decoder's reads from it. The decoder supplies the hooks the FileIO calls (any
// may be null) and owns the counters it maintains, all in one IoRecord per open video.

#include <cstdint>

namespace video {

// Flag of Open: seek to the record's fileOffset first and add it to every position.
constexpr uint32_t kOpenFileOffset = 0x20;
// The decoder's flag word: the video goes back to its first frame after its last.
constexpr uint32_t kFlagWillLoop = 0x80;
// BackgroundControl bits.
constexpr uint32_t kControlSuspend = 1;
constexpr uint32_t kControlResume = 2;
constexpr uint32_t kControlWait = 0x80000000u;

struct IoHooks {
    void* context = nullptr;
    void (*lock)(void* context) = nullptr;
    void (*unlock)(void* context) = nullptr;
    bool (*tryLock)(void* context) = nullptr;    // true when taken
    void (*idle)(void* context) = nullptr;       // the background step found the lock taken
    uint32_t (*timer)(void* context) = nullptr;  // milliseconds
    void (*atomicAdd)(void* context, volatile int32_t* target, int32_t amount) = nullptr;
    void (*afterRead)(void* context, uint32_t milliseconds) = nullptr;         // every background read
    void (*data)(void* context, const void* bytes, uint32_t count) = nullptr;  // every block handed over
};

struct IoCounters {
    volatile int32_t readError = 0;
    volatile int32_t readInProgress = 0;
    uint64_t bytesRead = 0;
    volatile int32_t working = 0;
    uint32_t totalTime = 0;
    uint32_t foregroundTime = 0;
    uint32_t idleTime = 0;
    uint32_t threadTime = 0;
    uint32_t bufferSize = 0;
    uint32_t highestBufferUse = 0;
    uint32_t currentBufferSize = 0;
    volatile int32_t currentBufferUse = 0;
    volatile int32_t suspended = 0;
};

class FileIO;

// One open video's I/O: what the decoder knows of the video, its hooks, the counters, and the FileIO's state.
struct IoRecord {
    IoHooks hooks;
    IoCounters counters;
    uint64_t fileOffset = 0;             // where the video starts inside its file (with kOpenFileOffset)
    uint64_t fileSize = 0;               // set by Open: the file's size from fileOffset on
    uint32_t firstFrameOffset = 0;       // where the first frame's data starts (the loop read-ahead reads before it)
    volatile uint32_t* flags = nullptr;  // the decoder's flag word (kFlagWillLoop), may be null
    FileIO* io = nullptr;                // set by Open
    void* state = nullptr;               // the FileIO's own state, from Open to Close
};

// The eight operations. An offset of -1 continues where the last read ended.
class FileIO {
public:
    virtual ~FileIO() = default;
    // True when the file opened; fills record.fileSize and record.io.
    virtual bool Open(IoRecord& record, const char* name, uint32_t flags) = 0;
    virtual uint32_t ReadHeader(IoRecord& record, int64_t offset, void* destination, uint32_t size) = 0;
    virtual uint32_t ReadFrame(IoRecord& record, uint32_t frame, int64_t offset, void* destination, uint32_t size) = 0;
    // The size of the buffer the decoder must hand to SetInfo for a wish of `wanted` bytes.
    virtual uint32_t GetBufferSize(IoRecord& record, uint32_t wanted) = 0;
    virtual void SetInfo(IoRecord& record, void* buffer, uint32_t size, uint32_t fileSize, uint32_t simulate) = 0;
    // One background step: bytes read, 0 when nothing was done, -1 when the lock was busy.
    virtual int32_t Idle(IoRecord& record) = 0;
    virtual void Close(IoRecord& record) = 0;
    // Returns the suspended counter.
    virtual int32_t BackgroundControl(IoRecord& record, uint32_t control) = 0;
};

}  // namespace video
