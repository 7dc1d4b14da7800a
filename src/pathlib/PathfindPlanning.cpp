// PathLib::CPathfindData: planning a path through the graph, smoothing it, patching it when the goal moves,
// and following it.
#include <cfloat>

#include "pathlib/PathfindData.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/CustomLink.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace PathfindPlanningLocal {

// A path of two points has no middle point to drop.
constexpr uint32_t kSmoothMinPoints = 3;
// Longer paths are left as planned, which bounds the number of walk tests in SmoothPath.
constexpr uint32_t kSmoothMaxPoints = 512;
constexpr float kReachedSquared = 0.01f;  // a path point within 0.1 in x and y is reached

// Asks the mesh directly, without the ignoreKey and creature hook that
// CPathfindManager::IsSegmentWalkable adds. Without a mesh nothing is walkable.
bool Walkable(const CPathfindData& data, const Vec3& from, const Vec3& to) {
    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    return mesh && mesh->IsSegmentWalkable(data.meshFlags, from, to, data.radius);
}

// The flags are a parameter because UpdateGoal tests with 0 while PlanPath uses the agent's own.
bool Accessible(const CPathfindData& data, const Vec3& point, uint32_t flags) {
    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    return mesh && mesh->IsPointAccessible(flags, point, data.radius);
}

bool SetPath(TDynArray<Vec3>& path, std::initializer_list<Vec3> points) {
    if (!path.Resize(uint32_t(points.size()))) return false;
    uint32_t i = 0;
    for (const Vec3& p : points) path[i++] = p;
    return true;
}

}  // namespace PathfindPlanningLocal

// Tries the straight line first, then ties start and goal to nodes of one component, searches the
// graph between them and wraps the nodes in the two end points. Link costs and custom links are
// handled last, once the path is known.
bool CPathfindData::PlanPath() {
    using namespace PathfindPlanningLocal;
    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    if (!mesh) return false;
    if (Walkable(*this, start, goal)) return SetPath(path, {start, goal});
    if (!Accessible(*this, start, meshFlags)) return false;
    CPathNode* startNode = CPathfindManager::FindNearestNode(*this, start, CPathfindManager::kAnyComponent);
    if (!startNode) {
        OnNoStartNode();
        return false;
    }
    // The goal's node is looked for in the start's component, since a node elsewhere could not be
    // reached. A value below 1 sets no such condition in FindNearestNode.
    const int16_t component = startNode->component;

    CPathNode* goalNode = nullptr;
    Vec3 goalPoint = goal;
    if (Accessible(*this, goal, meshFlags)) {
        goalNode = CPathfindManager::FindNearestNode(*this, goal, component);
    } else {
        if (!(planFlags & PLAN_ALLOW_GOAL_ADJUST)) return false;
        // The smaller of the limit and radius + 1.5 is used. With radius 0.5, a limit of 1 gives 1
        // and a limit of 5 gives 2; without the limit flag -1 is passed on.
        const float limit = (planFlags & PLAN_LIMIT_GOAL_ADJUST) ? maxGoalAdjust : -1.0f;
        const float searchDistance = limit < radius + 1.5f ? limit : radius + 1.5f;
        Vec3 adjusted;
        if (mesh->MakePointAccessible(meshFlags, goal, radius, searchDistance, adjusted)) {
            // Goal node, goal point and flag change together, only when the moved point also has a
            // node. Otherwise goalNode stays null and the fallback below takes over.
            if (CPathNode* node = CPathfindManager::FindNearestNode(*this, adjusted, component)) {
                goalNode = node;
                goalPoint = adjusted;
                planFlags |= PLAN_GOAL_ADJUSTED;
            }
        }
    }
    if (!goalNode) {
        // The fallback matches the component number exactly, so it needs a labelled one (1 or
        // more).
        if (!(planFlags & PLAN_ALLOW_GOAL_ADJUST) || component < 1) return false;
        const float limit = (planFlags & PLAN_LIMIT_GOAL_ADJUST) ? maxGoalAdjust : -1.0f;
        goalNode = CPathfindManager::FindNearestNodeInComponent(*this, goal, limit, component);
        if (!goalNode) return false;
        // Walks from the node toward the real goal and stops once the remaining step is 0.5 or
        // less (0.25 squared).
        goalPoint = CPathfindManager::WalkIn(*this, goalNode->position, goalNode->position, goal, 0.25f);
        planFlags |= PLAN_GOAL_ADJUSTED;
    }

    CNavGraph* graph = GetGraph();
    if (!graph || !graph->search) return false;
    CPathRequest request;
    request.start = startNode;
    request.requiredFlags = requiredFlags;
    request.forbiddenFlags = forbiddenFlags;
    request.goal = goalNode;
    request.goalPosition = goalPoint;
    if (!graph->FindPath(*graph->search, request)) return false;

    const uint32_t n = request.path.Count();
    // Two extra places hold the start and the goal point: three nodes make a path of five points.
    if (!path.Resize(n + 2)) return false;
    path[0] = start;
    bool customSeen = false;
    for (uint32_t i = 0; i < n; ++i) {
        path[i + 1] = request.path[i]->position;
        customSeen = customSeen || (request.path[i]->flags & GRAPH_ELEMENT_CUSTOM);
    }
    path[n + 1] = goalPoint;

    if ((weight != 0.0f || customSeen) && n > 0) {
        // One entry per link between neighbouring nodes, so n - 1; the n > 0 test keeps that from
        // wrapping. Ids are also recorded for a path with custom nodes when the weight is zero.
        if (!reservedLinks.Resize(n - 1)) return false;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            CPathLink* link = request.path[i]->FindLinkTo(request.path[i + 1]);
            reservedLinks[i] = link ? link->id : 0xFFFFFFFFu;
            // The surcharge grows with the link's length: weight 2 on a link of length 3 adds 6. A
            // missing link keeps its place in the list with the id 0xFFFFFFFF.
            if (link && weight != 0.0f) link->extraCost += weight * link->length;
        }
    }
    if (customSeen && n > 1) {
        bool enteredFirst = false;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            // Both ends must be custom nodes before the link between them is looked up as a custom
            // link.
            if (!(request.path[i]->flags & GRAPH_ELEMENT_CUSTOM) ||
                !(request.path[i + 1]->flags & GRAPH_ELEMENT_CUSTOM))
                continue;
            CCustomLink* custom = CCustomLink::FromLink(request.path[i]->FindLinkTo(request.path[i + 1]));
            if (!custom) continue;
            custom->OnPlanned(*this);
            if (i == 0) {
                // The agent enters it at once.
                custom->OnEntered(*this);
                enteredFirst = true;
            } else {
                // The agent gets there later, so position and id are remembered for
                // OnPathPointReached to recognise.
                customLinkPosition = request.path[i]->position;
                customLinkId = custom->id;
            }
        }
        // With the flag clear GetSteeringTarget no longer calls OnPathPointReached, so the link
        // just entered is not entered again.
        if (enteredFirst) planFlags &= ~uint32_t(PLAN_CUSTOM_LINK_PENDING);
    }
    return true;
}

void CPathfindData::SmoothPath() {
    using namespace PathfindPlanningLocal;
    const uint32_t count = path.Count();
    if (count < kSmoothMinPoints || count > kSmoothMaxPoints) return;
    TDynArray<Vec3> kept;
    if (!kept.Add(path[0])) return;
    // Greedy shortening: from each kept point, doubling steps and then a bisection look for a far
    // point that can be walked to directly. With ten points and b at 1, indices 2 and 4 pass and 8
    // fails; then 6 passes and 7 fails, so index 6 is kept next.
    uint32_t b = 1;  // 1-based place of the last kept point
    while (b < count) {
        const Vec3 anchor = kept[kept.Count() - 1];
        const uint32_t remaining = count - b;
        // The next point counts as reachable without a test, so each round moves at least one
        // point on and the loop ends.
        uint32_t lo = 1, e = 2, hi;
        bool failed = false;
        while (e <= remaining) {
            if (!Walkable(*this, anchor, path[b - 1 + e])) {
                failed = true;
                break;
            }
            lo = e;
            e *= 2;
        }
        // Without a failure the bound is one past the end, so that the bisection can still test
        // the last point.
        hi = failed ? e : remaining + 1;
        while (hi - lo > 1) {
            const uint32_t mid = (lo + hi) / 2;
            if (Walkable(*this, anchor, path[b - 1 + mid]))
                lo = mid;
            else
                hi = mid;
        }
        b += lo;
        if (!kept.Add(path[b - 1])) return;
    }
    // The path is overwritten only after the kept list is complete; running out of memory earlier
    // leaves it as it was.
    if (!path.Resize(kept.Count())) return;
    for (uint32_t i = 0; i < kept.Count(); ++i) path[i] = kept[i];
}

// Patches the existing path for a moved goal instead of searching again. False means it could not
// be patched.
bool CPathfindData::UpdateGoal() {
    using namespace PathfindPlanningLocal;
    if (Walkable(*this, start, goal)) {
        // The straight line uses no graph links, so the reservations of the old path are given
        // back.
        ReleaseLinkReservations();
        pathIndex = 0;
        return SetPath(path, {start, goal});
    }
    if (planFlags & PLAN_KEEP_PATH_ON_GOAL_MOVE) return true;
    const uint32_t count = path.Count();
    if (count == 0) return false;
    const Vec3 last = path[count - 1];
    Vec3 g = goal;
    if (!Walkable(*this, last, goal)) {
        if (!(planFlags & PLAN_GOAL_ADJUSTED)) return false;
        // A path that ended at a substitute point is given up when the new goal can be reached
        // properly; otherwise its end is only moved closer to the goal.
        if (Accessible(*this, goal, 0) && CPathfindManager::FindReachablePoint(*this, start, goal, -1.0f, nullptr))
            return false;
        g = CPathfindManager::WalkIn(*this, last, last, goal, 0.16f);
    }
    // Walks back over points made needless by the new goal, but not past the one being followed.
    // With five points and pathIndex 1, if 3 and 2 see the goal and 1 does not, j ends at 2 and
    // the path becomes 0, 1, 2, goal.
    uint32_t j = count - 1;
    while (j > pathIndex && Walkable(*this, path[j - 1], g)) --j;
    if (j == count - 1) return path.Add(g);
    path[j + 1] = g;
    return path.Resize(j + 2);
}

bool CPathfindData::GetSteeringTarget(const Vec3& position, Vec3& target) {
    using namespace PathfindPlanningLocal;
    // Set first, so every early return leaves the agent a target that means standing still.
    target = position;
    const uint32_t count = path.Count();
    if (count == 0 || pathIndex >= count) return false;
    Vec3 p = path[pathIndex];
    // Skips points already reached, measured in x and y only, so a height difference cannot hold
    // the agent at a point.
    for (;;) {
        const float dx = p.x - position.x, dy = p.y - position.y;
        if (dx * dx + dy * dy > kReachedSquared) break;
        if (pathIndex + 1 >= count) {
            target = p;
            OnPathFinished();
            return true;
        }
        ++pathIndex;
        if (planFlags & PLAN_CUSTOM_LINK_PENDING) OnPathPointReached(pathIndex);
        p = path[pathIndex];
    }

    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    uint32_t i = pathIndex;
    if (!Walkable(*this, position, p)) {
        if (!mesh || !mesh->tree ||
            mesh->tree->FindTriangle(position.x, position.y, position.z - 1.0f, position.z + 1.0f, *mesh) ==
                kNoTriangle) {
            return true;  // off the mesh: stay put
        }
        bool found = false;
        // Looks up to three points back for one that can still be walked to. pathIndex itself is
        // not moved back, and k <= pathIndex keeps the index from wrapping.
        for (uint32_t k = 1; k <= 3 && k <= pathIndex; ++k) {
            if (Walkable(*this, position, path[pathIndex - k])) {
                i = pathIndex - k;
                found = true;
                break;
            }
        }
        if (!found) {
            OnPathBlocked();
            return false;
        }
    } else {
        // Advances to the last point of the unbroken run visible from here, reporting the passed
        // ones while a custom link is pending.
        while (i + 1 < count && Walkable(*this, position, path[i + 1])) {
            ++i;
            if (planFlags & PLAN_CUSTOM_LINK_PENDING) OnPathPointReached(i);
        }
        pathIndex = i;
    }
    if (i + 1 >= count) {
        target = path[i];
        return true;
    }
    // Cuts the corner: aims as far along the next leg as can be walked straight from the agent, to
    // within 0.2 (0.04 squared).
    target = CPathfindManager::WalkIn(*this, position, path[i], path[i + 1], 0.04f, CNavMesh::kSegmentIgnoreEnd);
    float height;
    // The mesh cannot be null here: either the walk test passed, which needs it, or the branch
    // above returned. If neither lookup finds a height, the z from WalkIn stays.
    if (mesh->GetHeightNear(target, height)) {
        target.z = height;
    } else {
        const uint16_t triangle = mesh->FindTriangleAlongSegment(position, Vec2{target.x, target.y});
        if (triangle != kNoTriangle) target.z = mesh->GetHeightOnTriangle(triangle, target.x, target.y);
    }
    return true;
}

void CPathfindData::OnPathPointReached(uint32_t index) {
    if (index >= path.Count()) return;
    const Vec3& p = path[index];
    // Exact comparison works because both values are copies of the same node position. The flag is
    // cleared only after OnEntered has run.
    if (p.x != customLinkPosition.x || p.y != customLinkPosition.y || p.z != customLinkPosition.z) return;
    CNavGraph* graph = GetGraph();
    CCustomLink* custom = graph ? CCustomLink::FromLink(graph->GetLinkById(customLinkId)) : nullptr;
    if (!custom) return;
    custom->OnEntered(*this);
    planFlags &= ~uint32_t(PLAN_CUSTOM_LINK_PENDING);
}

}  // namespace PathLib
