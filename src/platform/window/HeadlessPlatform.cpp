// The headless window layer: a window that is only a rectangle, a scripted message queue, an optional
// manual clock and a record of the cursor calls.
#include "platform/window/HeadlessPlatform.h"

#include <algorithm>

#include "platform/os/Clock.h"

namespace iq::window {

// Simulates a window, cursor and clock in plain member variables, so callers can run without a
// display. Window calls change a stored position and client size, from which the outer and client
// rectangles are computed on demand. Messages wait in a queue, and taking one out also updates the
// key state. Cursor positions pass through one clamping step, and the clock mode chosen here
// decides both how time moves and whether calls are recorded.
CHeadlessPlatform::CHeadlessPlatform(EClock clock) : m_clock(clock) {}

bool CHeadlessPlatform::NextMessage(SPlatformMessage& message) {
    if (m_queue.empty()) {
        return false;
    }
    message = m_queue.front();
    m_queue.pop_front();
    // Key state changes when a message is taken, not when it is queued: a KeyDown still in the
    // queue is invisible to GetAsyncKeyState. The button swap setting is likewise the one in force
    // at this moment.
    m_keys.OnMessage(message, m_buttonsSwapped);
    return true;
}

bool CHeadlessPlatform::CreateGameWindow(const SGameWindowDesc& desc) {
    // One window at a time: a second request fails and leaves the existing window untouched until
    // DestroyGameWindow has run.
    if (m_hasWindow || desc.clientWidth <= 0 || desc.clientHeight <= 0) {
        return false;
    }
    m_hasWindow = true;
    m_fullScreen = desc.fullScreen;
    m_visible = desc.visible;
    m_resizable = desc.resizable;
    m_title = desc.title != nullptr ? desc.title : "";
    ++m_creations;
    m_windowX = 0;
    m_windowY = 0;
    m_clientWidth = desc.clientWidth;
    m_clientHeight = desc.clientHeight;
    QueueMessage(EPlatformMessage::Create);
    return true;
}

void CHeadlessPlatform::DestroyGameWindow() {
    if (!m_hasWindow) {
        return;
    }
    m_hasWindow = false;
    m_visible = false;
    QueueMessage(EPlatformMessage::Destroy);
}

void CHeadlessPlatform::SetGameWindowFullScreen(bool fullScreen) {
    if (!m_hasWindow) {
        return;
    }
    m_fullScreen = fullScreen;
    // The client size stays as it was. Only the position is forced to the origin, and going back
    // to windowed mode leaves it there.
    if (fullScreen) {
        m_windowX = 0;
        m_windowY = 0;
    }
}

void CHeadlessPlatform::MoveGameWindow(int32_t x, int32_t y) {
    if (!m_hasWindow) {
        return;
    }
    m_windowX = x;
    m_windowY = y;
}

void CHeadlessPlatform::SetGameWindowClientSize(int32_t width, int32_t height) {
    if (!m_hasWindow || width <= 0 || height <= 0) {
        return;
    }
    m_clientWidth = width;
    m_clientHeight = height;
}

// The configured insets are only hidden in full screen, not cleared, so they apply again in
// windowed mode.
SPlatformRect CHeadlessPlatform::GetFrameInsets() const { return m_fullScreen ? SPlatformRect{} : m_insets; }

SPlatformRect CHeadlessPlatform::GetGameWindowRect() const {
    if (!m_hasWindow) {
        return {};
    }
    // With the window at (0, 0), a 1280x720 client and insets of 8, 31, 8, 8 (left, top, right,
    // bottom), the outer rectangle is (0, 0, 1296, 759) and the client rectangle (8, 31, 1288,
    // 751).
    SPlatformRect insets = GetFrameInsets();
    return {m_windowX, m_windowY, m_windowX + insets.left + m_clientWidth + insets.right,
            m_windowY + insets.top + m_clientHeight + insets.bottom};
}

SPlatformRect CHeadlessPlatform::GetGameClientRect() const {
    if (!m_hasWindow) {
        return {};
    }
    SPlatformRect insets = GetFrameInsets();
    int32_t left = m_windowX + insets.left;
    int32_t top = m_windowY + insets.top;
    return {left, top, left + m_clientWidth, top + m_clientHeight};
}

void CHeadlessPlatform::GetCursorPos(int32_t& x, int32_t& y) const {
    x = m_cursorX;
    y = m_cursorY;
}

void CHeadlessPlatform::ClampToClip(int32_t& x, int32_t& y) const {
    if (!m_clipped) {
        return;
    }
    // The clip rectangle is exclusive at the right and bottom, as on Windows.
    x = std::clamp(x, m_clip.left, std::max(m_clip.left, m_clip.right - 1));
    // With top 0 and bottom 720, a y of 900 becomes 719. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires, so an empty rectangle pins the
    // cursor to its top-left corner.
    y = std::clamp(y, m_clip.top, std::max(m_clip.top, m_clip.bottom - 1));
}

void CHeadlessPlatform::SetCursorPos(int32_t x, int32_t y) {
    // Recorded before clamping, so the text holds the requested position even when the cursor ends
    // up elsewhere.
    Record("SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) + ")");
    ClampToClip(x, y);
    m_cursorX = x;
    m_cursorY = y;
}

void CHeadlessPlatform::MoveCursorByUser(int32_t x, int32_t y) {
    ClampToClip(x, y);
    m_cursorX = x;
    m_cursorY = y;
}

void CHeadlessPlatform::ClipCursor(const SPlatformRect* rect) {
    if (rect == nullptr) {
        Record("ClipCursor(none)");
        m_clipped = false;
        return;
    }
    Record("ClipCursor(" + std::to_string(rect->left) + ", " + std::to_string(rect->top) + ", " +
           std::to_string(rect->right) + ", " + std::to_string(rect->bottom) + ")");
    m_clipped = true;
    m_clip = *rect;
    // A cursor already outside the new rectangle is pulled in at once, not at its next move.
    ClampToClip(m_cursorX, m_cursorY);
}

bool CHeadlessPlatform::GetClipRect(SPlatformRect& rect) const {
    // Without a clip the caller's rectangle is left unchanged.
    if (m_clipped) {
        rect = m_clip;
    }
    return m_clipped;
}

void CHeadlessPlatform::ReleaseCapture() { Record("ReleaseCapture()"); }

PlatformCursor CHeadlessPlatform::SetCursor(PlatformCursor cursor) {
    Record("SetCursor(" + std::to_string(cursor) + ")");
    PlatformCursor previous = m_cursor;
    m_cursor = cursor;
    return previous;
}

int32_t CHeadlessPlatform::ShowCursor(bool show) {
    Record(show ? "ShowCursor(true)" : "ShowCursor(false)");
    m_displayCount += show ? 1 : -1;
    return m_displayCount;
}

void CHeadlessPlatform::SetRelativeMouseMode(bool enabled) {
    Record(enabled ? "SetRelativeMouseMode(true)" : "SetRelativeMouseMode(false)");
    m_relativeMode = enabled;
}

int64_t CHeadlessPlatform::PerformanceCounter() const {
    return m_clock == EClock::Manual ? m_manualTicks : iq::os::PerformanceCounter();
}

int64_t CHeadlessPlatform::PerformanceFrequency() const { return iq::os::PerformanceFrequency(); }

void CHeadlessPlatform::Sleep(uint32_t milliseconds) {
    if (m_clock == EClock::Manual) {
        // Ticks per millisecond are computed first, in whole numbers: at a frequency of 1,000,000,
        // sleeping 16 ms adds 16 * 1000 = 16,000 ticks.
        m_manualTicks += int64_t(milliseconds) * (PerformanceFrequency() / 1000);
        return;
    }
    iq::os::SleepMs(milliseconds);
}

void CHeadlessPlatform::AdvanceClock(double seconds) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative times.
    if (m_clock != EClock::Manual || !(seconds > 0.0)) {
        return;
    }
    // Adding 0.5 before the cast rounds to the nearest tick: 1.6 ticks become 2, where plain
    // truncation would give 1.
    m_manualTicks += int64_t(seconds * double(PerformanceFrequency()) + 0.5);
}

void CHeadlessPlatform::Record(std::string call) {
    // A real headless run makes these calls every frame; only tests read them back.
    if (m_clock == EClock::Manual) {
        m_calls.push_back(std::move(call));
    }
}

}  // namespace iq::window
