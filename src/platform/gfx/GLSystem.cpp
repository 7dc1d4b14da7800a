// gfx::GLSystem: adapters (SDL displays, or one off-screen adapter), format capabilities, device creation.
#include <SDL.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/gfx/GLContext.h"
#include "platform/gfx/GLDevice.h"
#include "platform/gfx/GLFormatTable.h"

namespace gfx {
namespace GLSystemLocal {

// Off-screen there is no monitor: a fixed set of common modes and a 1080p desktop.
constexpr DisplayMode kOffscreenModes[] = {{1024, 768, 60, FMT_X8R8G8B8},
                                           {1280, 720, 60, FMT_X8R8G8B8},
                                           {1280, 1024, 60, FMT_X8R8G8B8},
                                           {1920, 1080, 60, FMT_X8R8G8B8}};
constexpr uint32_t kOffscreenModeCount = sizeof(kOffscreenModes) / sizeof(kOffscreenModes[0]);
constexpr DisplayMode kOffscreenDesktop{1920, 1080, 60, FMT_X8R8G8B8};

void CopyName(char* to, size_t capacity, const char* from) { std::snprintf(to, capacity, "%s", from ? from : ""); }

// The distinct 32-bit modes of an SDL display, in SDL's order.
uint32_t SdlModeCount(int display) {
    const int n = SDL_GetNumDisplayModes(display);
    return n > 0 ? uint32_t(n) : 0;
}

// A software rasteriser bins each frame into scene memory it allocates for the frame and frees when the frame
// is drawn (about two megabytes for the main menu, a copy of its fragment state for every draw that changes
// it). The C library handed that memory back to the kernel at every frame's end, from the top of the drawing
// thread's heap, and the next frame faulted every page of it in again: a fifth of the menu frame's CPU. A heap
// top up to this size is kept for the next frame.
constexpr int kKeptHeapTopBytes = 32 << 20;

void KeepDrawingHeap() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, kKeptHeapTopBytes); });
}

}  // namespace GLSystemLocal

GLSystem::GLSystem() {
    // The off-screen adapter is named after the renderer; a short-lived context asks it.
    if (!IsSdlVideoUp()) {
        std::string error;
        if (auto context = CreateSurfacelessGLContext(error)) {
            if (context->MakeCurrent()) {
                const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                m_rendererName = name ? name : "";
                context->ClearCurrent();
            }
        }
    }
    if (m_rendererName.empty()) {
        m_rendererName = "OpenGL off-screen adapter";
    }
}

bool GLSystem::WantsOpenGLWindow() const { return IsSdlVideoUp(); }

bool GLSystem::UsesSdlDisplays() const { return IsSdlVideoUp() && SDL_GetNumVideoDisplays() > 0; }

uint32_t GLSystem::GetAdapterCount() { return UsesSdlDisplays() ? uint32_t(SDL_GetNumVideoDisplays()) : 1; }

Result GLSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
    if (!out || adapter >= GetAdapterCount()) {
        return kErrInvalidCall;
    }
    *out = AdapterIdentifier{};
    GLSystemLocal::CopyName(out->driver, sizeof(out->driver), "OpenGL 4.5");
    if (UsesSdlDisplays()) {
        GLSystemLocal::CopyName(out->description, sizeof(out->description), SDL_GetDisplayName(int(adapter)));
        std::snprintf(out->deviceName, sizeof(out->deviceName), "DISPLAY%u", adapter + 1);
    } else {
        GLSystemLocal::CopyName(out->description, sizeof(out->description), m_rendererName.c_str());
        GLSystemLocal::CopyName(out->deviceName, sizeof(out->deviceName), "DISPLAY1");
    }
    return kOk;
}

Result GLSystem::GetAdapterMonitorRect(uint32_t adapter, Rect* out) {
    if (!out || adapter >= GetAdapterCount()) {
        return kErrInvalidCall;
    }
    if (UsesSdlDisplays()) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(int(adapter), &r) != 0) {
            return kErrNotAvailable;
        }
        *out = Rect{r.x, r.y, r.x + r.w, r.y + r.h};
    } else {
        *out = Rect{0, 0, int32_t(GLSystemLocal::kOffscreenDesktop.width),
                    int32_t(GLSystemLocal::kOffscreenDesktop.height)};
    }
    return kOk;
}

Result GLSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) {
    if (!out || adapter >= GetAdapterCount()) {
        return kErrInvalidCall;
    }
    if (UsesSdlDisplays()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(int(adapter), &mode) != 0) {
            return kErrNotAvailable;
        }
        *out = DisplayMode{uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate), FMT_X8R8G8B8};
    } else {
        *out = GLSystemLocal::kOffscreenDesktop;
    }
    return kOk;
}

uint32_t GLSystem::GetAdapterModeCount(uint32_t adapter, uint32_t format) {
    if (adapter >= GetAdapterCount() || format != FMT_X8R8G8B8) {
        return 0;
    }
    return UsesSdlDisplays() ? GLSystemLocal::SdlModeCount(int(adapter)) : GLSystemLocal::kOffscreenModeCount;
}

Result GLSystem::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) {
    if (!out || index >= GetAdapterModeCount(adapter, format)) {
        return kErrInvalidCall;
    }
    if (UsesSdlDisplays()) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(int(adapter), int(index), &mode) != 0) {
            return kErrNotAvailable;
        }
        *out = DisplayMode{uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate), FMT_X8R8G8B8};
    } else {
        *out = GLSystemLocal::kOffscreenModes[index];
    }
    return kOk;
}

Result GLSystem::CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t usage, uint32_t resourceType,
                                   uint32_t format) {
    if (adapter >= GetAdapterCount()) {
        return kErrInvalidCall;
    }
    if (format == FMT_NULL) {
        return (usage & USAGE_RENDERTARGET) ? kOk : kErrNotAvailable;
    }
    GLFormatInfo info;
    if (!GetGLFormat(format, info)) {
        return kErrNotAvailable;  // RAWZ, NVDB, RESZ and the like
    }
    if ((usage & USAGE_DEPTHSTENCIL) && !info.depth) {
        return kErrNotAvailable;
    }
    if ((usage & USAGE_RENDERTARGET) && (info.depth || info.compressed)) {
        return kErrNotAvailable;
    }
    if (resourceType == RTYPE_VOLUMETEXTURE && info.depth) {
        return kErrNotAvailable;
    }
    return kOk;
}

Result GLSystem::CreateDevice(uint32_t adapter, uint32_t, WindowHandle window, uint32_t, PresentParameters* parameters,
                              IDevice** out) {
    if (!out || !parameters || adapter >= GetAdapterCount()) {
        return kErrInvalidCall;
    }
    *out = nullptr;
    GLSystemLocal::KeepDrawingHeap();
    void* sdlWindow = parameters->deviceWindow ? parameters->deviceWindow : window;
    std::string error;
    std::unique_ptr<GLContext> context =
        sdlWindow ? CreateWindowGLContext(sdlWindow, error) : CreateSurfacelessGLContext(error);
    IDevice* device = context ? CreateGLDevice(std::move(context), *parameters, error) : nullptr;
    if (!device) {
        m_lastError = error;
        std::fprintf(stderr, "gfx: cannot create the OpenGL device: %s\n", error.c_str());
        return kErrNotAvailable;
    }
    m_lastError.clear();
    *out = device;
    return kOk;
}

}  // namespace gfx
