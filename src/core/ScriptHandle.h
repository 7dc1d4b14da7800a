// CScriptHandleTarget and ScriptHandles: generation-checked handles through which scripts reach engine objects.
#pragma once

// Scripts hold engine objects (entities, agents, behaviours ...) that the engine may destroy at any time, on
// any thread. A script instance therefore never keeps such an object's address: it keeps a handle word that
// names a slot of one process-wide table, and every way from an instance to its native object resolves that
// word here. Destroying the object frees its slot and bumps the slot's generation, so the word then resolves
// to null, and a later object in the same slot never answers to an old word.
//
// Words: a handle word is odd (generation << 32 | slot << 1 | 1); an even word is a plain address (objects
// that scripts own, aligned) and resolves to itself. Engine classes that scripts see derive from
// CScriptHandleTarget; it takes its slot on first use and gives it back in its destructor.
//
// Threads: any thread may acquire, resolve and release; the table takes its own lock. A resolved pointer is
// only as good as the caller's knowledge that no other thread destroys the object meanwhile.

#include <atomic>
#include <cstdint>

namespace ScriptHandles {
// True for a handle word (odd), false for a plain address or null.
inline bool IsHandleWord(uintptr_t word) { return (word & 1) != 0; }
// A new handle word for `object` (not null). 0 when the table cannot grow.
uintptr_t Acquire(void* object);
// Frees the word's slot (nothing for a word that is stale or no handle): the word resolves to null from now on.
void Release(uintptr_t word);
// The object of a live handle word, null for a stale one; a plain address comes back as it is.
void* Resolve(uintptr_t word);
inline void* Resolve(const void* word) { return Resolve(reinterpret_cast<uintptr_t>(word)); }
// Number of live handles (tests and statistics).
uint32_t LiveCount();
}  // namespace ScriptHandles

// Base of every engine class whose objects are handed to scripts. The handle names the address that was
// passed on the first GetScriptHandle call, so a class must hand out the same address every time (the
// object's address as its most used script class sees it; with single inheritance that is the object).
class CScriptHandleTarget {
public:
    // The object's handle word, taken on first use; 0 when the table is full.
    uintptr_t GetScriptHandle(void* self) const;
    // True once a handle was taken and not yet given back.
    bool HasScriptHandle() const { return m_handle.load(std::memory_order_acquire) != 0; }

protected:
    CScriptHandleTarget() = default;
    // A copy is another object: it takes a handle of its own when it needs one.
    CScriptHandleTarget(const CScriptHandleTarget&) {}
    CScriptHandleTarget& operator=(const CScriptHandleTarget&) { return *this; }
    ~CScriptHandleTarget();
    // Gives the handle back early (an object that leaves the game before its memory goes).
    void ReleaseScriptHandle();

private:
    mutable std::atomic<uintptr_t> m_handle{0};
};
