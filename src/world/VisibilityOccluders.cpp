// The visibility scene's occluder slots: registration, release, the tree rebuild and switching by name.
#include "world/VisibilityScene.h"

int32_t CVisibilityScene::AddOccluder(const PortalPolygon& polygon, const char* name) {
    uint32_t slot;
    if (!m_freeOccluderSlots.IsEmpty()) {
        slot = m_freeOccluderSlots[m_freeOccluderSlots.Count() - 1];
        m_freeOccluderSlots.Resize(m_freeOccluderSlots.Count() - 1);
        ClearPortalPolygon(m_occluderSlots[slot]);
        m_occluderNames[slot] = String();
    } else {
        // Slot indices are kept in 16 bits on the free list.
        if (m_occluderSlots.Count() >= 0xFFFF || !m_occluderSlots.Add(PortalPolygon{})) {
            return -1;
        }
        if (!m_occluderNames.Add(String())) {
            m_occluderSlots.Resize(m_occluderSlots.Count() - 1);
            return -1;
        }
        slot = m_occluderSlots.Count() - 1;
    }
    m_occluderSlots[slot] = polygon;
    m_occluderNames[slot] = String(name ? name : "");
    return int32_t(slot);
}

void CVisibilityScene::RemoveOccluder(int32_t slot) {
    // Slots of an occluder registered before the level's slots were cleared no longer exist.
    if (slot < 0 || uint32_t(slot) >= m_occluderSlots.Count()) {
        return;
    }
    m_freeOccluderSlots.Add(uint16_t(slot));
}

void CVisibilityScene::RebuildOccluders() {
    m_occluderTree.Clear();
    for (uint32_t slot = 0; slot < m_occluderSlots.Count(); ++slot) {
        // A freed slot that has not been handed out again belongs to a cleared occluder.
        bool free = false;
        for (uint16_t f : m_freeOccluderSlots) {
            free |= f == slot;
        }
        if (!free) {
            m_occluderTree.AddPolygon(m_occluderSlots[slot], m_occluderNames[slot]);
        }
    }
    m_occluderTree.PrepareFaces();
    m_occluderTree.BuildMesh();
    m_occluderTree.BuildNode(0);
    m_occluderTree.FinishBuild();
}

void CVisibilityScene::ClearOccluders() {
    for (PortalPolygon& polygon : m_occluderSlots) {
        ClearPortalPolygon(polygon);
    }
    m_occluderSlots.Clear();
    m_occluderNames.Clear();
    m_freeOccluderSlots.Clear();
    m_occluderTree.Clear();
}

bool SetOccludersActiveByName(CVisibilityScene& scene, const String& name, bool active) {
    return scene.OccluderTree().SetActiveByName(name, active);
}
