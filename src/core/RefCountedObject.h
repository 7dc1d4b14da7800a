// CRefCountedObject: the base of the engine's shared objects, counted by Ptr and freed to the tagged allocator.
#pragma once

#include <cstddef>
#include <cstdint>

// The count is changed only by Ptr (under the global reference lock for the thread-safe guardian).
// The last release calls OnFinalRelease, then deletes the object; memory comes from and goes back to the
// tagged allocator (tag 0 unless a subclass allocates with its own tag). A class may inherit it
// virtually: all its bases then share the one count.
class CRefCountedObject {
public:
    CRefCountedObject() = default;
    CRefCountedObject(const CRefCountedObject&) : refCount(0) {}
    CRefCountedObject& operator=(const CRefCountedObject&) { return *this; }
    virtual ~CRefCountedObject() = default;

    // Drops the content the object owns; nothing by default.
    virtual void ClearContent() {}
    // A text that shows the object; empty by default.
    virtual const char* GetText() const { return ""; }
    // The class's name as a constant text.
    virtual const char* GetClassName() const { return "CRefCountedObject"; }
    // Called once by the last release, just before the object is deleted.
    virtual void OnFinalRelease() {}

    // Null when memory runs out, which makes the new-expression yield null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    int32_t refCount = 0;
};
