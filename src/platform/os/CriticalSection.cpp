// The recursive lock: an atomic state word with spinning, sleeping on a futex when contended.
#include "platform/os/CriticalSection.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace iq::os {

namespace {

// A per-thread address: a cheaper owner identity than asking the kernel for the thread id.
uintptr_t Self() {
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
}

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

void CriticalSection::Init() {
    state_.store(kFree, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
    recursion_ = 0;
    spinCount_.store(0, std::memory_order_relaxed);
}

void CriticalSection::Delete() {}

void CriticalSection::Enter() {
    const uintptr_t self = Self();
    // Only the holder can find its own identity here, so a relaxed load is enough to detect re-entry.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return;
    }
    uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
        EnterContended();
    }
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
}

void CriticalSection::EnterContended() {
    for (uint32_t spin = spinCount_.load(std::memory_order_relaxed); spin > 0; --spin) {
        __builtin_ia32_pause();
        uint32_t expected = kFree;
        if (state_.load(std::memory_order_relaxed) == kFree &&
            state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            return;
        }
    }
    // Mark the lock contended so the holder wakes a sleeper when it leaves.
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
        FutexWait(&state_, kContended);
    }
}

void CriticalSection::Leave() {
    if (--recursion_ != 0) {
        return;
    }
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kContended) {
        FutexWakeOne(&state_);
    }
}

uint32_t CriticalSection::SetSpinCount(uint32_t count) { return spinCount_.exchange(count, std::memory_order_relaxed); }

}  // namespace iq::os
