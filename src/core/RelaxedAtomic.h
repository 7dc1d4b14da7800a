// TRelaxedAtomic<T>: a value that one thread writes while others read it, with no ordering promised.
#pragma once

#include <atomic>

// For readings that hot code polls from any thread (console-variable numbers): a reader sees either the
// old or the new value, never a torn one, and pays no fence. Reads and writes look like a plain field's.
template <typename T>
class TRelaxedAtomic {
public:
    TRelaxedAtomic() = default;
    explicit TRelaxedAtomic(T value) : m_value(value) {}
    TRelaxedAtomic(const TRelaxedAtomic&) = delete;
    TRelaxedAtomic& operator=(const TRelaxedAtomic&) = delete;

    operator T() const { return m_value.load(std::memory_order_relaxed); }
    TRelaxedAtomic& operator=(T value) {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    T Load() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> m_value{};
};
