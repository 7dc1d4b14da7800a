// GL contexts over EGL surfaceless (Mesa) and over SDL2 windows.
#include "platform/gfx/GLContext.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <mutex>

namespace gfx {
namespace GLContextLocal {

// The surfaceless display is initialised once per process and kept: terminating it would pull the rug from
// every other context made on it.
EGLDisplay GetSurfacelessDisplay(std::string& error) {
    // The first call settles the outcome for the whole process: a failure is kept with its text
    // and not retried, and threads arriving during that call wait until it is done.
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string initError;
    std::call_once(once, [] {
        // Asked without a display, this reads EGL's client extensions, which can be queried before
        // any display exists. It has to come first because the platform value passed below is only
        // valid with this extension.
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            initError = "EGL has no surfaceless platform";
            return;
        }
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
            initError = "EGL surfaceless display cannot be initialised";
            return;
        }
        // Stored only after eglInitialize succeeded, so a display other than EGL_NO_DISPLAY is one
        // ready for use.
        display = d;
    });
    // Written on success too, which empties whatever text the caller's string held.
    error = initError;
    return display;
}

// epoxy gives ten times the major version plus the minor, so 4.5 reads as 45 and 4.6 as 46 passes.
// It asks the current context, so one must be current on this thread.
bool HasCore45() { return epoxy_gl_version() >= 45; }

// Owns the context but not the display, which other contexts share. With no surface to draw to, it
// is made current with EGL_NO_SURFACE for both draw and read.
class EglContext final : public GLContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EglContext() override {
        // EGL puts off destroying a context while it is current, so it is detached first.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    bool MakeCurrent() override {
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }
    void ClearCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    void Swap() override {}
    void SetSwapInterval(int) override {}
    void GetDrawableSize(int* width, int* height) override { *width = *height = 0; }
    bool HasWindow() const override { return false; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

// Owns the context and borrows the window, which must outlive this object because even the
// destructor passes it to SDL.
class SdlContext final : public GLContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~SdlContext() override {
        SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
    }
    // SDL reports success as 0, the reverse of EGL's boolean.
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) == 0; }
    void ClearCurrent() override { SDL_GL_MakeCurrent(m_window, nullptr); }
    void Swap() override { SDL_GL_SwapWindow(m_window); }
    // The interval applies to the context current on the calling thread, so MakeCurrent comes
    // first.
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    // Measured in pixels, which on a high-DPI display can exceed the window's size in screen
    // units.
    void GetDrawableSize(int* width, int* height) override { SDL_GL_GetDrawableSize(m_window, width, height); }
    bool HasWindow() const override { return true; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

}  // namespace GLContextLocal

std::unique_ptr<GLContext> CreateSurfacelessGLContext(std::string& error) {
    using namespace GLContextLocal;
    EGLDisplay display = GetSurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) {
        return nullptr;
    }
    // The bound API is per-thread state and starts as OpenGL ES, so without this call
    // eglCreateContext would not make a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind the OpenGL API";
        return nullptr;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, hence the separate test of count.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        config = nullptr;  // surfaceless contexts may do without a config
    }
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        error = "no OpenGL 4.5 core context on the EGL surfaceless display";
        return nullptr;
    }
    // From here the wrapper owns the context, so the failure return below also destroys it.
    auto result = std::make_unique<EglContext>(display, context);
    // The order matters: the version can be read only once the context is current.
    if (!result->MakeCurrent() || !HasCore45()) {
        error = "the EGL context is not OpenGL 4.5 core";
        return nullptr;
    }
    // Handed over detached, since a context current here could not be made current on the thread
    // that draws.
    result->ClearCurrent();
    return result;
}

std::unique_ptr<GLContext> CreateWindowGLContext(void* sdlWindow, std::string& error) {
    using namespace GLContextLocal;
    SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
    // These attributes are SDL's global state, read when a context is created, so they must be set
    // before SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("no OpenGL 4.5 core context on the window: ") + SDL_GetError();
        return nullptr;
    }
    auto result = std::make_unique<SdlContext>(window, context);
    if (!result->MakeCurrent() || !HasCore45()) {
        error = "the window's context is not OpenGL 4.5 core";
        return nullptr;
    }
    result->ClearCurrent();
    return result;
}

bool IsSdlVideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace gfx
