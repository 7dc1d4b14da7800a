// The engine's lock: CLowLevelMutex behind ILowLevelMutex, its factory, and the scoped lock.
#pragma once

#include <cstdint>

#include "platform/os/CriticalSection.h"

// Every lock of the engine is made by CLowLevelMutex::Create, initialised at once by its creator, and
// destroyed only by DestroyLowLevelMutex. Locks are recursive. Locks created before the tagged allocator is
// ready live on the C heap; later ones come from the tagged allocator with tag 0. Any thread may lock.
class ILowLevelMutex {
public:
    virtual ~ILowLevelMutex() = default;
    virtual bool Init() = 0;
    virtual void Delete() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Returns the previous spin count.
    virtual uint32_t SetSpinCount(uint32_t count) = 0;
    // True while some thread holds the lock.
    virtual bool IsLocked() = 0;
};

class CLowLevelMutex : public ILowLevelMutex {
public:
    // The factory: null when memory runs out. Does not call Init.
    static CLowLevelMutex* Create();

    bool Init() override;
    void Delete() override;
    void Lock() override;
    void Unlock() override;
    uint32_t SetSpinCount(uint32_t count) override;
    bool IsLocked() override;

    // True when the object's memory came from the tagged allocator (decides how it is freed).
    bool fromEngineAllocator = false;

private:
    iq::os::CriticalSection m_section;
};

// Deletes and frees the lock the holder points at, to where its memory came from, and nulls the holder.
// A holder that holds null is left alone.
void DestroyLowLevelMutex(CLowLevelMutex** holder);

// Set as the last step of the global tagged allocator's set-up; read only by CLowLevelMutex::Create.
extern bool g_allocatorReady;

// Guards every count change of a thread-safe Ptr and the string intern table. Null before the core
// statics have built it and after their exit step destroyed it: users skip locking while it is null.
extern CLowLevelMutex* g_referenceLock;

// Locks through the address of a lock pointer, so a lock that does not exist (yet or any more) is skipped.
class ScopedLock {
public:
    explicit ScopedLock(CLowLevelMutex** holder) : m_holder(holder) {
        if (m_holder && *m_holder) {
            (*m_holder)->Lock();
        }
    }
    ~ScopedLock() { Release(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    // Unlocks once; later calls do nothing.
    void Release() {
        if (m_holder) {
            if (*m_holder) {
                (*m_holder)->Unlock();
            }
            m_holder = nullptr;
        }
    }

private:
    CLowLevelMutex** m_holder;
};

// A ScopedLock on the global reference lock.
class ScopedGlobalLock : public ScopedLock {
public:
    ScopedGlobalLock() : ScopedLock(&g_referenceLock) {}
};
