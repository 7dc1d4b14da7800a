// The world's frame: the 22 steps of a normal frame and the 6 of a paused one.
#include "world/World.h"

#include "ai/Agent.h"
#include "ai/AgentsManager.h"
#include "anim/AnimEvents.h"
#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "physics/PhysicsServices.h"
#include "render/RainSystem.h"
#include "script/host/ScriptCall.h"
#include "world/effects/MaterialParamUpdaters.h"
#include "world/entities/AnimPath.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityMapObject.h"
#include "world/physics/PhysicsSystemController.h"

namespace WorldTickLocal {

// Walks a list by index, reading the count before every call: a member that swap-removes itself lets the
// moved last member be skipped this frame, and members appended during the walk are visited.
template <typename Call>
void WalkList(CWorld::EntityList& list, Call call) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        call(list[i]);
    }
}

void DispatchTriggerEvents() {
    ShellTrace("CPhysicsTrigger::DispatchEvents");
    g_agentsManager.DispatchPhysicsTriggerEvents();
}

void UpdateMapObjectGrid() {
    ShellTrace("CEntityMapObjectGrid::UpdateObjects");
    GetEntityMapObjectGrid().UpdateObjects(GetPhysicsServices().gameTime());
}

void UpdateRain() {
    ShellTrace("CRainSystem::Update");
    GetRainSystem().Update();
}

}  // namespace WorldTickLocal

void CWorld::Tick(float dt) {
    using namespace WorldTickLocal;
    ShellTrace("CWorld::Tick");
    const bool warmingUp = m_warmingUp != 0;
    // 1-2: Animatix events, then the script frame.
    ShellTrace("CAnimatixManager::DispatchEvents");
    if (s_dispatchAnimatixEvents) {
        s_dispatchAnimatixEvents();
    }
    if (warmingUp) {
        ShellTrace("ScriptWorld", "WarmupUpdate");
        CallWorldWarmupUpdate(dt);
    } else {
        ShellTrace("ScriptWorld", "Update");
        CallWorldUpdate(dt);
    }
    // 3-4: the physics frame begins; path animators follow either clock.
    ShellTrace("CPhysicsWorld::BeginStep");
    m_physics.BeginStep(dt);
    ShellTrace("CAnimPathManager::Update");
    const float physicsDt = m_physics.substepCount > 0 ? m_physics.simulatedTime * m_physics.deltaRatio : 0.0f;
    CAnimPathManager::Update(dt, physicsDt);
    // 5: per-frame agents (frozen while warming up).
    for (uint32_t i = 0; i < m_perFrameAgents.Count(); ++i) {
        CMovementBehavior* behavior = m_perFrameAgents[i] ? m_perFrameAgents[i]->movement : nullptr;
        if (!behavior) continue;
        if (warmingUp) {
            ShellTrace("CMovementBehavior::Pin", "true 2");
            behavior->Pin(true, 2);
        } else {
            ShellTrace("CMovementBehavior::Update");
            behavior->Update();
        }
    }
    // 6-10: list A, animation and trigger events, the physics substeps, the remains.
    ShellTrace("PreUpdate");
    WalkList(m_preUpdate, [](CEntity* e) { e->PreUpdate(); });
    ShellTrace("DispatchAnimationEvents");
    CAnimEvents::Dispatch();
    DispatchTriggerEvents();
    ShellTrace("CPhysicsWorld::Step");
    m_physics.Step();
    ShellTrace("CWorld::EnforceRemainsLimits");
    EnforceRemainsLimits();
    // 11-13: material updaters, list B, the agents' post-update.
    ShellTrace("CMaterialParamUpdater::UpdateAll");
    CMaterialParamUpdater::UpdateAll(dt);
    ShellTrace("PostUpdate");
    WalkList(m_postUpdate, [](CEntity* e) { e->PostUpdate(); });
    if (!warmingUp) {
        for (uint32_t i = 0; i < m_perFrameAgents.Count(); ++i) {
            if (CMovementBehavior* behavior = m_perFrameAgents[i] ? m_perFrameAgents[i]->movement : nullptr) {
                ShellTrace("CMovementBehavior::PostUpdate");
                behavior->PostUpdate();
            }
        }
    }
    // 14-17: physics system controllers, the map-object grid, the script's post-physics call, rain.
    ShellTrace("CPhysicsSystemController::Update");
    CPhysicsSystemController::UpdateAll(GetPhysicsServices().gameTime(), dt);
    UpdateMapObjectGrid();
    ShellTrace("ScriptWorld", "PostPhysics");
    CallWorldPostPhysics();
    UpdateRain();
    // 18: transforms, then one UpdateBounds for every entity whose world matrix changed.
    ShellTrace("CTransformHierarchy::UpdateTransform");
    for (int32_t id = 0; id < m_hierarchy.GetCount(); ++id) {
        if (m_hierarchy.IsDirty(id)) {
            m_hierarchy.UpdateTransform(id);
        }
    }
    m_hierarchy.AdvanceFrame();
    ShellTrace("CEntity::UpdateBounds");
    for (uint32_t i = 0; i < m_hierarchy.GetChangedThisFrame().size(); ++i) {
        if (CEntity* entity = static_cast<CEntity*>(m_hierarchy.GetEntity(m_hierarchy.GetChangedThisFrame()[i]))) {
            entity->UpdateBounds();
        }
    }
    m_hierarchy.ClearChangedThisFrame();
    // 19-20: octree upkeep and the camera's visibility.
    ShellTrace("CVisibilityScene::MergeSparseCells");
    m_visibility.MergeSparseCells();
    if (r_vis.GetInt() >= 2 && m_camera) {
        ShellTrace("CEntityCamera::UpdateBounds");
        m_camera->UpdateBounds();
        m_visibility.BuildViewVisibility();
        m_visibility.QueryVisible();
    }
    // 21-22: list C, then the deferred deletes.
    ShellTrace("LateUpdate");
    WalkList(m_lateUpdate, [](CEntity* e) { e->LateUpdate(); });
    ShellTrace("CWorld::FlushDeletes");
    FlushDeletes();
}

void CWorld::PausedTick() {
    using namespace WorldTickLocal;
    ShellTrace("CWorld::PausedTick");
    ShellTrace("CAnimatixManager::DispatchEvents");
    if (s_dispatchAnimatixEvents) {
        s_dispatchAnimatixEvents();
    }
    ShellTrace("ScriptWorld", "PausedUpdate");
    CallWorldPausedUpdate();
    if (m_camera) {
        ShellTrace("CEntityCamera::PreUpdate");
        m_camera->PreUpdate();
        m_camera->PostUpdate();
    }
    // The changed list is left for the next normal frame, which gives those entities their UpdateBounds.
    ShellTrace("CTransformHierarchy::UpdateAll");
    m_hierarchy.UpdateAll();
    if (r_vis.GetInt() >= 2 && m_camera) {
        ShellTrace("CEntityCamera::UpdateBounds");
        m_camera->UpdateBounds();
        m_visibility.BuildViewVisibility();
        m_visibility.QueryVisible();
    }
    if (m_camera) {
        ShellTrace("CEntityCamera::LateUpdate");
        m_camera->LateUpdate();
    }
}
