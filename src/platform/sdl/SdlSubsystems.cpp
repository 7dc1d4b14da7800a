// Starting and stopping SDL's subsystems with the game's hints.
#include "platform/sdl/SdlSubsystems.h"

#include <SDL.h>

#include <cstring>

namespace iq::sdl {

bool StartSdlSubsystems(uint32_t sdlInitFlags, const char* videoDriver, std::string& error) {
    // Closing the game window is a Close message for the game to decide on, never a second quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Ctrl-C and SIGTERM stay the game's own (a forced quit, as without a window); SDL would turn them into its
    // quit event, which the game takes as a request that asks the player first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without it SDL drops controller input while no window of ours has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (videoDriver != nullptr && videoDriver[0] != '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, videoDriver);
    }
    if (SDL_InitSubSystem(sdlInitFlags) != 0) {
        error = SDL_GetError();
        return false;
    }
    const char* driver = (sdlInitFlags & SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && std::strcmp(driver, "x11") == 0) {
        InstallDisplayLossHandler();
    }
    return true;
}

void StopSdlSubsystems(uint32_t sdlInitFlags) { SDL_QuitSubSystem(sdlInitFlags); }

}  // namespace iq::sdl
