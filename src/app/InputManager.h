// The one input object: per-key states and bindings, the player's actions, look and the cursor position.
#pragma once

// One global instance lives for the whole run; tests construct their own.
class CInputManager {
public:
    CInputManager();

    // Cursor in client coordinates; -1, -1 while the mouse is captured.
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
};

// The game's input manager.
CInputManager& GetInputManager();
