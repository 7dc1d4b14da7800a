// Occluder beams: the front-to-back walks of the occluder tree and the insertion of each face into a beam tree.
#include <cmath>

#include "console/CVarTable.h"
#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/VisibilityBsp.h"

namespace OccluderInsertionLocal {

// One bit per half-edge of a full mesh: the walk's bit set lives on the stack.
constexpr uint32_t kEdgeWords = (CConvexMesh::kMaxElements + 31) / 32;

// Returns the polygon and writes its plane to out, both turned over when reverse is set. Plane
// signs and corner order have to change together, since AddEdgePlane relies on the winding to tell
// the inside of the beam from the outside.
PortalPolygon Oriented(const PortalPolygon& polygon, bool reverse, const float plane[4], float out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = reverse ? -plane[i] : plane[i];
    }
    if (!reverse) {
        return polygon;
    }
    PortalPolygon turned;
    const int count = polygon.count;
    turned.count = polygon.count;
    turned.edgeFlags = 0;
    for (int i = 0; i < count; ++i) {
        turned.points[i] = polygon.points[count - 1 - i];
        // Edge i runs from corner i to corner i + 1, so after the reversal new edge i is old edge
        // count - 2 - i. With four corners, edges 0, 1, 2, 3 take the flags of old edges 2, 1, 0,
        // 3; the added count keeps the last one from going negative.
        const int from = ((count - 2 - i) % count + count) % count;
        if ((polygon.edgeFlags >> from) & 1u) {
            turned.edgeFlags = uint16_t(turned.edgeFlags | (1u << i));
        }
    }
    return turned;
}

}  // namespace OccluderInsertionLocal

// --- Beam insertion

void CBeamTree::InsertOccluder(const float plane[4], bool reverse, const PortalPolygon& polygon) {
    float oriented[4];
    const PortalPolygon p = OccluderInsertionLocal::Oriented(polygon, reverse, plane, oriented);
    // Insertion starts at node 0, so the tree needs a root, and fewer than three corners enclose
    // no area.
    if (!nodes.IsEmpty() && p.count >= 3) {
        InsertPolygon(0, p, oriented);
    }
}

// Same as InsertOccluder, but the beam's sides run parallel to the tree's direction instead of
// meeting at its eye.
void CBeamTree::InsertOccluderSwept(const float plane[4], bool reverse, const PortalPolygon& polygon) {
    float oriented[4];
    const PortalPolygon p = OccluderInsertionLocal::Oriented(polygon, reverse, plane, oriented);
    if (!nodes.IsEmpty() && p.count >= 3) {
        InsertPolygonSwept(0, p, oriented);
    }
}

void CBeamTree::InsertPolygon(uint32_t node, const PortalPolygon& polygon, const float occluderPlane[4]) {
    InsertPolygonBeam(node, polygon, occluderPlane, false);
}

void CBeamTree::InsertPolygonSwept(uint32_t node, const PortalPolygon& polygon, const float occluderPlane[4]) {
    InsertPolygonBeam(node, polygon, occluderPlane, true);
}

// Returns the new node's index, or 0 when the edge yields no plane. Zero can serve for this
// because node 0 is the root and is never linked as a child.
uint32_t CBeamTree::AddEdgePlane(const PortalPolygon& polygon, uint32_t i, bool swept) {
    const Vec3& a = polygon.points[i];
    const Vec3& b = polygon.points[(i + 1) % polygon.count];
    // Corners run so that the occluder plane faces the eye; the plane through b, a and the eye then has the
    // beam's outside in front.
    if (!swept) {
        return AddPlaneThroughPoints(b, a, eye);
    }
    // The cross product of the edge with the direction is perpendicular to both, so the side plane
    // contains the edge and runs along the sweep.
    const Vec3 edge = {a.x - b.x, a.y - b.y, a.z - b.z};
    Vec3 n = {edge.y * direction.z - edge.z * direction.y, edge.z * direction.x - edge.x * direction.z,
              edge.x * direction.y - edge.y * direction.x};
    const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
    // An edge almost parallel to the direction sweeps out no usable plane. For a unit direction
    // the limit means the edge measures 0.01 or less across the sweep.
    if (squared <= 1e-4f) {
        return 0;
    }
    const float length = std::sqrt(squared);
    n = {n.x / length, n.y / length, n.z / length};
    // The distance term puts corner a on the plane, and b with it, since the normal is
    // perpendicular to the edge.
    const float plane[4] = {n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z)};
    return AddNode(plane);
}

// Pushes the polygon down the tree, splitting it at each node's plane; bit 1 of the result means a
// front part exists and bit 2 a back part. Parts that reach an empty front child become new beams,
// and parts that reach an earlier occluder are dropped.
void CBeamTree::InsertPolygonBeam(uint32_t node, const PortalPolygon& polygon, const float occluderPlane[4],
                                  bool swept) {
    PortalPolygon front;
    PortalPolygon back;
    const int parts = polygon.SplitByPlane(nodes[node].plane, front, back);
    if (parts & 1) {
        if (nodes[node].front != 0) {
            InsertPolygonBeam(nodes[node].front, front, occluderPlane, swept);
        } else {
            // A visible region: the part's beam goes here, edge planes chained through their back children.
            uint32_t last = node;
            // A triangle with three usable edges gives node.front = e0, e0.back = e1, e1.back = e2
            // and e2.back = the occluder plane. The front side of each new node stays empty, so
            // space outside the beam is still open to later occluders.
            for (uint32_t i = 0; i < front.count; ++i) {
                if ((front.edgeFlags >> i) & 1u) {
                    continue;
                }
                const uint32_t plane = AddEdgePlane(front, i, swept);
                // The chain simply goes on without this edge; last still names the node to link
                // from.
                if (plane == 0) {
                    continue;
                }
                (last == node ? nodes[node].front : nodes[last].back) = plane;
                last = plane;
            }
            // The occluder's own plane ends the chain, so only what lies behind all the side
            // planes and behind the face counts as hidden.
            const uint32_t occluder = AddNode(occluderPlane);
            (last == node ? nodes[node].front : nodes[last].back) = occluder;
        }
    }
    if (parts & 2) {
        // Behind a plane without children lies an occluder inserted before: already hidden.
        const uint32_t child = nodes[node].back;
        // This depends on nearer faces being inserted first: a part arriving at a childless
        // occluder node is dropped without a test against that node's plane.
        if (child != 0 && (nodes[child].front != 0 || nodes[child].back != 0)) {
            InsertPolygonBeam(child, back, occluderPlane, swept);
        }
    }
}

// --- Walks of the occluder tree

struct CVisibilityBsp::WalkState {
    TBitSet edgeBits;
    // Counts the leaves with a face reached so far, including those that are then rejected.
    uint32_t visited = 0;
    uint32_t limit = 0;
};

void CVisibilityBsp::InsertOccludersFromEye(CBeamTree& tree) const {
    if (faceActive.IsEmpty() || tree.nodes.IsEmpty()) {
        return;
    }
    // The words start uninitialised, so they are cleared after Attach and before the walk. The
    // state uses this stack memory and must not outlive the call.
    uint32_t words[OccluderInsertionLocal::kEdgeWords];
    WalkState state;
    state.edgeBits.Attach(words, mesh.halfEdges.Count());
    state.edgeBits.ClearAll();
    // A zero or negative setting becomes 0, which lets no face through.
    state.limit = uint32_t(v_max_occluders.intValue > 0 ? v_max_occluders.intValue : 0);
    WalkFromEye(0, tree, state);
}

void CVisibilityBsp::InsertOccludersAlongDirection(CBeamTree& tree) const {
    if (faceActive.IsEmpty() || tree.nodes.IsEmpty()) {
        return;
    }
    uint32_t words[OccluderInsertionLocal::kEdgeWords];
    WalkState state;
    state.edgeBits.Attach(words, mesh.halfEdges.Count());
    state.edgeBits.ClearAll();
    state.limit = uint32_t(v_max_occluders.intValue > 0 ? v_max_occluders.intValue : 0);
    WalkAlongDirection(0, tree, state);
}

// Visits the leaves front to back as seen from the eye, so that near occluders enter the beam tree
// first and the limit is spent on them.
void CVisibilityBsp::WalkFromEye(int32_t node, CBeamTree& tree, WalkState& state) const {
    const Vec3 eye = tree.eye;
    while (nodes[node].firstChild >= 0) {
        const float* p = nodes[node].plane;
        const int32_t front = nodes[node].firstChild;
        const bool inFront = p[0] * eye.x + p[1] * eye.y + p[2] * eye.z + p[3] >= 0.0f;
        // The eye's side is walked by recursion and the far side by the loop. The two children are
        // adjacent, front first, and an eye exactly on the plane counts as in front.
        WalkFromEye(inFront ? front : front + 1, tree, state);
        node = inFront ? front + 1 : front;
    }
    const int32_t face = nodes[node].firstFace;
    if (face < 0) {
        return;
    }
    // The count rises before the active test, so inactive faces use up the limit too. With a limit
    // of 2, the third face leaf and later ones insert nothing.
    const uint32_t before = state.visited++;
    if (before >= state.limit || !faceActive[face]) {
        return;
    }
    const float* f = facePlanes[face].v;
    const float plane[4] = {-f[0], -f[1], -f[2], -f[3]};
    const float m = plane[0] * eye.x + plane[1] * eye.y + plane[2] * eye.z + plane[3];
    // With the eye this close to the face's plane the face is seen nearly edge-on: it hides little
    // and its side planes almost coincide.
    if (std::fabs(m) < 0.25f) {
        return;
    }
    PortalPolygon polygon;
    if (mesh.EmitFaceLoop(uint32_t(face), polygon, state.edgeBits)) {
        // A negative m means the eye is behind the plane; reversing turns m = -3 into +3, which
        // gives the eye-facing plane that AddEdgePlane expects.
        tree.InsertOccluder(plane, m < 0.0f, polygon);
    }
}

// The order still comes from the tree's eye, as in WalkFromEye; only the edge-on test and the
// facing use the direction.
void CVisibilityBsp::WalkAlongDirection(int32_t node, CBeamTree& tree, WalkState& state) const {
    const Vec3 eye = tree.eye;
    while (nodes[node].firstChild >= 0) {
        const float* p = nodes[node].plane;
        const int32_t front = nodes[node].firstChild;
        const bool inFront = p[0] * eye.x + p[1] * eye.y + p[2] * eye.z + p[3] >= 0.0f;
        WalkAlongDirection(inFront ? front : front + 1, tree, state);
        node = inFront ? front + 1 : front;
    }
    const int32_t face = nodes[node].firstFace;
    if (face < 0) {
        return;
    }
    const uint32_t before = state.visited++;
    if (before >= state.limit || !faceActive[face]) {
        return;
    }
    const float* f = facePlanes[face].v;
    const float plane[4] = {-f[0], -f[1], -f[2], -f[3]};
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // Keeps the division below from running on a degenerate plane.
    if (length <= 0.0f) {
        return;
    }
    const Vec3& d = tree.direction;
    // With a unit direction m is the cosine between normal and direction, so the 0.001 limit
    // rejects faces within about 0.06 degrees of edge-on.
    const float m = (plane[0] * d.x + plane[1] * d.y + plane[2] * d.z) / length;
    if (std::fabs(m) <= 0.001f) {
        return;
    }
    PortalPolygon polygon;
    if (mesh.EmitFaceLoop(uint32_t(face), polygon, state.edgeBits)) {
        // Reversing on a negative m leaves the oriented normal with a positive component along the
        // direction.
        tree.InsertOccluderSwept(plane, m < 0.0f, polygon);
    }
}
