// The script allocator hooks over the C heap.
#include "script/vm/ScriptMemory.h"

#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void ScriptMemoryExhausted(size_t size) {
    std::fprintf(stderr, "script allocator: out of memory (%zu bytes)\n", size);
    std::abort();
}
}  // namespace

void* ScriptMemTryAlloc(size_t size) { return std::malloc(size ? size : 1); }

void* ScriptMemTryRealloc(void* block, size_t oldSize, size_t newSize) {
    if (oldSize == 0 || block == nullptr) return ScriptMemTryAlloc(newSize);
    if (newSize == 0) {
        ScriptMemFree(block, oldSize);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void* ScriptMemAlloc(size_t size) {
    void* block = ScriptMemTryAlloc(size);
    if (!block) ScriptMemoryExhausted(size);
    return block;
}

void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize) {
    void* moved = ScriptMemTryRealloc(block, oldSize, newSize);
    if (!moved && newSize != 0) ScriptMemoryExhausted(newSize);
    return moved;
}

void ScriptMemFree(void* block, size_t /*size*/) { std::free(block); }
