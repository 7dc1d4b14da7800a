// The particle emitter: storage, lists, the master link, the per-frame update, bounds, setters and the simulation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/effects/EntityParticleEmitter.h"

namespace ParticleEmitterTestLocal {

// Drives particle emitters in a fresh world, mostly with records written straight into their
// storage, so that each stage can be checked with exact numbers. Setters shape the storage and
// parameters, Update advances the cycle, simulates and removes dead records, and GetBounds joins
// the results with the emitter's position. Game time, bullet time and agent events go through
// replaced physics services, which read or fill the globals here. SetUp resets these globals, the
// area environment and the random seed, and TearDown restores the services and console variables,
// since they outlive a single test.
struct SEvent {
    int32_t id;
    int32_t code;
};
// RecordEvent appends to this list, and tests compare its size to see how often an emitter
// reported.
std::vector<SEvent> g_events;
float g_delta = 0.0f;
float g_bulletTime = 1.0f;

void RecordEvent(int32_t id, int32_t code, const SPhysicsEventArg*, int32_t) { g_events.push_back({id, code}); }
float Delta() { return g_delta; }
float BulletTime() { return g_bulletTime; }

// Runs from 0 at the start of a life to 4 at its end, so the middle gives 2.
const char* const kLine = "<curve><node position=\"(0,0)\"/><node position=\"(1,4)\"/></curve>";
// Alpha falls from 1 to 0 while red turns into blue. Halfway this gives alpha 0.5 with red and
// blue both at 0.5, so neither channel is the brighter one.
const char* const kColour =
    "<curve_color><curve id=\"alpha\"><node position=\"(0,1)\"/><node position=\"(1,0)\"/></curve>"
    "<curve id=\"color\"><node position=\"(0,1,0,0)\"/><node position=\"(1,0,0,1)\"/></curve></curve_color>";

class ParticleEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = new CWorld();
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        // The copy has to be taken before the three hooks below are replaced, because TearDown
        // restores them from it.
        saved = GetPhysicsServices();
        GetPhysicsServices().agentEvent = RecordEvent;
        GetPhysicsServices().gameDelta = Delta;
        GetPhysicsServices().bulletTime = BulletTime;
        g_events.clear();
        g_delta = 0.0f;
        g_bulletTime = 1.0f;
        GetAreaEnvironment().Reset();
        // A fixed seed makes the random draws repeat from run to run, whatever tests ran before.
        CrtSRand(1);
    }
    void TearDown() override {
        // The emitters go with the world while the replaced hooks are still in place.
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        SPhysicsServices& services = GetPhysicsServices();
        services.agentEvent = saved.agentEvent;
        services.gameDelta = saved.gameDelta;
        services.bulletTime = saved.bulletTime;
        GetAreaEnvironment().Reset();
        for (CVar* var : {&s_simulate_particles, &p_particles, &p_particles_warmup_fps, &r_vis}) {
            var->Set(var->GetDefault());
        }
    }

    // A created emitter in the world (the world deletes it).
    CEntityParticleEmitter* Make() {
        CEntityParticleEmitter* emitter = CEntityParticleEmitter::CreateEmptyEmitter();
        emitter->Create();
        return emitter;
    }
    // Appends a live record by hand (spawning is not exercised here); its trail points start at its position.
    static ParticleRecord& Add(CEntityParticleEmitter& e, Vec3 position, Vec3 velocity = {0, 0, 0},
                               float inverseLife = 0.0f, float marker = 0.0f) {
        // Nothing checks the capacity here, so callers must stay within m_capacity. The returned
        // reference points into the emitter's storage and must not be used after a setter has
        // rebuilt that storage.
        ParticleRecord& p = *e.GetRecord(e.m_count++);
        // The stride, not sizeof(ParticleRecord), is cleared, because the trail points lie behind
        // the record in the same block.
        std::memset(&p, 0, e.m_stride);
        p.position = position;
        p.velocity = velocity;
        // Zero, the default, keeps the record from ageing, so it lives until a test sets its age.
        p.inverseLife = inverseLife;
        // The size offset doubles as a label that lets tests recognise a record after others were
        // removed.
        p.sizeOffset = marker;
        // 0x80 is the closest byte to no variation: 128/255 - 0.5 = 1/510. A byte of 0 would mean
        // -0.5.
        p.colourVariation = 0x80808080u;
        for (uint32_t i = 0; i < e.m_trailPointCount; ++i) p.TrailPoints()[i] = position;
        return p;
    }
    static bool InList(const CWorld::EntityList& list, const CEntity* entity) {
        for (uint32_t i = 0; i < list.Count(); ++i) {
            if (list[i] == entity) return true;
        }
        return false;
    }
    // Sets the local transform and then updates the hierarchy, so that the world matrix is current
    // when bounds or motion read it. Quaternions have w first, so the default rotation is the
    // identity.
    void Place(CEntity* e, Vec3 position, Vec4 rotation = {1, 0, 0, 0}) {
        e->SetLocalTransform(position, rotation);
        world->m_hierarchy.UpdateAll();
    }

    CWorld* world = nullptr;
    SPhysicsServices saved{};
};

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void ExpectBox(const SEntityBox& b, Vec3 min, Vec3 max) {
    ExpectVec(b.min, min.x, min.y, min.z);
    ExpectVec(b.max, max.x, max.y, max.z);
}

// --- Storage and lists

TEST_F(ParticleEmitterTest, CapacityRoundsUpToFourAndStaysBounded) {
    CEntityParticleEmitter* e = Make();
    EXPECT_EQ(e->m_capacity, 128u);
    struct Case {
        int32_t requested;
        uint32_t capacity;
    };
    // 5 rounds up to 8, while 0 and below give a single record rather than a group of four. The
    // last two cases stop at 65536; for INT_MAX, rounding up before limiting would overflow a
    // 32-bit integer.
    for (Case c : {Case{5, 8}, Case{8, 8}, Case{0, 1}, Case{-3, 1}, Case{65537, 65536}, Case{INT_MAX, 65536}}) {
        e->SetParticlesMax(c.requested);
        EXPECT_EQ(e->m_capacity, c.capacity) << c.requested;
        EXPECT_NE(e->m_particles, nullptr) << c.requested;
        EXPECT_EQ(e->m_arraySize, uint64_t(c.capacity) * e->m_stride) << c.requested;
    }
    e->SetParticlesMax(5);
    const uint32_t plain = e->m_stride;
    EXPECT_EQ(plain, sizeof(ParticleRecord));
    e->SetTrailsNum(3);
    EXPECT_EQ(e->m_trailPointCount, 3u);
    // Each trail point adds one Vec3 to every record, so a record's address depends on the trail
    // count.
    EXPECT_EQ(e->m_stride, plain + 3 * sizeof(Vec3));
    EXPECT_EQ(e->m_arraySize, 8u * e->m_stride);
    ASSERT_NE(e->m_boundsHistory, nullptr);

    // A trail count no block can hold leaves the emitter without storage instead of a wrapped small one.
    e->SetTrailsNum(-1);
    EXPECT_EQ(e->m_particles, nullptr);
    EXPECT_EQ(e->m_boundsHistory, nullptr);
    // The emitter is made active on purpose, so that Update and the spawn call get past the idle
    // check and meet the null storage.
    e->SetSpawnMultiplierInternal(1.0f);
    e->SetEmitterTime(1.0f);
    e->Update(0.1f);
    e->SpawnParticlesOnLine(0.1f, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(e->m_count, 0u);
    // A usable count brings the storage back, so the failed state is not final.
    e->SetTrailsNum(0);
    EXPECT_NE(e->m_particles, nullptr);
}

TEST_F(ParticleEmitterTest, OnlyATrailCountChangeDropsTheParticles) {
    CEntityParticleEmitter* e = Make();
    struct Step {
        const char* what;
        std::function<void()> run;
        uint32_t trailPoints;
        bool kept;
    };
    // The steps run in order on one emitter and build on each other. The expected count is the
    // requested number of trails, but at least 1 while physics is on or the alignment is 6.
    // Switching physics off therefore keeps 1 point as long as alignment 6 still needs it, and
    // only the step after it drops to 0.
    const std::vector<Step> steps = {
        {"trails 2", [&] { e->SetTrailsNum(2); }, 2, false},
        {"trails 2 again", [&] { e->SetTrailsNum(2); }, 2, true},
        {"physics under requested trails", [&] { e->SetPhysics(0.5f); }, 2, true},
        {"trails 0 with physics", [&] { e->SetTrailsNum(0); }, 1, false},
        {"align 6 with physics", [&] { e->SetAlignParticle(6); }, 1, true},
        {"physics off with align 6", [&] { e->SetPhysics(0.0f); }, 1, true},
        {"align off", [&] { e->SetAlignParticle(0); }, 0, false},
        {"physics value held", [&] { e->SetPhysics(0.0f); }, 0, true},
    };
    for (const Step& step : steps) {
        while (e->m_count < 3) Add(*e, Vec3{1, 2, 3});
        // A nonzero position shows whether the step restarted the cycle, which happens together
        // with the loss of the particles.
        e->m_cyclePosition = 0.5f;
        step.run();
        EXPECT_EQ(e->m_trailPointCount, step.trailPoints) << step.what;
        EXPECT_EQ(e->m_count, step.kept ? 3u : 0u) << step.what;
        EXPECT_EQ(e->m_cyclePosition, step.kept ? 0.5f : 0.0f) << step.what;
    }
}

TEST_F(ParticleEmitterTest, CreateJoinsTheWorldAndThePreUpdateListFollowsTheSpin) {
    CEntityParticleEmitter* e = CEntityParticleEmitter::CreateEmptyEmitter();
    // CreateEmptyEmitter makes only the object. Joining the world and allocating the records are
    // left to Create, so setters that need storage belong after it.
    EXPECT_FALSE(e->IsInWorld());
    EXPECT_EQ(e->m_particles, nullptr);
    e->Create();
    EXPECT_TRUE(e->IsInWorld());
    EXPECT_NE(e->m_particles, nullptr);
    EXPECT_NE(e->m_octreeEntry, OCTREE_ENTRY_NONE);
    EXPECT_TRUE(InList(world->m_postUpdate, e));
    EXPECT_TRUE(InList(world->m_lateUpdate, e));
    EXPECT_FALSE(InList(world->m_preUpdate, e));

    // Pre-update membership needs a positive speed and activity, meaning a spawn multiplier or
    // live particles. Both setters have to re-evaluate it, because either condition can be the
    // last to come true.
    e->SetEmitterRotationSpeed(1.0f);
    EXPECT_FALSE(InList(world->m_preUpdate, e)) << "spinning but idle";
    e->SetSpawnMultiplierInternal(1.0f);
    EXPECT_TRUE(InList(world->m_preUpdate, e));
    e->SetEmitterRotationSpeed(-1.0f);
    EXPECT_FALSE(InList(world->m_preUpdate, e)) << "negative speeds do not spin";
    e->SetEmitterRotationSpeed(0.0f);
    e->SetSpawnMultiplierInternal(0.0f);
    // Writing a record by hand does not touch the lists, so the speed is set afterwards to have
    // the membership judged again.
    Add(*e, Vec3{0, 0, 0});
    e->SetEmitterRotationSpeed(3.14159265f);
    EXPECT_TRUE(InList(world->m_preUpdate, e)) << "live particles keep it spinning";

    // Half a turn a second for half a second: a quarter turn about Z.
    g_delta = 0.5f;
    e->PreUpdate();
    const Vec4 q = e->GetOrientation();
    // A quarter turn has a half angle of 45 degrees, so w and z are both the square root of 0.5.
    EXPECT_NEAR(q[0], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(q[3], std::sqrt(0.5f), 1e-5f);

    // The qualified name calls the base version directly, past any override, and the octree entry
    // and update list must still be left behind.
    e->CEntity::RemoveFromWorld();
    EXPECT_EQ(e->m_octreeEntry, OCTREE_ENTRY_NONE);
    EXPECT_FALSE(InList(world->m_lateUpdate, e));
}

TEST_F(ParticleEmitterTest, MasterIsAParticleEmitterLookedUpByIdEachTime) {
    CEntityParticleEmitter* child = Make();
    CEntityParticleEmitter* master = Make();
    CEntity* plain = new CEntity();
    // The id belongs to a valid entity that is not an emitter, so the lookup has to check the kind
    // before it hands out an emitter pointer.
    child->SetMasterEmitterEntityId(plain->GetId());
    EXPECT_EQ(child->GetMasterEmitter(), nullptr) << "another kind";
    child->SetMasterEmitterEntityId(99999);
    EXPECT_EQ(child->GetMasterEmitter(), nullptr) << "an empty slot";
    child->SetMasterEmitterEntityId(master->GetId());
    EXPECT_EQ(child->GetMasterEmitter(), master);

    // RemoveEntity and FlushDeletes together get rid of the master. The child holds only an id, so
    // the next lookup gives null instead of a dangling pointer.
    world->RemoveEntity(master);
    world->FlushDeletes();
    EXPECT_EQ(child->GetMasterEmitter(), nullptr) << "a deleted master reads as none";
}

// --- The per-frame update

TEST_F(ParticleEmitterTest, UpdateGatesAndTheDeadReport) {
    struct Case {
        const char* what;
        bool simulate;
        float multiplier;
        bool report;
        bool paused;
        float position;  // after one update of 0.5 s from 0.5 in a 2 s cycle
        size_t events;
    };
    // A running update adds 0.5 s / 2 s = 0.25 to the position. The idle emitter with a report
    // asked is reset to 0 and sends one event; the other three cases leave the position where it
    // was.
    const Case cases[] = {
        {"particles off", false, 1.0f, true, false, 0.5f, 0},
        {"idle, no report asked", true, 0.0f, false, false, 0.5f, 0},
        {"idle, report asked", true, 0.0f, true, false, 0.0f, 1},
        {"paused", true, 1.0f, true, true, 0.5f, 0},
        {"running", true, 1.0f, false, false, 0.75f, 0},
    };
    for (const Case& c : cases) {
        CEntityParticleEmitter* e = Make();
        e->SetAgent(7);
        e->SetEmitterTime(2.0f);
        e->SetSpawnMultiplierInternal(c.multiplier);
        e->RequestFadeout(c.report);
        e->SetPaused(c.paused);
        e->m_cyclePosition = 0.5f;
        // Set beforehand so that the report case can show the reset clearing the flag.
        e->m_burstFired = true;
        s_simulate_particles.SetInt(c.simulate ? 1 : 0);
        g_events.clear();
        // LateUpdate takes no time argument; it gets its step from the game delta hook.
        g_delta = 0.5f;
        e->LateUpdate();
        EXPECT_EQ(e->m_cyclePosition, c.position) << c.what;
        ASSERT_EQ(g_events.size(), c.events) << c.what;
        if (c.events) {
            EXPECT_EQ(g_events[0].id, 7);
            EXPECT_EQ(g_events[0].code, 26);
            EXPECT_FALSE(e->m_burstFired);
        }
    }
}

TEST_F(ParticleEmitterTest, LoopedCycleWrapsAndDrawsANewStartTime) {
    CEntityParticleEmitter* e = Make();
    e->SetEmitterTime(2.0f);
    e->SetSpawnMultiplierInternal(1.0f);
    e->SetSpawnMultiplier(0.0f);  // active, but nothing born: only the cycle is watched
    e->SetSpawnStartTime(0.5f);
    e->SetSpawnStartTimeRandomness(0.5f);
    // The setters have already drawn a start time, which must hold until the cycle wraps.
    const float start = e->m_effectiveStartTime;
    for (float expected : {0.25f, 0.5f, 0.75f}) {
        e->Update(0.5f);
        EXPECT_EQ(e->m_cyclePosition, expected);
        EXPECT_EQ(e->m_effectiveStartTime, start) << "no draw before the wrap";
    }
    e->m_burstFired = true;
    // The generator is seeded, read once and seeded again, so the test knows the number the wrap
    // will draw. This holds only if the update makes no other draw before it.
    CrtSRand(5);
    const float unit = float(CrtRand()) / 32767.0f;
    CrtSRand(5);
    e->Update(0.5f);
    EXPECT_EQ(e->m_cyclePosition, 0.0f);
    EXPECT_FALSE(e->m_burstFired);
    // With u as the unit value, 0.5 + (2u - 1) * 0.5 = u, so the draw itself is the expected start
    // time.
    EXPECT_NEAR(e->m_effectiveStartTime, unit, 1e-6f);  // 0.5 + uniform(-0.5, 0.5)

    // Unlooped, the cycle runs past its end and the report comes once the particles are gone.
    e->SetEmitterLooped(false);
    e->RequestFadeout(true);
    e->SetAgent(3);
    // Five steps of 0.25 from 0 end at 1.25, so nothing wrapped. No particle was born, and the
    // report is sent once rather than on each later update.
    for (int i = 0; i < 5; ++i) e->Update(0.5f);
    EXPECT_EQ(e->m_cyclePosition, 1.25f);
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(ParticleEmitterTest, UnseenEmittersFreezeUnlessTheyMustSimulate) {
    struct Case {
        const char* what;
        int32_t vis;
        bool always;
        int32_t type;
        bool advances;
    };
    // With r_vis at 2 the octree entry has to have been seen, which no frame has done here; at 1
    // that test does not apply. Type 1, the strip, goes on without the always-simulate flag.
    const Case cases[] = {
        {"entry not seen", 2, false, 0, false},
        {"always simulate", 2, true, 0, true},
        {"strip", 2, false, 1, true},
        {"everything visible", 1, false, 0, true},
    };
    for (const Case& c : cases) {
        CEntityParticleEmitter* e = Make();
        e->SetEmitterTime(2.0f);
        e->SetEmitterAlwaysSimulate(c.always);
        e->SetEmitterType(c.type);
        // No spawn multiplier is set, so this record is what keeps the emitter from being idle;
        // without it, no case would advance.
        Add(*e, Vec3{0, 0, 0});
        r_vis.SetInt(c.vis);
        e->Update(0.5f);
        EXPECT_EQ(e->m_cyclePosition, c.advances ? 0.25f : 0.0f) << c.what;
    }
}

TEST_F(ParticleEmitterTest, DeadRecordsAreSwapRemovedOnlyForAdditiveSprites) {
    struct Case {
        int32_t blend;
        int32_t type;
        std::vector<float> order;
    };
    // Records 1 and 2 of five are dead. Swapping moves 4 into place 1 and then 3 into place 2,
    // giving 0, 4, 3; closing the gap in order gives 0, 3, 4. Additive blending sums to the same
    // picture in any order, but other blends and strips depend on the order of their records.
    const Case cases[] = {
        {1, 0, {0, 4, 3}},
        {0, 0, {0, 3, 4}},
        {1, 1, {0, 3, 4}},
    };
    for (const Case& c : cases) {
        CEntityParticleEmitter* e = Make();
        e->SetBlendMode(c.blend);
        e->SetEmitterType(c.type);
        e->SetEmitterTime(10.0f);
        e->SetEmitterAlwaysSimulate(true);
        for (int i = 0; i < 5; ++i)
            Add(*e, Vec3{0, 0, 0}, {0, 0, 0}, 0.0f, float(i)).age = (i == 1 || i == 2) ? 1.0f : 0.0f;
        // The records have no ageing rate, so this update removes only the two whose age was set
        // to 1.
        e->Update(0.1f);
        std::vector<float> order;
        for (uint32_t i = 0; i < e->m_count; ++i) order.push_back(e->GetRecord(i)->sizeOffset);
        EXPECT_EQ(order, c.order) << "blend " << c.blend << " type " << c.type;
    }
}

TEST_F(ParticleEmitterTest, WarmupStepsScaleByBulletTimeAndIgnoreTheFreeze) {
    struct Case {
        float bulletTime;
        int32_t fps;
        float warmup;
        float position;
    };
    // One second at 30 steps a second advances a 10 s cycle by 0.1, at half bullet time by 0.05.
    // Ten larger steps cover the same second and give 0.1 as well. A warm-up of 0.01 s is shorter
    // than one step of 1/30 s and runs none.
    for (Case c : {Case{1.0f, 30, 1.0f, 0.1f}, Case{0.5f, 30, 1.0f, 0.05f}, Case{1.0f, 10, 1.0f, 0.1f},
                   Case{1.0f, 30, 0.01f, 0.0f}}) {
        CEntityParticleEmitter* e = Make();
        e->SetEmitterTime(10.0f);
        e->SetEmitterWarmUp(c.warmup);
        Add(*e, Vec3{0, 0, 0});  // alive in an entry nobody saw: the normal update freezes
        g_bulletTime = c.bulletTime;
        p_particles_warmup_fps.SetInt(c.fps);
        e->Update(0.5f);
        EXPECT_NEAR(e->m_cyclePosition, c.position, 1e-5f) << c.bulletTime << " " << c.fps;
        // The flag is set even when the warm-up was too short for a step, so it is not tried
        // again.
        EXPECT_TRUE(e->m_warmedUp);
        // A normal update of 0.5 s would add 0.05; the unchanged position shows both that the
        // emitter is frozen and that the warm-up is not repeated.
        e->Update(0.5f);
        EXPECT_NEAR(e->m_cyclePosition, c.position, 1e-5f) << "the warm-up runs once";
    }
}

// --- Bounds

TEST_F(ParticleEmitterTest, BoundsAlwaysHoldTheEmitter) {
    CEntityParticleEmitter* e = Make();
    Place(e, Vec3{1, 2, 3});
    // Without particles the bounds shrink to the emitter's own position instead of being an
    // inverted empty box.
    ExpectBox(e->GetBounds(), {1, 2, 3}, {1, 2, 3});

    e->m_localBounds = SEntityBox{Vec3{10, 10, 10}, Vec3{11, 11, 11}};
    // World-space bounds are taken as they are and then stretched to include the emitter at (1, 2,
    // 3).
    ExpectBox(e->GetBounds(), {1, 2, 3}, {11, 11, 11});
    e->SetWorldSpace(0);
    e->m_localBounds = SEntityBox{Vec3{0, 0, 0}, Vec3{1, 1, 1}};
    // In emitter space the same field is relative: the box 0..1 is moved by (1, 2, 3) and ends at
    // (2, 3, 4).
    ExpectBox(e->GetBounds(), {1, 2, 3}, {2, 3, 4});
    e->SetWorldSpace(1);
    e->SetLocalBoxFixed(true);
    ExpectBox(e->GetBounds(), {1, 2, 3}, {2, 3, 4});  // fixed bounds are local

    // The spawn trace stretches the spawn box down for world-space particles.
    e->SetLocalBoxFixed(false);
    e->m_localBounds.MakeEmpty();
    e->SetSpawnBoxSize(1, 1, 1);
    e->SetSpawnTraceLength(2.0f);
    // Half-size 1 around (1, 2, 3) spans z from 2 to 4, and the trace length of 2 lowers the
    // bottom to 0.
    ExpectBox(e->GetBounds(), {0, 1, 0}, {2, 3, 4});
    e->SetWorldSpace(0);
    // In emitter space neither the spawn box nor the trace counts, so only the emitter's point is
    // left.
    ExpectBox(e->GetBounds(), {1, 2, 3}, {1, 2, 3});
}

TEST_F(ParticleEmitterTest, TrailEmittersRememberTheBoundsOfEarlierFrames) {
    CEntityParticleEmitter* e = Make();
    e->SetTrailsNum(2);
    e->SetEmitterTime(10.0f);
    e->SetEmitterAlwaysSimulate(true);
    e->SetAcceleration(0, 0, 0);
    Add(*e, Vec3{5, 5, 5});
    // This box stands for the previous frame's result. Update has to save it in the history before
    // the simulation overwrites it.
    e->m_localBounds = SEntityBox{Vec3{-4, -4, -4}, Vec3{-3, -3, -3}};
    e->Update(0.1f);
    ExpectBox(e->m_boundsHistory[1], {-4, -4, -4}, {-3, -3, -3});
    // An empty box has its minimum far above any real coordinate, so joining it to another box
    // changes nothing.
    EXPECT_GT(e->m_boundsHistory[0].min.x, 1e30f) << "still empty";
    // The lower corner comes from the remembered box and the upper one from the live record, so
    // trail points left in earlier places stay inside the bounds.
    ExpectBox(e->GetBounds(), {-4, -4, -4}, {5, 5, 5});
}

// --- Setters

TEST_F(ParticleEmitterTest, SettersStoreWhatTheScriptsMean) {
    CEntityParticleEmitter* e = Make();
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<void()> check;
    };
    // The cases share one emitter and run in order, so a value set by an early case is still there
    // for the later ones.
    const std::vector<Case> cases = {
        {"burst negative", [&] { e->SetSpawnBurstCountMinMax(-3, -5); },
         [&] {
             EXPECT_EQ(e->m_burstMin, 0);
             EXPECT_EQ(e->m_burstMax, 0);
         }},
        {"burst raised", [&] { e->SetSpawnBurstCountMinMax(4.9f, 2); },
         [&] {
             // 4.9 is cut to 4, not rounded, and a maximum below the minimum is raised to it.
             EXPECT_EQ(e->m_burstMin, 4);
             EXPECT_EQ(e->m_burstMax, 4);
         }},
        {"far fade too short", [&] { e->SetMaxDistance(10, 10.05f); }, [&] { EXPECT_EQ(e->m_farFadeRate, 0.0f); }},
        {"far fade", [&] { e->SetMaxDistance(10, 20); },
         [&] {
             EXPECT_EQ(e->m_farFadeStart, 10.0f);
             // The rate is one over the fade length: 1 / (20 - 10) = 0.1. A length of 0.05, as in
             // the case above, gives 0 instead of a very steep fade.
             EXPECT_FLOAT_EQ(e->m_farFadeRate, 0.1f);
         }},
        {"near fade too short", [&] { e->SetFadeOutStartEnd(1, 1.005f); }, [&] { EXPECT_FALSE(e->m_nearFadeEnabled); }},
        {"near fade", [&] { e->SetFadeOutStartEnd(1, 3); },
         [&] {
             EXPECT_TRUE(e->m_nearFadeEnabled);
             // Distance 2 is halfway between 1 and 3, so scale and offset together must give 0.5
             // there.
             EXPECT_FLOAT_EQ(e->m_nearFadeScale * 2.0f + e->m_nearFadeOffset, 0.5f);
         }},
        {"softness tiny", [&] { e->SetSoftnessStartDistance(0.00005f); }, [&] { EXPECT_EQ(e->m_softness, 0.0f); }},
        {"softness", [&] { e->SetSoftnessStartDistance(2); }, [&] { EXPECT_EQ(e->m_softness, 0.25f); }},
        {"frames 9", [&] { e->SetAnimationFrames(9); },
         [&] {
             // Both layouts hold 16 frames: 9 gives a single row of 16 and 4 gives four rows of
             // four.
             EXPECT_EQ(e->m_frameColumns, 16);
             EXPECT_EQ(e->m_frameRows, 1);
         }},
        {"frames 4", [&] { e->SetAnimationFrames(4); },
         [&] {
             EXPECT_EQ(e->m_frameColumns, 4);
             EXPECT_EQ(e->m_frameRows, 4);
         }},
        {"base colour", [&] { e->SetColorBase(int32_t(0x80FF0000u)); },
         [&] {
             EXPECT_EQ(e->m_colourBase.x, 1.0f);
             EXPECT_EQ(e->m_colourBase.y, 0.0f);
             EXPECT_EQ(e->m_colourBase.z, 0.0f);
             // The colour is packed with alpha in the top byte: 0x80 is 128, and 128/255 =
             // 0.50196.
             EXPECT_NEAR(e->m_colourBase.w, 0.50196f, 1e-5f);
         }},
        {"cone degrees", [&] { e->SetVelocityConeMax(90); }, [&] { EXPECT_NEAR(e->m_coneMax, 1.570796f, 1e-6f); }},
        {"angles degrees", [&] { e->SetRotationY(-90, 180); },
         [&] {
             EXPECT_NEAR(e->m_angleMin.y, -1.570796f, 1e-6f);
             EXPECT_NEAR(e->m_angleMax.y, 3.141592f, 1e-5f);
         }},
        {"screen size clamp", [&] { e->SetScreenSizeClamp(3); }, [&] { EXPECT_EQ(e->m_screenSizeClamp, 6.0f); }},
        {"specular", [&] { e->SetSpecular(2, 30, 1, 0.5f, 0); },
         [&] {
             // The weight is multiplied into the colour, 2 * (1, 0.5, 0) = (2, 1, 0), and is also
             // stored on its own.
             ExpectVec(e->m_specularColour, 2, 1, 0);
             EXPECT_EQ(e->m_specularPower, 30.0f);
             EXPECT_EQ(e->m_specularWeight, 2.0f);
         }},
        {"start time clamped", [&] { e->SetSpawnStartTime(3.0f); }, [&] { EXPECT_EQ(e->m_effectiveStartTime, 1.0f); }},
        {"rain keeps falls straight",
         [&] {
             e->SetSpawnType(3);
             e->SetAcceleration(0, 0, -9.81f);
             e->SetVelocityLocalMax(1, 2, -3);
         },
         [&] {
             ExpectVec(e->m_acceleration, 0, 0, 0);
             ExpectVec(e->m_localVelocityMax, 0, 0, -3);
             // The cone still held 90 degrees from an earlier case, so zero here shows that spawn
             // type 3 removes it. Of the velocity, only the vertical part survives.
             EXPECT_EQ(e->m_coneMax, 0.0f);
             EXPECT_EQ(e->m_damping, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        c.set();
        SCOPED_TRACE(c.what);
        c.check();
    }

    // A line with no trail segment length spawns nothing.
    e->SetTrailSegmentLength(0.0f);
    e->SpawnParticlesOnLine(0.1f, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(e->m_count, 0u);
}

TEST_F(ParticleEmitterTest, LightsFillTheSixAxisTable) {
    CEntityParticleEmitter* e = Make();
    e->SetLight(0, 1, 0, 0, 0, 0, 1, 2, 90, 0);  // straight up: colour A on +Z, colour B on -Z
    e->SetLight(1, 0, 1, 0, 0, 0, 0, 1, 0, 0);   // along -Y
    e->SetLight(2, 9, 9, 9, 9, 9, 9, 9, 0, 0);
    e->SetLight(-1, 9, 9, 9, 9, 9, 9, 9, 0, 0);
    // Entries 3, 4 and 5 stand for -Y, +Z and -Z. The first light has strength 2, so its two
    // colours arrive doubled; the second has strength 1. The calls with index 2 and -1 are
    // ignored, otherwise nines would show up here.
    const Vec3 expected[6] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 2}};
    for (int a = 0; a < 6; ++a) {
        SCOPED_TRACE(a);
        ExpectVec(e->m_lightingTable[a], expected[a].x, expected[a].y, expected[a].z);
    }
}

TEST_F(ParticleEmitterTest, CurvesComeFromTheirTextAndHollowBoxesCutIntoSlabs) {
    CEntityParticleEmitter* e = Make();
    e->SetSizeCurve(kLine);
    e->SetColorCurve(kColour);
    e->SetEmitterTintCurve(kLine);  // a 2D text is no colour curve
    EXPECT_TRUE(e->m_sizeCurve);
    EXPECT_TRUE(e->m_colourCurve);
    EXPECT_FALSE(e->m_tintCurve);
    e->SetSizeCurve("");
    EXPECT_FALSE(e->m_sizeCurve);

    e->SetSpawnBoxSize(1, 1, 1);
    // With no inner box set, the whole spawn box counts as one slab.
    EXPECT_EQ(e->m_slabCount, 1u);
    e->SetSpawnBoxSizeMin(1, 0.5f, 0.5f);
    ASSERT_EQ(e->m_slabCount, 4u) << "no x slabs when the inner box reaches the outer one";
    ExpectBox(e->m_slabs[0], {-1, 0.5f, -1}, {1, 1, 1});
    // The z slabs reach only across the inner box's y range, because the y slabs already cover the
    // rest; overlapping slabs would get too many particles.
    ExpectBox(e->m_slabs[3], {-1, -0.5f, -1}, {1, 0.5f, -0.5f});
    // The weights are shares of volume. A y slab measures 2 * 0.5 * 2 = 2 and a z slab 2 * 1 * 0.5
    // = 1, out of 6 in total.
    const float weights[4] = {1.0f / 3, 1.0f / 3, 1.0f / 6, 1.0f / 6};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(e->m_slabWeights[i], weights[i], 1e-6f);
    // Spawn type 1 does not use the slabs, so changing the type has to drop them.
    e->SetSpawnType(1);
    EXPECT_EQ(e->m_slabCount, 0u);
}

TEST_F(ParticleEmitterTest, RefractionModeNeedsAPositiveScale) {
    CEntityParticleEmitter* e = Make();
    struct Case {
        float scale;
        bool noDiffuse;
        int32_t mode;
    };
    // The no-diffuse flag only chooses between modes 1 and 2; it does not switch refraction on
    // while the scale is zero or negative.
    for (Case c : {Case{0, false, 0}, Case{0, true, 0}, Case{-1, true, 0}, Case{0.5f, false, 1}, Case{0.5f, true, 2}}) {
        e->SetRefractionScale(c.scale);
        e->SetRefractionNoDiffuse(c.noDiffuse);
        EXPECT_EQ(e->GetRefractionMode(), c.mode) << c.scale << " " << c.noDiffuse;
        EXPECT_EQ(e->IsRefracting(), c.scale > 0) << c.scale;
    }
}

// --- The simulation step

TEST_F(ParticleEmitterTest, MotionDampingAndAgeing) {
    CEntityParticleEmitter* e = Make();
    e->SetVelocityDamping(2.0f);
    ParticleRecord& p = Add(*e, Vec3{0, 0, 0}, Vec3{1, 0, 0}, 0.5f);
    // The position moves by the old velocity, 1 * 0.6. Damping 2 * 0.6 = 1.2 is more than the
    // whole velocity, so it has to stop at zero; a plain factor of 1 - 1.2 would turn the particle
    // back.
    e->UpdateParticles(0, 1, 0.6f);
    ExpectVec(p.position, 0.6f, 0, 0);
    ExpectVec(p.velocity, 0, 0, 0);

    // Life 2 s at 0.5 s a frame: gone after the fourth update.
    CEntityParticleEmitter* f = Make();
    f->SetEmitterTime(10.0f);
    f->SetEmitterAlwaysSimulate(true);
    Add(*f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.5f);
    // Age is a fraction of life, not seconds: each step adds 0.5 s * 0.5 = 0.25. The fourth brings
    // it to 1, and the record goes in that same update.
    for (float age : {0.25f, 0.5f, 0.75f}) {
        f->Update(0.5f);
        ASSERT_EQ(f->m_count, 1u);
        EXPECT_EQ(f->GetRecord(0)->age, age);
    }
    f->Update(0.5f);
    EXPECT_EQ(f->m_count, 0u);
}

TEST_F(ParticleEmitterTest, ColourIsNormalisedToItsBrightestChannel) {
    CEntityParticleEmitter* e = Make();
    // With no variation (offset -0.5) these give the final colour (0.5, 0.25, 0.1, 0.8).
    e->m_colourBase = Vec4{1.0f, 0.75f, 0.6f, 1.3f};
    ParticleRecord& p = Add(*e, Vec3{0, 0, 0});
    p.colourVariation = 0;
    e->UpdateParticles(0, 1, 0.1f);
    EXPECT_FLOAT_EQ(p.brightness, 0.5f);
    // Dividing by the brightest channel, 0.5, gives (1, 0.5, 0.2), which is FF, 80, 33. Alpha is
    // left out of the division: 0.8 * 255 = 204, or CC.
    EXPECT_EQ(p.colour, 0xCCFF8033u);

    // Nothing above zero stores black rather than a division by zero.
    e->m_colourBase = Vec4{0.2f, 0.2f, 0.2f, 1.0f};
    e->UpdateParticles(0, 1, 0.1f);
    EXPECT_EQ(p.brightness, 0.0f);
    // The mask leaves alpha out, since only the three colour channels are expected to be zero.
    EXPECT_EQ(p.colour & 0x00FFFFFFu, 0u);

    // Size and colour follow their curves over the age.
    e->SetSizeCurve(kLine);
    e->SetSizeMultiplier(2.0f);
    e->SetColorCurve(kColour);
    e->SetColorBase(int32_t(0xFFFFFFFFu));
    p.colourVariation = 0x80808080u;
    p.inverseLife = 1.0f;
    p.age = 0.0f;
    e->UpdateParticles(0, 1, 0.5f);
    // The age moves to 0.5 before the curves are read; at age 0 the size would be 0. The curve
    // gives 2 and the multiplier doubles it.
    EXPECT_FLOAT_EQ(p.size, 2.0f * 2.0f);
    // The colour curve gives 0.5 for red and blue, and the variation byte 0x80 adds 1/510.
    EXPECT_NEAR(p.brightness, 0.5f + 1.0f / 510.0f, 1e-5f);
    // Alpha is 0.5 + 1/510 = 0.50196, which is 128 as a byte.
    EXPECT_EQ(p.colour >> 24, 128u);
    EXPECT_EQ((p.colour >> 16) & 0xff, 255u);
    EXPECT_EQ(p.colour & 0xff, 255u);
}

TEST_F(ParticleEmitterTest, TextureFramesStepAtMostOncePerUpdate) {
    CEntityParticleEmitter* e = Make();
    e->SetAnimationFrames(4);
    e->SetAnimationFPS(30.0f);
    ParticleRecord& slow = Add(*e, Vec3{0, 0, 0}, {0, 0, 0}, 1.0f);
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i) {
        e->UpdateParticles(0, 1, 1.0f / 60.0f);
        frames.push_back(slow.frame);
    }
    // At 30 frames a second, an update of 1/60 s is worth half a frame, so the frame moves on
    // every second update.
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 1, 2}));

    // Set 1 of 16-frame sets: the frame wraps inside its set.
    ParticleRecord& fast = Add(*e, Vec3{0, 0, 0}, {0, 0, 0}, 1.0f);
    // Set 1 covers frames 16 to 31, so this is its last one. Half a second would be worth 15
    // frames, but the frame moves by one to 16, and then to 17.
    fast.frame = 31;
    e->UpdateParticles(1, 2, 0.5f);
    EXPECT_EQ(fast.frame, 16);
    e->UpdateParticles(1, 2, 0.5f);
    EXPECT_EQ(fast.frame, 17);
}

TEST_F(ParticleEmitterTest, TrailPointsKeepTheirSpacing) {
    CEntityParticleEmitter* e = Make();
    e->SetTrailsNum(2);
    e->SetTrailSegmentLength(0.5f);
    e->SetAcceleration(0, 0, 0);
    e->SetVelocityDamping(0.0f);
    ParticleRecord& p = Add(*e, Vec3{0, 0, 0}, Vec3{0.3f, 0, 0});
    e->UpdateParticles(0, 1, 1.0f);  // at 0: no farther than 0.5 from the newest point
    // The point is judged at the position before the move. 0.3 is still within the segment length
    // of 0.5, so nothing is stored and the head stays.
    e->UpdateParticles(0, 1, 1.0f);  // at 0.3
    EXPECT_EQ(p.trailHead, 0u);
    e->UpdateParticles(0, 1, 1.0f);  // at 0.6
    EXPECT_EQ(p.trailHead, 1u);
    // The new point is 0.6, where the third update began, although the particle has since moved on
    // to 0.9. It went into slot 0 and the head then stepped to 1.
    ExpectVec(p.TrailPoints()[0], 0.6f, 0, 0);
}

TEST_F(ParticleEmitterTest, EmitterSpaceKeepsWorldDownAndWindBlows) {
    CEntityParticleEmitter* e = Make();
    e->SetWorldSpace(0);
    e->SetVelocityDamping(0.0f);
    // A quarter turn about X: the emitter's Z axis lies along world Y.
    Place(e, Vec3{0, 0, 0}, Vec4{std::sqrt(0.5f), std::sqrt(0.5f), 0, 0});
    ParticleRecord& p = Add(*e, Vec3{0, 0, 0});
    e->UpdateParticles(0, 1, 1.0f);
    const float* m = e->GetWorldMatrix();
    const Vec3 v = p.velocity;
    // The velocity is stored in emitter space, so it is taken through the matrix's three axis
    // rows, without the translation, before it is compared with world down.
    ExpectVec(Vec3{v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                   v.x * m[2] + v.y * m[6] + v.z * m[10]},
              0, 0, -9.81f, 1e-4f);

    CEntityParticleEmitter* w = Make();
    w->SetAcceleration(0, 0, 0);
    w->SetVelocityDamping(0.0f);
    // The wind (2, -4) times 0.5 over one second gives the shift of (1, -2).
    w->SetWindForceMultiplier(0.5f);
    GetAreaEnvironment().windVector[0] = 2.0f;
    GetAreaEnvironment().windVector[1] = -4.0f;
    ParticleRecord& q = Add(*w, Vec3{0, 0, 0});
    w->UpdateParticles(0, 1, 1.0f);
    ExpectVec(q.position, 1, -2, 0);
    ExpectVec(q.velocity, 0, 0, 0);  // wind moves, it does not accelerate
}

TEST_F(ParticleEmitterTest, BoundsGrowByTheSpriteRadius) {
    CEntityParticleEmitter* e = Make();
    e->SetSizeMultiplier(1.0f);
    e->SetSizeRandomness(0.0f);
    e->SetAspect(1.0f);
    e->SetReferencePoint(3, 4);
    e->SetAcceleration(0, 0, 0);
    Add(*e, Vec3{1, 1, 1});
    // A step of zero seconds recomputes size and bounds without moving the record.
    e->Simulate(0.0f);
    // The radius is half the diagonal of a sprite of half-size 1, the square root of 2, plus the
    // length of the reference point (3, 4), which is 5. It holds for any rotation of the sprite.
    const float r = std::sqrt(2.0f) + 5.0f;
    ExpectBox(e->m_localBounds, {1 - r, 1 - r, 1 - r}, {1 + r, 1 + r, 1 + r});
    e->m_count = 0;
    e->Simulate(0.0f);
    // Without records the box becomes a point at the origin, where this emitter stands.
    ExpectBox(e->m_localBounds, {0, 0, 0}, {0, 0, 0});
    e->SetLocalBoxFixed(true);
    e->SetLocalBoxMin(-1, -1, -1);
    e->SetLocalBoxMax(1, 1, 1);
    e->Simulate(0.0f);
    // A fixed box comes through the simulation exactly as it was set.
    ExpectBox(e->m_localBounds, {-1, -1, -1}, {1, 1, 1});
}

TEST_F(ParticleEmitterTest, PhysicsTestsEveryStrideParticle) {
    // A floor across z = 0 and particles falling through it: a kill on hit marks the tested ones.
    physkit::BodyCinfo info;
    // The box is 0.5 thick on either side of its centre, and the centre lies at z = -0.5, so the
    // top face is at 0.
    info.shape = physkit::CreateBoxShape({100.0f, 100.0f, 0.5f, 0.0f}, 0.0f);
    info.position = {0.0f, 0.0f, -0.5f, 0.0f};
    info.motionType = physkit::MOTION_FIXED;
    info.filterInfo = GetLayerFromMask(EPL_LevelStatic);
    physkit::Body* floor = physkit::Body::Create(info);
    // The body keeps its own reference to the shape, so the one from creation can be given back
    // here.
    info.shape->RemoveReference();
    world->m_physics.world->AddBody(floor);

    CEntityParticleEmitter* e = Make();
    // Physics gives each record a trail point and so rebuilds the storage; it has to be set before
    // any records are added.
    e->SetPhysics(0.25f);
    e->SetPhysicsKillOnHit(true);
    e->SetEmitterTime(10.0f);
    e->SetEmitterAlwaysSimulate(true);
    p_particles.SetFloat(1.0f);
    // Each particle starts at z = 1 and falls 10 * 0.2 = 2 in the update, so it ends at -1 and its
    // path crosses the floor.
    for (int i = 0; i < 9; ++i) Add(*e, Vec3{float(i), 0, 1}, Vec3{0, 0, -10}, 0.0f, float(i));
    e->Update(0.2f);
    std::vector<float> left;
    for (uint32_t i = 0; i < e->m_count; ++i) left.push_back(e->GetRecord(i)->sizeOffset);
    // A share of 0.25 tests one particle in four. Numbers 0, 4 and 8 hit the floor and are
    // removed; the others pass through untested.
    EXPECT_EQ(left, (std::vector<float>{1, 2, 3, 5, 6, 7}));

    // The body leaves the physics world before the test drops its own reference, and both happen
    // while that world still exists, ahead of TearDown.
    world->m_physics.world->RemoveBody(floor);
    floor->RemoveReference();
}

}  // namespace ParticleEmitterTestLocal
