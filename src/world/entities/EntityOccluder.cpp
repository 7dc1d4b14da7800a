// CEntityOccluder: building polygons and registering them with the world's visibility scene.
#include "world/entities/EntityOccluder.h"

#include "script/host/ScriptErrors.h"
#include "world/World.h"

CEntityOccluder::CEntityOccluder() : CEntity(ENTITY_OCCLUDER) {}

CEntityOccluder::~CEntityOccluder() = default;

CEntityOccluder* CEntityOccluder::CreateOccluder() {
    CEntityOccluder* occluder = new CEntityOccluder();
    // Without a world the occluder is still created and returned, just not added to one.
    if (g_world) {
        occluder->AddToWorld(g_world);
    }
    return occluder;
}

int32_t CEntityOccluder::AddConvex() {
    // A failed append is reported as -1, which AddVertex then refuses as an index and ClearConvex
    // ignores.
    if (!m_convexes.Add(PortalPolygon{})) {
        return -1;
    }
    return int32_t(m_convexes.Count() - 1);
}

int32_t CEntityOccluder::AddVertex(int32_t convex, float x, float y, float z, int32_t) {
    char message[128];
    if (convex < 0 || uint32_t(convex) >= m_convexes.Count()) {
        FormatToBuffer1024(message, sizeof(message), "CEntityOccluder.AddVertex: no convex %d", int(convex));
        ReportBindingError(message);
        return -1;
    }
    PortalPolygon& polygon = m_convexes[uint32_t(convex)];
    // The check precedes the write because the points sit in a fixed array; at 16 corners the next
    // write would land past its end.
    if (polygon.count >= PortalPolygon::kMaxPoints) {
        FormatToBuffer1024(message, sizeof(message), "CEntityOccluder.AddVertex: convex %d already has %d corners",
                           int(convex), int(PortalPolygon::kMaxPoints));
        ReportBindingError(message);
        return -1;
    }
    polygon.points[polygon.count] = Vec3{x, y, z};
    ++polygon.count;
    return int32_t(polygon.count - 1);
}

bool CEntityOccluder::ClearConvex(int32_t convex) {
    if (convex >= 0 && uint32_t(convex) < m_convexes.Count()) {
        // The emptied polygon stays in the list, so the indices handed out for later polygons
        // remain valid.
        ClearPortalPolygon(m_convexes[uint32_t(convex)]);
    }
    return true;
}

void CEntityOccluder::Rebuild(const char* name) {
    // The name is stored even without a world, and SetActive uses the one from the latest Rebuild.
    m_name = String(name ? name : "");
    if (!g_world) {
        return;
    }
    CVisibilityScene& scene = g_world->m_visibility;
    for (const PortalPolygon& polygon : m_convexes) {
        // Slots are appended to those of earlier Rebuilds, so one Clear can release them all. The
        // tree is rebuilt once, after the last polygon has been added.
        m_slots.Add(scene.AddOccluder(polygon, m_name.c_str()));
    }
    scene.RebuildOccluders();
}

void CEntityOccluder::Clear() {
    if (g_world) {
        for (int32_t slot : m_slots) {
            g_world->m_visibility.RemoveOccluder(slot);
        }
    }
    // Both lists are emptied even when there is no world. Indices returned by AddConvex before
    // this point no longer name a polygon.
    m_slots.Clear();
    m_convexes.Clear();
}

void CEntityOccluder::SetActive(bool active) {
    if (g_world) {
        SetOccludersActiveByName(g_world->m_visibility, m_name, active);
    }
}
