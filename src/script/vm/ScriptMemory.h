// The script allocator hooks: every allocation of the script runtime goes through these three calls.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Blocks are returned with the size they were allocated with, so a pooled allocator can sit behind the hooks
// without headers of its own. The script host's small-block pool is not built yet: until then the hooks are a
// placeholder over the C heap.
void* ScriptMemAlloc(size_t size);
// old size 0 allocates, new size 0 frees and returns null; otherwise the contents move up to the smaller size.
void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize);
void ScriptMemFree(void* block, size_t size);
// The three hooks never return null for a request they could not serve: running out of memory there is fatal
// (reported on stderr). Requests whose size a script chooses go through the Try forms, which return null
// instead, and fail with "not enough memory".
void* ScriptMemTryAlloc(size_t size);
void* ScriptMemTryRealloc(void* block, size_t oldSize, size_t newSize);

// Constructs a T in a script block of exactly `size` bytes (at least sizeof(T)).
template <class T, class... Args>
T* ScriptNew(size_t size, Args&&... args) {
    void* block = ScriptMemAlloc(size);
    return new (block) T(std::forward<Args>(args)...);
}

// Destroys a T made by ScriptNew and returns its block with the size it was made with. The object is exactly a
// T (the block size says so), hence the qualified, non-virtual destructor call.
template <class T>
void ScriptDelete(T* object, size_t size) {
    object->T::~T();
    ScriptMemFree(object, size);
}
