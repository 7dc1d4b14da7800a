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
    bool HasGameWindow() const override { return hasWindow_; }
    void SetGameWindowFullScreen(bool fullScreen) override;
    void ShowGameWindow(bool visible) override { visible_ = visible; }
    void MoveGameWindow(int32_t x, int32_t y) override;
    void SetGameWindowClientSize(int32_t width, int32_t height) override;
    void SetGameWindowResizable(bool resizable) override { resizable_ = resizable; }
    SPlatformRect GetGameWindowRect() const override;
    SPlatformRect GetGameClientRect() const override;
    SPlatformRect GetFrameInsets() const override;

    void GetCursorPos(int32_t& x, int32_t& y) const override;
    void SetCursorPos(int32_t x, int32_t y) override;
    void ClipCursor(const SPlatformRect* rect) override;
    void ReleaseCapture() override;
    PlatformCursor SetCursor(PlatformCursor cursor) override;
    PlatformCursor GetCursor() const override { return cursor_; }
    int32_t ShowCursor(bool show) override;
    void SetRelativeMouseMode(bool enabled) override;
    bool MouseButtonsSwapped() const override { return buttonsSwapped_; }

    // An in-memory clipboard: what was set is read back.
    bool SetClipboardText(const std::string& text) override {
        clipboard_ = text;
        return true;
    }
    std::string GetClipboardText() override { return clipboard_; }

    int32_t GetAsyncKeyState(int32_t virtualKey) override { return keys_.Query(virtualKey); }

    int64_t PerformanceCounter() const override;
    int64_t PerformanceFrequency() const override;
    // Manual clock: advances it by the time instead of waiting.
    void Sleep(uint32_t milliseconds) override;

    // --- scripting and inspection (tests, and tools that drive a headless run)
    void QueueMessage(const SPlatformMessage& message) { queue_.push_back(message); }
    void QueueMessage(EPlatformMessage kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
        queue_.push_back(SPlatformMessage{kind, a, b, c, d});
    }
    size_t PendingMessageCount() const { return queue_.size(); }
    // Manual clock only; negative times are ignored.
    void AdvanceClock(double seconds);
    // The key went up without the window being told.
    void ReleaseKeyUnseen(int32_t virtualKey) { keys_.ForceUp(virtualKey); }
    // The user moves the mouse: the cursor goes there (within the clip rectangle), unrecorded.
    void MoveCursorByUser(int32_t x, int32_t y);
    void SetFrameInsets(const SPlatformRect& insets) { insets_ = insets; }
    void SetMouseButtonsSwapped(bool swapped) { buttonsSwapped_ = swapped; }

    bool IsWindowVisible() const { return visible_; }
    bool IsFullScreen() const { return fullScreen_; }
    bool IsResizable() const { return resizable_; }
    const std::string& GetWindowTitle() const { return title_; }
    // How many game windows were created so far.
    uint32_t WindowCreationCount() const { return creations_; }
    int32_t CursorDisplayCount() const { return displayCount_; }
    bool IsRelativeMouseMode() const { return relativeMode_; }
    // True and the rectangle while the cursor is clipped.
    bool GetClipRect(SPlatformRect& rect) const;
    const std::vector<std::string>& RecordedCalls() const { return calls_; }
    void ClearRecordedCalls() { calls_.clear(); }

private:
    void Record(std::string call);
    void ClampToClip(int32_t& x, int32_t& y) const;

    EClock clock_;
    std::string clipboard_;
    int64_t manualTicks_ = 0;
    std::deque<SPlatformMessage> queue_;
    CAsyncKeyState keys_;

    bool hasWindow_ = false;
    bool visible_ = false;
    bool fullScreen_ = false;
    bool resizable_ = true;
    std::string title_;
    uint32_t creations_ = 0;
    int32_t windowX_ = 0;
    int32_t windowY_ = 0;
    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    SPlatformRect insets_;

    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
    bool clipped_ = false;
    SPlatformRect clip_;
    PlatformCursor cursor_ = 0;
    int32_t displayCount_ = 0;
    bool relativeMode_ = false;
    bool buttonsSwapped_ = false;
    std::vector<std::string> calls_;
};

}  // namespace iq::window
