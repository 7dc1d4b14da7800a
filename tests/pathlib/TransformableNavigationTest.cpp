// A moving platform's navigation: the transformed copy in the live mesh, the transformable tree's queries,
// moving it in place, merging once, and switching it off again with the level's occluders restored.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>

#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"

namespace TransformableNavigationTestLocal {

using PathLib::CNavMesh;
using PathLib::CPathfindManager;

CNavMesh& Live() { return *CPathfindManager::GetNavMesh(); }

// How many grid cells list each occluder.
std::map<const PathLib::COccluder*, int> Filings(CNavMesh& mesh) {
    std::map<const PathLib::COccluder*, int> count;
    for (auto& cell : mesh.occluderGrid.cells)
        for (PathLib::COccluder* o : cell) ++count[o];
    return count;
}

class TransformableNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The level and the platform both fall back to the default square with a generated graph.
        ASSERT_TRUE(CPathfindManager::LoadNavigation("no level here"));
        ASSERT_TRUE(CPathfindManager::LoadTransformableNavmesh("no platform here"));
        platform = CPathfindManager::GetTransformableNavmesh()->mesh;
        ASSERT_NE(platform, nullptr);
        ASSERT_EQ(platform->graphCount, 1u);
    }
    void TearDown() override { CPathfindManager::UnloadNavigation(); }
    CNavMesh* platform = nullptr;
};

TEST_F(TransformableNavigationTest, ATranslatedPlatformIsCopiedIntoTheWorld) {
    CPathfindManager::SetTransformableNavmeshPose(Vec3{10, 0, 0}, Vec4{1, 0, 0, 0});
    CPathfindManager::SetTransformableNavmesh();
    ASSERT_EQ(Live().graphCount, 1u);
    const PathLib::CNavGraph& from = *platform->graphs[0];
    const PathLib::CNavGraph& copy = *Live().graphs[0];
    ASSERT_EQ(copy.nodes.Count(), from.nodes.Count());
    ASSERT_EQ(copy.links.Count(), from.links.Count());
    for (uint32_t i = 0; i < copy.nodes.Count(); ++i) {
        EXPECT_EQ(copy.nodes[i].position.x, from.nodes[i].position.x + 10.0f);
        EXPECT_EQ(copy.nodes[i].position.y, from.nodes[i].position.y);
        EXPECT_EQ(copy.nodes[i].links.Count(), from.nodes[i].links.Count());
    }
    for (uint32_t j = 0; j < copy.links.Count(); ++j) {
        EXPECT_EQ(copy.links[j].nodeA->id, from.links[j].nodeA->id);
        EXPECT_EQ(copy.links[j].nodeA, &copy.nodes[copy.links[j].nodeA->id]) << "ends point into the copy";
    }
    // The world point (11, 2) finds the platform triangle holding (1, 2), open height bounds staying open.
    const uint16_t expected = platform->tree->FindTriangle(1, 2, -FLT_MAX, FLT_MAX, *platform);
    ASSERT_NE(expected, PathLib::kNoTriangle);
    EXPECT_EQ(Live().tree->FindTriangle(11, 2, -FLT_MAX, FLT_MAX, Live()), expected);
    EXPECT_EQ(Live().FindTriangleNear(Vec3{11, 2, 0}), expected);
    EXPECT_EQ(Live().tree->FindTriangle(-5, 2, -FLT_MAX, FLT_MAX, Live()), PathLib::kNoTriangle)
        << "the level's own square is gone";
    // Twice merges once: the copy is not made again.
    const uint32_t revision = copy.revision;
    CPathfindManager::SetTransformableNavmesh();
    EXPECT_EQ(Live().graphs[0]->revision, revision);
}

TEST_F(TransformableNavigationTest, APoseChangeMovesTheCopyInPlace) {
    CPathfindManager::SetTransformableNavmesh();
    PathLib::CNavGraph& copy = *Live().graphs[0];
    const uint32_t revision = copy.revision;
    PathLib::CPathNode* firstNode = &copy.nodes[0];
    const uint32_t links = copy.links.Count();
    // A quarter turn about z (the matrix of the pose applied to row vectors: x' = y, y' = -x), then up by 5.
    const float h = std::sqrt(0.5f);
    CPathfindManager::SetTransformableNavmeshPose(Vec3{0, 0, 5}, Vec4{h, 0, 0, h});
    const float* m = CPathfindManager::GetTransformableNavmesh()->matrix;
    EXPECT_NEAR(m[1], -1.0f, 1e-6f);
    EXPECT_NEAR(m[4], 1.0f, 1e-6f);
    EXPECT_EQ(m[14], 5.0f);
    EXPECT_EQ(&copy, Live().graphs[0]);
    EXPECT_EQ(&copy.nodes[0], firstNode) << "ids and links stay";
    EXPECT_EQ(copy.links.Count(), links);
    EXPECT_EQ(copy.revision, revision + 1);
    const Vec3 p = platform->graphs[0]->nodes[0].position;
    EXPECT_NEAR(copy.nodes[0].position.x, p.y, 1e-5f);
    EXPECT_NEAR(copy.nodes[0].position.y, -p.x, 1e-5f);
    EXPECT_NEAR(copy.nodes[0].position.z, p.z + 5.0f, 1e-5f);
    const Vec3 v = platform->vertices[0];
    EXPECT_NEAR(Live().vertices[0].x, v.y, 1e-5f);
    // Found through the inverse: the turned platform still answers at its turned place.
    const uint16_t expected = platform->tree->FindTriangle(1, 2, -FLT_MAX, FLT_MAX, *platform);
    EXPECT_EQ(Live().tree->FindTriangle(2, -1, -FLT_MAX, FLT_MAX, Live()), expected);

    // A live graph that is no copy of the platform's is not moved.
    ASSERT_TRUE(copy.ReserveNodes(copy.nodes.Count() + 1));
    ASSERT_NE(copy.AddCutNode(Vec3{0, 0, 0}, 4), nullptr);
    const Vec3 before = Live().vertices[0];
    CPathfindManager::SetTransformableNavmeshPose(Vec3{3, 0, 0}, Vec4{1, 0, 0, 0});
    EXPECT_EQ(Live().vertices[0].x, before.x);
}

TEST_F(TransformableNavigationTest, SwitchingOffRestoresTheLevelWithEveryOccluderFiledOnce) {
    // Without a merge, disabling does nothing.
    const uint32_t nodesBefore = Live().graphs[0]->nodes.Count();
    CPathfindManager::DisableTransformableNavmesh();
    EXPECT_EQ(Live().graphs[0]->nodes.Count(), nodesBefore);

    ASSERT_GE(CPathfindManager::CreateOccluderFromBox(Vec3{3, 3, 0}, Vec3{-1, -1, -1}, Vec3{1, 1, 2}, true, 0), 0);
    ASSERT_GE(CPathfindManager::CreateOccluderFromBox(Vec3{-4, 2, 0}, Vec3{-1, -1, -1}, Vec3{1, 1, 2}, false, 0), 0);
    const auto filed = Filings(Live());
    ASSERT_EQ(filed.size(), 2u);

    CPathfindManager::SetTransformableNavmeshPose(Vec3{30, 0, 0}, Vec4{1, 0, 0, 0});
    CPathfindManager::SetTransformableNavmesh();
    EXPECT_EQ(Filings(Live()).size(), 0u) << "occluders step out while the platform is merged";
    for (int cycle = 0; cycle < 2; ++cycle) {
        CPathfindManager::DisableTransformableNavmesh();
        EXPECT_EQ(Filings(Live()), filed) << "cycle " << cycle;
        EXPECT_FALSE(Live().IsPointAccessible(0, Vec3{3, 3, 0}, 0.5f)) << "the persistent occluder blocks again";
        EXPECT_FALSE(Live().IsPointAccessible(0, Vec3{-4, 2, 0}, 0.5f));
        EXPECT_GT(Live().graphs[0]->nodes.Count(), 0u);
        CPathfindManager::SetTransformableNavmesh();
    }
    // A reload of the platform while merged merges the new one, and the old tree goes.
    EXPECT_TRUE(CPathfindManager::LoadTransformableNavmesh("no platform here"));
    EXPECT_EQ(Live().tree, CPathfindManager::GetTransformableNavmesh()->mesh->tree);
    EXPECT_NE(Live().tree->FindTriangle(30, 0, -FLT_MAX, FLT_MAX, Live()), PathLib::kNoTriangle);
}

// Bytes held under a memory tag, this thread's pending counts included.
uint64_t HeldBytes(uint8_t tag) {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[2 * tag + 1].first.load();
}

TEST(TransformableNavigationEdges, ThePlatformMeshIsCountedUnderTheDefaultTag) {
    // Loads of the same files into a record that brings its own mesh and into one that does not differ by the
    // mesh object alone.
    PathLib::CTransformableNavmesh warm, given, fresh;
    ASSERT_TRUE(CNavMesh::LoadTransformable(warm, "no platform here"));
    given.mesh = new CNavMesh;
    const uint64_t path0 = HeldBytes(MEMTAG_PATH), default0 = HeldBytes(MEMTAG_DEFAULT);
    ASSERT_TRUE(CNavMesh::LoadTransformable(given, "no platform here"));
    const uint64_t path1 = HeldBytes(MEMTAG_PATH), default1 = HeldBytes(MEMTAG_DEFAULT);
    ASSERT_TRUE(CNavMesh::LoadTransformable(fresh, "no platform here"));
    const uint64_t path2 = HeldBytes(MEMTAG_PATH), default2 = HeldBytes(MEMTAG_DEFAULT);
    EXPECT_EQ(path2 - path1, path1 - path0);
    EXPECT_EQ((default2 - default1) - (default1 - default0), CMemoryManager::BlockSize(fresh.mesh));
    for (PathLib::CTransformableNavmesh* record : {&warm, &given, &fresh}) {
        record->mesh->occluderGrid.ClearShapes(true);
        delete record->mesh;
    }
}

TEST(TransformableNavigationEdges, NoRecordMeansNothingHappens) {
    ASSERT_EQ(CPathfindManager::GetTransformableNavmesh(), nullptr);
    CPathfindManager::SetTransformableNavmeshPose(Vec3{1, 2, 3}, Vec4{1, 0, 0, 0});
    CPathfindManager::SetTransformableNavmesh();
    CPathfindManager::DisableTransformableNavmesh();
    EXPECT_EQ(CPathfindManager::GetTransformableNavmesh(), nullptr);
}

}  // namespace TransformableNavigationTestLocal
