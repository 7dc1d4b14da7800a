// The visibility scene: the octree operations the entities use, the frame's visibility passes and events.
#include "world/VisibilityScene.h"

#include <cstring>
#include <string>

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/ShellTrace.h"
#include "render/Renderer.h"
#include "render/scene/SceneMath.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace VisibilitySceneLocal {

// The shadow pass sweeps the third (outermost) cascade's world-to-shadow matrix.
constexpr uint32_t kOutermostWorldToShadow = 2 * kCascadeStride + kCascadeWorldToShadow;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Grows the set to at least `bits` bits; a set already as long keeps its length.
void Grow(TBitSet& set, uint32_t bits) {
    if (set.BitCount() < bits) {
        set.Resize(bits);
    }
}

// "v_activate_occluder <name> <value>": value "0" switches the occluder off, anything else on.
bool HandleActivateOccluder(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    static const String kName("v_activate_occluder");
    if (mode == int(ECommandMode::Execute) && words != nullptr && words->Count() >= 3) {
        const String& name = (*words)[1];
        const bool active = std::strcmp((*words)[2].c_str(), "0") != 0;
        const bool matched = g_world != nullptr && SetOccludersActiveByName(g_world->m_visibility, name, active);
        if (!matched && result != nullptr) {
            result->value = String((std::string("no occluder named ") + name.c_str()).c_str());
        }
        return true;
    }
    if (result != nullptr) {
        result->value = kName;
    }
    return true;
}

struct CActivateOccluderRegistrar {
    CActivateOccluderRegistrar() { CCommands::Register(&HandleActivateOccluder, String("v_activate_occluder")); }
};
CActivateOccluderRegistrar g_activateOccluderRegistrar;

}  // namespace VisibilitySceneLocal

CVisibilityScene::CVisibilityScene() {
    renderables_.Init(12);
    lights_.Init(8);
    std::memcpy(viewMatrix_, VisibilitySceneLocal::kIdentity, sizeof(viewMatrix_));
    std::memcpy(shadowMatrix_, VisibilitySceneLocal::kIdentity, sizeof(shadowMatrix_));
}

uint16_t CVisibilityScene::AddLight(CEntity* light, const SEntityBox& box) { return lights_.Add(light, 0, false, box); }

void CVisibilityScene::UpdateLight(uint16_t entry, const SEntityBox& box) { lights_.Update(entry, box); }

void CVisibilityScene::RemoveLight(uint16_t entry) { lights_.Remove(entry); }

void CVisibilityScene::QueryLights(const SEntityBox& box, OctreeIdList& out) const {
    lights_.QueryBox(0, lights_.rootBounds, box, out);
}

uint16_t CVisibilityScene::AddRenderable(CEntity* owner, uint16_t part, bool alwaysVisible, const SEntityBox& box) {
    return renderables_.Add(owner, part, alwaysVisible, box);
}

void CVisibilityScene::UpdateRenderable(uint16_t entry, const SEntityBox& box) { renderables_.Update(entry, box); }

void CVisibilityScene::RemoveRenderable(uint16_t entry) { renderables_.Remove(entry); }

void CVisibilityScene::QueryRenderables(const SEntityBox& box, OctreeIdList& out) const {
    renderables_.QueryBox(0, renderables_.rootBounds, box, out);
}

void CVisibilityScene::MergeSparseCells() {
    renderables_.MergeSparseCells(0);
    lights_.MergeSparseCells(0);
}

bool CVisibilityScene::GetRenderableEntry(uint16_t entry, CEntity*& owner, uint16_t& part) const {
    if (!renderables_.IsLive(entry)) {
        return false;
    }
    owner = static_cast<CEntity*>(renderables_.entries[entry].owner);
    part = renderables_.entries[entry].part;
    return true;
}

CEntity* CVisibilityScene::GetLightEntry(uint16_t entry) const {
    return lights_.IsLive(entry) ? static_cast<CEntity*>(lights_.entries[entry].owner) : nullptr;
}

bool CVisibilityScene::IsRenderableAlwaysVisible(uint16_t entry) const {
    for (uint16_t id : renderables_.alwaysVisible) {
        if (id == entry) {
            return true;
        }
    }
    return false;
}

uint32_t CVisibilityScene::CountLive(const COctree& octree) {
    uint32_t n = 0;
    for (uint32_t id = 0; id < octree.entries.Count(); ++id) {
        n += octree.IsLive(uint16_t(id)) ? 1u : 0u;
    }
    return n;
}

uint32_t CVisibilityScene::EntityCount() { return g_world ? g_world->GetEntityTableCount() : 0u; }

// --- Passes

void CVisibilityScene::BuildViewVisibility() {
    ShellTrace("CVisibilityScene::BuildViewVisibility");
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (v_lock.intValue != 0 || camera == nullptr) {
        return;
    }
    std::memcpy(viewMatrix_, camera->m_inverseViewProjection[CAMERA_EYE_CENTRE], sizeof(viewMatrix_));
    viewTree_.Clear();
    viewTree_.BuildViewPyramid(viewMatrix_, camera->GetWorldPosition());
    if (v_bsp_insert_into_beamtree.intValue >= 1) {
        occluderTree_.InsertOccludersFromEye(viewTree_);
    }
    Vec3 corners[8];
    GetFrustumSliceCorners(viewMatrix_, 1.0f, 500.0f, corners);
    ClearPortalPolygon(viewPolygon_);
    for (int i = 0; i < 4; ++i) {
        viewPolygon_.points[i] = corners[4 + i];
    }
    viewPolygon_.count = 4;
}

void CVisibilityScene::QueryVisible() {
    ShellTrace("CVisibilityScene::QueryVisible");
    visibleRenderables_.Clear();
    shadowCasters_.Clear();
    visibleLights_.Clear();
    const int32_t boxes = v_grid_check_boxes.intValue;
    const int32_t convex = v_grid_check_boxes_as_convex.intValue;
    renderables_.QueryBeamTree(visibleRenderableBits_, viewTree_, visibleRenderables_, boxes >= 1, convex >= 1);
    lights_.QueryBeamTree(visibleLightBits_, viewTree_, visibleLights_, boxes >= 2, convex >= 2);
    renderables_.QueryBeamTree(shadowCasterBits_, shadowTree_, shadowCasters_, boxes >= 3, convex >= 3);
    resultsFresh_ = 1;
}

void CVisibilityScene::BuildShadowVisibility(float farDistance) {
    ShellTrace("CVisibilityScene::BuildShadowVisibility");
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (v_lock.intValue != 0 || camera == nullptr) {
        return;
    }
    if (g_renderer != nullptr) {
        const float* cascades = g_renderer->GetWritingFrameState()->environment.cascades;
        std::memcpy(shadowMatrix_, cascades + VisibilitySceneLocal::kOutermostWorldToShadow, sizeof(shadowMatrix_));
    }
    const Vec4& towardsSun = GetAreaEnvironment().sunDirection;
    const Vec3 sun = {towardsSun.x, towardsSun.y, towardsSun.z};
    shadowTree_.Clear();
    shadowTree_.BuildSweptFrustum(camera->m_inverseViewProjection[CAMERA_EYE_CENTRE],
                                  camera->m_viewProjection[CAMERA_EYE_CENTRE], shadowMatrix_, sun, camera->m_near,
                                  farDistance);
    if (v_bsp_insert_into_beamtree.intValue >= 2) {
        occluderTree_.InsertOccludersAlongDirection(shadowTree_);
    }
}

bool CVisibilityScene::IsEntryVisible(uint16_t entry) const {
    if (r_vis.intValue < 2) {
        return true;
    }
    return entry < visibleRenderableBits_.BitCount() && visibleRenderableBits_.TestBit(entry);
}

// --- Events

bool CVisibilityScene::SetVisibilityEvents(int32_t entityId, bool enabled) {
    if (r_vis.intValue < 2) {
        return true;
    }
    const uint32_t count = EntityCount();
    VisibilitySceneLocal::Grow(eventsRequested_, count);
    if (entityId < 0 || uint32_t(entityId) >= eventsRequested_.BitCount()) {
        return false;
    }
    if (enabled) {
        eventsRequested_.SetBit(uint32_t(entityId));
    } else {
        eventsRequested_.ClearBit(uint32_t(entityId));
    }
    VisibilitySceneLocal::Grow(entitiesVisibleNow_, count);
    return uint32_t(entityId) < entitiesVisibleNow_.BitCount() && entitiesVisibleNow_.TestBit(uint32_t(entityId));
}

void CVisibilityScene::DispatchVisibilityEvents() {
    namespace L = VisibilitySceneLocal;
    ShellTrace("CVisibilityScene::DispatchVisibilityEvents");
    if (s_loadInProgress && s_loadInProgress()) {
        return;
    }
    const uint32_t count = EntityCount();
    L::Grow(eventsRequested_, count);
    L::Grow(entitiesVisibleNow_, count);
    entitiesVisibleNow_.ClearAll();
    L::Grow(entitiesVisibleBefore_, count);
    // An entry freed since the query (its entity left the world) names no owner any more.
    auto mark = [this](const COctree& octree, const OctreeIdList& ids) {
        for (uint16_t id : ids) {
            if (!octree.IsLive(id)) {
                continue;
            }
            const CEntity* owner = static_cast<const CEntity*>(octree.entries[id].owner);
            if (owner != nullptr && owner->GetId() > 0 && uint32_t(owner->GetId()) < entitiesVisibleNow_.BitCount()) {
                entitiesVisibleNow_.SetBit(uint32_t(owner->GetId()));
            }
        }
    };
    mark(renderables_, visibleRenderables_);
    mark(lights_, visibleLights_);
    becameVisible_.AssignAndNot(entitiesVisibleBefore_, entitiesVisibleNow_, eventsRequested_);
    CallVisibleEvents(becameVisible_, true);
    becameHidden_.AssignAndNot(entitiesVisibleNow_, entitiesVisibleBefore_, eventsRequested_);
    CallVisibleEvents(becameHidden_, false);
    entitiesVisibleBefore_.Assign(entitiesVisibleNow_);
}

void CVisibilityScene::CallVisibleEvents(const TBitSet& changed, bool visible) const {
    for (uint32_t id = 0; id < changed.BitCount(); ++id) {
        if (!changed.TestBit(id)) {
            continue;
        }
        // An entity that has gone since its bit was set gets no call.
        const CEntity* entity = g_world ? g_world->GetEntity(int32_t(id)) : nullptr;
        if (entity == nullptr || entity->GetAgent() == -1 || (entity->GetTypeBits() & ENTITY_LIGHTNING) != 0) {
            continue;
        }
        ScriptObject world;
        GetScriptWorld(world);
        if (world.IsNull()) {
            return;
        }
        CScriptCall call;
        call.BeginMethodByName(world, "EntityVisibleEvent").PushInt(entity->GetAgent()).PushBool(visible ? 1 : 0);
        call.Finish();
    }
}
