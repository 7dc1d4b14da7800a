// TDynArray<T, TaggedAllocator<N>>: the engine's growable array, one block of elements under a memory tag.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

// Layout {data, count, capacity}: elements 0..count-1 are constructed, the rest of the block is raw.
// A new array owns no block. Add and Insert grow a full block to 2 x capacity + 2 (2, 6, 14, 30, ...);
// Reserve, Resize, copies and assignments allocate exactly what they need. The block never shrinks: removing
// elements keeps it, only destruction frees it.
//
// Elements go through their own constructors, assignment and destructor, so counted references (String,
// Ptr) stay balanced on every path; moving to a grown block moves the elements instead of copying them.
// When the allocator runs out, a growing operation fails (null or false) and leaves the array as it was.
// Indexing is unchecked. Not thread-safe: an owner that shares an array guards it.
//
// Key-sorted arrays (InsertSorted, TSortedIdTable) compare unsigned 32-bit keys: an integer element is its
// own key, a record's key is its `id` field, else its `key` field.
template <typename T, typename Allocator = TaggedAllocator<MEMTAG_DYNARRAY>>
class TDynArray;

namespace DynArrayDetail {

template <typename T>
uint32_t SortKeyOf(const T& element) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<uint32_t>(element);
    } else if constexpr (requires { element.id; }) {
        return static_cast<uint32_t>(element.id);
    } else {
        return static_cast<uint32_t>(element.key);
    }
}

// The first index whose key is not below `key` (count when there is none), by bisection. Keys are unsigned.
template <typename T, typename Key, typename KeyOf>
uint32_t LowerBound(const T* data, uint32_t count, Key key, KeyOf keyOf) {
    if (count == 0) {
        return 0;
    }
    uint32_t low = 0;
    uint32_t high = count - 1;
    while (low != high) {
        const uint32_t mid = low + (high - low) / 2;
        if (keyOf(data[mid]) < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return keyOf(data[low]) < key ? count : low;
}

}  // namespace DynArrayDetail

template <typename T, typename Allocator>
class TDynArray {
    static_assert(alignof(T) <= 16, "the tagged allocator aligns blocks to 16 bytes");

public:
    TDynArray() = default;
    // The copy holds exactly the source's count (no spare room); an empty source gives no block.
    TDynArray(const TDynArray& other) {
        if (other.m_count == 0) {
            return;
        }
        T* block = AllocBlock(other.m_count);
        if (!block) {
            return;
        }
        CopyConstruct(other.m_data, other.m_count, block);
        m_data = block;
        m_count = m_capacity = other.m_count;
    }
    ~TDynArray() {
        DestroyRange(0, m_count);
        if (m_data) {
            Allocator::Free(m_data);
        }
    }
    // Takes the source's count: grows to exactly that count when short, destroys a surplus and keeps the block.
    TDynArray& operator=(const TDynArray& other) {
        if (this == &other) {
            return *this;
        }
        const uint32_t m = other.m_count;
        if (m > m_capacity && !Reserve(m)) {
            return *this;
        }
        const uint32_t common = m < m_count ? m : m_count;
        for (uint32_t i = 0; i < common; ++i) {
            m_data[i] = other.m_data[i];
        }
        if (m > m_count) {
            CopyConstruct(other.m_data + m_count, m - m_count, m_data + m_count);
        } else {
            DestroyRange(m, m_count);
        }
        m_count = m;
        return *this;
    }

    // Appends a copy of value (which may be an element of this array); null when the block cannot grow.
    T* Add(const T& value) {
        if (m_count < m_capacity) {
            T* slot = new (m_data + m_count) T(value);
            ++m_count;
            return slot;
        }
        const uint32_t grown = GrownCapacity();
        T* block = grown ? AllocBlock(grown) : nullptr;
        if (!block) {
            return nullptr;
        }
        // The new element is built before the old block goes away.
        T* slot = new (block + m_count) T(value);
        Relocate(block, grown);
        ++m_count;
        return slot;
    }

    // Inserts a copy of value before position, moving the later elements up; a position at or past the end
    // appends. Returns the inserted element, or null when the block cannot grow.
    T* Insert(uint32_t position, const T& value) {
        if (position >= m_count) {
            return Add(value);
        }
        if (Contains(&value)) {
            // Shifting (or growing) would move the source under our feet.
            const T copy(value);
            return Insert(position, copy);
        }
        if (m_count == m_capacity) {
            const uint32_t grown = GrownCapacity();
            T* block = grown ? AllocBlock(grown) : nullptr;
            if (!block) {
                return nullptr;
            }
            Relocate(block, grown);
        }
        new (m_data + m_count) T(std::move(m_data[m_count - 1]));
        ++m_count;
        for (uint32_t i = m_count - 2; i > position; --i) {
            m_data[i] = std::move(m_data[i - 1]);
        }
        m_data[position] = value;
        return m_data + position;
    }

    // For arrays kept in ascending key order: inserts after the elements with a smaller key and after the
    // first one with the same key, so duplicates are allowed. Returns the inserted element or null.
    T* InsertSorted(const T& record) {
        if (m_count == 0) {
            return Add(record);
        }
        const uint32_t key = DynArrayDetail::SortKeyOf(record);
        uint32_t at =
            DynArrayDetail::LowerBound(m_data, m_count, key, [](const T& e) { return DynArrayDetail::SortKeyOf(e); });
        if (at < m_count && DynArrayDetail::SortKeyOf(m_data[at]) == key) {
            ++at;
        }
        return Insert(at, record);
    }

    // Removes one element equal to value, keeping the order of the rest: the last element when it matches,
    // else the first match. The vacated last slot is destroyed. False when nothing matches.
    bool Remove(const T& value) {
        if (m_count == 0) {
            return false;
        }
        const uint32_t last = m_count - 1;
        if (!(m_data[last] == value)) {
            uint32_t i = 0;
            while (i < last && !(m_data[i] == value)) {
                ++i;
            }
            if (i == last) {
                return false;
            }
            for (; i < last; ++i) {
                m_data[i] = std::move(m_data[i + 1]);
            }
        }
        m_data[last].~T();
        m_count = last;
        return true;
    }

    // Removes the element at index by moving the last element into its place; an index past the end is ignored.
    void RemoveAtSwap(uint32_t index) {
        if (index >= m_count) {
            return;
        }
        const uint32_t last = m_count - 1;
        if (index != last) {
            m_data[index] = std::move(m_data[last]);
        }
        m_data[last].~T();
        m_count = last;
    }

    // Makes room for n elements, growing to exactly n when short. False when the block cannot grow.
    bool Reserve(uint32_t n) {
        if (m_capacity >= n) {
            return true;
        }
        T* block = AllocBlock(n);
        if (!block) {
            return false;
        }
        Relocate(block, n);
        return true;
    }

    // Sets the count: new elements are value-initialised (zero for numbers and pointers), a surplus is
    // destroyed and the block kept. A short block grows to exactly n; false when it cannot.
    bool Resize(uint32_t n) {
        if (n > m_count) {
            if (!Reserve(n)) {
                return false;
            }
            for (uint32_t i = m_count; i < n; ++i) {
                new (m_data + i) T();
            }
        } else {
            DestroyRange(n, m_count);
        }
        m_count = n;
        return true;
    }

    // Destroys every element; the block stays.
    void Clear() {
        DestroyRange(0, m_count);
        m_count = 0;
    }

    T& operator[](uint32_t index) { return m_data[index]; }
    const T& operator[](uint32_t index) const { return m_data[index]; }
    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

private:
    static T* AllocBlock(uint32_t n) {
        const uint64_t bytes = uint64_t(n) * sizeof(T);
        if (bytes == 0 || bytes > UINT32_MAX) {
            return nullptr;
        }
        return static_cast<T*>(Allocator::Alloc(size_t(bytes)));
    }
    // 2 x capacity + 2, or 0 when that no longer fits the count field.
    uint32_t GrownCapacity() const {
        const uint64_t grown = 2 * uint64_t(m_capacity) + 2;
        return grown > UINT32_MAX ? 0 : uint32_t(grown);
    }
    bool Contains(const T* element) const {
        // Compared as addresses, since the element may lie outside any array.
        const auto address = reinterpret_cast<uintptr_t>(element);
        return address >= reinterpret_cast<uintptr_t>(m_data) &&
               address < reinterpret_cast<uintptr_t>(m_data + m_count);
    }
    static void CopyConstruct(const T* source, uint32_t n, T* target) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(target), source, size_t(n) * sizeof(T));
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                new (target + i) T(source[i]);
            }
        }
    }
    void DestroyRange(uint32_t from, uint32_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (uint32_t i = from; i < to; ++i) {
                m_data[i].~T();
            }
        }
    }
    // Moves the elements into block (capacity n), frees the old block and installs the new one.
    void Relocate(T* block, uint32_t n) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (m_count) {
                std::memcpy(static_cast<void*>(block), m_data, size_t(m_count) * sizeof(T));
            }
        } else {
            for (uint32_t i = 0; i < m_count; ++i) {
                new (block + i) T(std::move(m_data[i]));
                m_data[i].~T();
            }
        }
        if (m_data) {
            Allocator::Free(m_data);
        }
        m_data = block;
        m_capacity = n;
    }

    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// A TDynArray of records {id, ...} kept in ascending order of the unsigned id (InsertSorted keeps it so).
template <typename T, typename Allocator = TaggedAllocator<MEMTAG_DYNARRAY>>
class TSortedIdTable : public TDynArray<T, Allocator> {
public:
    using TDynArray<T, Allocator>::TDynArray;

    // The record at its sorted place; end() when its id is already present (the old record stays).
    T* Insert(const T& record) {
        const uint32_t id = DynArrayDetail::SortKeyOf(record);
        const uint32_t count = this->Count();
        const uint32_t at = DynArrayDetail::LowerBound(this->Data(), count, id,
                                                       [](const T& e) { return DynArrayDetail::SortKeyOf(e); });
        if (at < count && DynArrayDetail::SortKeyOf(this->Data()[at]) == id) {
            return this->end();
        }
        return TDynArray<T, Allocator>::Insert(at, record);
    }
    // The record whose id equals id, else end().
    T* Find(uint32_t id) { return this->Data() + FindIndex(id); }
    const T* Find(uint32_t id) const { return this->Data() + FindIndex(id); }

private:
    uint32_t FindIndex(uint32_t id) const {
        const auto keyOf = [](const T& e) { return DynArrayDetail::SortKeyOf(e); };
        const uint32_t count = this->Count();
        const uint32_t at = DynArrayDetail::LowerBound(this->Data(), count, id, keyOf);
        return at < count && keyOf(this->Data()[at]) == id ? at : count;
    }
};
