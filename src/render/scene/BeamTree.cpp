// CBeamTree: building the view pyramid and the swept frustum, and the box and polygon queries.
#include "render/scene/BeamTree.h"

#include <cmath>

#include "render/scene/FrustumSilhouettes.h"
#include "render/scene/PortalPolygon.h"
#include "render/scene/SceneMath.h"

namespace BeamTreeLocal {

// Answers whether a box or polygon can be seen through a tree of planes. Nodes sit in one array
// and link by index; index 0 is the root, so a link of 0 means no child. Space in front of a node
// without a front child is visible, space behind one without a back child is hidden. The builders
// chain planes through their front links, so a point must be in front of all of them to be
// visible. The box queries classify the whole box at each node, while the polygon query cuts the
// polygon and follows the pieces. Queries need at least one node.
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The stack of TestBoxVisible: 512 levels in place, continued on the heap for deeper trees.
struct StackEntry {
    uint32_t node;
    // Sides still to be visited: bit 1 is the front, bit 2 the back.
    uint32_t sides;
};

}  // namespace BeamTreeLocal

uint32_t CBeamTree::AddNode(const float plane[4]) {
    BeamNode node;
    for (int i = 0; i < 4; ++i) {
        node.plane[i] = plane[i];
    }
    nodes.Add(node);
    return nodes.Count() - 1;
}

// The normal is (p1 - apex) x (p2 - apex), so swapping p1 and p2 swaps front and back. The offset
// -n.apex makes the plane pass through the apex. When the three points are nearly in line the
// normal falls back to +X.
uint32_t CBeamTree::AddPlaneThroughPoints(const Vec3& p1, const Vec3& p2, const Vec3& apex) {
    namespace L = BeamTreeLocal;
    Vec3 n = L::Cross(L::Sub(p1, apex), L::Sub(p2, apex));
    const float length = std::sqrt(L::Dot(n, n));
    n = length > 1e-7f ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{1.0f, 0.0f, 0.0f};
    const float plane[4] = {n.x, n.y, n.z, -L::Dot(n, apex)};
    return AddNode(plane);
}

// Links only from the node just before it in the array, so the first plane becomes the root and
// each later one hangs in front of its predecessor.
void CBeamTree::AppendChained(const float plane[4]) {
    const uint32_t index = AddNode(plane);
    if (index > 0) {
        nodes[index - 1].front = index;
    }
}

void CBeamTree::BuildViewPyramid(const float inverseViewProjection[16], const Vec3& eyePoint) {
    Vec3 c[8];
    GetFrustumCorners(inverseViewProjection, c);
    // All four planes pass through the eye, and none bounds the pyramid by depth. The order of
    // each corner pair decides which side is the front.
    const uint32_t first = AddPlaneThroughPoints(c[5], c[4], eyePoint);
    AddPlaneThroughPoints(c[7], c[6], eyePoint);
    AddPlaneThroughPoints(c[6], c[5], eyePoint);
    AddPlaneThroughPoints(c[4], c[7], eyePoint);
    // Links only these four nodes to each other. A query starting at node 0 meets them directly
    // when the tree was empty before, so that first is 0.
    for (uint32_t i = first; i < first + 3; ++i) {
        nodes[i].front = i + 1;
    }
    eye = eyePoint;
    direction = {0.0f, 0.0f, 0.0f};
}

void CBeamTree::BuildSweptFrustum(const float inverseViewProjection[16], const float viewProjection[16],
                                  const float shadowMatrix[16], const Vec3& sunDirection, float nearDistance,
                                  float farDistance) {
    namespace L = BeamTreeLocal;
    Vec3 corners[8];
    GetFrustumSliceCorners(inverseViewProjection, nearDistance, farDistance, corners);
    float planes[6][4];
    ExtractFrustumPlanes(viewProjection, planes);
    // A point far along the sun direction stands in for an eye, so TestBoxFacesVisible can pick
    // the faces turned towards it.
    eye = {sunDirection.x * 10000.0f, sunDirection.y * 10000.0f, sunDirection.z * 10000.0f};
    direction = sunDirection;

    // One bit for each frustum plane whose normal points along the sun direction; planes 0 and 2
    // alone give mask 5. The mask selects the matching outline in the silhouette tables.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        if (planes[i][0] * sunDirection.x + planes[i][1] * sunDirection.y + planes[i][2] * sunDirection.z > 0.0f) {
            mask |= 1u << i;
        }
    }
    const uint32_t count = FrustumSilhouetteCount[mask];
    if (count < 4) {
        // No outline to sweep: bound the casters by the shadow volume's own sides instead.
        float shadowPlanes[6][4];
        ExtractFrustumPlanes(shadowMatrix, shadowPlanes);
        // Planes 0 and 1 are left out. Negating the other four swaps their front and back, and the
        // offset is divided along with the normal so the plane stays in place: (0, 0, 2, -4)
        // becomes (0, 0, -1, 2).
        for (uint32_t i = 2; i < 6; ++i) {
            float plane[4] = {-shadowPlanes[i][0], -shadowPlanes[i][1], -shadowPlanes[i][2], -shadowPlanes[i][3]};
            const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            if (length > 1e-7f) {
                for (float& v : plane) {
                    v /= length;
                }
            }
            AppendChained(plane);
        }
        return;
    }
    const uint32_t* loop = FrustumSilhouetteIndices + FrustumSilhouetteFirst[mask];
    for (uint32_t j = 0; j < count; ++j) {
        const Vec3& a = corners[loop[j]];
        // The modulo closes the outline: with four corners, the last edge runs from entry 3 back
        // to entry 0.
        const Vec3& b = corners[loop[(j + 1) % count]];
        // The cross product is perpendicular to both the edge and the sun direction, so the plane
        // holds the whole side swept by that edge. The direction of the loop decides which side is
        // the front.
        Vec3 n = L::Cross(L::Sub(b, a), sunDirection);
        const float squared = L::Dot(n, n);
        // An edge along the sun sweeps no side.
        if (squared <= 0.001f) {
            continue;
        }
        const float length = std::sqrt(squared);
        n = length > 1e-7f ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{1.0f, 0.0f, 0.0f};
        const float plane[4] = {n.x, n.y, n.z, -L::Dot(n, a)};
        AppendChained(plane);
    }
}

// Returns bits: 1 in front, 2 behind, 3 for both. It compares the signed distance s of the box
// centre with the box's reach r along the normal. For the plane x = 5 facing +X, a box from x = 6
// to 8 has s = 2 and r = 1, giving 1; from 4 to 8, s = 1 and r = 2 give 3. A box that just touches
// the plane also counts as 3.
int CBeamTree::ClassifyAgainstNode(uint32_t node, const BoundingBox& box) const {
    const float* p = nodes[node].plane;
    const float cx = (box.min.x + box.max.x) * 0.5f;
    const float cy = (box.min.y + box.max.y) * 0.5f;
    const float cz = (box.min.z + box.max.z) * 0.5f;
    const float hx = (box.max.x - box.min.x) * 0.5f;
    const float hy = (box.max.y - box.min.y) * 0.5f;
    const float hz = (box.max.z - box.min.z) * 0.5f;
    const float s = p[0] * cx + p[1] * cy + p[2] * cz + p[3];
    const float r = std::fabs(p[0] * hx) + std::fabs(p[1] * hy) + std::fabs(p[2] * hz);
    if (s < -r) {
        return 2;
    }
    if (s > r) {
        return 1;
    }
    return 3;
}

// Follows a single path and stops at the first plane that cuts the box. The node is written to
// straddled only then, so a caller can go on from there with a smaller box; on the other results
// it is left untouched.
int CBeamTree::ClassifyBox(uint32_t startNode, const BoundingBox& box, uint32_t* straddled) const {
    uint32_t node = startNode;
    for (;;) {
        const int side = ClassifyAgainstNode(node, box);
        if (side == 3) {
            if (straddled) {
                *straddled = node;
            }
            return kStraddling;
        }
        const uint32_t next = side == 1 ? nodes[node].front : nodes[node].back;
        if (next == 0) {
            return side == 1 ? kVisible : kHidden;
        }
        node = next;
    }
}

// Depth-first search that ends at the first visible leaf. The box is never cut, so a straddling
// box goes down both sides whole and may be reported visible where an exact test would say hidden.
// Running out of memory also answers visible, so nothing is dropped by mistake.
bool CBeamTree::TestBoxVisible(const BoundingBox& box) const {
    namespace L = BeamTreeLocal;
    constexpr uint32_t kInPlace = 512;
    L::StackEntry inPlace[kInPlace];
    TDynArray<L::StackEntry, TaggedAllocator<MEMTAG_VIS>> spilled;
    L::StackEntry* stack = inPlace;
    uint32_t capacity = kInPlace;
    uint32_t depth = 0;
    auto push = [&](uint32_t node) {
        if (depth == capacity) {
            // Deeper than the in-place levels: continue on a heap copy that doubles as needed.
            const bool first = stack == inPlace;
            if (!spilled.Resize(capacity * 2)) {
                return false;
            }
            if (first) {
                for (uint32_t i = 0; i < depth; ++i) {
                    spilled[i] = inPlace[i];
                }
            }
            stack = spilled.Data();
            capacity = spilled.Count();
        }
        stack[depth++] = {node, uint32_t(ClassifyAgainstNode(node, box))};
        return true;
    };
    if (!push(0)) {
        return true;
    }
    while (depth > 0) {
        L::StackEntry& top = stack[depth - 1];
        const BeamNode& node = nodes[top.node];
        if (top.sides & 1u) {
            // Cleared before the push, because the push may move the stack and leave top dangling.
            // It also keeps the search from entering the same child again on the way back.
            top.sides &= ~1u;
            if (node.front == 0) {
                return true;
            }
            if (!push(node.front)) {
                return true;
            }
        } else if ((top.sides & 2u) && node.back != 0) {
            top.sides &= ~2u;
            if (!push(node.back)) {
                return true;
            }
        } else {
            // Nothing is left to visit here; a back side without a child is hidden and needs no
            // push.
            --depth;
        }
    }
    return false;
}

// Tests only the faces turned towards the eye, each cut exactly by the planes, which is tighter
// than TestBoxVisible.
bool CBeamTree::TestBoxFacesVisible(const BoundingBox& box) const {
    Vec3 corner[8];
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose max over min for x, y and z: corner 5 (1 + 4) is max x, min y, max
        // z.
        corner[k] = {(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y, (k & 4) ? box.max.z : box.min.z};
    }
    struct Face {
        float nx, ny, nz, offset;
        int loop[4];
    };
    const Face faces[6] = {{0, 0, -1, box.min.z, {0, 1, 3, 2}}, {0, 0, 1, -box.max.z, {6, 7, 5, 4}},
                           {0, -1, 0, box.min.y, {5, 1, 0, 4}}, {0, 1, 0, -box.max.y, {3, 7, 6, 2}},
                           {-1, 0, 0, box.min.x, {6, 4, 0, 2}}, {1, 0, 0, -box.max.x, {5, 7, 3, 1}}};
    int facing = 0;
    for (const Face& f : faces) {
        // Positive means the eye is outside this face: with max.z = 1 and eye.z = 5 the +Z face
        // gives 5 - 1 = 4 and is tested.
        if (f.nx * eye.x + f.ny * eye.y + f.nz * eye.z + f.offset <= 0.0f) {
            continue;
        }
        PortalPolygon polygon;
        polygon.count = 4;
        polygon.edgeFlags = 0;
        for (int i = 0; i < 4; ++i) {
            polygon.points[i] = corner[f.loop[i]];
        }
        if (TestPolygonVisible(0, polygon)) {
            return true;
        }
        ++facing;
    }
    // No face is turned towards an eye inside the box or on its surface, and such a box counts as
    // visible. Otherwise each facing face was tested and found hidden.
    return facing == 0;
}

// Each child gets only the piece on its own side, so the recursion goes as deep as the tree. A
// split that yields no piece counts as visible.
bool CBeamTree::TestPolygonVisible(uint32_t node, const PortalPolygon& polygon) const {
    PortalPolygon front;
    PortalPolygon back;
    const BeamNode& n = nodes[node];
    const int parts = polygon.SplitByPlane(n.plane, front, back);
    if (parts == 0) {
        return true;
    }
    if (parts & 1) {
        if (n.front == 0 || TestPolygonVisible(n.front, front)) {
            return true;
        }
    }
    // The front piece, if there was one, is hidden by now, so the back piece alone decides.
    // Without a back child that piece is hidden too.
    if ((parts & 2) && n.back != 0) {
        return TestPolygonVisible(n.back, back);
    }
    return false;
}
