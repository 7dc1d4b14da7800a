// Occluders in the node graphs: the graph cut, and what persistent and dynamic occluders do with it.
#include <algorithm>
#include <cmath>

#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"

namespace PathLib {

namespace OccluderGraphCutLocal {

// Cuts one occluder out of one node graph and links a ring of new nodes around it, so that paths
// can go round. CutGraph does the geometry for both kinds of occluder and hands its results to
// virtual handlers. The persistent kind changes the graph itself and cannot take the cut back. The
// dynamic kind keeps its nodes and links in a node set, one slot per graph, and drops the set on
// withdrawal. That set must be registered and in its slot before CutGraph runs, because the
// handlers look it up there.
Vec2 Unit(const Vec2& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 1e-7f ? Vec2{v.x / length, v.y / length} : v;
}

// Boxes are laid out as min x, y, z and then max x, y, z. Boxes that only touch count as meeting.
bool BoxesMeet(const float* a, const float* b) {
    return a[0] <= b[3] && b[0] <= a[3] && a[1] <= b[4] && b[1] <= a[4] && a[2] <= b[5] && b[2] <= a[5];
}

}  // namespace OccluderGraphCutLocal

void CConvexOccluder::CutGraph(CNavGraph& graph) {
    using namespace OccluderGraphCutLocal;
    CNavMesh& mesh = *graph.owner;
    const float r = graph.radius;
    // Cut nodes stand slightly further out than the graph's radius, so a circle of that radius on
    // a node, or moving along an edge between two of them, does not touch the outline.
    const float d = r + 0.05f;
    const uint32_t flags = graph.GetQueryFlags();

    // 1. Does the occluder stand on this mesh at all?
    const float probes[5][2] = {{(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f},
                                {boxMin.x, boxMin.y},
                                {boxMax.x, boxMax.y},
                                {boxMin.x, boxMax.y},
                                {boxMax.x, boxMin.y}};
    float anchorHeight = 0.0f;
    bool anchored = false;
    // The centre is tried first, then the corners. The first height found also becomes the
    // starting height for the new nodes; with none, the graph is left as it is.
    for (const auto& probe : probes) {
        if (mesh.GetHeightAt(probe[0], probe[1], boxMin.z - 2.0f, boxMax.z, anchorHeight)) {
            anchored = true;
            break;
        }
    }
    if (!anchored) {
        return;
    }

    // 2. Cut the links that cross it; block the nodes that stand in it.
    const float wide[6] = {boxMin.x - r, boxMin.y - r, boxMin.z - 2.0f, boxMax.x + r, boxMax.y + r, boxMax.z + 2.0f};
    // This list is a copy, so a handler may take nodes out of the tree while the loop runs. Links
    // are reached through their end nodes, hence the margin of 10 around the box.
    TDynArray<CPathNode*> near;
    if (graph.nodeTree) {
        const float box[6] = {boxMin.x - 10.0f, boxMin.y - 10.0f, boxMin.z - 2.0f,
                              boxMax.x + 10.0f, boxMax.y + 10.0f, boxMax.z + 2.0f};
        CNodeKdTree::CollectNodesInBox(graph.nodeTree->root, box, near);
    }
    TDynArray<CPathLink*> links;
    for (CPathNode* node : near) {
        const Vec3& p = node->position;
        const bool outside =
            p.x < wide[0] || p.x > wide[3] || p.y < wide[1] || p.y > wide[4] || p.z < wide[2] || p.z > wide[5];
        // The handlers may detach links, so they walk a copy of the list.
        links.Resize(0);
        for (CPathLink* link : node->links) {
            links.Add(link);
        }
        // A node outside the widened box needs no exact test. If the node itself is clear, only
        // links whose swept circle hits the occluder are handed on.
        if (outside || IsCircleFree(p, r)) {
            for (CPathLink* link : links) {
                CPathNode* far = link->GetOther(node);
                if (!far) {
                    continue;
                }
                const Vec3& q = far->position;
                const float segment[6] = {std::fmin(p.x, q.x), std::fmin(p.y, q.y), std::fmin(p.z, q.z),
                                          std::fmax(p.x, q.x), std::fmax(p.y, q.y), std::fmax(p.z, q.z)};
                if (BoxesMeet(segment, wide) && !IsSweptCircleFree(p, q, r)) {
                    OnLinkChanged(graph, link);
                }
            }
        } else {
            // The dynamic kind has no handler for this, so its node stays and the links get
            // updated below. If the handler flagged the node as removed, the links are left alone;
            // a link without a nodeA is already detached.
            OnNodeBlocked(graph, node);
            if (!(node->flags & GRAPH_ELEMENT_REMOVED)) {
                for (CPathLink* link : links) {
                    if (link->nodeA) {
                        OnLinkChanged(graph, link);
                    }
                }
            }
        }
    }

    // 3. New nodes around the outline, d out from each corner (two at a sharp one).
    CPathNode* cut[kMaxCutNodes];
    uint32_t cutCount = 0;
    const uint32_t n = outline.Count();
    auto tryCandidate = [&](const Vec2& c) {
        if (cutCount >= kMaxCutNodes) {
            return;
        }
        Vec3 candidate{c.x, c.y, anchorHeight};
        float h = 0.0f;
        // Corners over a gap in the mesh, or where a circle of the radius cannot stand, get no
        // node. The ring then joins the nodes on either side if the way between them is walkable.
        if (!mesh.GetHeightNear(candidate, h)) {
            return;
        }
        candidate.z = h;
        if (!mesh.IsPointAccessible(flags, candidate, r)) {
            return;
        }
        if (CPathNode* node = AddCutNode(graph, candidate, 0)) {
            cut[cutCount++] = node;
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        const Vec2& v = outline[i];
        const Vec2& prev = outline[(i + n - 1) % n];
        const Vec2& next = outline[(i + 1) % n];
        const Vec2 e1 = Unit(Vec2{v.x - prev.x, v.y - prev.y});
        const Vec2 e2 = Unit(Vec2{v.x - next.x, v.y - next.y});
        // Both unit vectors point at the corner, so c is the cosine of the angle by which the
        // outline turns there: 1 for straight on, 0 for a square corner, negative for a sharper
        // one. The small tolerance keeps square corners in the first branch despite rounding.
        const float c = -(e1.x * e2.x + e1.y * e2.y);
        if (c >= -1e-7f) {
            const Vec2 sum{e1.x + e2.x, e1.y + e2.y};
            // On a straight run the two vectors cancel out, there is no outward direction, and no
            // node is needed.
            if (sum.x != 0.0f || sum.y != 0.0f) {
                const Vec2 u = Unit(sum);
                // Dividing by the cosine of half the turn puts the node d away from both edge
                // lines. With r = 0.5, d is 0.55; a square corner gives k = 0.55 / 0.707 = 0.78,
                // which is 0.55 out along both axes.
                const float k = d / std::sqrt((1.0f + c) * 0.5f);
                tryCandidate(Vec2{v.x + u.x * k, v.y + u.y * k});
            }
        } else {
            const float s = std::sqrt((1.0f + c) * 0.5f);
            // A single node would end up far from a sharp corner, so there are two, each d out
            // from its edge and t past the corner. The line between them then passes the corner at
            // distance d. In an equilateral triangle c = -0.5 and s = 0.5, so t = 0.577 * d.
            const float t = (1.0f - s) * d / std::sqrt(1.0f - s * s);
            tryCandidate(Vec2{v.x + d * e1.y + t * e1.x, v.y - d * e1.x + t * e1.y});
            tryCandidate(Vec2{v.x - d * e2.y + t * e2.x, v.y + d * e2.x + t * e2.y});
        }
    }

    // 4. Join the cut nodes in a ring and to up to four nodes nearby, nearest first.
    auto walkable = [&](const CPathNode* a, const CPathNode* b) {
        return mesh.IsSegmentWalkable(flags, a->position, b->position, r);
    };
    for (uint32_t i = 0; i < cutCount; ++i) {
        CPathNode* node = cut[i];
        uint32_t count = 0;
        if (cutCount >= 2) {
            CPathNode* nextNode = cut[(i + 1) % cutCount];
            // With only two cut nodes the second one's neighbour is the first, and they may be
            // linked already. The ring link counts towards the four, which leaves three for nodes
            // nearby.
            if (node->FindLinkTo(nextNode)) {
                count = 1;
            } else if (walkable(node, nextNode) && AddCutLink(graph, node, nextNode, GRAPH_ELEMENT_WALKABLE)) {
                count = 1;
            }
        }
        TDynArray<CPathNode*> around;
        if (graph.nodeTree) {
            const Vec3& p = node->position;
            const float box[6] = {p.x - 10.0f, p.y - 10.0f, p.z - 10.0f, p.x + 10.0f, p.y + 10.0f, p.z + 10.0f};
            CNodeKdTree::CollectNodesInBox(graph.nodeTree->root, box, around);
        }
        auto flatDistance = [node](const CPathNode* other) {
            const float dx = other->position.x - node->position.x;
            const float dy = other->position.y - node->position.y;
            return dx * dx + dy * dy;
        };
        std::stable_sort(around.begin(), around.end(),
                         [&](const CPathNode* a, const CPathNode* b) { return flatDistance(a) < flatDistance(b); });
        for (CPathNode* other : around) {
            if (count >= 4) {
                break;
            }
            // Ring nodes, this one included, are joined only through the ring.
            if (std::find(cut, cut + cutCount, other) != cut + cutCount) {
                continue;
            }
            if (walkable(node, other) && AddCutLink(graph, node, other, GRAPH_ELEMENT_WALKABLE)) {
                ++count;
            }
        }
    }

    // 5. The new nodes' own walkability.
    for (uint32_t i = 0; i < cutCount; ++i) {
        graph.UpdateNodeWalkable(cut[i]);
    }
}

// The baked cut stays: detached links and disabled nodes are not brought back, only walkability
// inside the box is worked out again.
void CPersistantOccluder::WithdrawFromGraph(CNavGraph& graph) { graph.UpdateWalkabilityInBox(boxMin, boxMax); }

void CPersistantOccluder::BakeIntoGraph(CNavGraph& graph) { CutGraph(graph); }

void CPersistantOccluder::OnLinkChanged(CNavGraph& graph, CPathLink* link) {
    graph.UpdateLinkWalkable(link);
    // Only links that fail the new test are taken out; one that is still walkable stays attached.
    if (!(link->flags & GRAPH_ELEMENT_WALKABLE)) {
        link->Detach();
        link->flags |= GRAPH_ELEMENT_REMOVED;
    }
}

void CPersistantOccluder::OnNodeBlocked(CNavGraph& graph, CPathNode* node) {
    // Out of the tree, the node can no longer be picked as a neighbour when the cut nodes are
    // joined.
    if (graph.nodeTree) {
        graph.nodeTree->Remove(node);
    }
    node->Disable();
}

CPathNode* CPersistantOccluder::AddCutNode(CNavGraph& graph, const Vec3& position, uint32_t flags) {
    return graph.AddCutNode(position, flags);
}

CPathLink* CPersistantOccluder::AddCutLink(CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags) {
    return graph.AddCutLink(a, b, flags);
}

// The sets are deleted without being unregistered, so the occluder must be withdrawn from its
// graphs before it is destroyed.
CDynamicOccluder::~CDynamicOccluder() {
    for (CNodeSet*& set : nodeSets) {
        delete set;
        set = nullptr;
    }
}

void CDynamicOccluder::ApplyToGraph(CNavGraph& graph) {
    CNodeSet* set = new CNodeSet;
    // If the set cannot be made or registered, this graph gets no cut and the slot stays as it
    // was.
    if (!set || !graph.RegisterNodeSet(set)) {
        delete set;
        return;
    }
    // The slot must be empty at this point, since a set already in it would be lost.
    nodeSets[graph.sizeIndex & 3] = set;
    CutGraph(graph);
    graph.UpdateChangedComponents();
}

void CDynamicOccluder::WithdrawFromGraph(CNavGraph& graph) {
    CNodeSet*& set = nodeSets[graph.sizeIndex & 3];
    // An empty slot means the occluder is not in this graph, so withdrawing twice does no harm.
    if (!set) {
        return;
    }
    graph.UnregisterNodeSet(set);
    delete set;
    set = nullptr;
    graph.UpdateWalkabilityInBox(boxMin, boxMax);
    graph.UpdateChangedComponents();
}

// The link is never detached, so a later walkability update can open it again after the occluder
// has gone.
void CDynamicOccluder::OnLinkChanged(CNavGraph& graph, CPathLink* link) { graph.UpdateLinkWalkable(link); }

CPathNode* CDynamicOccluder::AddCutNode(CNavGraph& graph, const Vec3& position, uint32_t flags) {
    CNodeSet* set = nodeSets[graph.sizeIndex & 3];
    return set ? graph.AddNodeToSet(set, position, flags) : nullptr;
}

// Links to the graph's own nodes go into the set as well, so they leave together with the detour
// nodes.
CPathLink* CDynamicOccluder::AddCutLink(CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags) {
    CNodeSet* set = nodeSets[graph.sizeIndex & 3];
    return set ? graph.AddLinkToSet(set, a, b, flags) : nullptr;
}

}  // namespace PathLib
