// CPhysicsWorld stepping: the substep clock, the half-step split and the interpolated reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "PhysicsServicesRecorder.h"
#include "console/CVarTable.h"
#include "physics/PhysicsBodyTransform.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsWorldStepTestLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;

// Fixture for the world's clock. A test passes a frame time to BeginStep, reads the substeps and
// times it planned, and calls Step to carry the plan out. The recorder supplies the bullet time.
class PhysicsWorldStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPhysicsProcessorCountForTests(1);
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
    }
    void TearDown() override {
        physics.Destroy();
        PhysicsShutdown();
        SetPhysicsProcessorCountForTests(0);
        // The console variables are global and outlive the fixture, so they are put back for the
        // tests that follow.
        p_fps.SetInt(60);
        p_max_steps.SetInt(4);
        p_half_step_enabled.SetInt(0);
    }
    Recorder recorder;
    ScopedRecorder scoped{recorder};
    CPhysicsWorld physics;
};

TEST_F(PhysicsWorldStepTest, BeginStepSubsteps) {
    // The count is rounded to the nearest step. A frame of 0.008 s is 0.48 steps, so it waits in
    // the accumulator; 0.009 s is 0.54 steps, so one step runs early and the accumulator goes to
    // about -0.0077.
    const float step = 1.0f / 60.0f;
    // With bullet time 0.5 a step is 1/120 s, so 0.05 s owes six. Four run, and the two left over
    // are the 1/60 s still in the accumulator. After a one-second frame at most four steps stay
    // owed and the rest is dropped.
    struct Case {
        const char* what;
        int32_t maxSteps;
        float bulletTime;
        float accumulator;  // before the frame
        float dt;
        uint32_t substeps;
        float simulated;
        float accumulatorAfter;
    } cases[] = {
        {"three steps", 4, 1.0f, 0.0f, 0.05f, 3, 3 * step, 0.0f},
        {"a long frame keeps four steps", 4, 1.0f, 0.0f, 1.0f, 4, 4 * step, 4 * step},
        {"under half a step", 4, 1.0f, 0.0f, 0.008f, 0, 0.0f, 0.008f},
        {"one step early", 4, 1.0f, 0.0f, 0.009f, 1, step, 0.009f - step},
        {"borrowing stops at one step", 4, 1.0f, -step, 0.009f, 0, 0.0f, 0.009f - step},
        {"bullet time halves the step", 4, 0.5f, 0.0f, 0.05f, 4, 4 * step * 0.5f, 0.05f - 2.0f * step},
        {"bullet time 0 runs nothing", 4, 0.0f, 0.0f, 0.05f, 0, 0.0f, 0.0f},
        {"bullet time below 0 runs nothing", 4, -1.0f, 0.0f, 0.05f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        p_max_steps.SetInt(c.maxSteps);
        recorder.bulletTime = c.bulletTime;
        // Written directly so that the rows do not depend on each other.
        physics.timeAccumulator = c.accumulator;
        physics.BeginStep(c.dt);
        EXPECT_EQ(physics.substepCount, c.substeps) << c.what;
        EXPECT_NEAR(physics.simulatedTime, c.simulated, 1e-6f) << c.what;
        EXPECT_NEAR(physics.timeAccumulator, c.accumulatorAfter, 1e-6f) << c.what;
        // The inverse is 0 when nothing was simulated, which avoids a division by zero.
        EXPECT_FLOAT_EQ(physics.invSimulatedTime, c.simulated > 0.0f ? 1.0f / c.simulated : 0.0f) << c.what;
        // The larger of frame time and simulated time, but 0 when no step ran: the 0.009 s frame
        // gives 1/60, the 0.008 s frame gives 0.
        EXPECT_NEAR(physics.GetCorrectedPhysicsDelta(), c.simulated > 0.0f ? std::max(c.dt, c.simulated) : 0.0f, 1e-6f)
            << c.what;
        EXPECT_FLOAT_EQ(physics.frameDelta, c.dt) << c.what;
    }
}

// A frame time or bullet time that is not a number steps nothing, and the next normal frame steps again.
TEST_F(PhysicsWorldStepTest, NonFiniteTimesStepNothingAndTheClockRecovers) {
    const float step = 1.0f / 60.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float dt;
        float bulletTime;
    } cases[] = {
        {"NaN frame", nan, 1.0f},       {"infinite frame", inf, 1.0f},       {"negative infinite frame", -inf, 1.0f},
        {"NaN bullet time", step, nan}, {"infinite bullet time", step, inf},
    };
    for (const Case& c : cases) {
        physics.timeAccumulator = 0.0f;
        recorder.bulletTime = c.bulletTime;
        physics.BeginStep(c.dt);
        EXPECT_EQ(physics.substepCount, 0u) << c.what;
        EXPECT_EQ(physics.simulatedTime, 0.0f) << c.what;
        // One NaN or infinity added to the accumulator would stay in every later sum and stop the
        // clock for good.
        EXPECT_TRUE(std::isfinite(physics.timeAccumulator)) << c.what;
        EXPECT_TRUE(std::isfinite(physics.GetCorrectedPhysicsDelta())) << c.what;
        physics.Step();
        recorder.bulletTime = 1.0f;
        // Exactly three steps' worth, so a count of three shows that the bad frame left nothing
        // owed and nothing borrowed.
        physics.BeginStep(3.0f * step);
        EXPECT_EQ(physics.substepCount, 3u) << c.what;
        EXPECT_NEAR(physics.simulatedTime, 3.0f * step, 1e-6f) << c.what;
    }
}

TEST_F(PhysicsWorldStepTest, ThePresetsEightStepsWork) {
    p_max_steps.SetInt(8);
    // Read back instead of assuming 8, so the checks hold for whatever limit the variable
    // accepted.
    const int32_t limit = p_max_steps.GetInt();
    physics.BeginStep(1.0f);
    EXPECT_EQ(physics.substepCount, uint32_t(limit));
    // The second owes 60 steps. One limit's worth runs and one more stays owed: with a limit of 8,
    // both are 8/60 s.
    EXPECT_NEAR(physics.timeAccumulator, float(limit) / 60.0f, 1e-5f);
    physics.Step();
    EXPECT_TRUE(physics.stepped);
    EXPECT_NEAR(physics.world->GetCurrentTime(), float(limit) / 60.0f, 1e-5f);
}

TEST_F(PhysicsWorldStepTest, HalfStepsSplitAcrossFrames) {
    p_half_step_enabled.SetInt(1);
    const float length = 1.0f / 30.0f;  // two 60 Hz frames' worth
    // The rows are one running sequence, each starting from the state the row before left, so they
    // cannot be reordered; the assertion at the top of the loop guards this.
    struct Case {
        float dt;
        bool integrateNextBefore;
        uint32_t substeps;
        float simulated;
        float worldTime;  // the kit world's clock after the step
        // Runs half a length ahead of the kit world's clock while a collision half is pending, and
        // equals it otherwise. The last row finishes the pending half and then runs two whole
        // steps: 3.5 + 0.5 + 2 = 6 lengths.
        float physicsTime;
        bool integrateNextAfter;
    } cases[] = {
        // A 60 Hz frame is half a step: the frames take turns to integrate and to collide.
        {1.0f / 60.0f, true, 1, 0.5f * length, 0.0f, 0.5f * length, false},
        {1.0f / 60.0f, false, 1, 0.5f * length, length, length, true},
        {0.0f, true, 0, 0.0f, length, length, true},
        {1.0f / 60.0f, true, 1, 0.5f * length, length, 1.5f * length, false},
        // Nothing owed but the pending collision half.
        {0.0f, false, 0, 0.5f * length, 2 * length, 2 * length, true},
        // n >= 2 from both states.
        {2.5f * length, true, 2, 1.5f * length, 3 * length, 3.5f * length, false},
        {2.0f * length, false, 3, 2.5f * length, 6 * length, 6 * length, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(physics.integrateNext, c.integrateNextBefore) << c.dt;
        physics.BeginStep(c.dt);
        EXPECT_EQ(physics.substepCount, c.substeps) << c.dt;
        EXPECT_NEAR(physics.simulatedTime, c.simulated, 1e-5f) << c.dt;
        physics.Step();
        EXPECT_NEAR(physics.world->GetCurrentTime(), c.worldTime, 1e-5f) << c.dt;
        EXPECT_NEAR(g_fPhysicsTime, c.physicsTime, 1e-5f) << c.dt;
        EXPECT_EQ(physics.integrateNext, c.integrateNextAfter) << c.dt;
    }
}

TEST_F(PhysicsWorldStepTest, InterpolatedReaderReadsBetweenTheLastTwoPoses) {
    p_half_step_enabled.SetInt(1);
    physics.SetGravity(0.0f);
    physkit::BodyCinfo info;
    info.shape = physkit::CreateSphereShape(0.5f);
    info.position = {0.0f, 0.0f, 10.0f};
    info.linearVelocity = {3.0f, 0.0f, 0.0f};
    physkit::Body* body = physkit::Body::Create(info);
    info.shape->RemoveReference();
    physics.world->AddBody(body);
    // The integration covers a whole 1/30 s, moving the body from x 0 to 0.1, but the frame is
    // only half of that. The interpolated reader gives 0.05 and the current one 0.1.
    physics.BeginStep(1.0f / 60.0f);  // one integration, read half way
    physics.Step();
    ASSERT_EQ(g_pfnGetRigidBodyTransform, &GetRigidBodyTransformInterpolated);
    float matrix[16];
    g_pfnGetRigidBodyTransform(body, matrix);
    EXPECT_NEAR(matrix[12], 3.0f * 0.5f / 30.0f, 1e-4f);
    EXPECT_FLOAT_EQ(matrix[15], 1.0f);
    GetRigidBodyTransformCurrent(body, matrix);
    EXPECT_NEAR(matrix[12], 3.0f / 30.0f, 1e-4f);
    physics.world->RemoveBody(body);
    body->RemoveReference();

    p_half_step_enabled.SetInt(0);
    // The reader is a global pointer chosen by stepping, so switching the variable off takes
    // effect only with the next frame.
    physics.BeginStep(0.05f);
    physics.Step();
    EXPECT_EQ(g_pfnGetRigidBodyTransform, &GetRigidBodyTransformCurrent);
}

TEST_F(PhysicsWorldStepTest, GravityAndLevelClearing) {
    // Gravity is given as a positive strength and applied along negative z.
    physics.SetGravity(4.0f);
    EXPECT_EQ(physics.gravity, 4.0f);
    EXPECT_EQ(physics.world->GetGravity().z, -4.0f);
    // Two groups are handed out first, so the 0 read after clearing is a real reset and not the
    // starting value.
    physics.collisionFilter->GetNewSystemGroup();
    physics.collisionFilter->GetNewSystemGroup();
    physics.OnLevelCleared();
    EXPECT_EQ(physics.collisionFilter->GetNextFreeSystemGroup(), 0);
    EXPECT_TRUE(physics.Destroy());
    EXPECT_EQ(physics.world, nullptr);
    EXPECT_EQ(physics.collisionFilter, nullptr);
    // Shows that a destroyed world can be created again, and gives TearDown a live one to destroy.
    EXPECT_TRUE(physics.Create());
}

}  // namespace PhysicsWorldStepTestLocal
