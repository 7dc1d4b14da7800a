// CWaitableEvent: a signal one thread sets and another waits for (auto-reset or manual-reset).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/Futex.h"

// An auto-reset event releases one waiter and clears itself; a manual-reset event stays set until Reset.
// The render thread's hand-over and the I/O thread's wake-up and pause use them.
// The event is one word and a count of sleepers: Set makes a system call only when a thread sleeps on it,
// and a woken waiter takes the event without a lock (a condition variable's waiter locked its mutex again on
// waking, and the unlock after that was one more system call every frame on the render thread).
class CWaitableEvent {
public:
    CWaitableEvent(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet ? 1u : 0u) {}
    CWaitableEvent(const CWaitableEvent&) = delete;
    CWaitableEvent& operator=(const CWaitableEvent&) = delete;

    void Set() {
        // Sequentially consistent with the waiter's count: either Set sees the sleeper, or the sleeper's
        // futex test sees the word set.
        m_set.store(1u);
        if (m_sleepers.load() != 0) {
            iq::os::FutexWake(m_set, m_manual ? kWakeAll : 1);
        }
    }
    void Reset() { m_set.store(0u); }
    // Waits without time-out.
    void Wait() {
        for (;;) {
            if (m_manual) {
                if (m_set.load(std::memory_order_acquire) != 0) {
                    return;
                }
            } else {
                uint32_t expected = 1u;
                if (m_set.compare_exchange_strong(expected, 0u, std::memory_order_acquire)) {
                    return;
                }
            }
            m_sleepers.fetch_add(1u);
            iq::os::FutexWait(m_set, 0u);
            m_sleepers.fetch_sub(1u);
        }
    }
    bool IsSet() { return m_set.load(std::memory_order_acquire) != 0; }

private:
    static constexpr int kWakeAll = 0x7FFFFFFF;

    bool m_manual;
    std::atomic<uint32_t> m_set;
    std::atomic<uint32_t> m_sleepers{0};
};
