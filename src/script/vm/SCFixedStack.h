// SCFixedStack: a stack of script records whose storage never moves, for a thread's values and frames.
#pragma once

// The address range for `limit` elements is reserved once (by the owner, or on the first growth) and its
// pages are taken as the stack first reaches them, so growing moves a bound (the committed part, counted as
// in use) and copies nothing: a pointer to an element stays valid for as long as the element is in the
// stack, across anything that pushes, calls or runs script. Past the limit nothing can grow: the owner checks
// its own bounds below the limit and reports its error first; reaching the limit itself is fatal, as running
// out of memory is.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "script/vm/SCElements.h"
#include "script/vm/ScriptMemory.h"

template <class T>
class SCFixedStack : public SCElements<T> {
    using SCElements<T>::m_pData;
    using SCElements<T>::m_uSize;
    using SCElements<T>::m_uCapacity;

public:
    explicit SCFixedStack(uint32_t limit) : m_uLimit(limit) {}
    SCFixedStack(const SCFixedStack&) = delete;
    SCFixedStack& operator=(const SCFixedStack&) = delete;
    ~SCFixedStack() { Free(); }

    // Capacity() is what the committed part holds: the stack grows to it without committing more.
    uint32_t Limit() const { return m_uLimit; }
    // Bytes committed so far (they stay committed until the stack is freed).
    size_t CommittedBytes() const { return m_uCommitted; }

    // Reserves the address range now rather than on the first growth: false, and nothing changed, when the
    // address space cannot be had.
    bool TryReserveRange() {
        if (!m_pData) m_pData = static_cast<T*>(ScriptMemTryReserve(ReservedBytes()));
        return m_pData != nullptr;
    }

    // Capacity becomes at least n (whole pages).
    void Reserve(uint32_t n) {
        if (n > m_uCapacity) Commit(n, n);
    }

    void PushBack(const T& value) { new (AppendUninitialised()) T(value); }

    T& EmplaceBack() { return *new (AppendUninitialised()) T(); }

    // Appends room for one element and returns it unconstructed: the caller constructs it there at once.
    // A full committed part doubles.
    __attribute__((always_inline)) void* AppendUninitialised() {
        if (__builtin_expect(m_uSize >= m_uCapacity, 0)) Commit(m_uSize + 1, 2 * m_uSize);
        return &m_pData[m_uSize++];
    }
    // As AppendUninitialised, for a caller that has seen that the storage has room (Size() < Capacity()) and
    // holds the last element's address (the new one lies just past it).
    __attribute__((always_inline)) void AppendPastBackWithinCapacity() { ++m_uSize; }

    // Cuts the last element off and destroys it in place: for elements whose destruction releases nothing.
    void DropBack() { m_pData[--m_uSize].~T(); }
    // Cuts the last element off without destroying it (the caller has emptied it).
    void ForgetBack() { --m_uSize; }

    // Grows to n elements copying `fill`, or cuts down to n. Each dropped element is taken out of the stack
    // before it dies, so a release that reaches back into the stack finds it consistent.
    void Resize(uint32_t n, const T& fill = T()) {
        if (n > m_uSize) {
            T fillCopy(fill);
            Reserve(n);
            for (uint32_t i = m_uSize; i < n; ++i) new (&m_pData[i]) T(fillCopy);
            m_uSize = n;
            return;
        }
        while (m_uSize > n) {
            T taken(std::move(m_pData[m_uSize - 1]));
            m_pData[--m_uSize].~T();
        }
    }

    // Releases every element, then the address range.
    void Free() {
        Resize(0);
        ScriptMemUnreserve(m_pData, ReservedBytes(), m_uCommitted);
        m_pData = nullptr;
        m_uCapacity = 0;
        m_uCommitted = 0;
    }

private:
    size_t ReservedBytes() const {
        const size_t page = ScriptMemPageSize();
        return (size_t(m_uLimit) * sizeof(T) + page - 1) / page * page;
    }
    // Commits whole pages for `want` elements, or for the limit's when fewer but at least `need` fit there
    // (needing more is fatal), reserving the range first.
    void Commit(uint32_t need, uint32_t want) __attribute__((noinline)) {
        if (!m_pData) m_pData = static_cast<T*>(ScriptMemReserve(ReservedBytes()));
        const size_t n = need > m_uLimit ? need : want < m_uLimit ? (want > need ? want : need) : m_uLimit;
        const size_t page = ScriptMemPageSize();
        size_t bytes = (n * sizeof(T) + page - 1) / page * page;
        ScriptMemCommit(ReservedBytes(), m_uCommitted, bytes);
        m_uCommitted = bytes;
        const size_t fits = bytes / sizeof(T);
        m_uCapacity = uint32_t(fits < m_uLimit ? fits : m_uLimit);
    }

    uint32_t m_uLimit;
    size_t m_uCommitted = 0;
};
