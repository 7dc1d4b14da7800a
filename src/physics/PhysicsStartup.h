// PhysicsStartup and PhysicsShutdown: the physics kit's memory, error handler and threading for the process.
#pragma once

// The shell starts the kit once on the main thread before any world, body or shape exists, and shuts it down
// once at the end, after every kit object is gone. Kit memory comes from the engine allocator under tag 2
// ("havok"). The threading rule decides whether the simulation runs multithreaded; our kit steps every mode
// on the calling thread, so no worker threads are made, but the rule's result is kept for the world.

#include <cstdint>

class CPhysicsErrorHandler;

// The outcome of the threading rule.
struct SPhysicsThreading {
    bool multithreaded = false;
    int32_t workerThreads = 0;  // the job thread pool's workers
    int32_t queueThreads = 0;   // the processing threads the job queue is built for
};

extern bool g_bPhysicsMultithreaded;
extern SPhysicsThreading g_physicsThreading;
extern CPhysicsErrorHandler* g_pPhysicsErrorHandler;

// nRenderThread: 1 when the render thread is enabled ("r_render_thread" > 0), else 0. False (with every step
// undone) when a step fails or the kit is already started.
bool PhysicsStartup(int32_t nRenderThread);
// False when the kit was not started.
bool PhysicsShutdown();

// The threading rule: at most 4 processors count; multithreaded when processors - nRenderThread - 1 > 0,
// with nRenderThread workers and a queue for nRenderThread + 1 threads.
SPhysicsThreading PhysicsThreadingFor(int32_t processors, int32_t nRenderThread);

// Test seams: the processor count the rule sees (0: the machine's), and a start-up step that fails (0: none;
// 1 kit base system, 2 error handler, 3 body-transform reader).
void SetPhysicsProcessorCountForTests(int32_t processors);
void SetPhysicsStartupFailureForTests(int32_t step);
