// The message-box presenter of the SDL backend: error boxes over the game window while it exists.
#pragma once

#include <string>

struct SDL_Window;

namespace iq::sdl {

// Installs the presenter of the os layer's message boxes with the window as the boxes' parent; null
// removes it again, so boxes go back to stderr. The os layer keeps boxes from blocking under CI.
void InstallSdlMessageBoxPresenter(SDL_Window* parent);

// Engine texts are Windows-1252; SDL wants UTF-8.
std::string Windows1252ToUtf8(const char* text);

}  // namespace iq::sdl
