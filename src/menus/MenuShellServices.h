// CMenuShellServices: what the menus ask of the application shell, which sits above them.
#pragma once

#include <cstdint>

// The shell installs these once at start-up. Until then (and in tests that install nothing) a quit or a
// pause request does nothing. Main thread only.
struct CMenuShellServices {
    // CSystem::Quit: asks the program to end (force skips the quit question).
    void (*quit)(bool force) = nullptr;
    // CSystem::SetPauseFlag: sets pause reason bits.
    void (*setPauseFlag)(uint32_t bits) = nullptr;
    // The program runs the benchmark (no profile is saved then).
    bool (*isBenchmarkMode)() = nullptr;
};

// Null restores the empty table. The table is copied.
void SetMenuShellServices(const CMenuShellServices* services);
void MenuShellQuit(bool force);
void MenuShellSetPauseFlag(uint32_t bits);
bool MenuShellIsBenchmarkMode();
