// Starting and stopping SDL's subsystems with the hints every part of the game relies on.
#pragma once

#include <cstdint>
#include <string>

namespace iq::sdl {

// Sets the hints (closing the last window is no quit; controllers report while the game is in the
// background), picks the video driver when one is named (tests use "dummy"), then starts the subsystems
// (SDL_INIT_* flags), and on X11 the handler of a lost display. SDL counts starts per subsystem, so each caller
// stops what it started. False and the error text when SDL refuses.
bool StartSdlSubsystems(uint32_t sdlInitFlags, const char* videoDriver, std::string& error);
void StopSdlSubsystems(uint32_t sdlInitFlags);

// With SDL on X11: a broken connection to the X display ends the process at once with code 1 and a line on
// standard error (Xlib's own handler calls exit() on whichever thread saw it, with the other threads running
// on). Started with the video subsystem (SdlDisplayLoss.cpp).
void InstallDisplayLossHandler();

}  // namespace iq::sdl
