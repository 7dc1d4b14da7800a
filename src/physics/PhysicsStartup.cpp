// The physics layer's start-up (a placeholder until the physics layer is built).
#include "physics/PhysicsStartup.h"

#include <cstdio>

#include "core/ShellTrace.h"
#include "core/Placeholder.h"

bool PhysicsStartup(int32_t keepFree) {
    IQ_PLACEHOLDER();
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(keepFree));
    ShellTrace("PhysicsStartup", text);
    return true;
}
