// PathLib::CPathfindManager's state block and its global set-up among the core statics.
#include "pathlib/PathfindManager.h"

#include <new>

#include "core/CoreStaticsLog.h"
#include "core/InitPriority.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace PathfindManagerLocal {

// Raw storage, constructed by the core static: an ordinary global would be built after it.
alignas(CPathfindManager::CState) unsigned char g_stateStorage[sizeof(CPathfindManager::CState)];
CPathfindManager::CState* g_state = nullptr;

}  // namespace PathfindManagerLocal

CPathfindManager::CState& CPathfindManager::State() { return *PathfindManagerLocal::g_state; }

CNavMesh* CPathfindManager::GetNavMesh() { return State().navMesh; }

String CPathfindManager::GetNavigationName() { return State().navigationName; }

bool CPathfindManager::IsNavigationLoaded() { return State().navigationLoaded; }

CPathfindManagerStatic::CPathfindManagerStatic() {
    RecordCoreStatic(IQ_INIT_PATHFIND_MANAGER);
    CPathfindManager::CState* state = new (PathfindManagerLocal::g_stateStorage) CPathfindManager::CState;
    // Tagged "path"; a failed allocation leaves the manager without a mesh.
    state->navMesh = new CNavMesh;
    PathfindManagerLocal::g_state = state;
}

CPathfindManagerStatic::~CPathfindManagerStatic() {
    CPathfindManager::CState* state = PathfindManagerLocal::g_state;
    delete state->navMesh;
    state->navMesh = nullptr;
    state->~CState();
    PathfindManagerLocal::g_state = nullptr;
}

namespace PathfindManagerLocal {
CPathfindManagerStatic g_pathfindManagerStatic IQ_INIT_PRIORITY(IQ_INIT_PATHFIND_MANAGER);
}  // namespace PathfindManagerLocal

}  // namespace PathLib
