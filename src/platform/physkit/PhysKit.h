// physkit: the physics kit's base system - value types, kit memory hooks, error reporting and start/stop.
#pragma once

// physkit is the engine's own physics kit: worlds, shapes, rigid bodies, a group collision filter and ray
// casts, over an open physics library that only this folder's sources see. Quaternions are (x, y, z, w) in
// the kit's sense; positions and vectors are Vector4 with the fourth component unused (0).
//
// Start the base system (StartKit) before making any kit object and stop it (StopKit) after the last one is
// gone: every kit block is requested through the memory hooks given at start, and a block must be freed
// through the same hooks that made it. Kit objects are used by one thread at a time.

#include <cstddef>
#include <cstdint>

namespace physkit {

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

struct Transform {
    Quaternion rotation;
    Vector4 position;
};

// Where kit memory comes from. Blocks must be at least 16-byte aligned; the kit aligns further itself.
struct MemoryHooks {
    void* (*allocate)(size_t bytes) = nullptr;
    void (*release)(void* block) = nullptr;
};

// The receiver of the kit's messages. Kinds: 0 error, 1 warning, 2 report, 3 assert.
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    // Returns 1 when the caller should stop (break), else 0.
    virtual int Message(int kind, int id, const char* text, const char* file, int line) = 0;
};

// Installs the hooks (null hooks: the C heap) and the error handler (may be null). False when the kit is
// already started.
bool StartKit(const MemoryHooks& hooks, ErrorHandler* errorHandler);
// Restores the library's own memory routing. False when the kit was not started.
bool StopKit();
bool IsKitStarted();
// Replaces the error handler (null: messages are dropped) and returns the previous one.
ErrorHandler* SetErrorHandler(ErrorHandler* handler);
// Sends a message to the installed handler; 0 without one.
int ReportMessage(int kind, int id, const char* text, const char* file, int line);

// Kit memory for the kit's own objects (through the installed hooks).
void* KitAllocate(size_t bytes, size_t alignment = 16);
void KitFree(void* block);

// Every kit object class allocates its instances in kit memory.
#define PHYSKIT_DECLARE_KIT_MEMORY                                                    \
    static void* operator new(size_t bytes) { return ::physkit::KitAllocate(bytes); } \
    static void operator delete(void* block) { ::physkit::KitFree(block); }

// A reference count shared by kit objects: created with one reference, deleted at the last release.
class ReferencedObject {
public:
    PHYSKIT_DECLARE_KIT_MEMORY
    ReferencedObject() = default;
    ReferencedObject(const ReferencedObject&) = delete;
    ReferencedObject& operator=(const ReferencedObject&) = delete;
    void AddReference() { ++m_references; }
    void RemoveReference() {
        if (--m_references == 0) {
            delete this;
        }
    }
    int GetReferenceCount() const { return m_references; }

protected:
    virtual ~ReferencedObject() = default;

private:
    int m_references = 1;
};

}  // namespace physkit
