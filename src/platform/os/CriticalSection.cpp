// The recursive lock over a plain pthread mutex plus an owner id, as a critical section keeps it.
#include "platform/os/CriticalSection.h"

#include "platform/os/Thread.h"

namespace iq::os {

void CriticalSection::Init() {
    pthread_mutex_init(&mutex_, nullptr);
    owner_.store(0, std::memory_order_relaxed);
    recursion_ = 0;
    spinCount_.store(0, std::memory_order_relaxed);
}

void CriticalSection::Delete() { pthread_mutex_destroy(&mutex_); }

void CriticalSection::Enter() {
    const uint32_t self = CurrentThreadId();
    // Only the holder can read its own id here, so a relaxed load is enough to detect re-entry.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return;
    }
    bool taken = false;
    for (uint32_t spin = spinCount_.load(std::memory_order_relaxed); spin > 0 && !taken; --spin) {
        taken = pthread_mutex_trylock(&mutex_) == 0;
    }
    if (!taken) {
        pthread_mutex_lock(&mutex_);
    }
    owner_.store(self, std::memory_order_release);
    recursion_ = 1;
}

void CriticalSection::Leave() {
    if (--recursion_ == 0) {
        owner_.store(0, std::memory_order_release);
        pthread_mutex_unlock(&mutex_);
    }
}

uint32_t CriticalSection::SetSpinCount(uint32_t count) {
    return spinCount_.exchange(count, std::memory_order_relaxed);
}

}  // namespace iq::os
