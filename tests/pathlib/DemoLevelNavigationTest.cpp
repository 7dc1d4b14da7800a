// The demo level's committed navigation data: it loads under the name the level script gives, keeps the pillars
// and crates out of the floor, and leads an agent across the room around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../TestDataDir.h"
#include "NavFileWriter.h"
#include "pathlib/PathfindData.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace DemoLevelNavigationTestLocal {

using PathLib::CPathfindManager;

// The name data/scriptsbin/levels/demo.nut loads.
constexpr char kLevel[] = "data\\levels\\demo\\demo";

NavTestSupport::Bytes ReadCommitted(const char* extension) {
    const std::filesystem::path path = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "levels" /
                                       "demo" / (std::string("demo") + extension);
    std::ifstream in(path, std::ios::binary);
    return NavTestSupport::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoLevelNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* extension : {".navmesh", ".waypoints"}) {
            const NavTestSupport::Bytes bytes = ReadCommitted(extension);
            ASSERT_FALSE(bytes.empty()) << extension;
            names_.push_back(std::string(kLevel) + extension);
            NavTestSupport::RegisterFile(names_.back(), bytes);
        }
    }
    void TearDown() override {
        data.ReleaseLinkReservations();
        CPathfindManager::UnloadNavigation();
        for (const std::string& name : names_) g_fileSystem->UnregisterMemoryFile(name.c_str());
    }
    std::vector<std::string> names_;
    PathLib::CPathfindData data;
};

TEST_F(DemoLevelNavigationTest, LoadsTheRoomWithItsHoles) {
    NavTestSupport::BoxRecorder boxes;
    ASSERT_TRUE(CPathfindManager::LoadNavigation(kLevel));
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front().text;
    PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
    // The committed graph, not one generated in place of a missing or damaged file: its node count is the file's
    // (after the version, the radius count and the one radius).
    const NavTestSupport::Bytes waypoints = ReadCommitted(".waypoints");
    ASSERT_GT(waypoints.size(), 9u);
    ASSERT_EQ(mesh.graphCount, 1u);
    EXPECT_FLOAT_EQ(mesh.graphs[0]->radius, 0.75f);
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

TEST_F(DemoLevelNavigationTest, APathCrossesTheRoomAroundThePillars) {
    ASSERT_TRUE(CPathfindManager::LoadNavigation(kLevel));
    PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
    // Corner to corner: the straight line runs through two pillars.
    data.SetSizeClass(1);
    data.radius = 0.75f;
    data.start = Vec3{-6.5f, -6.5f, 0.0f};
    data.goal = Vec3{6.5f, 6.5f, 0.0f};
    EXPECT_FALSE(mesh.IsSegmentWalkable(0, data.start, data.goal, 0.0f));
    ASSERT_TRUE(data.PlanPath());
    const uint32_t count = data.path.Count();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(data.path[0].x, data.start.x);
    EXPECT_EQ(data.path[count - 1].y, data.goal.y);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        EXPECT_TRUE(mesh.IsSegmentWalkable(0, data.path[i], data.path[i + 1], 0.0f)) << "leg " << i;
    }
}

}  // namespace DemoLevelNavigationTestLocal
