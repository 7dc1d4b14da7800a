// CAgentsManager: the AI's registry - agents sorted along x for proximity queries, the trigger volumes and
// physics triggers by id, and the trigger contacts of moving agents.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"
#include "pathlib/PathfindManager.h"

class CAgent;
class CPhysicsTrigger;
class CTrigger;
class CTriggerZone;
struct SPhysicsRotation;

// One instance, g_agentsManager, built at start-up; path search reaches it as its creature-collision hook.
// Every agent-versus-agent query walks an x window of the proximity list: a binary search for the low x, then
// forward until an agent's current x passes the high x. The list is sorted by each agent's recorded x, ties
// by agent id; only the contact update changes a recorded position. Main thread only.
class CAgentsManager : public PathLib::CPathfindManager::CCreatureCollisions {
public:
    struct STriggerRecord {
        uint32_t id;
        CTrigger* trigger;
        bool operator==(const STriggerRecord& other) const { return id == other.id; }
    };
    struct SPhysicsTriggerRecord {
        uint32_t id;
        CPhysicsTrigger* trigger;
        bool operator==(const SPhysicsTriggerRecord& other) const { return id == other.id; }
    };
    using CAgentList = TDynArray<CAgent*, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using CIdList = TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;
    // Range queries take agents whose behaviour's visibility mask meets the mask, other than the ignored id.
    struct SAgentFilter {
        uint32_t visibilityMask;
        int32_t ignoredId;
    };
    using CTriggerTable = TSortedIdTable<STriggerRecord, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using CPhysicsTriggerTable = TSortedIdTable<SPhysicsTriggerRecord, TaggedAllocator<MEMTAG_DYNARRAY>>;

    CAgentsManager();
    ~CAgentsManager() override;

    // --- Proximity list ---
    // The first index whose agent's recorded x is not below x (the count when none).
    uint32_t LowerBoundAgentByX(float x) const;
    // At the agent's sorted place by its recorded position, after an equal entry.
    void InsertProximityAgent(CAgent* agent);
    // Nothing when the entry at the agent's sorted place is another agent.
    void RemoveProximityAgent(CAgent* agent);
    const CAgentList& GetProximityList() const { return proximityList; }

    // --- Queries (also the path search's creature hook) ---
    // False when an agent other than the ignored one stands within radius + its radius of p in x and y (a
    // touch counts) and within 2 of p's height.
    bool IsPositionFree(const Vec3& p, float radius, int32_t ignoredId) const;
    bool IsSegmentFree(const Vec3& a, const Vec3& b, float radius, int32_t ignoredId) const;
    bool IsSegmentFree(const Vec3* from, const Vec3* to, float radius, uint32_t ignoreKey) override;
    bool IsPositionFree(const Vec3* position, float radius, uint32_t ignoreKey) override;
    void ReleaseAllReservations() override;
    // Appends the ids of the visible agents (COLLISION_IS_VISIBLE) that pass the filter and whose collision
    // cylinder is within radius of p. The list grows as needed.
    void CollectAgentsInRange(const Vec3& p, float radius, CIdList& out, const SAgentFilter& filter) const;
    // The same, but an agent farther than freeDistance must also be in the observer's sight
    // (CAgent::TestVisibility).
    void CollectVisibleAgentsInRange(const Vec3& p, float radius, CIdList& out, const SAgentFilter& filter,
                                     const CAgent* observer, float freeDistance) const;

    // --- NPC walks of the steering code (AgentsManagerNPCWalks.cpp) ---
    // NPCs are agents whose behaviour is an NPC's; a walk never reports the querier (same id) and takes
    // agents from 0.5 below to 2.5 above the point.
    using NPCVisitor = void (*)(void* context, CAgent* npc);
    // Every NPC within range + its radius of p in x and y.
    void ForEachNPCInRange(const Vec3& p, float range, const CAgent* querier, NPCVisitor visit, void* context) const;
    // The same within 4.
    void ForEachNPCNear(const Vec3& p, const CAgent* querier, NPCVisitor visit, void* context) const;
    // The nearest NPC that blocks the move from..to: it stands closer to the segment than the two radii and
    // stands still or moves against the segment's direction.
    struct SBlockerSearch {
        const CAgent* owner;
        Vec2 from;
        Vec2 to;
        float bestDistanceSq;
        CAgent* best;
        // The blocker's movement in the world (x and y).
        Vec2 bestDirection;
    };
    void FindBlockingNPC(SBlockerSearch& search, const Vec3& boxMin, const Vec3& boxMax) const;

    // --- Creature list (the creatures taking part in visibility; unordered) ---
    // Creatures with unlimited visibility spot the newcomer, it is appended, then qm_User.NoticeNewCreature.
    void AddCreature(CAgent* agent);
    // The last creature fills the slot; those with unlimited visibility lose it (AGENT_VANISHED), then
    // qm_User.NoticeCreatureDeleted. An agent not in the list: nothing.
    void RemoveCreature(CAgent* agent);
    // The agent spots every creature it looks for and has not seen (its unlimited visibility came on).
    void ShowAllCreaturesTo(CAgent* agent);
    const CAgentList& GetCreatureList() const { return creatureList; }

    // --- Trigger tables ---
    // Zones have ids >= 0; a negative id names a passive trigger or flyer zone by its low 24 bits.
    CTrigger* GetTriggerById(int32_t id) const;
    CTrigger* GetZoneById(int32_t id) const;
    void DestroyTrigger(int32_t id);
    // Destroys every trigger volume (the level goes).
    void DestroyAllTriggers();
    const CTriggerTable& GetZoneTable() const { return zoneTable; }
    // Passive triggers and flyer zones, by key.
    const CTriggerTable& GetPassiveTable() const { return passiveTable; }

    // --- Physics triggers ---
    // Ids from 1, never reused.
    int32_t CreatePhysicsTrigger(const Vec3& position, const SPhysicsRotation& rotation, const Vec3& size,
                                 int32_t objectId);
    void DestroyPhysicsTrigger(int32_t id);
    // Every physics trigger: they hold the physics world, which calls this before it goes.
    void DestroyAllPhysicsTriggers();
    uint32_t GetPhysicsTriggerCount() const { return physicsTriggerTable.Count(); }
    // Delivers every physics trigger's events, in id order.
    void DispatchPhysicsTriggerEvents();
    // The physics system controllers' update, then the map-object grid's.
    void UpdateControllersAndGrid();

    // --- Trigger contacts ---
    // The agent moved to p: keeps the proximity list sorted and, for creatures, enters and leaves zones
    // (sweep: every zone the move from the recorded position touches counts).
    void UpdateTriggerContacts(CAgent* agent, const Vec3& p, bool sweep);

    // The trigger kinds' creation (CTriggerZone::Create).
    CTrigger* CreateTrigger(int32_t type);

    // Zones may be made on the loading thread while the world does not update; debug builds check that no
    // contact update runs meanwhile.
    std::atomic<int32_t> creatingTriggers{0};

private:
    void UpdateProximityEntry(CAgent* agent, const Vec3& p);
    uint32_t FindProximitySlot(const CAgent* agent) const;

    void CollectInRange(const Vec3& p, float radius, CIdList& out, const SAgentFilter& filter, const CAgent* observer,
                        float freeDistance) const;

    CAgentList proximityList;
    CAgentList creatureList;
    uint32_t triggerCounter = 0;
    CTriggerTable zoneTable;
    CTriggerTable passiveTable;
    CPhysicsTriggerTable physicsTriggerTable;
    int32_t physicsTriggerCounter = 1;
};

extern CAgentsManager g_agentsManager;
