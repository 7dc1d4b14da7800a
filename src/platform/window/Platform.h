// IPlatform: the game window, its message pump, the cursor, the keyboard poll and the clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/WindowMessages.h"

namespace iq::window {

// The engine's window procedure is written against Windows-shaped messages and calls; a backend delivers
// them from whatever the system has (SDL2 with a display, nothing in a headless run). Rules:
// - Main thread only: the window, the pump and every call here belong to the thread that created them.
// - The layer keeps no engine state. GetAsyncKeyState is answered from the key and button messages the
//   layer itself delivered through NextMessage, not from the system, so a run is reproducible.
// - Coordinates are pixels. Screen coordinates for the window, the cursor and clipping; client coordinates
//   (relative to the client area's top-left) for MouseMove messages.
// - The cursor's display count works as on Windows: it starts at 0, ShowCursor(true) adds one, false takes
//   one away, and the cursor shows while the count is 0 or more.

// A rectangle in pixels; right and bottom are exclusive.
struct SPlatformRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const SPlatformRect&) const = default;
};

// A cursor image of the backend; 0 is none (the window's own cursor).
using PlatformCursor = uintptr_t;

// The system's own cursors.
enum class ESystemCursor : int32_t {
    Arrow,
    SizeNorthSouth,
    SizeWestEast,
    SizeNorthWestSouthEast,
    SizeNorthEastSouthWest,
};

// The pixels of an image: 0xRRGGBB, top row first.
struct SPlatformBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// The smallest size the user can drag the game window to, frame included.
constexpr int32_t kGameWindowMinWidth = 640;
constexpr int32_t kGameWindowMinHeight = 480;

struct SGameWindowDesc {
    const char* title = "";
    int32_t x = 0;  // the outer window's top-left, screen coordinates (ignored in full screen)
    int32_t y = 0;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    bool fullScreen = false;
    bool visible = true;
    bool resizable = true;  // windowed: the user may drag the frame and maximise
    bool openGL = false;    // the window is drawn by an OpenGL context
    uintptr_t icon = 0;     // from LoadIconImage; 0 for the system's own
};

class IPlatform {
public:
    virtual ~IPlatform() = default;

    // --- messages
    // Takes the oldest pending message out; false when nothing is pending (never waits).
    virtual bool NextMessage(SPlatformMessage& message) = 0;

    // --- the game window (used by the renderer)
    // Creates the one game window; queues Create. False when it exists already or cannot be made.
    virtual bool CreateGameWindow(const SGameWindowDesc& desc) = 0;
    // Destroys the game window; queues Destroy. Nothing without a window.
    virtual void DestroyGameWindow() = 0;
    virtual bool HasGameWindow() const = 0;
    // Gives the window the full-screen style (no frame) or the windowed one; keeps its client size.
    virtual void SetGameWindowFullScreen(bool fullScreen) = 0;
    virtual void ShowGameWindow(bool visible) = 0;
    // Places the outer window's top-left corner.
    virtual void MoveGameWindow(int32_t x, int32_t y) = 0;
    virtual void SetGameWindowClientSize(int32_t width, int32_t height) = 0;
    // Lets the user resize the windowed frame, or not.
    virtual void SetGameWindowResizable(bool resizable) { (void)resizable; }
    // The system's own window object for a drawing device (null without one, or headless).
    virtual void* GetNativeWindowHandle() const { return nullptr; }
    // The outer window and its client area, in screen coordinates; empty rectangles without a window.
    virtual SPlatformRect GetGameWindowRect() const = 0;
    virtual SPlatformRect GetGameClientRect() const = 0;
    // How far the window's frame reaches past the client area on each side (all >= 0; 0 in full screen).
    // A client rectangle grown by these is the outer window, as AdjustWindowRect does on Windows.
    virtual SPlatformRect GetFrameInsets() const = 0;

    // --- cursor and mouse
    virtual void GetCursorPos(int32_t& x, int32_t& y) const = 0;
    virtual void SetCursorPos(int32_t x, int32_t y) = 0;
    // Confines the cursor to a screen rectangle; null frees it.
    virtual void ClipCursor(const SPlatformRect* rect) = 0;
    // Gives back a mouse capture the window may hold.
    virtual void ReleaseCapture() = 0;
    // Sets the cursor image shown over the window; returns the previous one.
    virtual PlatformCursor SetCursor(PlatformCursor cursor) = 0;
    virtual PlatformCursor GetCursor() const = 0;
    // Moves the display count by one up (true) or down (false) and returns the new count.
    virtual int32_t ShowCursor(bool show) = 0;
    // Relative mode: the system reports RawMouse deltas and keeps the cursor still and hidden.
    virtual void SetRelativeMouseMode(bool enabled) = 0;
    // True when the user swapped the left and right buttons.
    virtual bool MouseButtonsSwapped() const = 0;

    // --- images of the game folder, by their resource numbers: the window icon (107) and the arrow
    // cursors (104-106). 0 when the image is missing or the platform shows none; a miss is not reported.
    virtual uintptr_t LoadIconImage(int32_t resourceId) {
        (void)resourceId;
        return 0;
    }
    virtual PlatformCursor LoadCursorImage(int32_t resourceId) {
        (void)resourceId;
        return 0;
    }

    // A bitmap of the game folder by resource number (the arrow images 104-106), owned by the platform;
    // 0 when missing. ReadBitmapPixels copies its pixels out (false for 0 or an unknown handle).
    virtual uintptr_t LoadBitmapImage(int32_t resourceId) {
        (void)resourceId;
        return 0;
    }
    virtual bool ReadBitmapPixels(uintptr_t bitmap, SPlatformBitmap& out) {
        (void)bitmap;
        (void)out;
        return false;
    }
    // One of the system's cursors; 0 when the platform has none.
    virtual PlatformCursor LoadSystemCursor(ESystemCursor kind) {
        (void)kind;
        return 0;
    }
    // A colour cursor from 24-bit pixels (0xRRGGBB, top row first) and a mask (non-zero: transparent),
    // owned by the platform; 0 when it cannot be made.
    virtual PlatformCursor CreateColorCursor(const SPlatformBitmap& image, const std::vector<uint8_t>& transparent,
                                             int32_t hotX, int32_t hotY) {
        (void)image;
        (void)transparent;
        (void)hotX;
        (void)hotY;
        return 0;
    }

    // --- the text clipboard; texts are the engine's 8-bit (Windows-1252) characters
    // False when the clipboard cannot be reached.
    virtual bool SetClipboardText(const std::string& text) {
        (void)text;
        return false;
    }
    // Empty without a clipboard or without text.
    virtual std::string GetClipboardText() { return std::string(); }

    // --- keyboard
    // 0x8000 while the key is down, bit 0 when it went down since the previous query of the same key (the
    // query clears it). Mouse buttons VK_LBUTTON..VK_XBUTTON2 report the physical buttons. Codes outside
    // 0..255 (the pad's -1 among them) give 0.
    virtual int32_t GetAsyncKeyState(int32_t virtualKey) = 0;

    // --- time
    virtual int64_t PerformanceCounter() const = 0;
    virtual int64_t PerformanceFrequency() const = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The platform the program entry chose. Until one is set, a headless platform with the real clock.
IPlatform& GetPlatform();
// Installs the platform (not owned); null brings back the default. Main thread, before the window exists.
void SetPlatform(IPlatform* platform);

}  // namespace iq::window
