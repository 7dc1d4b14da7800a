// Premade static objects: the list body and the packfile's single body, built from a name's two resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhysicsShapeFixture.h"
#include "console/Console.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsObjectPremade.h"
#include "physics/PhysicsPackfileLoader.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "resources/HavokRes.h"

namespace PhysicsObjectPremadeTestLocal {

// A packfile whose physics system holds the given number of dynamic spheres.
std::string PackfileOfBodies(int bodies) {
    physkit::Packfile* file = new physkit::Packfile();
    auto data = std::make_unique<physkit::PhysicsData>();
    auto system = std::make_unique<physkit::PhysicsSystemRecord>();
    system->bodies.resize(size_t(bodies));
    // Each record needs a shape of its own. The moving quality matters later: the premade object
    // has to turn such a body into a fixed one.
    for (physkit::RigidBodyRecord& body : system->bodies) {
        body.shape = std::make_unique<physkit::ShapeRecord>();
        body.shape->radius = 0.5f;
        body.quality = physkit::QUALITY_MOVING;
    }
    data->systems.push_back(std::move(system));
    file->Add(std::move(data));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(physkit::WritePackfileBytes(*file, bytes, nullptr));
    file->RemoveReference();
    return std::string(bytes.begin(), bytes.end());
}

// Sets up names that differ in which resources exist. "lvl" has geometry and a packfile with one
// body, "two" has geometry but two bodies, "noshape" has only a packfile, and "kit" has only a
// file in another format. "missing" is never written. Each failure thus stops the creation for a
// different reason.
class PhysicsObjectPremadeTest : public PhysicsShapeFixtureLocal::PhysicsShapeTest {
protected:
    void SetUp() override {
        PhysicsShapeTest::SetUp();
        previousLoader = SetHavokPackfileLoader(LoadHavokPackfile);
        TwoParts();
        // Shares the geometry of "lvl", so that creating "two" gets past its shape and fails only
        // at the packfile's bodies.
        source.geometries["two(CPU)"] = source.geometries["lvl(CPU)"];
        folder.WriteFile("two.qlm", std::string("....stmp", 8));
        folder.WriteFile("lvl.hkx", PackfileOfBodies(1));
        folder.WriteFile("two.hkx", PackfileOfBodies(2));
        folder.WriteFile("noshape.hkx", PackfileOfBodies(1));
        folder.WriteFile("kit.hkx", std::string("\x57\xE0\xE0\x57\x10\xC0\xC0\x10 rest of a foreign file", 32));
    }
    void TearDown() override {
        // Undoes SetUp in reverse: cached resources go first, then the earlier loader returns, and
        // the base fixture is torn down last.
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previousLoader);
        PhysicsShapeTest::TearDown();
    }
    HavokPackfileLoader previousLoader = nullptr;
};

TEST_F(PhysicsObjectPremadeTest, PremadeBodyIsFixedOnTheLowResolutionLayer) {
    CPhysicsObjectStaticPremade object;
    const Vec3 position{1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(object.CreateFromResources(String("lvl"), position, SPhysicsRotation{}));
    ASSERT_NE(object.body, nullptr);
    ASSERT_NE(object.premadeBody, nullptr);
    EXPECT_EQ(object.body->GetMotionType(), physkit::MOTION_FIXED);
    EXPECT_EQ(object.body->GetFriction(), 1.0f);
    physkit::Body* premade = object.premadeBody;
    // The packfile describes a body of moving quality, so both fixed values come from the object,
    // not from the file.
    EXPECT_EQ(premade->GetMotionType(), physkit::MOTION_FIXED);
    EXPECT_EQ(premade->GetQualityType(), physkit::QUALITY_FIXED);
    // The low half is exactly 5, so the layer is 5 and the fields above it are zero. The group in
    // the upper half only has to be non-zero, as its number is handed out at run time.
    EXPECT_EQ(premade->GetFilterInfo() & 0xFFFFu, 5u);
    EXPECT_NE(premade->GetFilterInfo() >> 16, 0u);
    // Leads from the body back to the object's info; the pointer aims into the object itself, so
    // the body must not be used after the object is gone.
    EXPECT_EQ(premade->GetUserData(), &object.info);
    EXPECT_EQ(premade->GetPosition().z, 3.0f);
    // Both bodies move together.
    object.SetPosition(Vec3{5.0f, 0.0f, 0.0f});
    EXPECT_EQ(premade->GetPosition().x, 5.0f);
    object.AddToWorld(&physicsWorld);
    EXPECT_EQ(premade->GetWorld(), world);
    object.RemoveFromWorld(&physicsWorld);
    EXPECT_EQ(premade->GetWorld(), nullptr);
    EXPECT_EQ(object.havokResource->GetRefCount(), 1);
}

TEST_F(PhysicsObjectPremadeTest, FailuresReleaseTheResources) {
    {
        // The inner scope destroys this object before the reference count of "two" is checked at
        // the end. The list body is built before the packfile's bodies are counted, which is why
        // it outlives the failure.
        CPhysicsObjectStaticPremade twoBodies;
        EXPECT_FALSE(twoBodies.CreateFromResources(String("two"), Vec3{}, SPhysicsRotation{}));
        EXPECT_NE(twoBodies.body, nullptr) << "the list body stays with the object";
        EXPECT_EQ(twoBodies.premadeBody, nullptr);
        EXPECT_EQ(twoBodies.premadeSystem, nullptr);
        EXPECT_EQ(twoBodies.havokResource, nullptr);
        EXPECT_EQ(twoBodies.shapeResource, nullptr);
    }
    for (const char* name : {"noshape", "missing", "kit"}) {
        // Taken anew for each name, so the line printed for one does not count against another.
        const int linesBefore = g_console.lineCount;
        CPhysicsObjectStaticPremade object;
        EXPECT_FALSE(object.CreateFromResources(String(name), Vec3{}, SPhysicsRotation{})) << name;
        EXPECT_EQ(object.body, nullptr);
        EXPECT_EQ(object.havokResource, nullptr);
        EXPECT_EQ(object.premadeSystem, nullptr);
        if (std::string(name) == "kit") {
            // A file of another format: one line naming it.
            bool named = false;
            for (int back = 0; back < 2; ++back) {
                const CConsole::CLine* line = g_console.GetLine(back);
                // Either the line or its text may be null, so both are tested before the search.
                named = named || (line && line->text && std::string(line->text).find("kit.hkx") != std::string::npos);
            }
            EXPECT_TRUE(named);
        } else {
            EXPECT_EQ(g_console.lineCount, linesBefore) << name << ": a missing file is no error";
        }
    }
    // Get adds a reference for the caller. A count of 1 is therefore this test's own, and it has
    // to be released below.
    CHavokRes* two = g_havokResManager.Get(String("two"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetRefCount(), 1) << "the failed object gave its reference back";
    two->Release();
}

}  // namespace PhysicsObjectPremadeTestLocal
