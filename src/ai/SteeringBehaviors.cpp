// The steering behaviours of CSteeringAgent: path following, script steering, the look-ahead check and the
// navigation guard; wall, agent, debris and blocker steering.
#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentsManager.h"
#include "ai/SteeringAgent.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "core/RandomGenerator.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "script/host/ScriptCall.h"

namespace SteeringBehaviorsLocal {

// Adds each steering wish to one frame's blend as a direction and a speed factor with weights.
// Path following supplies the main pull, while walls, other agents, debris, a blocking NPC and a
// script function bend it. Wall contact and recovery onto the mesh use the weight 128, which
// drowns the rest at the default constants. Two checks come afterwards: CheckLookAhead falls back
// to the bare path when the mix leads off the walkable area, and GuardNavigation cuts the final
// velocity. The avoidanceWeight that AvoidWalls sets on one agent decides how hard the others are
// pushed from it.
constexpr float kQuarterPi = 0.7853982f;

// A vector too short to divide by becomes +x, so callers always get a unit direction.
Vec2 NormalizedOrX(float x, float y) {
    const float length = std::sqrt(x * x + y * y);
    return length > 1e-7f ? Vec2{x / length, y / length} : Vec2{1.0f, 0.0f};
}

}  // namespace SteeringBehaviorsLocal

void CSteeringAgent::FollowPath(SSteeringBlend& blend) {
    using namespace SteeringBehaviorsLocal;
    if (!owner) return;
    const Vec3 p = owner->position;
    Vec3 target;
    // Step may have reported the path finished or blocked here; either way nothing is added to the
    // blend.
    if (!Step(p, target)) return;
    float s = (moveFlags & MOVE_NO_RUN) ? 0.5f : 1.0f;
    const Vec3 d{target.x - p.x, target.y - p.y, target.z - p.z};
    const Vec4& q = owner->rotation;
    // The body's own +y axis, taken from its rotation and not from currentYaw. With q[1] to q[3]
    // zero it is (0, 1), which matches yaw 0 facing +y.
    const float forwardX = 2.0f * (q[1] * q[2] + q[0] * q[3]);
    const float forwardY = 1.0f - 2.0f * (q[1] * q[1] + q[3] * q[3]);
    if (d.x * forwardX + d.y * forwardY < 0.0f) {
        blend.flags |= SSteeringBlend::TARGET_BEHIND;
        // Behind twice in a row: the target is stale, pick a new one at once.
        if (lastResult.flags & SSteeringBlend::TARGET_BEHIND) nextReplanTime = 0.0f;
    }
    const float braking = constants[DECELERATION_DISTANCE];
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (d2 < braking * braking) {
        blend.flags |= SSteeringBlend::DECELERATING;
        const bool lastPoint = pathIndex + 1 >= path.Count();
        // The speed falls in a line from s at the braking distance to 0.25 at the target: with
        // braking 3, distance 1.5 and s = 1 it is 0.5 * 0.75 + 0.25 = 0.625. With MOVE_NO_SMOOTH
        // the last point keeps the full speed, yet DECELERATING stays set, so Update still stops
        // the agent to turn.
        if (!((moveFlags & MOVE_NO_SMOOTH) && lastPoint)) s = (std::sqrt(d2) / braking) * (s - 0.25f) + 0.25f;
    }
    const float w = constants[IMPORTANCE_PATHFOLLOW];
    blend.AddDirection(NormalizedOrX(d.x, d.y), w);
    blend.AddSpeed(s, w);
}

void CSteeringAgent::AvoidWalls(SSteeringBlend& blend) {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    if ((moveFlags & MOVE_DONT_USE_NAVMESH) || !owner || !mesh) return;
    const Vec3 p = owner->position;
    const float r = radius;
    const float reach = constants[AVOID_WALLS_DIST];
    const bool steering = state == PathLib::PATH_STATE_FOLLOWING || (steeringFlags & STEERING_SCRIPT);
    // An agent that is not steering looks only as far as its own radius, so a wall it does not
    // touch leaves it at rest.
    const float q = steering ? reach : r;
    Vec3 c;
    const float d = mesh->FindClosestPoint(meshFlags, p, q, c);
    if (d == FLT_MAX) {
        avoidanceWeight = constants[BASE_STEERING_WEIGHT];
        return;
    }
    // Distance 0 is handled as standing off the mesh. The fiftyfold weight makes other NPCs give
    // this one room to get back.
    if (d == 0.0f) {
        RecoverOffMesh(blend);
        avoidanceWeight = constants[BASE_STEERING_WEIGHT] * 50.0f;
        return;
    }
    // Unit vector from the wall to the agent. The search along it finds a second wall on the
    // opposite side.
    const Vec2 n{(p.x - c.x) / d, (p.y - c.y) / d};
    Vec3 c2;
    const float d2 = mesh->FindClosestBlockerAhead(meshFlags, n, p, q, c2);
    float w;
    Vec2 t = n;
    if (d <= r) {
        avoidanceWeight = constants[BASE_STEERING_WEIGHT] * 1.6f;
        w = 128.0f;
        // In a narrow gap the second wall's unit push is added, so two opposite walls cancel
        // instead of throwing the agent from one to the other.
        if (d2 <= r && d2 > 0.0f) {
            t.x += (p.x - c2.x) / d2;
            t.y += (p.y - c2.y) / d2;
        }
    } else {
        // A reach at or inside the radius leaves no band to weigh the wall in.
        if (reach <= r) return;
        // Falls from 1 at the radius to 0 at the reach: with radius 0.5, reach 2 and distance 0.8,
        // k = 1 - 0.3 / 1.5 = 0.8, and the default importance 0.5 makes w = 0.4.
        const float k = 1.0f - (d - r) / (reach - r);
        if (k <= 0.0f) return;
        w = k * constants[IMPORTANCE_AVOIDWALLS];
        if (d2 != FLT_MAX && d2 > 0.0f) {
            const float k2 = 1.0f - (d2 - r) / (reach - r);
            t.x += (p.x - c2.x) * k2 / d2;
            t.y += (p.y - c2.y) * k2 / d2;
            // Makes AvoidDebris skip this frame, so debris cannot push the agent into a wall close
            // by.
            if (k >= 0.8f) blend.flags |= SSteeringBlend::BETWEEN_WALLS;
        }
    }
    blend.AddDirection(t, w);
    // Half the weight, so a wall slows the agent less than it turns it.
    blend.AddSpeed(0.5f, w * 0.5f);
}

// Relies on AvoidWalls having checked the owner and the mesh. If a reachable point is found
// nearby, the agent heads for it; otherwise only the time spent off the mesh is tracked and no
// direction is added.
void CSteeringAgent::RecoverOffMesh(SSteeringBlend& blend) {
    using namespace SteeringBehaviorsLocal;
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    blend.flags |= SSteeringBlend::OFF_NAVMESH;
    const Vec3 p = owner->position;
    const float r = radius;
    Vec3 c;
    if (!mesh->MakePointAccessible(meshFlags, p, r, 2.5f, c)) {
        const SPhysicsServices& services = GetPhysicsServices();
        const float now = services.gameTime();
        // Failures count as one stretch while the calls are no more than a frame plus 0.1 s apart;
        // a longer gap starts the timing afresh.
        if (now <= lastOffMeshTime + services.gameDelta() + 0.1f) {
            if (now - offMeshSince > 2.0f) {
                // Timed again from now: the event repeats every 2 s, not every frame.
                offMeshSince = now;
                PhysicsAgentEvent(owner->id, AGENT_EVENT_STEERING_OUT_OF_NAVMESH, {});
            }
        } else {
            offMeshSince = now;
        }
        lastOffMeshTime = now;
        return;
    }
    Vec2 direction{c.x - p.x, c.y - p.y};
    if (std::fabs(direction.x) > 1e-7f || std::fabs(direction.y) > 1e-7f) {
        direction = NormalizedOrX(direction.x, direction.y);
    } else {
        // On the border: probe outward along the last heading (or a random one), then turned by eighths.
        const float probe = r + 2.0f;
        Vec2 u;
        if (lastResult.HasDirection()) {
            u = NormalizedOrX(lastResult.direction.x, lastResult.direction.y);
        } else {
            const float angle =
                float(double(CRandomGenerator::NextUInt32()) * (1.0 / 4294967296.0) * 6.283185307179586);
            u = Vec2{std::cos(angle), std::sin(angle)};
        }
        // Tests from the accessible point c, far enough out that the agent ends up well clear of
        // the border.
        auto walkable = [&](const Vec2& v) {
            return mesh->IsSegmentWalkable(meshFlags | 1u, c, Vec3{c.x + v.x * probe, c.y + v.y * probe, c.z}, r);
        };
        if (walkable(u)) {
            direction = u;
        } else {
            // Tries 45, 90 and 135 degrees to either side, nearest to the old heading first, with
            // a random side leading. If none is walkable, direction keeps its near-zero value and
            // the agent hardly moves.
            const float first = (CRandomGenerator::NextUInt32() & 1u) ? 1.0f : -1.0f;
            for (int k = 1; k <= 3; ++k) {
                bool found = false;
                for (const float sign : {first, -first}) {
                    const float a = sign * float(k) * kQuarterPi;
                    const Vec2 v{u.x * std::cos(a) - u.y * std::sin(a), u.x * std::sin(a) + u.y * std::cos(a)};
                    if (walkable(v)) {
                        direction = v;
                        found = true;
                        break;
                    }
                }
                if (found) break;
            }
        }
    }
    // Against a path weight of 1.5 this takes 128 / 129.5 of the mean, about 99 percent.
    blend.AddDirection(direction, 128.0f);
    blend.AddSpeed(1.0f, 128.0f);
}

namespace SteeringBehaviorsLocal {

struct SRepulsion {
    const CSteeringAgent* self;
    Vec3 position;
    Vec2 sum;
};

// Callback for each NPC nearby; sums the pushes away from them into the SRepulsion passed as
// context.
void AddRepulsion(void* context, CAgent* other) {
    SRepulsion& r = *static_cast<SRepulsion*>(context);
    const float dx = r.position.x - other->position.x, dy = r.position.y - other->position.y;
    if (dx == 0.0f && dy == 0.0f) {
        // On the same spot: apart along +x, with a random sideways part.
        r.sum.x += 10.0f;
        r.sum.y += float(CRandomGenerator::NextUnit() * 2.0 - 1.0);
        return;
    }
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float g = distance - (r.self->radius + other->radius);
    // g is the gap between the two bodies. The push is 2 when they overlap or touch, 0.5 at a gap
    // of 2, and 0 at a gap of 4.
    const float f = g < 0.0f ? 2.0f : 0.125f * g * g - g + 2.0f;
    if (f < 0.0f) return;
    const CNPCMoveBehavior* npc = AsNPC(other->movement);
    // The other agent's weight counts, not this one's: a stopped NPC pushes ten times its base
    // weight.
    const float weight = npc ? npc->steering.avoidanceWeight : 1.0f;
    r.sum.x += dx * f * weight / distance;
    r.sum.y += dy * f * weight / distance;
}

// A summed push R added as a direction: itself with its length as weight up to 1, else normalised.
void AddPush(SSteeringBlend& blend, const Vec2& sum, float importance) {
    if (sum.x == 0.0f && sum.y == 0.0f) return;
    const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y);
    if (length <= 1.0f)
        blend.AddDirection(sum, length * importance);
    else
        blend.AddDirection(Vec2{sum.x / length, sum.y / length}, importance);
}

struct SCreatureCheck {
    Vec3 point;
    float halfRadius;
    bool found;
};

// An agent without a creature behaviour or a body cannot be under an impulse, so it counts as
// clear.
bool PushFlagsClear(const CAgent* agent) {
    const CCreatureMoveBehavior* creature = AsCreature(agent->movement);
    const CPhysicsCharacter* body = creature ? creature->body : nullptr;
    return !body || (!body->impulseSet && !body->impulseActive);
}

void CheckCreature(void* context, CAgent* other) {
    SCreatureCheck& check = *static_cast<SCreatureCheck*>(context);
    if (PushFlagsClear(other)) check.found = true;
}

}  // namespace SteeringBehaviorsLocal

void CSteeringAgent::AvoidAgents(SSteeringBlend& blend) {
    using namespace SteeringBehaviorsLocal;
    if (!owner) return;
    SRepulsion repulsion{this, owner->position, Vec2{0.0f, 0.0f}};
    g_agentsManager.ForEachNPCNear(owner->position, owner, AddRepulsion, &repulsion);
    AddPush(blend, repulsion.sum, constants[IMPORTANCE_AVOIDAGENTS]);
}

bool CSteeringAgent::IsCreatureInTheWay() const {
    using namespace SteeringBehaviorsLocal;
    if (state != PathLib::PATH_STATE_FOLLOWING || !owner || !PushFlagsClear(owner)) return false;
    SCreatureCheck check{Vec3{0.0f, 0.0f, 0.0f}, radius * 0.5f, false};
    // The result is ignored on purpose of the check: when the path ends sooner, its last point is
    // filled in and tested instead.
    GetPathPointAhead(radius, check.point);
    g_agentsManager.ForEachNPCInRange(check.point, check.halfRadius, owner, CheckCreature, &check);
    return check.found;
}
namespace SteeringBehaviorsLocal {

struct SDebrisPush {
    Vec3 position;
    Vec3 boxMin;
    Vec3 boxMax;
    Vec2 sum;
};

void AddDebrisPush(void* context, const SDebrisObject& object) {
    SDebrisPush& push = *static_cast<SDebrisPush*>(context);
    const Vec3& lo = object.boundsMin;
    const Vec3& hi = object.boundsMax;
    // The cheap box test comes first; the exact distance is worked out only for objects that
    // overlap the search box.
    if (lo.x > push.boxMax.x || hi.x < push.boxMin.x || lo.y > push.boxMax.y || hi.y < push.boxMin.y ||
        lo.z > push.boxMax.z || hi.z < push.boxMin.z || !object.pushes)
        return;
    const Vec3& p = push.position;
    // Offset from the agent to the nearest point of the object's bounds, 0 on an axis where the
    // agent lies within them.
    const float cx = std::fmin(std::fmax(p.x, lo.x), hi.x) - p.x;
    const float cy = std::fmin(std::fmax(p.y, lo.y), hi.y) - p.y;
    const float cz = std::fmin(std::fmax(p.z, lo.z), hi.z) - p.z;
    const float e = cx * cx + cy * cy + cz * cz;
    if (e >= 9.0f) return;
    // The distance comes from the bounds, but the push points away from the centre of mass, in x
    // and y only. Right on that centre there is no direction, so the object is left out.
    const float vx = p.x - object.centreOfMass.x, vy = p.y - object.centreOfMass.y;
    const float length = std::sqrt(vx * vx + vy * vy);
    if (length < 1e-7f) return;
    // Grows with the mass and fades to 0 at distance 3: mass 50 pushes with 1 at contact and 0.5
    // at distance 1.5. Dividing by length makes the offset a unit vector.
    const float k = object.mass * 0.02f * (1.0f - std::sqrt(e) / 3.0f) / length;
    push.sum.x += vx * k;
    push.sum.y += vy * k;
}

}  // namespace SteeringBehaviorsLocal

void CSteeringAgent::AvoidDebris(SSteeringBlend& blend) {
    using namespace SteeringBehaviorsLocal;
    if ((blend.flags & SSteeringBlend::BETWEEN_WALLS) || constants[IMPORTANCE_AVOIDDEBRIS] == 0.0f || !owner ||
        !g_npcMoveHooks.forEachMapObject)
        return;
    const Vec3 p = owner->position;
    // The half size 3 matches the cutoff of 9 (3 squared) in AddDebrisPush; change both together.
    SDebrisPush push{p, Vec3{p.x - 3.0f, p.y - 3.0f, p.z - 3.0f}, Vec3{p.x + 3.0f, p.y + 3.0f, p.z + 3.0f},
                     Vec2{0.0f, 0.0f}};
    g_npcMoveHooks.forEachMapObject(push.boxMin, push.boxMax, AddDebrisPush, &push);
    AddPush(blend, push.sum, constants[IMPORTANCE_AVOIDDEBRIS]);
}
void CSteeringAgent::SidestepBlocker(SSteeringBlend& blend) {
    if (state != PathLib::PATH_STATE_FOLLOWING || !owner || (owner->collisionFlags & 0x400)) return;
    const Vec3 p = owner->position;
    Vec3 t = steeringTarget;
    const float ex = t.x - p.x, ey = t.y - p.y;
    const float length = std::sqrt(ex * ex + ey * ey);
    if (length < 1.0f) return;
    // Looks at most 5 ahead, so an NPC far down a long leg does not matter yet.
    if (length > 5.0f) {
        const float k = 5.0f / length;
        t = Vec3{p.x + (t.x - p.x) * k, p.y + (t.y - p.y) * k, p.z + (t.z - p.z) * k};
    }
    const Vec2 u{ex / length, ey / length};
    const Vec3 boxMin{std::fmin(p.x, t.x) - 5.0f, std::fmin(p.y, t.y) - 5.0f, std::fmin(p.z, t.z)};
    const Vec3 boxMax{std::fmax(p.x, t.x) + 5.0f, std::fmax(p.y, t.y) + 5.0f, std::fmax(p.z, t.z) + 2.0f};
    CAgentsManager::SBlockerSearch search{owner, Vec2{p.x, p.y}, Vec2{t.x, t.y}, FLT_MAX, nullptr, Vec2{0.0f, 0.0f}};
    g_agentsManager.FindBlockingNPC(search, boxMin, boxMax);
    if (!search.best || search.bestDistanceSq >= 25.0f) return;
    const float g = std::fmax(0.0f, std::sqrt(search.bestDistanceSq) - radius);
    // The weight fades with the gap beyond this agent's radius: with radius 0.5 and a distance of
    // 3, g = 2.5 gives half the importance, 0.45 by default.
    const float w = (5.0f - g) * 0.2f * constants[IMPORTANCE_SIDESTEP];
    if (w == 0.0f) return;
    const Vec2& f = search.bestDirection;
    // Of the two perpendiculars to the way ahead, takes the one pointing away from bestDirection.
    // With u = (0, 1) and f = (-1, 0) that is (1, 0); when f lies along u, the same side is taken.
    const Vec2 side = f.y * u.x - f.x * u.y >= 0.0f ? Vec2{u.y, -u.x} : Vec2{-u.y, u.x};
    blend.AddDirection(side, w);
    blend.AddSpeed(0.5f, w);
}

void CSteeringAgent::SteerByScript(SSteeringBlend& blend) {
    if (!(steeringFlags & STEERING_SCRIPT)) return;
    const float now = GetPhysicsServices().gameTime();
    // The script runs at most once every 0.05 s; in between, its last answer is added again so the
    // pull does not flicker from frame to frame.
    if (now > nextScriptQueryTime) {
        ScriptObject answer;
        if (!scriptFunction.IsNull()) CScriptCall().BeginClosure(scriptFunction).CallWithResult(answer);
        // No answer (no function, a failed call) reads as all zero: no effect.
        const bool read = !answer.IsNull();
        scriptX = read ? answer.GetFloatByName("X") : 0.0f;
        scriptY = read ? answer.GetFloatByName("Y") : 0.0f;
        scriptSpeed = read ? answer.GetFloatByName("Speed") : 0.0f;
        scriptImportance = read ? answer.GetFloatByName("Importance") : 0.0f;
        nextScriptQueryTime = now + 0.05f;
    }
    // A negative importance gets past this test but adds nothing, because the blend ignores
    // weights that are not positive.
    if (scriptImportance != 0.0f) {
        blend.AddDirection(Vec2{scriptX, scriptY}, scriptImportance);
        blend.AddSpeed(scriptSpeed, scriptImportance);
    }
}

void CSteeringAgent::CheckLookAhead(SSteeringBlend& blend) {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    if (state != PathLib::PATH_STATE_FOLLOWING || !owner || !mesh) return;
    const Vec3 p = owner->position;
    const Vec3 q{p.x + blend.direction.x * blend.speed, p.y + blend.direction.y * blend.speed, p.z};
    // The fallback needs the agent's own spot to be accessible; off the mesh it would throw away
    // the push that leads back.
    if (!mesh->IsSegmentWalkable(meshFlags | 1u, p, q, radius) && mesh->IsPointAccessible(meshFlags, p, 0.0f)) {
        // Clears the flags along with the direction. FollowPath then steps the path again, and if
        // that ends it, the blend stays empty.
        blend = SSteeringBlend();
        FollowPath(blend);
    }
}

void CSteeringAgent::GuardNavigation() {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    if (!owner || !mesh) return;
    const Vec3 p = owner->position;
    const float c = std::cos(-currentYaw), s = std::sin(-currentYaw);
    // Turns the local velocity into world axes: at yaw pi/2 the forward velocity (0, 1) becomes
    // (1, 0).
    const Vec2 w{velocity.x * c - velocity.y * s, velocity.y * c + velocity.x * s};
    // Where the body does not fit even now, a test with its full radius could hold the agent in
    // place, so only the bare line is tested.
    const float testRadius = mesh->IsPointAccessible(meshFlags, p, radius) ? radius : 0.0f;
    // Looks as far ahead as the velocity reaches in one second.
    if (mesh->IsSegmentWalkable(meshFlags, p, Vec3{p.x + w.x, p.y + w.y, p.z}, testRadius)) return;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    // Above 0.8 a half-length move is tried before stopping, so (0, 1) may go on as (0, 0.5).
    // Slower agents stop at once, and Update accelerates them again from zero.
    if (speed > 0.8f &&
        mesh->IsSegmentWalkable(meshFlags, p, Vec3{p.x + w.x * 0.5f, p.y + w.y * 0.5f, p.z}, testRadius)) {
        velocity.x *= 0.5f;
        velocity.y *= 0.5f;
    } else {
        velocity = Vec2{0.0f, 0.0f};
    }
}
