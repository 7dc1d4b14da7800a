// CSdlPlatform: the window layer over SDL2: the game window, its events as messages, cursor and capture.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/window/AsyncKeyState.h"
#include "platform/window/Platform.h"

struct SDL_Window;

namespace iq::sdl {

class CSdlPadBackend;

// The clipboard's conversions: Windows-1252 to UTF-8, and back with what the code page cannot hold dropped.
std::string Cp1252ToUtf8(const std::string& text);
std::string Utf8ToCp1252(const std::string& text);

struct SSdlPlatformOptions {
    const char* videoDriver = nullptr;       // SDL's own choice when null; tests use "dummy"
    std::string imageFolder = "data/icons";  // the icon and cursor images, "icon_<n>.bmp", "m_cursor<n>.bmp"
};

// Messages come from SDL's event queue, translated by TranslateSdlEvent; the key poll follows the
// messages delivered, not SDL's keyboard state (which events pushed by tests or tools do not change).
// Screen coordinates are SDL's global ones; SDL places a window by its client area, and the frame insets
// are the window manager's borders (0 while it has drawn none, and in full screen).
//
// While the game window exists, message boxes of the os layer are SDL message boxes over it. Controllers
// that come and go are opened and closed on the attached pad backend before DeviceChange is delivered.
// Main thread only; one instance per process (SDL's event queue and mouse are global).
class CSdlPlatform : public window::IPlatform {
public:
    CSdlPlatform() = default;
    ~CSdlPlatform() override;
    CSdlPlatform(const CSdlPlatform&) = delete;
    CSdlPlatform& operator=(const CSdlPlatform&) = delete;

    // Starts SDL's video, events and game-controller subsystems. False with InitError() when SDL refuses
    // (no display); nothing else works then.
    bool Init(const SSdlPlatformOptions& options = {});
    const std::string& InitError() const { return m_initError; }

    // The pad backend whose controllers follow the device events (not owned; null for none).
    void AttachPadBackend(CSdlPadBackend* pad) { m_pad = pad; }
    // SDL window flags that the renderer's device needs on the window (SDL_WINDOW_OPENGL); before creating.
    void SetWindowCreationFlags(uint32_t sdlWindowFlags) { m_creationFlags = sdlWindowFlags; }
    // The game window, for the renderer's device; null without one.
    SDL_Window* GetSdlWindow() const { return m_window; }
    void* GetNativeWindowHandle() const override { return m_window; }
    void SetGameWindowResizable(bool resizable) override;

    bool NextMessage(window::SPlatformMessage& message) override;

    bool CreateGameWindow(const window::SGameWindowDesc& desc) override;
    void DestroyGameWindow() override;
    bool HasGameWindow() const override { return m_window != nullptr; }
    void SetGameWindowFullScreen(bool fullScreen) override;
    void ShowGameWindow(bool visible) override;
    void MoveGameWindow(int32_t x, int32_t y) override;
    void SetGameWindowClientSize(int32_t width, int32_t height) override;
    window::SPlatformRect GetGameWindowRect() const override;
    window::SPlatformRect GetGameClientRect() const override;
    window::SPlatformRect GetFrameInsets() const override;

    void GetCursorPos(int32_t& x, int32_t& y) const override;
    void SetCursorPos(int32_t x, int32_t y) override;
    void ClipCursor(const window::SPlatformRect* rect) override;
    void ReleaseCapture() override;
    window::PlatformCursor SetCursor(window::PlatformCursor cursor) override;
    window::PlatformCursor GetCursor() const override { return m_cursor; }
    int32_t ShowCursor(bool show) override;
    void SetRelativeMouseMode(bool enabled) override;
    // SDL reports the buttons as the user mapped them; there is no swap left to undo.
    bool MouseButtonsSwapped() const override { return false; }

    uintptr_t LoadIconImage(int32_t resourceId) override;
    window::PlatformCursor LoadCursorImage(int32_t resourceId) override;
    // The arrow images "m_cursor<n>.bmp" as bitmaps.
    uintptr_t LoadBitmapImage(int32_t resourceId) override;
    bool ReadBitmapPixels(uintptr_t bitmap, window::SPlatformBitmap& out) override;
    window::PlatformCursor LoadSystemCursor(window::ESystemCursor kind) override;
    window::PlatformCursor CreateColorCursor(const window::SPlatformBitmap& image,
                                             const std::vector<uint8_t>& transparent, int32_t hotX,
                                             int32_t hotY) override;
    bool SetClipboardText(const std::string& text) override;
    std::string GetClipboardText() override;

    int32_t GetAsyncKeyState(int32_t virtualKey) override { return m_keys.Query(virtualKey); }

    int64_t PerformanceCounter() const override;
    int64_t PerformanceFrequency() const override;
    void Sleep(uint32_t milliseconds) override;

    // --- inspection
    int32_t CursorDisplayCount() const { return m_displayCount; }
    bool IsRelativeMouseMode() const { return m_relativeMode; }

private:
    void TranslatePendingEvents();
    void ApplyMinimumSize();
    void FreeImages();

    bool m_started = false;
    std::string m_initError;
    std::string m_imageFolder;
    CSdlPadBackend* m_pad = nullptr;
    uint32_t m_creationFlags = 0;

    SDL_Window* m_window = nullptr;
    uint32_t m_windowId = 0;
    bool m_fullScreen = false;

    std::deque<window::SPlatformMessage> m_queue;
    std::vector<window::SPlatformMessage> m_translated;
    window::CAsyncKeyState m_keys;
    bool m_leftAltDown = false;
    bool m_rightAltDown = false;
    bool m_warpPending = false;
    int32_t m_warpX = 0;
    int32_t m_warpY = 0;

    window::PlatformCursor m_cursor = 0;
    int32_t m_displayCount = 0;
    bool m_relativeMode = false;
    // Images handed out by LoadIconImage, LoadBitmapImage and the cursor calls; freed with the platform.
    std::vector<uintptr_t> m_iconImages;
    std::vector<window::PlatformCursor> m_cursorImages;
};

}  // namespace iq::sdl
