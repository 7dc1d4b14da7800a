// Tests of the particle collision queries: water, triggers, bounces, kills, reports and spawn lines.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsCharacterFixture.h"
#include "core/CrtRand.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsTrigger.h"

namespace PhysicsParticlesTestLocal {

using PhysicsCharacterFixtureLocal::CharacterWorldTest;
using PhysicsServicesRecorderLocal::TestEntity;

class PhysicsParticlesTest : public CharacterWorldTest {
protected:
    void SetUp() override {
        CharacterWorldTest::SetUp();
        // The floor's category and the emitter's report mask share bit 0, which makes a hit on
        // this floor one that the emitter reports.
        floorInfo.collisionCategory = 1;
        emitterInfo.collisionReportMask = 1;
        Floor(-10.0f, 10.0f, 0.0f, physkit::MOTION_FIXED, &floorInfo);
        // A fixed seed keeps the random draws of bounces and report rolls the same from run to
        // run.
        CrtSRand(7);
    }
    // The water's floating entities are cleared before the base class takes down what its SetUp
    // made.
    void TearDown() override {
        physics.water.ClearFloatingEntities();
        CharacterWorldTest::TearDown();
    }
    // Falling straight down through z = 0 at 10 m/s, from 1 to -1 at x.
    SPhysicsParticle Falling(float x = 0.0f) {
        // The segment is 2 long and meets the floor halfway, which leaves 1 to travel after the
        // hit; the expected positions below rest on that.
        SPhysicsParticle p;
        p.previousPosition = Vec3{x, 0, 1};
        p.position = Vec3{x, 0, -1};
        p.velocity = Vec3{0, 0, -10};
        return p;
    }

    // The ids 1 and 2 tell the floor and the emitter apart in the collision records.
    TestEntity floorEntity{1, 10};
    TestEntity emitterEntity{2, 20};
    CPhysicsEntityInfo floorInfo{&floorEntity};
    CPhysicsEntityInfo emitterInfo{&emitterEntity};
};

TEST_F(PhysicsParticlesTest, BouncesScaleByADrawBetweenTheLimits) {
    const struct {
        float bounceMin, bounceMax;
        Vec3 velocity, position;
    } cases[] = {
        {0.0f, 0.0f, {0, 0, 0}, {0, 0, 0}},   // stops dead at the hit
        {1.0f, 1.0f, {0, 0, 10}, {0, 0, 1}},  // mirrored, the rest of the segment upward
        {0.5f, 0.5f, {0, 0, 5}, {0, 0, 0.5f}},
    };
    // With equal limits the draw cannot matter and the factor k is exact. For k = 0.5 the speed of
    // 10 downward becomes 5 upward, and the 1 left of the segment becomes 0.5 above the floor.
    for (const auto& c : cases) {
        SPhysicsParticle p = Falling();
        SParticlePhysicsSettings settings;
        settings.bounceMin = c.bounceMin;
        settings.bounceMax = c.bounceMax;
        ParticleSegmentTest(p, settings, &emitterInfo, -1, false);
        EXPECT_NEAR(p.velocity.z, c.velocity.z, 1e-4f) << c.bounceMax;
        EXPECT_NEAR(p.position.z, c.position.z, 1e-4f) << c.bounceMax;
        // The history position is the point of the hit, not the start of the segment. An age still
        // at 0 shows that a bounce does not end the particle.
        EXPECT_NEAR(p.historyPosition.z, 0.0f, 1e-4f);
        EXPECT_EQ(p.normalisedAge, 0.0f);
    }
    // k comes from the engine's generator: the same seed, the same bounce.
    SParticlePhysicsSettings settings;
    settings.bounceMax = 1.0f;
    CrtSRand(99);
    const float expected = float(CrtRand()) / 32767.0f * 10.0f;
    // The draw for the expected value moved the generator on, so it is seeded again. The test then
    // sees the same first number, which also means that nothing else may draw before the bounce
    // does.
    CrtSRand(99);
    SPhysicsParticle p = Falling();
    ParticleSegmentTest(p, settings, nullptr, -1, false);
    EXPECT_NEAR(p.velocity.z, expected, 1e-4f);
    // A miss changes nothing.
    SPhysicsParticle above = Falling();
    // The segment from 5 to 3 ends well above the floor.
    above.previousPosition.z = 5.0f;
    above.position.z = 3.0f;
    ParticleSegmentTest(above, settings, nullptr, -1, false);
    EXPECT_EQ(above.position.z, 3.0f);
    EXPECT_EQ(above.velocity.z, -10.0f);
}

TEST_F(PhysicsParticlesTest, KillsAndReports) {
    const struct {
        bool killOnHit;
        float eventChance;
        bool ends;
        uint32_t reports;
    } cases[] = {
        {true, 0.0f, true, 0},                             // dies at the hit, no roll
        {true, 1.0f, true, 1},                             // the roll succeeds: offered, then dies
        {false, 1.0f, false, 1},  {true, 1e-9f, true, 0},  // the roll fails: still dies
        {false, -1.0f, false, 0},                          // never reported
    };
    for (const auto& c : cases) {
        physics.collisionListener->events.Clear();
        // Set far in the past so that the report of an earlier round cannot hold this one back.
        emitterInfo.lastCollisionReport = -100.0f;
        SPhysicsParticle p = Falling();
        SParticlePhysicsSettings settings;
        settings.bounceMin = settings.bounceMax = 0.5f;
        settings.killOnHit = c.killOnHit;
        settings.eventChance = c.eventChance;
        ParticleSegmentTest(p, settings, &emitterInfo, -1, false);
        // A kill shows as an age of exactly 1, the end of the particle's life; it does not depend
        // on whether the hit was reported.
        EXPECT_EQ(p.normalisedAge == 1.0f, c.ends) << c.killOnHit << " " << c.eventChance;
        EXPECT_EQ(physics.collisionListener->events.Count(), c.reports) << c.killOnHit << " " << c.eventChance;
    }
    // The last row of the table must have left the list empty, or the record read below could be
    // an old one.
    ASSERT_EQ(physics.collisionListener->events.Count(), 0u);
    emitterInfo.lastCollisionReport = -100.0f;
    SPhysicsParticle p = Falling();
    SParticlePhysicsSettings settings;
    settings.eventChance = 1.0f;
    ParticleSegmentTest(p, settings, &emitterInfo, -1, false);
    ASSERT_EQ(physics.collisionListener->events.Count(), 1u);
    const auto& record = physics.collisionListener->events[0];
    // The record is seen from the emitter, with the floor as the other side. Its speed is that of
    // the arrival, 10, not the speed after the bounce.
    EXPECT_EQ(record.entityId, 2);
    EXPECT_EQ(record.otherEntityId, 1);
    EXPECT_FLOAT_EQ(record.speed, 10.0f);
    EXPECT_NEAR(record.normal.z, 1.0f, 1e-4f);
}

TEST_F(PhysicsParticlesTest, WaterEndsTheParticleAndTriggersAreLookedThrough) {
    // Water over x in [15, 25], surface at z = 0.
    physics.water.CreatePhantom(Vec3{20, 0, -5}, SPhysicsRotation{}, Vec3{5, 5, 5}, Vec3{0, 0, 0}, -0.5f, 1.0f, 1.0f,
                                700);
    CPhysicsTrigger trigger(1, 800, Vec3{0, 0, 0.5f}, SPhysicsRotation{}, Vec3{2, 2, 0.5f});
    // A step of no length lets the world take in the new volumes before the queries without moving
    // anything.
    physics.world->Step(0.0f);
    SParticlePhysicsSettings settings;
    settings.bounceMin = settings.bounceMax = 1.0f;
    // Water ends the particle with or without the event flag. The velocity stays at -10 although
    // the settings ask for a full bounce.
    for (bool event : {true, false}) {
        SPhysicsParticle p = Falling(20.0f);
        ParticleSegmentTest(p, settings, &emitterInfo, 33, event);
        EXPECT_EQ(p.normalisedAge, 1.0f);
        EXPECT_EQ(p.velocity.z, -10.0f);
    }
    // Cleared after the queries and before Update, so the one event found is sent by Update: the
    // segment test only queues it. Two particles hit the water, but only the one with the flag set
    // is reported.
    recorder.events.clear();
    physics.water.Update(0.0f);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_STREQ(recorder.events[0].args[0].s, "ParticleHitPhantom");
    EXPECT_EQ(recorder.events[0].args[1].i, 33);
    EXPECT_NEAR(recorder.events[0].args[4].f, 0.0f, 1e-4f);

    // Through the trigger box onto the floor.
    SPhysicsParticle p = Falling();
    // The trigger lies on the way down, yet the particle turns round at the floor with its full
    // speed and lives on.
    ParticleSegmentTest(p, settings, &emitterInfo, 33, true);
    EXPECT_NEAR(p.velocity.z, 10.0f, 1e-4f);
    EXPECT_EQ(p.normalisedAge, 0.0f);
}

TEST_F(PhysicsParticlesTest, LineTests) {
    CPhysicsTrigger trigger(1, 800, Vec3{0, 0, 2}, SPhysicsRotation{}, Vec3{2, 2, 1});
    physics.world->Step(0.0f);
    Vec3 point, normal;
    EXPECT_TRUE(ParticleLineTest(Vec3{0, 0, 5}, Vec3{0, 0, -5}, point, normal));
    EXPECT_NEAR(point.z, 0.0f, 1e-4f);
    EXPECT_NEAR(normal.z, 1.0f, 1e-4f);
    // A miss still writes both outputs: the point is the end of the line, and the normal points up
    // against this downward line.
    EXPECT_FALSE(ParticleLineTest(Vec3{0, 0, 9}, Vec3{0, 0, 5}, point, normal));
    EXPECT_EQ(point.z, 5.0f);
    EXPECT_NEAR(normal.z, 1.0f, 1e-6f);
    // Start and end are the same, so there is no direction to take a normal from and it becomes
    // the x axis.
    EXPECT_FALSE(ParticleLineTest(Vec3{0, 0, 9}, Vec3{0, 0, 9}, point, normal));
    EXPECT_EQ(normal.x, 1.0f);
    // Only the trigger on the way: looked through, nothing found.
    EXPECT_FALSE(ParticleLineTest(Vec3{0, 0, 5}, Vec3{0, 0, 1}, point, normal));
}

}  // namespace PhysicsParticlesTestLocal
