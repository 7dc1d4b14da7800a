// The game pad's operations that the window procedure calls; placeholders for now.
#include "app/Gamepad.h"

#include "app/ShellTrace.h"
#include "core/Placeholder.h"

void CGamepad::Detect(bool force) {
    IQ_PLACEHOLDER();
    ShellTrace("Detect", force ? "true" : "false");
}

CGamepad& GetGamepad() {
    static CGamepad s_gamepad;
    return s_gamepad;
}
