// physkit base system: routing the library's memory through the kit hooks, and the error handler.
#include "platform/physkit/PhysKit.h"

#include <LinearMath/btAlignedAllocator.h>

#include <cstdint>
#include <cstdlib>

namespace physkit {
namespace PhysKitSystemLocal {

MemoryHooks g_kitHooks;
bool g_kitStarted = false;
ErrorHandler* g_kitErrorHandler = nullptr;

void* HookAllocate(size_t bytes) { return g_kitHooks.allocate ? g_kitHooks.allocate(bytes) : std::malloc(bytes); }

void HookRelease(void* block) {
    if (g_kitHooks.release) {
        g_kitHooks.release(block);
    } else {
        std::free(block);
    }
}

// Every block carries the hook's own address just below the aligned address, so any alignment the library
// asks for is served by one path and freed by the same.
void* KitAlignedAllocate(size_t bytes, int alignment) {
    size_t align = alignment < 16 ? 16 : size_t(alignment);
    uint8_t* raw = static_cast<uint8_t*>(HookAllocate(bytes + align + sizeof(void*)));
    if (!raw) {
        return nullptr;
    }
    uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    uintptr_t aligned = (first + align - 1) & ~uintptr_t(align - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void KitAlignedFree(void* block) {
    if (block) {
        HookRelease(static_cast<void**>(block)[-1]);
    }
}

}  // namespace PhysKitSystemLocal

bool StartKit(const MemoryHooks& hooks, ErrorHandler* errorHandler) {
    using namespace PhysKitSystemLocal;
    if (g_kitStarted) {
        return false;
    }
    g_kitHooks = hooks;
    g_kitErrorHandler = errorHandler;
    btAlignedAllocSetCustomAligned(KitAlignedAllocate, KitAlignedFree);
    g_kitStarted = true;
    return true;
}

bool StopKit() {
    using namespace PhysKitSystemLocal;
    if (!g_kitStarted) {
        return false;
    }
    // Null restores the library's own aligned allocator.
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    g_kitHooks = MemoryHooks{};
    g_kitErrorHandler = nullptr;
    g_kitStarted = false;
    return true;
}

bool IsKitStarted() { return PhysKitSystemLocal::g_kitStarted; }

ErrorHandler* SetErrorHandler(ErrorHandler* handler) {
    ErrorHandler* previous = PhysKitSystemLocal::g_kitErrorHandler;
    PhysKitSystemLocal::g_kitErrorHandler = handler;
    return previous;
}

int ReportMessage(int kind, int id, const char* text, const char* file, int line) {
    ErrorHandler* handler = PhysKitSystemLocal::g_kitErrorHandler;
    return handler ? handler->Message(kind, id, text, file, line) : 0;
}

void* KitAllocate(size_t bytes, size_t alignment) { return btAlignedAlloc(bytes, int(alignment)); }

void KitFree(void* block) { btAlignedFree(block); }

}  // namespace physkit
