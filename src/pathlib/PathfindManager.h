// PathLib::CPathfindManager: the navigation front door (the level's one mesh and its load state), and its
// global set-up among the core statics.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

// All operations are static and run on the main thread. The state block is built before main by the core
// static below and freed after every ordinary global: the mesh object itself is never replaced, loading and
// unloading only change its contents.

namespace PathLib {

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
    static int32_t CreateOccluderFromPoints(const Vec2* points, uint32_t count, float zMin, float zMax,
                                            bool persistent, uint32_t mask);
    static int32_t CreateOccluderFromBox(const Vec3& position, const Vec3& boxMin, const Vec3& boxMax,
                                         bool persistent, uint32_t mask);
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

    // The state block; the core static fills and empties it.
    struct CState {
        CNavMesh* navMesh = nullptr;
        CCreatureCollisions* creatureCollisions = nullptr;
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
