// GLContext: an OpenGL 4.5 core context, off-screen through EGL surfaceless or on an SDL2 window.
#pragma once

// A context is current on at most one thread. The device makes it current on the thread that draws
// (Acquire) and lets it go after a present (Release), so another thread may take it over in turn.
// Only src/platform/gfx sees GL, EGL or SDL; this header keeps their types out.

#include <memory>
#include <string>

namespace gfx {

class GLContext {
public:
    virtual ~GLContext() = default;
    // Makes the context current on the calling thread; false when that fails.
    virtual bool MakeCurrent() = 0;
    // Detaches the context from the calling thread.
    virtual void ClearCurrent() = 0;
    // Shows the window's default framebuffer; does nothing off-screen.
    virtual void Swap() = 0;
    // 0 off, 1 vsync; off-screen ignores it.
    virtual void SetSwapInterval(int interval) = 0;
    // Drawable size of the window (0 x 0 off-screen).
    virtual void GetDrawableSize(int* width, int* height) = 0;
    virtual bool HasWindow() const = 0;
};

// A surfaceless EGL context on Mesa; null (with the reason in `error`) when no 4.5 core context can be had.
std::unique_ptr<GLContext> CreateSurfacelessGLContext(std::string& error);
// A context on an SDL_Window (made with SDL_WINDOW_OPENGL), taken as an opaque pointer; null with a reason.
std::unique_ptr<GLContext> CreateWindowGLContext(void* sdlWindow, std::string& error);
// True when the window layer has SDL's video subsystem up (the adapters are then SDL's displays).
bool IsSdlVideoUp();

}  // namespace gfx
