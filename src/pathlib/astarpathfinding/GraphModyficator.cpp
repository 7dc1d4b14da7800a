// Graph modificators: the mesh's table of them, meta connections, links made in node sets and the links that
// join a new node to the graph around it.
#include "pathlib/astarpathfinding/GraphModyficator.h"

#include "pathlib/astarpathfinding/CustomLink.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace GraphModyficatorLocal {

constexpr float kNearbyReach = 10.0f;
constexpr uint32_t kMaxNearbyLinks = 4;

// Fills a made link record and hands it to the set and both nodes; deletes `owner` on failure.
template <typename Owner>
CPathLink* AttachSetLink(CNodeSet* set, CNavGraph& graph, Owner* owner, CPathLink* link, CPathNode* a, CPathNode* b,
                         uint32_t flags) {
    if (!owner) {
        return nullptr;
    }
    // The id repeats the scheme of AddLinkToSet, so the set must already have its block id from
    // RegisterNodeSet.
    link->id = (uint32_t(set->blockId) << 16) | set->links.Count();
    link->flags = flags | GRAPH_ELEMENT_IN_NODE_SET | GRAPH_ELEMENT_META;
    link->SetEnds(a, b);
    link->extraCost = 0.0f;
    // The nodes do not know the link yet, so on failure deleting it is enough. Once the add
    // succeeds, the set owns it.
    if (!set->links.Add(link)) {
        delete owner;
        return nullptr;
    }
    a->AttachLink(link);
    b->AttachLink(link);
    graph.TrackChange(a);
    graph.TrackChange(b);
    return link;
}

}  // namespace GraphModyficatorLocal

CPathLink* CNodeSet::CreateLink(CNodeSet* set, CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags) {
    CPathLink* link = new CPathLink;
    return GraphModyficatorLocal::AttachSetLink(set, graph, link, link, a, b, flags);
}

// The custom flag is not added here: the caller has to pass it in flags, or FromLink will not
// recognise the link as custom.
CPathLink* CNodeSet::CreateMetaLink(CNodeSet* set, CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags) {
    CMetaLink* meta = new CMetaLink;
    return GraphModyficatorLocal::AttachSetLink(set, graph, meta, meta, a, b, flags);
}

// Joins a set node to at most four nodes within 10 units on each axis. They are taken in the order
// the tree yields them, not by distance. The links go into the set and so leave the graph with it.
void CNavGraph::ConnectToNearbyNodes(CNodeSet* set, CPathNode* node) {
    using GraphModyficatorLocal::kNearbyReach;
    if (!nodeTree) {
        return;
    }
    const Vec3& p = node->position;
    const float box[6] = {p.x - kNearbyReach, p.y - kNearbyReach, p.z - kNearbyReach,
                          p.x + kNearbyReach, p.y + kNearbyReach, p.z + kNearbyReach};
    // The tree's scratch array is shared, so it is emptied before use and again afterwards.
    TDynArray<CPathNode*>& found = nodeTree->scratch;
    found.Resize(0);
    CNodeKdTree::CollectNodesInBox(nodeTree->root, box, found);
    uint32_t made = 0;
    for (CPathNode* other : found) {
        if (made >= GraphModyficatorLocal::kMaxNearbyLinks) {
            break;
        }
        // The high half of the id names the set: a node with id 0x00030001 is skipped for set 3,
        // so the connection's own ends are not joined to each other here.
        if (other == node || ((other->id >> 16) & 0x7FFF) == set->blockId) {
            continue;
        }
        if (!owner->IsSegmentWalkable(0, p, other->position, radius)) {
            continue;
        }
        if (AddLinkToSet(set, node, other, GRAPH_ELEMENT_WALKABLE)) {
            ++made;
        }
    }
    found.Resize(0);
}

// Frees the sets without telling the graphs, so Remove has to run first for sets that are still
// registered.
CGraphModyficator::~CGraphModyficator() {
    for (CNodeSet*& set : nodeSets) {
        delete set;
        set = nullptr;
    }
}

// Deletes the old set without unregistering it; callers do that beforehand, since the graph's
// block table still points to it. A null set just empties the slot.
void CGraphModyficator::ReplaceNodeSet(uint32_t slot, CNodeSet* set) {
    delete nodeSets[slot];
    nodeSets[slot] = set;
}

// Builds one node set per graph chosen by graphMask; a mask of 5 picks graphs 0 and 2. Calling it
// again replaces the earlier sets instead of adding to them.
void CMetaConnectionModyficator::Apply(CNavMesh& mesh) {
    for (uint32_t i = 0; i < mesh.graphCount && i < 4; ++i) {
        if (!(graphMask & (1u << i))) {
            continue;
        }
        CNavGraph& graph = *mesh.graphs[i];
        // A set still registered from an earlier Apply leaves the graph before it dies.
        if (nodeSets[i]) {
            graph.UnregisterNodeSet(nodeSets[i]);
        }
        ReplaceNodeSet(i, nullptr);
        CNodeSet* set = new CNodeSet;
        if (!set) {
            continue;
        }
        // Holds until RegisterNodeSet gives the set its real id just below, before any node takes
        // its id from it.
        set->blockId = 0xFFFF;
        nodeSets[i] = set;
        if (!graph.RegisterNodeSet(set)) {
            ReplaceNodeSet(i, nullptr);
            continue;
        }
        const uint32_t nodeFlags =
            linkKind != -1 ? (GRAPH_ELEMENT_WALKABLE | GRAPH_ELEMENT_CUSTOM) : uint32_t(GRAPH_ELEMENT_WALKABLE);
        CPathNode* a = graph.AddNodeToSet(set, pointA, nodeFlags);
        CPathNode* b = a ? graph.AddNodeToSet(set, pointB, nodeFlags) : nullptr;
        if (!b) {
            continue;
        }
        CPathLink* link = nullptr;
        if (linkKind != -1) {
            link = CNodeSet::CreateMetaLink(set, graph, a, b, nodeFlags);
            // FromLink shows only that the link is custom; that it is a CMetaLink follows from
            // CreateMetaLink having made it. A null link falls through.
            if (CCustomLink* custom = CCustomLink::FromLink(link)) {
                static_cast<CMetaLink*>(custom)->linkKind = linkKind;
            }
        } else {
            link = CNodeSet::CreateLink(set, graph, a, b, nodeFlags);
        }
        // A negative override keeps the straight distance that SetEnds measured, while zero is a
        // valid length.
        if (link && lengthOverride >= 0.0f) {
            link->length = lengthOverride;
        }
        graph.ConnectToNearbyNodes(set, a);
        graph.ConnectToNearbyNodes(set, b);
        graph.UpdateNodeWalkable(a);
        graph.UpdateNodeWalkable(b);
        // Comes last, once the new nodes and their links have been recorded through TrackChange.
        graph.UpdateChangedComponents();
    }
}

void CMetaConnectionModyficator::Remove(CNavMesh& mesh) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (!nodeSets[i]) {
            continue;
        }
        // A slot past the present graph count has no graph to leave, so its set is simply deleted.
        if (i < mesh.graphCount) {
            mesh.graphs[i]->UnregisterNodeSet(nodeSets[i]);
        }
        ReplaceNodeSet(i, nullptr);
    }
}

// Returns an id for DestroyMetaConnection, or 0 on failure. Ids rise by one and entries go at the
// end, which keeps the table sorted for the binary search there.
uint32_t CNavMesh::SpawnMetaConnection(const Vec3& a, const Vec3& b, int32_t linkKind, uint32_t graphMask) {
    CMetaConnectionModyficator* modificator = new CMetaConnectionModyficator(a, b, linkKind, graphMask);
    if (!modificator) {
        return 0;
    }
    const uint32_t id = lastModificatorId + 1;
    if (!modificators.Add(CModificatorEntry{id, modificator})) {
        delete modificator;
        return 0;
    }
    lastModificatorId = id;
    // While modifications are suspended the connection is just recorded; FinishModifications
    // applies it with the others.
    if (!areaLoadStarted) {
        modificator->Apply(*this);
    }
    return id;
}

void CNavMesh::DestroyMetaConnection(uint32_t id) {
    uint32_t low = 0;
    uint32_t high = modificators.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (modificators[mid].key < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low >= modificators.Count() || modificators[low].key != id) {
        return;
    }
    CGraphModyficator* modificator = modificators[low].modificator;
    // Must come before the delete, as the destructor does not take the sets out of the graphs.
    modificator->Remove(*this);
    for (uint32_t k = low + 1; k < modificators.Count(); ++k) {
        modificators[k - 1] = modificators[k];
    }
    modificators.Resize(modificators.Count() - 1);
    delete modificator;
}

// The entries stay in the table, so ApplyAllModifications can build the same connections again
// under the same ids.
void CNavMesh::RemoveAllModifications() {
    for (CModificatorEntry& entry : modificators) entry.modificator->Remove(*this);
}

void CNavMesh::ApplyAllModifications() {
    for (CModificatorEntry& entry : modificators) entry.modificator->Apply(*this);
}

// Opens a span in which the graphs are free of modificators. A repeated call returns early, so the
// temporary occluders are not withdrawn twice.
void CNavMesh::BeginModifications() {
    if (areaLoadStarted) {
        return;
    }
    areaLoadStarted = 1;
    occluderGrid.WithdrawTemporaryOccluders();
    RemoveAllModifications();
}

// Closes the span: new connections take effect at once again, the occluders return, and then the
// recorded modificators are applied, including those spawned in between.
void CNavMesh::FinishModifications() {
    areaLoadStarted = 0;
    occluderGrid.ReinsertTemporaryOccluders();
    occluderGrid.ClearShapes(false);
    ApplyAllModifications();
}

}  // namespace PathLib
