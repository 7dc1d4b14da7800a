// The path-finding manager: its state as the core statics leave it, then loading and unloading a level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NavFileWriter.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/OccluderGrid.h"

namespace PathfindManagerTestLocal {

TEST(PathfindManagerTest, StartsWithAnEmptyMeshUnderThePathTag) {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 0);
    EXPECT_EQ(mesh->triangleCount, 0);
    EXPECT_EQ(mesh->tree, nullptr);
    EXPECT_EQ(mesh->graphCount, 0u);
    EXPECT_EQ(mesh->walkStamp, 1);
    EXPECT_TRUE(PathLib::CPathfindManager::GetNavigationName().IsEmpty());
    EXPECT_FALSE(PathLib::CPathfindManager::IsNavigationLoaded());
    g_memoryManager->FlushThreadStats();
    EXPECT_GE(g_memoryStats[2 * MEMTAG_PATH + 1].first.load(), CMemoryManager::BlockSize(mesh));
}

using PathLib::CNavMesh;
using PathLib::CPathfindManager;
using NavTestSupport::Bytes;

// Runs after the start-up test above (same suite, later in the file): every load here is unloaded again.
class PathfindManagerLoadTest : public ::testing::Test {
protected:
    CNavMesh& Mesh() { return *CPathfindManager::GetNavMesh(); }
    void Register(const std::string& name, const Bytes& bytes) {
        names_.push_back(name);
        NavTestSupport::RegisterFile(name, bytes);
    }
    void TearDown() override {
        CPathfindManager::UnloadNavigation();
        while (Mesh().modificators.Count() > 0) Mesh().DestroyMetaConnection(Mesh().modificators[0].key);
        for (const std::string& name : names_) g_fileSystem->UnregisterMemoryFile(name.c_str());
    }
    std::vector<std::string> names_;
};

NavTestSupport::WaypointsFile OneNodeGraphs(uint16_t version) {
    NavTestSupport::WaypointsFile f;
    f.version = version;
    f.radii = {0.4f, 0.9f};
    f.graphs.resize(2);
    for (auto& g : f.graphs) g.nodes.push_back(NavTestSupport::NodeRecord{4, 1, 1, 0, {}});
    return f;
}

TEST_F(PathfindManagerLoadTest, NullNameLoadsDefaultSquareAndGeneratedGraph) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation(nullptr));
    EXPECT_TRUE(CPathfindManager::IsNavigationLoaded());
    EXPECT_TRUE(CPathfindManager::GetNavigationName().IsEmpty());
    EXPECT_EQ(Mesh().triangleCount, 2);
    EXPECT_NE(Mesh().tree, nullptr);
    EXPECT_EQ(Mesh().occluderGrid.initialised, 1);
    ASSERT_EQ(Mesh().graphCount, 1u);
    EXPECT_FLOAT_EQ(Mesh().graphs[0]->radius, 0.75f);
    EXPECT_GT(Mesh().graphs[0]->nodes.Count(), 0u);
    CPathfindManager::UnloadNavigation();
    EXPECT_FALSE(CPathfindManager::IsNavigationLoaded());
    EXPECT_EQ(Mesh().triangleCount, 0);
    EXPECT_EQ(Mesh().graphCount, 0u);
}

TEST_F(PathfindManagerLoadTest, DamagedWaypointsFallBackToGeneration) {
    Bytes trailing = NavTestSupport::WriteWaypoints(OneNodeGraphs(3));
    trailing.push_back(0);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"good", NavTestSupport::WriteWaypoints(OneNodeGraphs(3))},
        {"missing", {}},
        {"v2", NavTestSupport::WriteWaypoints(OneNodeGraphs(2))},
        {"v4", NavTestSupport::WriteWaypoints(OneNodeGraphs(4))},
        {"trailing", trailing},
    };
    NavTestSupport::BoxRecorder boxes;
    for (const auto& [name, bytes] : cases) {
        if (!bytes.empty()) Register(std::string(name) + ".waypoints", bytes);
        ASSERT_TRUE(CPathfindManager::LoadNavigation(name)) << name;
        EXPECT_EQ(CPathfindManager::GetNavigationName(), String(name));
        if (std::string(name) == "good") {
            ASSERT_EQ(Mesh().graphCount, 2u);
            EXPECT_FLOAT_EQ(Mesh().graphs[1]->radius, 0.9f);
        } else {
            ASSERT_EQ(Mesh().graphCount, 1u) << name;
            EXPECT_FLOAT_EQ(Mesh().graphs[0]->radius, 0.75f);
        }
    }
}

TEST_F(PathfindManagerLoadTest, SecondLoadUnloadsFirstAndEmptyDataHasNoGraphs) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation("first"));
    EXPECT_GT(CPathfindManager::CreateOccluderFromBox(Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{2, 2, 2}, false, 0), 0);
    ASSERT_TRUE(CPathfindManager::LoadNavigation("second"));
    EXPECT_EQ(Mesh().occluderGrid.occluders.Count(), 0u);
    EXPECT_EQ(CPathfindManager::GetNavigationName(), String("second"));
    CPathfindManager::CreateEmptyNavigationData();
    EXPECT_TRUE(CPathfindManager::IsNavigationLoaded());
    EXPECT_EQ(Mesh().triangleCount, 2);
    EXPECT_EQ(Mesh().graphCount, 1u) << "empty data keeps the graph table as it is";
}

TEST_F(PathfindManagerLoadTest, AreaLoadHoldsModificationsUntilTheMapIsFinalised) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation("area"));
    PathLib::CNavGraph& graph = *Mesh().graphs[0];
    ASSERT_NE(Mesh().SpawnMetaConnection(Vec3{-5, -5, 0}, Vec3{5, 5, 0}, 3, 1), 0u);
    EXPECT_EQ(graph.blocks.Count(), 1u);
    CPathfindManager::BeginAreaLoad();
    CPathfindManager::BeginAreaLoad();
    EXPECT_EQ(graph.blocks.Count(), 0u);
    Mesh().SpawnMetaConnection(Vec3{-5, 5, 0}, Vec3{5, -5, 0}, -1, 1);
    EXPECT_EQ(graph.blocks.Count(), 0u);
    CPathfindManager::FinalizeMapLoad();
    EXPECT_EQ(Mesh().areaLoadStarted, 0);
    EXPECT_EQ(graph.blocks.Count(), 2u);
    EXPECT_EQ(graph.componentsValid, 1);
}

class FakeCreatures : public CPathfindManager::CCreatureCollisions {
public:
    bool IsSegmentFree(const Vec3*, const Vec3*, float, uint32_t) override { return true; }
    bool IsPositionFree(const Vec3*, float, uint32_t) override { return true; }
    void ReleaseAllReservations() override {}
};

TEST_F(PathfindManagerLoadTest, CreatureHookLivesWithItsObject) {
    EXPECT_EQ(CPathfindManager::GetCreatureCollisions(), nullptr);
    {
        FakeCreatures creatures;
        EXPECT_EQ(CPathfindManager::GetCreatureCollisions(), &creatures);
    }
    EXPECT_EQ(CPathfindManager::GetCreatureCollisions(), nullptr);
}

}  // namespace PathfindManagerTestLocal
