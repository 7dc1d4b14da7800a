// File objects live in the tagged allocator under the filesystem tag.
#include "core/File.h"

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

void* IFile::operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_FILESYSTEM); }

void IFile::operator delete(void* address) { g_memoryManager->Free(address); }
