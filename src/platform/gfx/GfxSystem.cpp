// Object ids and the choice of drawing system by the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/GLDevice.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/RecordingDevice.h"

namespace gfx {
namespace {
std::atomic<uint32_t> g_gfxNextObjectId{1};
}  // namespace

IObject::IObject() : m_id(g_gfxNextObjectId++) {}

ISystem* CreateSystem() {
    const char* wanted = std::getenv("IQ_GFX");
    const char* platform = std::getenv("IQ_PLATFORM");
    // gl is the default with a window (IQ_PLATFORM=sdl), record when headless.
    const bool wantsGl =
        wanted && *wanted ? std::strcmp(wanted, "gl") == 0 : platform && std::strcmp(platform, "sdl") == 0;
    if (wantsGl) {
        return new GLSystem();
    }
    if (wanted && *wanted && std::strcmp(wanted, "record") != 0) {
        std::fprintf(stderr, "gfx: unknown IQ_GFX \"%s\"; using the recording device\n", wanted);
    }
    return new RecordingSystem();
}

}  // namespace gfx
