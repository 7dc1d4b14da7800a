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

// Init and the destructor pass this same mask, so what is started is also what is stopped.
constexpr uint32_t kSdlPlatformSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER;

}  // namespace SdlPlatformLocal

namespace iq::sdl {

using window::EPlatformMessage;
using window::SPlatformMessage;
using window::SPlatformRect;

// Window and images are released while SDL's subsystems still run. The subsystems are stopped only
// if Init started them.
CSdlPlatform::~CSdlPlatform() {
    DestroyGameWindow();
    FreeImages();
    if (m_started) {
        StopSdlSubsystems(SdlPlatformLocal::kSdlPlatformSubsystems);
    }
}

// Once started, a further call returns true and ignores its options. After a failure m_started
// stays false, so the event pump and CreateGameWindow refuse to work, and Init may be tried again.
bool CSdlPlatform::Init(const SSdlPlatformOptions& options) {
    if (m_started) {
        return true;
    }
    m_imageFolder = options.imageFolder;
    if (!StartSdlSubsystems(SdlPlatformLocal::kSdlPlatformSubsystems, options.videoDriver, m_initError)) {
        return false;
    }
    m_started = true;
    return true;
}

// --- messages

bool CSdlPlatform::NextMessage(SPlatformMessage& message) {
    // Messages already queued, including those the window methods add themselves, go out before
    // any new SDL event is read.
    if (m_queue.empty()) {
        TranslatePendingEvents();
    }
    if (m_queue.empty()) {
        return false;
    }
    message = m_queue.front();
    m_queue.pop_front();
    // Key state advances when a message is handed out, not when it is translated, so
    // GetAsyncKeyState agrees with what the caller has seen so far.
    m_keys.OnMessage(message, MouseButtonsSwapped());
    return true;
}

void CSdlPlatform::TranslatePendingEvents() {
    if (!m_started) {
        return;
    }
    SDL_Event event;
    // Events that translate to nothing are passed over, and the loop ends at the first one that
    // yields messages. Later events stay in SDL's queue and are translated against the window as
    // it is then.
    while (m_queue.empty() && SDL_PollEvent(&event) != 0) {
        // The pad must see its controller come or go before the game looks for it on DeviceChange.
        if (m_pad != nullptr && event.type == SDL_CONTROLLERDEVICEADDED) {
            // For an added device this field is the device index; for a removed one it is the
            // instance id. The two pad methods expect exactly that.
            m_pad->OnControllerAdded(event.cdevice.which);
        } else if (m_pad != nullptr && event.type == SDL_CONTROLLERDEVICEREMOVED) {
            m_pad->OnControllerRemoved(event.cdevice.which);
        }

        // The context is rebuilt for each event. Only the Alt and warp state lives on in members
        // between events.
        SSdlTranslationContext context;
        context.windowId = m_windowId;
        if (m_window != nullptr) {
            SDL_GetWindowSize(m_window, &context.clientWidth, &context.clientHeight);
        }
        context.leftAltDown = m_leftAltDown;
        context.rightAltDown = m_rightAltDown;
        context.warpPending = m_warpPending;
        context.warpX = m_warpX;
        context.warpY = m_warpY;
        // SDL's mouse position is relative to the window with mouse focus, so it is a client
        // position of the game window only when that window has the focus.
        if (event.type == SDL_WINDOWEVENT && m_window != nullptr && SDL_GetMouseFocus() == m_window) {
            int pointerX = 0;
            int pointerY = 0;
            SDL_GetMouseState(&pointerX, &pointerY);
            context.pointerInWindow = true;
            context.pointerX = pointerX;
            context.pointerY = pointerY;
        }

        m_translated.clear();
        TranslateSdlEvent(event, context, m_translated);
        m_queue.insert(m_queue.end(), m_translated.begin(), m_translated.end());

        // Runs after the translation, so an event is translated with the state that held before
        // it, and its own effect reaches the next event.
        UpdateSdlTranslationContext(event, context);
        m_leftAltDown = context.leftAltDown;
        m_rightAltDown = context.rightAltDown;
        m_warpPending = context.warpPending;
    }
}

// --- the game window

bool CSdlPlatform::CreateGameWindow(const window::SGameWindowDesc& desc) {
    // One game window at a time: a second create fails until DestroyGameWindow has run.
    if (!m_started || m_window != nullptr || desc.clientWidth <= 0 || desc.clientHeight <= 0) {
        return false;
    }
    uint32_t flags = m_creationFlags | (desc.resizable ? uint32_t(SDL_WINDOW_RESIZABLE) : 0u) |
                     (desc.openGL ? uint32_t(SDL_WINDOW_OPENGL) : 0u);
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    flags |= desc.fullScreen ? SDL_WINDOW_FULLSCREEN : 0;
    m_window = SDL_CreateWindow(desc.title != nullptr ? desc.title : "", desc.x, desc.y, desc.clientWidth,
                                desc.clientHeight, flags);
    if (m_window == nullptr) {
        return false;
    }
    m_windowId = SDL_GetWindowID(m_window);
    m_fullScreen = desc.fullScreen;
    // Queued before MoveGameWindow can add a Move, so the game reads Create first.
    m_queue.push_back(SPlatformMessage{EPlatformMessage::Create});
    if (desc.icon != 0) {
        SDL_SetWindowIcon(m_window, reinterpret_cast<SDL_Surface*>(desc.icon));
    }
    if (!m_fullScreen) {
        // The description places the outer window; SDL placed the client area there.
        MoveGameWindow(desc.x, desc.y);
    }
    ApplyMinimumSize();
    InstallSdlMessageBoxPresenter(m_window);
    return true;
}

void CSdlPlatform::DestroyGameWindow() {
    if (m_window == nullptr) {
        return;
    }
    // The presenter holds the raw window pointer as its parent, so it is removed before the window
    // is destroyed.
    InstallSdlMessageBoxPresenter(nullptr);
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
    m_windowId = 0;
    m_fullScreen = false;
    // A warp still awaited belonged to the old window and must not affect events of the next one.
    m_warpPending = false;
    // NextMessage needs no window, so this can still be read after the window is gone. The early
    // return above keeps a second call from queuing another.
    m_queue.push_back(SPlatformMessage{EPlatformMessage::Destroy});
}

void CSdlPlatform::ApplyMinimumSize() {
    // SDL limits the client area; the limit is on the whole window, frame included.
    SPlatformRect insets = GetFrameInsets();
    // With an outer minimum of 640 and borders of 8 on both sides, the client minimum is 624. The
    // floor of 1 is there because SDL rejects a minimum of zero or less.
    SDL_SetWindowMinimumSize(m_window, std::max(1, window::kGameWindowMinWidth - insets.left - insets.right),
                             std::max(1, window::kGameWindowMinHeight - insets.top - insets.bottom));
}

void CSdlPlatform::SetGameWindowFullScreen(bool fullScreen) {
    if (m_window == nullptr) {
        return;
    }
    if (SDL_SetWindowFullscreen(m_window, fullScreen ? SDL_WINDOW_FULLSCREEN : 0) == 0) {
        // Changed only on success and before ApplyMinimumSize, which gets its insets through this
        // flag: none in full screen, the borders otherwise.
        m_fullScreen = fullScreen;
    }
    ApplyMinimumSize();
}

void CSdlPlatform::ShowGameWindow(bool visible) {
    if (m_window == nullptr) {
        return;
    }
    if (visible) {
        SDL_ShowWindow(m_window);
        // A hidden window may have had no borders to measure, so the limit is worked out again
        // once it is shown.
        ApplyMinimumSize();
    } else {
        SDL_HideWindow(m_window);
    }
}

void CSdlPlatform::MoveGameWindow(int32_t x, int32_t y) {
    if (m_window == nullptr) {
        return;
    }
    SPlatformRect insets = GetFrameInsets();
    int32_t oldX = 0;
    int32_t oldY = 0;
    SDL_GetWindowPosition(m_window, &oldX, &oldY);
    // x and y are the outer corner. With a left border of 8 and a top border of 31, a move to 100,
    // 100 puts the client area at 108, 131, and the Move message carries those client coordinates.
    SDL_SetWindowPosition(m_window, x + insets.left, y + insets.top);
    // SDL reports no move it made itself; the game hears of every move, as from Windows.
    int32_t newX = 0;
    int32_t newY = 0;
    SDL_GetWindowPosition(m_window, &newX, &newY);
    if (newX != oldX || newY != oldY) {
        m_queue.push_back(SPlatformMessage{EPlatformMessage::Move, newX, newY});
    }
}

void CSdlPlatform::SetGameWindowResizable(bool resizable) {
    if (m_window != nullptr) {
        SDL_SetWindowResizable(m_window, resizable ? SDL_TRUE : SDL_FALSE);
    }
}

void CSdlPlatform::SetGameWindowClientSize(int32_t width, int32_t height) {
    if (m_window == nullptr || width <= 0 || height <= 0) {
        return;
    }
    SDL_SetWindowSize(m_window, width, height);
}

SPlatformRect CSdlPlatform::GetGameClientRect() const {
    if (m_window == nullptr) {
        return {};
    }
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_GetWindowSize(m_window, &width, &height);
    // Right and bottom lie one past the last pixel: a client area of 800 by 600 at 108, 131 gives
    // 108, 131, 908, 731.
    return {x, y, x + width, y + height};
}

SPlatformRect CSdlPlatform::GetGameWindowRect() const {
    if (m_window == nullptr) {
        return {};
    }
    SPlatformRect client = GetGameClientRect();
    SPlatformRect insets = GetFrameInsets();
    // Grows the client rectangle by the border on each side, the reverse of the shift in
    // MoveGameWindow. Client 108, 131, 908, 731 with borders 8, 31, 8, 8 gives 100, 100, 916, 739.
    return {client.left - insets.left, client.top - insets.top, client.right + insets.right,
            client.bottom + insets.bottom};
}

// The result holds four border widths, not a position. Zero widths make the outer and client
// rectangles equal.
SPlatformRect CSdlPlatform::GetFrameInsets() const {
    if (m_window == nullptr || m_fullScreen) {
        return {};
    }
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    // Drivers without window-manager borders (and windows not yet decorated) have none.
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0) {
        return {};
    }
    // SDL fills top, left, bottom, right; the rectangle takes left, top, right, bottom. Negative
    // widths are raised to 0.
    return {std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
}

// --- time

int64_t CSdlPlatform::PerformanceCounter() const { return iq::os::PerformanceCounter(); }

// Belongs to the same clock as PerformanceCounter; the two are meant to be used together.
int64_t CSdlPlatform::PerformanceFrequency() const { return iq::os::PerformanceFrequency(); }

void CSdlPlatform::Sleep(uint32_t milliseconds) { iq::os::SleepMs(milliseconds); }

}  // namespace iq::sdl
