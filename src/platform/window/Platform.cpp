// The installed window platform, with a headless one until the program entry picks its own.
#include "platform/window/Platform.h"

#include "platform/window/HeadlessPlatform.h"

namespace iq::window {

namespace PlatformLocal {
IPlatform* g_installed = nullptr;

IPlatform& DefaultPlatform() {
    static CHeadlessPlatform s_headless;
    return s_headless;
}
}  // namespace PlatformLocal

IPlatform& GetPlatform() {
    return PlatformLocal::g_installed != nullptr ? *PlatformLocal::g_installed : PlatformLocal::DefaultPlatform();
}

void SetPlatform(IPlatform* platform) { PlatformLocal::g_installed = platform; }

}  // namespace iq::window
