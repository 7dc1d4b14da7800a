// Triangle bin tree: the build on a work list and the three queries.
#include "pathlib/navmesh/BinTree.h"

#include <cfloat>

#include "core/HeapSort.h"
#include "core/PlaneGeometry.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace BinTreeLocal {

// Builds a tree over a mesh's triangles, splitting space on x or y, and answers point, membership
// and box queries with it. Build starts from a set of all triangles and works through a list: each
// set becomes a leaf or an inner node whose two child sets join the list. A triangle that touches
// a split plane goes to both sides, so a point query can follow a single path down to one leaf.
// The tree stores triangle numbers and no geometry of the triangles, so queries must be given the
// same, unchanged mesh it was built from.
struct TriangleBox {
    float min[3];
    float max[3];
};

TriangleBox BoxOfTriangle(const CNavMesh& mesh, uint16_t triangle) {
    Vec3 corners[3];
    mesh.GetTriangleVertices(triangle, corners);
    TriangleBox box;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = (&corners[0].x)[axis];
        const float b = (&corners[1].x)[axis];
        const float c = (&corners[2].x)[axis];
        box.min[axis] = a < b ? (a < c ? a : c) : (b < c ? b : c);
        box.max[axis] = a > b ? (a > c ? a : c) : (b > c ? b : c);
    }
    return box;
}

// Closed overlap on all three axes.
bool BoxesTouch(const float* minA, const float* maxA, const float* minB, const float* maxB) {
    for (int axis = 0; axis < 3; ++axis) {
        // The comparisons are strict, so boxes that share just a face count as touching. The build
        // depends on this to put a triangle lying on the split plane into both halves.
        if (minA[axis] > maxB[axis] || minB[axis] > maxA[axis]) {
            return false;
        }
    }
    return true;
}

float CoordinateSum(const CNavMesh& mesh, uint16_t triangle, int axis) {
    const CTriangleIndices& corners = mesh.triangles[triangle];
    // The sum is three times the centroid's coordinate. Sorting needs just the order, so the
    // division by three is left out.
    return (&mesh.vertices[corners.index[0]].x)[axis] + (&mesh.vertices[corners.index[1]].x)[axis] +
           (&mesh.vertices[corners.index[2]].x)[axis];
}

// A set waiting to become a subtree, and the slot the subtree goes into.
struct BuildWork {
    CBinTree** slot;
    CBinTree::CBuildSet* set;
    uint32_t depth;
};

// Build sets live on the tagged heap while they wait on the work list.
struct HeapBuildSet : CBinTree::CBuildSet {
    IQ_PATH_TAGGED_NEW(MEMTAG_DYNARRAY)
};

CBinTree* MakeLeaf(CBinTree::CBuildSet& set) {
    CBinTreeLeafNode* leaf = new CBinTreeLeafNode;
    if (!leaf) {
        return nullptr;
    }
    for (int axis = 0; axis < 3; ++axis) {
        leaf->boxMin[axis] = set.boxMin[axis];
        leaf->boxMax[axis] = set.boxMax[axis];
    }
    leaf->isLeaf = 1;
    const uint32_t n = set.triangles.Count();
    if (n > 0) {
        leaf->triangles = AllocRecords<uint16_t>(n, MEMTAG_DEFAULT);
        if (!leaf->triangles) {
            delete leaf;
            return nullptr;
        }
        // Highest first, so the top surface wins every tie of a point query.
        const CNavMesh& mesh = *set.mesh;
        // The comparator is reversed on purpose. Height here means the centroid's, not the height
        // at a queried point, so overlapping sloped triangles are ranked by their centres.
        HeapSortAscending(set.triangles.begin(), set.triangles.end(), [&mesh](uint16_t a, uint16_t b) {
            const float za = CoordinateSum(mesh, a, 2);
            const float zb = CoordinateSum(mesh, b, 2);
            return za > zb ? -1 : (za < zb ? 1 : 0);
        });
        std::memcpy(leaf->triangles, set.triangles.Data(), n * sizeof(uint16_t));
        leaf->count = n;
    }
    return leaf;
}

// Turns one set into a leaf, or into an inner node whose two child sets join the work list. False when
// memory ran out.
bool BuildOne(const BuildWork& work, TDynArray<BuildWork>& pending) {
    CBinTree::CBuildSet& set = *work.set;
    const CNavMesh& mesh = *set.mesh;
    const uint32_t n = set.triangles.Count();
    // The lower bound on n also protects the median below: from 6 triangles on, index n / 2 + 1
    // exists, being 4 when n is 6.
    if (n <= 5 || work.depth >= CBinTree::kMaxDepth) {
        *work.slot = MakeLeaf(set);
        return *work.slot != nullptr;
    }

    float split[2];
    uint32_t low[2] = {};
    uint32_t high[2] = {};
    uint32_t both[2] = {};
    float sideMin[2][2][3];  // [axis][side][coordinate]
    float sideMax[2][2][3];
    for (int axis = 0; axis < 2; ++axis) {
        // Each axis is tried in full before one is chosen. The sort reorders the set itself, which
        // is harmless because what follows does not depend on the order.
        CBinTree::SortTrianglesAlongAxis(set, axis);
        const uint16_t t0 = set.triangles[n / 2];
        const uint16_t t1 = set.triangles[n / 2 + 1];
        // Each sum holds three coordinates, so two of them times one sixth is the mean of the two
        // centroids. Sums of 6 and 12, for centroids at 2 and 4, give a split at 3.
        split[axis] = (CoordinateSum(mesh, t0, axis) + CoordinateSum(mesh, t1, axis)) * 0.16666667f;
        for (int side = 0; side < 2; ++side) {
            for (int c = 0; c < 3; ++c) {
                sideMin[axis][side][c] = set.boxMin[c];
                sideMax[axis][side][c] = set.boxMax[c];
            }
        }
        // The halves share the split plane: the low side ends on it and the high side begins on
        // it. The other coordinates keep the full extent of the set.
        sideMax[axis][0][axis] = split[axis];
        sideMin[axis][1][axis] = split[axis];
        for (uint32_t i = 0; i < n; ++i) {
            const TriangleBox box = BoxOfTriangle(mesh, set.triangles[i]);
            const bool inLow = BoxesTouch(box.min, box.max, sideMin[axis][0], sideMax[axis][0]);
            const bool inHigh = BoxesTouch(box.min, box.max, sideMin[axis][1], sideMax[axis][1]);
            low[axis] += inLow;
            high[axis] += inHigh;
            both[axis] += inLow && inHigh;
        }
    }

    int axis;
    // Fewer straddlers win, since each of them is stored in both children.
    if (both[0] != both[1]) {
        axis = both[1] < both[0] ? 1 : 0;
    } else {
        // On equal straddlers the more even split wins. With sides of 7 and 5 on x against 6 and 6
        // on y, y is taken because 6 is less than 7.
        const uint32_t larger0 = low[0] > high[0] ? low[0] : high[0];
        const uint32_t larger1 = low[1] > high[1] ? low[1] : high[1];
        if (larger0 != larger1) {
            axis = larger1 < larger0 ? 1 : 0;
        } else {
            // The last tie goes to the longer side of the box, and to x when the sides are equal.
            axis = (set.boxMax[1] - set.boxMin[1]) > (set.boxMax[0] - set.boxMin[0]) ? 1 : 0;
        }
    }
    // With 10 triangles, 5 straddlers make a leaf while 4 still allow a split. A side that touches
    // all n triangles would receive the same set again, so each split made past this point gives
    // both children fewer triangles than the parent.
    if (both[axis] >= n / 2 || low[axis] == n || high[axis] == n) {
        // Too many straddlers, or one side empty: the split would not pay.
        *work.slot = MakeLeaf(set);
        return *work.slot != nullptr;
    }

    CBinTreeNode* node = new CBinTreeNode;
    if (!node) {
        return false;
    }
    // The node is linked into its slot below before the child sets exist, so if a later step
    // fails, Build can reach and free it from the root. That also means a child slot not yet
    // filled has to read as null when the node is destroyed.
    for (int c = 0; c < 3; ++c) {
        node->boxMin[c] = set.boxMin[c];
        node->boxMax[c] = set.boxMax[c];
    }
    node->isLeaf = 0;
    node->split = split[axis];
    node->axis = uint32_t(axis);
    *work.slot = node;

    for (int side = 0; side < 2; ++side) {
        HeapBuildSet* child = new HeapBuildSet;
        if (!child) {
            return false;
        }
        child->mesh = &mesh;
        for (int c = 0; c < 3; ++c) {
            child->boxMin[c] = sideMin[axis][side][c];
            child->boxMax[c] = sideMax[axis][side][c];
        }
        // The counts come from the same overlap test against the same boxes, so the reserved size
        // is exactly what the loop adds.
        bool ok = child->triangles.Reserve(side == 0 ? low[axis] : high[axis]);
        for (uint32_t i = 0; ok && i < n; ++i) {
            const TriangleBox box = BoxOfTriangle(mesh, set.triangles[i]);
            if (BoxesTouch(box.min, box.max, child->boxMin, child->boxMax)) {
                ok = child->triangles.Add(set.triangles[i]) != nullptr;
            }
        }
        // A successful push passes the child set to the work list, and Build deletes it after use.
        // Until then it belongs to this function, which is why a failure deletes it here. The
        // slot's address stays valid because the node lives on the heap.
        if (!ok || !pending.Add(BuildWork{&node->child[side], child, work.depth + 1})) {
            delete child;
            return false;
        }
    }
    return true;
}

}  // namespace BinTreeLocal

CBinTree::CBuildSet::CBuildSet() {
    for (int axis = 0; axis < 3; ++axis) {
        // An inverted box lets the first point added set both ends.
        boxMin[axis] = FLT_MAX;
        boxMax[axis] = -FLT_MAX;
    }
}

CBinTree* CBinTree::Build(const CNavMesh& mesh) {
    using namespace BinTreeLocal;
    HeapBuildSet* rootSet = new HeapBuildSet;
    if (!rootSet) {
        return nullptr;
    }
    rootSet->mesh = &mesh;
    if (!rootSet->triangles.Resize(mesh.triangleCount)) {
        delete rootSet;
        return nullptr;
    }
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        rootSet->triangles[t] = uint16_t(t);
    }
    ComputeTrianglesBox(*rootSet);

    // A work list instead of recursion: a crafted mesh cannot deepen the call stack.
    CBinTree* root = nullptr;
    TDynArray<BuildWork> pending;
    bool ok = pending.Add(BuildWork{&root, rootSet, 0}) != nullptr;
    if (!ok) {
        delete rootSet;
    }
    while (pending.Count() > 0) {
        // The entry is copied and removed first, because processing it pushes onto the same list
        // and may move its storage. The last entry is taken first, so the high side of a split is
        // finished before the low side.
        const BuildWork work = pending[pending.Count() - 1];
        pending.Resize(pending.Count() - 1);
        // After a failure the loop keeps running without building, so that the sets still waiting
        // are deleted.
        if (ok) {
            ok = BuildOne(work, pending);
        }
        // The work entry holds a base pointer, so the cast restores the type the set was allocated
        // as.
        delete static_cast<HeapBuildSet*>(work.set);
    }
    if (!ok) {
        // This frees the partial tree through the root. The root is still null if the very first
        // node could not be made.
        delete root;
        return nullptr;
    }
    return root;
}

void CBinTree::ComputeTrianglesBox(CBuildSet& set) {
    for (int axis = 0; axis < 3; ++axis) {
        set.boxMin[axis] = FLT_MAX;
        set.boxMax[axis] = -FLT_MAX;
    }
    // An empty set keeps the inverted box, which touches no ordinary query box.
    for (uint16_t triangle : set.triangles) {
        const BinTreeLocal::TriangleBox box = BinTreeLocal::BoxOfTriangle(*set.mesh, triangle);
        for (int axis = 0; axis < 3; ++axis) {
            if (box.min[axis] < set.boxMin[axis]) {
                set.boxMin[axis] = box.min[axis];
            }
            if (box.max[axis] > set.boxMax[axis]) {
                set.boxMax[axis] = box.max[axis];
            }
        }
    }
}

void CBinTree::SortTrianglesAlongAxis(CBuildSet& set, int axis) {
    const CNavMesh& mesh = *set.mesh;
    HeapSortAscending(set.triangles.begin(), set.triangles.end(), [&mesh, axis](uint16_t a, uint16_t b) {
        const float sa = BinTreeLocal::CoordinateSum(mesh, a, axis);
        const float sb = BinTreeLocal::CoordinateSum(mesh, b, axis);
        return sa < sb ? -1 : (sa > sb ? 1 : 0);
    });
}

bool CBinTree::IsPointInTriangleXY(float x, float y, const float* a, const float* b, const float* c) {
    // Each value tells on which side of an edge the point lies. For corners (0, 0), (4, 0), (0,
    // 4), the point (1, 1) gives 4, 8 and 4 and is inside, while (5, 1) gives 4, -8 and 20 and is
    // outside.
    const float eAB = (y - a[1]) * (b[0] - a[0]) - (x - a[0]) * (b[1] - a[1]);
    const float eBC = (y - b[1]) * (c[0] - b[0]) - (x - b[0]) * (c[1] - b[1]);
    const float eCA = (y - c[1]) * (a[0] - c[0]) - (x - c[0]) * (a[1] - c[1]);
    // Either winding; points on an edge count as inside.
    return (eAB >= 0.0f && eBC >= 0.0f && eCA >= 0.0f) || (eAB < 0.0f && eBC <= 0.0f && eCA <= 0.0f);
}

bool CBinTree::PassesHeightWindow(float x, float y, float zMin, float zMax, uint16_t triangle, const CNavMesh& mesh) {
    Vec3 v[3];
    mesh.GetTriangleVertices(triangle, v);
    // A triangle entirely at or beyond one end of the window is rejected at once. A flat triangle
    // exactly at zMin or zMax fails here, although the final comparison includes both ends.
    if (v[0].z >= zMax && v[1].z >= zMax && v[2].z >= zMax) {
        return false;
    }
    if (v[0].z <= zMin && v[1].z <= zMin && v[2].z <= zMin) {
        return false;
    }
    if (v[0].z >= zMin && v[0].z <= zMax && v[1].z >= zMin && v[1].z <= zMax && v[2].z >= zMin && v[2].z <= zMax) {
        return true;
    }
    const Vec3& n = mesh.normals[triangle];
    // The triangle's plane is solved for its height at (x, y). With a corner at the origin, a
    // normal of (-0.6, 0, 0.8) and x = 4, h is 2.4 / 0.8 = 3.
    const float h = v[0].z - (n.x * (x - v[0].x) + n.y * (y - v[0].y)) / n.z;
    return zMin <= h && h <= zMax;
}

CBinTreeNode::~CBinTreeNode() {
    // An inner node owns both children, so deleting the root releases the whole tree. The
    // recursion is limited by the build's maximum depth.
    delete child[0];
    delete child[1];
}

uint16_t CBinTreeNode::FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh& mesh) const {
    const CBinTree* node = this;
    while (!node->isLeaf) {
        const CBinTreeNode* inner = static_cast<const CBinTreeNode*>(node);
        const float coordinate = inner->axis == 0 ? x : y;
        // A point exactly on the split goes low. Nothing is missed, because triangles touching the
        // plane are stored on that side too.
        node = inner->child[coordinate <= inner->split ? 0 : 1];
    }
    return node->FindTriangle(x, y, zMin, zMax, mesh);
}

bool CBinTreeNode::ContainsTriangle(uint16_t triangle) const {
    // A triangle number says nothing about position, so no side can be ruled out and the search
    // may visit all leaves.
    return child[0]->ContainsTriangle(triangle) || child[1]->ContainsTriangle(triangle);
}

void CBinTreeNode::CollectTrianglesInBox(const float queryMin[3], const float queryMax[3], TTriangleList& out,
                                         const CNavMesh& mesh) const {
    for (const CBinTree* c : child) {
        // Both children may be entered, so a triangle stored in several visited leaves is offered
        // to `out` from each of them.
        if (BinTreeLocal::BoxesTouch(c->boxMin, c->boxMax, queryMin, queryMax)) {
            c->CollectTrianglesInBox(queryMin, queryMax, out, mesh);
        }
    }
}

CBinTreeLeafNode::~CBinTreeLeafNode() { FreeRecords(triangles); }

uint16_t CBinTreeLeafNode::FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh& mesh) const {
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t t = triangles[i];
        const CTriangleIndices& corners = mesh.triangles[t];
        // The first match ends the search, so the leaf's stored order decides which of several
        // stacked triangles is returned.
        if (IsPointInTriangleXY(x, y, &mesh.vertices[corners.index[0]].x, &mesh.vertices[corners.index[1]].x,
                                &mesh.vertices[corners.index[2]].x) &&
            PassesHeightWindow(x, y, zMin, zMax, t, mesh)) {
            return t;
        }
    }
    return kNoTriangle;
}

bool CBinTreeLeafNode::ContainsTriangle(uint16_t triangle) const {
    for (uint32_t i = 0; i < count; ++i) {
        if (triangles[i] == triangle) {
            return true;
        }
    }
    return false;
}

void CBinTreeLeafNode::CollectTrianglesInBox(const float queryMin[3], const float queryMax[3], TTriangleList& out,
                                             const CNavMesh& mesh) const {
    const Vec2 rectMin{queryMin[0], queryMin[1]};
    const Vec2 rectMax{queryMax[0], queryMax[1]};
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t t = triangles[i];
        const BinTreeLocal::TriangleBox box = BinTreeLocal::BoxOfTriangle(mesh, t);
        if (!BinTreeLocal::BoxesTouch(box.min, box.max, queryMin, queryMax)) {
            continue;
        }
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis) {
            // A triangle whose box lies fully in the query box needs no edge tests.
            inside = inside && queryMin[axis] <= box.min[axis] && box.max[axis] <= queryMax[axis];
        }
        if (!inside) {
            Vec3 v[3];
            mesh.GetTriangleVertices(t, v);
            for (int k = 0; k < 3 && !inside; ++k) {
                const Vec2 p{v[k].x, v[k].y};
                const Vec2 q{v[(k + 1) % 3].x, v[(k + 1) % 3].y};
                // For a partly overlapping triangle, one edge meeting the query rectangle in x-y
                // is enough. Height has been compared just through the bounding box above.
                inside = SegmentIntersectsRect2D(q, p, rectMin, rectMax);
            }
        }
        if (inside) {
            out.Add(t);
        }
    }
}

}  // namespace PathLib
