// The script allocator hooks over the C heap, standing in for the script host's small-block pool.
#include "script/vm/ScriptMemory.h"

#include <cstdlib>

#include "core/Placeholder.h"

void* ScriptMemAlloc(size_t size) {
    IQ_PLACEHOLDER();
    return std::malloc(size ? size : 1);
}

void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize) {
    IQ_PLACEHOLDER();
    if (oldSize == 0 || block == nullptr) return ScriptMemAlloc(newSize);
    if (newSize == 0) {
        ScriptMemFree(block, oldSize);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void ScriptMemFree(void* block, size_t /*size*/) {
    IQ_PLACEHOLDER();
    std::free(block);
}
