// The agents manager: the proximity list and its queries, the trigger tables, physics triggers and contacts.
#include "ai/AgentsManager.h"

#include <cassert>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentsHooks.h"
#include "ai/FlyerZone.h"
#include "ai/FlyerZoneGraph.h"
#include "ai/TriggerZone.h"
#include "ai/Triggerable.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "core/PlaneGeometry.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsTrigger.h"

// Defined here, ahead of the manager: the graph must outlive it, since the flyer zones that the manager's
// destructor destroys leave the graph.
CFlyerZoneGraph g_flyerZoneGraph;
CAgentsManager g_agentsManager;

namespace {

// Proximity order: recorded x, then id.
bool SortsBefore(const CAgent* a, float x, int32_t id) {
    // The id makes the order strict: of two agents recorded at x 3, id 4 comes before id 7.
    // Insertion, slot search and shifting share this order, so an agent's place can be found again
    // by binary search.
    return a->recordedPosition.x < x || (a->recordedPosition.x == x && a->id < id);
}

struct SContactEvent {
    int32_t zoneId;
    int32_t event;
};

// From p to a vertical cylinder standing on base up to the top height: the vertical distance outside the
// height range when p is within the radius horizontally, else the distance to the nearest rim point.
float DistancePointToVerticalCylinder(const Vec3& base, const Vec3& p, float top, float radius) {
    const float dx = p.x - base.x, dy = p.y - base.y;
    // With base z 0, top 2 and radius 1, a point 4 out and at height 6 has vertical 4 and lies 3
    // beyond the rim, which gives 5.
    const float vertical = p.z < base.z ? base.z - p.z : (p.z > top ? p.z - top : 0.0f);
    const float horizontal = std::sqrt(dx * dx + dy * dy);
    if (horizontal <= radius) return vertical;
    const float out = horizontal - radius;
    return std::sqrt(out * out + vertical * vertical);
}

// Zero for an agent without a creature behaviour; no filter mask can meet zero, so CollectInRange
// passes such agents over.
uint32_t VisibilityMaskOf(const CAgent* agent) {
    const CCreatureMoveBehavior* creature = AsCreature(agent->movement);
    return creature ? creature->visibility.visibilityMask : 0u;
}

// An observer's AGENT_SPOTTED or AGENT_VANISHED of a creature, raised once the lists are settled.
struct SSightEvent {
    int32_t observerId;
    int32_t subjectId;
};

// Works from ids alone, so a handler that destroys an agent leaves no dangling pointer for the
// events still to come.
void RaiseSightEvents(const TDynArray<SSightEvent>& events, int32_t code) {
    for (const SSightEvent& event : events)
        PhysicsAgentEvent(event.observerId, code, {SPhysicsEventArg::FromInt(event.subjectId)});
}

}  // namespace

CAgentsManager::CAgentsManager() = default;

CAgentsManager::~CAgentsManager() {
    // Whatever the level left is freed here, so nothing outlives the memory manager unaccounted.
    DestroyAllTriggers();
    DestroyAllPhysicsTriggers();
}

// --- Proximity list ---

uint32_t CAgentsManager::LowerBoundAgentByX(float x) const {
    // Entries before low have a recorded x below x, entries from high on do not, and the search
    // ends when the two meet. With recorded x 1, 3, 3, 8, asking for 3 gives index 1 and asking
    // for 9 gives the count, 4.
    uint32_t low = 0, high = proximityList.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (proximityList[mid]->recordedPosition.x < x)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void CAgentsManager::InsertProximityAgent(CAgent* agent) {
    const float x = agent->recordedPosition.x;
    uint32_t low = 0, high = proximityList.Count();
    // Past every entry that sorts before or equal to the agent.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const CAgent* other = proximityList[mid];
        if (SortsBefore(other, x, agent->id) || (other->recordedPosition.x == x && other->id == agent->id))
            low = mid + 1;
        else
            high = mid;
    }
    proximityList.Insert(low, agent);
}

// Searches by the recorded position, not the current one, so it finds the agent only while the
// recorded x is the one it was sorted under. The count stands for not found.
uint32_t CAgentsManager::FindProximitySlot(const CAgent* agent) const {
    uint32_t low = 0, high = proximityList.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (SortsBefore(proximityList[mid], agent->recordedPosition.x, agent->id))
            low = mid + 1;
        else
            high = mid;
    }
    return low < proximityList.Count() && proximityList[low] == agent ? low : proximityList.Count();
}

void CAgentsManager::RemoveProximityAgent(CAgent* agent) {
    const uint32_t slot = FindProximitySlot(agent);
    if (slot == proximityList.Count()) return;
    // Shifts the tail down by one instead of swapping in the last entry, because the binary
    // searches need the order kept.
    for (uint32_t i = slot; i + 1 < proximityList.Count(); ++i) proximityList[i] = proximityList[i + 1];
    proximityList.Resize(proximityList.Count() - 1);
}

void CAgentsManager::UpdateProximityEntry(CAgent* agent, const Vec3& p) {
    if (!(agent->collisionFlags & COLLISION_IN_PROXIMITY_LIST)) return;
    // The slot must be looked up before the recorded position changes, since the search goes by
    // the old x.
    uint32_t slot = FindProximitySlot(agent);
    if (slot == proximityList.Count()) return;
    agent->recordedPosition = p;
    // Swaps the agent with its neighbours until it fits, which is short work for a small move.
    // With recorded x 1, 4, 6, 9, moving the agent at 6 to 3 swaps it once with 4 and gives 1, 3,
    // 4, 9.
    while (slot > 0 && !SortsBefore(proximityList[slot - 1], p.x, agent->id)) {
        proximityList[slot] = proximityList[slot - 1];
        proximityList[--slot] = agent;
    }
    while (slot + 1 < proximityList.Count()) {
        const CAgent* next = proximityList[slot + 1];
        if (!(next->recordedPosition.x < p.x || (next->recordedPosition.x == p.x && next->id < agent->id))) break;
        proximityList[slot] = proximityList[slot + 1];
        proximityList[++slot] = agent;
    }
}

// --- Queries ---

bool CAgentsManager::IsPositionFree(const Vec3& p, float radius, int32_t ignoredId) const {
    // The window knows nothing of each agent's own radius or of the gap between its recorded and
    // current x; the 5 extra units are the room for both. A radius of 1 searches 6 to either side.
    const float reach = radius + 5.0f;
    for (uint32_t i = LowerBoundAgentByX(p.x - reach); i < proximityList.Count(); ++i) {
        const CAgent* agent = proximityList[i];
        if (agent->position.x > p.x + reach) break;
        if (agent->id == ignoredId || agent->position.y < p.y - reach || agent->position.y > p.y + reach ||
            agent->position.z < p.z - 2.0f || agent->position.z > p.z + 2.0f)
            continue;
        const float dx = agent->position.x - p.x, dy = agent->position.y - p.y;
        const float limit = agent->radius + radius;
        if (limit * limit >= dx * dx + dy * dy) return false;
    }
    return true;
}

// Takes the segment's bounding box widened by reach in x and y and by 2 in height, then tests the
// agents in it against the segment in the plane. Height is compared with the whole segment's
// range, not with the height at the nearest point.
bool CAgentsManager::IsSegmentFree(const Vec3& a, const Vec3& b, float radius, int32_t ignoredId) const {
    const float reach = radius + 5.0f;
    const float lowX = (a.x < b.x ? a.x : b.x) - reach, highX = (a.x > b.x ? a.x : b.x) + reach;
    const float lowY = (a.y < b.y ? a.y : b.y) - reach, highY = (a.y > b.y ? a.y : b.y) + reach;
    const float lowZ = (a.z < b.z ? a.z : b.z) - 2.0f, highZ = (a.z > b.z ? a.z : b.z) + 2.0f;
    for (uint32_t i = LowerBoundAgentByX(lowX); i < proximityList.Count(); ++i) {
        const CAgent* agent = proximityList[i];
        if (agent->position.x > highX) break;
        if (agent->id == ignoredId || agent->position.y < lowY || agent->position.y > highY ||
            agent->position.z < lowZ || agent->position.z > highZ)
            continue;
        if (IsPointNearSegment2D(Vec2{a.x, a.y}, Vec2{b.x, b.y}, Vec2{agent->position.x, agent->position.y},
                                 agent->radius + radius))
            return false;
    }
    return true;
}

bool CAgentsManager::IsSegmentFree(const Vec3* from, const Vec3* to, float radius, uint32_t ignoreKey) {
    return IsSegmentFree(*from, *to, radius, int32_t(ignoreKey));
}

bool CAgentsManager::IsPositionFree(const Vec3* position, float radius, uint32_t ignoreKey) {
    return IsPositionFree(*position, radius, int32_t(ignoreKey));
}

void CAgentsManager::CollectAgentsInRange(const Vec3& p, float radius, CIdList& out, const SAgentFilter& filter) const {
    CollectInRange(p, radius, out, filter, nullptr, 0.0f);
}

void CAgentsManager::CollectVisibleAgentsInRange(const Vec3& p, float radius, CIdList& out, const SAgentFilter& filter,
                                                 const CAgent* observer, float freeDistance) const {
    CollectInRange(p, radius, out, filter, observer, freeDistance);
}

// Narrows in steps from cheap to costly: the x window, flags and mask, y, the height overlap, the
// cylinder distance and last the sight test. Ids are appended in the order of the proximity list,
// not by distance, and what out already holds stays.
void CAgentsManager::CollectInRange(const Vec3& p, float radius, CIdList& out, const SAgentFilter& filter,
                                    const CAgent* observer, float freeDistance) const {
    const float reach = radius + 5.0f;
    for (uint32_t i = LowerBoundAgentByX(p.x - reach); i < proximityList.Count(); ++i) {
        const CAgent* agent = proximityList[i];
        if (agent->position.x > p.x + reach) break;
        if (!(agent->collisionFlags & COLLISION_IS_VISIBLE) || !(filter.visibilityMask & VisibilityMaskOf(agent)) ||
            agent->id == filter.ignoredId || agent->position.y < p.y - reach || agent->position.y > p.y + reach)
            continue;
        const Vec3 base{agent->position.x, agent->position.y, agent->position.z + agent->collisionVerticalOffset};
        const float top = base.z + agent->height;
        if (base.z > p.z + radius || top < p.z - radius) continue;
        const float distance = DistancePointToVerticalCylinder(base, p, top, agent->radius);
        if (distance > radius) continue;
        // Within freeDistance an agent counts even unseen; with radius 20 and freeDistance 3, one
        // at 2 skips the test and one at 10 must pass it.
        if (observer && distance > freeDistance && !CAgent::TestVisibility(observer, agent)) continue;
        out.Add(agent->id);
    }
}

// --- Creature list ---

void CAgentsManager::AddCreature(CAgent* agent) {
    if (!agent) return;
    TDynArray<SSightEvent> spotted;
    // The newcomer is not in the list yet, so it is never asked to notice itself. Events are
    // gathered here and raised after the loop, since a handler that changed creatureList would
    // upset the walk.
    for (CAgent* observer : creatureList) {
        CCreatureMoveBehavior* creature = AsCreature(observer->movement);
        if (creature && creature->unlimitedVisibility && creature->NoticeCreature(agent))
            spotted.Add(SSightEvent{observer->id, agent->id});
    }
    creatureList.Add(agent);
    const int32_t agentId = agent->id;
    RaiseSightEvents(spotted, AGENT_EVENT_AGENT_SPOTTED);
    g_pfnCreatureNotice("NoticeNewCreature", agentId);
}

void CAgentsManager::RemoveCreature(CAgent* agent) {
    uint32_t slot = 0;
    while (slot < creatureList.Count() && creatureList[slot] != agent) ++slot;
    if (slot == creatureList.Count()) return;
    // Taking the agent out first keeps it from being asked to forget itself and lets handlers see
    // the list without it. The swap is allowed because this list has no order to keep.
    creatureList.RemoveAtSwap(slot);
    const int32_t agentId = agent->id;
    TDynArray<SSightEvent> vanished;
    for (CAgent* observer : creatureList) {
        CCreatureMoveBehavior* creature = AsCreature(observer->movement);
        if (creature && creature->unlimitedVisibility && creature->ForgetCreature(agentId))
            vanished.Add(SSightEvent{observer->id, agentId});
    }
    RaiseSightEvents(vanished, AGENT_EVENT_AGENT_VANISHED);
    g_pfnCreatureNotice("NoticeCreatureDeleted", agentId);
}

void CAgentsManager::ShowAllCreaturesTo(CAgent* agent) {
    CCreatureMoveBehavior* creature = agent ? AsCreature(agent->movement) : nullptr;
    if (!creature) return;
    TDynArray<SSightEvent> spotted;
    for (CAgent* other : creatureList)
        if (creature->NoticeCreature(other)) spotted.Add(SSightEvent{agent->id, other->id});
    RaiseSightEvents(spotted, AGENT_EVENT_AGENT_SPOTTED);
}

void CAgentsManager::ReleaseAllReservations() {
    for (CAgent* agent : creatureList)
        if (CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr) npc->steering.ReleaseLinkReservations();
}

// --- Trigger tables ---

CTrigger* CAgentsManager::CreateTrigger(int32_t type) {
    // Raised for the whole creation and lowered on every path, because each case breaks out to the
    // end. Relaxed order is enough: the count guards no data, and the assertion in
    // UpdateTriggerContacts reads just the number.
    creatingTriggers.fetch_add(1, std::memory_order_relaxed);
    // One counter serves both tables, so a zone and a passive trigger get different keys. A failed
    // creation or an unknown type still uses up a key, which leaves a harmless gap.
    const uint32_t key = ++triggerCounter;
    CTrigger* trigger = nullptr;
    switch (type) {
        case TRIGGER_TYPE_DEFAULT:
        case TRIGGER_TYPE_MOVEABLE: {
            CTriggerZone* zone =
                type == TRIGGER_TYPE_DEFAULT ? new CTriggerZone(int32_t(key)) : new CMoveableTriggerZone(int32_t(key));
            if (zoneTable.Add(STriggerRecord{key, zone}))
                trigger = zone;
            else
                delete zone;
            break;
        }
        // The high bits mark the kind and make the id negative, while the table is keyed by the
        // bare counter: key 5 becomes id 0x80000005 for a passive trigger and 0xC0000005 for a
        // flyer zone.
        case TRIGGER_TYPE_PASSIVE:
        case TRIGGER_TYPE_FLYER: {
            // Flyer zones are passive triggers that also join the flyer zone graph (at their PostConstruction).
            CPassiveTrigger* passive = type == TRIGGER_TYPE_PASSIVE ? new CPassiveTrigger(int32_t(key | 0x80000000u))
                                                                    : new CFlyerZone(int32_t(key | 0xC0000000u));
            if (passiveTable.Add(STriggerRecord{key, passive}))
                trigger = passive;
            else
                delete passive;
            break;
        }
        default:
            break;
    }
    creatingTriggers.fetch_sub(1, std::memory_order_relaxed);
    return trigger;
}

CTrigger* CTriggerZone::Create(int32_t type) { return g_agentsManager.CreateTrigger(type); }

CTrigger* CAgentsManager::GetTriggerById(int32_t id) const {
    const CTriggerTable& table = id < 0 ? passiveTable : zoneTable;
    // Strips the kind bits from a negative id, so 0x80000005 and 0xC0000005 both look up key 5; a
    // zone's id is its key already.
    const uint32_t key = id < 0 ? uint32_t(id) & 0xFFFFFFu : uint32_t(id);
    const STriggerRecord* record = table.Find(key);
    return record != table.end() ? record->trigger : nullptr;
}

CTrigger* CAgentsManager::GetZoneById(int32_t id) const {
    const STriggerRecord* record = zoneTable.Find(uint32_t(id));
    return record != zoneTable.end() ? record->trigger : nullptr;
}

void CAgentsManager::DestroyTrigger(int32_t id) {
    CTriggerTable& table = id < 0 ? passiveTable : zoneTable;
    const uint32_t key = id < 0 ? uint32_t(id) & 0xFFFFFFu : uint32_t(id);
    STriggerRecord* record = table.Find(key);
    if (record == table.end()) return;
    // The record is copied and leaves the table before the trigger is deleted, so a lookup by id
    // during its destructor no longer finds it, and the copy stays valid when the table's entries
    // shift.
    const STriggerRecord found = *record;
    table.Remove(found);
    delete found.trigger;
}

void CAgentsManager::DestroyAllTriggers() {
    for (CTriggerTable* table : {&zoneTable, &passiveTable}) {
        // The count is read afresh on every pass and the record is removed before the delete, so a
        // destructor that removes other triggers does not upset the loop.
        while (table->Count() > 0) {
            const STriggerRecord last = (*table)[table->Count() - 1];
            table->Resize(table->Count() - 1);
            delete last.trigger;
        }
    }
}

// --- Physics triggers ---

int32_t CAgentsManager::CreatePhysicsTrigger(const Vec3& position, const SPhysicsRotation& rotation, const Vec3& size,
                                             int32_t objectId) {
    const int32_t id = physicsTriggerCounter;
    CPhysicsTrigger* trigger = new CPhysicsTrigger(id, objectId, position, rotation, size);
    if (!trigger) return -1;
    if (!physicsTriggerTable.InsertSorted(SPhysicsTriggerRecord{uint32_t(id), trigger})) {
        delete trigger;
        return -1;
    }
    // The counter moves on only after the record is stored, so a failed insert leaves the id for
    // the next attempt.
    ++physicsTriggerCounter;
    return id;
}

void CAgentsManager::DestroyPhysicsTrigger(int32_t id) {
    SPhysicsTriggerRecord* record = physicsTriggerTable.Find(uint32_t(id));
    if (record == physicsTriggerTable.end()) return;
    const SPhysicsTriggerRecord found = *record;
    physicsTriggerTable.Remove(found);
    delete found.trigger;
}

void CAgentsManager::DestroyAllPhysicsTriggers() {
    while (physicsTriggerTable.Count() > 0) {
        const SPhysicsTriggerRecord last = physicsTriggerTable[physicsTriggerTable.Count() - 1];
        physicsTriggerTable.Resize(physicsTriggerTable.Count() - 1);
        delete last.trigger;
    }
}

void CAgentsManager::DispatchPhysicsTriggerEvents() {
    // A script handler may destroy triggers: walk by id, finding the next one again after each.
    uint32_t nextId = 0;
    // With ids 3, 7 and 9, the pass after 3 looks for the first id from 4 on; if the handler
    // destroyed 7, it goes on with 9. A trigger made by a handler has a higher id and is reached
    // in the same walk.
    for (;;) {
        const uint32_t count = physicsTriggerTable.Count();
        uint32_t i = 0;
        while (i < count && physicsTriggerTable[i].id < nextId) ++i;
        if (i == count) return;
        // Set before the dispatch, because the trigger may be gone when DispatchEvents returns.
        nextId = physicsTriggerTable[i].id + 1;
        physicsTriggerTable[i].trigger->DispatchEvents();
    }
}

void CAgentsManager::UpdateControllersAndGrid() {
    if (g_agentsWorldHooks.updateControllers) g_agentsWorldHooks.updateControllers();
    if (g_agentsWorldHooks.updateGrid) g_agentsWorldHooks.updateGrid();
}

// --- Trigger contacts ---

void CAgentsManager::UpdateTriggerContacts(CAgent* agent, const Vec3& p, bool sweep) {
    assert(creatingTriggers.load(std::memory_order_relaxed) == 0 && "a contact update while zones are being made");
    // Without a zone list of its own an agent could not leave what it entered: it takes no part.
    CTriggerable* triggerable = agent->movement ? agent->movement->GetTriggerable() : nullptr;
    if (!(agent->collisionFlags & COLLISION_IS_CREATURE) || !triggerable) {
        UpdateProximityEntry(agent, p);
        return;
    }
    CTriggerable::CIdList& inside = triggerable->zones;

    TDynArray<CTriggerZone*> touched;
    for (const STriggerRecord& record : zoneTable) {
        CTriggerZone* zone = static_cast<CTriggerZone*>(record.trigger);
        if (!(uint32_t(zone->flags) & agent->collisionFlags)) continue;
        // The sweep runs from p back to the recorded position, so this must come before
        // UpdateProximityEntry, which overwrites that position with p. The plain test includes the
        // box faces, allows the tolerance below the floor only, and asks for the outline last.
        const bool contains = sweep ? zone->TouchesSegment(p, agent->recordedPosition, kTriggerZoneFloorTolerance)
                                    : p.x >= zone->boxMin.x && p.x <= zone->boxMax.x && p.y >= zone->boxMin.y &&
                                          p.y <= zone->boxMax.y && p.z >= zone->boxMin.z - kTriggerZoneFloorTolerance &&
                                          p.z <= zone->boxMax.z && zone->IsInsideOutline(p.x, p.y);
        if (contains) touched.Add(zone);
    }
    UpdateProximityEntry(agent, p);

    const uint32_t agentId = uint32_t(agent->id);
    TDynArray<SContactEvent> events;
    uint32_t z = 0, l = 0;
    // Merges two lists that must both ascend by id: zones touched now and zones held since the
    // last update. With touched 5, 8 and inside 2, 5, zone 2 is left, 5 is in both and stays
    // silent, and 8 is entered.
    while (z < touched.Count() || l < inside.Count()) {
        const bool takeZone = l == inside.Count() || (z < touched.Count() && uint32_t(touched[z]->id) < inside[l]);
        const bool takeBoth = z < touched.Count() && l < inside.Count() && uint32_t(touched[z]->id) == inside[l];
        if (takeBoth) {
            ++z;
            ++l;
        } else if (takeZone) {
            touched[z]->AddObject(agentId);
            events.Add(SContactEvent{touched[z]->id, TRIGGER_ENTERED});
            ++z;
        } else {
            // A zone destroyed meanwhile leaves the list without a word.
            if (CTriggerZone* gone = static_cast<CTriggerZone*>(GetZoneById(int32_t(inside[l])))) {
                gone->RemoveObject(agentId);
                events.Add(SContactEvent{gone->id, TRIGGER_LEFT});
            }
            ++l;
        }
    }
    inside.Resize(0);
    if (inside.Reserve(touched.Count()))
        for (CTriggerZone* zone : touched) inside.Add(uint32_t(zone->id));

    // The zone list is rewritten and the id copied before any handler runs, so a handler that
    // destroys the agent leaves nothing here to read from it.
    const int32_t eventAgentId = agent->id;
    for (const SContactEvent& event : events) g_pfnTriggerEvent(event.zoneId, event.event, eventAgentId);
}
