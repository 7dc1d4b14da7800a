// The group filter, list children (enabled flags and filter informations), rays and hull triangles.
#include "PhysKitFixture.h"

#include <cmath>

namespace PhysKitQueryTestLocal {

using PhysKitFixtureLocal::PhysKitTest;
using namespace physkit;

TEST(PhysKitGroupFilter, LayerTableAndSystemGroupRule) {
    GroupFilter* filter = new GroupFilter();
    // The masks hold bits 1 to 31, so all pairs among those layers are switched off while layer 0
    // still meets everything.
    filter->DisableCollisionsUsingBitfield(0xFFFFFFFEu, 0xFFFFFFFEu);
    filter->EnableCollisionsBetween(3, 7);
    // The arguments of CalcFilterInfo are layer, system group, own sub-system and the sub-system
    // not to meet. Within group 5, (1, 2) against (2, 0) is refused because the first names the
    // other's 2, while (1, 3) is let through. With both left at 0, each names the other's 0, so
    // the pair is refused although layers 3 and 7 are enabled.
    struct Case {
        uint32_t a, b;
        bool collide;
    } cases[] = {
        {GroupFilter::CalcFilterInfo(0), GroupFilter::CalcFilterInfo(9), true},
        {GroupFilter::CalcFilterInfo(3), GroupFilter::CalcFilterInfo(7), true},
        {GroupFilter::CalcFilterInfo(7), GroupFilter::CalcFilterInfo(3), true},
        {GroupFilter::CalcFilterInfo(3), GroupFilter::CalcFilterInfo(3), false},
        // One non-zero system group: the sub-system fields decide, the layers are not asked.
        {GroupFilter::CalcFilterInfo(3, 5, 1, 2), GroupFilter::CalcFilterInfo(7, 5, 2, 0), false},
        {GroupFilter::CalcFilterInfo(3, 5, 1, 3), GroupFilter::CalcFilterInfo(7, 5, 2, 0), true},
        {GroupFilter::CalcFilterInfo(3, 5, 1, 3), GroupFilter::CalcFilterInfo(3, 5, 2, 0), true},
        {GroupFilter::CalcFilterInfo(3, 5), GroupFilter::CalcFilterInfo(7, 5), false},
        // Different groups: the layers decide.
        {GroupFilter::CalcFilterInfo(3, 5), GroupFilter::CalcFilterInfo(7, 6), true},
        {GroupFilter::CalcFilterInfo(3, 5), GroupFilter::CalcFilterInfo(4, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter->IsCollisionEnabled(c.a, c.b), c.collide) << std::hex << c.a << " " << c.b;
    }
    // Layer 3 was given layer 7 and never lost layer 0, which the masks spared.
    EXPECT_EQ(filter->GetLayerBits(3), (1u << 7) | 1u);
    // Groups count up from 1, because 0 means that a body has no group.
    EXPECT_EQ(filter->GetNewSystemGroup(), 1);
    EXPECT_EQ(filter->GetNewSystemGroup(), 2);
    // The next group handed out is one above the value set here.
    filter->SetNextFreeSystemGroup(0);
    EXPECT_EQ(filter->GetNewSystemGroup(), 1);
    filter->RemoveReference();
}

// A list of two unit boxes side by side (x -1 and x +1), as a fixed body at the origin.
Shape* MakeTwoBoxList() {
    Shape* left = CreateTransformShape(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f),
                                       Transform{Quaternion{}, Vector4{-1.0f, 0.0f, 0.0f, 0.0f}});
    Shape* right = CreateTransformShape(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f),
                                        Transform{Quaternion{}, Vector4{1.0f, 0.0f, 0.0f, 0.0f}});
    // The boxes were created inside the calls above, so their creation references are reached
    // through the transforms. Once these are dropped, the transforms alone keep the boxes.
    left->GetContainedShape()->RemoveReference();
    right->GetContainedShape()->RemoveReference();
    // The order gives the keys the tests use: child 0 is the left box and child 1 the right one.
    // The list holds its own references, so the two released below do not free them.
    Shape* children[2] = {left, right};
    Shape* list = CreateListShape(children, 2);
    left->RemoveReference();
    right->RemoveReference();
    return list;
}

TEST_F(PhysKitTest, ListChildrenDisabledOrFilteredAreNeverMet) {
    GroupFilter* filter = new GroupFilter();
    filter->DisableCollisionsUsingBitfield(0xFFFFFFFEu, 0xFFFFFFFEu);
    filter->EnableCollisionsBetween(1, 2);
    world->SetCollisionFilter(filter);
    filter->RemoveReference();

    Shape* list = MakeTwoBoxList();
    list->SetChildFilterInfo(0, GroupFilter::CalcFilterInfo(2));
    list->SetChildFilterInfo(1, GroupFilter::CalcFilterInfo(2));
    // Add gives away one reference, and the test goes on changing the list afterwards, so it keeps
    // one of its own.
    list->AddReference();
    Add(list, {0.0f, 0.0f, 0.0f}, MOTION_FIXED, GroupFilter::CalcFilterInfo(2));
    // Spheres are in layer 1 and the list in layer 2, the one pair enabled above. The spheres
    // therefore ignore each other, and only the children's settings decide whether they land.
    Body* onLeft = Add(CreateSphereShape(0.25f), {-1.0f, 0.0f, 2.0f}, MOTION_DYNAMIC, GroupFilter::CalcFilterInfo(1));
    Body* onRight = Add(CreateSphereShape(0.25f), {1.0f, 0.0f, 2.0f}, MOTION_DYNAMIC, GroupFilter::CalcFilterInfo(1));
    list->SetChildEnabled(0, false);                              // the left box is gone
    list->SetChildFilterInfo(1, GroupFilter::CalcFilterInfo(4));  // the right box meets nothing of layer 1
    Run(60);
    // A sphere that met a box would rest at 0.5 + 0.25 = 0.75, so a height below -1 means it went
    // straight through.
    EXPECT_LT(onLeft->GetPosition().z, -1.0f) << "a disabled child was met";
    EXPECT_LT(onRight->GetPosition().z, -1.0f) << "a filtered child was met";

    // Both back: a new pair of spheres lands on them.
    list->SetChildEnabled(0, true);
    list->SetChildFilterInfo(1, GroupFilter::CalcFilterInfo(2));
    EXPECT_TRUE(list->IsChildEnabled(0));
    // New spheres are needed, since the first two are already below the boxes.
    Body* again[2] = {
        Add(CreateSphereShape(0.25f), {-1.0f, 0.0f, 2.0f}, MOTION_DYNAMIC, GroupFilter::CalcFilterInfo(1)),
        Add(CreateSphereShape(0.25f), {1.0f, 0.0f, 2.0f}, MOTION_DYNAMIC, GroupFilter::CalcFilterInfo(1))};
    Run(90);
    for (Body* sphere : again) {
        // Box top 0.5 plus radius 0.25.
        EXPECT_NEAR(sphere->GetPosition().z, 0.75f, 0.02f);
    }
    // Gives back the reference taken before Add; the fixture's block count would show it if it
    // were forgotten.
    list->RemoveReference();
}

TEST_F(PhysKitTest, ClosestAndAllHitRays) {
    GroupFilter* filter = new GroupFilter();
    world->SetCollisionFilter(filter);
    filter->RemoveReference();
    Body* near = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 2.0f}, MOTION_FIXED);
    Body* far = Add(CreateSphereShape(1.0f), {0.0f, 0.0f, 6.0f}, MOTION_DYNAMIC);
    world->SetGravity({0.0f, 0.0f, 0.0f});

    RayInput ray;
    ray.from = {0.0f, 0.0f, 0.0f};
    ray.to = {0.0f, 0.0f, 10.0f};
    RayHit hit;
    ASSERT_TRUE(world->CastRay(ray, hit));
    EXPECT_EQ(hit.body, near);
    // The box's lower face is at 2 - 0.5 = 1.5, and the ray is 10 long.
    EXPECT_NEAR(hit.fraction, 0.15f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
    // A plain box has no children, so there is no key to report.
    EXPECT_EQ(hit.shapeKeys[0], kInvalidShapeKey);

    std::vector<RayHit> all;
    world->CastRayAll(ray, all);
    ASSERT_EQ(all.size(), 2u);
    // The order of the hits is not assumed, so the sphere is looked up by its body. Its lowest
    // point is at 6 - 1 = 5, halfway along the ray.
    const RayHit& sphereHit = all[0].body == far ? all[0] : all[1];
    EXPECT_EQ(sphereHit.body, far);
    EXPECT_NEAR(sphereHit.fraction, 0.5f, 1e-3f);

    // This ray runs along x at z 0, below both bodies. The hit and the vector still hold the
    // earlier results, so the calls must clear them when they find nothing.
    ray.to = {5.0f, 0.0f, 0.0f};
    EXPECT_FALSE(world->CastRay(ray, hit));
    EXPECT_FALSE(hit.HasHit());
    world->CastRayAll(ray, all);
    EXPECT_TRUE(all.empty());
}

// A ray filter that sees the ray's information as a mask of layers.
class MaskRayFilter : public GroupFilter {
public:
    // Information 0 is seen by every ray. Otherwise the low five bits pick one bit of the mask:
    // layer 3 needs 0x8 and layer 4 needs 0x10. The & 31 also keeps the shift within 32 bits.
    bool IsRayCollidableEnabled(uint32_t rayInfo, uint32_t info) const override {
        return info == 0 || ((1u << (info & 31)) & rayInfo) != 0;
    }
    // Puts the same question for one child, using the child's own information in place of the
    // body's.
    bool IsRayShapeChildEnabled(uint32_t rayInfo, const Shape& collection, int key) const override {
        return IsRayCollidableEnabled(rayInfo, collection.GetChildFilterInfo(key));
    }
};

TEST_F(PhysKitTest, RaysWalkListChildrenWithKeysAndOverriddenRules) {
    MaskRayFilter* filter = new MaskRayFilter();
    world->SetCollisionFilter(filter);
    filter->RemoveReference();
    Shape* list = MakeTwoBoxList();
    list->SetChildFilterInfo(0, 3);
    list->SetChildFilterInfo(1, 4);
    Shape* tree = CreateTreeShape(list);
    // The tree keeps the list alive and the body keeps the tree, so both pointers stay usable
    // until the end of the test.
    list->RemoveReference();
    Body* body = Add(tree, {0.0f, 0.0f, 0.0f}, MOTION_FIXED, 3);

    // The body is in layer 3, the left box in layer 3 and the right box in layer 4. Mask 0x8
    // passes the body but not the right box, so x = 1 misses until 0x18 adds layer 4. With the
    // collection filter off, the children are not asked and 0x8 is enough.
    struct Case {
        float x;
        uint32_t mask;
        bool enableFilter;
        int32_t key;  // -2: no hit
    } cases[] = {
        {-1.0f, 0x8, true, 0}, {1.0f, 0x8, true, -2},   {1.0f, 0x18, true, 1},
        {1.0f, 0x8, false, 1}, {-1.0f, 0x10, true, -2},  // the body's own layer 3 is not in 0x10
    };
    for (const Case& c : cases) {
        RayInput ray;
        ray.from = {c.x, 0.0f, 5.0f};
        ray.to = {c.x, 0.0f, -5.0f};
        ray.filterInfo = c.mask;
        ray.enableShapeCollectionFilter = c.enableFilter;
        RayHit hit;
        const bool found = world->CastRay(ray, hit);
        ASSERT_EQ(found, c.key != -2) << c.x << " mask " << c.mask;
        if (found) {
            EXPECT_EQ(hit.body, body);
            // The ray comes down from 5 and meets the top at 0.5, which is 4.5 of its 10 units.
            EXPECT_NEAR(hit.fraction, 0.45f, 1e-4f);
            EXPECT_NEAR(hit.normal.z, 1.0f, 1e-4f);
            // Tree and list each give the child index; the transform below repeats its (absent) child key.
            EXPECT_EQ(hit.shapeKeys[0], c.key);
            EXPECT_EQ(hit.shapeKeys[1], c.key);
            EXPECT_EQ(hit.shapeKeys[2], kInvalidShapeKey);
        }
    }
    list->SetChildEnabled(0, false);
    RayInput ray;
    ray.from = {-1.0f, 0.0f, 5.0f};
    ray.to = {-1.0f, 0.0f, -5.0f};
    // A mask with all bits set passes the filter everywhere, so only the disabled flag can cause
    // the miss.
    ray.filterInfo = 0xFFFFFFFFu;
    RayHit hit;
    EXPECT_FALSE(world->CastRay(ray, hit));
    // A disabled child still counts and keeps its index. The tree reads the flag from the list,
    // although it was built before the flag changed.
    EXPECT_EQ(tree->GetChildCount(), 2);
    EXPECT_FALSE(tree->IsChildEnabled(0));
}

TEST_F(PhysKitTest, ConvexVerticesHullTrianglesFaceOutwards) {
    Vector4 cube[8];
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs of x, y and z: i = 5 gives (1, -1, 1).
        cube[i] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 0.0f};
    }
    Shape* hull = CreateConvexVerticesShape(cube, 8, 0.0f);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->GetType(), SHAPE_CONVEX_VERTICES);
    // Six square faces of two triangles each.
    ASSERT_EQ(hull->GetHullTriangleCount(), 12);
    for (int t = 0; t < 12; ++t) {
        Vector4 p[3];
        hull->GetHullTriangle(t, p);
        const float ux = p[1].x - p[0].x, uy = p[1].y - p[0].y, uz = p[1].z - p[0].z;
        const float vx = p[2].x - p[0].x, vy = p[2].y - p[0].y, vz = p[2].z - p[0].z;
        // The cross product of two edges is the triangle's normal, and its direction follows from
        // the order of the corners. The cube is centred on the origin, so the sum of the corners
        // points away from the inside, and a positive dot product means the normal does too.
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const float outward =
            nx * (p[0].x + p[1].x + p[2].x) + ny * (p[0].y + p[1].y + p[2].y) + nz * (p[0].z + p[1].z + p[2].z);
        EXPECT_GT(outward, 0.0f) << "triangle " << t;
    }
    // Four points in one plane enclose no volume, and three points can't form a solid at all, so
    // both requests give null.
    const Vector4 flat[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    EXPECT_EQ(CreateConvexVerticesShape(flat, 4, 0.0f), nullptr);
    EXPECT_EQ(CreateConvexVerticesShape(cube, 3, 0.0f), nullptr);
    hull->RemoveReference();
}

TEST_F(PhysKitTest, ShapeTypesAndInvalidRequests) {
    // The rows are used by index further down: 0 sphere, 1 cylinder, 2 box, 3 capsule. Each holds
    // a creation reference until the loop near the end.
    struct Case {
        Shape* shape;
        ShapeType type;
    } cases[] = {
        {CreateSphereShape(1.0f), SHAPE_SPHERE},
        {CreateCylinderShape({0, 0, 0, 0}, {0, 0, 2, 0}, 0.5f), SHAPE_CYLINDER},
        {CreateBoxShape({1, 1, 1, 0}, 0.05f), SHAPE_BOX},
        {CreateCapsuleShape({0, 0, 0.5f, 0}, {0, 0, 1.5f, 0}, 0.5f), SHAPE_CAPSULE},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.shape, nullptr);
        EXPECT_EQ(c.shape->GetType(), c.type);
    }
    Vector4 min, max;
    cases[1].shape->GetAabb(Transform{}, min, max);
    // The cylinder runs from z 0 to 2; the tolerance leaves room for a small margin around it.
    EXPECT_NEAR(min.z, 0.0f, 0.06f);
    EXPECT_NEAR(max.z, 2.0f, 0.06f);
    cases[2].shape->GetAabb(Transform{}, min, max);
    EXPECT_NEAR(max.x, 1.05f, 0.01f) << "a box's convex radius lies outside its half extents";
    // The capsule's surface: its top at 2 and its side at 0.5 from the axis.
    cases[3].shape->AddReference();
    // Add uses up the extra reference taken above, so the loop can still release the capsule like
    // the others.
    Add(cases[3].shape, {0, 0, 0, 0}, MOTION_FIXED);
    RayInput ray;
    ray.from = {0, 0, 5, 0};
    ray.to = {0, 0, -5, 0};
    RayHit hit;
    ASSERT_TRUE(world->CastRay(ray, hit));
    // Turns the fraction back into a height: the top is the upper end at 1.5 plus the radius 0.5,
    // so the fraction is 0.3.
    EXPECT_NEAR(5.0f - 10.0f * hit.fraction, 2.0f, 1e-3f);
    ray.from = {3, 0, 1, 0};
    ray.to = {-3, 0, 1, 0};
    ASSERT_TRUE(world->CastRay(ray, hit));
    EXPECT_NEAR(3.0f - 6.0f * hit.fraction, 0.5f, 1e-3f);
    Shape* transform = CreateTransformShape(cases[0].shape, Transform{Quaternion{}, Vector4{0, 0, 3, 0}});
    EXPECT_EQ(transform->GetType(), SHAPE_TRANSFORM);
    // A tree is built over a shape with children such as a list; for a single transform it gives
    // null, and the transform stays the caller's to release.
    EXPECT_EQ(CreateTreeShape(transform), nullptr);
    transform->RemoveReference();
    for (const Case& c : cases) {
        c.shape->RemoveReference();
    }
    // Requests without any size or content are answered with null: a zero radius, a zero half
    // extent, an empty list, and a body without a shape.
    EXPECT_EQ(CreateSphereShape(0.0f), nullptr);
    EXPECT_EQ(CreateBoxShape({1, 0, 1, 0}), nullptr);
    EXPECT_EQ(CreateListShape(nullptr, 0), nullptr);
    BodyCinfo noShape;
    EXPECT_EQ(Body::Create(noShape), nullptr);
}

}  // namespace PhysKitQueryTestLocal

namespace PhysKitQueryTestMeshLocal {

using PhysKitFixtureLocal::PhysKitTest;
using namespace physkit;

// Two sub-parts of two triangles each: a 2x2 square at z 0 over x in [-2, 0], and one over x in [0, 2].
Shape* MakeTwoPartMesh() {
    // The arrays are static, so they outlive the shape whether or not the mesh copies them.
    static const Vector4 left[4] = {{-2, -1, 0, 0}, {0, -1, 0, 0}, {0, 1, 0, 0}, {-2, 1, 0, 0}};
    static const Vector4 right[4] = {{0, -1, 0, 0}, {2, -1, 0, 0}, {2, 1, 0, 0}, {0, 1, 0, 0}};
    // Both squares use this list, split along the diagonal from corner 0 to corner 2: triangle 0
    // is (0, 1, 2) and triangle 1 is (0, 2, 3).
    static const int32_t square[6] = {0, 1, 2, 0, 2, 3};
    MeshSubPart parts[2];
    parts[0] = MeshSubPart{left, 4, square, 2, 7};
    parts[1] = MeshSubPart{right, 4, square, 2, 9};
    return CreateMeshShape(parts, 2);
}

TEST_F(PhysKitTest, MeshHitsGiveSubPartAndTriangleKeysThroughListsAndTransforms) {
    Shape* mesh = MakeTwoPartMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetType(), SHAPE_MESH);
    EXPECT_EQ(mesh->GetSubPartMaterialId(1), 9);
    // There are two sub-parts, so index 2 is past the end and answers -1.
    EXPECT_EQ(mesh->GetSubPartMaterialId(2), -1);
    Shape* placed = CreateTransformShape(mesh, Transform{Quaternion{}, Vector4{0, 0, 1, 0}});
    // The same mesh is in the list twice, as child 0 at z 0 and inside a transform as child 1 at z
    // 1.
    Shape* children[2] = {mesh, placed};
    Shape* list = CreateListShape(children, 2);
    placed->RemoveReference();
    mesh->RemoveReference();
    Body* body = Add(list, {10.0f, 0.0f, 0.0f}, MOTION_FIXED);

    RayInput ray;
    // In the body's frame the point is (1.2, 0.6). The diagonal is at y 0.2 there, so the point
    // lies above it, in triangle 1.
    ray.from = {11.2f, 0.6f, 5.0f};  // over the right square's second triangle (0, 2, 3)
    ray.to = {11.2f, 0.6f, -5.0f};
    RayHit hit;
    ASSERT_TRUE(world->CastRay(ray, hit));
    EXPECT_EQ(hit.body, body);
    EXPECT_NEAR(hit.fraction, 0.4f, 1e-4f) << "the raised copy is hit first";
    EXPECT_EQ(hit.shapeKeys[0], 1);
    // A mesh key holds the sub-part in the upper 16 bits and the triangle in the lower ones:
    // sub-part 1, triangle 1 is 65537.
    const int32_t key = (1 << 16) | 1;
    EXPECT_EQ(hit.shapeKeys[1], key) << "a transform gives its child's key";
    EXPECT_EQ(hit.shapeKeys[2], key);
    EXPECT_EQ(hit.shapeKeys[3], kInvalidShapeKey);
    // The hit names the innermost shape, not the list or the transform around it.
    EXPECT_EQ(hit.shape, mesh);

    std::vector<RayHit> all;
    world->CastRayAll(ray, all);
    ASSERT_EQ(all.size(), 2u);
    const RayHit& low = all[0].fraction > all[1].fraction ? all[0] : all[1];
    EXPECT_NEAR(low.fraction, 0.5f, 1e-4f);
    EXPECT_EQ(low.shapeKeys[0], 0);
    // The lower copy hangs directly in the list, so its triangle key comes one place earlier than
    // for the copy inside the transform.
    EXPECT_EQ(low.shapeKeys[1], key);

    // Three vertices allow indices 0 to 2, so the 5 must make the whole mesh fail.
    const int32_t bad[3] = {0, 1, 5};
    const Vector4 points[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    MeshSubPart broken{points, 3, bad, 1, 0};
    EXPECT_EQ(CreateMeshShape(&broken, 1), nullptr) << "an index past the vertices";
}

TEST_F(PhysKitTest, PhantomsAreFoundByRaysAndPushNothing) {
    AddFloor();
    Shape* box = CreateBoxShape({1.0f, 1.0f, 1.0f}, 0.0f);
    Phantom* phantom = Phantom::Create(box, Transform{Quaternion{}, Vector4{0, 0, 2, 0}}, 19);
    box->RemoveReference();
    int owner = 0;
    phantom->SetUserData(&owner);
    ASSERT_TRUE(world->AddPhantom(phantom));
    // A phantom already in the world is refused a second time.
    EXPECT_FALSE(world->AddPhantom(phantom));
    Body* ball = Add(CreateSphereShape(0.25f), {0.0f, 0.0f, 5.0f}, MOTION_DYNAMIC);
    Run(90);
    // The phantom fills z 1 to 3 below the ball. Had it pushed, the ball would not have reached
    // the floor, where it rests at its radius.
    EXPECT_NEAR(ball->GetPosition().z, 0.25f, 0.02f) << "the ball fell through the phantom";

    RayInput ray;
    // At x 0.5 the ray passes beside the ball, which has radius 0.25.
    ray.from = {0.5f, 0.0f, 10.0f};
    ray.to = {0.5f, 0.0f, -10.0f};
    RayHit hit;
    ASSERT_TRUE(world->CastRay(ray, hit));
    EXPECT_EQ(hit.phantom, phantom);
    EXPECT_EQ(hit.body, nullptr);
    // The phantom's top is at 3, so the ray has gone 7 of its 20 units.
    EXPECT_NEAR(hit.fraction, 0.35f, 1e-4f);
    EXPECT_EQ(hit.phantom->GetUserData(), &owner);
    EXPECT_TRUE(world->RemovePhantom(phantom));
    EXPECT_EQ(world->GetPhantomCount(), 0);
    // The test still owns the creation reference after the world lets go of the phantom.
    phantom->RemoveReference();
}

// A long list (one whose children a ray finds by their boxes): a row of eight unit boxes along x, two apart,
// on a body away from the origin, so the ray is taken into the list's frame.
TEST_F(PhysKitTest, RaysFindTheChildrenOfALongListByTheirBoxes) {
    constexpr int kCount = 8;
    Shape* children[kCount];
    for (int i = 0; i < kCount; ++i) {
        children[i] = CreateTransformShape(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f),
                                           Transform{Quaternion{}, Vector4{2.0f * float(i), 0.0f, 0.0f, 0.0f}});
        children[i]->GetContainedShape()->RemoveReference();
    }
    Shape* list = CreateListShape(children, kCount);
    for (Shape* child : children) {
        child->RemoveReference();
    }
    Shape* tree = CreateTreeShape(list);
    // The tree keeps the list alive, so the test can still switch off a child through this
    // pointer.
    list->RemoveReference();
    const Vector4 at{10.0f, 5.0f, 0.0f, 0.0f};
    Body* body = Add(tree, at, MOTION_FIXED);

    // Straight down onto each box, and between two boxes.
    for (int i = 0; i < kCount; ++i) {
        RayInput ray;
        // The ray is moved by the body's position, as the boxes are given in the list's frame: box
        // 3 stands at x 10 + 6 = 16 in the world.
        ray.from = {at.x + 2.0f * float(i), at.y, 5.0f};
        ray.to = {at.x + 2.0f * float(i), at.y, -5.0f};
        RayHit hit;
        ASSERT_TRUE(world->CastRay(ray, hit)) << i;
        EXPECT_EQ(hit.body, body);
        EXPECT_EQ(hit.shapeKeys[0], i);
        EXPECT_NEAR(hit.fraction, 0.45f, 1e-4f);
        // One unit further is midway between two boxes, half a unit from either. For the last box
        // it is past the end of the row.
        ray.from.x = ray.to.x = at.x + 2.0f * float(i) + 1.0f;
        EXPECT_FALSE(world->CastRay(ray, hit)) << i;
    }

    // Along the row: the nearest box, every box in key order, and none that is disabled.
    RayInput along;
    // The ray runs from x 30 down to 5, against the order of the children, so the nearest box is
    // the last one, at x 24.
    along.from = {at.x + 20.0f, at.y, 0.0f};
    along.to = {at.x - 5.0f, at.y, 0.0f};
    RayHit hit;
    ASSERT_TRUE(world->CastRay(along, hit));
    EXPECT_EQ(hit.shapeKeys[0], kCount - 1);
    list->SetChildEnabled(kCount - 1, false);
    ASSERT_TRUE(world->CastRay(along, hit));
    // With box 7 switched off, the ray must pass it and stop at box 6.
    EXPECT_EQ(hit.shapeKeys[0], kCount - 2);
    std::vector<RayHit> all;
    world->CastRayAll(along, all);
    // Seven of the eight boxes are left.
    ASSERT_EQ(all.size(), size_t(kCount - 1));
    for (size_t i = 1; i < all.size(); ++i) {
        // The ray meets the boxes from the highest key down, so rising keys show that the hits
        // come in child order and not by distance.
        EXPECT_LE(all[i - 1].shapeKeys[0], all[i].shapeKeys[0]);
    }
}

}  // namespace PhysKitQueryTestMeshLocal
