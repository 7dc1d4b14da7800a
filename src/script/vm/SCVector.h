// SCVector: the growable vector of the script runtime, stored through the script allocator.
#pragma once

// Elements are relocated bitwise when the storage is reallocated, so T must not point into itself (script
// values, class members, frames and traps qualify). Growth rules are the callers' (arrays double on append,
// resize to exactly the asked size); no pointer to an element may be kept across anything that can grow it.
// Removing elements moves them out first, so a release cascade that reaches back into the vector sees it
// already consistent. Where releasing an element may free the vector's owner, the owner takes the elements
// out (TakeBack, Take, CutInto) and lets them die after its last use of itself.

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "script/vm/SCElements.h"
#include "script/vm/ScriptMemory.h"

template <class T>
class SCVector : public SCElements<T> {
    using SCElements<T>::m_pData;
    using SCElements<T>::m_uSize;
    using SCElements<T>::m_uCapacity;

public:
    SCVector() = default;
    SCVector(const SCVector& o) { CopyFrom(o); }
    SCVector& operator=(const SCVector& o) {
        if (this != &o) CopyFrom(o);
        return *this;
    }
    ~SCVector() { Free(); }

    // Capacity becomes exactly n when n is larger.
    void Reserve(uint32_t n) {
        if (n > m_uCapacity) Reallocate(n);
    }

    // Reserve for a size a script chose: false, and nothing changed, when the memory cannot be had.
    bool TryReserve(uint32_t n) {
        if (n <= m_uCapacity) return true;
        void* grown = ScriptMemTryRealloc(m_pData, sizeof(T) * m_uCapacity, sizeof(T) * n);
        if (!grown) return false;
        m_pData = static_cast<T*>(grown);
        m_uCapacity = n;
        return true;
    }

    // Appends; a full vector doubles (4 when empty). The value is taken before the storage moves, so an
    // element of this same vector may be appended.
    void PushBack(const T& value) {
        if (m_uSize >= m_uCapacity) {
            T copy(value);
            Reallocate(m_uSize ? m_uSize * 2 : 4);
            new (&m_pData[m_uSize]) T(std::move(copy));
        } else {
            new (&m_pData[m_uSize]) T(value);
        }
        ++m_uSize;
    }

    void PushBack(T&& value) {
        if (m_uSize >= m_uCapacity) {
            T moved(std::move(value));
            Reallocate(m_uSize ? m_uSize * 2 : 4);
            new (&m_pData[m_uSize]) T(std::move(moved));
        } else {
            new (&m_pData[m_uSize]) T(std::move(value));
        }
        ++m_uSize;
    }

    void PopBack() { TakeBack(); }

    // Appends a value-initialised element in place (growing as PushBack does) and returns it.
    T& EmplaceBack() {
        if (m_uSize >= m_uCapacity) Reallocate(m_uSize ? m_uSize * 2 : 4);
        new (&m_pData[m_uSize]) T();
        return m_pData[m_uSize++];
    }

    // Appends room for one element and returns it unconstructed: the caller constructs it there at once
    // (placement new), before anything else touches the vector. Always inline: the interpreter pushes its
    // frames through it at more than one place.
    __attribute__((always_inline)) void* AppendUninitialised() {
        if (m_uSize >= m_uCapacity) Reallocate(m_uSize ? m_uSize * 2 : 4);
        return &m_pData[m_uSize++];
    }

    // As AppendUninitialised, for a caller that has seen that the storage has room (Size() < Capacity()).
    __attribute__((always_inline)) void* AppendWithinCapacity() { return &m_pData[m_uSize++]; }
    // As AppendWithinCapacity, for a caller that holds the last element's address (the new one lies just past it).
    __attribute__((always_inline)) void AppendPastBackWithinCapacity() { ++m_uSize; }

    // Cuts the last element off and destroys it in place: for elements whose destruction releases nothing
    // (the caller has emptied it first), so no cascade can reach the vector meanwhile.
    void DropBack() { m_pData[--m_uSize].~T(); }
    // Cuts the last element off without destroying it: for an element the caller has already emptied of
    // everything its destructor would release.
    void ForgetBack() { --m_uSize; }

    // Removes the last element and hands it to the caller, who decides when it dies.
    T TakeBack() {
        T taken(std::move(m_pData[m_uSize - 1]));
        m_pData[--m_uSize].~T();
        return taken;
    }

    // Removes element i (0 <= i < size), moving the later ones down, and hands it to the caller.
    T Take(uint32_t i) {
        T taken(std::move(m_pData[i]));
        m_pData[i].~T();
        std::memmove(static_cast<void*>(&m_pData[i]), static_cast<void*>(&m_pData[i + 1]),
                     sizeof(T) * (m_uSize - i - 1));
        --m_uSize;
        return taken;
    }

    // Grows to exactly n when n exceeds the capacity; new elements copy `fill`, dropped ones are released.
    void Resize(uint32_t n, const T& fill = T()) {
        if (n > m_uSize) {
            T fillCopy(fill);
            Reserve(n);
            for (uint32_t i = m_uSize; i < n; ++i) new (&m_pData[i]) T(fillCopy);
            m_uSize = n;
        } else if (n < m_uSize) {
            SCVector dropped;  // dies after the last use of this vector
            CutInto(n, dropped);
        }
    }

    // Resize for a size a script chose: false, and nothing changed, when the memory cannot be had.
    bool TryResize(uint32_t n, const T& fill = T()) {
        T fillCopy(fill);  // `fill` may live in this vector's storage, which may move
        if (n > m_uSize && !TryReserve(n)) return false;
        Resize(n, fillCopy);
        return true;
    }

    // Inserts at i (0 <= i <= size): the vector grows by one element, exactly, when it is full.
    void Insert(uint32_t i, const T& value) {
        T copy(value);
        Reserve(m_uSize + 1);
        std::memmove(static_cast<void*>(&m_pData[i + 1]), static_cast<void*>(&m_pData[i]), sizeof(T) * (m_uSize - i));
        new (&m_pData[i]) T(std::move(copy));
        ++m_uSize;
    }

    // Removes element i (0 <= i < size), moving the later ones down.
    void Remove(uint32_t i) { Take(i); }

    // Moves the elements from n upwards into `dropped` (appended in order) and cuts the size to n.
    void CutInto(uint32_t n, SCVector& dropped) {
        dropped.Reserve(dropped.m_uSize + (m_uSize - n));
        for (uint32_t i = n; i < m_uSize; ++i) {
            new (&dropped.m_pData[dropped.m_uSize++]) T(std::move(m_pData[i]));
            m_pData[i].~T();
        }
        m_uSize = n;
    }

    // Capacity becomes the size (storage freed when empty).
    void ShrinkToFit() {
        if (m_uCapacity != m_uSize) Reallocate(m_uSize);
    }

    // Releases every element, then the storage.
    void Free() {
        while (m_uSize) PopBack();
        if (m_pData) ScriptMemFree(m_pData, sizeof(T) * m_uCapacity);
        m_pData = nullptr;
        m_uCapacity = 0;
    }

    void CopyFrom(const SCVector& o) {
        Free();
        Reserve(o.m_uSize);
        for (uint32_t i = 0; i < o.m_uSize; ++i) new (&m_pData[i]) T(o.m_pData[i]);
        m_uSize = o.m_uSize;
    }

private:
    void Reallocate(uint32_t n) {
        m_pData = static_cast<T*>(ScriptMemRealloc(m_pData, sizeof(T) * m_uCapacity, sizeof(T) * n));
        m_uCapacity = n;
    }
};
