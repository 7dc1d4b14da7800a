// Where locks made after the allocator-ready flag get their memory (tag 0 of the tagged allocator).
#pragma once

#include <cstddef>

// Until the tagged allocator exists these forward to the C heap; tests may install their own pair.
namespace LowLevelMutexHeap {
using AllocFn = void* (*)(size_t size);
using FreeFn = void (*)(void* memory);
void* Alloc(size_t size);
void Free(void* memory);
void Install(AllocFn alloc, FreeFn free);
}  // namespace LowLevelMutexHeap
