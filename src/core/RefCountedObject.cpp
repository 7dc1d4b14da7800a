// Shared objects live in the tagged allocator.
#include "core/RefCountedObject.h"

#include "core/MemoryManager.h"

void* CRefCountedObject::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT);
}

void CRefCountedObject::operator delete(void* address) { g_memoryManager->Free(address); }
