// A recursive lock with the shape of a Windows critical section: spin count, owner and recursion count.
#pragma once

#include <atomic>
#include <cstdint>

namespace iq::os {

// The holding thread may enter again and must leave as often. Before sleeping, Enter spins up to
// `spinCount` times waiting for the holder to leave, so short holds on other cores cost no sleep.
// Uncontended, Enter and Leave are one atomic operation each. Not copyable: the object is the lock.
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
    bool IsHeld() const { return m_state.load(std::memory_order_acquire) != kFree; }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;  // held, and a thread may sleep on it

    void EnterContended();

    std::atomic<uint32_t> m_state{kFree};
    std::atomic<uintptr_t> m_owner{0};  // identifies the holding thread, 0 when free
    uint32_t m_recursion = 0;           // touched only by the holder
    std::atomic<uint32_t> m_spinCount{0};
};

}  // namespace iq::os
