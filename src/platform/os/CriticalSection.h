// A recursive lock with the shape of a Windows critical section: spin count, owner and recursion count.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace iq::os {

// The holding thread may enter again and must leave as often. Before blocking, Enter tries the lock
// `spinCount` times, so short holds on other cores cost no sleep. Not copyable: the object is the lock.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Init();
    void Delete();
    void Enter();
    void Leave();
    // Returns the previous spin count.
    uint32_t SetSpinCount(uint32_t count);
    // True while any thread holds the lock, as seen from any thread.
    bool IsHeld() const { return owner_.load(std::memory_order_acquire) != 0; }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<uint32_t> owner_{0};  // thread id of the holder, 0 when free
    uint32_t recursion_ = 0;          // touched only by the holder
    std::atomic<uint32_t> spinCount_{0};
};

}  // namespace iq::os
