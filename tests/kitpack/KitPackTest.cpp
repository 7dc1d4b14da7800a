// kitpack: the samples build, load and round-trip (XML -> packfile -> XML is stable); bad XML is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "kitpack/KitPackXml.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "platform/physkit/PhysKitPhysicsData.h"
#include "platform/physkit/PhysKitPose.h"
#include "platform/physkit/PhysKitWorld.h"

namespace KitPackTestLocal {

using namespace physkit;

std::string SampleText(const char* name) {
    const std::string path = std::string(IQ_TEST_DATA_DIR) + "/../../tools/kitpack/samples/" + name;
    std::ifstream in(path, std::ios::binary);
    // Reports a missing sample by its path, which is clearer than the XML error that an empty text
    // would cause later.
    EXPECT_TRUE(bool(in)) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample built to bytes and read back as the engine reads it; the bytes are left in `bytes`.
Packfile* BuildAndLoad(const std::string& xml, std::vector<uint8_t>& bytes) {
    std::string error;
    Packfile* built = KitPackFromXml(xml, &error);
    EXPECT_NE(built, nullptr) << error;
    // The failure is recorded above, but EXPECT does not stop the function, and the writer below
    // needs a real object.
    if (!built) return nullptr;
    EXPECT_TRUE(WritePackfileBytes(*built, bytes, &error)) << error;
    // The built file is let go before the bytes are read, so what the tests examine comes from the
    // bytes alone. The reference returned below belongs to the caller.
    built->RemoveReference();
    Packfile* loaded = ReadPackfileBytes(bytes.data(), bytes.size(), &error);
    EXPECT_NE(loaded, nullptr) << error;
    return loaded;
}

// XML -> packfile -> XML -> packfile: the second XML and bytes equal the first.
void ExpectStable(Packfile* loaded, const std::vector<uint8_t>& bytes) {
    std::string xml, error;
    ASSERT_TRUE(KitPackToXml(*loaded, xml, &error)) << error;
    // A separate buffer, because the first bytes are still needed for the comparison.
    std::vector<uint8_t> again;
    Packfile* reloaded = BuildAndLoad(xml, again);
    ASSERT_NE(reloaded, nullptr);
    // Comparing the bytes as well as the XML catches data that the XML form drops or that the
    // packfile writes differently the second time.
    EXPECT_EQ(again, bytes);
    std::string xmlAgain;
    ASSERT_TRUE(KitPackToXml(*reloaded, xmlAgain, &error));
    EXPECT_EQ(xmlAgain, xml);
    reloaded->RemoveReference();
}

TEST(KitPackTest, ArmSampleSwingsForOneSecond) {
    std::vector<uint8_t> bytes;
    Packfile* file = BuildAndLoad(SampleText("arm.xml"), bytes);
    ASSERT_NE(file, nullptr);
    ExpectStable(file, bytes);
    auto* container = static_cast<AnimationContainer*>(file->root.FindObject(OBJECT_ANIMATION_CONTAINER));
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->skeletons[0]->bones.size(), 3u);
    const Animation& swing = *container->animations[0];
    EXPECT_EQ(swing.duration, 1.0f);
    Pose pose(*container->skeletons[0]);
    // The pose starts from the skeleton and is then filled from the animation at a quarter of its
    // one second.
    pose.SampleAnimation(*container->bindings[0], 0.25f);
    const Quaternion shoulder = pose.GetBoneLocal(0).rotation;
    // For a turn of a about z the quaternion holds z = sin(a / 2) and w = cos(a / 2), so twice
    // atan2(z, w) gives the angle back. At 0.6, z is about 0.296 and w about 0.955: atan2 gives
    // 0.3, doubled 0.6.
    EXPECT_NEAR(2.0f * std::atan2(shoulder.z, shoulder.w), 0.6f, 1e-4f);
    EXPECT_NEAR(pose.FloatSlots()[0], 0.25f, 1e-6f);
    // The shoulder turns about z, which does not change heights along z, so bone 2 is expected at
    // 1.5 even in mid-swing.
    EXPECT_NEAR(pose.GetBoneModel(2).translation.z, 1.5f, 1e-5f);
    EXPECT_EQ(container->attachments[0]->bone, 2);
    file->RemoveReference();
}

TEST(KitPackTest, HingeSampleClonesTwoBodiesOnABreakableHinge) {
    std::vector<uint8_t> bytes;
    Packfile* file = BuildAndLoad(SampleText("hinge.xml"), bytes);
    ASSERT_NE(file, nullptr);
    ExpectStable(file, bytes);
    auto* data = static_cast<PhysicsData*>(file->root.FindObject(OBJECT_PHYSICS_DATA));
    ASSERT_NE(data, nullptr);
    // The system is created from the loaded data and has its own reference, released separately
    // from the file's.
    PhysicsSystem* system = PhysicsSystem::Create(*data->systems[0]);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->bodies.size(), 2u);
    EXPECT_EQ(system->bodies[0]->GetMotionType(), MOTION_FIXED);
    EXPECT_EQ(system->bodies[1]->GetMass(), 20.0f);
    EXPECT_EQ(system->bodies[1]->GetShape()->GetType(), SHAPE_TRANSFORM);
    ASSERT_EQ(system->constraints.size(), 1u);
    EXPECT_EQ(system->constraints[0]->GetBreakingThreshold(), 150.0f);
    system->RemoveReference();
    file->RemoveReference();
}

// The gate: the leaf hangs on the post by a hinge whose frames' X axis is turned upright, so gravity does not
// turn it and a push swings it about the post's edge.
TEST(KitPackTest, HingeSampleGateSwingsAboutAnUprightAxis) {
    std::vector<uint8_t> bytes;
    Packfile* file = BuildAndLoad(SampleText("hinge.xml"), bytes);
    ASSERT_NE(file, nullptr);
    auto* data = static_cast<PhysicsData*>(file->root.FindObject(OBJECT_PHYSICS_DATA));
    ASSERT_NE(data, nullptr);
    PhysicsSystem* system = PhysicsSystem::Create(*data->systems[0]);
    ASSERT_NE(system, nullptr);
    World* world = World::Create(WorldCinfo());
    // Bodies go in before the constraints, so both ends of the hinge are in the world when it is
    // added.
    for (Body* body : system->bodies) world->AddBody(body);
    for (Constraint* constraint : system->constraints) world->AddConstraint(constraint);
    Body* leaf = system->bodies[1];
    // Sixty steps of 1/60 make one second, long enough for a wrongly turned hinge axis to let the
    // leaf drop away from z = 1.
    for (int i = 0; i < 60; ++i) world->Step(1.0f / 60.0f);
    EXPECT_NEAR(leaf->GetPosition().z, 1.0f, 0.02f) << "gravity does not turn it";
    EXPECT_NEAR(leaf->GetPosition().y, 0.0f, 0.02f);

    // The leaf's mass is 20, so an impulse of 20 would give a free body a speed of 1 along y. In
    // the 20 steps below, a third of a second, that is about 0.33 at most, and the hinge takes
    // some of it, so the check asks for only 0.1.
    leaf->ApplyLinearImpulse({0.0f, 20.0f, 0.0f, 0.0f});
    for (int i = 0; i < 20; ++i) world->Step(1.0f / 60.0f);
    const Vector4 p = leaf->GetPosition();
    EXPECT_GT(p.y, 0.1f) << "pushed, it swings";
    EXPECT_NEAR(p.z, 1.0f, 0.02f);
    // The axis stands at x = 0.1, y = 0, and the leaf's centre must stay 0.6 from it at any angle.
    // With y at 0.3, for example, x should be about 0.62.
    EXPECT_NEAR(std::hypot(p.x - 0.1f, p.y), 0.6f, 0.03f) << "about the post's edge";
    for (Body* body : system->bodies) world->RemoveBody(body);
    world->RemoveReference();
    system->RemoveReference();
    file->RemoveReference();
}

TEST(KitPackTest, RagdollSampleHasFourBodiesAndMappersBothWays) {
    std::vector<uint8_t> bytes;
    Packfile* file = BuildAndLoad(SampleText("ragdoll.xml"), bytes);
    ASSERT_NE(file, nullptr);
    ExpectStable(file, bytes);
    auto* container = static_cast<AnimationContainer*>(file->root.FindObject(OBJECT_ANIMATION_CONTAINER));
    auto* ragdoll = static_cast<RagdollInstance*>(file->root.FindObject(OBJECT_RAGDOLL_INSTANCE));
    ASSERT_TRUE(container && ragdoll);
    EXPECT_EQ(ragdoll->bodies.size(), 4u);
    EXPECT_EQ(ragdoll->skeleton, container->skeletons[1].get());
    auto* toRagdoll = static_cast<SkeletonMapper*>(file->root.FindObject(OBJECT_SKELETON_MAPPER));
    // Passing the first mapper makes the search go on after it, which finds the second. The roles
    // therefore depend on the order in the file, and the skeleton checks below confirm them.
    auto* fromRagdoll = static_cast<SkeletonMapper*>(file->root.FindObject(OBJECT_SKELETON_MAPPER, toRagdoll));
    ASSERT_TRUE(toRagdoll && fromRagdoll);
    EXPECT_EQ(toRagdoll->skeletonB, ragdoll->skeleton);
    EXPECT_EQ(fromRagdoll->skeletonA, ragdoll->skeleton);
    Pose body(*container->skeletons[0]);
    Pose rag(*ragdoll->skeleton);
    // Only the root is moved, to z = 2. The other bones keep their local places and follow it.
    body.AccessBoneLocal(0).translation = {0, 0, 2, 0};
    MapPose(*toRagdoll, body, rag);
    // The root's height of 2 plus the 0.7 between the root and bone 2 gives 2.7, so the mapping
    // has carried the root's move across.
    EXPECT_NEAR(rag.GetBoneModel(2).translation.z, 2.7f, 1e-5f);
    file->RemoveReference();
}

TEST(KitPackTest, SceneRoundTripsAndBadDocumentsAreRefused) {
    // The smallest scene that still uses materials, a mesh, a skin binding, nested nodes and a key
    // frame. The vertex text is 24 hex digits, 12 bytes, which matches one vertex at a stride of
    // 12.
    const std::string scene =
        "<kitpack><scene><material name=\"skin\"><stage file=\"a\\skin_d.png\" hint=\"1\" /><stage hint=\"4\" />"
        "</material><mesh><section material=\"0\" stride=\"12\"><element offset=\"0\" usage=\"1\" />"
        "<vertices count=\"1\">000000000000803f00000040</vertices><indices base=\"0\" list=\"1\">0 0 0</indices>"
        "</section></mesh><skinbinding mesh=\"0\" /><node name=\"root\"><node name=\"body\" skinbinding=\"0\" />"
        "<node name=\"boundingbox1\"><keyframe>1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1</keyframe></node></node></scene>"
        "<animationcontainer><skin scene=\"0\" mesh=\"0\"><bind t=\"1 0 0\" /></skin></animationcontainer></kitpack>";
    std::vector<uint8_t> bytes;
    Packfile* file = BuildAndLoad(scene, bytes);
    ASSERT_NE(file, nullptr);
    ExpectStable(file, bytes);
    auto* read = static_cast<Scene*>(file->root.FindObject(OBJECT_SCENE));
    EXPECT_EQ(read->materials[0]->stages[0].fileName, "a\\skin_d.png");
    // The second stage gives a hint but no file, and that difference must survive the round trip.
    EXPECT_FALSE(read->materials[0]->stages[1].hasTextureFile);
    // The node was written as "boundingbox1", so this also shows that the lookup ignores case.
    // Element 13 is the second number of the matrix's fourth row, 1 2 3 1, which is 2.
    EXPECT_EQ(read->FindNode("BoundingBox1")->keyFrames[0].m[13], 2.0f);
    file->RemoveReference();

    // In turn: a wrong root element, an unknown child, a mapper whose index refers to nothing, a
    // body with no content, and an animation that declares two frames but gives one. The last
    // entry is in brackets to mark its two literals as one string.
    const char* bad[] = {
        "<other />",
        "<kitpack><thing /></kitpack>",
        "<kitpack><mapper a=\"3\" /></kitpack>",
        "<kitpack><physicsdata><system><body /></system></physicsdata></kitpack>",
        ("<kitpack><animationcontainer><animation frames=\"2\" tracks=\"1\"><frame>0 0 0</frame></animation>"
         "</animationcontainer></kitpack>"),
    };
    for (const char* text : bad) {
        std::string error;
        // A refusal must do both: return null and leave a reason in the error text.
        EXPECT_EQ(KitPackFromXml(text, &error), nullptr) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace KitPackTestLocal
