// CFlyerZoneGraph: the one graph over all flyer zones - zone groups, links, portals, components and the searches.
#pragma once

#include <atomic>
#include <cstdint>

#include "ai/ZoneAstar.h"
#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/SortedStringTable.h"
#include "core/String.h"
#include "core/Vec.h"

class CFlyerZone;

// A point of a planned flyer path: the first is the start position in the start zone, each further one the
// portal into the zone whose trigger id it carries.
struct FlyerPathPoint {
    Vec3 position;
    int32_t zoneId;
};
using CFlyerPathPoints = TDynArray<FlyerPathPoint, TaggedAllocator<MEMTAG_DYNARRAY>>;

// Zones register as scripts finish them; Build (QAreaLoader.FinalizeMapLoad) groups the registered zones by
// group name, links the overlapping zones of each group, puts a portal at the centre of each overlap and labels
// connected components. Zones added or removed afterwards are linked or unlinked at once; Clear
// (QAreaLoader.BeginShutdown) empties the graph and the next Build starts again. The searches are best-first on
// the accumulated portal-to-portal distance. Everything runs on the thread that runs the map scripts and the
// world update; there is no lock (debug builds assert that no two operations overlap).
class CFlyerZoneGraph {
public:
    struct SGroup {
        String name;
        TDynArray<CFlyerZone*, TaggedAllocator<MEMTAG_DYNARRAY>> zones;
    };
    // Ordered by the address of the name's interned container.
    using CGroupTable = TSortedStringTable<SGroup, TaggedAllocator<MEMTAG_DYNARRAY>>;
    struct SOpenEntry {
        ZoneAstar::CNode* node;
        ZoneAstar::CNode* from;
        float cost;
    };
    using COpenList = TDynArray<SOpenEntry, TaggedAllocator<MEMTAG_DEFAULT>>;

    CFlyerZoneGraph() = default;
    CFlyerZoneGraph(const CFlyerZoneGraph&) = delete;
    CFlyerZoneGraph& operator=(const CFlyerZoneGraph&) = delete;

    // From a zone's PostConstruction and SetGroupId: before Build only noted; afterwards the zone is grouped,
    // linked and labelled at once. A zone already in the graph or without a group name: nothing more.
    void AddZone(CFlyerZone* zone);
    // From a zone's destructor and SetGroupId: the zone is unlinked and leaves its group; components it held
    // together split. Outside a built graph it only drops its links.
    void RemoveZone(CFlyerZone* zone);
    // Once per map: nothing when built already or when no zone registered since the last Clear.
    void Build();
    // Empties the graph (map shutdown); zones keep their linked-zones lists until the next Build relinks them.
    void Clear();

    // The shortest portal path from one zone to another starting at start; false (out empty) when there is none.
    bool FindPath(CFlyerZone* from, CFlyerZone* to, const Vec3& start, CFlyerPathPoints& out);
    // The shortest portal path from the zone to the first other zone the acceptor takes, under the caller's
    // search key (NewSearchKey); each node is asked at most once per key.
    bool FindPathToAcceptor(CFlyerZone* from, const Vec3& start, ZoneAstar::CAstar::CAcceptor& acceptor,
                            int32_t searchKey, CFlyerPathPoints& out);
    int32_t NewSearchKey() { return ++searchCounter; }

    // The first zone of the group whose box and outline contain the point; null when none.
    CFlyerZone* FindZoneContaining(const Vec3& point, const String& group) const;
    const SGroup* FindGroup(const String& name) const;

    bool IsBuilt() const { return built; }
    bool AreZonesRegistered() const { return zonesRegistered; }
    const CGroupTable& GetGroups() const { return groups; }
    const TDynArray<ZoneAstar::CNode*, TaggedAllocator<MEMTAG_DYNARRAY>>& GetNodes() const { return nodes; }
    const COpenList& GetOpenList() const { return openList; }
    int32_t GetSearchCounter() const { return searchCounter; }

    // The open list's heap operations (exposed for their tests): push moves an entry up past parents of equal
    // cost; pop takes the right child only when it is strictly cheaper than the left.
    void PushOpen(const SOpenEntry& entry);
    void PopOpen();

private:
    class CBusy;
    // Links i with every earlier zone of the group that it overlaps (boxes touching count).
    static void LinkWithGroup(CFlyerZone* zone, const SGroup& group, uint32_t count);
    // The node's links and its portal distance triangle from its linked-zones list.
    static void RebuildLinks(CFlyerZone* zone);
    // Takes the zone out of its linked zones' lists and empties its own.
    static void UnlinkAll(CFlyerZone* zone);
    // Spreads the component over every node reachable from start that does not carry it yet.
    static void FloodFill(ZoneAstar::CNode* start, int32_t component);
    SGroup* FindOrInsertGroup(const String& name);
    bool Search(CFlyerZone* from, CFlyerZone* goal, ZoneAstar::CAstar::CAcceptor* acceptor, int32_t key,
                const Vec3& start, CFlyerPathPoints& out);

    int32_t searchCounter = 0;
    COpenList openList;
    TDynArray<ZoneAstar::CNode*, TaggedAllocator<MEMTAG_DYNARRAY>> nodes;
    CGroupTable groups;
    bool built = false;
    bool zonesRegistered = false;
    int32_t componentCounter = 1;
    // Debug check that no two operations overlap (the graph has no lock).
    std::atomic<int32_t> busy{0};
};

extern CFlyerZoneGraph g_flyerZoneGraph;
