// The script allocator hooks over the C heap.
#include "script/vm/ScriptMemory.h"

#include <cstdlib>

void* ScriptMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize) {
    if (oldSize == 0 || block == nullptr) return ScriptMemAlloc(newSize);
    if (newSize == 0) {
        ScriptMemFree(block, oldSize);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void ScriptMemFree(void* block, size_t /*size*/) { std::free(block); }
