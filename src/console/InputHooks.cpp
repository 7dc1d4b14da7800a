// The input layer's hooks into the console: empty until the application installs them.
#include "console/InputHooks.h"

// Each function here forwards to its pointer when one is installed and otherwise does nothing or
// answers with false or zeros, so callers need no null checks of their own.
KeyBindingFormatterFunc KeyBindingFormatter = nullptr;
KeyHeldQueryFunc KeyHeldQuery = nullptr;
CommandHandler BindCommandHandler = nullptr;
MousePositionQueryFunc MousePositionQuery = nullptr;
GameMouseReleaseFunc GameMouseRelease = nullptr;
RealFrameTimeQueryFunc RealFrameTimeQuery = nullptr;
PlayerInputQueryFunc PlayerInputQuery = nullptr;

void FormatInstalledKeyBindings(TKeyBindingMap& out) {
    if (KeyBindingFormatter) {
        KeyBindingFormatter(out);
    }
}

bool IsInputKeyHeld(int code) { return KeyHeldQuery && KeyHeldQuery(code); }

void GetInputMousePosition(float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
    // A failed query may already have written to the outputs, so they are cleared again.
    if (MousePositionQuery && !MousePositionQuery(x, y)) {
        x = 0.0f;
        y = 0.0f;
    }
}

void ReleaseGameMouse() {
    if (GameMouseRelease) {
        GameMouseRelease();
    }
}

float GetRealFrameTime() { return RealFrameTimeQuery ? RealFrameTimeQuery() : 0.0f; }

void GetPlayerInput(float movement[3], float look[3]) {
    // Cleared before the hook runs, so both arrays are defined even where it writes nothing.
    for (int i = 0; i < 3; ++i) {
        movement[i] = 0.0f;
        look[i] = 0.0f;
    }
    if (PlayerInputQuery) {
        PlayerInputQuery(movement, look);
    }
}
