// Walkability of graph links and nodes, re-tested against the mesh and the occluders.
#include <cmath>

#include "core/PlaneGeometry.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace GraphWalkabilityLocal {

// Keeps the walkable flags of links and nodes in step with what the mesh's segment test reports
// for this graph's radius. A link is tested as a straight segment between its ends, and a node
// counts as walkable when at least one link in its list does. UpdateNodeWalkable refreshes one
// node, while the box update starts from the node tree, filters links by height and footprint, and
// tests only those left. Links with either flag of this mask keep the state they have.
constexpr uint32_t kNotRetested = GRAPH_ELEMENT_REMOVED | GRAPH_ELEMENT_CUSTOM;

bool AnyLinkWalkable(const CPathNode* node) {
    for (const CPathLink* link : node->links) {
        if (link->flags & GRAPH_ELEMENT_WALKABLE) {
            return true;
        }
    }
    return false;
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

}  // namespace GraphWalkabilityLocal

// Both ends must be set. The graph in slot 2 asks with 0x400 | 0x1 = 0x401.
void CNavGraph::UpdateLinkWalkable(CPathLink* link) {
    const bool walkable =
        owner->IsSegmentWalkable(GetQueryFlags() | 0x1, link->nodeA->position, link->nodeB->position, radius);
    GraphWalkabilityLocal::SetFlag(link->flags, GRAPH_ELEMENT_WALKABLE, walkable);
    TrackChange(link->nodeA);
    TrackChange(link->nodeB);
}

void CNavGraph::UpdateNodeWalkable(CPathNode* node) {
    for (CPathLink* link : node->links) {
        if (!(link->flags & GraphWalkabilityLocal::kNotRetested)) {
            UpdateLinkWalkable(link);
        }
    }
    // Skipped links still count here with the flag they hold; a node without links ends
    // unwalkable.
    GraphWalkabilityLocal::SetFlag(node->flags, GRAPH_ELEMENT_WALKABLE, GraphWalkabilityLocal::AnyLinkWalkable(node));
}

void CNavGraph::UpdateWalkabilityInBox(const Vec3& boxMin, const Vec3& boxMax) {
    TDynArray<CPathNode*> near;
    if (nodeTree) {
        // Links are reached through their nodes, so the box grows to catch ends that lie outside
        // it.
        const float box[6] = {boxMin.x - 10.0f, boxMin.y - 10.0f, boxMin.z - 2.0f,
                              boxMax.x + 10.0f, boxMax.y + 10.0f, boxMax.z + 2.0f};
        CNodeKdTree::CollectNodesInBox(nodeTree->root, box, near);
    }
    const Vec2 rectMin{boxMin.x - radius, boxMin.y - radius};
    const Vec2 rectMax{boxMax.x + radius, boxMax.y + radius};
    for (CPathNode* node : near) {
        bool changed = false;
        for (CPathLink* link : node->links) {
            if (link->flags & GraphWalkabilityLocal::kNotRetested) {
                continue;
            }
            CPathNode* far = link->GetOther(node);
            const float low = std::fmin(node->position.z, far->position.z);
            const float high = std::fmax(node->position.z, far->position.z);
            // For a box from z 10 to 13, a link whose lower end is at 8 to 13 passes; one starting
            // lower, say at 5, passes only if its upper end reaches 6.
            const bool inHeight = (low >= boxMin.z - 2.0f && low <= boxMax.z) ||
                                  (low < boxMin.z - 2.0f && high + 2.0f >= boxMin.z - 2.0f);
            if (!inHeight || !SegmentIntersectsRect2D(Vec2{far->position.x, far->position.y},
                                                      Vec2{node->position.x, node->position.y}, rectMin, rectMax)) {
                continue;
            }
            const bool walkable =
                owner->IsSegmentWalkable(GetQueryFlags() | 0x1, node->position, far->position, radius);
            // Only a flipped link is recorded, so unchanged ones cause no relabelling.
            if (walkable != ((link->flags & GRAPH_ELEMENT_WALKABLE) != 0)) {
                GraphWalkabilityLocal::SetFlag(link->flags, GRAPH_ELEMENT_WALKABLE, walkable);
                TrackChange(far);
                changed = true;
            }
        }
        if (changed) {
            GraphWalkabilityLocal::SetFlag(node->flags, GRAPH_ELEMENT_WALKABLE,
                                           GraphWalkabilityLocal::AnyLinkWalkable(node));
            TrackChange(node);
        }
    }
    ++revision;
}

}  // namespace PathLib
