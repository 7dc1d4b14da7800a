// PathLib::CPathfindData: the path state a moving agent carries, its notification slots and link reservations.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"

namespace PathLib {

class CNavGraph;

enum EPathState : uint32_t {
    PATH_STATE_IDLE = 0,
    PATH_STATE_PLANNING = 1,
    PATH_STATE_FAILED = 2,
    PATH_STATE_FOLLOWING = 3,
    PATH_STATE_BLOCKED = 4,
    PATH_STATE_5 = 5,
};

enum EPathPlanFlags : uint32_t {
    PLAN_GOAL_ADJUSTED = 0x1,
    PLAN_ALLOW_GOAL_ADJUST = 0x2,
    PLAN_LIMIT_GOAL_ADJUST = 0x4,
    PLAN_ARRIVE_NEEDS_LINE = 0x8,
    PLAN_KEEP_PATH_ON_GOAL_MOVE = 0x10,
    PLAN_CUSTOM_LINK_PENDING = 0x20,
};

// Reservations raise each link of the path by weight x length, so other agents spread over other routes;
// they are given back by ReleaseLinkReservations (and on destruction). Links are looked up in the graph of
// the size class on the manager's mesh. Main thread only.
class CPathfindData {
public:
    CPathfindData() = default;
    virtual ~CPathfindData();
    CPathfindData(const CPathfindData&) = delete;
    CPathfindData& operator=(const CPathfindData&) = delete;

    // Notification slots; the base only keeps `state`, agents extend them.
    virtual void Notify(uint32_t) {}
    virtual void OnPathFinished();
    virtual void OnPathBlocked() { state = PATH_STATE_BLOCKED; }
    virtual void OnPlanningStarted() { state = PATH_STATE_PLANNING; }
    virtual void OnPathStarted() {
        state = PATH_STATE_FOLLOWING;
        pathIndex = 0;
    }
    virtual void OnPathFailed() { state = PATH_STATE_FAILED; }
    virtual void OnStopped() { state = PATH_STATE_IDLE; }
    virtual void OnState5() { state = PATH_STATE_5; }
    virtual void OnNoStartNode() {}

    // --- Planning and following (PathfindPlanning.cpp); the mesh tests use meshFlags and radius ---
    // A path from `start` to `goal` (or a reachable substitute when allowed): straight when the line is
    // walkable, else through the graph, with the links reserved. The caller releases the previous
    // reservations first.
    bool PlanPath();
    // String pulling: keeps the fewest points that still see each other (paths of 3 to 512 points).
    void SmoothPath();
    // The goal moved: true when the path was patched or kept, false when a full plan is needed.
    bool UpdateGoal();
    // The point to steer for from `position`; false when the path is blocked (or empty), with the target
    // then the position itself.
    bool GetSteeringTarget(const Vec3& position, Vec3& target);
    // The agent reached path point `index`: enters the pending custom link starting there.
    void OnPathPointReached(uint32_t index);

    // Size classes count from 1: class n uses graph n - 1 and the occluders of that class.
    void SetSizeClass(uint32_t n);
    // Gives back every reservation (telling custom links) and empties the list.
    void ReleaseLinkReservations();
    // The graph of the size class (clamped to the last graph); null without graphs.
    CNavGraph* GetGraph() const;

    Vec3 start{0.0f, 0.0f, 0.0f};
    Vec3 goal{0.0f, 0.0f, 0.0f};
    uint32_t pathIndex = 0;
    TDynArray<Vec3> path;
    uint32_t requiredFlags = 4;
    uint32_t forbiddenFlags = 0x89;
    float radius = 0.5f;
    uint32_t state = PATH_STATE_IDLE;
    uint32_t planFlags = 0;
    float arriveDistance = 0.0f;
    float maxGoalAdjust = 0.0f;
    uint32_t sizeClass = 0;
    uint32_t meshFlags = 0;
    uint32_t ignoreKey = 0;
    TDynArray<uint32_t> reservedLinks;
    float weight = 0.0f;
    Vec3 customLinkPosition{0.0f, 0.0f, 0.0f};
    uint32_t customLinkId = 0xFFFF;
};

}  // namespace PathLib
