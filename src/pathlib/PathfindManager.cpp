// PathLib::CPathfindManager's state block and its global set-up among the core statics.
#include "pathlib/PathfindManager.h"

#include <new>

#include "core/CoreStaticsLog.h"
#include "core/InitPriority.h"
#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace PathfindManagerLocal {

// Raw storage, constructed by the core static: an ordinary global would be built after it.
alignas(CPathfindManager::CState) unsigned char g_stateStorage[sizeof(CPathfindManager::CState)];
// Null before the core static is constructed and again after it is destroyed; the collision
// destructor relies on this.
CPathfindManager::CState* g_state = nullptr;

}  // namespace PathfindManagerLocal

// There is no null test, so callers may run only during the core static's lifetime.
CPathfindManager::CState& CPathfindManager::State() { return *PathfindManagerLocal::g_state; }

CNavMesh* CPathfindManager::GetNavMesh() { return State().navMesh; }

String CPathfindManager::GetNavigationName() { return State().navigationName; }

bool CPathfindManager::IsNavigationLoaded() { return State().navigationLoaded; }

// The newest object replaces the one registered before it.
CPathfindManager::CCreatureCollisions::CCreatureCollisions() { State().creatureCollisions = this; }

CPathfindManager::CCreatureCollisions::~CCreatureCollisions() {
    // The first test covers an object that outlives the manager; the second keeps an older object
    // from clearing the registration of a newer one.
    if (PathfindManagerLocal::g_state && State().creatureCollisions == this) {
        State().creatureCollisions = nullptr;
    }
}

CPathfindManager::CCreatureCollisions* CPathfindManager::GetCreatureCollisions() { return State().creatureCollisions; }

// Loads the mesh and then its waypoint graphs, with a fallback for each: a default mesh, and
// graphs generated from the mesh. It fails only without a mesh object or when generation fails; by
// then the name and the mesh contents have already been replaced.
bool CPathfindManager::LoadNavigation(const char* baseName) {
    CState& state = State();
    CNavMesh* mesh = state.navMesh;
    if (!mesh) {
        return false;
    }
    if (state.navigationLoaded) {
        UnloadNavigation();
    }
    state.navigationName = baseName ? String(baseName) : String();
    if (!mesh->LoadFile(state.navigationName)) {
        mesh->CreateDefault();
        // The grid may be initialised already, so Init runs only when it is needed.
        if (!mesh->occluderGrid.initialised) {
            mesh->occluderGrid.Init();
        }
    }
    if (!CNavGraph::LoadWaypointsFile(*mesh, state.navigationName)) {
        CGraphGeneratorSettings settings;
        // A single radius is given to the generator when no waypoint file could be loaded.
        settings.radii.Add(0.75f);
        if (!mesh->GenerateGraphs(settings)) {
            return false;
        }
    }
    state.navigationLoaded = true;
    return true;
}

namespace PathfindManagerLocal {

// Frees the platform record: its mesh goes with its own tree, which the live mesh gives back first when it
// borrowed it.
void DeleteTransformable(CPathfindManager::CState& state) {
    CTransformableNavmesh* record = state.transformableNavmesh;
    if (!record) {
        return;
    }
    // Equal tree pointers mean that the live mesh is borrowing. It must let go before the record's
    // mesh is deleted, or it would keep a pointer to a freed tree.
    if (record->mesh && state.navMesh && state.navMesh->tree == record->mesh->tree) {
        state.navMesh->tree = nullptr;
    }
    if (record->mesh) {
        record->mesh->occluderGrid.ClearShapes(true);
        record->mesh->occluderGrid.Clear(true);
        record->mesh->DestroyGraphs();
        delete record->mesh;
    }
    delete record;
    state.transformableNavmesh = nullptr;
}

}  // namespace PathfindManagerLocal

// Empties the mesh object but keeps it for the next load; the navigation name stays as well.
void CPathfindManager::UnloadNavigation() {
    CState& state = State();
    CNavMesh* mesh = state.navMesh;
    if (!mesh) {
        return;
    }
    // This comes first so that the live mesh no longer holds a borrowed tree when it is cleared
    // below.
    PathfindManagerLocal::DeleteTransformable(state);
    mesh->occluderGrid.ClearShapes(true);
    mesh->occluderGrid.Clear(true);
    mesh->DestroyGraphs();
    mesh->Clear();
    state.navigationLoaded = false;
}

// Sets up the default mesh without loading or generating graphs, and leaves the navigation name
// unchanged.
void CPathfindManager::CreateEmptyNavigationData() {
    CState& state = State();
    CNavMesh* mesh = state.navMesh;
    if (!mesh) {
        return;
    }
    mesh->CreateDefault();
    if (!mesh->occluderGrid.initialised) {
        mesh->occluderGrid.Init();
    }
    state.navigationLoaded = true;
}

// Opens the modifications that FinalizeMapLoad finishes.
void CPathfindManager::BeginAreaLoad() {
    if (CNavMesh* mesh = GetNavMesh()) {
        mesh->BeginModifications();
    }
}

void CPathfindManager::FinalizeMapLoad() {
    CNavMesh* mesh = GetNavMesh();
    if (!mesh) {
        return;
    }
    mesh->FinishModifications();
    // The components are updated after the modifications are finished, so that they reflect the
    // final mesh.
    for (uint32_t i = 0; i < mesh->graphCount; ++i) {
        mesh->graphs[i]->UpdateComponents();
    }
}

CPathfindManagerStatic::CPathfindManagerStatic() {
    RecordCoreStatic(IQ_INIT_PATHFIND_MANAGER);
    CPathfindManager::CState* state = new (PathfindManagerLocal::g_stateStorage) CPathfindManager::CState;
    // Tagged "path"; a failed allocation leaves the manager without a mesh.
    state->navMesh = new CNavMesh;
    // The state is published last, so nothing that runs while the mesh is being constructed may
    // call State().
    PathfindManagerLocal::g_state = state;
}

// Tears down in reverse: the record that may lend its tree, then the live mesh, then the state.
// g_state stays set until the end, so State() still works while the mesh is being destroyed.
CPathfindManagerStatic::~CPathfindManagerStatic() {
    CPathfindManager::CState* state = PathfindManagerLocal::g_state;
    PathfindManagerLocal::DeleteTransformable(*state);
    delete state->navMesh;
    state->navMesh = nullptr;
    // The state was built in raw storage with placement new, so its destructor must be called by
    // hand and no memory is freed.
    state->~CState();
    PathfindManagerLocal::g_state = nullptr;
}

namespace PathfindManagerLocal {
// The priority makes this object construct before ordinary globals, which may then use the manager
// in their own constructors.
CPathfindManagerStatic g_pathfindManagerStatic IQ_INIT_PRIORITY(IQ_INIT_PATHFIND_MANAGER);
}  // namespace PathfindManagerLocal

}  // namespace PathLib
