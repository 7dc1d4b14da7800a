// The layer constants, the layer table (also in a running world), mask arithmetic and list filter infos.
#include "PhysicsTestKit.h"

#include <cstring>

namespace PhysicsLayersTestLocal {

using PhysicsTestKitLocal::PhysicsKitTest;

// Pins down the collision layers from the exported constants to their effect on moving bodies and
// rays. Constants are masks with one bit for each layer, while a body's filter info carries a
// layer number in its low five bits and a group in its upper half, so much of the checking
// concerns going from one form to the other. The layer table is examined first as plain data and
// then in a running world, where falling spheres show which pairs meet.
TEST(PhysicsLayers, ConstantsInExportOrder) {
    int32_t count = 0;
    const SPhysicsLayerConstant* constants = GetPhysicsLayerConstants(&count);
    ASSERT_EQ(count, 31);
    EXPECT_STREQ(constants[0].name, "EPL_Player0");
    EXPECT_EQ(constants[0].value, 0x100u);
    EXPECT_STREQ(constants[25].name, "EPL_CharacterRagdoll");
    EXPECT_EQ(constants[25].value, 0x40000u);
    EXPECT_STREQ(constants[26].name, "All_HardGeometry");
    EXPECT_EQ(constants[30].value, 0x5005001Eu);
    // Every layer constant is one bit; the 26 layers are distinct.
    uint32_t seen = 0;
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(__builtin_popcount(constants[i].value), 1) << constants[i].name;
        EXPECT_EQ(seen & constants[i].value, 0u) << constants[i].name;
        seen |= constants[i].value;
    }
    EXPECT_EQ(EPL_LevelDynamicRagdoll, 0x40000000u);
    EXPECT_EQ(All_LevelGeometry, 0x54012018u);
}

TEST(PhysicsLayers, MaskArithmetic) {
    // 31 stands for an empty mask as well as for bit 31, so the result alone does not tell the two
    // apart. A mask of several layers yields a single one.
    EXPECT_EQ(GetLayerFromMask(0), 31);
    EXPECT_EQ(GetLayerFromMask(EPL_Ragdolls), 1);
    EXPECT_EQ(GetLayerFromMask(All_HardGeometry), 3);
    EXPECT_EQ(GetLayerFromMask(0x80000000u), 31);
    // Only the low five bits change, from 7 to 19; the 3 in the next five bits and the group 5 in
    // the upper half stay.
    EXPECT_EQ(SetFilterInfoLayer(0x00050000u | (3u << 5) | 7u, 19), 0x00050000u | (3u << 5) | 19u);
}

TEST(PhysicsLayers, TableIsSymmetricWithNinetyFivePairs) {
    CPhysicsCollisionFilter* filter = new CPhysicsCollisionFilter();
    filter->BuildLayerTable();
    int pairs = 0;
    for (int a = 0; a < 32; ++a) {
        EXPECT_TRUE(filter->IsLayerPairEnabled(0, a)) << a;
        for (int b = 0; b < 32; ++b) {
            EXPECT_EQ(filter->IsLayerPairEnabled(a, b), filter->IsLayerPairEnabled(b, a)) << a << " " << b;
            // Counting from b = a takes each unordered pair once, a layer with itself included.
            // Layer 0 is left out because it meets every layer.
            if (a >= 1 && b >= a && filter->IsLayerPairEnabled(a, b)) {
                ++pairs;
            }
        }
    }
    EXPECT_EQ(pairs, 95);
    EXPECT_EQ(filter->GetLayerBits(9), (1u << 0) | (1u << 11));
    EXPECT_EQ(filter->GetLayerBits(2), (1u << 0) | (1u << 7));
    for (int lonely : {4, 6, 13, 15, 16, 23, 24, 26, 29, 31}) {
        EXPECT_EQ(filter->GetLayerBits(lonely), 1u) << lonely;
    }
    filter->RemoveReference();
}

// Drops a small sphere of one layer onto a fixed block of another: it rests when the layers collide.
TEST_F(PhysicsKitTest, LayerTableDecidesWhichBodiesMeet) {
    struct Case {
        int falling, block;
        bool collide;
    } cases[] = {
        {0, 9, true},  {9, 0, true}, {0, 23, true},  {9, 11, true}, {9, 10, false},
        {9, 3, false}, {2, 7, true}, {2, 3, false},  {2, 1, false}, {4, 3, false},
        {4, 4, false}, {3, 8, true}, {19, 30, true}, {21, 8, true}, {21, 10, false},
    };
    std::vector<physkit::Body*> spheres;
    float x = 0.0f;
    for (const Case& c : cases) {
        // The block's top is at z 0, so a sphere of radius 0.25 that is held rests near z 0.25,
        // while one that passes through ends below 0. The sign of z is enough to tell them apart.
        Add(physkit::CreateBoxShape({1.0f, 1.0f, 0.5f}, 0.0f), {x, 0.0f, -0.5f}, physkit::MOTION_FIXED,
            physkit::GroupFilter::CalcFilterInfo(c.block));
        spheres.push_back(Add(physkit::CreateSphereShape(0.25f), {x, 0.0f, 1.0f}, physkit::MOTION_DYNAMIC,
                              physkit::GroupFilter::CalcFilterInfo(c.falling)));
        // Blocks are 2 wide, so a spacing of 4 leaves a gap of 2 and each sphere can meet only its
        // own block.
        x += 4.0f;
    }
    Run(60);
    for (size_t i = 0; i < spheres.size(); ++i) {
        const bool rested = spheres[i]->GetPosition().z > 0.0f;
        EXPECT_EQ(rested, cases[i].collide) << cases[i].falling << " on " << cases[i].block;
    }
}

TEST_F(PhysicsKitTest, RaysTakeAMaskOfLayers) {
    physkit::Body* dynamic = Add(physkit::CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 0.5f},
                                 physkit::MOTION_FIXED, physkit::GroupFilter::CalcFilterInfo(4));
    physkit::Body* plain =
        Add(physkit::CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {5.0f, 0.0f, 0.5f}, physkit::MOTION_FIXED, 0);
    // A ray's filter info is a mask of layers, not a layer number. The body with filter info 0 is
    // found by the static mask and even by an empty one, whereas the body on layer 4 needs its own
    // bit in the mask.
    struct Case {
        float x;
        uint32_t mask;
        physkit::Body* expected;
    } cases[] = {
        {0.0f, EPL_LevelDynamic, dynamic},
        {0.0f, EPL_LevelStatic, nullptr},
        {0.0f, All_HardGeometry, dynamic},
        {5.0f, EPL_LevelStatic, plain},
        {5.0f, 0, plain},
        {0.0f, 0, nullptr},
    };
    for (const Case& c : cases) {
        physkit::RayInput ray;
        ray.from = {c.x, 0.0f, 5.0f};
        ray.to = {c.x, 0.0f, -5.0f};
        ray.filterInfo = c.mask;
        physkit::RayHit hit;
        world->CastRay(ray, hit);
        EXPECT_EQ(hit.body, c.expected) << c.x << " mask " << std::hex << c.mask;
    }
    // The level-dynamic layer meets no body: a sphere dropped on the block falls through it.
    physkit::Body* sphere = Add(physkit::CreateSphereShape(0.25f), {0.0f, 0.0f, 2.0f}, physkit::MOTION_DYNAMIC,
                                physkit::GroupFilter::CalcFilterInfo(5));
    Run(60);
    EXPECT_LT(sphere->GetPosition().z, 0.0f);
}

TEST_F(PhysicsKitTest, ShapeCollectionFilterInfoOnTreesListsAndOthers) {
    physkit::Shape* a = physkit::CreateSphereShape(0.5f);
    physkit::Shape* b = physkit::CreateSphereShape(0.5f);
    physkit::Shape* children[2] = {a, b};
    physkit::Shape* list = physkit::CreateListShape(children, 2);
    // Four fields and a flag are packed here: group 7, bit 15, 5 in bits 10 to 14, 2 in bits 5 to
    // 9 and layer 3. The call replaces group and layer, clears bit 15 and keeps the 5 and the 2.
    list->SetChildFilterInfo(0, (7u << 16) | 0x8000u | (5u << 10) | (2u << 5) | 3u);
    list->SetChildFilterInfo(1, 0);
    SetShapeCollectionFilterInfo(list, 18, 9);
    EXPECT_EQ(list->GetChildFilterInfo(0), (9u << 16) | (5u << 10) | (2u << 5) | 18u);
    EXPECT_EQ(list->GetChildFilterInfo(1), (9u << 16) | 18u);

    // The tree only wraps the list, so the new values have to show up in the list's own children.
    physkit::Shape* tree = physkit::CreateTreeShape(list);
    SetShapeCollectionFilterInfo(tree, 1, 2);
    EXPECT_EQ(list->GetChildFilterInfo(0), (2u << 16) | (5u << 10) | (2u << 5) | 1u);

    SetShapeCollectionFilterInfo(a, 1, 2);  // not a collection: nothing to do
    SetShapeCollectionFilterInfo(nullptr, 1, 2);
    EXPECT_EQ(a->GetChildCount(), 0);
    tree->RemoveReference();
    list->RemoveReference();
    a->RemoveReference();
    b->RemoveReference();
}

}  // namespace PhysicsLayersTestLocal
