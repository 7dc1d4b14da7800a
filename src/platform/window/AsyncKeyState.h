// CAsyncKeyState: the per-key down flags and pressed latches behind IPlatform::GetAsyncKeyState.
#pragma once

#include <cstdint>

#include "platform/window/WindowMessages.h"

namespace iq::window {

// Backends feed it every message they deliver; the state therefore follows what the game was told, and a
// test can reproduce a key that went up without a message (ForceUp). Keys 0..255 only.
class CAsyncKeyState {
public:
    // KeyDown/KeyUp mark the virtual key; MouseButton marks the physical button: with swapped buttons the
    // message's left button is the physical right one and the other way round.
    void OnMessage(const SPlatformMessage& message, bool buttonsSwapped);
    // A press sets the down flag and the latch; a release clears the down flag.
    void SetKey(int32_t virtualKey, bool down);
    // The key is up now, though no message said so (focus moved away while it was held).
    void ForceUp(int32_t virtualKey) { SetKey(virtualKey, false); }
    // Windows' reading: 0x8000 while down, | 1 when pressed since the last query; clears the latch.
    int32_t Query(int32_t virtualKey);
    void Reset();

private:
    uint8_t m_down[256] = {};
    uint8_t m_latched[256] = {};
};

}  // namespace iq::window
