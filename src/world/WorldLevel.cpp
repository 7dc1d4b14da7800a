// The level geometry: the level mesh with its fixed body, and what a level change clears.
#include "world/World.h"

#include "console/Console.h"
#include "core/ShellTrace.h"
#include "physics/PhysicsObject.h"
#include "render/RainSystem.h"
#include "world/entities/EntityStaticMesh.h"

namespace WorldLevelLocal {

void ClearRain() {
    ShellTrace("CRainSystem::Clear");
    GetRainSystem().Clear();
}

}  // namespace WorldLevelLocal

int32_t CWorld::LoadLevel(const String& name) {
    ClearLevelEntities();
    if (!(m_levelName == name)) {
        m_levelName = name;
    }
    CEntityStaticMesh* mesh = new CEntityStaticMesh();
    if (!mesh->SetGeometry(name, String("*"))) {
        // Scripts go on with the id; the level simply draws nothing.
        g_console.Print(nullptr, CConsole::kFailureColour, "Level geometry \"%s\" could not be loaded\n", name.c_str());
    }
    mesh->m_stateFlags |= CEntityStaticMesh::STATE_LEVEL;
    // A fixed body of the level's shape, owned by the mesh, on the level's collision layer.
    mesh->physicsObject = CreateLevelGeometryObject(name, mesh);
    mesh->RefreshPreUpdateList();
    mesh->AddToWorld(this);
    m_levelEntities.Add(mesh);
    return mesh->GetId();
}

void CWorld::ClearLevelEntities() {
    for (CEntity* entity : m_levelEntities) {
        if (entity) {
            entity->RemoveFromWorld(this);
            RemoveEntity(entity);
        }
    }
    m_levelEntities.Clear();
    m_physics.OnLevelCleared();
    m_visibility.ClearOccluders();
    WorldLevelLocal::ClearRain();
}
