// The memory hooks of the lock factory once the allocator-ready flag is set.
#include "core/LowLevelMutexHeap.h"

#include <cstdlib>

namespace LowLevelMutexHeap {

namespace {
AllocFn g_alloc = &malloc;
FreeFn g_free = &free;
}  // namespace

void* Alloc(size_t size) { return g_alloc(size); }

void Free(void* memory) { g_free(memory); }

void Install(AllocFn alloc, FreeFn free) {
    g_alloc = alloc;
    g_free = free;
}

}  // namespace LowLevelMutexHeap
