// Allocation helpers of the navigation code: tagged blocks and class-level operators.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

namespace PathLib {

// An uninitialised block of n records under the tag; null for n = 0 or when memory runs out (or when the
// byte count would not fit the allocator's 32-bit sizes).
template <typename T>
T* AllocRecords(uint32_t n, uint8_t tag) {
    const uint64_t bytes = uint64_t(n) * sizeof(T);
    if (bytes == 0 || bytes > UINT32_MAX) {
        return nullptr;
    }
    return static_cast<T*>(g_memoryManager->Alloc(uint32_t(bytes), tag));
}

// As AllocRecords, with every byte zero.
template <typename T>
T* AllocZeroedRecords(uint32_t n, uint8_t tag) {
    T* block = AllocRecords<T>(n, tag);
    if (block) {
        std::memset(static_cast<void*>(block), 0, sizeof(T) * n);
    }
    return block;
}

inline void FreeRecords(void* block) { g_memoryManager->Free(block); }

// Empties an array and gives its block back (an array otherwise keeps its block until it is destroyed).
template <typename Array>
void ReleaseArray(Array& array) {
    array.~Array();
    new (&array) Array();
}

}  // namespace PathLib

// The navigation's classes take the engine's tagged class operators.
#define IQ_PATH_TAGGED_NEW(tag) IQ_TAGGED_NEW(tag)
