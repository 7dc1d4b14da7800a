// The recursive lock: an atomic state word with spinning, sleeping on a futex when contended.
#include "platform/os/CriticalSection.h"

#include "platform/os/Futex.h"

namespace iq::os {

namespace {

// A per-thread address: a cheaper owner identity than asking the kernel for the thread id.
uintptr_t Self() {
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
}

}  // namespace

void CriticalSection::Init() {
    m_state.store(kFree, std::memory_order_relaxed);
    m_owner.store(0, std::memory_order_relaxed);
    m_recursion = 0;
    m_spinCount.store(0, std::memory_order_relaxed);
}

void CriticalSection::Delete() {}

void CriticalSection::Enter() {
    const uintptr_t self = Self();
    // Only the holder can find its own identity here, so a relaxed load is enough to detect re-entry.
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_recursion;
        return;
    }
    uint32_t expected = kFree;
    if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
        EnterContended();
    }
    m_owner.store(self, std::memory_order_relaxed);
    m_recursion = 1;
}

void CriticalSection::EnterContended() {
    for (uint32_t spin = m_spinCount.load(std::memory_order_relaxed); spin > 0; --spin) {
        __builtin_ia32_pause();
        uint32_t expected = kFree;
        if (m_state.load(std::memory_order_relaxed) == kFree &&
            m_state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            return;
        }
    }
    // Mark the lock contended so the holder wakes a sleeper when it leaves.
    while (m_state.exchange(kContended, std::memory_order_acquire) != kFree) {
        FutexWait(m_state, kContended);
    }
}

void CriticalSection::Leave() {
    if (--m_recursion != 0) {
        return;
    }
    m_owner.store(0, std::memory_order_relaxed);
    if (m_state.exchange(kFree, std::memory_order_release) == kContended) {
        FutexWake(m_state, 1);
    }
}

uint32_t CriticalSection::SetSpinCount(uint32_t count) {
    return m_spinCount.exchange(count, std::memory_order_relaxed);
}

}  // namespace iq::os
