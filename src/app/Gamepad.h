// CGamepad: game pad 0, polled once per main-loop pass and mapped to game input once per frame.
#pragma once

#include <cstdint>

// One global object; tests construct their own. Main thread only.
//
// Only what the window procedure calls exists so far: the connected flag and a placeholder Detect that
// reports itself to the shell's call trace.
class CGamepad {
public:
    uint32_t m_userIndex = 0;
    bool m_connected = false;

    // Polls the pad when it is connected or when forced (start-up, a device change).
    void Detect(bool force);
};

CGamepad& GetGamepad();
