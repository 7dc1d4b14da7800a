// The UI's view of the input layer, read from the input manager of the application.
#include "ui/UIInput.h"

#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"

Vec2 GetUIMousePosition() {
    const CInputManager& input = GetInputManager();
    return {input.m_cursorX, input.m_cursorY};
}

bool IsUIKeyHeld(int code) { return GetInputManager().IsKeyHeld(code); }

bool IsUICursorLocked() { return GetMouseCapture().m_captured; }

float GetUIRealTime() { return float(GetSystem().m_runningTime); }

float GetUIRealFrameTime() { return GetSystem().m_realFrameTime; }
