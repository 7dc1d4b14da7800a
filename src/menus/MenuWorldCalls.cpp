// The world's warm-up and deferred deletes, as the loading screen calls them; nothing without a world.
#include "menus/MenuWorldCalls.h"

#include "world/World.h"

void MenuWorldBeginWarmup() {
    if (g_world) {
        g_world->BeginWarmup();
    }
}

void MenuWorldEndWarmup() {
    if (g_world) {
        g_world->EndWarmup();
    }
}

void MenuWorldFlushDeletes() {
    if (g_world) {
        g_world->FlushDeletes();
    }
}
