// Which window platform a run uses, chosen from the environment (never from the command line).
#pragma once

#include <string>

namespace iq::window {

enum class EPlatformKind { Headless, Sdl };

struct SPlatformChoice {
    bool valid = false;
    EPlatformKind kind = EPlatformKind::Headless;
    std::string error;  // when not valid: the text to report before the program ends
};

// IQ_PLATFORM "sdl" or "headless" decides. Unset (or empty): "sdl" when DISPLAY or WAYLAND_DISPLAY is set
// and not empty, else "headless". Any other value is refused with
// "IQ_PLATFORM: unknown platform '<value>' (use sdl or headless)". Arguments are the variables' values, null
// when unset.
SPlatformChoice ChoosePlatform(const char* iqPlatform, const char* display, const char* waylandDisplay);

// The same, read from the process environment; for the program entry.
SPlatformChoice ChoosePlatformFromEnvironment();

}  // namespace iq::window
