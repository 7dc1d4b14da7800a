// PathLib::CPathfindManager: the navigation front door (the level's one mesh and its load state), and its
// global set-up among the core statics.
#pragma once

#include "core/String.h"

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
