// CPlayerControls: this frame's player input as the controlled agent's movement behaviour reads it.
#pragma once

#include <cstdint>

#include "core/Vec.h"

// The shell fills one from its input manager every frame (the AI knows nothing of the shell).
struct CPlayerControls {
    // Look changes of this frame, radians.
    float lookPitch = 0.0f;
    float lookYaw = 0.0f;
    float lookThird = 0.0f;
    // x strafe (right positive), y up, z forward axis (positive means backwards); at most length 1.
    Vec3 movement = {0.0f, 0.0f, 0.0f};
    // Bit i set while the player action i (the shell's EPlayerAction) is held.
    uint32_t actions = 0;
    // The jump key's state: non-zero while held.
    uint8_t jump = 0;
};
