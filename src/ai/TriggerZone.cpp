// Trigger zones: the zone update, flags, corners, occluders, and the moveable zone's placing.
#include "ai/TriggerZone.h"

#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "core/HeapSort.h"
#include "pathlib/PathfindManager.h"

namespace {

// Keeps each zone's list of agents inside in step with the agents' own lists of zones, and tells
// the scripts of the differences. An update gathers the agents within the box and outline, sorts
// their ids, merges them with the stored list and queues one event per difference; the queue is
// raised once the lists are settled. A moveable zone keeps its corners and box in local
// coordinates and rebuilds the world ones from its position and yaw before it runs the same
// update.
CTriggerable* TriggerableOf(int32_t agentId) {
    CAgent* agent = FindAgentInWorld(agentId);
    return agent && agent->movement ? agent->movement->GetTriggerable() : nullptr;
}

// The scripts hear of the changes only now, ids only: a handler may destroy this zone or move agents.
void RaiseEvents(int32_t zoneId, const CTriggerZone::CEventList& events) {
    for (const CTriggerZone::SZoneEvent& event : events) g_pfnTriggerEvent(zoneId, event.event, event.agentId);
}

}  // namespace

int32_t CTriggerZone::GetObjectInside(int32_t index) const {
    return index >= 0 && uint32_t(index) < objectsInside.Count() ? int32_t(objectsInside[uint32_t(index)]) : -1;
}

// Only drops agents: one that newly matches the flags is not added here but by a later update.
// With newFlags 0 no agent can match, so each listed agent still in the world leaves.
void CTriggerZone::SetFlags(int32_t newFlags) {
    flags = newFlags;
    CEventList events;
    for (uint32_t i = 0; i < objectsInside.Count();) {
        const int32_t agentId = int32_t(objectsInside[i]);
        CAgent* agent = FindAgentInWorld(agentId);
        // Agents gone from the world, and those that still match, stay listed.
        if (!agent || (uint32_t(flags) & agent->collisionFlags) != 0) {
            ++i;
            continue;
        }
        // Removal closes the gap in the list, so i stays put and already points at the next id.
        RemoveObject(uint32_t(agentId));
        OnObjectLeft(uint32_t(agentId), events);
    }
    RaiseEvents(id, events);
}

void CTriggerZone::OnObjectEntered(uint32_t agentId, CEventList& events) {
    if (CTriggerable* triggerable = TriggerableOf(int32_t(agentId)))
        SortedIds::Insert(triggerable->zones, uint32_t(id));
    events.Add(SZoneEvent{TRIGGER_ENTERED, int32_t(agentId)});
}

void CTriggerZone::OnObjectLeft(uint32_t agentId, CEventList& events) {
    if (CTriggerable* triggerable = TriggerableOf(int32_t(agentId)))
        SortedIds::Remove(triggerable->zones, uint32_t(id));
    events.Add(SZoneEvent{TRIGGER_LEFT, int32_t(agentId)});
}

void CTriggerZone::UpdateObjectsInside() {
    const CAgentsManager::CAgentList& agents = g_agentsManager.GetProximityList();
    CTriggerable::CIdList found;
    // The scan starts at the zone's left edge and stops past its right one, which relies on the
    // proximity list ascending in x.
    for (uint32_t i = g_agentsManager.LowerBoundAgentByX(boxMin.x); i < agents.Count(); ++i) {
        const CAgent* agent = agents[i];
        const Vec3& p = agent->position;
        if (p.x > boxMax.x) break;
        const float raised = p.z + agent->collisionVerticalOffset;
        // Both the agent's own height and its raised height must lie in the range. For a zone
        // bottom of 10 the limit is 9.95, so a height of 9.96 passes and 9.94 fails.
        const float bottom = boxMin.z - kTriggerZoneFloorTolerance;
        if ((agent->collisionFlags & COLLISION_IS_CREATURE) && (uint32_t(flags) & agent->collisionFlags) &&
            p.y >= boxMin.y && p.y <= boxMax.y && raised >= bottom && raised <= boxMax.z && p.x >= boxMin.x &&
            p.z >= bottom && p.z <= boxMax.z && IsInsideOutline(p.x, p.y))
            found.Add(uint32_t(agent->id));
    }
    // The merge below compares the heads of two lists and needs both in ascending order.
    HeapSortAscending(found.begin(), found.end(), [](uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); });

    CEventList events;
    uint32_t o = 0, n = 0;
    while (o < objectsInside.Count() || n < found.Count()) {
        // With old {2, 5} and found {5, 7}, 2 is smaller and leaves, 5 is in both and is skipped,
        // and 7 enters.
        if (o < objectsInside.Count() && n < found.Count() && objectsInside[o] == found[n]) {
            ++o;
            ++n;
        } else if (n == found.Count() || (o < objectsInside.Count() && objectsInside[o] < found[n])) {
            OnObjectLeft(objectsInside[o++], events);
        } else {
            OnObjectEntered(found[n++], events);
        }
    }
    // Stored before any event goes out, so a handler that asks for the agents inside gets the new
    // list, and the zone is not written to after a handler may have destroyed it.
    objectsInside = found;
    RaiseEvents(id, events);
}

// --- Moveable zones ---

CMoveableTriggerZone::CMoveableTriggerZone(int32_t zoneId)
    : CTriggerZone(zoneId), localBoxMin{FLT_MAX, FLT_MAX, FLT_MAX}, localBoxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

void CMoveableTriggerZone::Clear() {
    CTriggerZone::Clear();
    localOutline.Clear();
    // An inverted box makes the radius test in ComputePoint succeed for the first corner, which
    // then sets both boxes.
    localBoxMin = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    localBoxMax = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void CMoveableTriggerZone::SetHeight(float h) {
    localBoxMax.z = h;
    height = h;
    boxMax.z = boxMin.z + h;
}

void CMoveableTriggerZone::ComputePoint(const Vec3& l) {
    // The local box is a square about the origin wide enough for any yaw; the world box is it shifted.
    const float r = std::sqrt(l.x * l.x + l.y * l.y);
    // A corner at (3, 4) has radius 5 and gives a box from -5 to 5 in x and y. A later corner at
    // (1, 2) is nearer and leaves that square alone.
    if (r > localBoxMax.x) {
        localBoxMin = Vec3{-r, -r, 0.0f};
        localBoxMax = Vec3{r, r, height};
        boxMin = Vec3{localBoxMin.x + position.x, localBoxMin.y + position.y, localBoxMin.z + position.z};
        boxMax = Vec3{localBoxMax.x + position.x, localBoxMax.y + position.y, localBoxMax.z + position.z};
    }
    if (l.x < localBoxMin.x) localBoxMin.x = l.x;
    if (l.y < localBoxMin.y) localBoxMin.y = l.y;
    if (l.z < localBoxMin.z) localBoxMin.z = l.z;
    if (l.x > localBoxMax.x) localBoxMax.x = l.x;
    if (l.y > localBoxMax.y) localBoxMax.y = l.y;
    if (l.z > localBoxMax.z) localBoxMax.z = l.z;
    localOutline.Add(Vec2{l.x, l.y});
    const Vec3 world = TransformZonePoint(position, rotation, l);
    outline.Add(Vec2{world.x, world.y});
}

Vec4 CMoveableTriggerZone::ReduceToYaw(const Vec4& q) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    // For a unit quaternion s is the sine of the pitch and c its cosine. Dividing both atan2
    // arguments by the positive c leaves the angle unchanged; near a pitch of 90 degrees c is set
    // to 0 and the yaw is taken as 0.
    const float s = 2.0f * (w * y - x * z);
    const float c = std::fabs(1.0f - s * s) > 0.001f ? std::sqrt(1.0f - s * s) : 0.0f;
    const float yaw =
        std::fabs(c) > 0.001f ? std::atan2(2.0f * (x * y + w * z) / c, (1.0f - 2.0f * y * y - 2.0f * z * z) / c) : 0.0f;
    Vec4 out{};
    out[0] = std::cos(yaw * 0.5f);
    out[3] = std::sin(yaw * 0.5f);
    return out;
}

bool CMoveableTriggerZone::StoreRotation(const Vec4& yaw) {
    const bool same = yaw[0] == rotation[0] && yaw[1] == rotation[1] && yaw[2] == rotation[2] && yaw[3] == rotation[3];
    // A quaternion and its negation are the same rotation, so neither counts as a change.
    const bool negated =
        yaw[0] == -rotation[0] && yaw[1] == -rotation[1] && yaw[2] == -rotation[2] && yaw[3] == -rotation[3];
    if (same || negated) return false;
    rotation = yaw;
    return true;
}

void CMoveableTriggerZone::SetPosition(float x, float y, float z) {
    if (position.x == x && position.y == y && position.z == z) return;
    position = Vec3{x, y, z};
    Replace();
}

void CMoveableTriggerZone::SetOrientation(float w, float x, float y, float z) {
    if (StoreRotation(ReduceToYaw(Vec4{w, x, y, z}))) Replace();
}

void CMoveableTriggerZone::SetTransformation(float x, float y, float z, float w, float qx, float qy, float qz) {
    bool changed = false;
    if (position.x != x || position.y != y || position.z != z) {
        position = Vec3{x, y, z};
        changed = true;
    }
    // StoreRotation stands on the left of the || so that it runs even when the position has
    // already changed; the other way round a move would lose the new yaw.
    changed = StoreRotation(ReduceToYaw(Vec4{w, qx, qy, qz})) || changed;
    if (changed) Replace();
}

void CMoveableTriggerZone::Replace() {
    // The box is shifted but not rotated, since the local square already covers any yaw.
    boxMin = Vec3{localBoxMin.x + position.x, localBoxMin.y + position.y, localBoxMin.z + position.z};
    boxMax = Vec3{localBoxMax.x + position.x, localBoxMax.y + position.y, localBoxMax.z + position.z};
    outline.Resize(localOutline.Count());
    for (uint32_t i = 0; i < localOutline.Count(); ++i) {
        const Vec3 world = TransformZonePoint(position, rotation, Vec3{localOutline[i].x, localOutline[i].y, 0.0f});
        outline[i] = Vec2{world.x, world.y};
    }
    // Kept last, because a script handler run from here may destroy the zone.
    UpdateObjectsInside();
}
