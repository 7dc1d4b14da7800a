// Graphs generated from the navigation mesh: a node per triangle, links across shared edges, nodes moved onto
// accessible ground, long links split and blocked links sent around their blockers.
#include <cfloat>
#include <cmath>

#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace GraphGenerationLocal {

constexpr float kDiagonal = 1.41421356f;
// The ring search's directions; the diagonals are twice as long as the axes.
constexpr Vec3 kRingDirections[8] = {{1, 0, 0},
                                     {0, 1, 0},
                                     {-1, 0, 0},
                                     {0, -1, 0},
                                     {kDiagonal, kDiagonal, 0},
                                     {kDiagonal, -kDiagonal, 0},
                                     {-kDiagonal, kDiagonal, 0},
                                     {-kDiagonal, -kDiagonal, 0}};
// Bounds the push-out walk, which could otherwise swing between two blockers without end.
constexpr uint32_t kMaxPushSteps = 12;
constexpr float kMaxLinkLength = 10.0f;

float Distance3(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The unit horizontal direction from `from` to `to` (unnormalised when too short to normalise).
Vec2 Away(const Vec3& to, const Vec3& from) {
    Vec2 d{to.x - from.x, to.y - from.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length > 1e-7f) {
        d.x /= length;
        d.y /= length;
    }
    return d;
}

// Puts a point on the floor: the height within 1 of it, else the plane of the triangle met walking from
// `from`. False when no triangle is met.
bool PutOnFloor(CNavMesh& mesh, const Vec3& from, Vec3& point) {
    float h = 0.0f;
    if (mesh.GetHeightNear(point, h)) {
        point.z = h;
        return true;
    }
    const uint16_t triangle = mesh.FindTriangleAlongSegment(from, Vec2{point.x, point.y});
    if (triangle == kNoTriangle) {
        return false;
    }
    point.z = mesh.GetHeightOnTriangle(triangle, point.x, point.y);
    return true;
}

}  // namespace GraphGenerationLocal

// Too many radii are refused before anything changes. A later failure returns at once, leaving the
// graphs generated so far in place.
bool CNavMesh::GenerateGraphs(const CGraphGeneratorSettings& settings) {
    if (settings.radii.Count() > kMaxGraphs) {
        return false;
    }
    TDynArray<float> radii = settings.radii;
    if (!CreateGraphs(settings.radii.Count(), radii.Data())) {
        return false;
    }
    for (uint32_t i = 0; i < graphCount; ++i) {
        if (!graphs[i]->Generate(settings)) {
            return false;
        }
        // Rerouting works on the finished graph, after its nodes have been moved and its long
        // links split.
        graphs[i]->RerouteLinks();
    }
    occluderGrid.BakePersistentOccluders();
    return true;
}

// Node i stands for triangle i, which is what lets the link pass use the mesh's neighbour table
// directly. Cut nodes and links are added first without change tracking, then nodes are moved, the
// tree is built and long links are split.
bool CNavGraph::Generate(const CGraphGeneratorSettings& settings) {
    Clear();
    CNavMesh& mesh = *owner;
    const uint32_t triangleCount = mesh.triangleCount;
    const uint32_t flags = GetQueryFlags();
    // All the nodes generation adds live in this room: AddNode never grows the array.
    nodes.Reserve(settings.extraNodes + 4 * triangleCount);
    links.Reserve(settings.extraLinks + 12 * triangleCount);
    for (uint32_t i = 0; i < triangleCount; ++i) {
        Vec3 corners[3];
        mesh.GetTriangleVertices(uint16_t(i), corners);
        const Vec3 centroid{(corners[0].x + corners[1].x + corners[2].x) * 0.33333334f,
                            (corners[0].y + corners[1].y + corners[2].y) * 0.33333334f,
                            (corners[0].z + corners[1].z + corners[2].z) * 0.33333334f};
        // Running out of room ends the node pass early; the link pass then skips neighbours whose
        // triangle got no node.
        if (!AddCutNode(centroid, 0)) {
            break;
        }
    }
    for (uint32_t i = 0; i < nodes.Count(); ++i) {
        for (const uint16_t j : mesh.neighbours[i].index) {
            // Each pair is joined once, from the later triangle; a missing neighbour is the largest index.
            if (j >= i || j >= nodes.Count()) {
                continue;
            }
            // Tested with zero width, so a link may be made where the centre line is free but an
            // agent of the graph's radius would not fit.
            if (!mesh.IsSegmentWalkable(flags, nodes[i].position, nodes[j].position, 0.0f)) {
                continue;
            }
            if (links.Count() >= links.Capacity()) {
                // Asks for twice the node count if that exceeds the present capacity, otherwise
                // for double the capacity plus 2, so the request is larger than what is there in
                // both cases.
                ReserveLinks(2 * nodes.Count() > links.Capacity() ? 2 * nodes.Count() : 2 * links.Capacity() + 2);
            }
            AddCutLink(&nodes[i], &nodes[j], 0);
        }
    }
    FixNodePositions();
    // Built once the nodes have their final positions, and before SubdivideLinks, whose AddNode
    // calls insert into it.
    BuildNodeTree();
    SubdivideLinks();
    ++revision;
    return true;
}

namespace GraphGenerationLocal {

// Tells whether a node may go from one point to another without cutting its links. It changes
// nothing; the caller moves the node.
bool CanMove(CNavGraph& graph, CPathNode& node, const Vec3& from, const Vec3& to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    // The squared horizontal distance is compared, so the limit is 10 units; height does not
    // count.
    if (dx * dx + dy * dy > 100.0f) {
        return false;
    }
    CNavMesh& mesh = *graph.owner;
    const uint32_t flags = graph.GetQueryFlags();
    const float r = graph.radius;
    if (!mesh.IsSegmentWalkable(flags, from, to, (node.flags & GRAPH_ELEMENT_WALKABLE) ? r : 0.0f)) {
        return false;
    }
    // Each neighbour must still be reachable in a straight line from the new place, at full radius
    // for walkable links and at zero width for the others.
    for (CPathLink* link : node.links) {
        const CPathNode* other = link->GetOther(&node);
        if (!mesh.IsSegmentWalkable(flags, other->position, to, (link->flags & GRAPH_ELEMENT_WALKABLE) ? r : 0.0f)) {
            return false;
        }
    }
    return true;
}

// The tree files nodes by position, so the node leaves it before the position changes and goes
// back in afterwards.
void MoveNode(CNavGraph& graph, CPathNode& node, const Vec3& to) {
    if (graph.nodeTree) {
        graph.nodeTree->Remove(&node);
    }
    node.position = to;
    if (graph.nodeTree) {
        graph.nodeTree->Insert(&node);
    }
}

// The push-out search: steps away from the nearest blocker. True when the node was placed.
bool PushOut(CNavGraph& graph, CPathNode& node, const Vec3& origin) {
    CNavMesh& mesh = *graph.owner;
    const uint32_t flags = graph.GetQueryFlags();
    const float r = graph.radius;
    Vec3 p = origin;
    for (uint32_t step = 0; step < kMaxPushSteps; ++step) {
        Vec3 blocker{0.0f, 0.0f, 0.0f};
        const float d = mesh.FindClosestPoint(0, p, r, blocker);
        // No blocker lies within the radius, so there is nothing to push away from and the ring
        // search gets its turn.
        if (d > r) {
            return false;
        }
        const Vec2 away = Away(p, blocker);
        // Moves the point just beyond the radius: with r 0.5 and d 0.2 the push is 0.35, which
        // leaves 0.55 to that blocker. Another blocker may now be nearer, hence the repeated
        // steps.
        const float push = (r - d) + 0.05f;
        Vec3 q{p.x + away.x * push, p.y + away.y * push, p.z};
        const uint16_t triangle = mesh.FindTriangleAlongSegment(p, Vec2{q.x, q.y});
        if (triangle == kNoTriangle) {
            return false;
        }
        q.z = mesh.GetHeightOnTriangle(triangle, q.x, q.y);
        // Checked from the origin, not from p, because the node itself has not moved yet; this
        // also holds the sum of the steps to the 10-unit limit.
        if (!CanMove(graph, node, origin, q)) {
            return false;
        }
        if (mesh.IsPointAccessible(flags, q, r)) {
            MoveNode(graph, node, q);
            return true;
        }
        p = q;
    }
    return false;
}

// Tries points around the origin at its own height, nearer rings first, and takes the first
// accessible one. False leaves the node where it was.
bool RingSearch(CNavGraph& graph, CPathNode& node, const Vec3& origin) {
    CNavMesh& mesh = *graph.owner;
    const uint32_t flags = graph.GetQueryFlags();
    const float r = graph.radius;
    bool enabled[8] = {true, true, true, true, true, true, true, true};
    for (uint32_t ring = 1; ring <= 4; ++ring) {
        // For r 0.4 the axis points lie about 0.14, 0.28, 0.42 and 0.57 out, and the diagonal ones
        // at twice those distances.
        const float s = float(ring) * 0.25f * r * 1.4142135f;
        for (uint32_t k = 0; k < 8; ++k) {
            if (!enabled[k]) {
                continue;
            }
            const Vec3& d = kRingDirections[k];
            const Vec3 q{origin.x + d.x * s, origin.y + d.y * s, origin.z + d.z * s};
            if (!CanMove(graph, node, origin, q)) {
                // A direction that cannot be moved along is given up for the wider rings too,
                // while a reachable but inaccessible point leaves it open for the next ring.
                enabled[k] = false;
            } else if (mesh.IsPointAccessible(flags, q, r)) {
                MoveNode(graph, node, q);
                return true;
            }
        }
    }
    return false;
}

}  // namespace GraphGenerationLocal

// Moves inaccessible nodes, trying the push-out first and the ring search second. If both fail the
// node stays put. A moved node is not flagged walkable here; SubdivideLinks tests it again and
// sets the flag.
void CNavGraph::FixNodePositions() {
    const uint32_t flags = GetQueryFlags();
    for (CPathNode& node : nodes) {
        const Vec3 origin = node.position;
        if (owner->IsPointAccessible(flags, origin, radius)) {
            node.flags |= GRAPH_ELEMENT_WALKABLE;
            continue;
        }
        if (!GraphGenerationLocal::PushOut(*this, node, origin)) {
            GraphGenerationLocal::RingSearch(*this, node, origin);
        }
    }
}

// Splits links longer than kMaxLinkLength into a chain of nodes on the floor. The node count is
// taken beforehand, so nodes added on the way are not visited themselves.
void CNavGraph::SubdivideLinks() {
    using GraphGenerationLocal::kMaxLinkLength;
    CNavMesh& mesh = *owner;
    const uint32_t flags = GetQueryFlags();
    const uint32_t nodeCount = nodes.Count();
    TDynArray<uint32_t> linkIds;
    for (uint32_t n = 0; n < nodeCount; ++n) {
        uint32_t nodeFlags = nodes[n].flags;
        if (mesh.IsPointAccessible(flags, nodes[n].position, radius)) {
            nodeFlags |= GRAPH_ELEMENT_WALKABLE;
        } else {
            nodeFlags &= ~uint32_t(GRAPH_ELEMENT_WALKABLE);
        }
        // By index: adding links may move the link array.
        linkIds.Resize(0);
        for (CPathLink* link : nodes[n].links) {
            // Links owned by node sets live outside the array and have no index in it, so they are
            // passed over.
            if (link >= links.begin() && link < links.end()) linkIds.Add(uint32_t(link - links.Data()));
        }
        for (const uint32_t linkIndex : linkIds) {
            CPathLink* link = &links[linkIndex];
            if (link->flags & (GRAPH_ELEMENT_REMOVED | GRAPH_ELEMENT_CUSTOM)) {
                if (mesh.IsSegmentWalkable(flags, link->nodeA->position, link->nodeB->position, radius)) {
                    link->flags |= GRAPH_ELEMENT_WALKABLE;
                } else {
                    link->flags &= ~uint32_t(GRAPH_ELEMENT_WALKABLE);
                }
            }
            CPathNode* a = link->nodeA;
            CPathNode* b = link->nodeB;
            if (!a || !b) {
                continue;
            }
            const float d = GraphGenerationLocal::Distance3(a->position, b->position);
            if (d * d <= kMaxLinkLength * kMaxLinkLength) {
                continue;
            }
            // A link of 25 gives ceil(2.5), 3 pieces of about 8.3 each, and so 2 new nodes. A link
            // met again from its other end is by then the short last piece.
            const uint32_t pieces = uint32_t(std::ceil(d * 0.1f));
            // The length test and this division round separately, so a link a hair over the limit
            // can still come out as one piece.
            if (pieces <= 1) {
                continue;
            }
            const uint32_t linkFlags = link->flags;
            // Every point must have floor under it and room in the node array before the graph changes.
            TDynArray<Vec3> points;
            Vec3 previous = a->position;
            bool ok = nodes.Count() + pieces - 1 <= nodes.Capacity();
            for (uint32_t i = 1; ok && i < pieces; ++i) {
                const float t = float(i) / float(pieces);
                Vec3 p{a->position.x + (b->position.x - a->position.x) * t,
                       a->position.y + (b->position.y - a->position.y) * t, previous.z};
                // Walks from the previous point, not from a, so the floor is followed piece by
                // piece and the height found carries over to the next point.
                const uint16_t triangle = mesh.FindTriangleAlongSegment(previous, Vec2{p.x, p.y});
                if (triangle == kNoTriangle) {
                    ok = false;
                    break;
                }
                p.z = mesh.GetHeightOnTriangle(triangle, p.x, p.y);
                ok = points.Add(p) != nullptr;
                previous = p;
            }
            if (!ok) {
                continue;
            }
            CPathNode* last = a;
            // The chain grows from a toward b. If an append fails, the loop stops and the link
            // below is joined from the last node reached.
            for (const Vec3& p : points) {
                CPathNode* node = AddNode(p, linkFlags);
                if (!node || !AddLink(node, last, linkFlags)) {
                    break;
                }
                last = node;
            }
            // The old record becomes the final piece. It is looked up by index again because
            // AddLink may have moved the array since link was read.
            RelinkLink(&links[linkIndex], last, b, linkFlags);
        }
        nodes[n].flags = nodeFlags;
    }
}

// Replaces links not flagged walkable with detours around their blockers. The link count is fixed
// at the start, so the pieces added here are not examined again.
void CNavGraph::RerouteLinks() {
    CNavMesh& mesh = *owner;
    const uint32_t flags = GetQueryFlags();
    const uint32_t linkCount = links.Count();
    bool rerouted = false;
    TDynArray<Vec3> points;
    for (uint32_t i = 0; i < linkCount; ++i) {
        if (links[i].flags & GRAPH_ELEMENT_WALKABLE) {
            continue;
        }
        CPathNode* a = links[i].nodeA;
        CPathNode* b = links[i].nodeB;
        if (!a || !b) {
            continue;
        }
        // Both ends must themselves be places the agent can stand, by flag or by a fresh test; no
        // detour could help otherwise.
        if ((!(a->flags & GRAPH_ELEMENT_WALKABLE) && !mesh.IsPointAccessible(flags, a->position, radius)) ||
            (!(b->flags & GRAPH_ELEMENT_WALKABLE) && !mesh.IsPointAccessible(flags, b->position, radius))) {
            continue;
        }
        points.Resize(0);
        // Success with no points means nothing blocks the link at this radius; it is then relinked
        // between the same ends and flagged walkable.
        if (!FindDetour(a->position, b->position, points)) {
            continue;
        }
        // Room for every detour node first: a half-made detour would leave a dangling chain.
        if (nodes.Count() + points.Count() > nodes.Capacity()) {
            continue;
        }
        a->flags |= GRAPH_ELEMENT_WALKABLE;
        b->flags |= GRAPH_ELEMENT_WALKABLE;
        CPathNode* last = a;
        for (const Vec3& p : points) {
            CPathNode* node = AddNode(p, GRAPH_ELEMENT_WALKABLE);
            if (!node || !AddLink(last, node, GRAPH_ELEMENT_WALKABLE)) {
                break;
            }
            last = node;
        }
        RelinkLink(&links[i], last, b, GRAPH_ELEMENT_WALKABLE);
        rerouted = true;
    }
    if (rerouted) {
        // Waits until the loop is over, because compacting can renumber the link slots that i runs
        // through.
        Compact();
        ++revision;
    }
}

namespace GraphGenerationLocal {

// Each level of recursion toward a adds one point on success, so a depth past the point limit cannot succeed:
// the bound also keeps a detour that never closes in from exhausting the stack.
bool FindDetourFrom(CNavGraph& graph, const Vec3& a, const Vec3& b, TDynArray<Vec3>& points, uint32_t depth) {
    if (depth > CNavGraph::kMaxDetourPoints) {
        return false;
    }
    CNavMesh& mesh = *graph.owner;
    const float radius = graph.radius;
    Vec3 s{0.0f, 0.0f, 0.0f};
    Vec3 c{0.0f, 0.0f, 0.0f};
    // Nothing within the radius of the segment gives FLT_MAX, which ends this branch with no point
    // added. Otherwise s is the spot on the segment and c the one on the blocker.
    const float d = mesh.FindClosestBlockerToSegment(a, b, radius, s, c);
    if (d == FLT_MAX) {
        return true;
    }
    // The segment touches the blocker, so s and c coincide and give no direction to push in.
    if (d < 1e-7f) {
        return false;
    }
    if (!PutOnFloor(mesh, a, s)) {
        return false;
    }
    const Vec2 away = Away(s, c);
    // Leaves a clearance of 0.01 beyond the radius: with radius 0.5 and d 0.2, p lies 0.31 from s
    // and 0.51 from c.
    const float push = (radius - d) + 0.01f;
    Vec3 p{s.x + away.x * push, s.y + away.y * push, s.z};
    if (!PutOnFloor(mesh, s, p)) {
        return false;
    }
    if (!mesh.IsPointAccessible(graph.GetQueryFlags(), p, radius)) {
        return false;
    }
    // The half before p is solved first, then p is added, then the half after it, so the points
    // come out in order from a to b. A failure can leave some points behind in the array.
    if (!FindDetourFrom(graph, a, p, points, depth + 1) || points.Count() >= CNavGraph::kMaxDetourPoints ||
        !points.Add(p)) {
        return false;
    }
    return FindDetourFrom(graph, p, b, points, depth + 1);
}

}  // namespace GraphGenerationLocal

// Gives the points between a and b without the ends themselves. It appends, so the array should be
// emptied before the call.
bool CNavGraph::FindDetour(const Vec3& a, const Vec3& b, TDynArray<Vec3>& points) {
    return GraphGenerationLocal::FindDetourFrom(*this, a, b, points, 0);
}

}  // namespace PathLib
