// The down flags and latches of the keyboard poll, fed by the delivered messages.
#include "platform/window/AsyncKeyState.h"

#include "platform/window/VirtualKeys.h"

namespace iq::window {

// Turns delivered messages into two tables indexed by key code: keys held now, and keys pressed
// since they were last queried. OnMessage picks the code, SetKey writes the tables, and Query
// reads both and uses up the latch.
void CAsyncKeyState::OnMessage(const SPlatformMessage& message, bool buttonsSwapped) {
    switch (message.kind) {
        case EPlatformMessage::KeyDown:
            SetKey(message.a, true);
            break;
        case EPlatformMessage::KeyUp:
            SetKey(message.a, false);
            break;
        case EPlatformMessage::MouseButton: {
            int32_t button = message.a;
            if (buttonsSwapped && button == VK_LBUTTON) {
                button = VK_RBUTTON;
            } else if (buttonsSwapped && button == VK_RBUTTON) {
                button = VK_LBUTTON;
            }
            SetKey(button, message.b != 0);
            break;
        }
        default:
            break;
    }
}

void CAsyncKeyState::SetKey(int32_t virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) {
        return;
    }
    m_down[virtualKey] = down ? 1 : 0;
    // A release leaves the latch set, so a key pressed and released between two queries still
    // reads 1 once, then 0.
    if (down) {
        m_latched[virtualKey] = 1;
    }
}

int32_t CAsyncKeyState::Query(int32_t virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) {
        return 0;
    }
    // A key held through two queries gives 0x8001, then 0x8000 unless another down message arrives
    // in between.
    int32_t state = (m_down[virtualKey] ? 0x8000 : 0) | (m_latched[virtualKey] ? 1 : 0);
    m_latched[virtualKey] = 0;
    return state;
}

void CAsyncKeyState::Reset() {
    for (int i = 0; i < 256; ++i) {
        m_down[i] = 0;
        m_latched[i] = 0;
    }
}

}  // namespace iq::window
