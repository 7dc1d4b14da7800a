// QPhysic's navigation placement: line and spot tests, safe positions, and the NPC placement queries.
#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "ai_triggers/AreaTrigger.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"
#include "world/script/ScriptPhysic.h"

namespace ScriptPlacementLocal {

// ELinetestFlags: the script's own bits; the rest go to the mesh's tests.
constexpr uint32_t kCreatures = 0x10000u;
// Skips the mesh tests altogether. If kCreatures is not set either, TestLocation accepts any
// point.
constexpr uint32_t kNoGeometry = 0x20000u;
// Only TestLine acts on this bit; TestLocation just strips it from the flags.
constexpr uint32_t kNoStartPointZ = 0x40000u;
// Masked out before flags go to the mesh, so a new script bit must be added here too, or the mesh
// would read it as one of its own.
constexpr uint32_t kScriptBits = kCreatures | kNoGeometry | kNoStartPointZ;

// IsOnNavgraph wants a node of the agent's graph this near.
constexpr float kNavgraphNodeRange = 400.0f;

// Used for both components of a diagonal, which makes its length sqrt(2 + 2) = 2.
constexpr float kSqrt2 = 1.4142135f;
// The safe-position directions in the order they are tried; the diagonals are 2 long.
const Vec2 kSafeDirections[8] = {{1.0f, 0.0f},     {-1.0f, 0.0f},     {0.0f, 1.0f},      {0.0f, -1.0f},
                                 {kSqrt2, kSqrt2}, {kSqrt2, -kSqrt2}, {-kSqrt2, kSqrt2}, {-kSqrt2, -kSqrt2}};

// Serves as the "not found" position, since a script gets only a Vec3 back; GetSafePositionFailed
// compares against the same values.
const Vec3 kFailed{FLT_MAX, FLT_MAX, FLT_MAX};

// radius < 0 with an agent id takes that agent's radius (0 for an id without agent).
float RadiusFor(float radius, int32_t agentId) {
    // With agentId -1 there is nobody to take a radius from, so a negative radius is returned
    // unchanged.
    if (radius >= 0.0f || agentId == -1) return radius;
    const CAgent* agent = FindAgentInWorld(agentId);
    return agent ? agent->radius : 0.0f;
}

// The path-finding data of an NPC creature's behaviour; null for every other agent.
const PathLib::CPathfindData* NPCData(CAgent* agent) {
    // The gate for all the NPC queries below. The returned pointer leads into the agent's own
    // movement behaviour, so it must not be kept beyond the call.
    if (!agent || !agent->movement || !agent->movement->IsNPC()) return nullptr;
    const CNPCMoveBehavior* npc = AsNPC(agent->movement);
    return npc ? &npc->steering : nullptr;
}

// A spot must pass all three: the circle lies on the mesh, no occluder covers it, and no agent
// stands in it. The -1 means no agent id is given, where TestLocation passes the caller's.
bool SafeCandidateFree(PathLib::CNavMesh& mesh, const Vec3& c, float radius) {
    return mesh.IsCircleOnMesh(c, radius) && mesh.occluderGrid.IsCircleFree(c, radius, 0) &&
           g_agentsManager.IsPositionFree(c, radius, -1);
}

// Takes nodes inside the trigger's box and outline.
class CTriggerAcceptor : public PathLib::CNodeAcceptor {
public:
    explicit CTriggerAcceptor(const CAreaTrigger& trigger) : m_trigger(trigger) {}
    // Refuses a null position before it asks the trigger.
    bool Accept(const Vec3* position) override { return position && m_trigger.ContainsPoint(*position); }

private:
    // Held by reference, so the trigger must outlive the acceptor; the one use keeps both within a
    // single call.
    const CAreaTrigger& m_trigger;
};

// out must stay a reference. Callers pass the query that fills out and out itself in one call, and
// the order in which arguments are evaluated is not fixed; the reference is read only in this
// body, after the query has run. By value, it could be copied before it is filled.
Vec3 ResultOr(bool found, const Vec3& out) { return found ? out : kFailed; }

}  // namespace ScriptPlacementLocal

// First settles the radius and the start height, then tests the mesh, then the creatures; the
// first failure ends it. A missing mesh fails the line unless kNoGeometry is set and the start
// height is not asked for.
bool QPhysic::TestLine(float x1, float y1, float z1, float x2, float y2, float z2, float radius, int32_t flags,
                       int32_t agentId) {
    using namespace ScriptPlacementLocal;
    const uint32_t bits = uint32_t(flags);
    radius = RadiusFor(radius, agentId);
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    Vec3 start{x1, y1, z1};
    const Vec3 end{x2, y2, z2};
    if (bits & kNoStartPointZ) {
        float height = 0.0f;
        // The upper limit of z1 + 1 allows for a start slightly below the ground: for z1 = 10
        // heights up to 11 are considered. This needs the mesh even when kNoGeometry is set, and
        // it replaces only the start's height, not the end's.
        if (!mesh || !mesh->GetHeightAt(x1, y1, -FLT_MAX, z1 + 1.0f, height)) return false;
        start.z = height;
    }
    if (!(bits & kNoGeometry) && (!mesh || !mesh->IsSegmentWalkable(bits & ~kScriptBits, start, end, radius)))
        return false;
    // Tests the start with its replaced height, so this step must follow the height look-up.
    if ((bits & kCreatures) && !g_agentsManager.IsSegmentFree(start, end, radius, agentId)) return false;
    return true;
}

bool QPhysic::TestLocation(float x, float y, float z, float radius, int32_t flags, int32_t agentId) {
    using namespace ScriptPlacementLocal;
    const uint32_t bits = uint32_t(flags);
    radius = RadiusFor(radius, agentId);
    const Vec3 p{x, y, z};
    // The last argument is all ones because a bare location has no key of its own; IsOnNavgraph
    // passes the behaviour's ignoreKey there.
    if (!(bits & kNoGeometry) && !PathLib::CPathfindManager::IsAccessible(p, radius, bits & ~kScriptBits, 0xFFFFFFFFu))
        return false;
    if ((bits & kCreatures) && !g_agentsManager.IsPositionFree(p, radius, agentId)) return false;
    return true;
}

// Puts the point on the mesh if it can, tries it there, then tries the directions of
// kSafeDirections ring by ring. The result is the first free spot in that order, not always the
// nearest: ring 2's diagonals, 4 away, come before ring 3's straight steps, 3 away.
Vec3 QPhysic::GetSafePosition(float x, float y, float z, float radius) {
    using namespace ScriptPlacementLocal;
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    if (!mesh) return kFailed;
    Vec3 point{x, y, z};
    bool noMesh = false;
    float height = 0.0f;
    // Prefers a height near the given one and otherwise takes one from below z + 1. If both fail
    // the given height stays, and noMesh changes how the candidates find theirs.
    if (mesh->GetHeightNear(point, height))
        point.z = height;
    else if (mesh->GetHeightAt(x, y, -FLT_MAX, z + 1.0f, height))
        point.z = height;
    else
        noMesh = true;
    if (SafeCandidateFree(*mesh, point, radius)) return point;
    for (int ring = 0; ring < 4; ++ring) {
        for (const Vec2& direction : kSafeDirections) {
            // From (10, 20), ring 2 with direction (1, 0) gives (12, 20), and the first diagonal
            // gives about (12.83, 22.83).
            Vec3 candidate{point.x + direction.x * float(ring), point.y + direction.y * float(ring), point.z};
            // A candidate with a triangle near it keeps the point's height; only the others need a
            // new one.
            if (mesh->FindTriangleNear(candidate) == PathLib::kNoTriangle) {
                if (noMesh) {
                    // With no height found here either, the candidate keeps the point's height and
                    // is left to the test below.
                    if (mesh->GetHeightAt(candidate.x, candidate.y, -FLT_MAX, candidate.z + 1.0f, height))
                        candidate.z = height;
                } else {
                    // Looks for the triangle along the way from the point, which lies on the mesh
                    // in this branch; when there is none the candidate is dropped, as it would
                    // have no height.
                    const uint16_t triangle = mesh->FindTriangleAlongSegment(point, Vec2{candidate.x, candidate.y});
                    if (triangle == PathLib::kNoTriangle) continue;
                    candidate.z = mesh->GetHeightOnTriangle(triangle, candidate.x, candidate.y);
                }
            }
            if (SafeCandidateFree(*mesh, candidate, radius)) return candidate;
        }
    }
    return kFailed;
}

bool QPhysic::GetSafePositionFailed(const Vec3& position) {
    using namespace ScriptPlacementLocal;
    // Exact comparison is right here, because kFailed is copied and never calculated with. All
    // three components must match.
    return position.x == FLT_MAX && position.y == FLT_MAX && position.z == FLT_MAX;
}

Vec3 QPhysic::GetAccessiblePointAroundPeremiter(CAgent* agent, int32_t targetId, float a, float b, float c) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    // The target is looked up only when data exists, so the one null test below covers both and
    // *data can be used after it.
    const CAgent* target = data ? FindAgentInWorld(targetId) : nullptr;
    if (!target) return kFailed;
    Vec3 out;
    return ResultOr(PathLib::CPathfindManager::GetAccessiblePointAroundPerimeter(agent->position, target->position,
                                                                                 *data, a, b, out, c),
                    out);
}

Vec3 QPhysic::GetRandomAccessiblePointNotVisibleFrom(CAgent* agent, float x, float y, float z, float a, float b) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data) return kFailed;
    Vec3 out;
    return ResultOr(PathLib::CPathfindManager::GetRandomAccessiblePointNotVisibleFrom(agent->position, Vec3{x, y, z},
                                                                                      *data, a, b, out),
                    out);
}

Vec3 QPhysic::GetRandomAccessiblePointInRange(CAgent* agent, float x, float y, float z, float range) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data) return kFailed;
    Vec3 out;
    // The null acceptor means no extra filter on the nodes; GetRandomAccessiblePointInTrigger
    // passes one in the same place.
    return ResultOr(PathLib::CPathfindManager::GetRandomAccessiblePointInRange(*data, agent->position, Vec3{x, y, z},
                                                                               range, out, nullptr),
                    out);
}

Vec3 QPhysic::GetRandomAccessiblePointInTrigger(CAgent* agent, CAreaTrigger* trigger) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data || !trigger) return kFailed;
    const Vec3 centre{(trigger->boxMin.x + trigger->boxMax.x) * 0.5f, (trigger->boxMin.y + trigger->boxMax.y) * 0.5f,
                      (trigger->boxMin.z + trigger->boxMax.z) * 0.5f};
    const float dx = trigger->boxMax.x - trigger->boxMin.x, dy = trigger->boxMax.y - trigger->boxMin.y;
    CTriggerAcceptor acceptor(*trigger);
    Vec3 out;
    // The radius is half the box's diagonal in x and y, so the circle around the centre covers the
    // whole box: 6 by 8 gives 0.5 * 10 = 5. The circle also reaches outside the box, and the
    // acceptor turns those nodes away. The acceptor must live until the query returns.
    return ResultOr(PathLib::CPathfindManager::GetRandomAccessiblePointInRange(
                        *data, agent->position, centre, 0.5f * std::sqrt(dx * dx + dy * dy), out, &acceptor),
                    out);
}

Vec3 QPhysic::GetClosestPathPoint(CAgent* agent, float a) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data) return kFailed;
    Vec3 out;
    return ResultOr(PathLib::CPathfindManager::GetClosestPathPoint(*data, agent->position, a, out), out);
}

Vec3 QPhysic::GetClosestAccessiblePosition(CAgent* agent, float x, float y, float z, float a) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data) return kFailed;
    Vec3 out;
    return ResultOr(
        PathLib::CPathfindManager::GetClosestAccessiblePosition(*data, Vec3{x, y, z}, agent->position, a, out, false),
        out);
}

Vec3 QPhysic::GetClosestAccessibleRandomizedPosition(CAgent* agent, float x, float y, float z, float a, float b,
                                                     float c) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data) return kFailed;
    Vec3 out;
    return ResultOr(PathLib::CPathfindManager::GetClosestAccessibleRandomizedPosition(*data, Vec3{x, y, z},
                                                                                      agent->position, a, b, c, out),
                    out);
}

// Two conditions: the agent's own spot is accessible with its own radius, mesh flags and ignore
// key, and a node of its graph is near enough.
bool QPhysic::IsOnNavgraph(CAgent* agent) {
    using namespace ScriptPlacementLocal;
    const PathLib::CPathfindData* data = NPCData(agent);
    if (!data ||
        !PathLib::CPathfindManager::IsAccessible(agent->position, data->radius, data->meshFlags, data->ignoreKey))
        return false;
    const PathLib::CNavGraph* graph = data->GetGraph();
    // A graph without a node tree, or with an empty one, counts as not being on it; the search
    // below starts from the root.
    if (!graph || !graph->nodeTree || !graph->nodeTree->root) return false;
    PathLib::CPathNode* nearest = nullptr;
    // The search works with squared distances, so the limit starts at 400 * 400 = 160000. nearest
    // stays null when no node lies within it, and that alone decides the answer.
    float bestSquared = kNavgraphNodeRange * kNavgraphNodeRange;
    PathLib::CNodeKdTree::FindNearest(graph->nodeTree->root, agent->position, nearest, bestSquared);
    return nearest != nullptr;
}
