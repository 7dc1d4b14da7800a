// The transform hierarchy: composing parents, dirty propagation, id reuse and the changed list.
#include <gtest/gtest.h>

#include <cmath>

#include "core/TransformHierarchy.h"
#include "world/entities/Entity.h"

namespace TransformHierarchyTestLocal {

// Checks parent composition, sibling links, id reuse and the changed list on hierarchies built
// locally in the tests, then two matrix helpers. Callers set local transforms and links on ids;
// UpdateTransform or UpdateAll then turns them into the world matrices read here. Matrices use the
// row-vector layout, with translation in elements 12 to 14, so a position read before an update is
// the old one. Rotations are quaternions with the scalar part first: {1, 0, 0, 0} is no rotation.
Vec3 WorldPosition(const CTransformHierarchy& h, int32_t id) {
    const float* m = h.GetRecord(id).world;
    return Vec3{m[12], m[13], m[14]};
}

TEST(TransformHierarchyTest, ChildComposesWithItsRotatedParent) {
    CTransformHierarchy h;
    const int32_t parent = h.CreateId(nullptr);
    const int32_t child = h.CreateId(nullptr);
    EXPECT_FALSE(h.IsDirty(child));
    const float c = std::cos(float(M_PI) / 4.0f);
    // A quarter turn about Z: the cosine and sine of the 45 degree half angle are equal, so c
    // fills both slots. It carries the child's local +x onto world -y, so (1, 0, 0) lands at (10,
    // -1, 0).
    h.SetLocalTransform(parent, Vec3{10, 0, 0}, Vec4{c, 0, 0, c});
    h.SetLocalTransform(child, Vec3{1, 0, 0}, Vec4{1, 0, 0, 0});
    h.SetParent(child, parent);
    // Only the child is asked for: the dirty parent comes first.
    h.UpdateTransform(child);
    const Vec3 p = WorldPosition(h, child);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, -1.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_FALSE(h.IsDirty(parent));
    // The inverse takes the world point back to the origin.
    const float* inv = h.GetRecord(child).inverseWorld;
    // Row vector times matrix, with an implied w of 1; inv[12 + j] adds the inverse's translation.
    const float* w = h.GetRecord(child).world;
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(w[12] * inv[j] + w[13] * inv[4 + j] + w[14] * inv[8 + j] + inv[12 + j], 0.0f, 1e-5f);
    }

    // Moving the parent dirties the subtree; the next pass brings the child along.
    const int32_t grandChild = h.CreateId(nullptr);
    h.SetParent(grandChild, child);
    // Cleans the whole tree first, so the dirty flags checked below come from the parent's move
    // and not from the linking.
    h.UpdateAll();
    h.SetLocalTransform(parent, Vec3{20, 0, 0}, Vec4{1, 0, 0, 0});
    EXPECT_TRUE(h.IsDirty(child));
    EXPECT_TRUE(h.IsDirty(grandChild));
    h.UpdateAll();
    // 20 from the parent, which no longer rotates, plus 1 from the child; the grandchild keeps its
    // default local transform and adds nothing.
    EXPECT_NEAR(WorldPosition(h, grandChild).x, 21.0f, 1e-5f);
}

TEST(TransformHierarchyTest, LinksUnlinkAndReleasedIdsComeBackClean) {
    CTransformHierarchy h;
    const int32_t parent = h.CreateId(nullptr);
    const int32_t a = h.CreateId(nullptr);
    const int32_t b = h.CreateId(nullptr);
    const int32_t c = h.CreateId(nullptr);
    // Each link goes in at the head, so the sibling order ends up as c, b, a.
    for (int32_t id : {a, b, c}) {
        h.SetParent(id, parent);
    }
    EXPECT_EQ(h.GetLinks(parent).firstChild, c) << "the newest child heads the list";
    h.Unlink(b);  // from the middle
    EXPECT_EQ(h.GetLinks(c).nextSibling, a);
    EXPECT_EQ(h.GetLinks(b).parent, TRANSFORM_INVALID_ID);
    EXPECT_EQ(h.GetLinks(b).nextSibling, TRANSFORM_INVALID_ID);
    h.SetParent(c, a);  // reparenting unlinks from the old parent first
    // The old parent's list was c, a; with c gone its head has to move on to a.
    EXPECT_EQ(h.GetLinks(parent).firstChild, a);
    EXPECT_EQ(h.GetLinks(a).nextSibling, TRANSFORM_INVALID_ID);
    EXPECT_EQ(h.GetLinks(a).firstChild, c);

    h.SetLocalTransform(b, Vec3{5, 5, 5}, Vec4{0, 1, 0, 0});
    // Bakes (5, 5, 5) into the world matrix; without this the zero check after reuse could pass on
    // a matrix that never changed.
    h.UpdateTransform(b);
    h.ReleaseId(b);
    const int32_t again = h.CreateId(nullptr);
    EXPECT_EQ(again, b);
    EXPECT_FALSE(h.IsDirty(again));
    EXPECT_EQ(WorldPosition(h, again).x, 0.0f);
    // x holds the scalar part, so 1 means the identity rotation has replaced the {0, 1, 0, 0} set
    // above.
    EXPECT_EQ(h.GetRecord(again).localRotation.x, 1.0f);
    // The parent, a, b and c: the reused id adds no new slot.
    EXPECT_EQ(h.GetCount(), 4);
}

TEST(TransformHierarchyTest, AnEntityMovedTwiceInAFrameIsListedOnce) {
    CTransformHierarchy h;
    CEntity entity;
    const int32_t id = h.CreateId(&entity);
    // Has no entity behind it, so it moves like the other id but must stay out of the changed
    // list.
    const int32_t bare = h.CreateId(nullptr);
    // Starts one step before zero in 16 bits, so the first UpdateAll wraps the counter to frame 0.
    EXPECT_EQ(h.GetFrame(), 0xffff);
    h.SetLocalTransform(id, Vec3{1, 0, 0}, Vec4{1, 0, 0, 0});
    h.SetLocalTransform(bare, Vec3{1, 0, 0}, Vec4{1, 0, 0, 0});
    h.UpdateTransform(id);
    // Dirties the id again after it was already updated, so UpdateAll handles it a second time in
    // the same frame.
    h.SetLocalTransform(id, Vec3{2, 0, 0}, Vec4{1, 0, 0, 0});
    h.UpdateAll();
    EXPECT_EQ(h.GetFrame(), 0);
    ASSERT_EQ(h.GetChangedThisFrame().size(), 1u);
    EXPECT_EQ(h.GetChangedThisFrame()[0], id);
    h.ClearChangedThisFrame();
    h.SetLocalTransform(id, Vec3{3, 0, 0}, Vec4{1, 0, 0, 0});
    h.UpdateAll();
    EXPECT_EQ(h.GetChangedThisFrame().size(), 1u) << "listed again in the next frame";
}

TEST(TransformHierarchyTest, MatrixHelpers) {
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float id3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float out[9];
    Matrix3Multiply(a, id3, out);
    // Row 1, column 2 of a row-major 3x3.
    EXPECT_EQ(out[5], 6.0f);
    Matrix3Multiply(a, a, out);
    EXPECT_EQ(out[0], 30.0f);   // 1 + 8 + 21
    EXPECT_EQ(out[7], 126.0f);  // row 2 x column 1: 7 x 2 + 8 x 5 + 9 x 8
    // A quarter turn about Z with translation (1, 2, 3): the inverse undoes both.
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float inv[16];
    // The rotation is transposed and the translation becomes minus its dot product with each
    // original row: row 0 is (0, 1, 0), giving -2, and row 1 is (-1, 0, 0), giving 1.
    MatrixInverseRigid(m, inv);
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 1, -3, 1};
    for (int i = 0; i < 16; ++i) {
        // EXPECT_FLOAT_EQ treats -0 and 0 as equal, so negated zero elements still match.
        EXPECT_FLOAT_EQ(inv[i], expected[i]) << i;
    }
}

}  // namespace TransformHierarchyTestLocal
