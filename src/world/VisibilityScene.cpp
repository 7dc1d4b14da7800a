// The visibility scene's octree operations (a plain entry table until the octree exists).
#include "world/VisibilityScene.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"

namespace VisibilitySceneLocal {

bool Overlaps(const SEntityBox& a, const SEntityBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

}  // namespace VisibilitySceneLocal

uint16_t CVisibilityScene::Add(Entries& entries, EntryIds& freeIds, CEntity* owner, uint16_t part,
                               bool alwaysVisible, const SEntityBox& box) {
    IQ_PLACEHOLDER();
    uint16_t id;
    if (!freeIds.IsEmpty()) {
        id = freeIds[freeIds.Count() - 1];
        freeIds.Resize(freeIds.Count() - 1);
    } else {
        if (entries.Count() >= OCTREE_ENTRY_NONE || !entries.Add(SEntry{})) {
            return OCTREE_ENTRY_NONE;
        }
        id = uint16_t(entries.Count() - 1);
    }
    entries[id] = SEntry{owner, part, uint8_t(alwaysVisible ? 1 : 0), 1, box};
    return id;
}

void CVisibilityScene::Remove(Entries& entries, EntryIds& freeIds, uint16_t entry) {
    IQ_PLACEHOLDER();
    if (entry < entries.Count() && entries[entry].used) {
        entries[entry] = SEntry{};
        freeIds.Add(entry);
    }
}

void CVisibilityScene::Query(const Entries& entries, const SEntityBox& box, EntryIds& out) {
    IQ_PLACEHOLDER();
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        if (entries[i].used && VisibilitySceneLocal::Overlaps(entries[i].box, box)) {
            out.Add(uint16_t(i));
        }
    }
}

uint32_t CVisibilityScene::CountUsed(const Entries& entries) {
    uint32_t n = 0;
    for (const SEntry& e : entries) {
        n += e.used;
    }
    return n;
}

uint16_t CVisibilityScene::AddLight(CEntity* light, const SEntityBox& box) {
    return Add(lights_, freeLights_, light, 0, false, box);
}

void CVisibilityScene::UpdateLight(uint16_t entry, const SEntityBox& box) {
    IQ_PLACEHOLDER();
    if (entry < lights_.Count() && lights_[entry].used) {
        lights_[entry].box = box;
    }
}

void CVisibilityScene::RemoveLight(uint16_t entry) { Remove(lights_, freeLights_, entry); }

void CVisibilityScene::QueryLights(const SEntityBox& box, EntryIds& out) const { Query(lights_, box, out); }

uint16_t CVisibilityScene::AddRenderable(CEntity* owner, uint16_t part, bool alwaysVisible, const SEntityBox& box) {
    return Add(renderables_, freeRenderables_, owner, part, alwaysVisible, box);
}

void CVisibilityScene::UpdateRenderable(uint16_t entry, const SEntityBox& box) {
    IQ_PLACEHOLDER();
    if (entry < renderables_.Count() && renderables_[entry].used) {
        renderables_[entry].box = box;
    }
}

void CVisibilityScene::RemoveRenderable(uint16_t entry) { Remove(renderables_, freeRenderables_, entry); }

void CVisibilityScene::QueryRenderables(const SEntityBox& box, EntryIds& out) const {
    Query(renderables_, box, out);
}

void CVisibilityScene::MergeSparseCells() {
    // Cells come with the octree.
    IQ_PLACEHOLDER();
}

const CVisibilityScene::SEntry* CVisibilityScene::FindRenderable(uint16_t entry) const {
    return entry < renderables_.Count() && renderables_[entry].used ? &renderables_[entry] : nullptr;
}

bool CVisibilityScene::GetRenderableEntry(uint16_t entry, CEntity*& owner, uint16_t& part) const {
    const SEntry* e = FindRenderable(entry);
    if (!e) {
        return false;
    }
    owner = e->owner;
    part = e->part;
    return true;
}

CEntity* CVisibilityScene::GetLightEntry(uint16_t entry) const {
    return entry < lights_.Count() && lights_[entry].used ? lights_[entry].owner : nullptr;
}

void CVisibilityScene::BuildViewVisibility() {
    // The view pass comes with the scene's beam trees and occluders.
    IQ_PLACEHOLDER();
    ShellTrace("CVisibilityScene::BuildViewVisibility");
}

void CVisibilityScene::QueryVisible() {
    IQ_PLACEHOLDER();
    ShellTrace("CVisibilityScene::QueryVisible");
}
