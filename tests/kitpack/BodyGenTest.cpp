// bodygen: the walker's description makes packfiles the engine reads (mesh, skin, skeletons, ragdoll, mappers and
// animations), the committed demo files are its output, and bad descriptions are refused with their reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bodygen/BodyGen.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "platform/physkit/PhysKitPhysicsData.h"

namespace BodyGenTestLocal {

using namespace physkit;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kRoot = std::string(IQ_TEST_DATA_DIR) + "/../../";

// Builds the walker in memory and keys each generated file by its path, so tests can ask for one
// by name. A failed build is recorded here with its reason, and the caller still gets a map, which
// may be empty.
std::map<std::string, std::vector<uint8_t>> BuildWalker() {
    std::vector<bodygen::GeneratedFile> files;
    std::string error;
    EXPECT_TRUE(bodygen::BuildBodyFiles(ReadText(kRoot + "tools/bodygen/walker.xml"), &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byPath;
    // The bytes are moved out of the list, which is not used again. Two files with the same path
    // would collapse into one entry and show up in the file count.
    for (bodygen::GeneratedFile& file : files) byPath[file.path] = std::move(file.bytes);
    return byPath;
}

// The caller owns the returned reference and ends it with RemoveReference. A null result has
// already been recorded as a failure, but callers must still stop before using it.
Packfile* Load(const std::vector<uint8_t>& bytes) {
    std::string error;
    Packfile* file = ReadPackfileBytes(bytes.data(), bytes.size(), &error);
    EXPECT_NE(file, nullptr) << error;
    return file;
}

}  // namespace BodyGenTestLocal

TEST(BodyGenTest, TheWalkersBodyHoldsItsMeshSkinRagdollAndMappers) {
    using namespace BodyGenTestLocal;
    auto files = BuildWalker();
    ASSERT_EQ(files.size(), 4u);
    // Checked with count() before the lookup below, because operator[] would quietly add an empty
    // entry for a missing name.
    ASSERT_EQ(files.count("walker.hkx"), 1u);
    EXPECT_EQ(files.count("materials/walker_skin.mat"), 1u);
    Packfile* body = Load(files["walker.hkx"]);
    ASSERT_NE(body, nullptr);
    // FindObject returns the common base, so each cast is right only while the kind asked for
    // matches the class named. A missing object stays null through the cast and is caught by the
    // assertion below.
    auto* scene = static_cast<Scene*>(body->root.FindObject(OBJECT_SCENE));
    auto* container = static_cast<AnimationContainer*>(body->root.FindObject(OBJECT_ANIMATION_CONTAINER));
    auto* ragdoll = static_cast<RagdollInstance*>(body->root.FindObject(OBJECT_RAGDOLL_INSTANCE));
    ASSERT_TRUE(scene && container && ragdoll);
    // Eleven bones, each a box of 24 vertices and 12 triangles bound to it alone.
    ASSERT_EQ(container->skeletons.size(), 2u);
    const Skeleton& bones = *container->skeletons[0];
    ASSERT_EQ(bones.bones.size(), 11u);
    ASSERT_EQ(scene->meshes.size(), 1u);
    const MeshSection& section = scene->meshes[0]->sections[0];
    EXPECT_EQ(section.vertices.vertexCount, 11u * 24u);
    EXPECT_EQ(section.indexBuffers[0].GetTriangleCount(), 11u * 12u);
    ASSERT_NE(scene->FindNode("walker_skin"), nullptr);
    EXPECT_NE(scene->FindNode("walker_skin")->GetSkinBinding(), nullptr);
    // The head's first vertex: above the spine's top, bound to the head's bone with the whole weight.
    const int head = bones.FindBone("head");
    ASSERT_GE(head, 0);
    // Vertices are stored in bone order, 24 to a bone, so the head's block starts at its bone
    // index times 24 strides.
    const uint8_t* vertex = section.vertices.data.data() + size_t(head) * 24 * section.vertices.format.stride;
    float z = 0.0f;
    // The z coordinate follows two 4-byte floats, hence offset 8. It is copied out because a byte
    // buffer promises no alignment for a float.
    std::memcpy(&z, vertex + 8, 4);
    // The sum is 1.58, the same height that the skin's inverse (-1.58) and the head's ragdoll body
    // are checked against below.
    EXPECT_NEAR(z, 0.95f + 0.08f + 0.55f, 1e-5f);
    // Weights are stored as bytes, so 255 stands for the whole weight. The bone index that goes
    // with it is at byte 36.
    EXPECT_EQ(vertex[32], 255);
    EXPECT_EQ(vertex[36], head);
    // The skin takes each bone's rest place back out of the mesh.
    ASSERT_EQ(container->skins.size(), 1u);
    ASSERT_EQ(container->skins[0]->boneFromSkinMesh.size(), 11u);
    EXPECT_NEAR(container->skins[0]->boneFromSkinMesh[size_t(head)].translation.z, -1.58f, 1e-5f);
    // A body per bone, jointed to its parent's; each mapper pairs every bone with its body.
    EXPECT_EQ(ragdoll->skeleton, container->skeletons[1].get());
    EXPECT_EQ(ragdoll->bodies.size(), 11u);
    // The bodies form a tree: every one but the root has a joint to its parent, so 11 bodies need
    // 10 constraints.
    EXPECT_EQ(ragdoll->constraints.size(), 10u);
    EXPECT_NEAR(ragdoll->bodies[size_t(head)].position.z, 1.58f, 1e-5f);
    int mappers = 0;
    // Walks all the objects instead of using FindObject, so that every mapper is both counted and
    // checked.
    for (PackfileObject* object : body->root.objects) {
        if (object->kind != OBJECT_SKELETON_MAPPER) continue;
        ++mappers;
        EXPECT_EQ(static_cast<SkeletonMapper*>(object)->simpleMappings.size(), 11u);
    }
    EXPECT_EQ(mappers, 2);
    // The scene, container and ragdoll pointers were borrowed from this file and must not be used
    // after the release.
    body->RemoveReference();
}

TEST(BodyGenTest, TheWalkSwingsTheLegsAndLiftsTheHips) {
    using namespace BodyGenTestLocal;
    auto files = BuildWalker();
    Packfile* walk = Load(files["walker_walk.hkx"]);
    ASSERT_NE(walk, nullptr);
    auto* container = static_cast<AnimationContainer*>(walk->root.FindObject(OBJECT_ANIMATION_CONTAINER));
    // The container is tested first in the chain, so its lists are read only when it exists.
    ASSERT_TRUE(container && container->animations.size() == 1 && container->bindings.size() == 1);
    const Animation& animation = *container->animations[0];
    EXPECT_FLOAT_EQ(animation.duration, 1.0f);
    ASSERT_EQ(animation.transformTrackCount, 11u);
    // The arrays hold eleven entries, one per track, which is why the track count is asserted
    // before sampling.
    QsTransform start[11], quarter[11];
    animation.SampleTracks(0.0f, start, nullptr);
    animation.SampleTracks(0.25f, quarter, nullptr);
    // The bone's index is also used as the track's index, which relies on the tracks being in bone
    // order.
    const int thigh = container->skeletons[0]->FindBone("thigh_l");
    // Forward at the start (a turn of 0.45 about x), straight a quarter later; the hips 3 cm higher then.
    EXPECT_NEAR(start[thigh].rotation.x, std::sin(0.225f), 1e-5f);
    // A turn of angle a about x stores sin(a / 2) in the quaternion's x: 0.45 gives sin(0.225),
    // about 0.223, and a straight leg gives 0.
    EXPECT_NEAR(quarter[thigh].rotation.x, 0.0f, 1e-5f);
    // Track 0 is the hips. Comparing two samples cancels their rest height and leaves only the
    // lift.
    EXPECT_NEAR(quarter[0].translation.z - start[0].translation.z, 0.03f, 1e-5f);
    walk->RemoveReference();
}

TEST(BodyGenTest, TheDemoDataIsTheWalkersOutput) {
    using namespace BodyGenTestLocal;
    // The loop keeps the returned map alive until it ends, so the references to path and bytes
    // stay valid.
    for (const auto& [path, bytes] : BuildWalker()) {
        // A file that is absent reads as empty, so it fails the comparison like an outdated one.
        const std::string committed = ReadText(kRoot + "data/chars/" + path);
        // Compared with == inside EXPECT_TRUE so that a mismatch prints the command to run and not
        // two binary files. The match is byte for byte, so any change in the generator's output
        // needs the demo files written again.
        EXPECT_TRUE(committed == std::string(bytes.begin(), bytes.end()))
            << path << ": run bodygen tools/bodygen/walker.xml data/chars";
    }
}

TEST(BodyGenTest, BadDescriptionsAreRefusedWithTheirReason) {
    // Each description has one fault, paired with a piece of the message it must cause. In the
    // empty box, for example, the last number is 0, so the box has no extent on that axis.
    const std::pair<const char*, const char*> cases[] = {
        {"<body><bone name=\"a\"/></body>", "no name"},
        {"<body name=\"b\"/>", "no bones"},
        {"<body name=\"b\"><bone name=\"a\"/><bone name=\"c\" parent=\"d\"/></body>", "parent comes later"},
        {"<body name=\"b\"><bone name=\"a\"/><bone name=\"c\"/></body>", "only the first is a root"},
        {"<body name=\"b\"><bone name=\"a\" mass=\"1\"/></body>", "needs a box"},
        {"<body name=\"b\"><bone name=\"a\" box=\"0 0 0 1 1 0\"/></body>", "an empty box"},
        {"<body name=\"b\"><bone name=\"a\"/><bone name=\"c\" parent=\"a\" box=\"0 0 0 1 1 1\" mass=\"1\"/></body>",
         "the root bone's"},
        {"<body name=\"b\"><bone name=\"a\"/><animation name=\"w\"><turn bone=\"x\" axis=\"1 0 0\" angles=\"0\"/>"
         "</animation></body>",
         "names no bone"},
        {"<body name=\"b\"><bone name=\"a\"/><animation name=\"w\"><turn bone=\"a\" axis=\"0 0 0\" angles=\"0\"/>"
         "</animation></body>",
         "no length"},
        {"<body name=\"b\"><bone name=\"a\"/><animation name=\"w\" frames=\"1\"/></body>", "frames must be"},
    };
    for (const auto& [xml, reason] : cases) {
        std::vector<bodygen::GeneratedFile> files;
        std::string error;
        EXPECT_FALSE(bodygen::BuildBodyFiles(xml, &files, &error)) << xml;
        // Only part of the message is looked for, so the text around it may change but the quoted
        // words may not.
        EXPECT_NE(error.find(reason), std::string::npos) << xml << ": " << error;
        // A refused description must hand out no files at all, not the ones made before the fault
        // was found.
        EXPECT_TRUE(files.empty());
    }
}
