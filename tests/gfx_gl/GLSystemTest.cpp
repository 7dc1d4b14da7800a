// The OpenGL system: the off-screen adapter, format capabilities, the IQ_GFX choice, and a windowed smoke test.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/GLDevice.h"

namespace gfx_gl_test {

using namespace gfx;

// Runs without SDL video started by the test, where the system offers one made-up adapter with a
// fixed desktop size and list of modes.
TEST(GLSystemTest, OffscreenAdapterHasTheFixedModes) {
    GLSystem* system = new GLSystem();
    ASSERT_EQ(system->GetAdapterCount(), 1u);
    AdapterIdentifier id;
    ASSERT_EQ(system->GetAdapterIdentifier(0, &id), kOk);
    EXPECT_NE(id.description[0], '\0');
    // With one adapter the only valid index is 0.
    EXPECT_EQ(system->GetAdapterIdentifier(1, &id), kErrInvalidCall);
    DisplayMode desktop;
    ASSERT_EQ(system->GetAdapterDisplayMode(0, &desktop), kOk);
    EXPECT_EQ(desktop.width, 1920u);
    EXPECT_EQ(desktop.height, 1080u);
    Rect monitor;
    ASSERT_EQ(system->GetAdapterMonitorRect(0, &monitor), kOk);
    EXPECT_EQ(monitor.right, 1920);
    // The order matters as well as the contents, because modes are fetched by index.
    const uint32_t expected[4][2] = {{1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    ASSERT_EQ(system->GetAdapterModeCount(0, FMT_X8R8G8B8), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        DisplayMode mode;
        ASSERT_EQ(system->EnumAdapterModes(0, FMT_X8R8G8B8, i, &mode), kOk);
        EXPECT_EQ(mode.width, expected[i][0]);
        EXPECT_EQ(mode.height, expected[i][1]);
        EXPECT_EQ(mode.refreshRate, 60u);
    }
    DisplayMode mode;
    // Four modes have indices 0 to 3, so 4 is the first one past the end, where an enumerating
    // caller has to stop.
    EXPECT_NE(system->EnumAdapterModes(0, FMT_X8R8G8B8, 4, &mode), kOk);
    system->Release();
}

// What the renderer probes at start-up: its caps mode comes out 0, with depth read from INTZ.
TEST(GLSystemTest, CheckDeviceFormatAnswersTheRendererProbes) {
    GLSystem* system = new GLSystem();
    // The false rows matter as much as the true ones: they keep the renderer from choosing depth
    // formats this system does not offer, a compressed texture as a target, or a colour format as
    // depth.
    const struct {
        uint32_t usage;
        uint32_t type;
        uint32_t format;
        bool available;
    } cases[] = {
        {USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_INTZ, true},
        {USAGE_RENDERTARGET, RTYPE_SURFACE, FMT_NULL, true},
        {USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_A2R10G10B10, true},
        {USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_A16B16G16R16, true},
        {USAGE_RENDERTARGET | USAGE_QUERY_FILTER, RTYPE_TEXTURE, FMT_A16B16G16R16F, true},
        {USAGE_RENDERTARGET | USAGE_QUERY_POSTPIXELSHADER_BLENDING, RTYPE_TEXTURE, FMT_A16B16G16R16F, true},
        {USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_R32F, true},
        {0, RTYPE_TEXTURE, FMT_ATI1, true},
        {0, RTYPE_TEXTURE, FMT_ATI2, true},
        {0, RTYPE_TEXTURE, FMT_DXT5, true},
        {USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_RAWZ, false},
        {USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_NVDB, false},
        {USAGE_RENDERTARGET, RTYPE_SURFACE, FMT_RESZ, false},
        {USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_DXT1, false},
        {USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_A8R8G8B8, false},
    };
    for (const auto& c : cases) {
        // Any result other than kOk counts as unavailable, so the particular error code is not
        // checked.
        EXPECT_EQ(system->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, c.usage, c.type, c.format) == kOk,
                  c.available)
            << "format " << std::hex << c.format << " usage " << c.usage;
    }
    system->Release();
}

TEST(GLSystemTest, EnvironmentChoosesTheOpenGLSystem) {
    const char* old = std::getenv("IQ_GFX");
    // The value is copied because setenv may invalidate the pointer getenv returned. From here on
    // the old pointer only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("IQ_GFX", "gl", 1);
    ISystem* system = CreateSystem();
    EXPECT_NE(dynamic_cast<GLSystem*>(system), nullptr);
    system->Release();
    setenv("IQ_GFX", "record", 1);
    system = CreateSystem();
    // Any other value that yields a system must give one of a different class, so the cast comes
    // out null.
    EXPECT_EQ(dynamic_cast<GLSystem*>(system), nullptr);
    system->Release();
    if (old) {
        // An unset variable is removed again instead of being set to an empty string, so later
        // tests in this process see the environment they started with.
        setenv("IQ_GFX", saved.c_str(), 1);
    } else {
        unsetenv("IQ_GFX");
    }
}

// Runs only with a display (scripts/test.sh runs it under xvfb-run).
TEST(GLWindowTest, PresentShowsTheBackBufferInTheWindow) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    // A display variable may be set with no server behind it, so a failed start skips the test
    // too.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
    }
    SDL_Window* window =
        SDL_CreateWindow("gl smoke", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    GLSystem* system = new GLSystem();
    EXPECT_GE(system->GetAdapterCount(), 1u);  // the SDL displays now
    PresentParameters parameters;
    parameters.backBufferWidth = 64;
    parameters.backBufferHeight = 48;
    parameters.backBufferFormat = FMT_X8R8G8B8;
    parameters.deviceWindow = window;
    // Immediate presentation keeps Present from waiting for the display's refresh.
    parameters.presentationInterval = kPresentIntervalImmediate;
    IDevice* device = nullptr;
    if (system->CreateDevice(0, DEVTYPE_HAL, window, 0x454, &parameters, &device) == kOk) {
        ASSERT_EQ(device->BeginScene(), kOk);
        device->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        Viewport top;
        // Clear is limited to the viewport, so the second clear paints just a band of 8 rows over
        // the blue.
        top.width = 64;
        top.height = 8;
        device->SetViewport(&top);
        device->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr), kOk);
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(ReadGLWindowPixels(device, &width, &height, pixels));
        ASSERT_EQ(width, 64u);
        ASSERT_EQ(height, 48u);
        // Rows count from the top here, while OpenGL counts from the bottom. An upside-down
        // picture would have red in rows 40 to 47, so both checks would fail. The mask drops
        // alpha, which a window need not keep.
        EXPECT_EQ(pixels[2 * width + 10] & 0xFFFFFFu, 0xFF0000u);  // the red band is at the top of the window
        EXPECT_EQ(pixels[40 * width + 10] & 0xFFFFFFu, 0x0000FFu);
        device->Release();
    } else {
        // A non-fatal failure, so that the clean-up below still runs.
        ADD_FAILURE() << "no device on the window: " << system->GetLastError();
    }
    // The order is device, system, window, SDL: each is released before what it was made from.
    system->Release();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace gfx_gl_test
