// The flyer zone: registration, the zone walk through linked zones, its flyer list and the nearest-zone search.
#include "ai/FlyerZone.h"

#include "ai/FlyerZoneGraph.h"
#include "ai/behaviours/FlyerSteering.h"

namespace FlyerZoneLocal {

// The key of the latest zone walk that left its first zone; 0 is "no walk".
uint32_t s_walkCounter = 0;

}  // namespace FlyerZoneLocal

CFlyerZone::~CFlyerZone() {
    // Also when unregistered: Build takes every named flyer zone of the trigger table, finished or not.
    g_flyerZoneGraph.RemoveZone(this);
    // With slot -1, RemoveFlyer returns at once for these flyers.
    for (SFlyerState* flyer : flyers) flyer->zoneSlot = -1;
}

void CFlyerZone::PostConstruction() {
    const uint32_t count = outline.Count();
    float x = 0.0f, y = 0.0f;
    for (const Vec2& corner : outline) {
        x += corner.x;
        y += corner.y;
    }
    // An outline without corners has no mean; its centre stays over the origin.
    if (count) {
        x /= float(count);
        y /= float(count);
    }
    // The centre must be set before AddZone, which in a built graph measures portal distances from
    // it. Corners (0,0), (4,0), (4,2), (0,2) average to (2,1).
    centre = Vec3{x, y, (boxMin.z + boxMax.z) * 0.5f};
    g_flyerZoneGraph.AddZone(this);
    registered = true;
}

Vec3 CFlyerZone::TraceLineInside(const Vec3& a, const Vec3& b) const {
    Vec3 exitPoint;
    return TraceInside(a, b, exitPoint) ? b : exitPoint;
}

void CFlyerZone::SetGroupId(const char* group) {
    const String name(group);
    if (!registered) {
        groupName = name;
        return;
    }
    // Removal comes before the rename because RemoveZone finds the group's record through the
    // zone's current groupName.
    g_flyerZoneGraph.RemoveZone(this);
    groupName = name;
    g_flyerZoneGraph.AddZone(this);
}

bool CFlyerZone::StaysInside(const Vec3& a, const Vec3& b) const {
    if (linkedZones.Count()) {
        Vec3 exitPoint;
        return Walk(a, b, exitPoint);
    }
    // Testing b's height is enough when a is inside: a straight segment between two heights in the
    // range stays in it.
    return b.z >= boxMin.z && b.z <= boxMax.z && !IntersectsSegment2D(Vec2{a.x, a.y}, Vec2{b.x, b.y});
}

bool CFlyerZone::TraceInside(const Vec3& a, const Vec3& b, Vec3& exitPoint) const {
    if (linkedZones.Count()) return Walk(a, b, exitPoint);
    return TraceSegment(exitPoint, false, a, b);
}

bool CFlyerZone::Walk(const Vec3& a, const Vec3& b, Vec3& exitPoint) const {
    const CFlyerZone* zone = this;
    Vec3 from = a;
    uint32_t stamp = 0;
    for (;;) {
        Vec3 leaving;
        if (zone->TraceSegment(leaving, false, from, b)) return true;
        if (stamp == 0) {
            // Zero means "no walk" in both stamp and walkStamp, so a counter that wraps from
            // 0xFFFFFFFF to 0 moves on to 1.
            if (++FlyerZoneLocal::s_walkCounter == 0) ++FlyerZoneLocal::s_walkCounter;
            stamp = FlyerZoneLocal::s_walkCounter;
        }
        // Stamped before the neighbours are tried: links go both ways, so the walk could otherwise
        // step straight back. As each zone is entered once, the loop ends.
        zone->walkStamp = stamp;
        const CFlyerZone* next = nullptr;
        for (const CFlyerZone* linked : zone->linkedZones) {
            // The first unvisited match in link order is taken, and the walk does not return to
            // try another.
            if (linked->walkStamp != stamp && linked->ContainsPoint(leaving)) {
                next = linked;
                break;
            }
        }
        if (!next) {
            exitPoint = leaving;
            return false;
        }
        zone = next;
        from = leaving;
    }
}

void CFlyerZone::AddFlyer(SFlyerState* flyer) {
    flyer->zoneSlot = int16_t(flyers.Count());
    flyers.Add(flyer);
}

void CFlyerZone::RemoveFlyer(SFlyerState* flyer) {
    const int32_t slot = flyer->zoneSlot;
    // The slot must also hold this very flyer, so an index that belongs to another zone's list
    // removes nobody here.
    if (slot < 0 || uint32_t(slot) >= flyers.Count() || flyers[uint32_t(slot)] != flyer) return;
    flyers.RemoveAtSwap(uint32_t(slot));
    // Of four flyers, removing slot 1 moves the one from slot 3 there, and it gets index 1.
    // Removing slot 3 moves none, as 3 < 3 fails.
    if (uint32_t(slot) < flyers.Count()) flyers[uint32_t(slot)]->zoneSlot = int16_t(slot);
    flyer->zoneSlot = -1;
}

// One side only; the graph clears the other zone's list itself.
void CFlyerZone::RemoveLinkedZone(CFlyerZone* zone) { linkedZones.Remove(zone); }

CFlyerZone* CFlyerZone::FindInGroupContaining(float limit, int32_t component, const String& group, const Vec3& point) {
    const CFlyerZoneGraph::SGroup* found = g_flyerZoneGraph.FindGroup(group);
    if (!found) return nullptr;
    // Distances are squared, so a reach of 10 is passed as 100; a zone at exactly the limit is not
    // taken.
    float best = limit;
    CFlyerZone* result = nullptr;
    for (CFlyerZone* zone : found->zones) {
        if (component != -1 && zone->componentId != component) continue;
        const float d = zone->GetDistanceSquared(point);
        if (d == 0.0f) return zone;
        if (d < best) {
            best = d;
            result = zone;
        }
    }
    return result;
}
