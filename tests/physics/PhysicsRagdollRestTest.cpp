// The demo walker's ragdoll let go in its walk: it falls onto a floor of triangles and every body of it sleeps a
// few seconds later, whichever way it faces and wherever its legs and arms are in the stride.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../TestDataDir.h"
#include "anim/AnimatedSkeleton.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "platform/physkit/PhysKitPose.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "resources/HavokRes.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

namespace PhysicsRagdollRestTestLocal {

// The committed demo files (data/chars), read by name.
physkit::Packfile* LoadDemoCharacter(const String& name) {
    const std::string path = std::string(IQ_TEST_DATA_DIR) + "/../../data/chars/" + name.c_str() + ".hkx";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    physkit::Packfile* file =
        physkit::ReadPackfileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    return file ? file : new physkit::Packfile();
}

class PhysicsRagdollRestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        previousLoader = SetHavokPackfileLoader(LoadDemoCharacter);
        resource = g_havokResManager.Get(String("walker"));
        ASSERT_NE(resource, nullptr);
    }
    void TearDown() override {
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previousLoader);
        PhysicsShutdown();
    }
    // A level floor as the level loader makes it: a mesh of 1 m squares, two triangles each, in a list.
    static void AddFloor(CPhysicsWorld& physics) {
        std::vector<physkit::Vector4> vertices;
        std::vector<int32_t> indices;
        for (int y = -10; y <= 10; ++y) {
            for (int x = -10; x <= 10; ++x) vertices.push_back({float(x), float(y), 0.0f, 0.0f});
        }
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const int a = y * 21 + x;
                indices.insert(indices.end(), {a, a + 1, a + 22, a, a + 22, a + 21});
            }
        }
        physkit::MeshSubPart part;
        part.vertices = vertices.data();
        part.vertexCount = int(vertices.size());
        part.indices = indices.data();
        part.triangleCount = int(indices.size() / 3);
        physkit::Shape* mesh = physkit::CreateMeshShape(&part, 1);
        physkit::BodyCinfo info;
        info.shape = physkit::CreateListShape(&mesh, 1);
        mesh->RemoveReference();
        info.motionType = physkit::MOTION_FIXED;
        info.filterInfo = uint32_t(GetLayerFromMask(EPL_LevelStatic));
        physkit::Body* floor = physkit::Body::Create(info);
        info.shape->RemoveReference();
        physics.world->AddBody(floor);
        floor->RemoveReference();
    }
    // Lets the walker go facing `yaw` at `phase` of its stride, moving forward at its walking speed; the seconds
    // until every body sleeps, or -1 when some body is still awake after `most` seconds.
    float SecondsToSleep(float yaw, float phase, float most) {
        CPhysicsWorld physics;
        physics.Create();
        AddFloor(physics);
        float slept = -1.0f;
        {
            CEntitySkinnedMesh entity;
            CAnimAnimatedSkeleton skeleton;
            skeleton.Create(String("walker"), 7);
            auto ragdoll = std::make_unique<CSkinnedMeshRagdoll>(resource, &entity);
            // The walk's swings: the legs and arms about the bone's x, the knees bent.
            physkit::Pose& pose = *skeleton.GetPose();
            const auto turn = [&](const char* bone, float angle) {
                const int b = skeleton.FindBone(bone);
                physkit::QsTransform local = pose.GetBoneLocal(b);
                local.rotation = {std::sin(angle / 2.0f), 0.0f, 0.0f, std::cos(angle / 2.0f)};
                pose.SetBoneLocal(b, local);
            };
            const float s = std::sin(phase), c = std::cos(phase);
            turn("thigh_l", 0.45f * s);
            turn("thigh_r", -0.45f * s);
            turn("calf_l", -0.4f + 0.3f * c);
            turn("calf_r", -0.4f - 0.3f * c);
            turn("arm_l", -0.35f * s);
            turn("arm_r", 0.35f * s);
            physkit::QsTransform placed;
            placed.rotation = {0.0f, 0.0f, std::sin(yaw / 2.0f), std::cos(yaw / 2.0f)};
            ragdoll->AddToWorld(&physics);
            ragdoll->SnapToAnimation(skeleton, placed);
            const physkit::Ragdoll& bodies = *ragdoll->drivenInstance;
            for (physkit::Body* body : bodies.GetBodies()) {
                body->SetLinearVelocity({-1.5f * std::sin(yaw), 1.5f * std::cos(yaw), 0.0f, 0.0f});
            }
            ragdoll->EnableRagdoll();
            const float dt = 1.0f / 60.0f;
            for (int step = 1; step <= int(most / dt) && slept < 0.0f; ++step) {
                physics.world->Step(dt);
                bool awake = false;
                for (const physkit::Body* body : bodies.GetBodies()) awake = awake || body->IsActive();
                if (!awake) slept = float(step) * dt;
            }
            ragdoll.reset();
            skeleton.Destroy();
        }
        physics.Destroy();
        return slept;
    }

    HavokPackfileLoader previousLoader = nullptr;
    CHavokRes* resource = nullptr;
};

TEST_F(PhysicsRagdollRestTest, AFallenWalkerSleepsWithinSecondsOfLyingDown) {
    // Twenty falls, turned and in stride differently. The fall itself takes about a second, and a body sleeps
    // after two seconds at rest.
    int asleep = 0;
    for (int i = 0; i < 20; ++i) {
        const float seconds = SecondsToSleep(0.7f * float(i), 0.9f * float(i), 6.0f);
        EXPECT_GT(seconds, 0.0f) << "fall " << i << " still awake after 6 s";
        asleep += seconds > 0.0f ? 1 : 0;
    }
    std::printf("%d of 20 fallen walkers asleep within 6 s\n", asleep);
}

}  // namespace PhysicsRagdollRestTestLocal
