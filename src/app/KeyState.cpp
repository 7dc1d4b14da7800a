// Stand-in key state: one down flag per key code.
#include "app/KeyState.h"

#include "core/Placeholder.h"

namespace {

bool g_keyDown[256];

}  // namespace

bool IsKeyDown(int code) {
    IQ_PLACEHOLDER();
    return code >= 0 && code < 256 && g_keyDown[code];
}

void SetKeyDown(int code, bool down) {
    IQ_PLACEHOLDER();
    if (code >= 0 && code < 256) {
        g_keyDown[code] = down;
    }
}
