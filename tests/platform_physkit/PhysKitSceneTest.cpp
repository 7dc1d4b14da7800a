// The kit scene model: the root container's search by kind, the node search and transform matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitScene.h"

namespace PhysKitSceneTestLocal {

using namespace physkit;

// Two nodes match apart from case: one below arm, the other a direct child of Root. A
// breadth-first search would return the shallower one, so getting deep proves the order. A scene
// without nodes gives null.
TEST(PhysKitSceneTest, NodeSearchIsDepthFirstAndIgnoresCase) {
    Scene scene;
    SceneNode* root = scene.AddNode("Root", nullptr);
    SceneNode* arm = scene.AddNode("arm", root);
    SceneNode* deep = scene.AddNode("Target", arm);
    scene.AddNode("target", root);  // later sibling of arm: found only after arm's subtree
    EXPECT_EQ(scene.FindNode("TARGET"), deep);
    EXPECT_EQ(scene.FindNode("root"), root);
    EXPECT_EQ(scene.FindNode("missing"), nullptr);
    EXPECT_EQ(Scene().FindNode("root"), nullptr);
}

// The second argument is the object to continue after, so passing back each result walks through
// all objects of one kind. After the last one the result is null.
TEST(PhysKitSceneTest, RootContainerFindsByKindInOrder) {
    Scene first, second;
    AnimationContainer container;
    RootContainer root;
    root.objects = {&first, &container, &second};
    EXPECT_EQ(root.FindObject(OBJECT_SCENE), &first);
    EXPECT_EQ(root.FindObject(OBJECT_SCENE, &first), &second);
    EXPECT_EQ(root.FindObject(OBJECT_SCENE, &second), nullptr);
    EXPECT_EQ(root.FindObject(OBJECT_ANIMATION_CONTAINER), &container);
    EXPECT_EQ(root.FindObject(OBJECT_PHYSICS_DATA), nullptr);
}

TEST(PhysKitSceneTest, TransformToMatrixIsColumnMajorWithTranslationLast) {
    QsTransform t;
    const float half = std::sqrt(0.5f);
    t.rotation = {0.0f, 0.0f, half, half};  // 90 degrees about Z
    t.translation = {1.0f, 2.0f, 3.0f, 0.0f};
    t.scale = {2.0f, 1.0f, 1.0f, 0.0f};
    const Matrix4 m = TransformToMatrix(t);
    // Each group of four is a column. The scale acts before the rotation: x becomes (2, 0, 0) and
    // then (0, 2, 0). The other order would leave the 2 on the y axis's column.
    const float expected[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << i;
    }
}

TEST(PhysKitSceneTest, TriangleCountOnlyForTriangleLists) {
    IndexBuffer buffer;
    buffer.indices = {0, 1, 2, 2, 1, 3, 4};
    // Seven indices make two whole triangles; the odd one left over is dropped.
    EXPECT_EQ(buffer.GetTriangleCount(), 2u);
    buffer.triangleList = false;
    EXPECT_EQ(buffer.GetTriangleCount(), 0u);
}

}  // namespace PhysKitSceneTestLocal
