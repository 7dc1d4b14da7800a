// Graph editing: link list primitives, appends with pointer repair, node sets and compaction.
#include <cmath>

#include "core/ErrorMessage.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"

namespace PathLib {

namespace GraphEditingLocal {

float Distance(const CPathNode* a, const CPathNode* b) {
    const float dx = b->position.x - a->position.x;
    const float dy = b->position.y - a->position.y;
    const float dz = b->position.z - a->position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Clears the search fields and the link list whatever the slot held before, so a reused record
// starts with no open or goal stamp and no stale link pointers.
void InitNode(CPathNode& node, uint32_t id, const Vec3& position, uint32_t flags) {
    node.id = id;
    node.flags = flags;
    node.parent = nullptr;
    node.g = node.f = 0.0f;
    node.openStamp = node.goalStamp = 0;
    node.position = position;
    node.links.Resize(0);
    node.component = 0;
}

}  // namespace GraphEditingLocal

bool CPathNode::AttachLink(CPathLink* link) { return links.Add(link) != nullptr; }

// Closes the gap by shifting the later links down, which keeps their order. A link that is not in
// the list is ignored, and Detach and DetachAllLinks count on that for one-way links, which sit in
// one list alone.
void CPathNode::RemoveLink(CPathLink* link) {
    for (uint32_t i = 0; i < links.Count(); ++i) {
        if (links[i] == link) {
            for (uint32_t k = i + 1; k < links.Count(); ++k) {
                links[k - 1] = links[k];
            }
            links.Resize(links.Count() - 1);
            return;
        }
    }
}

// Swaps the first match in place, so the list keeps its order and length. The array moves in
// ReserveLinks and Compact use it with the old address as the key.
void CPathNode::ReplaceLink(CPathLink* from, CPathLink* to) {
    for (CPathLink*& link : links) {
        if (link == from) {
            link = to;
            return;
        }
    }
}

// Searches this node's own list, so a one-way link is found from its start but not from its far
// end. Null when the two nodes share no listed link.
CPathLink* CPathNode::FindLinkTo(const CPathNode* other) const {
    for (CPathLink* link : links) {
        if (link->GetOther(this) == other) {
            return link;
        }
    }
    return nullptr;
}

// Marks the node and its links without unhooking them; the lists stay as they were until Compact
// drops the marked records.
void CPathNode::Disable() {
    flags |= GRAPH_ELEMENT_REMOVED;
    for (CPathLink* link : links) {
        link->flags |= GRAPH_ELEMENT_REMOVED;
    }
}

void CPathNode::DetachAllLinks() {
    for (CPathLink* link : links) {
        link->flags |= GRAPH_ELEMENT_REMOVED;
        CPathNode* far = link->GetOther(this);
        // This node's own list is being walked, so it must not be shortened here; it is emptied in
        // one go after the loop.
        if (far && far != this) {
            far->RemoveLink(link);
        }
        link->nodeA = nullptr;
        link->nodeB = nullptr;
    }
    links.Resize(0);
}

// Rewrites the ends stored in the links but moves no list entry from this node to the other.
void CPathNode::RepointLinks(CPathNode* other) {
    for (CPathLink* link : links) {
        link->ReplaceEnd(this, other);
    }
}

// Both ends must be non-null, because the length is measured from their positions at once. A node
// that moves later leaves the stored length as it was.
void CPathLink::SetEnds(CPathNode* a, CPathNode* b) {
    nodeA = a;
    nodeB = b;
    UpdateLength();
}

void CPathLink::UpdateLength() { length = GraphEditingLocal::Distance(nodeA, nodeB); }

// A node that is not nodeA is taken to be nodeB without a check, so pass a node that really is one
// of the ends.
void CPathLink::ReplaceEnd(const CPathNode* from, CPathNode* to) {
    if (nodeA == from) {
        nodeA = to;
    } else {
        nodeB = to;
    }
}

// Takes the link out of its nodes' lists but keeps its slot, id and flags. A second call finds
// both ends null and returns.
void CPathLink::Detach() {
    if (!nodeA && !nodeB) {
        return;
    }
    if (nodeA) {
        nodeA->RemoveLink(this);
    }
    if (nodeB && nodeB != nodeA) {
        nodeB->RemoveLink(this);
    }
    nodeA = nullptr;
    nodeB = nullptr;
}

// Keeps changedNodes sorted by id and free of duplicates. With ids 2, 5, 9 and a new node 7, the
// search goes to low 2, high 2 and inserts before 9; node 5 would stop at index 1 and be left
// alone. Nothing is recorded while componentsValid is unset, and a null node is accepted, so
// AddNode can pass on a failed append.
void CNavGraph::TrackChange(CPathNode* node) {
    if (!componentsValid || !node) {
        return;
    }
    uint32_t low = 0;
    uint32_t high = changedNodes.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (changedNodes[mid]->id < node->id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < changedNodes.Count() && changedNodes[low] == node) {
        return;
    }
    changedNodes.Insert(low, node);
}

// Returns null when the array is full instead of growing it, since growth would move nodes that
// links point to; ReserveNodes is the call that makes room and repairs those pointers. The change
// is not recorded for the component update, which AddNode adds on top.
CPathNode* CNavGraph::AddCutNode(const Vec3& position, uint32_t flags) {
    if (nodes.Count() >= nodes.Capacity()) {
        return nullptr;
    }
    const uint32_t index = nodes.Count();
    nodes.Resize(index + 1);
    CPathNode& node = nodes[index];
    GraphEditingLocal::InitNode(node, index, position, flags);
    if (nodeTree) {
        nodeTree->Insert(&node);
    }
    return &node;
}

CPathNode* CNavGraph::AddNode(const Vec3& position, uint32_t flags) {
    CPathNode* node = AddCutNode(position, flags);
    TrackChange(node);
    return node;
}

// The id equals the slot index, a match Compact restores after closing gaps. Like AddCutNode it
// neither grows the array nor records a change.
CPathLink* CNavGraph::AddCutLink(CPathNode* a, CPathNode* b, uint32_t flags) {
    if (links.Count() >= links.Capacity()) {
        return nullptr;
    }
    const uint32_t index = links.Count();
    links.Resize(index + 1);
    CPathLink& link = links[index];
    link.id = index;
    link.flags = flags;
    link.SetEnds(a, b);
    link.extraCost = 0.0f;
    // The first attach may have worked when the second fails. Detach removes the link from
    // whichever list took it, and then the slot is given back.
    if (!a->AttachLink(&link) || !b->AttachLink(&link)) {
        link.Detach();
        links.Resize(index);
        return nullptr;
    }
    return &link;
}

// May move the whole link array, so a CPathLink pointer into it held across this call can go
// stale; callers keep indices instead.
CPathLink* CNavGraph::AddLink(CPathNode* a, CPathNode* b, uint32_t flags) {
    if (links.Count() + 1 > links.Capacity()) {
        ShowMessageBox("OUT OF LINKS ARRAY!\n", iq::os::MessageBoxIcon::Warning, "Warning!", nullptr);
        // With 100 nodes and a full array of 300 links, asking for 200 changes nothing, so the
        // second step asks for 602. The added 2 lets growth start from a capacity of zero.
        ReserveLinks(2 * nodes.Count());
        if (links.Count() + 1 > links.Capacity()) {
            // Twice the node count gave no room: grow geometrically rather than overwrite a live record.
            ReserveLinks(2 * links.Capacity() + 2);
        }
    }
    CPathLink* link = AddCutLink(a, b, flags);
    if (link) {
        TrackChange(a);
        TrackChange(b);
    }
    return link;
}

bool CNavGraph::ReserveLinks(uint32_t capacity) {
    if (capacity <= links.Capacity()) {
        return true;
    }
    // Link records are plain data, so the array moves them bytewise; the old addresses serve only as keys to
    // find in the nodes' lists.
    const CPathLink* oldBlock = links.Data();
    if (!links.Reserve(capacity)) {
        return false;
    }
    // Record i had the address oldBlock + i, and that is the value still stored in the nodes'
    // lists. The loop does not run when the array stayed where it was.
    for (uint32_t i = 0; i < links.Count() && links.Data() != oldBlock; ++i) {
        CPathLink* from = const_cast<CPathLink*>(oldBlock + i);
        CPathLink* to = &links[i];
        if (to->nodeA) {
            to->nodeA->ReplaceLink(from, to);
        }
        if (to->nodeB && to->nodeB != to->nodeA) {
            to->nodeB->ReplaceLink(from, to);
        }
    }
    return true;
}

// Growing moves the nodes, so the pointers to them in links, changedNodes and the open list are
// shifted to the new block.
bool CNavGraph::ReserveNodes(uint32_t capacity) {
    if (capacity <= nodes.Capacity()) {
        return true;
    }
    CPathNode* before = nodes.Data();
    const uint32_t count = nodes.Count();
    if (!nodes.Reserve(capacity)) {
        return false;
    }
    CPathNode* after = nodes.Data();
    if (before == after || count == 0) {
        return true;
    }
    // Pointers outside the old block, such as nodes owned by a node set, are left alone. A link is
    // met from both of its ends, and an end already shifted no longer falls in the old range.
    auto remap = [before, after, count](CPathNode*& node) {
        if (node >= before && node < before + count) {
            node = after + (node - before);
        }
    };
    for (CPathNode& node : nodes) {
        for (CPathLink* link : node.links) {
            if (link->nodeA) remap(link->nodeA);
            if (link->nodeB) remap(link->nodeB);
        }
    }
    for (CPathNode*& node : changedNodes) {
        remap(node);
    }
    for (CPathNode*& node : search->open) {
        remap(node);
    }
    // The tree is rebuilt over the moved nodes. False from here means the array has grown but the
    // tree could not be built.
    if (nodeTree) {
        return BuildNodeTree();
    }
    return true;
}

// Reuses the record, keeping its slot, id and extraCost. Detach has to come first, while the old
// ends are still known, because SetEnds overwrites them.
bool CNavGraph::RelinkLink(CPathLink* link, CPathNode* a, CPathNode* b, uint32_t flags) {
    link->Detach();
    link->flags = flags;
    link->SetEnds(a, b);
    const bool ok = a->AttachLink(link) && b->AttachLink(link);
    TrackChange(a);
    TrackChange(b);
    return ok;
}

// The block id must be given before nodes or links are added to the set, as their ids are built
// from it.
bool CNavGraph::RegisterNodeSet(CNodeSet* set) {
    set->blockId = ++lastBlockId;
    if (!blocks.InsertSorted(CBlockEntry{set->blockId, set})) {
        return false;
    }
    ++revision;
    return true;
}

// Unhooks the set from the graph without freeing it; the caller still owns it and deletes it
// afterwards.
void CNavGraph::UnregisterNodeSet(CNodeSet* set) {
    for (CPathNode* node : set->nodes) {
        node->DetachAllLinks();
        if (nodeTree) {
            nodeTree->Remove(node);
        }
    }
    for (uint32_t i = 0; i < blocks.Count(); ++i) {
        if (blocks[i].set == set) {
            for (uint32_t k = i + 1; k < blocks.Count(); ++k) {
                blocks[k - 1] = blocks[k];
            }
            blocks.Resize(blocks.Count() - 1);
            break;
        }
    }
    ++revision;
}

// The node is allocated singly, so growth of the graph's node array does not move it. The set owns
// it once the add succeeds.
CPathNode* CNavGraph::AddNodeToSet(CNodeSet* set, const Vec3& position, uint32_t flags) {
    CPathNode* node = new CPathNode;
    if (!node) {
        return nullptr;
    }
    // The block id fills the high half and the position in the set the low half: the second node
    // of set 3 gets 0x00030001.
    GraphEditingLocal::InitNode(*node, (uint32_t(set->blockId) << 16) | set->nodes.Count(), position,
                                flags | GRAPH_ELEMENT_IN_NODE_SET);
    if (!set->nodes.Add(node)) {
        delete node;
        return nullptr;
    }
    if (nodeTree) {
        nodeTree->Insert(node);
    }
    TrackChange(node);
    return node;
}

// The link belongs to the set. With oneWay it is listed at a alone, so it can be followed from a
// but does not show up among b's links.
CPathLink* CNavGraph::AddLinkToSet(CNodeSet* set, CPathNode* a, CPathNode* b, uint32_t flags, bool oneWay) {
    CPathLink* link = new CPathLink;
    if (!link) {
        return nullptr;
    }
    link->id = (uint32_t(set->blockId) << 16) | set->links.Count();
    link->flags = flags | GRAPH_ELEMENT_IN_NODE_SET;
    link->SetEnds(a, b);
    link->extraCost = 0.0f;
    if (!set->links.Add(link)) {
        delete link;
        return nullptr;
    }
    a->AttachLink(link);
    if (!oneWay) {
        b->AttachLink(link);
    }
    TrackChange(a);
    TrackChange(b);
    return link;
}

// Closes the gaps left by removed records, so node and link pointers or indices taken earlier no
// longer hold. With links 0 to 3 and link 1 removed, 2 moves to slot 1 and 3 to slot 2.
void CNavGraph::Compact() {
    // Links first: a removed link leaves both lists, a kept one moves down over the gaps.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < links.Count(); ++i) {
        CPathLink& link = links[i];
        if (link.flags & GRAPH_ELEMENT_REMOVED) {
            link.Detach();
            continue;
        }
        if (kept != i) {
            CPathLink* to = &links[kept];
            if (link.nodeA) {
                link.nodeA->ReplaceLink(&link, to);
            }
            if (link.nodeB && link.nodeB != link.nodeA) {
                link.nodeB->ReplaceLink(&link, to);
            }
            *to = link;
        }
        links[kept].id = kept;
        ++kept;
    }
    links.Resize(kept);

    // Then nodes: a kept node moves down and its links' ends follow it.
    kept = 0;
    const uint32_t before = nodes.Count();
    for (uint32_t i = 0; i < before; ++i) {
        CPathNode& node = nodes[i];
        if (node.flags & GRAPH_ELEMENT_REMOVED) {
            // The entry is nulled here and taken out after the loop, so that changedNodes is not
            // reshuffled while nodes are still moving.
            for (CPathNode*& changed : changedNodes) {
                if (changed == &node) {
                    changed = nullptr;
                }
            }
            continue;
        }
        if (kept != i) {
            CPathNode* to = &nodes[kept];
            // Node.links also holds links owned by node sets, so their ends are corrected here
            // too.
            for (CPathLink* link : node.links) {
                link->ReplaceEnd(&node, to);
            }
            for (CPathNode*& changed : changedNodes) {
                if (changed == &node) {
                    changed = to;
                }
            }
            *to = node;
        }
        nodes[kept].id = kept;
        ++kept;
    }
    nodes.Resize(kept);
    // The index stands still after a removal, so the entry that comes into the slot is looked at
    // as well.
    for (uint32_t i = 0; i < changedNodes.Count();) {
        if (!changedNodes[i]) {
            changedNodes.Remove(nullptr);
        } else {
            ++i;
        }
    }
    // An unchanged count means no node was dropped, hence none moved, and the tree still fits.
    if (kept != before && nodeTree) {
        BuildNodeTree();
    }
}

}  // namespace PathLib
