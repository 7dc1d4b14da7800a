// The handler of a lost X display. Built on its own: Xlib's header defines macros (None, Bool, Status, ...)
// that must not reach the other files of a unity build.
#include "platform/sdl/SdlSubsystems.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace iq::sdl {
namespace SdlDisplayLossLocal {

// Nothing can be drawn or read without the display, and exit() from here would run the static destructors
// while the other threads still use what they destroy: the game ends at once, with the reason.
int OnDisplayLost(Display* display) {
    const char* name = display ? XDisplayString(display) : nullptr;
    std::fprintf(stderr, "The connection to the X display %s was lost; the game ends.\n", name ? name : "");
    std::fflush(stderr);
    _exit(1);
}

}  // namespace SdlDisplayLossLocal

void InstallDisplayLossHandler() { XSetIOErrorHandler(&SdlDisplayLossLocal::OnDisplayLost); }

}  // namespace iq::sdl
