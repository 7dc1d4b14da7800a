// gfx::GLSystem: the drawing system over OpenGL 4.5 core (EGL surfaceless off-screen, or an SDL2 window).
#pragma once

// The OpenGL device keeps the conventions the engine was written for: upper-left clip origin and 0..1 depth,
// whole-number pixel centres (a position epilogue the device adds to every vertex shader), clockwise front
// faces, and locked bytes laid out as the device formats say. The back buffer is a texture of the device:
// Present blits it to the window, or leaves it readable when there is none.
//
// Threads: the thread that begins a scene takes the context and lets it go after Present. Resources may be
// created, locked and released on any thread; they reach GL when the drawing thread first uses them.

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

namespace gfx {

class GLContext;

class GLSystem final : public ISystem {
public:
    GLSystem();
    uint32_t GetAdapterCount() override;
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    Result GetAdapterMonitorRect(uint32_t adapter, Rect* out) override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override;
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) override;
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                             uint32_t resourceType, uint32_t format) override;
    // The window comes from parameters->deviceWindow, else `window`; without one the device is off-screen.
    // Fails with a message on stderr when no OpenGL 4.5 core context can be had.
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, WindowHandle window, uint32_t behaviorFlags,
                        PresentParameters* parameters, IDevice** out) override;

    // Only with SDL's video up is there a window to draw into; off-screen the device needs none.
    bool WantsOpenGLWindow() const override;
    // Why the last CreateDevice failed.
    const std::string& GetLastError() const { return m_lastError; }

private:
    bool UsesSdlDisplays() const;
    std::string m_lastError;
    std::string m_rendererName;
};

// Reads the window's picture after Present as ARGB words, top row first (from the window's back buffer, which
// copying swaps leave holding it). False off-screen, or for a device of another kind. For smoke tests.
bool ReadGLWindowPixels(IDevice* device, uint32_t* width, uint32_t* height, std::vector<uint32_t>& argb);

// Makes the device on a context that is not current on any thread; null with `error` set on failure.
IDevice* CreateGLDevice(std::unique_ptr<GLContext> context, const PresentParameters& parameters, std::string& error);

}  // namespace gfx
