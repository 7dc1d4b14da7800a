// CHeadlessPlatform: the window layer without a display, for headless runs and, in test mode, for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/window/AsyncKeyState.h"
#include "platform/window/Platform.h"

namespace iq::window {

// The game window is a rectangle of the requested size at (0, 0) (or where it is moved); creating and
// destroying it queue Create and Destroy, nothing else produces messages on its own. The cursor is a
// position that SetCursorPos moves and a clip rectangle confines.
//
// Test mode swaps the real clock for a manual one (Sleep and AdvanceClock move it), and records every call
// that changes the cursor, its clipping, the capture, the display count, the relative mode or the cursor
// image, in order, as texts such as "SetCursorPos(640, 360)", "ClipCursor(0, 0, 1280, 720)",
// "ClipCursor(none)", "ReleaseCapture()", "ShowCursor(false)", "SetRelativeMouseMode(true)", "SetCursor(3)".
// Reads are not recorded. Tests put messages in the queue with QueueMessage.
class CHeadlessPlatform : public IPlatform {
public:
    enum class EClock { Real, Manual };

    explicit CHeadlessPlatform(EClock clock = EClock::Real);

    // Test mode: the manual clock and the call record.
    static CHeadlessPlatform MakeForTests() { return CHeadlessPlatform(EClock::Manual); }

    bool NextMessage(SPlatformMessage& message) override;

    bool CreateGameWindow(const SGameWindowDesc& desc) override;
    void DestroyGameWindow() override;
    bool HasGameWindow() const override { return m_hasWindow; }
    void SetGameWindowFullScreen(bool fullScreen) override;
    void ShowGameWindow(bool visible) override { m_visible = visible; }
    void MoveGameWindow(int32_t x, int32_t y) override;
    void SetGameWindowClientSize(int32_t width, int32_t height) override;
    void SetGameWindowResizable(bool resizable) override { m_resizable = resizable; }
    SPlatformRect GetGameWindowRect() const override;
    SPlatformRect GetGameClientRect() const override;
    SPlatformRect GetFrameInsets() const override;

    void GetCursorPos(int32_t& x, int32_t& y) const override;
    void SetCursorPos(int32_t x, int32_t y) override;
    void ClipCursor(const SPlatformRect* rect) override;
    void ReleaseCapture() override;
    PlatformCursor SetCursor(PlatformCursor cursor) override;
    PlatformCursor GetCursor() const override { return m_cursor; }
    int32_t ShowCursor(bool show) override;
    void SetRelativeMouseMode(bool enabled) override;
    bool MouseButtonsSwapped() const override { return m_buttonsSwapped; }

    // An in-memory clipboard: what was set is read back.
    bool SetClipboardText(const std::string& text) override {
        m_clipboard = text;
        return true;
    }
    std::string GetClipboardText() override { return m_clipboard; }

    int32_t GetAsyncKeyState(int32_t virtualKey) override { return m_keys.Query(virtualKey); }

    int64_t PerformanceCounter() const override;
    int64_t PerformanceFrequency() const override;
    // Manual clock: advances it by the time instead of waiting.
    void Sleep(uint32_t milliseconds) override;

    // --- scripting and inspection (tests, and tools that drive a headless run)
    void QueueMessage(const SPlatformMessage& message) { m_queue.push_back(message); }
    void QueueMessage(EPlatformMessage kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
        m_queue.push_back(SPlatformMessage{kind, a, b, c, d});
    }
    size_t PendingMessageCount() const { return m_queue.size(); }
    // Manual clock only; negative times are ignored.
    void AdvanceClock(double seconds);
    // The key went up without the window being told.
    void ReleaseKeyUnseen(int32_t virtualKey) { m_keys.ForceUp(virtualKey); }
    // The user moves the mouse: the cursor goes there (within the clip rectangle), unrecorded.
    void MoveCursorByUser(int32_t x, int32_t y);
    void SetFrameInsets(const SPlatformRect& insets) { m_insets = insets; }
    void SetMouseButtonsSwapped(bool swapped) { m_buttonsSwapped = swapped; }

    bool IsWindowVisible() const { return m_visible; }
    bool IsFullScreen() const { return m_fullScreen; }
    bool IsResizable() const { return m_resizable; }
    const std::string& GetWindowTitle() const { return m_title; }
    // How many game windows were created so far.
    uint32_t WindowCreationCount() const { return m_creations; }
    int32_t CursorDisplayCount() const { return m_displayCount; }
    bool IsRelativeMouseMode() const { return m_relativeMode; }
    // True and the rectangle while the cursor is clipped.
    bool GetClipRect(SPlatformRect& rect) const;
    const std::vector<std::string>& RecordedCalls() const { return m_calls; }
    void ClearRecordedCalls() { m_calls.clear(); }

private:
    void Record(std::string call);
    void ClampToClip(int32_t& x, int32_t& y) const;

    EClock m_clock;
    std::string m_clipboard;
    int64_t m_manualTicks = 0;
    std::deque<SPlatformMessage> m_queue;
    CAsyncKeyState m_keys;

    bool m_hasWindow = false;
    bool m_visible = false;
    bool m_fullScreen = false;
    bool m_resizable = true;
    std::string m_title;
    uint32_t m_creations = 0;
    int32_t m_windowX = 0;
    int32_t m_windowY = 0;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    SPlatformRect m_insets;

    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    bool m_clipped = false;
    SPlatformRect m_clip;
    PlatformCursor m_cursor = 0;
    int32_t m_displayCount = 0;
    bool m_relativeMode = false;
    bool m_buttonsSwapped = false;
    std::vector<std::string> m_calls;
};

}  // namespace iq::window
