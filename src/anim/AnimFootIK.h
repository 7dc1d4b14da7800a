// Foot IK services: the ground ray under a foot and the prepared ground answer handed to a foot solver.
#pragma once

#include "core/Vec.h"
#include "platform/physkit/PhysKitFootPlacement.h"

// The closest ground along from-to: the IK blockers and the physics world's level layers (mask 0x40010018).
// A blocker wins when the world has no hit or its hit is farther. The normal has w 0.
bool IKGroundRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal);

// The physics world's part of the ground ray (closest hit on the mask); replaceable for tests.
extern bool (*g_ikWorldGroundRay)(const Vec4& from, const Vec4& to, uint32_t layerMask, float& fraction, Vec4& normal);

// One foot's ground answer, prepared before the solve: any ray answers with the fraction at which it
// reaches the ground height, clamped to [0, 1], and the prepared normal.
class CIKFakeRaycaster : public physkit::FootRaycastInterface {
public:
    bool CastRay(const physkit::Vector4& from, const physkit::Vector4& to, float& fraction,
                 physkit::Vector4& normalOut) override;

    physkit::Vector4 normal;
    physkit::Vector4 hitPoint;  // only its z is used
    bool hasHit = false;
};
