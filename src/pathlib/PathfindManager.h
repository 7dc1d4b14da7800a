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

    // The state block; the core static fills and empties it.
    struct CState {
        CNavMesh* navMesh = nullptr;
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
