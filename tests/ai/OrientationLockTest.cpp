// The orientation lock: locking to points and agents, the tracked point's lead and rate, unlocking.
#include "BehaviorFixture.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "ai/behaviours/OrientationLock.h"

TEST_F(BehaviorTest, OrientationLockTracksItsTarget) {
    CAgent* owner = Make(1, BEHAVIOR_CREATURE, Vec3{0, 0, 0});
    CAgent* target = Make(2, BEHAVIOR_CREATURE, Vec3{10, 0, 0});
    COrientationLock lock;
    lock.defaultShift = Vec3{0, 0, 1};
    // No agent has id 99, so the call must leave both fields alone; -1 is what targetId holds
    // while no agent is tracked.
    lock.LockToObject(99);
    EXPECT_FALSE(lock.locked) << "an id without agent changes nothing";
    EXPECT_EQ(lock.targetId, -1);

    lock.LockToObject(2);
    EXPECT_TRUE(lock.locked);
    EXPECT_EQ(lock.targetPosition.x, 10.0f);
    EXPECT_EQ(lock.shift.z, 1.0f) << "the default shift";
    Vec3 at;
    lock.GetLockedTarget(at);
    EXPECT_EQ(at.z, 1.0f);

    // The target moves at (2, 0) per second: lead = 0.5 + 0.1 x distance to the aim point.
    CCreatureMoveBehavior* moving = AsCreature(target->movement);
    // Has to come before the next line, which writes the velocity through the body.
    moving->AttachPhysic(nullptr);
    moving->body->velocity = Vec3{2, 0, 0};
    lock.approximateMovement = true;
    lock.moveApproximationStaticConst = 0.5f;
    lock.moveApproximationDistanceConst = 0.1f;
    lock.targetingRate = 2.0f;
    target->position = Vec3{10, 0, 0};
    // Starting from the origin makes the expected result a plain fraction of the aim point:
    // distance is about 10.05, the lead 1.505 s and aimX about 13.01, so a step of 2 x 0.25 = 0.5
    // ends near 6.505.
    lock.targetPosition = Vec3{0, 0, 0};
    lock.Track(owner, 0.25f);
    const float distance = std::sqrt(10.0f * 10.0f + 1.0f);
    const float aimX = 10.0f + 2.0f * (0.5f + 0.1f * distance);
    EXPECT_FLOAT_EQ(lock.targetPosition.x, aimX * 0.5f) << "half the way at rate 2 for 0.25 s";
    EXPECT_FLOAT_EQ(lock.targetPosition.z, 0.5f) << "z is not led";
    // Rate times time is 20 here, so without a limit of 1 the point would overshoot far beyond
    // aimX.
    lock.Track(owner, 10.0f);
    EXPECT_FLOAT_EQ(lock.targetPosition.x, aimX) << "never past the aim point";

    Destroy(target);
    lock.Track(owner, 0.1f);
    EXPECT_EQ(lock.targetId, -1) << "a target that is gone ends the tracking";
    // Losing the agent clears the id but keeps the last tracked position.
    lock.GetLockedTarget(at);
    EXPECT_FLOAT_EQ(at.x, aimX);
    // Locks again so that Unlock has something to release.
    lock.LockToPosition(1, 2, 3);
    lock.Unlock();
    EXPECT_FALSE(lock.locked);
    EXPECT_EQ(lock.targetId, -1);
}
