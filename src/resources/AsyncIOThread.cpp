// The asynchronous I/O thread: its job queue, the streaming step, pause and stop.
#include "resources/AsyncIOThread.h"

#include <cfloat>

#include "console/CVarTable.h"
#include "core/Thread.h"
#include "platform/os/Clock.h"

// Runs resource jobs on a worker thread in queue order, and streams textures by priority once the
// jobs are drained. Enqueue and RequestTextureStream fill two lists under separate locks and set
// workEvent; Run wakes, parks if a pause was asked for, then calls DrainJobs and StreamStep. A job
// that fails while the device is not fine is kept in heldJob and tried first at a later wake.
// Without a worker Enqueue runs the job on the calling thread, and Stop does the same with the
// jobs left over.
CAsyncIOThread g_asyncIOThread;
// A null hook has a fixed meaning here: the device counts as fine, a release or evict job counts
// as done, and a stream request is dropped without a load.
AsyncIODeviceHooks g_asyncIODeviceHooks;

namespace {

// Takes the first job; the rest move up one place.
template <typename Array>
AsyncIOJob PopFrontAsyncJob(Array& queue) {
    // The queue must not be empty, or the unsigned Count() - 1 below would wrap. Both callers
    // check that under jobLock and keep the lock until this returns.
    const AsyncIOJob first = queue[0];
    for (uint32_t i = 1; i < queue.Count(); ++i) {
        queue[i - 1] = queue[i];
    }
    queue.Resize(queue.Count() - 1);
    return first;
}

}  // namespace

CAsyncIOThread::CAsyncIOThread() {
    jobLock = CLowLevelMutex::Create();
    if (jobLock) {
        jobLock->Init();
    }
    requestLock = CLowLevelMutex::Create();
    if (requestLock) {
        requestLock->Init();
    }
}

CAsyncIOThread::~CAsyncIOThread() {
    // The worker has to be joined before the events it waits on and the locks it takes are
    // destroyed.
    if (m_thread.Owns()) {
        Stop();
    }
    delete workEvent;
    delete resumeEvent;
    DestroyLowLevelMutex(&requestLock);
    DestroyLowLevelMutex(&jobLock);
}

bool CAsyncIOThread::Start() {
    if (m_thread.Owns()) {
        return true;
    }
    // The worker waits on the work event from its first step, so the events exist first.
    if (!workEvent) {
        workEvent = new CWaitableEvent(false, false);
    }
    if (!resumeEvent) {
        resumeEvent = new CWaitableEvent(true, true);
    }
    stopRequested = false;
    rendererQuitting = false;
    // If the thread does not start, hasWorker stays false and Enqueue runs each job at once.
    hasWorker = m_thread.Start(&CAsyncIOThread::ThreadEntry, this, &m_threadId);
    return hasWorker;
}

uint32_t CAsyncIOThread::ThreadEntry(void* self) { return static_cast<CAsyncIOThread*>(self)->Run(); }

// With a worker, RUN_DONE means only that the job was queued; without one, the result is the job's
// own. Enqueue does not raise pendingCreates or pendingReleases, though RunJob lowers them.
int32_t CAsyncIOThread::Enqueue(const AsyncIOJob& job) {
    ++workCount;
    if (!hasWorker) {
        return RunJob(job);
    }
    {
        ScopedLock hold(&jobLock);
        jobs.Add(job);
    }
    workEvent->Set();
    return RUN_DONE;
}

// Keeps one entry for each slot, so a repeated request only replaces the priority and
// pendingStreams is not raised again. Slot 0 must not be used, because StreamStep reads it as no
// request.
void CAsyncIOThread::RequestTextureStream(int32_t slot, float priority) {
    ++workCount;
    {
        ScopedLock hold(&requestLock);
        StreamRequest* existing = nullptr;
        for (StreamRequest& request : requests) {
            if (request.slot == slot) {
                existing = &request;
                break;
            }
        }
        if (existing) {
            existing->priority = priority;
        } else {
            requests.Add(StreamRequest{slot, priority});
            ++pendingStreams;
        }
    }
    // Before the first Start there is no event to set; the request stays in the list for a later
    // wake.
    if (workEvent) {
        workEvent->Set();
    }
}

void CAsyncIOThread::Yield() {
    if (yieldFunction) {
        yieldFunction();
    } else {
        iq::os::SleepMs(0);
    }
}

void CAsyncIOThread::Pause() {
    if (paused || !hasWorker) {
        return;
    }
    pauseRequested = true;
    resumeEvent->Reset();
    workEvent->Set();
    // The worker parks only in Run, between passes, so this waits out the jobs and streaming
    // already under way.
    while (!paused) {
        Yield();
    }
}

void CAsyncIOThread::Resume() {
    paused = false;
    if (resumeEvent) {
        resumeEvent->Set();
    }
}

void CAsyncIOThread::Stop() {
    if (m_thread.Owns()) {
        stopRequested = true;
        // A parked worker must be let go to see the flag.
        resumeEvent->Set();
        workEvent->Set();
        m_thread.Join();
    }
    // From here on Enqueue runs jobs on the calling thread, including those a handler queues
    // during the drain below. Stream requests are not drained and stay in their list.
    hasWorker = false;
    paused = false;
    // What is still queued runs here, in order; a job held for a lost device goes first.
    if (heldJob.type != 0) {
        const AsyncIOJob held = heldJob;
        heldJob = AsyncIOJob();
        RunJob(held);
    }
    for (;;) {
        AsyncIOJob job;
        {
            ScopedLock hold(&jobLock);
            if (jobs.IsEmpty()) {
                break;
            }
            job = PopFrontAsyncJob(jobs);
        }
        RunJob(job);
    }
}

// Looks at the queue alone: a job that is running or held for a lost device has already left it.
bool CAsyncIOThread::HasPendingJobs() {
    ScopedLock hold(&jobLock);
    return !jobs.IsEmpty();
}

uint32_t CAsyncIOThread::GetQueuedCount() {
    ScopedLock hold(&jobLock);
    return jobs.Count();
}

bool CAsyncIOThread::DeviceIsFine() {
    return !g_asyncIODeviceHooks.deviceIsFine || g_asyncIODeviceHooks.deviceIsFine();
}

bool CAsyncIOThread::CallHandler(const AsyncIOJob& job) {
    bool (*handler)(int32_t) = nullptr;
    switch (job.type) {
        case ASYNC_JOB_CREATE_GEOMETRY:
            handler = handlers.createGeometry;
            break;
        case ASYNC_JOB_RELEASE_GEOMETRY:
            handler = handlers.releaseGeometry;
            break;
        case ASYNC_JOB_LOAD_TEXTURE:
            handler = handlers.reloadTexture;
            break;
        case ASYNC_JOB_LOAD_THUMBNAIL:
            handler = handlers.loadThumbnail;
            break;
        case ASYNC_JOB_RELEASE_TEXTURE:
            handler = g_asyncIODeviceHooks.releaseTexture;
            break;
        case ASYNC_JOB_EVICT_TEXTURE:
            handler = g_asyncIODeviceHooks.evictTexture;
            break;
        default:
            return true;
    }
    // A missing handler counts as success, as an unknown type does, so such a job is finished and
    // not retried.
    return handler ? handler(job.argument) : true;
}

int32_t CAsyncIOThread::RunJob(const AsyncIOJob& job) {
    const bool succeeded = CallHandler(job);
    ++workCount;
    int32_t result = RUN_DONE;
    if (!succeeded) {
        if (!DeviceIsFine()) {
            // Returns before the counters are lowered, since the job is still to be done. A held
            // create thus keeps pendingCreates above zero, which also holds back StreamStep.
            return RUN_DEVICE_LOST;
        }
        result = RUN_FAILED;
    }
    // The low bit is tested first, so a type with both bits set, such as 3, would lower only
    // pendingCreates. A type with neither bit lowers nothing.
    if (job.type & 1) {
        --pendingCreates;
    } else if (job.type & 2) {
        --pendingReleases;
    }
    return result;
}

void CAsyncIOThread::DrainJobs() {
    // The held job goes before the queue to keep the order. If B of A, B, C meets a lost device, B
    // is held and C stays queued; the next drain runs B and then C.
    if (heldJob.type != 0) {
        if (RunJob(heldJob) == RUN_DEVICE_LOST) {
            return;
        }
        heldJob = AsyncIOJob();
    }
    for (;;) {
        AsyncIOJob job;
        {
            // The lock covers only the pop, so other threads can queue jobs while this one runs.
            ScopedLock hold(&jobLock);
            if (jobs.IsEmpty()) {
                return;
            }
            // Busy before the queue lets the job go: a caller that finds the queue empty and the worker not
            // busy must be able to count on every job it queued having run.
            busy = true;
            job = PopFrontAsyncJob(jobs);
        }
        const int32_t result = RunJob(job);
        busy = false;
        if (result == RUN_DEVICE_LOST) {
            heldJob = job;
            return;
        }
    }
}

void CAsyncIOThread::StreamStep() {
    for (;;) {
        // Checked before each texture, so pending creates go ahead of further streaming.
        if (rendererQuitting || pendingCreates > 0) {
            return;
        }
        int32_t slotIndex = 0;
        {
            ScopedLock hold(&requestLock);
            // The lowest value wins. With slot 4 at 2.0, then slots 7 and 9 at 0.5, slot 9 is
            // taken first.
            float best = FLT_MAX;
            for (const StreamRequest& request : requests) {
                // The later of equal priorities wins.
                if (request.priority <= best) {
                    best = request.priority;
                    slotIndex = request.slot;
                }
            }
        }
        if (slotIndex == 0) {
            return;
        }
        if (g_asyncIODeviceHooks.wantsFullTexture && g_asyncIODeviceHooks.wantsFullTexture(slotIndex)) {
            const bool loaded = handlers.reloadTexture ? handlers.reloadTexture(slotIndex) : true;
            // Describes the latest load only, and a failure with the device lost does not count.
            // The request is removed in either case.
            streamFailed = !loaded && DeviceIsFine();
        }
        {
            ScopedLock hold(&requestLock);
            // The list was unlocked during the load and may have changed, so the entry is looked
            // up again by slot. A repeated request for this slot made meanwhile has merged into
            // the same entry and goes with it.
            for (uint32_t i = 0; i < requests.Count(); ++i) {
                if (requests[i].slot == slotIndex) {
                    requests.RemoveAtSwap(i);
                    break;
                }
            }
            --pendingStreams;
        }
        ++workCount;
        // Queued jobs take precedence over the remaining requests, so control returns to Run,
        // which drains them on its next pass.
        if (GetQueuedCount() != 0) {
            return;
        }
    }
}

uint32_t CAsyncIOThread::Run() {
    SetThreadName(iq::os::CurrentThreadId(), "Async IO Thread");
    while (!stopRequested) {
        workEvent->Wait();
        if (pauseRequested) {
            pauseRequested = false;
            paused = true;
            // After Resume the same pass goes on to DrainJobs, so jobs queued while parked need no
            // further wake.
            resumeEvent->Wait();
        }
        // Stop also releases a parked worker, which must leave here without starting more work;
        // Stop runs the remaining jobs after the join.
        if (stopRequested) {
            break;
        }
        // With the variable off, the wake is used up and the jobs stay queued until a later one.
        if (r_async_io_enable.intValue) {
            DrainJobs();
            if (r_async_io_enable.intValue && r_async_io_enable_texture_streaming.intValue) {
                StreamStep();
            }
        }
    }
    return 0;
}
