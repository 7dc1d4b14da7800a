// The flyer zone graph: grouping, linking, portals and components, and the best-first portal searches.
#include "ai/FlyerZoneGraph.h"

#include <cassert>

#include "ai/AgentsManager.h"
#include "ai/FlyerMath.h"
#include "ai/FlyerZone.h"

using ZoneAstar::CNode;
using ZoneAstar::SLink;

// g_flyerZoneGraph is defined in AgentsManager.cpp, ahead of the agents manager it must outlive.

// Marks a changing operation for its duration; a second one meanwhile breaks the no-lock rule.
class CFlyerZoneGraph::CBusy {
public:
    explicit CBusy(std::atomic<int32_t>& counter) : m_counter(counter) {
        [[maybe_unused]] const int32_t before = m_counter.fetch_add(1, std::memory_order_relaxed);
        assert(before == 0 && "the flyer zone graph is changed by one thread at a time, while no flyer updates");
    }
    ~CBusy() { m_counter.fetch_sub(1, std::memory_order_relaxed); }

private:
    std::atomic<int32_t>& m_counter;
};

SLink* CNode::FindLinkTo(const CNode* target) {
    for (SLink& link : links)
        if (link.node == target) return &link;
    return nullptr;
}

uint32_t CNode::FindPortalTo(const CNode* target) const {
    for (uint32_t i = 0; i < links.Count(); ++i)
        if (links[i].node == target) return i + 1;
    return 0;
}

// --- Building ---

void CFlyerZoneGraph::LinkWithGroup(CFlyerZone* zone, const SGroup& group, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        CFlyerZone* other = group.zones[i];
        if (other != zone && other->Overlaps(*zone)) {
            other->AppendLinkedZone(zone);
            zone->AppendLinkedZone(other);
        }
    }
}

void CFlyerZoneGraph::RebuildLinks(CFlyerZone* zone) {
    const uint32_t n = zone->linkedZones.Count();
    zone->links.Resize(n);
    zone->portalDistances.Resize(n * (n + 1) / 2);
    for (float& distance : zone->portalDistances) distance = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        CFlyerZone* linked = zone->linkedZones[i];
        zone->links[i] = SLink{linked, CTrigger::GetSharedCentre(*zone, *linked), -1, 0.0f, nullptr};
    }
    // Row by row: each portal's distance to the centre, then to the portals before it.
    uint32_t at = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        const Vec3& portal = zone->links[i - 1].portal;
        zone->portalDistances[at++] = FlyerMath::Distance(zone->centre, portal);
        for (uint32_t j = 1; j < i; ++j)
            zone->portalDistances[at++] = FlyerMath::Distance(portal, zone->links[j - 1].portal);
    }
}

void CFlyerZoneGraph::UnlinkAll(CFlyerZone* zone) {
    for (CFlyerZone* linked : zone->linkedZones) linked->RemoveLinkedZone(zone);
    zone->linkedZones.Clear();
}

void CFlyerZoneGraph::FloodFill(CNode* start, int32_t component) {
    TDynArray<CNode*, TaggedAllocator<MEMTAG_DYNARRAY>> pending;
    pending.Add(start);
    while (pending.Count()) {
        CNode* node = pending[pending.Count() - 1];
        pending.RemoveAtSwap(pending.Count() - 1);
        if (node->componentId == component) continue;
        node->componentId = component;
        for (const SLink& link : node->links)
            if (link.node->componentId != component) pending.Add(link.node);
    }
}

CFlyerZoneGraph::SGroup* CFlyerZoneGraph::FindOrInsertGroup(const String& name) {
    SGroup* found = groups.Find(name);
    if (found != groups.end()) return found;
    SGroup record;
    record.name = name;
    return groups.Insert(groups.LowerBound(name), record);
}

const CFlyerZoneGraph::SGroup* CFlyerZoneGraph::FindGroup(const String& name) const {
    const SGroup* found = groups.Find(name);
    return found != groups.end() ? found : nullptr;
}

void CFlyerZoneGraph::Build() {
    CBusy busy(this->busy);
    if (built) return;
    built = true;
    if (!zonesRegistered) return;

    // Regroup: the flyer zones of the passive table that carry a group name, in table order. A zone kept across
    // a Clear still holds its old links and component: it starts clean.
    for (const CAgentsManager::STriggerRecord& record : g_agentsManager.GetPassiveTable()) {
        const CAreaTrigger* trigger = static_cast<const CAreaTrigger*>(record.trigger);
        if ((uint32_t(trigger->id) & 0xC0000000u) != 0xC0000000u) continue;
        CFlyerZone* zone = static_cast<CFlyerZone*>(record.trigger);
        if (zone->groupName.IsEmpty()) continue;
        UnlinkAll(zone);
        zone->links.Clear();
        zone->portalDistances.Clear();
        zone->componentId = -1;
        FindOrInsertGroup(zone->groupName)->zones.Add(zone);
        nodes.Add(zone);
    }

    for (const SGroup& group : groups)
        for (uint32_t j = 1; j < group.zones.Count(); ++j) LinkWithGroup(group.zones[j], group, j);
    for (CNode* node : nodes) RebuildLinks(ZoneOfNode(node));
    for (CNode* node : nodes)
        if (node->componentId == -1) FloodFill(node, componentCounter++);
}

void CFlyerZoneGraph::Clear() {
    CBusy busy(this->busy);
    built = false;
    zonesRegistered = false;
    for (CNode* node : nodes) {
        node->links.Clear();
        node->portalDistances.Clear();
    }
    nodes.Clear();
    groups.Clear();
}

void CFlyerZoneGraph::AddZone(CFlyerZone* zone) {
    CBusy busy(this->busy);
    zonesRegistered = true;
    if (!built || zone->groupName.IsEmpty()) return;
    // A second registration (PostConstruction twice) would link the zone to its neighbours again.
    for (const CNode* node : nodes)
        if (node == zone) return;

    nodes.Add(zone);
    SGroup* group = FindOrInsertGroup(zone->groupName);
    const uint32_t before = group->zones.Count();
    group->zones.Add(zone);
    UnlinkAll(zone);
    LinkWithGroup(zone, *group, before);
    RebuildLinks(zone);
    for (CFlyerZone* linked : zone->linkedZones) RebuildLinks(linked);

    int32_t component = -1;
    for (const CFlyerZone* linked : zone->linkedZones) {
        if (linked->componentId != -1) {
            component = linked->componentId;
            break;
        }
    }
    if (component == -1) component = componentCounter++;
    if (component != zone->componentId) {
        // The zone takes the value first, so the fill starts from its links (joining what it connects).
        zone->componentId = component;
        for (const SLink& link : zone->links) FloodFill(link.node, component);
    }
}

void CFlyerZoneGraph::RemoveZone(CFlyerZone* zone) {
    CBusy busy(this->busy);
    uint32_t slot = 0;
    while (built && slot < nodes.Count() && nodes[slot] != zone) ++slot;
    if (!built || slot == nodes.Count()) {
        // Outside the graph the zone may still hold the links of a graph that was cleared: they go both ways, so
        // no zone keeps a pointer to one that is renamed or destroyed.
        UnlinkAll(zone);
        return;
    }

    for (CFlyerZone* linked : zone->linkedZones) {
        linked->RemoveLinkedZone(zone);
        RebuildLinks(linked);
    }
    for (CFlyerZone* linked : zone->linkedZones) {
        if (linked->componentId != zone->componentId) continue;
        const int32_t component = componentCounter++;
        if (component != linked->componentId) FloodFill(linked, component);
    }

    SGroup* group = groups.Find(zone->groupName);
    if (group != groups.end()) {
        uint32_t at = 0;
        while (at < group->zones.Count() && group->zones[at] != zone) ++at;
        if (at < group->zones.Count()) {
            for (; at + 1 < group->zones.Count(); ++at) group->zones[at] = group->zones[at + 1];
            group->zones.Resize(group->zones.Count() - 1);
        }
    }
    zone->linkedZones.Clear();
    zone->links.Clear();
    zone->portalDistances.Clear();
    nodes.RemoveAtSwap(slot);
}

// --- Queries ---

CFlyerZone* CFlyerZoneGraph::FindZoneContaining(const Vec3& point, const String& group) const {
    const SGroup* found = FindGroup(group);
    if (!found) return nullptr;
    for (CFlyerZone* zone : found->zones)
        if (zone->ContainsPoint(point)) return zone;
    return nullptr;
}

// --- The open list: a binary min-heap on cost ---

void CFlyerZoneGraph::PushOpen(const SOpenEntry& entry) {
    uint32_t at = openList.Count();
    openList.Add(entry);
    while (at > 0) {
        const uint32_t parent = (at - 1) / 2;
        if (openList[at].cost > openList[parent].cost) break;
        const SOpenEntry moved = openList[parent];
        openList[parent] = openList[at];
        openList[at] = moved;
        at = parent;
    }
}

void CFlyerZoneGraph::PopOpen() {
    if (openList.Count() == 0) return;
    const uint32_t count = openList.Count() - 1;
    openList[0] = openList[count];
    openList.Resize(count);
    uint32_t at = 0;
    for (;;) {
        const uint32_t left = at * 2 + 1;
        if (left >= count) break;
        const uint32_t right = left + 1;
        const uint32_t child = right < count && openList[right].cost < openList[left].cost ? right : left;
        if (!(openList[child].cost < openList[at].cost)) break;
        const SOpenEntry moved = openList[child];
        openList[child] = openList[at];
        openList[at] = moved;
        at = child;
    }
}

// --- Searches ---

bool CFlyerZoneGraph::FindPath(CFlyerZone* from, CFlyerZone* to, const Vec3& start, CFlyerPathPoints& out) {
    out.Clear();
    if (from->componentId != to->componentId) return false;
    return Search(from, to, nullptr, NewSearchKey(), start, out);
}

bool CFlyerZoneGraph::FindPathToAcceptor(CFlyerZone* from, const Vec3& start, ZoneAstar::CAstar::CAcceptor& acceptor,
                                         int32_t searchKey, CFlyerPathPoints& out) {
    out.Clear();
    return Search(from, nullptr, &acceptor, searchKey, start, out);
}

bool CFlyerZoneGraph::Search(CFlyerZone* from, CFlyerZone* goal, ZoneAstar::CAstar::CAcceptor* acceptor, int32_t key,
                             const Vec3& start, CFlyerPathPoints& out) {
    for (SLink& link : from->links) {
        link.searchKey = key;
        link.cost = FlyerMath::Distance(start, link.portal);
        link.parent = nullptr;
        PushOpen(SOpenEntry{link.node, from, link.cost});
    }

    SOpenEntry reached{nullptr, nullptr, 0.0f};
    uint32_t expanded = 0;
    while (openList.Count()) {
        const SOpenEntry top = openList[0];
        const SLink* entered = top.from->FindLinkTo(top.node);
        if (!entered || entered->cost != top.cost) {
            PopOpen();
            continue;
        }
        bool isGoal = false;
        if (acceptor) {
            // The start zone is never offered, even when a loop of portals leads back into it.
            if (top.node != from && top.node->acceptorTestKey != key) {
                isGoal = acceptor->Accept(top.node);
                if (!isGoal) top.node->acceptorTestKey = key;
            }
        } else {
            isGoal = top.node == goal;
        }
        if (isGoal) {
            reached = top;
            break;
        }
        PopOpen();
        ++expanded;

        CNode* node = top.node;
        const uint32_t back = node->FindPortalTo(top.from);
        if (back) {
            SLink& link = node->links[back - 1];
            link.searchKey = key;
            link.cost = -1.0f;
        }
        for (uint32_t d = 1; d <= node->links.Count(); ++d) {
            if (d == back) continue;
            SLink& link = node->links[d - 1];
            // Without a way back (a one-sided link) the portals are measured from the zone's centre.
            const float e = top.cost + node->GetDistance(d, back);
            if (link.searchKey != key || e < link.cost) {
                link.searchKey = key;
                link.cost = e;
                link.parent = top.from;
                PushOpen(SOpenEntry{link.node, node, e});
            }
        }
    }
    if (!reached.node) return false;
    openList.Clear();

    // Backwards from the goal through each link's parent, then reversed.
    CNode* zone = reached.node;
    CNode* parent = reached.from;
    while (parent) {
        const SLink* link = parent->FindLinkTo(zone);
        // Parents form a chain back to a seed portal, one step per expansion at most; a longer chain would be a
        // cycle, not a path.
        if (!link || out.Count() > expanded) {
            out.Clear();
            return false;
        }
        out.Add(FlyerPathPoint{link->portal, ZoneOfNode(zone)->id});
        zone = parent;
        parent = link->parent;
    }
    out.Add(FlyerPathPoint{start, from->id});
    for (uint32_t i = 0, j = out.Count() - 1; i < j; ++i, --j) {
        const FlyerPathPoint swapped = out[i];
        out[i] = out[j];
        out[j] = swapped;
    }
    return true;
}
