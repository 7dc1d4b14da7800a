// PathLib::CPathfindManager: the agents' navigation queries - accessibility, nearest nodes, reachable and
// random points - and the forwarders to the mesh.
#include <cfloat>
#include <cmath>

#include "core/RandomGenerator.h"
#include "pathlib/PathfindData.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace PathfindQueriesLocal {

// Searches work with squares, so this enters FindNearestNode as 400.
constexpr float kNearestNodeRange = 20.0f;
// Size of the candidate array that GetRandomAccessiblePointNotVisibleFrom keeps on the stack, also
// handed to the tree walk as its limit.
constexpr uint32_t kHiddenCapacity = 514;
// The same bits go to the mesh as well; this one additionally switches on the creature hook.
constexpr uint32_t kCreatureCheck = 0x2;
constexpr float kTwoPi = 6.28318530717958647692f;

// The table of nudge directions, in the order they are tried from a random start.
constexpr float kNudgeDirections[8][2] = {{1, 0},
                                          {0, 1},
                                          {-1, 0},
                                          {0, -1},
                                          {0.70710677f, 0.70710677f},
                                          {-0.70710677f, 0.70710677f},
                                          {0.70710677f, -0.70710677f},
                                          {-0.70710677f, -0.70710677f}};

// Left squared to save the root, so limits compared with it must be squared too.
float DistanceSquared(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The agent's graph's node tree; null without graphs or nodes.
const CNodeKdTree::CTreeNode* TreeOf(const CPathfindData& agent) {
    CNavGraph* graph = agent.GetGraph();
    return graph && graph->nodeTree ? graph->nodeTree->root : nullptr;
}

// Each call takes one number from the engine's generator. Callers store draws in separate
// statements, which fixes their order; two calls inside one expression would not.
float Unit() { return float(CRandomGenerator::NextUnit()); }

}  // namespace PathfindQueriesLocal

bool CPathfindManager::IsAccessible(const Vec3& position, float radius, uint32_t meshFlags, uint32_t ignoreKey) {
    CNavMesh* mesh = GetNavMesh();
    // The mesh is asked first, and the hook only for positions the mesh accepts. A missing hook
    // counts as no creatures in the way.
    if (!mesh || !mesh->IsPointAccessible(meshFlags, position, radius)) return false;
    if (!(meshFlags & PathfindQueriesLocal::kCreatureCheck)) return true;
    CCreatureCollisions* creatures = GetCreatureCollisions();
    return !creatures || creatures->IsPositionFree(&position, radius, ignoreKey);
}

bool CPathfindManager::IsSegmentWalkable(const Vec3& from, const Vec3& to, float radius, uint32_t meshFlags,
                                         uint32_t ignoreKey) {
    CNavMesh* mesh = GetNavMesh();
    // Same order as IsAccessible: mesh first, then the hook if the flag asks for it.
    if (!mesh || !mesh->IsSegmentWalkable(meshFlags, from, to, radius)) return false;
    if (!(meshFlags & PathfindQueriesLocal::kCreatureCheck)) return true;
    CCreatureCollisions* creatures = GetCreatureCollisions();
    return !creatures || creatures->IsSegmentFree(&from, &to, radius, ignoreKey);
}

// Being on the mesh is not enough: a node with the agent's flags must also be within 20 on a
// walkable line.
bool CPathfindManager::IsOnNavGraph(const Vec3& position, const CPathfindData& agent) {
    return IsAccessible(position, agent.radius, agent.meshFlags, agent.ignoreKey) &&
           FindNearestNode(agent, position, kAnyComponent) != nullptr;
}

CPathNode* CPathfindManager::FindNearestNode(const CPathfindData& agent, const Vec3& position, int16_t component) {
    using namespace PathfindQueriesLocal;
    const CNodeKdTree::CTreeNode* root = TreeOf(agent);
    if (!root) return nullptr;
    CNodeKdTree::CWalkQuery query;
    query.mesh = GetNavMesh();
    query.origin = &position;
    query.requiredFlags = agent.requiredFlags;
    query.forbiddenFlags = agent.forbiddenFlags;
    query.walkFlags = agent.meshFlags;
    query.radius = agent.radius;
    query.component = component;
    CPathNode* best = nullptr;
    // Start value and limit in one: the search may only replace it with something nearer than 20,
    // and best stays null when nothing qualifies.
    float bestSquared = kNearestNodeRange * kNearestNodeRange;
    // Component 0 is treated like kAnyComponent, because labelled components begin at 1.
    if (component >= 1)
        CNodeKdTree::FindNearestWalkableInComponent(root, position, best, bestSquared, query);
    else
        CNodeKdTree::FindNearestWalkable(root, position, best, bestSquared, query);
    return best;
}

CPathNode* CPathfindManager::FindNearestNodeInComponent(const CPathfindData& agent, const Vec3& position,
                                                        float maxDistance, int16_t component) {
    const CNodeKdTree::CTreeNode* root = PathfindQueriesLocal::TreeOf(agent);
    if (!root) return nullptr;
    CPathNode* best = nullptr;
    // A negative distance means no limit; 5 becomes 25. Unlike FindNearestNode this passes neither
    // agent flags nor a walk test, so callers that need a point near the target go on with WalkIn
    // from the node.
    float bestSquared = maxDistance >= 0.0f ? maxDistance * maxDistance : FLT_MAX;
    CNodeKdTree::FindNearestInComponent(root, position, best, bestSquared, component);
    return best;
}

bool CPathfindManager::GetClosestPathPoint(const CPathfindData& agent, const Vec3& position, float maxDistance,
                                           Vec3& out) {
    const CNodeKdTree::CTreeNode* root = PathfindQueriesLocal::TreeOf(agent);
    if (!root) return false;
    CPathNode* best = nullptr;
    float bestSquared = maxDistance * maxDistance;
    // Takes the nearest node whatever its component or flags; the agent only selects the graph.
    CNodeKdTree::FindNearest(root, position, best, bestSquared);
    if (!best) return false;
    out = best->position;
    return true;
}

Vec3 CPathfindManager::WalkIn(const CPathfindData& agent, const Vec3& base, Vec3 reachable, Vec3 wanted,
                              float thresholdSquared, uint32_t extraMeshFlags) {
    CNavMesh* mesh = GetNavMesh();
    if (!mesh) return reachable;
    // With base and reachable at x = 0, wanted at 4 and a wall at 2.6, threshold 0.25: 2 passes, 3
    // fails, 2.5 passes. The gap is then 0.5, whose square is no longer above the threshold, and
    // 2.5 is returned. The original wanted point is not tested itself, so callers that need it
    // exactly must test it first.
    while (PathfindQueriesLocal::DistanceSquared(wanted, reachable) > thresholdSquared) {
        const Vec3 middle{(reachable.x + wanted.x) * 0.5f, (reachable.y + wanted.y) * 0.5f,
                          (reachable.z + wanted.z) * 0.5f};
        // Halves stop changing once the ends are neighbouring floats: the point reached is then final.
        if ((middle.x == reachable.x && middle.y == reachable.y && middle.z == reachable.z) ||
            (middle.x == wanted.x && middle.y == wanted.y && middle.z == wanted.z))
            break;
        // The walk is tested from base, not from the last point reached, so the result can be
        // walked to in one straight line from base.
        if (mesh->IsSegmentWalkable(agent.meshFlags | extraMeshFlags, base, middle, agent.radius))
            reachable = middle;
        else
            wanted = middle;
    }
    return reachable;
}

// Three stages: the direct line, then the component around the start, then a node of that
// component near the target from which WalkIn goes as close as it can.
bool CPathfindManager::FindReachablePoint(const CPathfindData& agent, const Vec3& from, const Vec3& to,
                                          float maxDistance, Vec3* out) {
    CNavMesh* mesh = GetNavMesh();
    if (!mesh) return false;
    if (IsSegmentWalkable(from, to, agent.radius, agent.meshFlags, agent.ignoreKey)) {
        if (out) *out = to;
        return true;
    }
    // The start must be accessible on the mesh before its nearest node says anything about where
    // the agent can go.
    if (!mesh->IsPointAccessible(agent.meshFlags, from, agent.radius)) return false;
    CPathNode* start = FindNearestNode(agent, from, kAnyComponent);
    if (!start) return false;
    const int16_t component = start->component;
    CPathNode* node = nullptr;
    // The limited search needs both a distance and a labelled component; without either, the
    // ordinary search within 20 of the target is used.
    if (maxDistance >= 0.0f && component >= 1) {
        CNodeKdTree::CReachQuery query;
        query.mesh = mesh;
        query.component = component;
        query.origin = &to;
        query.reach = maxDistance;
        query.near = maxDistance * maxDistance;
        query.agent = &agent;
        // Nodes may lie up to 10 farther out than the allowed distance, since walking in from them
        // can still end within it. For maxDistance 2 the reach is 2, near is 4 and the search
        // starts at 144.
        float bestSquared = (maxDistance + 10.0f) * (maxDistance + 10.0f);
        CNodeKdTree::FindNearestReaching(PathfindQueriesLocal::TreeOf(agent), to, node, bestSquared, query);
    } else {
        node = FindNearestNode(agent, to, component);
    }
    if (!node) return false;
    // A null out asks only whether the target can be approached, as UpdateGoal does, and saves the
    // bisection.
    if (out) *out = WalkIn(agent, node->position, node->position, to, 0.25f);
    return true;
}

float CPathfindManager::CheckTargetReachable(const CPathfindData& agent, const Vec3& from, const Vec3& target,
                                             float maxDistance) {
    Vec3 out;
    if (!FindReachablePoint(agent, from, target, maxDistance, &out)) return -1.0f;
    // Height is ignored, so a point straight above or below the target counts as arrived.
    // Otherwise the result is the flat distance: a miss of 3 in x and 4 in y gives 5.
    if (out.x == target.x && out.y == target.y) return 0.0f;
    const float dx = out.x - target.x, dy = out.y - target.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool CPathfindManager::GetClosestAccessiblePosition(const CPathfindData& agent, const Vec3& target,
                                                    const Vec3& reference, float maxDistance, Vec3& out,
                                                    bool nodeOnly) {
    // The reference decides the component and the target only the place, so the answer lies where
    // something standing at the reference can go.
    CPathNode* first = FindNearestNode(agent, reference, kAnyComponent);
    if (!first) return false;
    CPathNode* second = FindNearestNodeInComponent(agent, target, maxDistance, first->component);
    if (!second) return false;
    // With nodeOnly the node itself is returned, which the randomized variant needs as the base
    // for its nudges.
    out = nodeOnly ? second->position : WalkIn(agent, second->position, second->position, target, 0.25f);
    return true;
}

bool CPathfindManager::GetClosestAccessibleRandomizedPosition(const CPathfindData& agent, const Vec3& target,
                                                              const Vec3& reference, float maxDistance,
                                                              float randomScale, float nudge, Vec3& out) {
    using namespace PathfindQueriesLocal;
    Vec3 wanted = target;
    // The shift grows with the distance to the reference. At distance 10, scale 0.4 and u1 = 0.5,
    // r is 2; u2 = 0.25 is a quarter turn, which moves the target by -2 in x. Without a scale no
    // numbers are drawn.
    if (randomScale > 0.0f) {
        const float u1 = Unit();
        const float u2 = Unit();
        const float angle = u2 * kTwoPi;
        const float dx = target.x - reference.x, dy = target.y - reference.y;
        const float r = std::sqrt(dx * dx + dy * dy) * u1 * randomScale;
        wanted = Vec3{target.x - r * std::sin(angle), target.y + r * std::cos(angle), target.z};
    }
    // Written as a negated comparison so that a NaN also takes the path without nudging.
    if (!(nudge > 0.0f)) return GetClosestAccessiblePosition(agent, wanted, reference, maxDistance, out, false);
    if (!GetClosestAccessiblePosition(agent, wanted, reference, maxDistance, out, true)) return false;
    const Vec3 node = out;
    // A random first direction, then the rest of the table in order with wrap-around: starting at
    // 6 the tries are 6, 7, 0, 1 and so on. Each candidate lies one unit from the node.
    const int32_t first = CRandomGenerator::RandomInt(0, 7);
    CNavMesh* mesh = GetNavMesh();
    CCreatureCollisions* creatures = GetCreatureCollisions();
    for (int32_t k = 0; k < 8; ++k) {
        const float* direction = kNudgeDirections[(first + k) % 8];
        const Vec3 candidate{node.x + direction[0], node.y + direction[1], node.z};
        if (!mesh->IsSegmentWalkable(agent.meshFlags, node, candidate, agent.radius)) continue;
        if ((agent.meshFlags & kCreatureCheck) && creatures &&
            !creatures->IsSegmentFree(&node, &candidate, agent.radius, agent.ignoreKey))
            continue;
        out = candidate;
        return true;
    }
    // All eight directions were blocked; out still holds the node found above, which is a valid
    // answer.
    return true;
}

bool CPathfindManager::GetRandomAccessiblePointInRange(const CPathfindData& agent, const Vec3& agentPosition,
                                                       const Vec3& centre, float range, Vec3& out,
                                                       CNodeAcceptor* acceptor) {
    using namespace PathfindQueriesLocal;
    if (!IsAccessible(agentPosition, agent.radius, agent.meshFlags, 0xFFFFFFFFu)) return false;
    CPathNode* start = FindNearestNode(agent, agentPosition, kAnyComponent);
    if (!start) return false;
    // Drawn only after the start checks, so a call that fails there leaves the generator's
    // sequence untouched. Angle comes first, then distance.
    const float u1 = Unit();
    const float u2 = Unit();
    const float angle = u1 * kTwoPi;
    // The distance is uniform along the radius, so targets gather toward the centre. With range
    // 10, u1 = 0.25 and u2 = 0.5 the target is 5 from the centre in +y.
    const float r = u2 * range;
    const Vec3 target{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle), 0.0f};
    CNodeKdTree::CRangeQuery query;
    query.centreX = centre.x;
    query.centreY = centre.y;
    // The query wants the square, so range 10 goes in as 100.
    query.range = range * range;
    query.component = start->component;
    query.acceptor = acceptor;
    CPathNode* best = nullptr;
    float bestSquared = range * range;
    if (acceptor)
        CNodeKdTree::FindNearestInRangeWithAcceptor(TreeOf(agent), target, best, bestSquared, query);
    else
        CNodeKdTree::FindNearestInRange(TreeOf(agent), target, best, bestSquared, query);
    if (!best) return false;
    out = best->position;
    return true;
}

bool CPathfindManager::GetRandomAccessiblePointNotVisibleFrom(const Vec3& agentPosition, const Vec3& viewpoint,
                                                              const CPathfindData& agent, float minDistance,
                                                              float maxDistance, Vec3& out) {
    using namespace PathfindQueriesLocal;
    if (!IsAccessible(agentPosition, agent.radius, agent.meshFlags, 0xFFFFFFFFu)) return false;
    // The component is taken at the viewpoint, not at the agent, whose own position was only
    // checked for accessibility.
    CPathNode* start = FindNearestNode(agent, viewpoint, kAnyComponent);
    if (!start) return false;
    CPathNode* candidates[kHiddenCapacity];
    CNodeKdTree::CHiddenQuery query;
    query.mesh = GetNavMesh();
    query.component = start->component;
    query.centre = viewpoint;
    // The agent's position reflected through the viewpoint: agent at x = 1 and viewpoint at 4 give
    // 7, the far side as seen from the agent.
    query.mirror =
        Vec3{2 * viewpoint.x - agentPosition.x, 2 * viewpoint.y - agentPosition.y, 2 * viewpoint.z - agentPosition.z};
    query.inner = minDistance * minDistance;
    query.outer = maxDistance * maxDistance;
    query.capacity = kHiddenCapacity;
    query.nodes = candidates;
    // Lowest corner first, then the highest: a cube around the viewpoint that encloses the outer
    // distance and lets the tree walk skip the rest.
    const float box[6] = {viewpoint.x - maxDistance, viewpoint.y - maxDistance, viewpoint.z - maxDistance,
                          viewpoint.x + maxDistance, viewpoint.y + maxDistance, viewpoint.z + maxDistance};
    CNodeKdTree::CollectHiddenNodes(TreeOf(agent), box, query);
    // Returns before the draw, which would otherwise be given the empty range 0 to -1.
    if (query.count == 0) return false;
    out = candidates[CRandomGenerator::RandomInt(0, int32_t(query.count) - 1)]->position;
    return true;
}

// Turns the direction from centre to agent by the same angle both ways, which gives two points on
// the circle. It takes one with a nearby node if it can, else the closest approach to either.
bool CPathfindManager::GetAccessiblePointAroundPerimeter(const Vec3& agentPosition, const Vec3& centre,
                                                         const CPathfindData& agent, float spacing, float radius,
                                                         Vec3& out, float searchDistance) {
    using namespace PathfindQueriesLocal;
    if (!IsAccessible(agentPosition, agent.radius, agent.meshFlags, 0xFFFFFFFFu)) return false;
    CPathNode* start = FindNearestNode(agent, agentPosition, kAnyComponent);
    if (!start) return false;
    const int16_t component = start->component;
    const float length = std::sqrt(DistanceSquared(agentPosition, centre));
    // No points spaced that far apart lie on a circle that small; nor is there a direction from the centre.
    if (radius > 2.0f * spacing || !(spacing > 0.0f) || !(length > 0.0f)) return false;
    // The vector from the centre to the agent, scaled to the radius. The check above keeps the
    // length from being zero.
    const float ux = (agentPosition.x - centre.x) * radius / length,
                uy = (agentPosition.y - centre.y) * radius / length;
    // The sine of half the turning angle; the next lines get the full angle's cosine and sine from
    // it. Radius 2 and spacing 2 give 0.5, hence cosine 0.5 and sine 0.866, a turn of 60 degrees.
    // The check above keeps it at 1 or less, so the root is real.
    const float o = radius / (2.0f * spacing);
    const float cosine = 1.0f - 2.0f * o * o;
    const float sine = 2.0f * o * std::sqrt(1.0f - o * o);
    // Turned counter-clockwise, and p2 clockwise. For the 60 degree case with the agent straight
    // along +x, they are (1, 1.732) and (1, -1.732) from the centre.
    const Vec3 p1{centre.x + ux * cosine - uy * sine, centre.y + ux * sine + uy * cosine, centre.z};
    const Vec3 p2{centre.x + ux * cosine + uy * sine, centre.y - ux * sine + uy * cosine, centre.z};
    // Decides which side is tried first, so agents do not all favour the same one.
    const bool firstIsP1 = (CRandomGenerator::NextUInt32() & 1) != 0;
    CNavMesh* mesh = GetNavMesh();
    for (const Vec3& p : {firstIsP1 ? p1 : p2, firstIsP1 ? p2 : p1}) {
        // A node here has a walkable line from p and belongs to the agent's component, so the
        // exact point can be used and only its height is still to be found.
        CPathNode* node = FindNearestNode(agent, p, component);
        if (!node) continue;
        float z = p.z;
        mesh->GetHeightAlongSegment(node->position, Vec2{p.x, p.y}, z);
        out = Vec3{p.x, p.y, z};
        return true;
    }
    // Neither point has such a node, so both are approached from the nearest node of the component
    // and the smaller miss wins. FLT_MAX marks a side without a node, and it loses against a side
    // that has one.
    Vec3 o1, o2;
    const float m1 = ApproachPoint(p1, agent, component, searchDistance, o1);
    const float m2 = ApproachPoint(p2, agent, component, searchDistance, o2);
    if (m1 == FLT_MAX && m2 == FLT_MAX) return false;
    out = m2 > m1 ? o1 : o2;
    return true;
}

float CPathfindManager::ApproachPoint(const Vec3& point, const CPathfindData& agent, int16_t component,
                                      float searchDistance, Vec3& out) {
    CPathNode* node = FindNearestNodeInComponent(agent, point, searchDistance, component);
    if (!node) return FLT_MAX;
    // A coarse walk: it stops within 4 (16 squared) of the farthest point known. When the node is
    // already that close to the point, the node itself is the result.
    out = WalkIn(agent, node->position, node->position, point, 16.0f);
    return PathfindQueriesLocal::DistanceSquared(out, point);
}

Vec3 CPathfindManager::GetRandomNodePosition() {
    CNavMesh* mesh = GetNavMesh();
    if (!mesh || mesh->graphCount == 0) return Vec3{0.0f, 0.0f, 0.0f};
    // Uses the graph with the highest index; the test above keeps graphCount - 1 from wrapping.
    CNavGraph* graph = mesh->GetGraph(mesh->graphCount - 1);
    if (!graph || graph->nodes.Count() == 0) return Vec3{0.0f, 0.0f, 0.0f};
    // Node ids are taken to run from 0 to the count minus 1, the bounds of the draw. An id without
    // a node gives the origin too.
    CPathNode* node = graph->GetNodeById(uint32_t(CRandomGenerator::RandomInt(0, int32_t(graph->nodes.Count()) - 1)));
    return node ? node->position : Vec3{0.0f, 0.0f, 0.0f};
}

// Without a mesh the answer is FLT_MAX and out is left untouched, so test the result before using
// the point.
float CPathfindManager::FindClosestPoint(const CPathfindData& agent, const Vec3& point, Vec3& out) {
    CNavMesh* mesh = GetNavMesh();
    return mesh ? mesh->FindClosestPoint(agent.meshFlags, point, agent.radius, out) : FLT_MAX;
}

bool CPathfindManager::IsPointAccessible(const CPathfindData& agent, const Vec3& point) {
    CNavMesh* mesh = GetNavMesh();
    // Mesh only: unlike IsAccessible, the creature hook is not consulted even when the agent's
    // flags ask for it.
    return mesh && mesh->IsPointAccessible(agent.meshFlags, point, agent.radius);
}

bool CPathfindManager::IsSegmentWalkable(const CPathfindData& agent, const Vec3& from, const Vec3& to,
                                         bool endOnSurface) {
    CNavMesh* mesh = GetNavMesh();
    // The extra bit is added to a local copy, so the agent's own flags stay as they are. This
    // overload also leaves out the creature hook.
    const uint32_t flags = agent.meshFlags | (endOnSurface ? 0u : CNavMesh::kSegmentIgnoreEnd);
    return mesh && mesh->IsSegmentWalkable(flags, from, to, agent.radius);
}

uint32_t CPathfindManager::SpawnMetaConnection(const Vec3& a, const Vec3& b, int32_t linkKind, uint32_t graphMask) {
    CNavMesh* mesh = GetNavMesh();
    // Without a mesh 0 is returned in place of an id.
    return mesh ? mesh->SpawnMetaConnection(a, b, linkKind, graphMask) : 0;
}

void CPathfindManager::DestroyMetaConnection(uint32_t id) {
    if (CNavMesh* mesh = GetNavMesh()) mesh->DestroyMetaConnection(id);
}

}  // namespace PathLib
