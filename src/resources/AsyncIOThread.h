// CAsyncIOThread: the "Async IO Thread" that creates and releases device resources and streams textures.
#pragma once

// One global worker (g_asyncIOThread). The drawing thread turns resource commands into jobs (Enqueue) and
// asks for full-resolution textures by distance (RequestTextureStream); the worker runs the jobs in order,
// then serves the nearest stream request, yielding to new jobs after each texture. A job that meets a lost
// device is held and retried first once the device is back. Without a worker (before Start, after Stop, or
// when the thread could not be made) Enqueue runs the job at once on the calling thread.
//
// Locks: one for the job queue, one for the requests, never held together; jobs and loads run outside both.
// The pending counters are atomic: the drawing thread raises them, the worker lowers them.
//
// The handlers of jobs 5, 10, 17 and 33 come from a table the renderer fills (tests fill their own); jobs 66
// and 128, whether a slot still wants its full texture, whether the device works and whether the frame quits
// come from the device hooks, which the renderer (the one owner of the texture slots) installs when the program
// starts. Any other job does nothing and succeeds.

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryTags.h"
#include "core/WaitableEvent.h"
#include "platform/os/Thread.h"

struct AsyncIOJob {
    uint32_t type = 0;  // bit 0: finishes a pending create; bit 1: finishes a pending release
    int32_t argument = 0;
};

enum EAsyncIOJobType : uint32_t {
    ASYNC_JOB_CREATE_GEOMETRY = 5,
    ASYNC_JOB_RELEASE_GEOMETRY = 10,
    ASYNC_JOB_LOAD_TEXTURE = 17,
    ASYNC_JOB_LOAD_THUMBNAIL = 33,
    ASYNC_JOB_RELEASE_TEXTURE = 66,
    ASYNC_JOB_EVICT_TEXTURE = 128,
};

struct StreamRequest {
    int32_t slot = 0;
    float priority = 0.0f;  // smaller is served first (the camera distance)
};

// The job handlers the renderer supplies; a null entry succeeds without doing anything.
struct AsyncIOHandlers {
    bool (*createGeometry)(int32_t handle) = nullptr;   // job 5
    bool (*releaseGeometry)(int32_t handle) = nullptr;  // job 10
    bool (*reloadTexture)(int32_t slot) = nullptr;      // job 17 and streaming
    bool (*loadThumbnail)(int32_t slot) = nullptr;      // job 33
};

// The texture-slot jobs and the device state, installed by the renderer; a null entry succeeds (the jobs), says
// no (a slot's stream) or yes (the device).
struct AsyncIODeviceHooks {
    bool (*releaseTexture)(int32_t slot) = nullptr;    // job 66: both textures go, the slot leaves use
    bool (*evictTexture)(int32_t slot) = nullptr;      // job 128: a streamable slot drops its full texture
    bool (*wantsFullTexture)(int32_t slot) = nullptr;  // a streamed slot in use without its full texture
    bool (*deviceIsFine)() = nullptr;
};
extern AsyncIODeviceHooks g_asyncIODeviceHooks;

class CAsyncIOThread {
public:
    enum ERunResult : int32_t { RUN_DONE = 0, RUN_FAILED = 1, RUN_DEVICE_LOST = 2 };

    CAsyncIOThread();
    ~CAsyncIOThread();
    CAsyncIOThread(const CAsyncIOThread&) = delete;
    CAsyncIOThread& operator=(const CAsyncIOThread&) = delete;

    // Creates the events, then the worker; false when the thread could not be made (jobs then run inline).
    bool Start();
    // Runs the job now without a worker (returning its result), else queues it and wakes the worker (0).
    int32_t Enqueue(const AsyncIOJob& job);
    // Files or re-prioritises the slot's request and wakes the worker.
    void RequestTextureStream(int32_t slot, float priority);
    // Returns once the worker is parked between two passes; at once when it already is (or none runs).
    void Pause();
    void Resume();
    // Ends the worker, then runs what is still queued on the calling thread.
    void Stop();
    // Jobs are queued.
    bool HasPendingJobs();
    // A job is being run by the worker now (for the shell's pending-job count).
    bool IsBusy() const { return busy.load(); }
    // The number of queued jobs.
    uint32_t GetQueuedCount();

    // Runs one job: RUN_DONE, RUN_FAILED (device fine) or RUN_DEVICE_LOST (counters untouched, retry later).
    int32_t RunJob(const AsyncIOJob& job);

    AsyncIOHandlers handlers;
    // The yield of Pause's wait; tests may replace it.
    void (*yieldFunction)() = nullptr;

    TDynArray<AsyncIOJob, TaggedAllocator<MEMTAG_RENDER>> jobs;
    TDynArray<StreamRequest, TaggedAllocator<MEMTAG_RENDER>> requests;
    AsyncIOJob heldJob;
    bool hasWorker = false;
    CLowLevelMutex* jobLock = nullptr;
    CLowLevelMutex* requestLock = nullptr;
    CWaitableEvent* workEvent = nullptr;    // auto-reset, wakes the worker
    CWaitableEvent* resumeEvent = nullptr;  // manual-reset, holds the worker while paused
    std::atomic<bool> paused{false};
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> busy{false};
    std::atomic<int32_t> pendingCreates{0};
    std::atomic<int32_t> pendingReleases{0};
    std::atomic<int32_t> pendingStreams{0};
    std::atomic<bool> streamFailed{false};
    // Bumped by every request, queued job, run job and streaming step: equal readings mean the worker changed no
    // texture or geometry in between and was asked for nothing.
    std::atomic<uint32_t> workCount{0};
    // Set by the renderer when it starts shutting down: streaming stops. Start clears it.
    std::atomic<bool> rendererQuitting{false};

    // One pass of the worker's loop over the queue, and one streaming step; public so tests can step them.
    void DrainJobs();
    void StreamStep();

private:
    static uint32_t ThreadEntry(void* self);
    uint32_t Run();
    bool CallHandler(const AsyncIOJob& job);
    bool DeviceIsFine();
    void Yield();

    iq::os::NativeThread m_thread;
    uint32_t m_threadId = 0;
};

extern CAsyncIOThread g_asyncIOThread;
