// COrientationLock: the point an NPC or flyer turns to - a fixed point, or another agent tracked with lead.
#pragma once

#include <cstdint>

#include "core/Vec.h"

class CAgent;

// Locked to an agent, the point follows the target's centre of mass plus a shift, at most the targeting rate
// (per second) of the remaining way per frame; with approximate movement it leads a moving target by
// (static constant + distance constant x distance) seconds of its velocity. The target is held by id, so a
// target that goes away ends the tracking. Main thread only.
class COrientationLock {
public:
    void LockToPosition(float x, float y, float z);
    // Nothing when the world has no agent of the id.
    void LockToObject(int32_t agentId);
    void Unlock();
    // The target's centre of mass plus the shift while it exists, else the stored point.
    void GetLockedTarget(Vec3& out) const;
    // Once per frame from the owning behaviour's update; owner is its agent.
    void Track(const CAgent* owner, float dt);

    bool locked = false;
    Vec3 targetPosition = {0.0f, 0.0f, 0.0f};
    int32_t targetId = -1;
    bool approximateMovement = false;
    Vec3 shift = {0.0f, 0.0f, 0.0f};
    Vec3 defaultShift = {0.0f, 0.0f, 0.0f};
    float moveApproximationStaticConst = 0.0f;
    float moveApproximationDistanceConst = 0.0f;
    float targetingRate = 5.0f;
};
