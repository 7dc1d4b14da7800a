// Attachment points of the animated skeleton and their transform nodes; packfiles the leaves refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "anim/AnimNodeAnimation.h"
#include "anim/AnimatedSkeleton.h"
#include "resources/HavokRes.h"
#include "world/World.h"
#include "world/entities/Entity.h"

namespace AnimAttachmentTestLocal {

using namespace physkit;

// Sine and cosine of 45 degrees, the two parts of a quaternion that turns by 90.
const float kHalfSqrt2 = std::sqrt(0.5f);

// root turned a quarter about Z; spine one unit along the root's X; arm one more. Attachments: "arm" (a
// namesake of the bone, on the root) and "hand" one unit along the spine's X.
std::unique_ptr<Skeleton> TurnedBones() {
    auto s = std::make_unique<Skeleton>();
    // The second value is the parent's index, -1 for the root, and parents stand before their
    // children.
    s->bones = {{"root", -1, false}, {"spine", 0, false}, {"arm", 1, false}};
    s->referencePose.resize(3);
    // The kit's quaternion has its real part last. With this turn the spine ends up at (0,1,0) and
    // the arm at (0,2,0) in the skeleton's space.
    s->referencePose[0].rotation = Quaternion{0, 0, kHalfSqrt2, kHalfSqrt2};
    s->referencePose[1].translation.x = 1.0f;
    s->referencePose[2].translation.x = 1.0f;
    return s;
}

void AddBinding(AnimationContainer& c) {
    auto a = std::make_unique<Animation>();
    a->duration = 1.0f;
    a->frameCount = 2;
    a->transformTrackCount = 3;
    // Two frames of three tracks need six transforms.
    a->transforms.resize(6);
    auto b = std::make_unique<AnimationBinding>();
    // The container owns the animation and the binding only points to it. The pointer stays good
    // after the move below, because moving a unique_ptr does not move the object.
    b->animation = a.get();
    b->transformTrackToBone = {0, 1, 2};
    c.animations.push_back(std::move(a));
    c.bindings.push_back(std::move(b));
}

// Serves as the packfile loader and picks the contents by resource name: "body" for the fixture,
// three names for the files a leaf refuses, and null for any other name.
Packfile* BuildPackfile(const String& name) {
    const std::string n = name.c_str();
    auto c = std::make_unique<AnimationContainer>();
    if (n == "body") {
        c->skeletons.push_back(TurnedBones());
        auto namesake = std::make_unique<BoneAttachment>();
        namesake->name = "arm";
        namesake->bone = 0;
        // Element 12 is the x offset. The bone's own point has 0 there, so 50 shows when the
        // namesake is found by mistake.
        namesake->boneFromAttachment.m[12] = 50.0f;
        auto hand = std::make_unique<BoneAttachment>();
        hand->name = "hand";
        hand->bone = 1;
        hand->boneFromAttachment.m[12] = 1.0f;
        c->attachments.push_back(std::move(namesake));
        c->attachments.push_back(std::move(hand));
    } else if (n == "noskeleton") {
        AddBinding(*c);
    } else if (n == "nobinding") {
        c->skeletons.push_back(TurnedBones());
    } else if (n == "twobindings") {
        c->skeletons.push_back(TurnedBones());
        AddBinding(*c);
        AddBinding(*c);
    } else {
        return nullptr;
    }
    Packfile* file = new Packfile();
    file->Add(std::move(c));
    return file;
}

class AnimAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loader and the global hierarchy are replaced before the skeleton is created, because
        // "body" exists only in this loader. The old values are kept for TearDown.
        previousLoader = SetHavokPackfileLoader(BuildPackfile);
        previousHierarchy = g_worldHierarchy;
        g_worldHierarchy = &hierarchy;
        skeleton.Create(String("body"), -1);
        skeleton.SamplePose(nullptr, false);
        meshNode = hierarchy.CreateId(nullptr);
        // The mesh node stands at x 100 with no turn; the engine's quaternion has its real part
        // first.
        hierarchy.SetLocalTransform(meshNode, Vec3{100, 0, 0}, Vec4{1, 0, 0, 0});
    }
    void TearDown() override {
        // The skeleton and the loaded resources go while this test's hierarchy is still the global
        // one; the old hierarchy and loader are put back after that.
        skeleton.Destroy();
        g_havokResManager.DestroyAll();
        g_worldHierarchy = previousHierarchy;
        SetHavokPackfileLoader(previousLoader);
    }
    // Reads the position last written to the node and does not bring the point up to date, so it
    // shows whether something else has moved it. The name must exist and have its node.
    Vec3 LocalPosition(const char* name) {
        return hierarchy.GetRecord(skeleton.FindAttachment(String(name))->transformId).localPosition;
    }

    HavokPackfileLoader previousLoader = nullptr;
    CTransformHierarchy* previousHierarchy = nullptr;
    CTransformHierarchy hierarchy;
    CAnimAnimatedSkeleton skeleton;
    int32_t meshNode = -1;
};

TEST_F(AnimAttachmentTest, BonesComeFirstAndBeatANamesakeAttachment) {
    // Three bones at 0 to 2, then the packfile's two attachments at 3 and 4.
    ASSERT_EQ(skeleton.GetAttachmentCount(), 5);
    EXPECT_EQ(std::string(skeleton.GetAttachment(3)->name.c_str()), "arm");
    EXPECT_EQ(skeleton.GetAttachment(3)->bone, 0);
    const CAnimAnimatedSkeleton::CAttachment* arm = skeleton.FindAttachment(String("arm"));
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm, skeleton.GetAttachment(2)) << "the bone's own point";
    EXPECT_EQ(arm->bone, 2);
    EXPECT_EQ(arm->offset.m[12], 0.0f);
    EXPECT_EQ(skeleton.FindAttachment(String("hand")), skeleton.GetAttachment(4));
    EXPECT_EQ(skeleton.FindAttachment(String("Hand")), nullptr) << "exact names";
    EXPECT_EQ(skeleton.GetAttachment(5), nullptr);
    EXPECT_EQ(skeleton.GetAttachment(-1), nullptr);
    EXPECT_EQ(skeleton.GetAttachment(0)->transformId, -1) << "no node before CreateAttachmentNodes";
    EXPECT_EQ(skeleton.GetAttachmentTransformId(0), -1);
    // Without a node the position query answers with zeros.
    EXPECT_EQ(skeleton.GetAttachmentGlobalPosition("hand").x, 0.0f);
}

TEST_F(AnimAttachmentTest, OnlyPointsWithChildrenMoveEachFrameButQueriesMoveTheirs) {
    skeleton.CreateAttachmentNodes(meshNode);
    for (int i = 0; i < skeleton.GetAttachmentCount(); ++i) {
        const int32_t id = skeleton.GetAttachment(i)->transformId;
        // Each point gets its own node, and all of them hang directly under the mesh node, not
        // under one another as the bones do.
        ASSERT_GE(id, 0);
        EXPECT_EQ(hierarchy.GetLinks(id).parent, meshNode);
    }
    // Something hangs on "spine" only.
    const int32_t weapon = hierarchy.CreateId(nullptr);
    // This single child is what makes UpdateAttachments move "spine"; the points without children
    // keep their old place until a query asks for them.
    hierarchy.SetParent(weapon, skeleton.FindAttachment(String("spine"))->transformId);
    skeleton.UpdateAttachments();
    const Vec3 spine = LocalPosition("spine");
    EXPECT_NEAR(spine.x, 0.0f, 1e-5f);
    EXPECT_NEAR(spine.y, 1.0f, 1e-5f) << "the root's quarter turn carries the spine to +Y";
    EXPECT_EQ(LocalPosition("hand").y, 0.0f) << "nothing parented: not moved";

    // The query moves the point first: the offset turns with the spine, the mesh node adds its place.
    const Vec3 hand = skeleton.GetAttachmentGlobalPosition("hand");
    // The spine is at (0,1,0), and the hand's offset (1,0,0) turns to (0,1,0), which makes
    // (0,2,0). The mesh node then adds 100 to x.
    EXPECT_NEAR(hand.x, 100.0f, 1e-4f);
    EXPECT_NEAR(hand.y, 2.0f, 1e-4f);
    EXPECT_NEAR(hand.z, 0.0f, 1e-4f);
    // The query has also written the node, which still stood at 0 after UpdateAttachments.
    EXPECT_NEAR(LocalPosition("hand").y, 2.0f, 1e-5f);
    // The engine quaternion of the kit's quarter turn (0, 0, s, s) is (s, 0, 0, -s).
    const Vec4 q = skeleton.GetAttachmentGlobalOrientation("hand");
    EXPECT_NEAR(q.x, kHalfSqrt2, 1e-5f);
    EXPECT_NEAR(q.w, -kHalfSqrt2, 1e-5f);
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    EXPECT_EQ(skeleton.GetAttachmentTransformId(String("hand")), skeleton.FindAttachment(String("hand"))->transformId);

    EXPECT_EQ(skeleton.GetAttachmentTransformId(String("nope")), -1);
    // An unknown name gives id -1, a zero position and the quaternion without a turn, so callers
    // get usable values back.
    const Vec3 none = skeleton.GetAttachmentGlobalPosition("nope");
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    EXPECT_EQ(skeleton.GetAttachmentGlobalOrientation("nope").x, 1.0f);

    // Leaving the world: children are taken off, the nodes go back to the hierarchy, the points are dropped.
    const int32_t spineNode = skeleton.FindAttachment(String("spine"))->transformId;
    // The spine's node id is read before this call, since afterwards the point can no longer be
    // found.
    skeleton.DestroyAttachmentNodes();
    EXPECT_EQ(skeleton.GetAttachmentCount(), 0);
    EXPECT_EQ(hierarchy.GetLinks(weapon).parent, TRANSFORM_INVALID_ID);
    EXPECT_EQ(hierarchy.GetLinks(meshNode).firstChild, TRANSFORM_INVALID_ID);
    EXPECT_EQ(hierarchy.GetLinks(spineNode).firstChild, TRANSFORM_INVALID_ID);
    const int32_t reused = hierarchy.CreateId(nullptr);
    // The points' nodes were created after the mesh node and before the weapon, so an id between
    // the two must be one of theirs.
    EXPECT_GT(reused, meshNode);
    EXPECT_LT(reused, weapon) << "a freed node id is handed out again";
}

// A leaf needs a skeleton and exactly one binding. Each file breaks one of these, and the node
// must still answer its queries: no control, length 0 and the text for an invalid animation.
TEST_F(AnimAttachmentTest, PackfilesALeafCannotBindMakeNoControl) {
    for (const char* name : {"noskeleton", "nobinding", "twobindings"}) {
        auto* node = new CAnimNodeAnimation(&skeleton, String(name), true);
        EXPECT_EQ(node->GetControl(), nullptr) << name;
        EXPECT_EQ(std::string(node->GetDescription().c_str()), "Animation invalid") << name;
        EXPECT_EQ(node->GetAnimationLength(), 0.0f) << name;
    }
}

}  // namespace AnimAttachmentTestLocal
