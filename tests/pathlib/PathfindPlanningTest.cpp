// Per-agent path data on the manager's mesh: planning (straight, around an occluder, adjusted goals, custom
// links), reservations, smoothing, goal updates and following, through a path data that records its
// notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "pathlib/PathfindData.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathfindPlanningTestLocal {

using PathLib::CPathfindData;
using PathLib::CPathfindManager;
using PathLib::CPathNode;

// Writes down each notification in order. The finished and blocked handlers record first and then
// call the base, whose work, such as releasing links, the tests rely on; the other two only
// record.
class RecordingData : public CPathfindData {
public:
    void Notify(uint32_t kind) override { events.push_back("notify " + std::to_string(kind)); }
    void OnPathFinished() override {
        events.push_back("finished");
        CPathfindData::OnPathFinished();
    }
    void OnPathBlocked() override {
        events.push_back("blocked");
        CPathfindData::OnPathBlocked();
    }
    void OnNoStartNode() override { events.push_back("no start node"); }
    std::vector<std::string> events;
};

// Copies the points out, so that they can be compared after the path itself changes.
std::vector<Vec3> Points(const CPathfindData& data) {
    std::vector<Vec3> out;
    for (const Vec3& p : data.path) out.push_back(p);
    return out;
}

// Replaces the points only. pathIndex keeps its old value, so a test that depends on it sets it as
// well.
void SetPath(CPathfindData& data, const std::vector<Vec3>& points) {
    data.path.Resize(uint32_t(points.size()));
    for (size_t i = 0; i < points.size(); ++i) data.path[uint32_t(i)] = points[i];
}

// Exact comparison on purpose: start, goal and link points must be carried into the path
// unchanged, not recomputed.
bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class PathfindPlanningTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Comes before the unload, while the reserved link ids can still be looked up in their
        // graph.
        data.ReleaseLinkReservations();
        CPathfindManager::UnloadNavigation();
        PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
        while (mesh.modificators.Count() > 0) mesh.DestroyMetaConnection(mesh.modificators[0].key);
    }
    // The flat square with one hand-made graph of radius 0.5.
    PathLib::CNavGraph& HandGraph() {
        // Lays the square from -10 to 10 first. CreateGraphs then sets up the table with one
        // graph, which the tests fill by hand.
        CPathfindManager::CreateEmptyNavigationData();
        PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
        const float radius = 0.5f;
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a reference.
        EXPECT_TRUE(mesh.CreateGraphs(1, &radius));
        EXPECT_TRUE(mesh.graphs[0]->ReserveNodes(32));
        EXPECT_TRUE(mesh.graphs[0]->ReserveLinks(32));
        return *mesh.graphs[0];
    }
    // Call it after the last hand-made node and link, as the tree and the components are built
    // from what the graph holds at that moment. A failed assertion leaves only this helper, not
    // the calling test.
    void FinishGraph(PathLib::CNavGraph& graph) {
        ASSERT_TRUE(graph.BuildNodeTree());
        graph.UpdateComponents();
    }
    // Changes only the two end points. Flags, weight and recorded events carry over from an
    // earlier call, so a test that plans twice resets them itself where it matters.
    bool Plan(const Vec3& start, const Vec3& goal) {
        data.start = start;
        data.goal = goal;
        return data.PlanPath();
    }
    RecordingData data;
};

TEST_F(PathfindPlanningTest, AWalkableLineIsTheWholePathWithoutReservations) {
    PathLib::CNavGraph& graph = HandGraph();
    graph.AddNode(Vec3{0, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);
    // A weight above zero, so that the empty reservation list below comes from the path using no
    // links and not from a weight of nothing.
    data.weight = 2.0f;
    ASSERT_TRUE(Plan(Vec3{-3, -3, 0}, Vec3{4, 2, 0}));
    ASSERT_EQ(data.path.Count(), 2u);
    EXPECT_TRUE(Same(data.path[1], Vec3{4, 2, 0}));
    EXPECT_EQ(data.reservedLinks.Count(), 0u);
}

// A goal at x = 40 lies 30 beyond the edge of the square. It fails without the flag; with it the
// path ends at a point near the edge, and the plan flags say that the goal was moved.
TEST_F(PathfindPlanningTest, GoalsOffTheMeshNeedAdjustment) {
    PathLib::CNavGraph& graph = HandGraph();
    CPathNode* a = graph.AddNode(Vec3{-5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    CPathNode* b = graph.AddNode(Vec3{5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    graph.AddLink(a, b, PathLib::GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);
    EXPECT_FALSE(Plan(Vec3{-5, 1, 0}, Vec3{40, 0, 0}));
    data.planFlags = PathLib::PLAN_ALLOW_GOAL_ADJUST;
    ASSERT_TRUE(Plan(Vec3{-5, 1, 0}, Vec3{40, 0, 0})) << "the component fallback searches at any distance";
    EXPECT_TRUE(data.planFlags & PathLib::PLAN_GOAL_ADJUSTED);
    const Vec3 last = data.path[data.path.Count() - 1];
    // The new end must be on the mesh, so at most 10, but also well past the last node at x = 5:
    // stopping at the node would not do.
    EXPECT_GT(last.x, 8.0f);
    EXPECT_LE(last.x, 10.0f);
    // Off the mesh at the start: no plan at all.
    EXPECT_FALSE(Plan(Vec3{30, 0, 0}, Vec3{0, 0, 0}));
}

// Takes one path through its whole life: planned with reserved links, smoothed, followed to the
// goal and released. Each stage uses what the one before left in data.
TEST_F(PathfindPlanningTest, AroundAnOccluderWithReservationsThenSmoothedAndFollowed) {
    PathLib::CNavGraph& graph = HandGraph();
    CPathNode* n[4] = {graph.AddNode(Vec3{-5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE),
                       graph.AddNode(Vec3{-4, 5, 0}, PathLib::GRAPH_ELEMENT_WALKABLE),
                       graph.AddNode(Vec3{4, 5, 0}, PathLib::GRAPH_ELEMENT_WALKABLE),
                       graph.AddNode(Vec3{5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE)};
    // Chains the four nodes into an arch that passes the box at y = 5, so there is a way round
    // even without the nodes the occluder adds.
    for (int i = 0; i < 3; ++i) graph.AddLink(n[i], n[i + 1], PathLib::GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);
    // The occluder brings nodes of its own around it into the graph.
    ASSERT_GE(CPathfindManager::CreateOccluderFromBox(Vec3{0, 0, 0}, Vec3{-2, -2, -1}, Vec3{2, 2, 3}, false, 0), 0);

    data.weight = 2.0f;
    ASSERT_TRUE(Plan(Vec3{-8, 0, 0}, Vec3{8, 0, 0}));
    const uint32_t count = data.path.Count();
    ASSERT_GE(count, 4u);
    EXPECT_TRUE(Same(data.path[0], data.start));
    EXPECT_TRUE(Same(data.path[count - 1], data.goal));
    // The path is the start, the nodes and the goal, so it has count - 2 nodes and one link fewer
    // than that. A path of 6 points has 4 nodes and 3 links.
    ASSERT_EQ(data.reservedLinks.Count(), count - 3) << "one per consecutive pair of path nodes";
    // Pointers are kept so that the last loop can look at the same links after the finish,
    // whatever reservedLinks holds by then.
    std::vector<PathLib::CPathLink*> reserved;
    for (const uint32_t id : data.reservedLinks) {
        PathLib::CPathLink* link = graph.GetLinkById(id);
        ASSERT_NE(link, nullptr);
        // A reservation costs the agent's weight times the link's length: at weight 2 a link of
        // length 3 gets 6 extra, which makes it dearer for other plans.
        EXPECT_FLOAT_EQ(link->extraCost, 2.0f * link->length);
        reserved.push_back(link);
    }

    data.SmoothPath();
    const std::vector<Vec3> smooth = Points(data);
    // The box blocks the direct line, so smoothing may drop points but must leave at least one
    // turn between start and goal.
    ASSERT_GE(smooth.size(), 3u);
    EXPECT_LE(smooth.size(), size_t(count));
    EXPECT_TRUE(Same(smooth.back(), data.goal));
    PathLib::CNavMesh& mesh = *CPathfindManager::GetNavMesh();
    for (size_t i = 0; i + 1 < smooth.size(); ++i)
        EXPECT_TRUE(mesh.IsSegmentWalkable(data.meshFlags, smooth[i], smooth[i + 1], data.radius)) << i;

    // Follow it in small steps: the agent reaches the goal and never enters the occluder.
    data.OnPathStarted();
    Vec3 position = data.start;
    bool finished = false;
    // 400 steps of at most 0.25 cover 100 units, far more than the way round needs, so running out
    // of steps means the agent is stuck.
    for (int step = 0; step < 400 && !finished; ++step) {
        Vec3 target;
        ASSERT_TRUE(data.GetSteeringTarget(position, target)) << "step " << step;
        // Read straight after the steering call, because it is that call which finishes the path.
        // It still returns true and gives a target, so the last move is made as well.
        finished = data.state == PathLib::PATH_STATE_IDLE;
        const float dx = target.x - position.x, dy = target.y - position.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // The step is cut to the distance left, so a target 0.1 away is reached and not overshot.
        // The length test below avoids dividing by zero when the agent already stands on it.
        const float move = length < 0.25f ? length : 0.25f;
        if (length > 0.0f) position = Vec3{position.x + dx / length * move, position.y + dy / length * move, 0};
        EXPECT_FALSE(std::fabs(position.x) < 2.0f && std::fabs(position.y) < 2.0f) << "inside the occluder";
    }
    EXPECT_TRUE(finished);
    // The path finishes within 0.1 of the goal, so the tolerance lies just above that.
    EXPECT_NEAR(position.x, 8.0f, 0.11f);
    EXPECT_EQ(data.events.back(), "finished");
    for (PathLib::CPathLink* link : reserved) EXPECT_FLOAT_EQ(link->extraCost, 0.0f) << "released when finished";
}

TEST_F(PathfindPlanningTest, CustomLinksAreEnteredAtOnceOrRememberedForLater) {
    // Two islands of mesh with a gap at -1 < x < 1, joined only by a meta connection.
    NavTestSupport::MeshData mesh;
    // Cells are one unit wide from x = -10, and the callback leaves out those it returns true for.
    // Cells 9 and 10 span -1 to 0 and 0 to 1, which makes the gap.
    NavTestSupport::AddGrid(mesh, 20, 20, -10, -10, 0, [](int i, int) { return i == 9 || i == 10; });
    PathLib::CNavGraph& graph = HandGraph();
    // Has to follow HandGraph, which lays the plain square; the other way round the square would
    // replace the islands.
    ASSERT_TRUE(NavTestSupport::BuildMesh(*CPathfindManager::GetNavMesh(), mesh));
    graph.AddNode(Vec3{-6, 0.5f, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    graph.AddNode(Vec3{6, 0.5f, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);
    ASSERT_NE(CPathfindManager::SpawnMetaConnection(Vec3{-3, 0.5f, 0}, Vec3{3, 0.5f, 0}, 7, 1), 0u);
    // FinishGraph worked out the components while the islands were still apart. They are updated
    // again so that the planner sees them joined.
    graph.UpdateComponents();

    // Starting by the link's first node: the agent enters it at once.
    ASSERT_TRUE(Plan(Vec3{-3.2f, 0.5f, 0}, Vec3{8, 0.5f, 0}));
    // The start is 0.2 from the link's first node, and the notification is raised inside PlanPath,
    // carrying the 7 the connection was spawned with.
    EXPECT_EQ(data.events, std::vector<std::string>{"notify 7"});
    EXPECT_FALSE(data.planFlags & PathLib::PLAN_CUSTOM_LINK_PENDING);
    data.ReleaseLinkReservations();

    // Starting farther away: the link is remembered and entered on reaching its node.
    data.events.clear();
    // Cleared by hand, so that the pending flag found below can only come from the second plan.
    data.planFlags = 0;
    ASSERT_TRUE(Plan(Vec3{-8, 0.5f, 0}, Vec3{8, 0.5f, 0}));
    EXPECT_TRUE(data.events.empty());
    EXPECT_TRUE(data.planFlags & PathLib::PLAN_CUSTOM_LINK_PENDING);
    EXPECT_TRUE(Same(data.customLinkPosition, Vec3{-3, 0.5f, 0}));
    uint32_t index = 0;
    while (index < data.path.Count() && !Same(data.path[index], data.customLinkPosition)) ++index;
    // If the link's point were not in the path, the search would stop at Count, and that index
    // must not be passed on.
    ASSERT_LT(index, data.path.Count());
    // Reports the point as reached directly, without walking there; this alone must enter the link
    // and clear the pending flag.
    data.OnPathPointReached(index);
    EXPECT_EQ(data.events, std::vector<std::string>{"notify 7"});
    EXPECT_FALSE(data.planFlags & PathLib::PLAN_CUSTOM_LINK_PENDING);
}

TEST_F(PathfindPlanningTest, SmoothingKeepsShortAndLongPathsAndPullsStrings) {
    // Only the mesh is needed here, for the walkable checks; the graph stays empty.
    HandGraph();
    SetPath(data, {{0, 0, 0}, {5, 0, 0}});
    data.SmoothPath();
    EXPECT_EQ(data.path.Count(), 2u);
    std::vector<Vec3> many;
    // The points lie on one line from x = -9 to -9 + 512 * 0.03 = 6.36, all on the mesh. Smoothing
    // could cut them to two, so an unchanged 513 shows that a path this long is left alone.
    for (int i = 0; i < 513; ++i) many.push_back(Vec3{-9.0f + float(i) * 0.03f, 0, 0});
    SetPath(data, many);
    data.SmoothPath();
    EXPECT_EQ(data.path.Count(), 513u);
    // The line from first to last point is free, so the bend at (2, 1) is dropped.
    SetPath(data, {{0, 0, 0}, {2, 1, 0}, {5, 0, 0}});
    data.SmoothPath();
    ASSERT_EQ(data.path.Count(), 2u);
    EXPECT_TRUE(Same(data.path[1], Vec3{5, 0, 0}));
}

TEST_F(PathfindPlanningTest, GoalUpdatesAndSteeringEdges) {
    HandGraph();
    Vec3 target;
    // An empty path: no steering, no update.
    EXPECT_FALSE(data.GetSteeringTarget(Vec3{1, 1, 0}, target));
    // With nothing to steer for, the target is the agent's own position, so a caller that ignores
    // the result stays where it is.
    EXPECT_TRUE(Same(target, Vec3{1, 1, 0}));
    data.start = Vec3{30, 0, 0};
    data.goal = Vec3{31, 0, 0};
    EXPECT_FALSE(data.UpdateGoal());
    // A walkable line replaces the path.
    data.start = Vec3{0, 0, 0};
    data.goal = Vec3{3, 3, 0};
    SetPath(data, {{0, 0, 0}, {-4, 0, 0}, {-6, 2, 0}});
    // Set to 1 so that the 0 expected after the update shows a real reset: an old index would
    // point into the replaced path.
    data.pathIndex = 1;
    ASSERT_TRUE(data.UpdateGoal());
    ASSERT_EQ(data.path.Count(), 2u);
    EXPECT_EQ(data.pathIndex, 0u);
    // KeepPathOnGoalMove keeps the path even when the goal is far off it.
    SetPath(data, {{0, 0, 0}, {-4, 0, 0}});
    // This goal is off the mesh, so the update could not succeed by drawing a new straight line;
    // it returns true because the flag keeps the path.
    data.goal = Vec3{50, 0, 0};
    data.planFlags = PathLib::PLAN_KEEP_PATH_ON_GOAL_MOVE;
    ASSERT_TRUE(data.UpdateGoal());
    EXPECT_EQ(data.path.Count(), 2u);
    // Standing within 0.1 of the last point finishes the path.
    SetPath(data, {{0, 0, 0}, {2, 0, 0}});
    data.pathIndex = 1;
    data.events.clear();
    // The agent is about 0.07 from the last point, the root of 0.05 squared twice. The call
    // finishes the path and still returns true with that point as the target.
    ASSERT_TRUE(data.GetSteeringTarget(Vec3{2.05f, 0.05f, 0}, target));
    EXPECT_TRUE(Same(target, Vec3{2, 0, 0}));
    EXPECT_EQ(data.events, std::vector<std::string>{"finished"});
    // Past the end: nothing to steer for.
    data.pathIndex = 5;
    // Filled again after the finish above, leaving pathIndex at 5 with only 2 points, so steering
    // must check the index before reading the path.
    SetPath(data, {{0, 0, 0}, {2, 0, 0}});
    EXPECT_FALSE(data.GetSteeringTarget(Vec3{1, 0, 0}, target));
}

}  // namespace PathfindPlanningTestLocal
