// CPhysicsMemoryManager: routes every physics kit block to the engine allocator under tag 2 ("havok").
#pragma once

#include <cstddef>

#include "platform/physkit/PhysKit.h"

// Blocks come from g_memoryManager, so they show in the memory statistics under "havok" and may be freed from
// any thread. It keeps no statistics of its own.
class CPhysicsMemoryManager {
public:
    physkit::MemoryHooks GetHooks() const;
    static void* AllocateBlock(size_t bytes);
    static void FreeBlock(void* block);
};
