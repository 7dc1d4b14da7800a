// The agents manager's NPC walks for steering: NPCs near a point, and the nearest NPC blocking a move.
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsManager.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "core/PlaneGeometry.h"

// Gives steering its two views of nearby NPCs: those standing around a point, handed one by one to
// a callback, and the nearest one that stands in the way of a move. Both walk the x-sorted
// proximity list from a binary-searched start and stop at the first agent past the window. The
// callback runs in the middle of the walk, so it must not add, remove or reorder list entries; the
// blocker walk writes its result into the search record instead.
void CAgentsManager::ForEachNPCInRange(const Vec3& p, float range, const CAgent* querier, NPCVisitor visit,
                                       void* context) const {
    const float reach = range + 5.0f;
    const int32_t querierId = querier ? querier->id : -1;
    for (uint32_t i = LowerBoundAgentByX(p.x - reach); i < proximityList.Count(); ++i) {
        CAgent* agent = proximityList[i];
        if (agent->position.x > p.x + reach) break;
        if (!agent->movement || !agent->movement->IsNPC() || agent->id == querierId) continue;
        const Vec3& a = agent->position;
        if (a.y < p.y - reach || a.y > p.y + reach || a.z < p.z - 0.5f || a.z > p.z + 2.5f) continue;
        const float dx = a.x - p.x, dy = a.y - p.y;
        const float limit = agent->radius + range;
        if (dx * dx + dy * dy <= limit * limit) visit(context, agent);
    }
}

void CAgentsManager::ForEachNPCNear(const Vec3& p, const CAgent* querier, NPCVisitor visit, void* context) const {
    ForEachNPCInRange(p, 4.0f, querier, visit, context);
}

// Keeps the nearest blocker by distance from the owner, and the caller must preset bestDistanceSq,
// since only a strictly smaller distance replaces it. The box is used as given, with no margin
// added for radii.
void CAgentsManager::FindBlockingNPC(SBlockerSearch& search, const Vec3& boxMin, const Vec3& boxMax) const {
    const int32_t ownerId = search.owner ? search.owner->id : -1;
    const float ownerRadius = search.owner ? search.owner->radius : 0.0f;
    const Vec2 along{search.to.x - search.from.x, search.to.y - search.from.y};
    for (uint32_t i = LowerBoundAgentByX(boxMin.x); i < proximityList.Count(); ++i) {
        CAgent* agent = proximityList[i];
        const Vec3& a = agent->position;
        if (a.x > boxMax.x) break;
        if (!agent->movement || !agent->movement->IsNPC() || agent->id == ownerId) continue;
        const float z = a.z + agent->collisionVerticalOffset;
        if (a.y < boxMin.y || a.y > boxMax.y || z < boxMin.z || z > boxMax.z) continue;
        const Vec2 at{a.x, a.y};
        if (PointSegmentDistance2D(search.from, search.to, at) >= ownerRadius + agent->radius) continue;
        const Vec3 o = search.owner ? search.owner->position : Vec3{search.from.x, search.from.y, 0.0f};
        const float dx = a.x - o.x, dy = a.y - o.y;
        const float distanceSq = dx * dx + dy * dy;
        if (distanceSq >= search.bestDistanceSq) continue;
        // Its movement in the world: standing still, or coming against the move, it blocks.
        const CCreatureMoveBehavior* creature = AsCreature(agent->movement);
        const Vec3 local = creature ? creature->controlState : Vec3{0.0f, 0.0f, 0.0f};
        const Vec3 f = RotateToWorld(agent->rotation, local);
        const bool standing = std::fabs(f.x) < 1e-7f && std::fabs(f.y) < 1e-7f;
        // A negative dot product means coming against the move: along (1, 0), a movement of (-1,
        // 0) gives -1 and blocks, while (0, 1) gives 0 and is passed over.
        if (!standing && f.x * along.x + f.y * along.y >= 0.0f) continue;
        search.bestDistanceSq = distanceSq;
        search.best = agent;
        search.bestDirection = Vec2{f.x, f.y};
    }
}
