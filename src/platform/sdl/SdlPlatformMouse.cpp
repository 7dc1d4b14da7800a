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
    if (!started_) {
        return;
    }
    int32_t currentX = 0;
    int32_t currentY = 0;
    GetCursorPos(currentX, currentY);
    SPlatformRect client = GetGameClientRect();
    // The motion that reports the jump is the warp's, not the user's: it must give no raw delta. A warp to
    // where the cursor already is reports nothing, and relative mode reports no warps.
    if (window_ != nullptr && !relativeMode_ && (x != currentX || y != currentY)) {
        warpPending_ = true;
        warpX_ = x - client.left;
        warpY_ = y - client.top;
    }
    // Drivers that cannot warp globally can still warp within the window.
    if (SDL_WarpMouseGlobal(x, y) != 0 && window_ != nullptr) {
        SDL_WarpMouseInWindow(window_, x - client.left, y - client.top);
    }
}

void CSdlPlatform::ClipCursor(const SPlatformRect* rect) {
    if (window_ == nullptr) {
        return;
    }
    if (rect == nullptr) {
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    // SDL confines within the client area; a rectangle that reaches over the frame is cut to it.
    SPlatformRect client = GetGameClientRect();
    int32_t left = std::max(rect->left, client.left);
    int32_t top = std::max(rect->top, client.top);
    int32_t right = std::min(rect->right, client.right);
    int32_t bottom = std::min(rect->bottom, client.bottom);
    if (right <= left || bottom <= top) {
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    SDL_Rect area{left - client.left, top - client.top, right - left, bottom - top};
    SDL_SetWindowMouseRect(window_, &area);
}

void CSdlPlatform::ReleaseCapture() {
    if (started_) {
        SDL_CaptureMouse(SDL_FALSE);
    }
}

PlatformCursor CSdlPlatform::SetCursor(PlatformCursor cursor) {
    PlatformCursor previous = cursor_;
    cursor_ = cursor;
    if (started_) {
        SDL_SetCursor(cursor != 0 ? reinterpret_cast<SDL_Cursor*>(cursor) : SDL_GetDefaultCursor());
    }
    return previous;
}

int32_t CSdlPlatform::ShowCursor(bool show) {
    displayCount_ += show ? 1 : -1;
    if (started_) {
        SDL_ShowCursor(displayCount_ >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return displayCount_;
}

void CSdlPlatform::SetRelativeMouseMode(bool enabled) {
    relativeMode_ = enabled;
    if (started_) {
        SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE);
    }
}

uintptr_t CSdlPlatform::LoadIconImage(int32_t resourceId) {
    if (!started_) {
        return 0;
    }
    std::string path = imageFolder_ + "/icon_" + std::to_string(resourceId) + ".bmp";
    SDL_Surface* surface = SDL_LoadBMP(path.c_str());
    if (surface == nullptr) {
        return 0;
    }
    iconImages_.push_back(reinterpret_cast<uintptr_t>(surface));
    return iconImages_.back();
}

PlatformCursor CSdlPlatform::LoadCursorImage(int32_t resourceId) {
    if (!started_) {
        return 0;
    }
    std::string path = imageFolder_ + "/cursor_" + std::to_string(resourceId) + ".bmp";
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
    cursorImages_.push_back(reinterpret_cast<PlatformCursor>(cursor));
    return cursorImages_.back();
}

void CSdlPlatform::FreeImages() {
    if (!cursorImages_.empty() && started_) {
        SetCursor(0);
    }
    for (PlatformCursor cursor : cursorImages_) {
        SDL_FreeCursor(reinterpret_cast<SDL_Cursor*>(cursor));
    }
    for (uintptr_t icon : iconImages_) {
        SDL_FreeSurface(reinterpret_cast<SDL_Surface*>(icon));
    }
    cursorImages_.clear();
    iconImages_.clear();
}

}  // namespace iq::sdl
