// The SDL window layer: start-up, the event pump and its translation, the game window and the clock.
#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>

#include <algorithm>

#include "platform/os/Clock.h"
#include "platform/sdl/SdlEventTranslation.h"
#include "platform/sdl/SdlMessageBox.h"
#include "platform/sdl/SdlPadBackend.h"
#include "platform/sdl/SdlSubsystems.h"

namespace SdlPlatformLocal {

constexpr uint32_t kSdlPlatformSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER;

}  // namespace SdlPlatformLocal

namespace iq::sdl {

using window::EPlatformMessage;
using window::SPlatformMessage;
using window::SPlatformRect;

CSdlPlatform::~CSdlPlatform() {
    DestroyGameWindow();
    FreeImages();
    if (started_) {
        StopSdlSubsystems(SdlPlatformLocal::kSdlPlatformSubsystems);
    }
}

bool CSdlPlatform::Init(const SSdlPlatformOptions& options) {
    if (started_) {
        return true;
    }
    imageFolder_ = options.imageFolder;
    if (!StartSdlSubsystems(SdlPlatformLocal::kSdlPlatformSubsystems, options.videoDriver, initError_)) {
        return false;
    }
    started_ = true;
    return true;
}

// --- messages

bool CSdlPlatform::NextMessage(SPlatformMessage& message) {
    if (queue_.empty()) {
        TranslatePendingEvents();
    }
    if (queue_.empty()) {
        return false;
    }
    message = queue_.front();
    queue_.pop_front();
    keys_.OnMessage(message, MouseButtonsSwapped());
    return true;
}

void CSdlPlatform::TranslatePendingEvents() {
    if (!started_) {
        return;
    }
    SDL_Event event;
    while (queue_.empty() && SDL_PollEvent(&event) != 0) {
        // The pad must see its controller come or go before the game looks for it on DeviceChange.
        if (pad_ != nullptr && event.type == SDL_CONTROLLERDEVICEADDED) {
            pad_->OnControllerAdded(event.cdevice.which);
        } else if (pad_ != nullptr && event.type == SDL_CONTROLLERDEVICEREMOVED) {
            pad_->OnControllerRemoved(event.cdevice.which);
        }

        SSdlTranslationContext context;
        context.windowId = windowId_;
        if (window_ != nullptr) {
            SDL_GetWindowSize(window_, &context.clientWidth, &context.clientHeight);
        }
        context.leftAltDown = leftAltDown_;
        context.rightAltDown = rightAltDown_;
        context.warpPending = warpPending_;
        context.warpX = warpX_;
        context.warpY = warpY_;

        translated_.clear();
        TranslateSdlEvent(event, context, translated_);
        queue_.insert(queue_.end(), translated_.begin(), translated_.end());

        UpdateSdlTranslationContext(event, context);
        leftAltDown_ = context.leftAltDown;
        rightAltDown_ = context.rightAltDown;
        warpPending_ = context.warpPending;
    }
}

// --- the game window

bool CSdlPlatform::CreateGameWindow(const window::SGameWindowDesc& desc) {
    if (!started_ || window_ != nullptr || desc.clientWidth <= 0 || desc.clientHeight <= 0) {
        return false;
    }
    uint32_t flags = creationFlags_ | (desc.resizable ? uint32_t(SDL_WINDOW_RESIZABLE) : 0u) |
                     (desc.openGL ? uint32_t(SDL_WINDOW_OPENGL) : 0u);
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    flags |= desc.fullScreen ? SDL_WINDOW_FULLSCREEN : 0;
    window_ = SDL_CreateWindow(desc.title != nullptr ? desc.title : "", desc.x, desc.y, desc.clientWidth,
                               desc.clientHeight, flags);
    if (window_ == nullptr) {
        return false;
    }
    windowId_ = SDL_GetWindowID(window_);
    fullScreen_ = desc.fullScreen;
    queue_.push_back(SPlatformMessage{EPlatformMessage::Create});
    if (desc.icon != 0) {
        SDL_SetWindowIcon(window_, reinterpret_cast<SDL_Surface*>(desc.icon));
    }
    if (!fullScreen_) {
        // The description places the outer window; SDL placed the client area there.
        MoveGameWindow(desc.x, desc.y);
    }
    ApplyMinimumSize();
    InstallSdlMessageBoxPresenter(window_);
    return true;
}

void CSdlPlatform::DestroyGameWindow() {
    if (window_ == nullptr) {
        return;
    }
    InstallSdlMessageBoxPresenter(nullptr);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    windowId_ = 0;
    fullScreen_ = false;
    warpPending_ = false;
    queue_.push_back(SPlatformMessage{EPlatformMessage::Destroy});
}

void CSdlPlatform::ApplyMinimumSize() {
    // SDL limits the client area; the limit is on the whole window, frame included.
    SPlatformRect insets = GetFrameInsets();
    SDL_SetWindowMinimumSize(window_, std::max(1, window::kGameWindowMinWidth - insets.left - insets.right),
                             std::max(1, window::kGameWindowMinHeight - insets.top - insets.bottom));
}

void CSdlPlatform::SetGameWindowFullScreen(bool fullScreen) {
    if (window_ == nullptr) {
        return;
    }
    if (SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN : 0) == 0) {
        fullScreen_ = fullScreen;
    }
    ApplyMinimumSize();
}

void CSdlPlatform::ShowGameWindow(bool visible) {
    if (window_ == nullptr) {
        return;
    }
    if (visible) {
        SDL_ShowWindow(window_);
        ApplyMinimumSize();
    } else {
        SDL_HideWindow(window_);
    }
}

void CSdlPlatform::MoveGameWindow(int32_t x, int32_t y) {
    if (window_ == nullptr) {
        return;
    }
    SPlatformRect insets = GetFrameInsets();
    int32_t oldX = 0;
    int32_t oldY = 0;
    SDL_GetWindowPosition(window_, &oldX, &oldY);
    SDL_SetWindowPosition(window_, x + insets.left, y + insets.top);
    // SDL reports no move it made itself; the game hears of every move, as from Windows.
    int32_t newX = 0;
    int32_t newY = 0;
    SDL_GetWindowPosition(window_, &newX, &newY);
    if (newX != oldX || newY != oldY) {
        queue_.push_back(SPlatformMessage{EPlatformMessage::Move, newX, newY});
    }
}

void CSdlPlatform::SetGameWindowResizable(bool resizable) {
    if (window_ != nullptr) {
        SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
    }
}

void CSdlPlatform::SetGameWindowClientSize(int32_t width, int32_t height) {
    if (window_ == nullptr || width <= 0 || height <= 0) {
        return;
    }
    SDL_SetWindowSize(window_, width, height);
}

SPlatformRect CSdlPlatform::GetGameClientRect() const {
    if (window_ == nullptr) {
        return {};
    }
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    return {x, y, x + width, y + height};
}

SPlatformRect CSdlPlatform::GetGameWindowRect() const {
    if (window_ == nullptr) {
        return {};
    }
    SPlatformRect client = GetGameClientRect();
    SPlatformRect insets = GetFrameInsets();
    return {client.left - insets.left, client.top - insets.top, client.right + insets.right,
            client.bottom + insets.bottom};
}

SPlatformRect CSdlPlatform::GetFrameInsets() const {
    if (window_ == nullptr || fullScreen_) {
        return {};
    }
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    // Drivers without window-manager borders (and windows not yet decorated) have none.
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
        return {};
    }
    return {std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
}

// --- time

int64_t CSdlPlatform::PerformanceCounter() const { return iq::os::PerformanceCounter(); }

int64_t CSdlPlatform::PerformanceFrequency() const { return iq::os::PerformanceFrequency(); }

void CSdlPlatform::Sleep(uint32_t milliseconds) { iq::os::SleepMs(milliseconds); }

}  // namespace iq::sdl
