// Particle spawning: rate, burst and distance modes, time offsets, master emitters, spawn shapes, the cone,
// spaces, the spawn trace, the looks of a newborn particle and the rain shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "render/RainSystem.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/effects/EntityParticleEmitter.h"

namespace ParticleSpawningTestLocal {

// Exercises particle birth without running frames. The fixture builds a bare world behind the
// global pointers, each test configures an emitter from Make, then calls SpawnParticles with a
// frame time for scheduled births or SpawnOneParticle with a matrix for a single one, and reads
// the result through GetRecord. The world pointers, the physics services, the rain system,
// p_particles and this event list are process-wide, so SetUp puts them in a known state or
// TearDown restores them. Random shapes are checked by bounds and counts rather than exact
// positions.
std::vector<int32_t> g_events;
// Keeps the event code alone and in arrival order, so one vector comparison checks both which
// events came and how many.
void RecordEvent(int32_t, int32_t code, const SPhysicsEventArg*, int32_t) { g_events.push_back(code); }

class ParticleSpawningTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = new CWorld();
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        // The copy must be taken before the hook is replaced. TearDown then puts back just
        // agentEvent, the one entry changed here.
        saved = GetPhysicsServices();
        GetPhysicsServices().agentEvent = RecordEvent;
        g_events.clear();
        GetAreaEnvironment().Reset();
        GetRainSystem().Clear();
        // A fixed seed makes the random draws repeat from run to run, which the tests that count
        // births per region or per frame number rely on.
        CrtSRand(1);
    }
    void TearDown() override {
        // The world goes first, while the globals still point at it, so code reached from its
        // destructor can still find it.
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        GetPhysicsServices().agentEvent = saved.agentEvent;
        GetRainSystem().Clear();
        // The spawn trace test changes this console variable; without the reset its last value
        // would carry over into later tests.
        p_particles.Set(p_particles.GetDefault());
    }

    // A created emitter that moves nothing after birth: no gravity, no damping, no speed spread, one-second life.
    CEntityParticleEmitter* Make(int32_t spawnType = 5) {
        CEntityParticleEmitter* e = CEntityParticleEmitter::CreateEmptyEmitter();
        e->SetSpawnType(spawnType);
        e->Create();
        e->SetEmitterTime(100.0f);
        e->SetAcceleration(0, 0, 0);
        e->SetVelocityDamping(0.0f);
        e->SetSpeedRandomness(0.0f);
        e->SetLifeTime(1.0f, 1.0f);
        e->SetSpawnMultiplierInternal(1.0f);
        return e;
    }
    // Spawning takes the world matrix, which comes from the hierarchy, so the new local transform
    // counts only after UpdateAll. Rotations store w first, which makes {1, 0, 0, 0} the identity.
    void Place(CEntity* e, Vec3 position, Vec4 rotation = {1, 0, 0, 0}) {
        e->SetLocalTransform(position, rotation);
        world->m_hierarchy.UpdateAll();
    }

    CWorld* world = nullptr;
    SPhysicsServices saved{};
};

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}
float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST_F(ParticleSpawningTest, RateCarriesFractionsAndOffsetsSpreadOverTheFrame) {
    CEntityParticleEmitter* e = Make();
    // Ten per second means one birth every 0.1 s. The first 0.05 s frame is half an interval and
    // gives none, the second completes it and gives one.
    e->SetSpawnMultiplier(10.0f);
    e->SpawnParticles(0.05f);
    EXPECT_EQ(e->m_count, 0u);
    // The remainder is kept as time, 0.05 s, and not as the half particle it stands for.
    EXPECT_FLOAT_EQ(e->m_spawnAccumulator, 0.05f);
    e->SpawnParticles(0.05f);
    EXPECT_EQ(e->m_count, 1u);
    EXPECT_NEAR(e->m_spawnAccumulator, 0.0f, 1e-6f);

    // Four births in 0.1 s, each advanced by its place in the frame (age = offset with a one-second life).
    CEntityParticleEmitter* f = Make();
    // 40 per second over 0.1 s gives 4 births 0.025 s apart, each in the middle of its slot: (i +
    // 0.5) x 0.025 is 0.0125, 0.0375, 0.0625 and 0.0875.
    f->SetSpawnMultiplier(40.0f);
    f->SpawnParticles(0.1f);
    ASSERT_EQ(f->m_count, 4u);
    const float offsets[] = {0.0125f, 0.0375f, 0.0625f, 0.0875f};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(f->GetRecord(i)->age, offsets[i], 1e-6f) << i;

    // The internal multiplier scales the rate; a full emitter spawns nothing.
    f->SetParticlesMax(4);
    // Setting the capacity drops the live particles, so the counts below start from zero.
    ASSERT_EQ(f->m_count, 0u);
    f->SetSpawnMultiplierInternal(0.5f);
    // 40 x 0.5 x 0.1 s = 2 births. The 10 s frames that follow ask for 200 each, but only the two
    // free records can be filled.
    f->SpawnParticles(0.1f);
    EXPECT_EQ(f->m_count, 2u);
    f->SpawnParticles(10.0f);
    EXPECT_EQ(f->m_count, 4u);
    f->SpawnParticles(10.0f);
    EXPECT_EQ(f->m_count, 4u);
}

TEST_F(ParticleSpawningTest, BurstFiresOncePerCycleFromTheStartTime) {
    CEntityParticleEmitter* e = Make();
    // The multiplier scales a burst as well: 3 particles x 2 = 6 per firing.
    e->SetSpawnMultiplier(2.0f);
    e->SetSpawnBurstCountMinMax(3, 3);
    e->SetSpawnStartTime(0.5f);
    // The stored cycle position decides. At 0.4 nothing fires, although the 0.1 s frame would end
    // at 0.5; at exactly 0.5 the start time counts as reached.
    e->m_cyclePosition = 0.4f;
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 0u) << "before the start time";
    e->m_cyclePosition = 0.5f;
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 6u);
    EXPECT_TRUE(e->m_burstFired);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(e->GetRecord(i)->age, 0.0f) << "a burst is not spread over time";
    // m_burstFired holds back further bursts until it is cleared, however many frames follow.
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 6u);
    e->m_burstFired = false;  // the cycle wrapped
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 12u);
}

TEST_F(ParticleSpawningTest, NoInternalRateReportsTheDeadEmitter) {
    CEntityParticleEmitter* e = Make();
    e->SetSpawnMultiplierInternal(0.0f);
    e->SpawnParticles(1.0f);
    // A zero rate alone is silent. The event is sent once a fadeout has been requested as well.
    EXPECT_TRUE(g_events.empty());
    e->RequestFadeout(true);
    e->SpawnParticles(1.0f);
    EXPECT_EQ(g_events, (std::vector<int32_t>{CEntityParticleEmitter::kParticlesDeadEvent}));
    EXPECT_EQ(e->m_count, 0u);
}

TEST_F(ParticleSpawningTest, MasterParticlesEachGetTheirShare) {
    CEntityParticleEmitter* master = Make();
    // With the burst range fixed at 1, the multiplier of 5 gives exactly five master particles in
    // one call.
    master->SetSpawnMultiplier(5.0f);
    master->SetSpawnBurstCountMinMax(1, 1);
    master->SetSpawnType(0);
    master->SpawnParticles(0.1f);
    ASSERT_EQ(master->m_count, 5u);

    CEntityParticleEmitter* child = Make();
    child->SetParticlesMax(8);
    child->SetMasterEmitterEntityId(master->GetId());
    child->SetSpawnMultiplier(30.0f);
    child->SetSpeedMultiplier(0.0f);  // born where the master particles are, not moved by their offset
    ASSERT_TRUE(child->SpawnOneParticle(child->GetWorldMatrix()));  // 7 records stay free
    // The rate gives 30 x 0.1 = 3 for each of the 5 masters, so 15 are wanted. With 7 records free
    // the share is 7 / 5 = 1 in whole numbers, and two records stay unused.
    child->SpawnParticles(0.1f);                                    // n = 3: min(15, 7) = 7, 1 per master particle
    ASSERT_EQ(child->m_count, 6u);
    for (uint32_t i = 0; i < 5; ++i) {
        // Record 0 of the child is the particle spawned directly above, so the one belonging to
        // master i sits at i + 1.
        const Vec3& at = master->GetRecord(i)->position;
        ExpectVec(child->GetRecord(i + 1)->position, at.x, at.y, at.z);
    }
}

TEST_F(ParticleSpawningTest, DistanceModeSpawnsWhenTheEmitterMovedASegment) {
    CEntityParticleEmitter* e = Make();
    e->SetEmitterType(1);
    e->SetTrailSegmentLength(1.0f);
    // The first call spawns at once, without any movement, and sets the point from which distance
    // is measured.
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 1u);
    Place(e, Vec3{0.9f, 0, 0});
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 1u);
    // The call at 0.9 spawned nothing and so did not move the reference point. The distance here
    // is 1.1 from the origin, not 0.2 from the previous place.
    Place(e, Vec3{1.1f, 0, 0});
    e->SpawnParticles(0.1f);
    ASSERT_EQ(e->m_count, 2u);
    ExpectVec(e->GetRecord(1)->position, 1.1f, 0, 0);
    // A zero multiplier stops distance mode too, even though the next move of 3.9 is well over one
    // segment.
    e->SetSpawnMultiplier(0.0f);
    Place(e, Vec3{5, 0, 0});
    e->SpawnParticles(0.1f);
    EXPECT_EQ(e->m_count, 2u);
}

TEST_F(ParticleSpawningTest, SpawnShapes) {
    // Hollow box, inner equal to outer in x: only the y and z slabs, never the core.
    CEntityParticleEmitter* box = Make(0);
    box->SetParticlesMax(400);
    // Sizes are half extents: a size of 1 in x allows positions from -1 to 1.
    box->SetSpawnBoxSize(1, 2, 3);
    box->SetSpawnBoxSizeMin(1, 1, 1);
    for (int i = 0; i < 400; ++i) box->SpawnOneParticle(box->GetWorldMatrix());
    bool inY = false, inZ = false;
    for (uint32_t i = 0; i < box->m_count; ++i) {
        const Vec3& p = box->GetRecord(i)->position;
        ASSERT_LE(std::fabs(p.x), 1.0f + 1e-5f);
        // The x slabs have no thickness, so a point must clear the inner box in y or z. (0.3, 0.2,
        // 2.1) passes by its z, while (0.3, 0.2, 0.4) would lie in the core.
        ASSERT_TRUE(std::fabs(p.y) >= 1.0f - 1e-5f || std::fabs(p.z) >= 1.0f - 1e-5f)
            << p.x << " " << p.y << " " << p.z;
        inY = inY || std::fabs(p.y) > 1.0f;
        inZ = inZ || std::fabs(p.z) > 1.0f;
    }
    EXPECT_TRUE(inY && inZ);

    // A sphere with equal radii: on the surface, moving outwards (no cone); the polar angle is uniform, so a
    // band at the pole holds as many as one at the equator.
    CEntityParticleEmitter* sphere = Make(1);
    sphere->SetParticlesMax(2000);
    sphere->SetSpawnBoxSize(2, 2, 2);
    sphere->SetSpawnBoxSizeMin(2, 2, 2);
    sphere->SetVelocityConeMax(0);
    sphere->SetVelocityDirection(1.0f);
    int pole = 0, equator = 0;
    for (int i = 0; i < 2000; ++i) sphere->SpawnOneParticle(sphere->GetWorldMatrix());
    for (uint32_t i = 0; i < sphere->m_count; ++i) {
        const ParticleRecord& r = *sphere->GetRecord(i);
        ASSERT_NEAR(Length(r.position), 2.0f, 1e-4f);
        const float speed = Length(r.velocity);
        // At radius 2, position / 2 is the unit outward normal, so scaled by the speed it must
        // equal the velocity.
        ExpectVec(r.velocity, r.position.x / 2 * speed, r.position.y / 2 * speed, r.position.z / 2 * speed);
        const float polar = std::acos(r.position.z / 2.0f);
        // Both bands span 0.3 radians. A uniform polar angle puts about 2000 x 0.3 / pi = 191
        // particles in each, whereas spawning uniformly by area would give about 45 at the pole
        // and 299 at the equator.
        pole += polar < 0.3f;
        equator += std::fabs(polar - 1.5707963f) < 0.15f;
    }
    EXPECT_NEAR(float(pole) / float(equator), 1.0f, 0.3f);

    // Ring: radius range in the plane, height up to the z half-size; path without an id: the point shape.
    CEntityParticleEmitter* ring = Make(2);
    // The ring reads the box size differently: x is the inner radius, y the outer radius and z the
    // half height.
    ring->SetSpawnBoxSize(2, 3, 0.5f);
    for (int i = 0; i < 50; ++i) ring->SpawnOneParticle(ring->GetWorldMatrix());
    for (uint32_t i = 0; i < ring->m_count; ++i) {
        const Vec3& p = ring->GetRecord(i)->position;
        const float r = std::sqrt(p.x * p.x + p.y * p.y);
        EXPECT_TRUE(r >= 2.0f - 1e-4f && r <= 3.0f + 1e-4f && std::fabs(p.z) <= 0.5f) << r;
    }
    CEntityParticleEmitter* path = Make(4);
    Place(path, Vec3{4, 5, 6});
    path->SetVelocityConeMax(0);
    path->SetVelocityDirection(1.0f);
    ASSERT_TRUE(path->SpawnOneParticle(path->GetWorldMatrix()));
    ExpectVec(path->GetRecord(0)->position, 4, 5, 6);
    ExpectVec(path->GetRecord(0)->velocity, 0, 0, 1);
}

TEST_F(ParticleSpawningTest, ConeSpeedSignAndSpaces) {
    // The point shape's (0, 0, 1) tilted by exactly 30 degrees, any azimuth.
    CEntityParticleEmitter* e = Make(5);
    // Equal limits fix the tilt and leave just the azimuth random, so the test checks length and
    // z, 2 x cos 30 = 1.732, but not x or y.
    e->SetVelocityConeMin(30);
    e->SetVelocityConeMax(30);
    e->SetVelocityDirection(1.0f);
    e->SetSpeedMultiplier(2.0f);
    for (int i = 0; i < 20; ++i) e->SpawnOneParticle(e->GetWorldMatrix());
    for (uint32_t i = 0; i < e->m_count; ++i) {
        const Vec3& v = e->GetRecord(i)->velocity;
        EXPECT_NEAR(Length(v), 2.0f, 1e-4f);
        EXPECT_NEAR(v.z, 2.0f * std::cos(0.5235988f), 1e-4f);
    }
    // Direction chance 0 reverses every particle.
    e->SetVelocityConeMax(0);
    e->SetVelocityConeMin(0);
    e->SetVelocityDirection(0.0f);
    // Clears the twenty tilted particles, so that record 0 is the one spawned next.
    e->ForceDeleteAllParticles();
    e->SpawnOneParticle(e->GetWorldMatrix());
    ExpectVec(e->GetRecord(0)->velocity, 0, 0, -2);

    // A local velocity (1, 0, 0) from an emitter at (10, 0, 0) whose x axis is turned onto -y.
    struct Case {
        int32_t worldSpace, mode;
        Vec3 position, velocity;
    };
    // In world space, mode 1 turns the velocity with the emitter and mode 2 leaves it as given. In
    // local space it is the other way round, and the position is relative to the emitter.
    const Case cases[] = {
        {1, 1, {10, 0, 0}, {0, -1, 0}},
        {1, 2, {10, 0, 0}, {1, 0, 0}},
        {0, 1, {0, 0, 0}, {1, 0, 0}},
        {0, 2, {0, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        CEntityParticleEmitter* s = Make(5);
        Place(s, Vec3{10, 0, 0}, Vec4{0.7071068f, 0, 0, 0.7071068f});
        s->SetWorldSpace(c.worldSpace);
        s->SetAlignVelocity(c.mode);
        s->SetVelocityLocalMin(1, 0, 0);
        s->SetVelocityLocalMax(1, 0, 0);
        s->SetVelocityConeMax(0);
        s->SetVelocityDirection(1.0f);
        s->SetTrailsNum(2);
        ASSERT_TRUE(s->SpawnOneParticle(s->GetWorldMatrix()));
        const ParticleRecord& r = *s->GetRecord(0);
        // ExpectVec reports failures from inside the helper, so this label is what tells which
        // case failed.
        SCOPED_TRACE(testing::Message() << "world space " << c.worldSpace << " mode " << c.mode);
        ExpectVec(r.position, c.position.x, c.position.y, c.position.z);
        ExpectVec(r.velocity, c.velocity.x, c.velocity.y, c.velocity.z);
        // Trail points hold the world position in every case, including the local space ones where
        // the particle's own position is the origin.
        for (uint32_t k = 0; k < s->m_trailPointCount; ++k) ExpectVec(r.TrailPoints()[k], 10, 0, 0);
    }
}

TEST_F(ParticleSpawningTest, SpawnTraceSnapsDownOrIsBornDead) {
    physkit::BodyCinfo info;
    // Half a unit thick on each side of z = -0.5, so the top of the floor lies at z = 0.
    info.shape = physkit::CreateBoxShape({100.0f, 100.0f, 0.5f, 0.0f}, 0.0f);
    info.position = {0.0f, 0.0f, -0.5f, 0.0f};
    info.motionType = physkit::MOTION_FIXED;
    info.filterInfo = GetLayerFromMask(EPL_LevelStatic);
    physkit::Body* floor = physkit::Body::Create(info);
    info.shape->RemoveReference();
    world->m_physics.world->AddBody(floor);
    p_particles.SetFloat(1.0f);

    CEntityParticleEmitter* e = Make(5);
    // A reach of 5 from z = 3 finds the floor and snaps the particle to z = 0. From z = 8 the
    // trace ends at 3, short of it.
    e->SetSpawnTraceLength(5.0f);
    Place(e, Vec3{1, 2, 3});
    ASSERT_TRUE(e->SpawnOneParticle(e->GetWorldMatrix()));
    ExpectVec(e->GetRecord(0)->position, 1, 2, 0);
    EXPECT_EQ(e->GetRecord(0)->age, 0.0f);
    Place(e, Vec3{1, 2, 8});
    ASSERT_TRUE(e->SpawnOneParticle(e->GetWorldMatrix()));
    EXPECT_EQ(e->GetRecord(1)->age, 1.0f) << "nothing within reach: born dead";
    // Off with particles switched off, and with a fraction whose integer reading is 0.
    uint32_t index = 2;
    // The emitter still stands at z = 8, where a trace would fail. Age 0 and an unchanged position
    // therefore show that no trace ran.
    for (const float setting : {0.0f, 0.5f}) {
        p_particles.SetFloat(setting);
        ASSERT_TRUE(e->SpawnOneParticle(e->GetWorldMatrix()));
        EXPECT_EQ(e->GetRecord(index)->age, 0.0f) << "p_particles " << setting;
        ExpectVec(e->GetRecord(index)->position, 1, 2, 8);
        ++index;
    }

    world->m_physics.world->RemoveBody(floor);
    floor->RemoveReference();
}

TEST_F(ParticleSpawningTest, LooksOfANewbornParticle) {
    CEntityParticleEmitter* e = Make(5);
    e->SetColorRGBARandomness(0);
    e->SetLights(1.0f);
    e->SetTextureFlip(1.0f, 0.0f);
    e->SetRotationZ(90.0f, 90.0f);     // degrees
    e->SetRotationSpeedX(2.0f, 2.0f);  // radians per second
    e->SetLifeTime(4.0f, 4.0f);
    ASSERT_TRUE(e->SpawnOneParticle(e->GetWorldMatrix()));
    const ParticleRecord& r = *e->GetRecord(0);
    EXPECT_EQ(r.colourVariation, 0x80808080u) << "0.5 x 255 rounds to 128";
    EXPECT_EQ(r.lightFlag, 1);
    EXPECT_EQ(r.flipFlags, 1);
    EXPECT_FLOAT_EQ(r.inverseLife, 0.25f);
    // Angles are given in degrees but stored in radians, 90 becoming 1.5708, while angular speed
    // is stored as given.
    EXPECT_NEAR(r.angles.z, 1.5707963f, 1e-6f);
    EXPECT_NEAR(r.angularSpeed.x, 2.0f, 1e-6f);
    EXPECT_EQ(r.frame, 0);

    // 2 x 2 frames in 3 sets: a set start (multiple of 4, below 9 sets' worth), plus a frame with randomness.
    e->SetAnimationFrames(2);
    e->SetAnimationSets(3);
    std::vector<int> seen(64, 0);
    for (int i = 0; i < 60; ++i) e->SpawnOneParticle(e->GetWorldMatrix());
    // Starts at 1 because record 0 was born before the animation frames were set.
    for (uint32_t i = 1; i < e->m_count; ++i) {
        const int frame = e->GetRecord(i)->frame;
        EXPECT_EQ(frame % 4, 0);
        EXPECT_LT(frame, 36);
        seen[frame] = 1;
    }
    // Sets are squared like frames: 3 x 3 sets of 4 frames start at 0, 4, up to 32. Seeing both
    // ends shows that the whole range is drawn.
    EXPECT_TRUE(seen[0] && seen[32]);
    e->ForceDeleteAllParticles();
    e->SetAnimationInitialRandomness(true);
    bool offSet = false;
    for (int i = 0; i < 60; ++i) e->SpawnOneParticle(e->GetWorldMatrix());
    for (uint32_t i = 0; i < e->m_count; ++i) offSet = offSet || e->GetRecord(i)->frame % 4 != 0;
    EXPECT_TRUE(offSet);
}

TEST_F(ParticleSpawningTest, RainShapeFallsFromTheMapToItsFloor) {
    CRainSystem& rain = GetRainSystem();
    rain.enabled = 1;
    rain.pitch = rain.yaw = 0.0f;
    // The fall direction is derived from pitch and yaw, so it has to be recomputed after they
    // change.
    rain.UpdateDirection();
    rain.mapBoxMin = Vec3{0, 0, 0};
    rain.mapBoxMax = Vec3{10, 10, 10};
    rain.width = rain.height = 21;
    ASSERT_TRUE(rain.cells.Resize(21 * 21));
    for (uint16_t& c : rain.cells) c = 0;

    CEntityParticleEmitter* e = Make(3);
    e->SetSpawnBoxSize(0, 0, 1);
    e->SetSpeedMultiplier(5.0f);
    Place(e, Vec3{5, 5, 12});
    ASSERT_TRUE(e->SpawnOneParticle(e->GetWorldMatrix()));
    const ParticleRecord& r = *e->GetRecord(0);
    // Snapped to the cell (11, 11) at 5.5, falling straight down all of its 12 units.
    ExpectVec(r.position, 5.5f, 5.5f, 12);
    ExpectVec(r.velocity, 0, 0, -5);
    // The life comes from the fall and not from the emitter's life range: 12 units at speed 5 take
    // 2.4 s, so the particle ends as it reaches the floor.
    EXPECT_NEAR(r.inverseLife, 5.0f / 12.0f, 1e-5f);

    // A splash needs an obstacle within the splash height; here the floor is 12 below.
    e->SetRainIsSplash(true);
    EXPECT_FALSE(e->SpawnOneParticle(e->GetWorldMatrix()));
    // The refused splash must not leave a half-made record behind, so the count stays at the one
    // drop from before.
    EXPECT_EQ(e->m_count, 1u);
}

}  // namespace ParticleSpawningTestLocal
