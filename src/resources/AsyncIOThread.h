// CAsyncIOThread: the "Async IO Thread" that creates and releases device resources and streams textures.
#pragma once

#include <atomic>
#include <cstdint>

class CAsyncIOThread {
public:
    // True while jobs are queued.
    bool HasPendingJobs();

    // Create and release render commands not yet finished by a job, and stream requests not yet served.
    std::atomic<int32_t> pendingCreates{0};
    std::atomic<int32_t> pendingReleases{0};
    std::atomic<int32_t> pendingStreams{0};
    bool streamFailed = false;
};

extern CAsyncIOThread g_asyncIOThread;
