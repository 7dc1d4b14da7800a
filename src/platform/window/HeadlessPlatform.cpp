// The headless window layer: a window that is only a rectangle, a scripted message queue, an optional
// manual clock and a record of the cursor calls.
#include "platform/window/HeadlessPlatform.h"

#include <algorithm>

#include "platform/os/Clock.h"

namespace iq::window {

CHeadlessPlatform::CHeadlessPlatform(EClock clock) : clock_(clock) {}

bool CHeadlessPlatform::NextMessage(SPlatformMessage& message) {
    if (queue_.empty()) {
        return false;
    }
    message = queue_.front();
    queue_.pop_front();
    keys_.OnMessage(message, buttonsSwapped_);
    return true;
}

bool CHeadlessPlatform::CreateGameWindow(const SGameWindowDesc& desc) {
    if (hasWindow_ || desc.clientWidth <= 0 || desc.clientHeight <= 0) {
        return false;
    }
    hasWindow_ = true;
    fullScreen_ = desc.fullScreen;
    visible_ = desc.visible;
    resizable_ = desc.resizable;
    title_ = desc.title != nullptr ? desc.title : "";
    ++creations_;
    windowX_ = 0;
    windowY_ = 0;
    clientWidth_ = desc.clientWidth;
    clientHeight_ = desc.clientHeight;
    QueueMessage(EPlatformMessage::Create);
    return true;
}

void CHeadlessPlatform::DestroyGameWindow() {
    if (!hasWindow_) {
        return;
    }
    hasWindow_ = false;
    visible_ = false;
    QueueMessage(EPlatformMessage::Destroy);
}

void CHeadlessPlatform::SetGameWindowFullScreen(bool fullScreen) {
    if (!hasWindow_) {
        return;
    }
    fullScreen_ = fullScreen;
    if (fullScreen) {
        windowX_ = 0;
        windowY_ = 0;
    }
}

void CHeadlessPlatform::MoveGameWindow(int32_t x, int32_t y) {
    if (!hasWindow_) {
        return;
    }
    windowX_ = x;
    windowY_ = y;
}

void CHeadlessPlatform::SetGameWindowClientSize(int32_t width, int32_t height) {
    if (!hasWindow_ || width <= 0 || height <= 0) {
        return;
    }
    clientWidth_ = width;
    clientHeight_ = height;
}

SPlatformRect CHeadlessPlatform::GetFrameInsets() const { return fullScreen_ ? SPlatformRect{} : insets_; }

SPlatformRect CHeadlessPlatform::GetGameWindowRect() const {
    if (!hasWindow_) {
        return {};
    }
    SPlatformRect insets = GetFrameInsets();
    return {windowX_, windowY_, windowX_ + insets.left + clientWidth_ + insets.right,
            windowY_ + insets.top + clientHeight_ + insets.bottom};
}

SPlatformRect CHeadlessPlatform::GetGameClientRect() const {
    if (!hasWindow_) {
        return {};
    }
    SPlatformRect insets = GetFrameInsets();
    int32_t left = windowX_ + insets.left;
    int32_t top = windowY_ + insets.top;
    return {left, top, left + clientWidth_, top + clientHeight_};
}

void CHeadlessPlatform::GetCursorPos(int32_t& x, int32_t& y) const {
    x = cursorX_;
    y = cursorY_;
}

void CHeadlessPlatform::ClampToClip(int32_t& x, int32_t& y) const {
    if (!clipped_) {
        return;
    }
    // The clip rectangle is exclusive at the right and bottom, as on Windows.
    x = std::clamp(x, clip_.left, std::max(clip_.left, clip_.right - 1));
    y = std::clamp(y, clip_.top, std::max(clip_.top, clip_.bottom - 1));
}

void CHeadlessPlatform::SetCursorPos(int32_t x, int32_t y) {
    Record("SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) + ")");
    ClampToClip(x, y);
    cursorX_ = x;
    cursorY_ = y;
}

void CHeadlessPlatform::MoveCursorByUser(int32_t x, int32_t y) {
    ClampToClip(x, y);
    cursorX_ = x;
    cursorY_ = y;
}

void CHeadlessPlatform::ClipCursor(const SPlatformRect* rect) {
    if (rect == nullptr) {
        Record("ClipCursor(none)");
        clipped_ = false;
        return;
    }
    Record("ClipCursor(" + std::to_string(rect->left) + ", " + std::to_string(rect->top) + ", " +
           std::to_string(rect->right) + ", " + std::to_string(rect->bottom) + ")");
    clipped_ = true;
    clip_ = *rect;
    ClampToClip(cursorX_, cursorY_);
}

bool CHeadlessPlatform::GetClipRect(SPlatformRect& rect) const {
    if (clipped_) {
        rect = clip_;
    }
    return clipped_;
}

void CHeadlessPlatform::ReleaseCapture() { Record("ReleaseCapture()"); }

PlatformCursor CHeadlessPlatform::SetCursor(PlatformCursor cursor) {
    Record("SetCursor(" + std::to_string(cursor) + ")");
    PlatformCursor previous = cursor_;
    cursor_ = cursor;
    return previous;
}

int32_t CHeadlessPlatform::ShowCursor(bool show) {
    Record(show ? "ShowCursor(true)" : "ShowCursor(false)");
    displayCount_ += show ? 1 : -1;
    return displayCount_;
}

void CHeadlessPlatform::SetRelativeMouseMode(bool enabled) {
    Record(enabled ? "SetRelativeMouseMode(true)" : "SetRelativeMouseMode(false)");
    relativeMode_ = enabled;
}

int64_t CHeadlessPlatform::PerformanceCounter() const {
    return clock_ == EClock::Manual ? manualTicks_ : iq::os::PerformanceCounter();
}

int64_t CHeadlessPlatform::PerformanceFrequency() const { return iq::os::PerformanceFrequency(); }

void CHeadlessPlatform::Sleep(uint32_t milliseconds) {
    if (clock_ == EClock::Manual) {
        manualTicks_ += int64_t(milliseconds) * (PerformanceFrequency() / 1000);
        return;
    }
    iq::os::SleepMs(milliseconds);
}

void CHeadlessPlatform::AdvanceClock(double seconds) {
    if (clock_ != EClock::Manual || !(seconds > 0.0)) {
        return;
    }
    manualTicks_ += int64_t(seconds * double(PerformanceFrequency()) + 0.5);
}

void CHeadlessPlatform::Record(std::string call) {
    // A real headless run makes these calls every frame; only tests read them back.
    if (clock_ == EClock::Manual) {
        calls_.push_back(std::move(call));
    }
}

}  // namespace iq::window
