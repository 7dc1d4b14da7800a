// The world's warm-up and deferred deletes; they come with the world object.
#include "menus/MenuWorldCalls.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"

void MenuWorldBeginWarmup() {
    IQ_PLACEHOLDER();
    ShellTrace("CWorld::BeginWarmup");
}

void MenuWorldEndWarmup() {
    IQ_PLACEHOLDER();
    ShellTrace("CWorld::EndWarmup");
}

void MenuWorldFlushDeletes() {
    IQ_PLACEHOLDER();
    ShellTrace("CWorld::FlushDeletes");
}
