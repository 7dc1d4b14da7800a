// Native threads: start, join or detach, thread ids and thread names.
#pragma once

#include <cstdint>

namespace iq::os {

using ThreadEntry = uint32_t (*)(void* argument);

// One native thread. A started thread must be joined or detached exactly once before the object is
// dropped or started again; the object refuses to start while it still owns a thread.
class NativeThread {
public:
    NativeThread() = default;
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;
    ~NativeThread();

    // Starts entry(argument) at once with the default stack; writes the new thread's id to *threadId
    // before returning. False when the system refuses or this object still owns a thread. While the crash
    // signal handlers are installed the thread has an alternate signal stack of its own for its whole life.
    bool Start(ThreadEntry entry, void* argument, uint32_t* threadId);
    // Waits for the thread to end and releases it. False when there is no thread to wait for.
    bool Join();
    // Lets the thread run on its own; it releases itself when it ends.
    void Detach();
    bool Owns() const { return m_owns; }

private:
    unsigned long m_handle = 0;  // pthread_t
    bool m_owns = false;
};

// The kernel's id of the calling thread (as listed under /proc/self/task).
uint32_t CurrentThreadId();

// Names a thread of this process for debuggers and tools; names are cut to the kernel's 15 bytes.
// Works for the calling thread and for any other thread of the process given by its id.
void SetThreadNameById(uint32_t threadId, const char* name);

}  // namespace iq::os
