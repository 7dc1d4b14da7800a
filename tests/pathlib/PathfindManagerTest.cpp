// The path-finding manager: its state as the core statics leave it, then loading and unloading a level, the demo
// level's own among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NavFileWriter.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "pathlib/PathfindData.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/OccluderGrid.h"

namespace PathfindManagerTestLocal {

// Checks the manager before any level is loaded in this process. The mesh is shared static state,
// so a load that ran earlier would change these counts and the walk stamp.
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
    // The flush comes before the read, so that what this thread has counted for itself is in the
    // shared table.
    g_memoryManager->FlushThreadStats();
    // Each tag takes two neighbouring entries, and the odd one is read here. The mesh's own block
    // is only a lower bound, since other allocations under the same tag may add to it.
    EXPECT_GE(g_memoryStats[2 * MEMTAG_PATH + 1].first.load(), CMemoryManager::BlockSize(mesh));
}

using NavTestSupport::Bytes;
using PathLib::CNavMesh;
using PathLib::CPathfindManager;

// Runs after the start-up test above (same suite, later in the file): every load here is unloaded again.
class PathfindManagerLoadTest : public ::testing::Test {
protected:
    CNavMesh& Mesh() { return *CPathfindManager::GetNavMesh(); }
    // Records the name as well as registering the bytes, so that TearDown can take the file out
    // again and a later test cannot load it by accident.
    void Register(const std::string& name, const Bytes& bytes) {
        m_names.push_back(name);
        NavTestSupport::RegisterFile(name, bytes);
    }
    // Returns the shared manager to an unloaded state. Meta connections are removed separately, by
    // taking entry 0 until the list is empty, so each destroy must shrink the list or the loop
    // would not end.
    void TearDown() override {
        CPathfindManager::UnloadNavigation();
        while (Mesh().modificators.Count() > 0) Mesh().DestroyMetaConnection(Mesh().modificators[0].key);
        for (const std::string& name : m_names) g_fileSystem->UnregisterMemoryFile(name.c_str());
    }
    std::vector<std::string> m_names;
};

// Two graphs with one node each, written under the given version. Both the count of 2 and the
// radii differ from the generated result, one graph of radius 0.75, so a test can tell which of
// them it got.
NavTestSupport::WaypointsFile OneNodeGraphs(uint16_t version) {
    NavTestSupport::WaypointsFile f;
    f.version = version;
    f.radii = {0.4f, 0.9f};
    f.graphs.resize(2);
    for (auto& g : f.graphs) g.nodes.push_back(NavTestSupport::NodeRecord{4, 1, 1, 0, {}});
    return f;
}

// With no name there is still a usable level: a square of two triangles, its tree and occluder
// grid, and one generated graph of radius 0.75. The stored name stays empty, so IsNavigationLoaded
// cannot be judged from the name.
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
    // Unloaded here to look at the result. TearDown unloads again, so a second unload in a row has
    // to be harmless.
    CPathfindManager::UnloadNavigation();
    EXPECT_FALSE(CPathfindManager::IsNavigationLoaded());
    EXPECT_EQ(Mesh().triangleCount, 0);
    EXPECT_EQ(Mesh().graphCount, 0u);
}

// Only the version 3 file that ends where its data ends is used as it stands. In the other cases
// the load still returns true and keeps the name, but the graph is a generated one.
TEST_F(PathfindManagerLoadTest, DamagedWaypointsFallBackToGeneration) {
    Bytes trailing = NavTestSupport::WriteWaypoints(OneNodeGraphs(3));
    // One byte too many after otherwise valid data: the reader has to notice that it did not end
    // at the end of the file.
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
        // Empty bytes stand for a file that does not exist, so nothing is registered for
        // "missing". No case registers a .navmesh, which leaves the graphs as the only difference
        // between them.
        if (!bytes.empty()) Register(std::string(name) + ".waypoints", bytes);
        // Each pass loads over the level of the pass before. As "good" comes first, its two graphs
        // must be gone before "missing" can show one.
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

// Loading over a loaded level must drop what belonged to the first, here an occluder, without an
// explicit unload in between.
TEST_F(PathfindManagerLoadTest, SecondLoadUnloadsFirstAndEmptyDataHasNoGraphs) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation("first"));
    EXPECT_GT(CPathfindManager::CreateOccluderFromBox(Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{2, 2, 2}, false, 0), 0);
    ASSERT_TRUE(CPathfindManager::LoadNavigation("second"));
    EXPECT_EQ(Mesh().occluderGrid.occluders.Count(), 0u);
    EXPECT_EQ(CPathfindManager::GetNavigationName(), String("second"));
    // Called with "second" still loaded. It lays the two-triangle square but does not touch the
    // graphs, so the single graph counted below is the one generated for "second".
    CPathfindManager::CreateEmptyNavigationData();
    EXPECT_TRUE(CPathfindManager::IsNavigationLoaded());
    EXPECT_EQ(Mesh().triangleCount, 2);
    EXPECT_EQ(Mesh().graphCount, 1u) << "empty data keeps the graph table as it is";
}

TEST_F(PathfindManagerLoadTest, AreaLoadHoldsModificationsUntilTheMapIsFinalised) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation("area"));
    // The reference is held through the whole test, which works because nothing below loads or
    // unloads a level and so replaces the graph.
    PathLib::CNavGraph& graph = *Mesh().graphs[0];
    ASSERT_NE(Mesh().SpawnMetaConnection(Vec3{-5, -5, 0}, Vec3{5, 5, 0}, 3, 1), 0u);
    // Outside an area load a connection reaches the graph at once, as one block.
    EXPECT_EQ(graph.blocks.Count(), 1u);
    CPathfindManager::BeginAreaLoad();
    // The second call must change nothing. Begins are not counted either: the single
    // FinalizeMapLoad below ends the area load.
    CPathfindManager::BeginAreaLoad();
    // Beginning an area load also takes existing blocks out of the graph, while the connections
    // behind them are kept for later.
    EXPECT_EQ(graph.blocks.Count(), 0u);
    Mesh().SpawnMetaConnection(Vec3{-5, 5, 0}, Vec3{5, -5, 0}, -1, 1);
    EXPECT_EQ(graph.blocks.Count(), 0u);
    CPathfindManager::FinalizeMapLoad();
    EXPECT_EQ(Mesh().areaLoadStarted, 0);
    // Both connections are applied now: the one taken out at the start and the one spawned during
    // the area load, 1 + 1 = 2.
    EXPECT_EQ(graph.blocks.Count(), 2u);
    // Adding blocks changes what is reachable, so the components must have been worked out again
    // by the time finalising returns.
    EXPECT_EQ(graph.componentsValid, 1);
}

// The smallest object that can serve as the hook: it reports every segment and position as free.
// It holds no registration code of its own, so that must come from the base class.
class FakeCreatures : public CPathfindManager::CCreatureCollisions {
public:
    bool IsSegmentFree(const Vec3*, const Vec3*, float, uint32_t) override { return true; }
    bool IsPositionFree(const Vec3*, float, uint32_t) override { return true; }
    void ReleaseAllReservations() override {}
};

TEST_F(PathfindManagerLoadTest, CreatureHookLivesWithItsObject) {
    EXPECT_EQ(CPathfindManager::GetCreatureCollisions(), nullptr);
    {
        // The inner scope ends the object's life before the last check. Construction sets the
        // manager's pointer and destruction clears it, so no dangling pointer is left behind.
        FakeCreatures creatures;
        EXPECT_EQ(CPathfindManager::GetCreatureCollisions(), &creatures);
    }
    EXPECT_EQ(CPathfindManager::GetCreatureCollisions(), nullptr);
}

}  // namespace PathfindManagerTestLocal

// The demo level's committed navigation: it loads under the name the level script gives, keeps the pillars and
// crates out of the floor, and leads an agent across the room around them. After the start-up test, as the loads
// above.
namespace DemoLevelNavigationTestLocal {

using PathLib::CPathfindManager;

// The name data/scriptsbin/levels/demo.nut loads.
constexpr char kLevel[] = "data\\levels\\demo\\demo";

// Reads a committed file whole. If it cannot be opened the iterators are equal at once and the
// result is empty, so callers must check for that.
NavTestSupport::Bytes ReadCommitted(const char* extension) {
    const std::filesystem::path path = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "levels" /
                                       "demo" / (std::string("demo") + extension);
    // Binary mode keeps the bytes as they are on disk; the node count is later read at fixed
    // offsets.
    std::ifstream in(path, std::ios::binary);
    return NavTestSupport::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoLevelNavigationTest : public ::testing::Test {
protected:
    // Serves the files from memory under the level's own name. A failed assertion in SetUp keeps
    // the test body from running, so a missing file is not mistaken for a level with generated
    // data.
    void SetUp() override {
        for (const char* extension : {".navmesh", ".waypoints"}) {
            const NavTestSupport::Bytes bytes = ReadCommitted(extension);
            ASSERT_FALSE(bytes.empty()) << extension;
            m_names.push_back(std::string(kLevel) + extension);
            NavTestSupport::RegisterFile(m_names.back(), bytes);
        }
    }
    void TearDown() override {
        // Reservations are held as link ids that mean something only in the loaded graph, so they
        // are given back before the unload.
        data.ReleaseLinkReservations();
        CPathfindManager::UnloadNavigation();
        for (const std::string& name : m_names) g_fileSystem->UnregisterMemoryFile(name.c_str());
    }
    std::vector<std::string> m_names;
    PathLib::CPathfindData data;
};

TEST_F(DemoLevelNavigationTest, LoadsTheRoomWithItsHoles) {
    NavTestSupport::BoxRecorder boxes;
    ASSERT_TRUE(CPathfindManager::LoadNavigation(kLevel));
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front().text;
    PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
    // The committed graph, not one generated in place of a missing or damaged file: its node count is the file's
    // (after the version, the radius count and the one radius).
    const NavTestSupport::Bytes waypoints = ReadCommitted(".waypoints");
    ASSERT_GT(waypoints.size(), 9u);
    ASSERT_EQ(mesh.graphCount, 1u);
    EXPECT_FLOAT_EQ(mesh.graphs[0]->radius, 0.75f);
    // Two bytes of version, one of radius count and four of radius put the node count at offset 7,
    // low byte first: bytes 44 and 1 would give 44 + 256 = 300.
    EXPECT_EQ(mesh.graphs[0]->nodes.Count(), uint32_t(waypoints[7] | waypoints[8] << 8));
    EXPECT_GT(mesh.graphs[0]->nodes.Count(), 100u);
    const struct {
        Vec3 point;
        bool walkable;
    } cases[] = {
        {{0, 0, 0}, true},         {{-7.5f, 7.5f, 0}, true}, {{6, -6, 0}, true},         // open floor, a corner
        {{-4, -4, 0}, false},      {{4, 4, 0}, false},       {{-1.4f, 1.6f, 0}, false},  // pillars, a crate
        {{2.2f, -2.2f, 0}, false}, {{-5, -1, 0}, false},     {{8.5f, 0, 0}, false},      // crates, the wall
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mesh.IsPointAccessible(0, c.point, 0.0f), c.walkable) << c.point.x << " " << c.point.y;
    }
}

// Plans on the real level and checks the legs one by one, as a path with correct ends could still
// cut through a pillar.
TEST_F(DemoLevelNavigationTest, APathCrossesTheRoomAroundThePillars) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation(kLevel));
    PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
    // Corner to corner: the straight line runs through two pillars.
    data.SetSizeClass(1);
    // Set after SetSizeClass so that this value stands, matching the radius of the level's only
    // graph.
    data.radius = 0.75f;
    data.start = Vec3{-6.5f, -6.5f, 0.0f};
    data.goal = Vec3{6.5f, 6.5f, 0.0f};
    // Makes sure the test has something to prove. The line y = x passes (-4, -4) and (4, 4), both
    // blocked in the test above; were it free, a two-point path would do.
    EXPECT_FALSE(mesh.IsSegmentWalkable(0, data.start, data.goal, 0.0f));
    ASSERT_TRUE(data.PlanPath());
    const uint32_t count = data.path.Count();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(data.path[0].x, data.start.x);
    EXPECT_EQ(data.path[count - 1].y, data.goal.y);
    // Writing i + 1 < count avoids the unsigned wrap of count - 1 at zero. Three points give legs
    // 0 and 1.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        EXPECT_TRUE(mesh.IsSegmentWalkable(0, data.path[i], data.path[i + 1], 0.0f)) << "leg " << i;
    }
}

}  // namespace DemoLevelNavigationTestLocal
