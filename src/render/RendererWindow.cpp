// The game window: created through the window layer, or restyled and placed again after a mode change.
#include "console/CVarTable.h"
#include "render/Renderer.h"

void CRenderer::CreateWindow() {
    iq::window::IPlatform& platform = iq::window::GetPlatform();
    // The fixed-back-buffer window may be resized by the user; every other window keeps its size.
    const bool resizable = !s_use_steam.intValue && r_windowed_fixed_backbuffer.intValue;
    const int32_t x = r_win_pos_x.intValue < -1000 ? 0 : r_win_pos_x.intValue;
    const int32_t y = r_win_pos_y.intValue < -1000 ? 0 : r_win_pos_y.intValue;
    const int32_t width = int32_t(backBufferWidth > 0 ? backBufferWidth : 1);
    const int32_t height = int32_t(backBufferHeight > 0 ? backBufferHeight : 1);
    if (!platform.HasGameWindow()) {
        iq::window::SGameWindowDesc desc;
        desc.title = "Korvane";
        desc.x = fullscreen ? 0 : x;
        desc.y = fullscreen ? 0 : y;
        desc.clientWidth = width;
        desc.clientHeight = height;
        desc.fullScreen = fullscreen;
        desc.visible = false;
        desc.resizable = fullscreen || resizable;
        desc.openGL = system && system->WantsOpenGLWindow();
        if (!platform.CreateGameWindow(desc)) {
            return;
        }
        windowBuilt = true;
    } else {
        if (!fullscreen && !windowFullscreen && !resizable) {
            platform.ShowGameWindow(false);
        }
        platform.SetGameWindowFullScreen(fullscreen);
        platform.SetGameWindowResizable(fullscreen || resizable);
        platform.SetGameWindowClientSize(width, height);
    }
    // Full screen sits at the origin of its display; a window goes where the player left it.
    platform.MoveGameWindow(fullscreen ? 0 : x, fullscreen ? 0 : y);
    platform.ShowGameWindow(true);
    windowFullscreen = fullscreen;
    windowHandle = platform.GetNativeWindowHandle();
}
