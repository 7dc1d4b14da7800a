// Occluder beams: faces of the occluder tree walked front to back into view and swept beam trees.
#include <gtest/gtest.h>

#include "SceneTestCamera.h"
#include "console/CVarTable.h"
#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/VisibilityBsp.h"

namespace OccluderBeamTestLocal {

BoundingBox Around(float x, float y, float z, float r) { return {{x - r, y - r, z - r}, {x + r, y + r, z + r}}; }

PortalPolygon Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    PortalPolygon p;
    p.count = 4;
    p.points[0] = a;
    p.points[1] = b;
    p.points[2] = c;
    p.points[3] = d;
    return p;
}

// A wall across the view at depth y, x and z from -h to h.
PortalPolygon Wall(float y, float h = 10.0f, bool reversed = false) {
    return reversed ? Quad({-h, y, -h}, {-h, y, h}, {h, y, h}, {h, y, -h})
                    : Quad({-h, y, -h}, {h, y, -h}, {h, y, h}, {-h, y, h});
}

void ViewTree(CBeamTree& tree, const Vec3& eye = {0, 0, 0}) {
    float viewProjection[16], inverse[16];
    SceneTestCamera::ViewProjection(eye, viewProjection, inverse);
    tree.Clear();
    tree.BuildViewPyramid(inverse, eye);
}

void Build(CVisibilityBsp& bsp, std::initializer_list<PortalPolygon> polygons, const char* name = "wall") {
    bsp.Clear();
    for (const PortalPolygon& p : polygons) {
        bsp.AddPolygon(p, String(name));
    }
    bsp.PrepareFaces();
    bsp.BuildMesh();
    bsp.BuildNode(0);
    ASSERT_TRUE(bsp.FinishBuild());
}

class OccluderBeams : public ::testing::Test {
protected:
    void SetUp() override { m_saved = v_max_occluders.GetInt(); }
    void TearDown() override { v_max_occluders.SetInt(m_saved); }
    int32_t m_saved = 0;
};

TEST_F(OccluderBeams, AWallHidesWhatIsBehindItAndNotWhatIsBesideIt) {
    for (bool reversed : {false, true}) {
        CVisibilityBsp bsp;
        Build(bsp, {Wall(50.0f, 10.0f, reversed)});
        CBeamTree tree;
        ViewTree(tree);
        bsp.InsertOccludersFromEye(tree);
        EXPECT_EQ(tree.nodes.Count(), 4u + 5u) << reversed;
        EXPECT_FALSE(tree.TestBoxVisible(Around(0, 80, 0, 2))) << reversed;
        EXPECT_TRUE(tree.TestBoxVisible(Around(30, 80, 0, 2))) << reversed;
        EXPECT_TRUE(tree.TestBoxVisible(Around(0, 30, 0, 2))) << reversed;
        EXPECT_TRUE(tree.TestBoxVisible(Around(0, 80, 25, 2))) << reversed;
    }
}

TEST_F(OccluderBeams, AReversedPolygonGivesTheSameBeamAsTheTurnedOne) {
    // Inserted as given with the eye behind its plane, or turned round by hand: the same hidden boxes.
    // The occluder plane is the negated face plane; the eye (the origin) lies behind it for one order only.
    auto insert = [](CBeamTree& tree, const PortalPolygon& polygon) {
        float plane[4] = {};
        EXPECT_TRUE(polygon.ComputePlane(plane));
        const float occluder[4] = {-plane[0], -plane[1], -plane[2], -plane[3]};
        tree.InsertOccluder(occluder, occluder[3] < 0.0f, polygon);
        return occluder[3] < 0.0f;
    };
    CBeamTree a;
    ViewTree(a);
    const bool reversedA = insert(a, Wall(50.0f));
    CBeamTree b;
    ViewTree(b);
    const bool reversedB = insert(b, Wall(50.0f, 10.0f, true));
    EXPECT_NE(reversedA, reversedB);
    ASSERT_EQ(a.nodes.Count(), b.nodes.Count());
    for (const BoundingBox& box : {Around(0, 80, 0, 2), Around(9, 80, 9, 1), Around(12, 60, 0, 1)}) {
        EXPECT_EQ(a.TestBoxVisible(box), b.TestBoxVisible(box));
    }
    EXPECT_FALSE(a.TestBoxVisible(Around(0, 80, 0, 2)));
}

TEST_F(OccluderBeams, TwoFacesSharingAnEdgeBuildOnePlaneForIt) {
    CVisibilityBsp bsp;
    Build(bsp, {Quad({-10, 50, -10}, {0, 50, -10}, {0, 50, 10}, {-10, 50, 10}),
                Quad({0, 50, -10}, {10, 50, -10}, {10, 50, 10}, {0, 50, 10})});
    CBeamTree tree;
    ViewTree(tree);
    bsp.InsertOccludersFromEye(tree);
    // Pyramid 4, first face 4 edges + its plane, second face 3 edges + its plane.
    EXPECT_EQ(tree.nodes.Count(), 4u + 5u + 4u);
    EXPECT_FALSE(tree.TestBoxVisible(Around(-5, 80, 0, 1)));
    EXPECT_FALSE(tree.TestBoxVisible(Around(5, 80, 0, 1)));
    EXPECT_FALSE(tree.TestBoxVisible(Around(0, 80, 0, 1)));
    EXPECT_TRUE(tree.TestBoxVisible(Around(0, 80, 20, 1)));
}

TEST_F(OccluderBeams, FacesTooCloseToTheEyeAreSkipped) {
    const struct {
        float depth;
        bool inserted;
    } cases[] = {{0.2f, false}, {0.25f, true}, {0.24f, false}, {0.3f, true}};
    for (const auto& c : cases) {
        CVisibilityBsp bsp;
        Build(bsp, {Wall(c.depth)});
        CBeamTree tree;
        ViewTree(tree);
        bsp.InsertOccludersFromEye(tree);
        EXPECT_EQ(tree.nodes.Count() > 4u, c.inserted) << c.depth;
    }
}

TEST_F(OccluderBeams, TheLeafLimitCountsInactiveFacesAndZeroInsertsNone) {
    CVisibilityBsp bsp;
    bsp.AddPolygon(Wall(30.0f, 2.0f), String("near"));
    // Beside the near one's beam, so neither cuts the other.
    bsp.AddPolygon(Quad({15, 60, -1}, {35, 60, -1}, {35, 60, 1}, {15, 60, 1}), String("far"));
    bsp.PrepareFaces();
    bsp.BuildMesh();
    bsp.BuildNode(0);
    ASSERT_TRUE(bsp.FinishBuild());
    const struct {
        int limit;
        bool nearActive;
        uint32_t nodes;
    } cases[] = {
        {1000, true, 4 + 5 + 5},  // both
        {1, true, 4 + 5},         // the near one only
        {1, false, 4},            // the inactive near one used up the limit
        {2, false, 4 + 5},        // the far one only
        {0, true, 4},
    };
    for (const auto& c : cases) {
        v_max_occluders.SetInt(c.limit);
        bsp.SetActiveByName(String("near"), c.nearActive);
        CBeamTree tree;
        ViewTree(tree);
        bsp.InsertOccludersFromEye(tree);
        EXPECT_EQ(tree.nodes.Count(), c.nodes) << c.limit << " " << c.nearActive;
    }
}

// A swept tree whose only plane leaves everything above z = -1000 visible, the sun straight above.
void SweptTree(CBeamTree& tree) {
    tree.Clear();
    const float open[4] = {0, 0, 1, 1000};
    tree.AddNode(open);
    tree.direction = {0, 0, 1};
    tree.eye = {0, 0, 10000};
}

TEST_F(OccluderBeams, SweptBeamsShadeBelowARoofAndSkipFacesAlongTheSun) {
    for (bool reversed : {false, true}) {
        const PortalPolygon roof = reversed ? Quad({-10, -10, 20}, {-10, 10, 20}, {10, 10, 20}, {10, -10, 20})
                                            : Quad({-10, -10, 20}, {10, -10, 20}, {10, 10, 20}, {-10, 10, 20});
        CVisibilityBsp bsp;
        Build(bsp, {roof});
        CBeamTree tree;
        SweptTree(tree);
        bsp.InsertOccludersAlongDirection(tree);
        EXPECT_EQ(tree.nodes.Count(), 1u + 5u);
        EXPECT_FALSE(tree.TestBoxVisible(Around(0, 0, 0, 3))) << reversed;
        EXPECT_FALSE(tree.TestBoxVisible(Around(5, -5, -300, 3))) << reversed;
        EXPECT_TRUE(tree.TestBoxVisible(Around(20, 0, 0, 3))) << reversed;
        EXPECT_TRUE(tree.TestBoxVisible(Around(0, 0, 40, 3))) << reversed;
    }
    // A wall standing along the sun casts nothing the swept tree can use.
    CVisibilityBsp bsp;
    Build(bsp, {Quad({-10, 0, 0}, {10, 0, 0}, {10, 0, 20}, {-10, 0, 20})});
    CBeamTree tree;
    SweptTree(tree);
    bsp.InsertOccludersAlongDirection(tree);
    EXPECT_EQ(tree.nodes.Count(), 1u);
}

TEST_F(OccluderBeams, FlaggedEdgesAndReversalCarryTheirFlags) {
    // Edge 1 flagged: reversed, it becomes edge count - 2 - 1 = 1 of the turned polygon (a quad).
    PortalPolygon wall = Wall(50.0f);
    wall.edgeFlags = 0x2;
    float plane[4];
    ASSERT_TRUE(wall.ComputePlane(plane));
    const float occluder[4] = {-plane[0], -plane[1], -plane[2], -plane[3]};
    CBeamTree view;
    ViewTree(view);
    view.InsertOccluder(occluder, occluder[3] < 0.0f, wall);
    EXPECT_EQ(view.nodes.Count(), 4u + 3u + 1u);
    CBeamTree swept;
    SweptTree(swept);
    swept.direction = {0, -1, 0};
    swept.eye = {0, -10000, 0};
    swept.InsertOccluderSwept(occluder, true, wall);
    EXPECT_EQ(swept.nodes.Count(), 1u + 3u + 1u);
    EXPECT_FALSE(swept.TestBoxVisible(Around(0, 80, 0, 2)));
}

}  // namespace OccluderBeamTestLocal
