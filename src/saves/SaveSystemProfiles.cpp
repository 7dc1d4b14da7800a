// The save system's profile start-up (placeholders until profiles are built). Kept apart from SaveSystem.cpp:
// these report to the shell call trace, which only programs linking the shell provide.
#include "core/ShellTrace.h"
#include "core/Placeholder.h"
#include "saves/SaveSystem.h"

void CSaveSystem::InitProfiles() {
    IQ_PLACEHOLDER();
    ShellTrace("CSaveSystem::InitProfiles");
}

void CSaveSystem::LoadActiveProfile() {
    IQ_PLACEHOLDER();
    ShellTrace("CSaveSystem::LoadActiveProfile");
}
