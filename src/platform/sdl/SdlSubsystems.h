// Starting and stopping SDL's subsystems with the hints every part of the game relies on.
#pragma once

#include <cstdint>
#include <string>

namespace iq::sdl {

// Sets the hints (closing the last window is no quit; controllers report while the game is in the
// background), picks the video driver when one is named (tests use "dummy"), then starts the subsystems
// (SDL_INIT_* flags). SDL counts starts per subsystem, so each caller stops what it started. False and the
// error text when SDL refuses.
bool StartSdlSubsystems(uint32_t sdlInitFlags, const char* videoDriver, std::string& error);
void StopSdlSubsystems(uint32_t sdlInitFlags);

}  // namespace iq::sdl
