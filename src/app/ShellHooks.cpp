// Installs the shell's input, time and cursor into the UI and the Animatix, which sit below it.
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "ui/UIInput.h"

namespace ShellHooksLocal {

Vec2 MousePosition() {
    const CInputManager& input = GetInputManager();
    return {input.m_cursorX, input.m_cursorY};
}
bool KeyHeld(int code) { return GetInputManager().IsKeyHeld(code); }
bool CursorLocked() { return GetMouseCapture().m_captured; }
float RealTime() { return float(GetSystem().m_runningTime); }
float RealFrameTime() { return GetSystem().m_realFrameTime; }
uintptr_t ArrowCursorBitmap(int slot) { return slot >= 0 && slot < 3 ? GetSystem().m_arrowCursorBitmaps[slot] : 0; }
void SetGameCursor(uintptr_t cursor) { GetSystem().m_gameCursor = cursor; }
bool Paused() { return GetSystem().m_pauseFlags != 0; }

// Plain pointers set before main: the UI reads them only once the shell runs.
struct CInstall {
    CInstall() {
        g_uiShellHooks.mousePosition = &MousePosition;
        g_uiShellHooks.keyHeld = &KeyHeld;
        g_uiShellHooks.cursorLocked = &CursorLocked;
        g_uiShellHooks.realTime = &RealTime;
        g_uiShellHooks.realFrameTime = &RealFrameTime;
        g_uiShellHooks.arrowCursorBitmap = &ArrowCursorBitmap;
        g_uiShellHooks.setGameCursor = &SetGameCursor;
        g_uiShellHooks.paused = &Paused;
    }
};
CInstall s_install;

}  // namespace ShellHooksLocal
