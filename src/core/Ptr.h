// Ptr<T, Guardian>: the engine's reference-counting pointer to CRefCountedObject subclasses.
#pragma once

#include <cstdint>
#include <utility>

#include "core/LowLevelMutex.h"
#include "core/RefCountedObject.h"

// Copying or constructing a Ptr from an object adds a reference; destroying or re-pointing it drops one;
// the last drop calls OnFinalRelease and deletes the object. The guardian decides the locking:
// PtrGuardianMultiThreadsSafe makes every count change (and the destruction after the last one) under the
// global reference lock, so such Ptrs may be shared between threads; PtrGuardianMultiThreadsUnsafe takes
// no lock, but changes the count atomically: the Animatix manager hands its cached templates and atlases to
// the init, loading and main threads, and a lost update would free a template still in use. Each Ptr object
// itself stays on one thread. Destructors that release other Ptrs re-enter the lock, which is recursive.
// Reading the object takes no lock.

struct PtrGuardianMultiThreadsSafe {
    // Count changes are made under the lock.
    static void AddReference(int32_t& count) { ++count; }
    static int32_t DropReference(int32_t& count) { return --count; }
    static void Lock() {
        if (CLowLevelMutex* lock = g_referenceLock) {
            lock->Lock();
        }
    }
    static void Unlock() {
        if (CLowLevelMutex* lock = g_referenceLock) {
            lock->Unlock();
        }
    }
};

struct PtrGuardianMultiThreadsUnsafe {
    // An add needs no ordering; the drop that reaches 0 must see every other thread's last use of the object.
    static void AddReference(int32_t& count) { __atomic_fetch_add(&count, 1, __ATOMIC_RELAXED); }
    static int32_t DropReference(int32_t& count) { return __atomic_sub_fetch(&count, 1, __ATOMIC_ACQ_REL); }
    static void Lock() {}
    static void Unlock() {}
};

// The common base of every Ptr.
class PtrRefCountedObject {};

template <typename T, typename Guardian = PtrGuardianMultiThreadsSafe>
class Ptr : public PtrRefCountedObject {
public:
    constexpr Ptr() = default;
    Ptr(T* object) : m_object(object) {
        Guardian::Lock();
        AddRef(m_object);
        Guardian::Unlock();
    }
    Ptr(const Ptr& other) : Ptr(other.m_object) {}
    template <typename U>
    Ptr(const Ptr<U, Guardian>& other) : Ptr(other.Get()) {}
    // Taking over a temporary moves its reference: the count does not change.
    Ptr(Ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~Ptr() { Release(); }

    Ptr& operator=(const Ptr& other) { return Assign(other.m_object); }
    Ptr& operator=(T* object) { return Assign(object); }
    template <typename U>
    Ptr& operator=(const Ptr<U, Guardian>& other) {
        return Assign(other.Get());
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            if (m_object == other.m_object) {
                other.Release();  // same object twice: drop the second reference
            } else {
                Guardian::Lock();
                T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
                Drop(old);
                Guardian::Unlock();
            }
        }
        return *this;
    }

    // Drops the reference; the safe guardian takes the lock even for a null Ptr.
    void Release() {
        Guardian::Lock();
        Drop(std::exchange(m_object, nullptr));
        Guardian::Unlock();
    }
    void Clear() { Release(); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    template <typename U>
    bool operator==(const Ptr<U, Guardian>& other) const {
        return m_object == other.Get();
    }
    bool operator==(const T* object) const { return m_object == object; }

private:
    static void AddRef(T* object) {
        if (object) {
            Guardian::AddReference(static_cast<CRefCountedObject*>(object)->refCount);
        }
    }
    static void Drop(T* object) {
        if (!object) {
            return;
        }
        CRefCountedObject* base = object;
        if (Guardian::DropReference(base->refCount) == 0) {
            base->OnFinalRelease();
            delete base;
        }
    }
    Ptr& Assign(T* object) {
        if (object == m_object) {
            return *this;  // same object: no lock, no count change
        }
        Guardian::Lock();
        T* old = std::exchange(m_object, object);
        AddRef(object);
        Drop(old);
        Guardian::Unlock();
        return *this;
    }

    T* m_object = nullptr;

protected:
    // For owners that took the reference themselves (inside a lock hold of their own).
    struct AdoptReference {};
    Ptr(T* object, AdoptReference) : m_object(object) {}
    // Drops the pointer without releasing it.
    void Forget() { m_object = nullptr; }
};

// The null Ptr built among the core statics; typed Ptrs without an object start from it.
extern const Ptr<CRefCountedObject> g_nullPtr;
