// PathLib::CBinTree: the triangle bin tree of a navigation mesh (point, membership and box queries).
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

// A two-dimensional split tree (x or y only) whose nodes carry three-dimensional boxes. A triangle that
// straddles a split is listed on both sides, so a point query descends to exactly one leaf, whose list is
// ordered highest first. The tree holds no mesh pointer: every query is given the mesh it reads. Built once
// per mesh and never changed. Nothing here allocates except the build and CollectTrianglesInBox's output.

namespace PathLib {

class CNavMesh;

using TTriangleList = TDynArray<uint16_t, TaggedAllocator<MEMTAG_DYNARRAY>>;

class CBinTree {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    // Deepest split; a set that would lie deeper becomes a leaf, which keeps every walk of the tree short
    // whatever a crafted file holds (real meshes stay far above it).
    static constexpr uint32_t kMaxDepth = 64;

    // Build record: a triangle list and the box it covers.
    struct CBuildSet {
        TTriangleList triangles;
        const CNavMesh* mesh = nullptr;
        float boxMin[3];
        float boxMax[3];
        CBuildSet();
    };

    virtual ~CBinTree() = default;

    // The highest triangle under (x, y) whose surface lies within zMin..zMax (+-FLT_MAX are open bounds);
    // 0xFFFF when none.
    virtual uint16_t FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh& mesh) const = 0;
    virtual bool ContainsTriangle(uint16_t triangle) const = 0;
    // Appends (never clears) the triangles that touch the box; one listed in two leaves may come twice.
    virtual void CollectTrianglesInBox(const float boxMin[3], const float boxMax[3], TTriangleList& out,
                                       const CNavMesh& mesh) const = 0;
    // Places a tree built in its own frame into the world (a 4 x 4 rigid matrix, row by row, for row
    // vectors); plain trees stand where they were built and ignore it.
    virtual void SetTransform(const float*) {}

    // The tree of a whole mesh, owned by the caller; null only when memory runs out.
    static CBinTree* Build(const CNavMesh& mesh);
    // The tight box of the vertices of the set's triangles, written into the set.
    static void ComputeTrianglesBox(CBuildSet& set);
    // Sorts the set's list ascending by the triangles' coordinate sum on the axis (0 x, 1 y, 2 z).
    static void SortTrianglesAlongAxis(CBuildSet& set, int axis);

    // The projection and height tests of FindTriangle against one triangle.
    static bool IsPointInTriangleXY(float x, float y, const float* a, const float* b, const float* c);
    static bool PassesHeightWindow(float x, float y, float zMin, float zMax, uint16_t triangle, const CNavMesh& mesh);

    float boxMin[3];
    float boxMax[3];
    uint8_t isLeaf = 0;
};

class CBinTreeNode : public CBinTree {
public:
    ~CBinTreeNode() override;
    uint16_t FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh& mesh) const override;
    bool ContainsTriangle(uint16_t triangle) const override;
    void CollectTrianglesInBox(const float queryMin[3], const float queryMax[3], TTriangleList& out,
                               const CNavMesh& mesh) const override;

    CBinTree* child[2] = {nullptr, nullptr};  // low side (<= split), high side
    float split = 0.0f;
    uint32_t axis = 0;  // 0 x, 1 y
};

class CBinTreeLeafNode : public CBinTree {
public:
    ~CBinTreeLeafNode() override;
    uint16_t FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh& mesh) const override;
    bool ContainsTriangle(uint16_t triangle) const override;
    void CollectTrianglesInBox(const float queryMin[3], const float queryMax[3], TTriangleList& out,
                               const CNavMesh& mesh) const override;

    uint32_t count = 0;
    uint16_t* triangles = nullptr;  // highest centroid first
};

// The tree of a moving platform's mesh: queries in world space are carried into the platform's frame by the
// inverse of the platform's transform and answered by the wrapped tree over the platform mesh.
class CTransformableBinTree : public CBinTree {
public:
    // Takes ownership of `wrapped`; answers for `platform`'s triangles.
    CTransformableBinTree(CBinTree* wrapped, const CNavMesh* platform);
    ~CTransformableBinTree() override;
    // The height window moves with the point; the open bounds -FLT_MAX and FLT_MAX stay open.
    uint16_t FindTriangle(float x, float y, float zMin, float zMax, const CNavMesh& mesh) const override;
    bool ContainsTriangle(uint16_t triangle) const override;
    void CollectTrianglesInBox(const float queryMin[3], const float queryMax[3], TTriangleList& out,
                               const CNavMesh& mesh) const override;
    // Stores the inverse of the rigid world matrix.
    void SetTransform(const float* world) override;

    float inverse[16];
    CBinTree* tree;
    const CNavMesh* mesh;
};

// Applies a 4 x 4 matrix (row by row) to a point as a row vector: x' = x m0 + y m4 + z m8 + m12, and so on.
Vec3 TransformPoint(const float* m, const Vec3& p);

}  // namespace PathLib
