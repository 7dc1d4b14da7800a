// The animated skeleton behind a skeleton-driven physics system: its attachment points get nodes under the given
// transform, follow the pose while something hangs on them, and go when the system leaves the world.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/AnimatedSkeleton.h"
#include "resources/HavokRes.h"
#include "world/World.h"
#include "world/physics/PhysicsAnimatedSkeletonSource.h"

namespace PhysicsSkeletonAttachmentTestLocal {

using namespace physkit;

// Two bones ("root", "spine" one unit along X) and one packfile attachment, "grip", on the spine.
Packfile* BuildPackfile(const String& name) {
    if (std::string(name.c_str()) != "rig") {
        return nullptr;
    }
    auto c = std::make_unique<AnimationContainer>();
    auto s = std::make_unique<Skeleton>();
    s->bones = {{"root", -1, false}, {"spine", 0, false}};
    s->referencePose.resize(2);
    s->referencePose[1].translation.x = 1.0f;
    c->skeletons.push_back(std::move(s));
    auto grip = std::make_unique<BoneAttachment>();
    grip->name = "grip";
    grip->bone = 1;
    grip->boneFromAttachment.m[12] = 0.5f;
    c->attachments.push_back(std::move(grip));
    Packfile* file = new Packfile();
    file->Add(std::move(c));
    return file;
}

class PhysicsSkeletonAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLoader = SetHavokPackfileLoader(BuildPackfile);
        previousHierarchy = g_worldHierarchy;
        g_worldHierarchy = &hierarchy;
        proxyNode = hierarchy.CreateId(nullptr);
    }
    void TearDown() override {
        g_havokResManager.DestroyAll();
        g_worldHierarchy = previousHierarchy;
        SetHavokPackfileLoader(previousLoader);
    }
    HavokPackfileLoader previousLoader = nullptr;
    CTransformHierarchy* previousHierarchy = nullptr;
    CTransformHierarchy hierarchy;
    int32_t proxyNode = -1;
};

TEST_F(PhysicsSkeletonAttachmentTest, NodesAreMadeMovedAndFreedWithTheSystem) {
    {
        CPhysicsAnimatedSkeletonSource source(String("rig"), -1);
        CAnimAnimatedSkeleton* skeleton = source.GetAnimatedSkeleton();
        ASSERT_NE(skeleton, nullptr);
        ASSERT_EQ(skeleton->GetAttachmentCount(), 3) << "two bones and the grip";
        source.CreateAttachmentNodes(proxyNode);
        source.CreateAttachmentNodes(proxyNode);  // attaching again keeps the nodes it has
        int children = 0;
        for (int32_t c = hierarchy.GetLinks(proxyNode).firstChild; c != TRANSFORM_INVALID_ID;
             c = hierarchy.GetLinks(c).nextSibling) {
            ++children;
        }
        EXPECT_EQ(children, 3);
        const int32_t gripNode = skeleton->FindAttachment(String("grip"))->transformId;
        ASSERT_GE(gripNode, 0);
        EXPECT_EQ(hierarchy.GetLinks(gripNode).parent, proxyNode);

        // Something held at the grip: the frame's drive moves the grip's node to its bone.
        const int32_t held = hierarchy.CreateId(nullptr);
        hierarchy.SetParent(held, gripNode);
        source.Advance(0.016f);
        EXPECT_NEAR(hierarchy.GetRecord(gripNode).localPosition.x, 1.5f, 1e-5f);

        // Leaving the world frees the nodes and lets go of what hung on them.
        source.DestroyAttachmentNodes();
        EXPECT_EQ(hierarchy.GetLinks(proxyNode).firstChild, TRANSFORM_INVALID_ID);
        EXPECT_EQ(hierarchy.GetLinks(held).parent, TRANSFORM_INVALID_ID);
        source.DestroyAttachmentNodes();  // twice is harmless
        source.Advance(0.016f);
    }
    // A skeleton without its packfile has no points and makes no nodes.
    CPhysicsAnimatedSkeletonSource empty(String("absent"), -1);
    empty.CreateAttachmentNodes(proxyNode);
    EXPECT_EQ(hierarchy.GetLinks(proxyNode).firstChild, TRANSFORM_INVALID_ID);
    empty.DestroyAttachmentNodes();
}

}  // namespace PhysicsSkeletonAttachmentTestLocal
