// PathLib::CPathfindManager: the navigation front door (the level's one mesh and its load state), and its
// global set-up among the core statics.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"

// All operations are static and run on the main thread. The state block is built before main by the core
// static below and freed after every ordinary global: the mesh object itself is never replaced, loading and
// unloading only change its contents.

namespace PathLib {

class CPathfindData;
struct CPathNode;
struct CTransformableNavmesh;

class CNavMesh;

class CPathfindManager {
public:
    // The level's navigation mesh; null only when it could not be allocated at start-up.
    static CNavMesh* GetNavMesh();
    // The base name given to the last load (empty at start).
    static String GetNavigationName();
    // True after a successful load, false at start and after an unload.
    static bool IsNavigationLoaded();

    // Occluders made as the scripts ask, filed in the mesh's grid; each returns the new id, or -1 when the
    // shape cannot be had or memory ran out. The orientation is a quaternion (w, x, y, z); zero means none.
    static int32_t CreateOccluder(const String& shapeName, const Vec3& position, bool persistent,
                                  const Vec4& orientation, uint32_t mask);
    static int32_t CreateOccluderFromPoints(const Vec2* points, uint32_t count, float zMin, float zMax, bool persistent,
                                            uint32_t mask);
    static int32_t CreateOccluderFromBox(const Vec3& position, const Vec3& boxMin, const Vec3& boxMax, bool persistent,
                                         uint32_t mask);
    // -1 or an unknown id does nothing.
    static void RemoveOccluder(int32_t id);

    // The AI's view of its creatures. The one object of this kind installs itself as the hook while it lives;
    // without it there are no creatures: every check passes and there is nothing to release.
    class CCreatureCollisions {
    public:
        CCreatureCollisions();
        virtual ~CCreatureCollisions();
        CCreatureCollisions(const CCreatureCollisions&) = delete;
        CCreatureCollisions& operator=(const CCreatureCollisions&) = delete;
        virtual bool IsSegmentFree(const Vec3* from, const Vec3* to, float radius, uint32_t ignoreKey) = 0;
        virtual bool IsPositionFree(const Vec3* position, float radius, uint32_t ignoreKey) = 0;
        // Every agent gives back its link reservations.
        virtual void ReleaseAllReservations() = 0;
    };
    static CCreatureCollisions* GetCreatureCollisions();

    // A level's navigation: "<baseName>.navmesh" (the default flat square when missing) and
    // "<baseName>.waypoints" (graphs generated for radius 0.75 when missing or damaged). A null name loads the
    // bare extensions. A loaded level is unloaded first. False only when generation failed.
    static bool LoadNavigation(const char* baseName);
    static void UnloadNavigation();
    // The default flat square without graphs, as loaded navigation.
    static void CreateEmptyNavigationData();
    // An area starts loading (once until FinalizeMapLoad): temporary occluders and modifications step out.
    static void BeginAreaLoad();
    // The map is complete: occluders and modifications return, then the graphs' components are labelled.
    static void FinalizeMapLoad();

    // --- A moving platform's navigation (PathfindTransformable.cpp) ---
    // Reads "<baseName>.navmesh" and "<baseName>.waypoints" of the platform into its record (made on first
    // use). Loading again while the platform is merged merges the new one.
    static bool LoadTransformableNavmesh(const char* baseName);
    // The pose setter of the scripts: stores the pose and, while merged, moves the live navigation.
    static void SetTransformableNavmeshPose(const Vec3& position, const Vec4& quaternion);
    // Merges the platform into the live navigation (agents give back their reservations first); nothing
    // when it is merged already or not loaded.
    static void SetTransformableNavmesh();
    // Takes the platform out again and reloads the level's own navigation, occluders and modifications.
    static void DisableTransformableNavmesh();
    static CTransformableNavmesh* GetTransformableNavmesh();

    // --- Queries for agents (PathfindQueries.cpp) ---
    // A component argument below 1 (kAnyComponent) sets no component condition where that is allowed. Every
    // graph query fails (false, null, FLT_MAX) when the mesh has no graph; random draws come from the
    // engine's generator in a fixed order, so a seeded generator repeats them.
    static constexpr int16_t kAnyComponent = -1;
    using CNodeAcceptor = PathLib::CNodeAcceptor;

    // The mesh's tests, and with meshFlags bit 1 also the creature hook's.
    static bool IsAccessible(const Vec3& position, float radius, uint32_t meshFlags, uint32_t ignoreKey);
    static bool IsSegmentWalkable(const Vec3& from, const Vec3& to, float radius, uint32_t meshFlags,
                                  uint32_t ignoreKey);
    static bool IsOnNavGraph(const Vec3& position, const CPathfindData& agent);
    // The nearest node of the agent's graph within 20 that has the agent's flags and a walkable line from the
    // position, in the component when it is 1 or more.
    static CPathNode* FindNearestNode(const CPathfindData& agent, const Vec3& position, int16_t component);
    // The nearest node of exactly that component, within maxDistance when it is 0 or more.
    static CPathNode* FindNearestNodeInComponent(const CPathfindData& agent, const Vec3& position, float maxDistance,
                                                 int16_t component);
    static bool GetClosestPathPoint(const CPathfindData& agent, const Vec3& position, float maxDistance, Vec3& out);
    // Where the agent can get toward `to` from `from` (to itself when the line is walkable).
    static bool FindReachablePoint(const CPathfindData& agent, const Vec3& from, const Vec3& to, float maxDistance,
                                   Vec3* out);
    // -1 when nothing is reachable, else how far short of the target (in x and y) the agent gets.
    static float CheckTargetReachable(const CPathfindData& agent, const Vec3& from, const Vec3& target,
                                      float maxDistance);
    static bool GetClosestAccessiblePosition(const CPathfindData& agent, const Vec3& target, const Vec3& reference,
                                             float maxDistance, Vec3& out, bool nodeOnly);
    static bool GetClosestAccessibleRandomizedPosition(const CPathfindData& agent, const Vec3& target,
                                                       const Vec3& reference, float maxDistance, float randomScale,
                                                       float nudge, Vec3& out);
    static bool GetRandomAccessiblePointInRange(const CPathfindData& agent, const Vec3& agentPosition,
                                                const Vec3& centre, float range, Vec3& out, CNodeAcceptor* acceptor);
    static bool GetRandomAccessiblePointNotVisibleFrom(const Vec3& agentPosition, const Vec3& viewpoint,
                                                       const CPathfindData& agent, float minDistance, float maxDistance,
                                                       Vec3& out);
    // False as well when the radius is more than twice the spacing (no such points on the circle).
    static bool GetAccessiblePointAroundPerimeter(const Vec3& agentPosition, const Vec3& centre,
                                                  const CPathfindData& agent, float spacing, float radius, Vec3& out,
                                                  float searchDistance);
    // The squared distance by which the agent misses the point coming from the nearest node of the component.
    static float ApproachPoint(const Vec3& point, const CPathfindData& agent, int16_t component, float searchDistance,
                               Vec3& out);
    // A random node of the last graph; the origin when there is none.
    static Vec3 GetRandomNodePosition();
    // Bisects from `reachable` toward `wanted` for the farthest point walkable from `base` (agent flags and
    // radius) until the step is at most sqrt(thresholdSquared).
    static Vec3 WalkIn(const CPathfindData& agent, const Vec3& base, Vec3 reachable, Vec3 wanted,
                       float thresholdSquared, uint32_t extraMeshFlags = 0);

    // Forwarders to the mesh with the agent's values.
    static float FindClosestPoint(const CPathfindData& agent, const Vec3& point, Vec3& out);
    static bool IsPointAccessible(const CPathfindData& agent, const Vec3& point);
    // `endOnSurface` false adds the flag that lets the end lie off the reached surface.
    static bool IsSegmentWalkable(const CPathfindData& agent, const Vec3& from, const Vec3& to, bool endOnSurface);
    static uint32_t SpawnMetaConnection(const Vec3& a, const Vec3& b, int32_t linkKind, uint32_t graphMask);
    static void DestroyMetaConnection(uint32_t id);

    // The state block; the core static fills and empties it.
    struct CState {
        CNavMesh* navMesh = nullptr;
        CCreatureCollisions* creatureCollisions = nullptr;
        CTransformableNavmesh* transformableNavmesh = nullptr;
        String navigationName;
        bool navigationLoaded = false;
    };
    static CState& State();
};

// Runs in its core slot, after the event manager's globals and before the script host's: clears the
// manager's state and builds the navigation mesh object; its destruction frees both. Linked whole into every
// program (nothing refers to it).
struct CPathfindManagerStatic {
    CPathfindManagerStatic();
    ~CPathfindManagerStatic();
};

}  // namespace PathLib
