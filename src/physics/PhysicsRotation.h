// SPhysicsRotation: the engine's rotation (w, x, y, z) as the physics layer hands it over, and its kit form.
#pragma once

#include "platform/physkit/PhysKit.h"

// An engine rotation: (w, x, y, z).
struct SPhysicsRotation {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

physkit::Quaternion PhysicsRotationToKit(const SPhysicsRotation& rotation);
SPhysicsRotation PhysicsRotationFromKit(const physkit::Quaternion& rotation);
