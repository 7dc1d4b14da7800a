// CMouseCapture: the mouse capture state, the window geometry it needs and the mouse movement reader.
#pragma once

#include <cstdint>

#include "platform/window/Platform.h"

// Two flags must not be confused: the capture is held while the game window is the active one (the main
// loop takes and gives it back following `m_captureWanted`), while `m_captured` is mouse-look mode, set
// when the game or the scripts lock the cursor. One global object; tests construct their own. Main thread.
//
// Only what the window procedure and the application object use exists so far: the state, and placeholder
// operations that report themselves to the shell's call trace.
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

    // Gives the capture back when it is held: frees the cursor clip, releases the capture, shows the cursor.
    void Release();
    // Re-reads the window and client rectangles and the window centre.
    void UpdateWindowCenter();
    // Reads one mouse movement and appends it to the input ring: a raw delta (RawMouse), or, without one,
    // the cursor position (MouseMove).
    void OnMouseInput(bool hasRawDelta, int32_t rawDeltaX, int32_t rawDeltaY);
};

CMouseCapture& GetMouseCapture();
