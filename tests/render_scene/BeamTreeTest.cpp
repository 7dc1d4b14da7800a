// CBeamTree: the view pyramid, the swept frustum, box classification and visibility, and the octree's beam
// query against a pyramid with one occluder.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "SceneTestCamera.h"
#include "core/CrtRand.h"
#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/Octree.h"
#include "render/scene/PortalPolygon.h"

namespace BeamTreeTestLocal {

BoundingBox Around(float x, float y, float z, float r) { return {{x - r, y - r, z - r}, {x + r, y + r, z + r}}; }

void ViewTree(CBeamTree& tree, const Vec3& eye = {0, 0, 0}) {
    float viewProjection[16], inverse[16];
    SceneTestCamera::ViewProjection(eye, viewProjection, inverse);
    tree.Clear();
    tree.BuildViewPyramid(inverse, eye);
}

// The occluder quad x -20..20, z -20..20 at y = 50, seen from the origin: in front of its plane everything is
// visible; behind it, outside any of the four beam sides is visible and inside all of them hidden.
void AddOccluder(CBeamTree& tree) {
    const uint32_t leaf = tree.nodes.Count() - 1;
    const float facing[4] = {0, -1, 0, 50};
    const uint32_t occluder = tree.AddNode(facing);
    tree.nodes[leaf].front = occluder;
    const float s = 1.0f / std::sqrt(50.0f * 50.0f + 20.0f * 20.0f);
    const float sides[4][4] = {
        {50 * s, -20 * s, 0, 0}, {-50 * s, -20 * s, 0, 0}, {0, -20 * s, 50 * s, 0}, {0, -20 * s, -50 * s, 0}};
    uint32_t previous = occluder;
    for (int i = 0; i < 4; ++i) {
        const uint32_t node = tree.AddNode(sides[i]);
        tree.nodes[previous].back = node;
        previous = node;
    }
}

TEST(BeamTree, TheViewPyramidClassifiesInsideOutsideAndCrossing) {
    CBeamTree tree;
    ViewTree(tree, {10, 20, 5});
    ASSERT_EQ(tree.nodes.Count(), 4u);
    EXPECT_EQ(tree.nodes[0].front, 1u);
    EXPECT_EQ(tree.nodes[2].front, 3u);
    EXPECT_EQ(tree.nodes[3].front, 0u);
    EXPECT_EQ(tree.eye.y, 20.0f);
    const struct {
        const char* name;
        BoundingBox box;
        int result;
        uint32_t node;
    } cases[] = {
        {"inside", Around(10, 70, 5, 1), CBeamTree::kVisible, 99},
        {"beyond the left side", Around(-90, 70, 5, 1), CBeamTree::kHidden, 99},
        {"below the bottom side", Around(10, 70, -95, 1), CBeamTree::kHidden, 99},
        {"behind the eye", Around(10, -30, 5, 1), CBeamTree::kHidden, 99},
        {"crossing the right side", Around(60, 70, 5, 5), CBeamTree::kStraddling, 2},
        {"crossing the top side", Around(10, 70, 55, 5), CBeamTree::kStraddling, 1},
    };
    for (const auto& c : cases) {
        uint32_t node = 99;
        EXPECT_EQ(tree.ClassifyBox(0, c.box, &node), c.result) << c.name;
        EXPECT_EQ(node, c.node) << c.name;
        EXPECT_EQ(tree.TestBoxVisible(c.box), c.result != CBeamTree::kHidden) << c.name;
    }
}

TEST(BeamTree, PlanesThroughPointsAndTheirDegenerateCase) {
    CBeamTree tree;
    const uint32_t a = tree.AddPlaneThroughPoints({1, 0, 0}, {0, 1, 0}, {0, 0, 0});
    EXPECT_EQ(tree.nodes[a].plane[2], 1.0f);
    const uint32_t b = tree.AddPlaneThroughPoints({2, 2, 2}, {3, 3, 3}, {1, 1, 1});
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(tree.nodes[b].plane[0], 1.0f);
    EXPECT_EQ(tree.nodes[b].plane[1], 0.0f);
    EXPECT_EQ(tree.nodes[b].plane[2], 0.0f);
    EXPECT_EQ(tree.nodes[b].plane[3], -1.0f);
    EXPECT_EQ(tree.nodes[b].front, 0u);
    EXPECT_EQ(tree.nodes[b].back, 0u);
}

TEST(BeamTree, FaceVisibilityLooksOnlyAtFacesTowardTheEye) {
    // Everything in front of x = 15 is visible, everything behind it hidden.
    CBeamTree tree;
    const float split[4] = {1, 0, 0, -15};
    tree.AddNode(split);
    tree.eye = {0, 0, 0};
    // The only face looking at the eye is x = 10, which is hidden; the volume still reaches x > 15.
    const BoundingBox box = {{10, -1, -1}, {20, 1, 1}};
    EXPECT_TRUE(tree.TestBoxVisible(box));
    EXPECT_FALSE(tree.TestBoxFacesVisible(box));
    const BoundingBox seen = {{16, -1, -1}, {20, 1, 1}};
    EXPECT_TRUE(tree.TestBoxFacesVisible(seen));

    // A box holding the eye passes even when all is hidden.
    CBeamTree dark;
    const float nothing[4] = {0, 0, 0, -1};
    dark.AddNode(nothing);
    dark.eye = {0, 0, 0};
    const BoundingBox around = Around(0, 0, 0, 1);
    EXPECT_FALSE(dark.TestBoxVisible(around));
    EXPECT_TRUE(dark.TestBoxFacesVisible(around));
    EXPECT_FALSE(dark.TestBoxFacesVisible(Around(5, 0, 0, 1)));
}

TEST(BeamTree, BoxVisibilityGoesDeeperThanTheInPlaceStack) {
    // A front chain of planes that every box straddles; the last node decides.
    for (uint32_t depth : {10u, 511u, 512u, 513u, 3000u}) {
        for (bool lastVisible : {false, true}) {
            CBeamTree tree;
            const float through[4] = {1, 0, 0, 0};
            for (uint32_t i = 0; i < depth; ++i) {
                tree.AddNode(through);
                if (i > 0) {
                    tree.nodes[i - 1].front = i;
                }
            }
            // The last plane has the box behind it (hidden) or straddling it (its front is visible).
            const float last[4] = {1, 0, 0, lastVisible ? 0.0f : -10.0f};
            for (int k = 0; k < 4; ++k) {
                tree.nodes[depth - 1].plane[k] = last[k];
            }
            EXPECT_EQ(tree.TestBoxVisible(Around(0, 0, 0, 1)), lastVisible) << depth;
        }
    }
}

TEST(BeamTree, APolygonTooLargeToSplitCountsAsVisible) {
    CBeamTree tree;
    const float hideAll[4] = {-1, 0, 0, 9.5f};
    tree.AddNode(hideAll);
    PortalPolygon round;
    round.count = 16;
    for (int i = 0; i < 16; ++i) {
        const float a = float(i) * 6.2831853f / 16.0f;
        round.points[i] = {10.0f * std::cos(a), 10.0f * std::sin(a), 0};
    }
    EXPECT_TRUE(tree.TestPolygonVisible(0, round));
    round.count = 3;
    round.points[0] = {12, 0, 0};
    round.points[1] = {12, 1, 0};
    round.points[2] = {12, 0, 1};
    EXPECT_FALSE(tree.TestPolygonVisible(0, round)) << "wholly behind, no back child: hidden";
}

TEST(BeamTree, TheSweptFrustumChainsItsSilhouettePlanes) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float shadow[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};

    // Along +z only the far face faces the sun: four sides around it.
    CBeamTree tree;
    tree.BuildSweptFrustum(identity, identity, shadow, {0, 0, 1}, 0.0f, 1.0f);
    ASSERT_EQ(tree.nodes.Count(), 4u);
    EXPECT_EQ(tree.eye.z, 10000.0f);
    EXPECT_EQ(tree.direction.z, 1.0f);

    // Tilted a hair toward +x the right face joins: of the six outline edges the two along z are parallel to
    // the sun and add nothing, and the chain runs on through the four others.
    tree.Clear();
    const float e = 0.01f;
    const float length = std::sqrt(1.0f + e * e);
    tree.BuildSweptFrustum(identity, identity, shadow, {e / length, 0, 1 / length}, 0.0f, 1.0f);
    ASSERT_EQ(tree.nodes.Count(), 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tree.nodes[i].front, i + 1) << i;
        EXPECT_EQ(tree.nodes[i].back, 0u) << i;
    }
    EXPECT_EQ(tree.nodes[3].front, 0u);

    // With a camera's matrices the swept volume holds the frustum and what lies sunward of it.
    float viewProjection[16], inverse[16];
    SceneTestCamera::ViewProjection({0, 0, 0}, viewProjection, inverse);
    const Vec3 suns[] = {{0.0f, 0.6f, 0.8f}, {0.3f, -0.4f, 0.866f}, {-0.8f, 0.0f, 0.6f}};
    for (const Vec3& sun : suns) {
        tree.Clear();
        tree.BuildSweptFrustum(inverse, viewProjection, shadow, sun, 1.0f, 50.0f);
        EXPECT_GE(tree.nodes.Count(), 4u);
        EXPECT_EQ(tree.ClassifyBox(0, Around(0, 20, 0, 1), nullptr), CBeamTree::kVisible) << sun.x;
        EXPECT_EQ(tree.ClassifyBox(0, Around(sun.x * 300, 20 + sun.y * 300, sun.z * 300, 1), nullptr),
                  CBeamTree::kVisible)
            << sun.x;
        EXPECT_EQ(tree.ClassifyBox(0, Around(0, 20, -300, 1), nullptr), CBeamTree::kHidden) << sun.x;
    }

    // No outline (no plane faces the sun): the shadow matrix's side planes 2 to 5, negated and normalised.
    tree.Clear();
    tree.BuildSweptFrustum(identity, identity, shadow, {0, 0, 0}, 0.0f, 1.0f);
    ASSERT_EQ(tree.nodes.Count(), 4u);
    const float expected[4][4] = {{1, 0, 0, 2}, {-1, 0, 0, 2}, {0, 1, 0, 4}, {0, -1, 0, 4}};
    for (uint32_t i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(tree.nodes[i].plane[k], expected[i][k], 1e-6f) << i << " " << k;
        }
        EXPECT_EQ(tree.nodes[i].front, i < 3 ? i + 1 : 0u) << i;
    }
}

TEST(BeamTree, TheOctreeBeamQueryMatchesTestingEveryBox) {
    CBeamTree tree;
    ViewTree(tree);
    AddOccluder(tree);
    ASSERT_FALSE(tree.TestBoxVisible(Around(0, 80, 0, 5))) << "behind the occluder";
    ASSERT_TRUE(tree.TestBoxVisible(Around(0, 30, 0, 5))) << "in front of it";
    ASSERT_TRUE(tree.TestBoxVisible(Around(120, 200, 0, 5))) << "beside its beam";

    COctree octree;
    octree.Init(12);
    CrtSRand(11);
    std::vector<uint16_t> ids;
    for (int i = 0; i < 3000; ++i) {
        const float x = float(CrtRand() % 2000) - 1000.0f;
        const float y = float(CrtRand() % 2000) - 1000.0f;
        const float z = float(CrtRand() % 500) - 250.0f;
        const float r = 0.5f + float(CrtRand() % 40);
        BoundingBox box = Around(x, y, z, r);
        // Inside the root, where every entry lies within its cell.
        box.min = {std::fmax(box.min.x, -1024.0f), std::fmax(box.min.y, -1024.0f), std::fmax(box.min.z, -256.0f)};
        box.max = {std::fmin(box.max.x, 1024.0f), std::fmin(box.max.y, 1024.0f), std::fmin(box.max.z, 256.0f)};
        ids.push_back(octree.Add(reinterpret_cast<void*>(uintptr_t(i + 1)), 0, false, box));
    }
    std::set<uint16_t> expected;
    for (uint16_t id : ids) {
        if (tree.TestBoxVisible(octree.entries[id].bounds)) {
            expected.insert(id);
        }
    }
    ASSERT_GT(expected.size(), 10u);
    ASSERT_LT(expected.size(), ids.size());

    TBitSet visible;
    OctreeIdList out;
    octree.QueryBeamTree(visible, tree, out, true, false);
    EXPECT_EQ(std::set<uint16_t>(out.begin(), out.end()), expected);
    EXPECT_EQ(out.Count(), expected.size());
    for (uint16_t id : ids) {
        EXPECT_EQ(visible.TestBit(id), expected.count(id) == 1) << id;
    }

    // Untested entries of straddling cells come back too: a superset.
    OctreeIdList loose;
    octree.QueryBeamTree(visible, tree, loose, false, false);
    const std::set<uint16_t> looseSet(loose.begin(), loose.end());
    for (uint16_t id : expected) {
        EXPECT_EQ(looseSet.count(id), 1u) << id;
    }
}

}  // namespace BeamTreeTestLocal
