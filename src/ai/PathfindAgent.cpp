// PathLib::TPathfindAgent: arrival, re-targeting and the steering target of a moving agent.
#include "ai/PathfindAgent.h"

#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "physics/PhysicsServices.h"

namespace PathLib {

// Moves an agent one step along its path and yields the point to steer for. The goal test comes
// first; after it the cached steering target is kept until its time runs out, it is reached, or
// the straight move to it stops being walkable. A false result means there is nothing to steer for
// in this step.
template <class TOwner>
bool TPathfindAgent<TOwner>::Step(const Vec3& position, Vec3& target) {
    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    const float gx = position.x - goal.x, gy = position.y - goal.y, gz = position.z - goal.z;
    if (arriveDistance > 0.0f && gx * gx + gy * gy + gz * gz <= arriveDistance * arriveDistance &&
        (!(planFlags & PLAN_ARRIVE_NEEDS_LINE) || (mesh && mesh->IsSegmentWalkable(meshFlags, position, goal, 0.0f)))) {
        OnPathFinished();
        return false;
    }

    const float now = GetPhysicsServices().gameTime();
    const float tx = steeringTarget.x - position.x, ty = steeringTarget.y - position.y;
    // Without a mesh the target is selected anew on each step; the null test must stay ahead of
    // the walkable test.
    if (now >= nextReplanTime || tx * tx + ty * ty <= 0.01f || !mesh ||
        !mesh->IsSegmentWalkable(meshFlags | 1u, position, steeringTarget, radius)) {
        if (!GetSteeringTarget(position, steeringTarget)) {
            // The follower reports a blocked path itself; an empty one it leaves unreported.
            if (state != PATH_STATE_BLOCKED) OnPathBlocked();
            return false;
        }
        nextReplanTime = now + 1.0f;
    }
    if (state != PATH_STATE_FOLLOWING) return false;
    target = steeringTarget;
    return true;
}

template class TPathfindAgent<CMoveAgent>;

}  // namespace PathLib
