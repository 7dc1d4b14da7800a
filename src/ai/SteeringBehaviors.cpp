// The steering behaviours of CSteeringAgent: path following, script steering, the look-ahead check and the
// navigation guard; wall, agent, debris and blocker steering.
#include <cmath>

#include "ai/Agent.h"
#include "ai/SteeringAgent.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "script/host/ScriptCall.h"

namespace SteeringBehaviorsLocal {

Vec2 NormalizedOrX(float x, float y)
{
    const float length = std::sqrt(x * x + y * y);
    return length > 1e-7f ? Vec2{x / length, y / length} : Vec2{1.0f, 0.0f};
}

}  // namespace SteeringBehaviorsLocal

void CSteeringAgent::FollowPath(SSteeringBlend& blend)
{
    using namespace SteeringBehaviorsLocal;
    if (!owner)
        return;
    const Vec3 p = owner->position;
    Vec3 target;
    if (!Step(p, target))
        return;
    float s = (moveFlags & MOVE_NO_RUN) ? 0.5f : 1.0f;
    const Vec3 d{target.x - p.x, target.y - p.y, target.z - p.z};
    const Vec4& q = owner->rotation;
    const float forwardX = 2.0f * (q[1] * q[2] + q[0] * q[3]);
    const float forwardY = 1.0f - 2.0f * (q[1] * q[1] + q[3] * q[3]);
    if (d.x * forwardX + d.y * forwardY < 0.0f) {
        blend.flags |= SSteeringBlend::TARGET_BEHIND;
        // Behind twice in a row: the target is stale, pick a new one at once.
        if (lastResult.flags & SSteeringBlend::TARGET_BEHIND)
            nextReplanTime = 0.0f;
    }
    const float braking = constants[DECELERATION_DISTANCE];
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (d2 < braking * braking) {
        blend.flags |= SSteeringBlend::DECELERATING;
        const bool lastPoint = pathIndex + 1 >= path.Count();
        if (!((moveFlags & MOVE_NO_SMOOTH) && lastPoint))
            s = (std::sqrt(d2) / braking) * (s - 0.25f) + 0.25f;
    }
    const float w = constants[IMPORTANCE_PATHFOLLOW];
    blend.AddDirection(NormalizedOrX(d.x, d.y), w);
    blend.AddSpeed(s, w);
}

// Wall, agent, debris and blocker steering add nothing yet: the NPCs' avoidance builds them.
void CSteeringAgent::AvoidWalls(SSteeringBlend& blend) { (void)blend; }
void CSteeringAgent::AvoidAgents(SSteeringBlend& blend) { (void)blend; }
void CSteeringAgent::AvoidDebris(SSteeringBlend& blend) { (void)blend; }
void CSteeringAgent::SidestepBlocker(SSteeringBlend& blend) { (void)blend; }

void CSteeringAgent::SteerByScript(SSteeringBlend& blend)
{
    if (!(steeringFlags & STEERING_SCRIPT))
        return;
    const float now = GetPhysicsServices().gameTime();
    if (now > nextScriptQueryTime) {
        ScriptObject answer;
        if (!scriptFunction.IsNull())
            CScriptCall().BeginClosure(scriptFunction).CallWithResult(answer);
        // No answer (no function, a failed call) reads as all zero: no effect.
        const bool read = !answer.IsNull();
        scriptX = read ? answer.GetFloatByName("X") : 0.0f;
        scriptY = read ? answer.GetFloatByName("Y") : 0.0f;
        scriptSpeed = read ? answer.GetFloatByName("Speed") : 0.0f;
        scriptImportance = read ? answer.GetFloatByName("Importance") : 0.0f;
        nextScriptQueryTime = now + 0.05f;
    }
    if (scriptImportance != 0.0f) {
        blend.AddDirection(Vec2{scriptX, scriptY}, scriptImportance);
        blend.AddSpeed(scriptSpeed, scriptImportance);
    }
}

void CSteeringAgent::CheckLookAhead(SSteeringBlend& blend)
{
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    if (state != PathLib::PATH_STATE_FOLLOWING || !owner || !mesh)
        return;
    const Vec3 p = owner->position;
    const Vec3 q{p.x + blend.direction.x * blend.speed, p.y + blend.direction.y * blend.speed, p.z};
    if (!mesh->IsSegmentWalkable(meshFlags | 1u, p, q, radius) && mesh->IsPointAccessible(meshFlags, p, 0.0f)) {
        blend = SSteeringBlend();
        FollowPath(blend);
    }
}

void CSteeringAgent::GuardNavigation()
{
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    if (!owner || !mesh)
        return;
    const Vec3 p = owner->position;
    const float c = std::cos(-currentYaw), s = std::sin(-currentYaw);
    const Vec2 w{velocity.x * c - velocity.y * s, velocity.y * c + velocity.x * s};
    const float testRadius = mesh->IsPointAccessible(meshFlags, p, radius) ? radius : 0.0f;
    if (mesh->IsSegmentWalkable(meshFlags, p, Vec3{p.x + w.x, p.y + w.y, p.z}, testRadius))
        return;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (speed > 0.8f &&
        mesh->IsSegmentWalkable(meshFlags, p, Vec3{p.x + w.x * 0.5f, p.y + w.y * 0.5f, p.z}, testRadius)) {
        velocity.x *= 0.5f;
        velocity.y *= 0.5f;
    } else {
        velocity = Vec2{0.0f, 0.0f};
    }
}
