// The visibility scene: the octree operations the entities use, and the frame's visibility passes.
#include "world/VisibilityScene.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"

CVisibilityScene::CVisibilityScene() {
    renderables_.Init(12);
    lights_.Init(8);
    for (int i = 0; i < 16; ++i) {
        viewMatrix[i] = shadowMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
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

void CVisibilityScene::BuildViewVisibility() {
    // The view pass comes with the scene's visibility passes.
    IQ_PLACEHOLDER();
    ShellTrace("CVisibilityScene::BuildViewVisibility");
}

void CVisibilityScene::QueryVisible() {
    IQ_PLACEHOLDER();
    ShellTrace("CVisibilityScene::QueryVisible");
}

void CVisibilityScene::BuildShadowVisibility(float shadowDistance) {
    // The shadow-caster pass comes with the scene's visibility passes.
    (void)shadowDistance;
    IQ_PLACEHOLDER();
    ShellTrace("CVisibilityScene::BuildShadowVisibility");
}

void CVisibilityScene::DispatchVisibilityEvents() {
    IQ_PLACEHOLDER();
    ShellTrace("CVisibilityScene::DispatchVisibilityEvents");
}

bool CVisibilityScene::IsEntryVisible(uint16_t entry) const {
    return entry < visibleRenderableBits.BitCount() && visibleRenderableBits.TestBit(entry);
}
