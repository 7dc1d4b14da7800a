// The visibility scene's occluder slots: registration, release, the tree rebuild and switching by name.
#include "world/VisibilityScene.h"

int32_t CVisibilityScene::AddOccluder(const PortalPolygon& polygon, const char* name) {
    uint32_t slot;
    if (!freeOccluderSlots_.IsEmpty()) {
        slot = freeOccluderSlots_[freeOccluderSlots_.Count() - 1];
        freeOccluderSlots_.Resize(freeOccluderSlots_.Count() - 1);
        ClearPortalPolygon(occluderSlots_[slot]);
        occluderNames_[slot] = String();
    } else {
        // Slot indices are kept in 16 bits on the free list.
        if (occluderSlots_.Count() >= 0xFFFF || !occluderSlots_.Add(PortalPolygon{})) {
            return -1;
        }
        if (!occluderNames_.Add(String())) {
            occluderSlots_.Resize(occluderSlots_.Count() - 1);
            return -1;
        }
        slot = occluderSlots_.Count() - 1;
    }
    occluderSlots_[slot] = polygon;
    occluderNames_[slot] = String(name ? name : "");
    return int32_t(slot);
}

void CVisibilityScene::RemoveOccluder(int32_t slot) {
    // Slots of an occluder registered before the level's slots were cleared no longer exist.
    if (slot < 0 || uint32_t(slot) >= occluderSlots_.Count()) {
        return;
    }
    freeOccluderSlots_.Add(uint16_t(slot));
}

void CVisibilityScene::RebuildOccluders() {
    occluderTree_.Clear();
    for (uint32_t slot = 0; slot < occluderSlots_.Count(); ++slot) {
        // A freed slot that has not been handed out again belongs to a cleared occluder.
        bool free = false;
        for (uint16_t f : freeOccluderSlots_) {
            free |= f == slot;
        }
        if (!free) {
            occluderTree_.AddPolygon(occluderSlots_[slot], occluderNames_[slot]);
        }
    }
    occluderTree_.PrepareFaces();
    occluderTree_.BuildMesh();
    occluderTree_.BuildNode(0);
    occluderTree_.FinishBuild();
}

void CVisibilityScene::ClearOccluders() {
    for (PortalPolygon& polygon : occluderSlots_) {
        ClearPortalPolygon(polygon);
    }
    occluderSlots_.Clear();
    occluderNames_.Clear();
    freeOccluderSlots_.Clear();
    occluderTree_.Clear();
}

bool SetOccludersActiveByName(CVisibilityScene& scene, const String& name, bool active) {
    return scene.OccluderTree().SetActiveByName(name, active);
}
