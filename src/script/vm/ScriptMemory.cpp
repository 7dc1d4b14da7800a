// The script allocator hooks over the C heap, standing in for the script host's small-block pool.
#include "script/vm/ScriptMemory.h"

#include <cstdio>
#include <cstdlib>

#include "core/Placeholder.h"

namespace ScriptMemoryLocal {
[[noreturn]] void ScriptMemoryExhausted(size_t size) {
    std::fprintf(stderr, "script allocator: out of memory (%zu bytes)\n", size);
    std::abort();
}
}  // namespace ScriptMemoryLocal

void* ScriptMemTryAlloc(size_t size) {
    IQ_PLACEHOLDER();
    return std::malloc(size ? size : 1);
}

void* ScriptMemTryRealloc(void* block, size_t oldSize, size_t newSize) {
    IQ_PLACEHOLDER();
    if (oldSize == 0 || block == nullptr) return ScriptMemTryAlloc(newSize);
    if (newSize == 0) {
        ScriptMemFree(block, oldSize);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void* ScriptMemAlloc(size_t size) {
    void* block = ScriptMemTryAlloc(size);
    if (!block) ScriptMemoryLocal::ScriptMemoryExhausted(size);
    return block;
}

void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize) {
    void* moved = ScriptMemTryRealloc(block, oldSize, newSize);
    if (!moved && newSize != 0) ScriptMemoryLocal::ScriptMemoryExhausted(newSize);
    return moved;
}

void ScriptMemFree(void* block, size_t /*size*/) {
    IQ_PLACEHOLDER();
    std::free(block);
}
