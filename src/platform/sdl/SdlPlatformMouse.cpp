// The SDL window layer's cursor: position and warps, clipping, capture, display count, relative mode, and
// the icon and cursor images of the game folder.
#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>

#include <algorithm>

namespace iq::sdl {

using window::PlatformCursor;
using window::SPlatformRect;

void CSdlPlatform::GetCursorPos(int32_t& x, int32_t& y) const {
    int globalX = 0;
    int globalY = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);
    x = globalX;
    y = globalY;
}

void CSdlPlatform::SetCursorPos(int32_t x, int32_t y) {
    if (!m_started) {
        return;
    }
    int32_t currentX = 0;
    int32_t currentY = 0;
    GetCursorPos(currentX, currentY);
    SPlatformRect client = GetGameClientRect();
    // The motion that reports the jump is the warp's, not the user's: it must give no raw delta. A warp to
    // where the cursor already is reports nothing, and relative mode reports no warps.
    if (m_window != nullptr && !m_relativeMode && (x != currentX || y != currentY)) {
        m_warpPending = true;
        m_warpX = x - client.left;
        m_warpY = y - client.top;
    }
    // Drivers that cannot warp globally can still warp within the window.
    if (SDL_WarpMouseGlobal(x, y) != 0 && m_window != nullptr) {
        SDL_WarpMouseInWindow(m_window, x - client.left, y - client.top);
    }
}

void CSdlPlatform::ClipCursor(const SPlatformRect* rect) {
    if (m_window == nullptr) {
        return;
    }
    if (rect == nullptr) {
        SDL_SetWindowMouseRect(m_window, nullptr);
        return;
    }
    // SDL confines within the client area; a rectangle that reaches over the frame is cut to it.
    SPlatformRect client = GetGameClientRect();
    int32_t left = std::max(rect->left, client.left);
    int32_t top = std::max(rect->top, client.top);
    int32_t right = std::min(rect->right, client.right);
    int32_t bottom = std::min(rect->bottom, client.bottom);
    if (right <= left || bottom <= top) {
        SDL_SetWindowMouseRect(m_window, nullptr);
        return;
    }
    SDL_Rect area{left - client.left, top - client.top, right - left, bottom - top};
    SDL_SetWindowMouseRect(m_window, &area);
}

void CSdlPlatform::ReleaseCapture() {
    if (m_started) {
        SDL_CaptureMouse(SDL_FALSE);
    }
}

PlatformCursor CSdlPlatform::SetCursor(PlatformCursor cursor) {
    PlatformCursor previous = m_cursor;
    m_cursor = cursor;
    if (m_started) {
        SDL_SetCursor(cursor != 0 ? reinterpret_cast<SDL_Cursor*>(cursor) : SDL_GetDefaultCursor());
    }
    return previous;
}

int32_t CSdlPlatform::ShowCursor(bool show) {
    m_displayCount += show ? 1 : -1;
    if (m_started) {
        SDL_ShowCursor(m_displayCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return m_displayCount;
}

void CSdlPlatform::SetRelativeMouseMode(bool enabled) {
    m_relativeMode = enabled;
    if (m_started) {
        SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE);
    }
}

uintptr_t CSdlPlatform::LoadIconImage(int32_t resourceId) {
    if (!m_started) {
        return 0;
    }
    std::string path = m_imageFolder + "/icon_" + std::to_string(resourceId) + ".bmp";
    SDL_Surface* surface = SDL_LoadBMP(path.c_str());
    if (surface == nullptr) {
        return 0;
    }
    m_iconImages.push_back(reinterpret_cast<uintptr_t>(surface));
    return m_iconImages.back();
}

PlatformCursor CSdlPlatform::LoadCursorImage(int32_t resourceId) {
    if (!m_started) {
        return 0;
    }
    std::string path = m_imageFolder + "/cursor_" + std::to_string(resourceId) + ".bmp";
    SDL_Surface* surface = SDL_LoadBMP(path.c_str());
    if (surface == nullptr) {
        return 0;
    }
    // The arrows point at their top-left pixel.
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 0, 0);
    SDL_FreeSurface(surface);
    if (cursor == nullptr) {
        return 0;
    }
    m_cursorImages.push_back(reinterpret_cast<PlatformCursor>(cursor));
    return m_cursorImages.back();
}

void CSdlPlatform::FreeImages() {
    if (!m_cursorImages.empty() && m_started) {
        SetCursor(0);
    }
    for (PlatformCursor cursor : m_cursorImages) {
        SDL_FreeCursor(reinterpret_cast<SDL_Cursor*>(cursor));
    }
    for (uintptr_t icon : m_iconImages) {
        SDL_FreeSurface(reinterpret_cast<SDL_Surface*>(icon));
    }
    m_cursorImages.clear();
    m_iconImages.clear();
}

}  // namespace iq::sdl
