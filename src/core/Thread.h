// CThread: the base of the engine's own threads, and SetThreadName.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/LowLevelMutex.h"
#include "platform/os/Thread.h"

// A subclass puts its body in Run and starts it with Start; Wait blocks until the body has returned.
// Start may be called again once the body has returned. Stopping is cooperative: the body polls
// stopRequested. Destroying a CThread asks its body to stop and waits for it, so no thread outlives
// the object; a subclass whose Run uses its own members waits in its own destructor.
class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The thread's body; its result is ignored.
    virtual uint32_t Run() = 0;

    // Starts Run on a new thread; the thread of an earlier Start is joined first.
    void Start();
    // Waits for the body to return; true then (and clears running). False when no thread was started.
    bool Wait();

    static uint32_t ThreadEntry(void* object);

    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    uint32_t threadId = 0;
    CLowLevelMutex* lock = nullptr;

protected:
    // The native thread; exposed so a subclass can tell whether a thread is still owned.
    iq::os::NativeThread handle;

private:
    bool m_waited = false;  // the last started thread has been joined
};

// Names a thread for debuggers; the calling thread passes its own id. Pauses 10 ms first, as the engine
// always has, so a debugger that attaches late still catches the name.
void SetThreadName(uint32_t threadId, const char* name);
