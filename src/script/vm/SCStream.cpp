// SCStream: stream records live in the engine allocator.
#include "script/vm/SCStream.h"

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

void* SCStream::operator new(size_t size) { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT); }

void SCStream::operator delete(void* block) { g_memoryManager->Free(block); }
