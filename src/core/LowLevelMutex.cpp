// The lock factory, its destruction to the right heap, and the lock operations.
#include "core/LowLevelMutex.h"

#include <cstdlib>
#include <new>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

// Makes locks in raw memory and takes them apart again, each lock remembering which heap it came
// from. Create only constructs; the creator must call Init before locking, and the operations then
// forward to the critical section.
bool g_allocatorReady = false;
CLowLevelMutex* g_referenceLock = nullptr;

CLowLevelMutex* CLowLevelMutex::Create() {
    // Read once, so the heap chosen and the flag stored in the lock cannot disagree.
    const bool fromEngine = g_allocatorReady;
    void* memory =
        fromEngine ? g_memoryManager->Alloc(sizeof(CLowLevelMutex), MEMTAG_DEFAULT) : malloc(sizeof(CLowLevelMutex));
    if (!memory) {
        return nullptr;
    }
    auto* mutex = new (memory) CLowLevelMutex();
    mutex->fromEngineAllocator = fromEngine;
    return mutex;
}

void DestroyLowLevelMutex(CLowLevelMutex** holder) {
    if (!holder || !*holder) {
        return;
    }
    // The holder is nulled before the tear-down, so code reached during it that locks through the
    // same holder skips this lock.
    CLowLevelMutex* mutex = *holder;
    *holder = nullptr;
    mutex->Delete();
    // Copied out first, because the object may not be read after its destructor has run.
    const bool fromEngine = mutex->fromEngineAllocator;
    mutex->~CLowLevelMutex();
    if (fromEngine) {
        g_memoryManager->Free(mutex);
    } else {
        free(mutex);
    }
}

bool CLowLevelMutex::Init() {
    m_section.Init();
    return true;
}

void CLowLevelMutex::Delete() { m_section.Delete(); }

void CLowLevelMutex::Lock() { m_section.Enter(); }

void CLowLevelMutex::Unlock() { m_section.Leave(); }

uint32_t CLowLevelMutex::SetSpinCount(uint32_t count) { return m_section.SetSpinCount(count); }

bool CLowLevelMutex::IsLocked() { return m_section.IsHeld(); }
