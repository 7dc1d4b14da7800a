// The triangle bin tree: split choice, leaves, point queries with height windows, box collection.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "MeshFixtures.h"
#include "pathlib/navmesh/BinTree.h"

using namespace NavTestSupport;
using PathLib::CBinTree;
using PathLib::CBinTreeLeafNode;
using PathLib::CBinTreeNode;
using PathLib::CNavMesh;
using PathLib::kNoTriangle;

namespace {

// Four triangles stay in one leaf, while six spread over separated cells are divided. The
// static_casts are unchecked, so an assertion on isLeaf comes first to tell which node type the
// root is.
TEST(BinTreeTest, SmallMeshIsOneLeafAndSixSeparateTrianglesSplit) {
    CNavMesh mesh;
    MeshData data;
    AddGrid(data, 2, 1, 0, 0, 0);  // 4 triangles
    ASSERT_TRUE(BuildMesh(mesh, data));
    ASSERT_TRUE(mesh.tree->isLeaf);
    EXPECT_EQ(static_cast<CBinTreeLeafNode*>(mesh.tree)->count, 4u);

    MeshData six;
    AddGrid(six, 6, 1, 0, 0, 0, [](int i, int) { return i % 2 == 1; });  // 3 cells apart: 6 triangles
    CNavMesh split;
    ASSERT_TRUE(BuildMesh(split, six));
    ASSERT_FALSE(split.tree->isLeaf);
    // Axis 0 is x. The cells reach from x 0 to 5 but only from y 0 to 1, and each triangle touches
    // both y edges of its cell, so a cut across y could separate nothing.
    EXPECT_EQ(static_cast<CBinTreeNode*>(split.tree)->axis, 0u);
}

TEST(BinTreeTest, PointOnTheSplitGoesToChildZero) {
    CNavMesh mesh;
    MeshData data;
    AddGrid(data, 16, 1, 0, 0, 0);
    ASSERT_TRUE(BuildMesh(mesh, data));
    ASSERT_FALSE(mesh.tree->isLeaf);
    const auto* root = static_cast<const CBinTreeNode*>(mesh.tree);
    ASSERT_EQ(root->axis, 0u);
    // The split value is read back from the root, so the query's x equals it exactly and the tie
    // rule is really exercised.
    const float x = root->split;
    const uint16_t found = root->FindTriangle(x, 0.5f, -FLT_MAX, FLT_MAX, mesh);
    EXPECT_NE(found, kNoTriangle);
    // A tie sent to child 1 might still find a triangle, so a hit alone would not tell the sides
    // apart; child 0 has to give the same index by itself.
    EXPECT_EQ(found, root->child[0]->FindTriangle(x, 0.5f, -FLT_MAX, FLT_MAX, mesh));
    EXPECT_TRUE(root->child[0]->ContainsTriangle(found));
}

TEST(BinTreeTest, FanThatStraddlesEverySplitStaysOneLeaf) {
    // Long thin triangles around the origin: every one touches both sides of any split.
    MeshData data;
    data.vertices.push_back(Vec3{0, 0, 0});
    const int spokes = 12;
    for (int i = 0; i < spokes; ++i) {
        const float a = 6.2831853f * float(i) / spokes;
        data.vertices.push_back(Vec3{10.0f * std::cos(a), 10.0f * std::sin(a), 0});
    }
    for (int i = 0; i < spokes; ++i) {
        // Index 0 is the centre and the modulo closes the ring: the last triangle is 0, 12, 1
        // instead of naming a vertex 13 that does not exist.
        data.triangles.insert(data.triangles.end(), {0, uint16_t(1 + i), uint16_t(1 + (i + 1) % spokes)});
    }
    CNavMesh mesh;
    ASSERT_TRUE(BuildMesh(mesh, data));
    ASSERT_TRUE(mesh.tree->isLeaf);
    // Twelve is twice the count that split in the mesh of separate cells, so it is the failed
    // separation, not the size, that decides here.
    EXPECT_EQ(static_cast<CBinTreeLeafNode*>(mesh.tree)->count, 12u);
}

TEST(BinTreeTest, StackedFloorsAndHeightWindows) {
    MeshData data;
    AddGrid(data, 1, 1, 0, 0, 0);  // triangles 0, 1 at z 0
    AddGrid(data, 1, 1, 0, 0, 3);  // triangles 2, 3 at z 3
    CNavMesh mesh;
    ASSERT_TRUE(BuildMesh(mesh, data));
    struct Case {
        float zMin, zMax;
        bool upper;  // false: lower floor, and kNoTriangle when `none`
        bool none;
    };
    const Case cases[] = {
        {-FLT_MAX, FLT_MAX, true, false},                             // open window: highest wins
        {-1.0f, 1.0f, false, false},                                  // window around the lower floor
        {2.0f, 4.0f, true, false},        {0.0f, 2.0f, false, true},  // flat floor exactly at zMin is rejected
        {-2.0f, 0.0f, false, true},                                   // ... and exactly at zMax
        {1.0f, 2.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zMin << ".." << c.zMax);
        // The point lies on neither diagonal of the unit cell, so on each floor exactly one
        // triangle holds it and the height window alone decides the result.
        const uint16_t t = mesh.tree->FindTriangle(0.7f, 0.2f, c.zMin, c.zMax, mesh);
        if (c.none) {
            EXPECT_EQ(t, kNoTriangle);
        } else {
            ASSERT_NE(t, kNoTriangle);
            // The lower floor was added first, so an index of 2 or more means the upper one.
            EXPECT_EQ(t >= 2, c.upper);
        }
    }
}

TEST(BinTreeTest, SlopedTriangleUsesThePlaneHeight) {
    MeshData data;
    // The corners lie in the plane z = x, so the height at (1, 1) is 1 although the triangle spans
    // z 0 to 4. The second window below, 1.5 to 2.5, overlaps that span but misses the height at
    // the point, so it must find nothing.
    data.vertices = {Vec3{0, 0, 0}, Vec3{4, 0, 4}, Vec3{0, 4, 0}};
    data.triangles = {0, 1, 2};
    CNavMesh mesh;
    ASSERT_TRUE(BuildMesh(mesh, data));
    EXPECT_EQ(mesh.tree->FindTriangle(1, 1, 0.5f, 1.5f, mesh), 0);  // plane height 1
    EXPECT_EQ(mesh.tree->FindTriangle(1, 1, 1.5f, 2.5f, mesh), kNoTriangle);
    float h = 0;
    ASSERT_TRUE(mesh.GetHeightAt(1, 1, -FLT_MAX, 2.0f, h));
    EXPECT_FLOAT_EQ(h, 1.0f);
    // The slanted side runs along x + y = 4 and this point has x + y = 10, so nothing is under it.
    // A failed query leaves the output alone, which is why h still reads 1.
    EXPECT_FALSE(mesh.GetHeightAt(5, 5, -FLT_MAX, FLT_MAX, h));
    EXPECT_FLOAT_EQ(h, 1.0f);
}

// A mesh without triangles still gets a root node, so the queries work on it and report a miss
// instead of meeting a null tree.
TEST(BinTreeTest, EmptyMeshIsAnEmptyLeaf) {
    CNavMesh mesh;
    ASSERT_TRUE(BuildMesh(mesh, MeshData{}));
    ASSERT_TRUE(mesh.tree->isLeaf);
    EXPECT_EQ(static_cast<CBinTreeLeafNode*>(mesh.tree)->count, 0u);
    EXPECT_EQ(mesh.tree->FindTriangle(0, 0, -FLT_MAX, FLT_MAX, mesh), kNoTriangle);
    EXPECT_FALSE(mesh.tree->ContainsTriangle(0));
}

TEST(BinTreeTest, CollectTrianglesInBox) {
    MeshData data;
    data.vertices = {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{20, 0, 0}, Vec3{20, 10, 0}};
    data.triangles = {0, 1, 2, 1, 3, 4};
    CNavMesh mesh;
    ASSERT_TRUE(BuildMesh(mesh, data));
    struct Case {
        float min[3], max[3];
        std::vector<uint16_t> expected;
    };
    // A triangle is collected when one of its edges meets the box, not when the box merely lies
    // within its area. The box at z 5 to 6 does cross triangle 0's long edge in plan, so its
    // height alone excludes it.
    const Case cases[] = {
        {{2, 2, -1}, {2.1f, 2.1f, 1}, {}},     // tiny box inside triangle 0: no edge meets it
        {{-1, -1, -1}, {21, 11, 1}, {0, 1}},   // encloses both
        {{9, -1, -1}, {11, 0.5f, 1}, {0, 1}},  // around their shared corner
        {{15, 1, -1}, {16, 2, 1}, {}},         // inside triangle 1
        {{2, 2, 5}, {30, 30, 6}, {}},          // above the floor
        {{4, 4, -1}, {6, 6, 1}, {0}},          // on triangle 0's long edge
    };
    for (const Case& c : cases) {
        PathLib::TTriangleList out;
        mesh.tree->CollectTrianglesInBox(c.min, c.max, out, mesh);
        std::vector<uint16_t> got(out.begin(), out.end());
        // Order and repeats in the collected list do not matter here. The sort has to come first
        // because unique drops only adjacent duplicates.
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, c.expected) << c.min[0] << "," << c.min[1];
    }
}

TEST(BinTreeTest, PointQueriesAgreeWithAScanOfEveryTriangle) {
    // A bumpy terrain big enough for a deep tree: the one leaf a point reaches must hold its triangle.
    MeshData data;
    AddGrid(data, 40, 30, -20, -15, 0, [](int i, int j) { return (i * 7 + j * 3) % 11 == 0; });
    std::mt19937 random(7);
    std::uniform_real_distribution<float> bump(-0.3f, 0.3f);
    for (Vec3& v : data.vertices) v.z = bump(random);
    CNavMesh mesh;
    ASSERT_TRUE(BuildMesh(mesh, data));
    ASSERT_FALSE(mesh.tree->isLeaf);
    // The ranges reach one unit past the 40 by 30 floor on each side, so points off the mesh are
    // tried as well as points over its holes.
    std::uniform_real_distribution<float> x(-21, 21), y(-16, 16);
    for (int n = 0; n < 2000; ++n) {
        const float px = x(random), py = y(random);
        uint16_t expected = kNoTriangle;
        for (uint16_t t = 0; t < mesh.triangleCount && expected == kNoTriangle; ++t) {
            Vec3 v[3];
            mesh.GetTriangleVertices(t, v);
            if (CBinTree::IsPointInTriangleXY(px, py, &v[0].x, &v[1].x, &v[2].x)) expected = t;
        }
        const uint16_t got = mesh.tree->FindTriangle(px, py, -FLT_MAX, FLT_MAX, mesh);
        // Only hit or miss is compared: a point on a shared edge lies in two triangles, and the
        // scan stops at the lowest index while the tree may meet the other first. The returned
        // index is checked below against the point itself.
        ASSERT_EQ(got == kNoTriangle, expected == kNoTriangle) << px << "," << py;
        if (got != kNoTriangle) {
            Vec3 v[3];
            mesh.GetTriangleVertices(got, v);
            EXPECT_TRUE(CBinTree::IsPointInTriangleXY(px, py, &v[0].x, &v[1].x, &v[2].x));
            EXPECT_TRUE(mesh.tree->ContainsTriangle(got));
        }
    }
}

}  // namespace
