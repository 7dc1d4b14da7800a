// The visibility scene: the octree operations the entities use, the frame's visibility passes and events.
#include "world/VisibilityScene.h"

#include <cstring>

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

// Both scene matrices start as this, so the debug display has an invertible matrix to work with
// before any pass has run.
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
        // Only the exact text "0" switches off: "0.0" or "off" would activate the occluder.
        const bool active = std::strcmp((*words)[2].c_str(), "0") != 0;
        // A name that matches no occluder changes nothing and is no failure: the answer stays empty.
        if (g_world != nullptr) {
            SetOccludersActiveByName(g_world->m_visibility, name, active);
        }
        return true;
    }
    // Reached in other modes and with too few words. The answer is then the command's own name,
    // and the call still returns true.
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
    m_renderables.Init(12);
    m_lights.Init(8);
    std::memcpy(m_viewMatrix, VisibilitySceneLocal::kIdentity, sizeof(m_viewMatrix));
    std::memcpy(m_shadowMatrix, VisibilitySceneLocal::kIdentity, sizeof(m_shadowMatrix));
}

uint16_t CVisibilityScene::AddLight(CEntity* light, const SEntityBox& box) {
    return m_lights.Add(light, 0, false, box);
}

void CVisibilityScene::UpdateLight(uint16_t entry, const SEntityBox& box) { m_lights.Update(entry, box); }

void CVisibilityScene::RemoveLight(uint16_t entry) { m_lights.Remove(entry); }

void CVisibilityScene::QueryLights(const SEntityBox& box, OctreeIdList& out) const {
    m_lights.QueryBox(0, m_lights.rootBounds, box, out);
}

uint16_t CVisibilityScene::AddRenderable(CEntity* owner, uint16_t part, bool alwaysVisible, const SEntityBox& box) {
    return m_renderables.Add(owner, part, alwaysVisible, box);
}

void CVisibilityScene::UpdateRenderable(uint16_t entry, const SEntityBox& box) { m_renderables.Update(entry, box); }

void CVisibilityScene::RemoveRenderable(uint16_t entry) { m_renderables.Remove(entry); }

void CVisibilityScene::QueryRenderables(const SEntityBox& box, OctreeIdList& out) const {
    m_renderables.QueryBox(0, m_renderables.rootBounds, box, out);
}

void CVisibilityScene::MergeSparseCells() {
    m_renderables.MergeSparseCells(0);
    m_lights.MergeSparseCells(0);
}

// On false, owner and part keep whatever the caller had in them.
bool CVisibilityScene::GetRenderableEntry(uint16_t entry, CEntity*& owner, uint16_t& part) const {
    if (!m_renderables.IsLive(entry)) {
        return false;
    }
    owner = static_cast<CEntity*>(m_renderables.entries[entry].owner);
    part = m_renderables.entries[entry].part;
    return true;
}

CEntity* CVisibilityScene::GetLightEntry(uint16_t entry) const {
    return m_lights.IsLive(entry) ? static_cast<CEntity*>(m_lights.entries[entry].owner) : nullptr;
}

// Walks the list from its start, so the cost grows with the number of always-visible entries.
bool CVisibilityScene::IsRenderableAlwaysVisible(uint16_t entry) const {
    for (uint16_t id : m_renderables.alwaysVisible) {
        if (id == entry) {
            return true;
        }
    }
    return false;
}

// Tests each slot of the entry table, because freed entries leave gaps: with slots 0 to 4 and slot
// 2 free the answer is 4, not 5.
uint32_t CVisibilityScene::CountLive(const COctree& octree) {
    uint32_t n = 0;
    for (uint32_t id = 0; id < octree.entries.Count(); ++id) {
        n += octree.IsLive(uint16_t(id)) ? 1u : 0u;
    }
    return n;
}

// Serves as the length of the bit sets that are indexed by entity id.
uint32_t CVisibilityScene::EntityCount() { return g_world ? g_world->GetEntityTableCount() : 0u; }

// --- Passes

void CVisibilityScene::BuildViewVisibility() {
    ShellTrace("CVisibilityScene::BuildViewVisibility");
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    // On a locked frame or one without a camera, the matrix, tree and polygon of the last pass
    // stay, and QueryVisible goes on answering from them.
    if (v_lock.intValue != 0 || camera == nullptr) {
        return;
    }
    // Despite its name, the member holds the inverse view-projection, which leads from clip space
    // to the world. The copy keeps the debug frustum where it was while "v_lock" is set and the
    // camera moves on.
    std::memcpy(m_viewMatrix, camera->m_inverseViewProjection[CAMERA_EYE_CENTRE], sizeof(m_viewMatrix));
    m_viewTree.Clear();
    m_viewTree.BuildViewPyramid(m_viewMatrix, camera->GetWorldPosition());
    // One variable steers both passes: from 1 the occluders cut the view tree, from 2 the shadow
    // tree as well.
    if (v_bsp_insert_into_beamtree.intValue >= 1) {
        m_occluderTree.InsertOccludersFromEye(m_viewTree);
    }
    Vec3 corners[8];
    GetFrustumSliceCorners(m_viewMatrix, 1.0f, 500.0f, corners);
    ClearPortalPolygon(m_viewPolygon);
    // Corners 4 to 7 are the ones at the far distance of 500. The points are written straight into
    // the array, so the count has to be set by hand afterwards.
    for (int i = 0; i < 4; ++i) {
        m_viewPolygon.points[i] = corners[4 + i];
    }
    m_viewPolygon.count = 4;
}

void CVisibilityScene::QueryVisible() {
    ShellTrace("CVisibilityScene::QueryVisible");
    // Only the lists are emptied here; the bit sets go to QueryBeamTree as they are.
    m_visibleRenderables.Clear();
    m_shadowCasters.Clear();
    m_visibleLights.Clear();
    // Each step of these variables adds one query: 1 covers the renderables, 2 also the lights, 3
    // also the shadow casters. With boxes at 2 and convex at 1, the renderables get both flags,
    // the lights only the box flag and the shadow casters neither.
    const int32_t boxes = v_grid_check_boxes.intValue;
    const int32_t convex = v_grid_check_boxes_as_convex.intValue;
    m_renderables.QueryBeamTree(m_visibleRenderableBits, m_viewTree, m_visibleRenderables, boxes >= 1, convex >= 1);
    m_lights.QueryBeamTree(m_visibleLightBits, m_viewTree, m_visibleLights, boxes >= 2, convex >= 2);
    m_renderables.QueryBeamTree(m_shadowCasterBits, m_shadowTree, m_shadowCasters, boxes >= 3, convex >= 3);
    // Stays 1 until SubmitVisible, DrawDebug or MarkResultsUsed sets it back to 0.
    m_resultsFresh = 1;
}

void CVisibilityScene::BuildShadowVisibility(float farDistance) {
    ShellTrace("CVisibilityScene::BuildShadowVisibility");
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (v_lock.intValue != 0 || camera == nullptr) {
        return;
    }
    // Without a renderer the matrix keeps its last value, at first the identity, and the sweep
    // below is built from that.
    if (g_renderer != nullptr) {
        const float* cascades = g_renderer->GetWritingFrameState()->environment.cascades;
        std::memcpy(m_shadowMatrix, cascades + VisibilitySceneLocal::kOutermostWorldToShadow, sizeof(m_shadowMatrix));
    }
    const Vec4& towardsSun = GetAreaEnvironment().sunDirection;
    const Vec3 sun = {towardsSun.x, towardsSun.y, towardsSun.z};
    m_shadowTree.Clear();
    m_shadowTree.BuildSweptFrustum(camera->m_inverseViewProjection[CAMERA_EYE_CENTRE],
                                   camera->m_viewProjection[CAMERA_EYE_CENTRE], m_shadowMatrix, sun, camera->m_near,
                                   farDistance);
    if (v_bsp_insert_into_beamtree.intValue >= 2) {
        m_occluderTree.InsertOccludersAlongDirection(m_shadowTree);
    }
}

bool CVisibilityScene::IsEntryVisible(uint16_t entry) const {
    if (r_vis.intValue < 2) {
        return true;
    }
    // The length test must come first: an entry added since the query can have an id beyond the
    // end of the set.
    return entry < m_visibleRenderableBits.BitCount() && m_visibleRenderableBits.TestBit(entry);
}

// --- Events

bool CVisibilityScene::SetVisibilityEvents(int32_t entityId, bool enabled) {
    if (r_vis.intValue < 2) {
        return true;
    }
    const uint32_t count = EntityCount();
    VisibilitySceneLocal::Grow(m_eventsRequested, count);
    // Grow only lengthens the set, so the limit is the longest entity table seen so far, not the
    // present one. A refused id records nothing and answers false.
    if (entityId < 0 || uint32_t(entityId) >= m_eventsRequested.BitCount()) {
        return false;
    }
    if (enabled) {
        m_eventsRequested.SetBit(uint32_t(entityId));
    } else {
        m_eventsRequested.ClearBit(uint32_t(entityId));
    }
    // The answer comes from the last DispatchVisibilityEvents, which fills this set, and not from
    // the newest query.
    VisibilitySceneLocal::Grow(m_entitiesVisibleNow, count);
    return uint32_t(entityId) < m_entitiesVisibleNow.BitCount() && m_entitiesVisibleNow.TestBit(uint32_t(entityId));
}

void CVisibilityScene::DispatchVisibilityEvents() {
    namespace L = VisibilitySceneLocal;
    ShellTrace("CVisibilityScene::DispatchVisibilityEvents");
    // Leaving before any set is touched keeps the state from before the load, so the first
    // dispatch afterwards compares against it and reports the differences.
    if (s_loadInProgress && s_loadInProgress()) {
        return;
    }
    const uint32_t count = EntityCount();
    L::Grow(m_eventsRequested, count);
    L::Grow(m_entitiesVisibleNow, count);
    // Marked afresh on each dispatch. An entity with several visible parts sets the same bit
    // several times and so counts once.
    m_entitiesVisibleNow.ClearAll();
    L::Grow(m_entitiesVisibleBefore, count);
    // An entry freed since the query (its entity left the world) names no owner any more.
    auto mark = [this](const COctree& octree, const OctreeIdList& ids) {
        for (uint16_t id : ids) {
            if (!octree.IsLive(id)) {
                continue;
            }
            const CEntity* owner = static_cast<const CEntity*>(octree.entries[id].owner);
            // Id 0 is the invalid id and gets no bit. The range test skips owners whose id lies
            // beyond the set.
            if (owner != nullptr && owner->GetId() > 0 && uint32_t(owner->GetId()) < m_entitiesVisibleNow.BitCount()) {
                m_entitiesVisibleNow.SetBit(uint32_t(owner->GetId()));
            }
        }
    };
    mark(m_renderables, m_visibleRenderables);
    mark(m_lights, m_visibleLights);
    // Takes the ids that are in the second set and the third but not in the first. With before {3,
    // 5}, now {5, 8} and requested {5, 8}, only 8 became visible; 3 became hidden, but nobody
    // asked about it, so it gets no call.
    m_becameVisible.AssignAndNot(m_entitiesVisibleBefore, m_entitiesVisibleNow, m_eventsRequested);
    CallVisibleEvents(m_becameVisible, true);
    // The requests are read again here, so one withdrawn by a script during the calls above
    // already holds back its hidden event.
    m_becameHidden.AssignAndNot(m_entitiesVisibleNow, m_entitiesVisibleBefore, m_eventsRequested);
    CallVisibleEvents(m_becameHidden, false);
    // Must come last, since both differences need the older set. It takes in entities that did not
    // ask too, so one that asks while already in view gets no event until it changes.
    m_entitiesVisibleBefore.Assign(m_entitiesVisibleNow);
}

void CVisibilityScene::CallVisibleEvents(const TBitSet& changed, bool visible) const {
    for (uint32_t id = 0; id < changed.BitCount(); ++id) {
        if (!changed.TestBit(id)) {
            continue;
        }
        // An entity that has gone since its bit was set gets no call.
        const CEntity* entity = g_world ? g_world->GetEntity(int32_t(id)) : nullptr;
        // The script is given the agent and not the entity id, so an entity whose agent is -1
        // could not be named to it.
        if (entity == nullptr || entity->GetAgent() == -1 || (entity->GetTypeBits() & ENTITY_LIGHTNING) != 0) {
            continue;
        }
        ScriptObject world;
        GetScriptWorld(world);
        // Ends the whole loop instead of skipping one id: without a script world the remaining ids
        // could not be delivered either.
        if (world.IsNull()) {
            return;
        }
        CScriptCall call;
        call.BeginMethodByName(world, "EntityVisibleEvent").PushInt(entity->GetAgent()).PushBool(visible ? 1 : 0);
        call.Finish();
    }
}
