// The platform choice from IQ_PLATFORM and the display variables.
#include "platform/window/PlatformChoice.h"

#include <cstdlib>
#include <cstring>

namespace iq::window {

namespace PlatformChoiceLocal {
// Picks the window platform from three environment values. ChoosePlatformFromEnvironment reads
// them and hands them to ChoosePlatform, which works on its arguments alone. IsSet treats null and
// empty alike, so an empty IQ_PLATFORM falls through to the display check.
bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }
}  // namespace PlatformChoiceLocal

SPlatformChoice ChoosePlatform(const char* iqPlatform, const char* display, const char* waylandDisplay) {
    using PlatformChoiceLocal::IsSet;
    SPlatformChoice choice;
    if (!IsSet(iqPlatform)) {
        choice.valid = true;
        choice.kind = (IsSet(display) || IsSet(waylandDisplay)) ? EPlatformKind::Sdl : EPlatformKind::Headless;
        return choice;
    }
    // The comparison is exact and case-sensitive: "SDL" lands in the error branch, where valid
    // keeps its default of false.
    if (std::strcmp(iqPlatform, "sdl") == 0) {
        choice.valid = true;
        choice.kind = EPlatformKind::Sdl;
    } else if (std::strcmp(iqPlatform, "headless") == 0) {
        choice.valid = true;
        choice.kind = EPlatformKind::Headless;
    } else {
        choice.error = std::string("IQ_PLATFORM: unknown platform '") + iqPlatform + "' (use sdl or headless)";
    }
    return choice;
}

SPlatformChoice ChoosePlatformFromEnvironment() {
    return ChoosePlatform(std::getenv("IQ_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

}  // namespace iq::window
