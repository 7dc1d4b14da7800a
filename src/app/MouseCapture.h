// CMouseCapture: the mouse capture state, the window geometry it needs and the mouse movement reader.
#pragma once

#include <cstdint>

#include "platform/window/Platform.h"

// The game reads the mouse in two ways. Captured (mouse look): the cursor is hidden, held at the window's
// centre and clipped to the window, and every movement is a relative delta, the platform's raw delta or,
// with raw input off, the distance the cursor moved from the centre. Free: the cursor shows and the game
// reads its position in the client area.
//
// Two flags must not be confused: the capture is held while the game window is the active one (the main
// loop takes and gives it back following `m_captureWanted`), while `m_captured` is mouse-look mode, set
// when the game or the scripts lock the cursor. One global object; tests construct their own and attach it
// to their platform and application object. Main thread only (window procedure and frame tick).
class CSystem;

class CMouseCapture {
public:
    bool m_captureWanted = false;
    bool m_captureHeld = false;
    int32_t m_centreX = 0;
    int32_t m_centreY = 0;
    bool m_captured = false;
    iq::window::SPlatformRect m_windowRect;
    iq::window::SPlatformRect m_clientRect;
    int32_t m_previousDeltaX = 0;
    int32_t m_previousDeltaY = 0;
    bool m_cursorHiddenForPad = false;

    // Whom the capture works with; null means the global platform or application object.
    void Attach(iq::window::IPlatform* platform, CSystem* system);

    // Takes the capture when it is not held, and applies the captured flag to the cursor.
    void Acquire();
    // Gives the capture back when it is held: frees the cursor clip, releases the capture, shows the cursor.
    void Release();
    // Acquires while the capture is wanted, releases otherwise; once per main-loop pass.
    void Apply();
    // Re-reads the window and client rectangles and the window centre.
    void UpdateWindowCenter();
    // Applies the captured flag to the system cursor: held at the centre, clipped and hidden, or free.
    void UpdateMouseCapture();
    // Sets mouse-look mode; the cursor follows when the value changes.
    void SetMouseCaptured(bool captured);
    // The pad is in use: hides the free cursor (true) or shows it again (false).
    void HideCursorForPad(bool hidden);
    // Reads one mouse movement and appends it to the input ring: a raw delta (`hasRawDelta`, the RawMouse
    // message's) or, without one, from the cursor position. Nothing while the capture is not wanted.
    void OnMouseInput(bool hasRawDelta, int32_t rawDeltaX, int32_t rawDeltaY);
    // The same for a pointer move event, from the position it carries (client coordinates).
    void OnMouseMove(int32_t clientX, int32_t clientY);

private:
    void ReadMouse(bool hasRawDelta, int32_t rawDeltaX, int32_t rawDeltaY, const int32_t* eventCursor);
    iq::window::IPlatform& Platform() const;
    CSystem& System() const;
    void HideSystemCursor();
    void ShowSystemCursor();

    iq::window::IPlatform* m_platform = nullptr;
    CSystem* m_system = nullptr;
};

CMouseCapture& GetMouseCapture();

// The global capture's operations, as the start-up, the renderer and the scripts call them.
// Registers the mouse for raw input (start-up).
void RegisterRawMouseInput();
void UpdateWindowCenter();
void UpdateMouseCapture();
void SetMouseCaptured(bool captured);
void HideCursorForPad(bool hidden);
