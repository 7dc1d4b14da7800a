// PathLib::CPathfindManager: the moving platform's navigation - loading it, merging it into the live
// navigation, and taking it out again.
#include "pathlib/PathfindManager.h"

#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace PathfindTransformableLocal {

// The live mesh gives back a tree it borrows from the platform, so clearing it frees only its own.
void ReturnBorrowedTree(CNavMesh& live, const CTransformableNavmesh* record) {
    if (record && record->mesh && live.tree && live.tree == record->mesh->tree) live.tree = nullptr;
}

void Merge(CNavMesh& live, CTransformableNavmesh& record) {
    if (!record.mesh) return;
    if (record.mesh->tree) record.mesh->tree->SetTransform(record.matrix);
    CNavMesh::CopyFromTransformable(live, *record.mesh, record.matrix);
}

}  // namespace PathfindTransformableLocal

CTransformableNavmesh* CPathfindManager::GetTransformableNavmesh() { return State().transformableNavmesh; }

bool CPathfindManager::LoadTransformableNavmesh(const char* baseName) {
    using namespace PathfindTransformableLocal;
    CState& state = State();
    if (!state.transformableNavmesh) {
        state.transformableNavmesh = new CTransformableNavmesh;
        if (!state.transformableNavmesh) return false;
    }
    CTransformableNavmesh& record = *state.transformableNavmesh;
    if (state.navMesh) ReturnBorrowedTree(*state.navMesh, &record);
    const bool loaded = CNavMesh::LoadTransformable(record, baseName ? String(baseName) : String());
    // While merged, the live copy must follow the new platform rather than read its arrays through a tree
    // that is gone.
    if (record.enabled && state.navMesh) Merge(*state.navMesh, record);
    return loaded;
}

void CPathfindManager::SetTransformableNavmeshPose(const Vec3& position, const Vec4& quaternion) {
    CNavMesh::SetTransformFromPose(State().transformableNavmesh, position, quaternion);
}

void CPathfindManager::SetTransformableNavmesh() {
    CState& state = State();
    CTransformableNavmesh* record = state.transformableNavmesh;
    if (!record || !record->mesh || record->enabled || !state.navMesh) return;
    if (state.creatureCollisions) state.creatureCollisions->ReleaseAllReservations();
    record->enabled = 1;
    PathfindTransformableLocal::Merge(*state.navMesh, *record);
}

void CPathfindManager::DisableTransformableNavmesh() {
    CState& state = State();
    CTransformableNavmesh* record = state.transformableNavmesh;
    CNavMesh* mesh = state.navMesh;
    if (!record || !record->enabled || !mesh) return;
    record->enabled = 0;
    mesh->occluderGrid.WithdrawAllOccluders();
    mesh->RemoveAllModifications();
    mesh->DestroyGraphs();
    mesh->occluderGrid.Clear(false);
    PathfindTransformableLocal::ReturnBorrowedTree(*mesh, record);
    mesh->Clear();
    // The level's navigation again, with the same fallbacks as a level load.
    if (!mesh->LoadFile(state.navigationName)) mesh->CreateDefault();
    if (!mesh->occluderGrid.initialised) mesh->occluderGrid.Init();
    bool generated = false;
    if (!CNavGraph::LoadWaypointsFile(*mesh, state.navigationName)) {
        CGraphGeneratorSettings settings;
        settings.radii.Add(0.75f);
        generated = mesh->GenerateGraphs(settings);  // files and bakes the persistent occluders itself
    }
    // Persistent occluders go back into the grid and the new graphs once, temporary ones as after a load.
    if (!generated) mesh->occluderGrid.BakePersistentOccluders();
    mesh->occluderGrid.ReinsertTemporaryOccluders();
    mesh->ApplyAllModifications();
    for (uint32_t i = 0; i < mesh->graphCount; ++i) mesh->graphs[i]->UpdateComponents();
}

}  // namespace PathLib
