// CPhysicsMemoryManager: the kit's memory hooks over the engine allocator.
#include "physics/PhysicsMemoryManager.h"

#include <cstdint>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

// Plugs the engine allocator into the kit as two plain functions, so g_memoryManager must exist
// before the kit's first allocation.
physkit::MemoryHooks CPhysicsMemoryManager::GetHooks() const {
    physkit::MemoryHooks hooks;
    hooks.allocate = AllocateBlock;
    hooks.release = FreeBlock;
    return hooks;
}

void* CPhysicsMemoryManager::AllocateBlock(size_t bytes) {
    // The cast below would cut a larger size short and return too small a block.
    if (bytes > UINT32_MAX) {
        return nullptr;
    }
    return g_memoryManager->Alloc(uint32_t(bytes), MEMTAG_HAVOK);
}

void CPhysicsMemoryManager::FreeBlock(void* block) { g_memoryManager->Free(block); }
