// The orientation lock's operations and its per-frame tracking.
#include "ai/behaviours/OrientationLock.h"

#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "entity/EntityBase.h"

// The point is taken as given, without the shift. With no target id set, Track returns at once and
// the point stays fixed.
void COrientationLock::LockToPosition(float x, float y, float z) {
    locked = true;
    targetPosition = Vec3{x, y, z};
}

// The first aim point is the target's plain position; Track then draws it toward the shifted
// centre of mass. An unknown id leaves any earlier lock as it was.
void COrientationLock::LockToObject(int32_t agentId) {
    const CAgent* target = FindAgentInWorld(agentId);
    if (!target) return;
    locked = true;
    targetId = agentId;
    targetPosition = target->entity ? target->entity->GetPosition() : target->position;
    // Resets the shift on each object lock, so a shift meant for this target has to be set after
    // this call.
    shift = defaultShift;
}

void COrientationLock::Unlock() {
    locked = false;
    targetId = -1;
}

// Gives the exact shifted centre, without the lead and smoothing that Track puts into
// targetPosition.
void COrientationLock::GetLockedTarget(Vec3& out) const {
    const CAgent* target = targetId != -1 ? FindAgentInWorld(targetId) : nullptr;
    if (!target) {
        out = targetPosition;
        return;
    }
    const Vec3 centre = target->GetCenterOfMass();
    out = Vec3{centre.x + shift.x, centre.y + shift.y, centre.z + shift.z};
}

void COrientationLock::Track(const CAgent* owner, float dt) {
    if (targetId == -1) return;
    const CAgent* target = FindAgentInWorld(targetId);
    if (!target) {
        // Dropping the id ends the tracking, but locked stays set and the last point is kept.
        targetId = -1;
        return;
    }
    const Vec3 centre = target->GetCenterOfMass();
    Vec3 aim{centre.x + shift.x, centre.y + shift.y, centre.z + shift.z};
    if (approximateMovement && target->movement) {
        Vec3 v;
        target->movement->GetVelocity(v);
        if (v.x != 0.0f || v.y != 0.0f) {
            // With a static constant of 0.2, a distance constant of 0.01 and a target 10 away, the
            // lead is 0.3 seconds; a target moving at 4 per second is then aimed at 1.2 ahead.
            float lead = moveApproximationStaticConst;
            if (moveApproximationDistanceConst > 0.0f && owner) {
                const float dx = aim.x - owner->position.x, dy = aim.y - owner->position.y,
                            dz = aim.z - owner->position.z;
                lead += moveApproximationDistanceConst * std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            aim.x += v.x * lead;
            aim.y += v.y * lead;
        }
    }
    if (aim.x == targetPosition.x && aim.y == targetPosition.y && aim.z == targetPosition.z) return;
    float k = targetingRate * dt;
    // The cap keeps a long frame from overshooting. At rate 5, a frame of 0.02 s covers a tenth of
    // the remaining way, and one of 0.2 s or more lands on the aim.
    if (k > 1.0f) k = 1.0f;
    targetPosition =
        Vec3{targetPosition.x + (aim.x - targetPosition.x) * k, targetPosition.y + (aim.y - targetPosition.y) * k,
             targetPosition.z + (aim.z - targetPosition.z) * k};
}
