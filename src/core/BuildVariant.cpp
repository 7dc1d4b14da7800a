// The build's compile flags as the engine's core saw them.
#include "core/BuildVariant.h"

#include "core/MemoryManager.h"

bool BuiltWithAssertions() {
#ifndef NDEBUG
    return true;
#else
    return false;
#endif
}

bool BuiltWithSystemMalloc() { return kSystemMallocBuild; }
