// A breakable object on disk for physics system tests: a packfile and a geometry of one name, "wall".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PhysicsShapeFixture.h"
#include "physics/PhysicsPackfileLoader.h"
#include "physics/PhysicsSystem.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "platform/physkit/PhysKitPhysicsData.h"
#include "resources/HavokRes.h"

namespace PhysicsSystemFixtureLocal {

// Chunks in pre-order: 0 "Sm_wall" (children 1 and 2), 1 "sA", 2 "sB", 3 "Dcrate" (child 4), 4 "x_Arm".
// The packfile lists them out of order, with "ghost" that has no chunk and a constraint between sA and sB.
struct SWallBody {
    const char* name;
    float x;
    float mass;
};

// Builds the packfile in memory and returns its serialized bytes, ready for folder.WriteFile. The
// bodies keep the order of kBodies, which differs from the chunk order, so a loader that matched
// by position instead of by name would pair the wrong ones.
inline std::string WallPackfile(bool withConstraint) {
    static const SWallBody kBodies[] = {{"sB", 2.0f, 5.0f},   {"Sm_wall", 0.0f, 400.0f}, {"ghost", 9.0f, 1.0f},
                                        {"sA", -2.0f, 10.0f}, {"Dcrate", 6.0f, 0.0f},    {"x_Arm", 7.0f, 2.0f}};
    physkit::Packfile* file = new physkit::Packfile();
    auto data = std::make_unique<physkit::PhysicsData>();
    auto system = std::make_unique<physkit::PhysicsSystemRecord>();
    for (const SWallBody& b : kBodies) {
        physkit::RigidBodyRecord body;
        body.name = b.name;
        body.shape = std::make_unique<physkit::ShapeRecord>();
        body.shape->radius = 0.5f;
        body.position = {b.x, 0.0f, 0.0f, 0.0f};
        body.mass = b.mass;
        // A mass of zero makes the body fixed; here that is Dcrate alone, and the other five are
        // dynamic.
        body.motionType = b.mass > 0.0f ? physkit::MOTION_DYNAMIC : physkit::MOTION_FIXED;
        system->bodies.push_back(std::move(body));
    }
    if (withConstraint) {
        physkit::ConstraintRecord c;
        // These are positions in kBodies, not chunk numbers: sA is body 3 here but chunk 1.
        // Reordering kBodies means changing them too.
        c.bodyA = 3;  // sA
        c.bodyB = 0;  // sB
        // Both pivots meet at x 0: sA at -2 plus 2, and sB at 2 minus 2.
        c.frameA.position = {2.0f, 0.0f, 0.0f, 0.0f};
        c.frameB.position = {-2.0f, 0.0f, 0.0f, 0.0f};
        system->constraints.push_back(c);
    }
    data->systems.push_back(std::move(system));
    file->Add(std::move(data));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(physkit::WritePackfileBytes(*file, bytes, nullptr));
    // The file is reference counted, so it is released rather than deleted, and only after its
    // bytes have been written.
    file->RemoveReference();
    return std::string(bytes.begin(), bytes.end());
}

class PhysicsSystemTest : public PhysicsShapeFixtureLocal::PhysicsShapeTest {
protected:
    void SetUp() override {
        PhysicsShapeTest::SetUp();
        previousLoader = SetHavokPackfileLoader(LoadHavokPackfile);
        PhysicsShapeFixtureLocal::FakeGeometry g;
        static const char* kNames[] = {"Sm_wall", "sA", "sB", "Dcrate", "x_Arm"};
        static const uint32_t kChildren[] = {2, 0, 0, 1, 0};
        for (uint32_t i = 0; i < 5; ++i) {
            const float x = float(i) * 2.0f;
            // Chunk i is one triangle starting at x = 2i, so Dcrate, with i = 3, spans x 6 to 7.
            const uint16_t a = uint16_t(g.Vertex(x, 0, 0)), b = uint16_t(g.Vertex(x + 1, 0, 0));
            const uint16_t c = uint16_t(g.Vertex(x, 1, 0));
            g.Chunk({a, b, c}, 1);
            g.Part(kNames[i], i, 1, kChildren[i]);
        }
        source.geometries["wall(CPU)"] = g;
        source.geometries["wall"] = g;
        folder.WriteFile("wall.qlm", std::string("....stmp", 8));
        folder.WriteFile("wall.hkx", WallPackfile(true));
    }
    void TearDown() override {
        // newPieces is static and would carry piece numbers into the next test.
        CPhysicsSystem::newPieces.clear();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previousLoader);
        PhysicsShapeTest::TearDown();
    }
    HavokPackfileLoader previousLoader = nullptr;
};

}  // namespace PhysicsSystemFixtureLocal
