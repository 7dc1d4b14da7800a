// Tests of the player controller: landings, standing still, air steering, impulses, platforms, bullet time and
// the interpolated position.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsCharacterFixture.h"
#include "console/CVarTable.h"
#include "physics/PhysicsCharacterPlayer.h"
#include "platform/physkit/PhysKitBody.h"

namespace PhysicsCharacterPlayerTestLocal {

using PhysicsCharacterFixtureLocal::CharacterWorldTest;
using PhysicsCharacterFixtureLocal::PieceSystem;
using PhysicsServicesRecorderLocal::TestEntity;

// Steps a player controller through a physics world and checks the velocities, flags and landing
// reports it leaves behind. PlayerOwner is the receiving end: it stores each landing speed it is
// told and answers with a landing velocity that a test picks, so its view can be compared with the
// recorder's. After the fixture has spawned the player, a test either runs whole frames through
// Run or calls Step directly to see one frame's decision without moving the world on.
class PlayerOwner : public CPlayerPhysicsCharacter::COwner {
public:
    void OnLanded(float speed) override { landings.push_back(speed); }
    Vec3 GetLandingVelocity() override {
        ++landingAdjustments;
        return landingVelocity;
    }
    std::vector<float> landings;
    int landingAdjustments = 0;
    Vec3 landingVelocity = {0.0f, 0.0f, 0.0f};
};

class PhysicsPlayerTest : public CharacterWorldTest {
protected:
    CPlayerPhysicsCharacter* Spawn(Vec3 position) {
        player = Place(new CPlayerPhysicsCharacter(1.0f, &playerOwner), position);
        player->jumpSpeed = 6.0f;
        return player;
    }
    void Run(int frames, Vec2 wanted = {0, 0}, Vec3 direction = {0, 0, 0}, bool jump = false) {
        Frames(frames, [&] { player->Step(wanted, 0.0f, direction, jump); });
    }
    // High above everything, unfrozen, moving along +x at the given speed with that command last frame.
    void Airborne(float speed) {
        Spawn({0, 0, 50});
        // Lets the freeze from spawning run out. The fields below are written afterwards because a
        // world step reads the body's velocity back and would replace them.
        Frames(2, [] {});
        player->velocity = Vec3{speed, 0, 0};
        player->commandedVelocity = Vec3{speed, 0, 0};
        player->steerReference = Vec3{1, 0, 0};
        player->wasOnGround = false;
    }

    PlayerOwner playerOwner;
    CPlayerPhysicsCharacter* player = nullptr;
};

TEST_F(PhysicsPlayerTest, LongFallsReportLandingsAndStandingStillKeepsALightPush) {
    Floor(-20.0f, 20.0f, 0.0f);
    Spawn({0, 0, 6});
    playerOwner.landingVelocity = Vec3{0.25f, 0, 0};
    for (int i = 0; i < 120 && recorder.userLandings.empty(); ++i) {
        Run(1);
    }
    ASSERT_EQ(recorder.userLandings.size(), 1u);
    ASSERT_EQ(playerOwner.landings.size(), 1u);
    // Above 1 the owner hears of the landing as well; at 1 or below only the recorder does, as the
    // next test shows.
    EXPECT_GT(playerOwner.landings[0], 1.0f);
    EXPECT_FLOAT_EQ(playerOwner.landings[0], recorder.userLandings[0]);
    // The landing frame moves by what the behaviour answers.
    EXPECT_EQ(playerOwner.landingAdjustments, 1);
    EXPECT_FLOAT_EQ(player->commandedVelocity.x, 0.25f);
    Run(90);
    EXPECT_FLOAT_EQ(player->verticalVelocity, -0.01f);
    EXPECT_NEAR(player->GetPosition().z, 0.0f, 0.05f);
    EXPECT_EQ(recorder.userLandings.size(), 1u);
}

TEST_F(PhysicsPlayerTest, ALightLandingIsTheScriptsOnly) {
    // A heavy gravity scale makes the ratio small: the user object hears it, the owner does not.
    Floor(-20.0f, 20.0f, 0.0f);
    recorder.gameTime = 5.0f;
    Spawn({0, 0, 0.6f});
    player->gravityScale = 10.0f;
    for (int i = 0; i < 60 && recorder.userLandings.empty(); ++i) {
        Run(1);
    }
    ASSERT_EQ(recorder.userLandings.size(), 1u);
    EXPECT_LE(recorder.userLandings[0], 1.0f);
    EXPECT_TRUE(playerOwner.landings.empty());
}

TEST_F(PhysicsPlayerTest, AirSteeringFollowsTheDirectionByAtMostNinetyDegrees) {
    const float r = std::sqrt(0.5f);
    // The player starts at speed 1 along +x. In the first three rows the result lies at 180
    // degrees minus the angle of the direction: 45 for 135, 0 for 180. In the last row the
    // velocity moves a share k toward the input (0, 0.6): x becomes 1 - k = 0.957125, so k is
    // 0.042875, and y becomes 0.6k = 0.025725.
    const struct {
        Vec3 direction;
        Vec2 wanted;
        float x, y;
    } cases[] = {
        {{-r, r, 0}, {0, 0}, r, r},                    // turned 135 degrees counter-clockwise: h turns 45
        {{-r, -r, 0}, {0, 0}, r, -r},                  // and clockwise
        {{-1, 0, 0}, {0, 0}, 1, 0},                    // opposite: no turn
        {{0, 0, 0}, {0, 0.5f}, 1, 0},                  // no direction, input of 0.5: nothing
        {{1, 0, 0}, {0, 0.6f}, 0.957125f, 0.025725f},  // input above 0.5: toward it by aircontrol x dt
    };
    for (const auto& c : cases) {
        Airborne(1.0f);
        player->Step(c.wanted, 0.0f, c.direction, false);
        EXPECT_NEAR(player->commandedVelocity.x, c.x, 1e-4f) << c.direction.x << " " << c.direction.y;
        EXPECT_NEAR(player->commandedVelocity.y, c.y, 1e-4f) << c.direction.x << " " << c.direction.y;
        delete player;
        character = player = nullptr;
    }
}

TEST_F(PhysicsPlayerTest, ImpulsesAreClippedAndLostInTheAir) {
    Airborne(0.0f);
    player->AddImpulse({100, 0, 0}, false, 0);
    EXPECT_TRUE(player->impulseActive);
    // The limit covers horizontal and vertical speed taken together, so an impulse of 100 ends at
    // 43.2 overall.
    EXPECT_NEAR(std::hypot(player->impulse[0], player->verticalVelocity), 43.2f, 1e-3f);
    player->Step({0, 0}, 0.0f, {0, 0, 0}, false);
    EXPECT_GT(player->commandedVelocity.x, 40.0f);  // pushed this frame
    EXPECT_FALSE(player->impulseActive);            // and no more
    EXPECT_EQ(player->impulse[0], 0.0f);

    // Passing true makes the impulse wait: the Step below only turns impulseSet into
    // impulseActive, the state in which the first impulse was applied. Its length, about 60.8, is
    // over the limit as well.
    player->AddImpulse({0, 60, 10}, true, 0);
    EXPECT_TRUE(player->impulseSet);
    EXPECT_FALSE(player->impulseActive);
    EXPECT_NEAR(
        std::sqrt(player->impulse[1] * player->impulse[1] + player->verticalVelocity * player->verticalVelocity), 43.2f,
        1e-3f);
    player->Step({0, 0}, 0.0f, {0, 0, 0}, false);
    EXPECT_TRUE(player->impulseActive);
    EXPECT_FALSE(player->impulseSet);
}

TEST_F(PhysicsPlayerTest, BulletTimeBrakesFastAirSpeed) {
    Airborne(1.0f);
    recorder.bulletTime = 0.5f;
    player->Step({0, 0}, 0.0f, {0, 0, 0}, false);
    // One Step takes 4 x kFrame off the speed of 1. The vertical command may not exceed 1.1 times
    // the jump speed, 6.6 here.
    EXPECT_NEAR(player->commandedVelocity.x, 1.0f - 4.0f * kFrame, 1e-5f);
    EXPECT_LE(player->commandedVelocity.z, player->jumpSpeed * 1.1f);
}

TEST_F(PhysicsPlayerTest, JumpingFromAKeyframedPlatformAddsItsClampedRise) {
    PieceSystem system(physics.world, physkit::MOTION_KEYFRAMED);
    CPhysicsObjectDynamic piece(0, &system);
    TestEntity platform(5, 50);
    piece.info.entity = &platform;
    recorder.dynamicObjects[&platform] = &piece;
    piece.AddToWorld(&physics);
    Spawn({0, 0, 0});
    Run(10);
    // Set only after ten frames of standing on the piece. The rise of 8 counts as 5, giving 6 + 5
    // = 11, and the spin of 40 is cut to 31.415928, ten times pi or five turns a second.
    system.record.body->SetLinearVelocity({1.0f, 0.0f, 8.0f, 0.0f});
    system.record.body->SetAngularVelocity({0.0f, 0.0f, 40.0f, 0.0f});
    player->Step({0, 0}, 0.0f, {0, 0, 0}, true);
    EXPECT_FLOAT_EQ(player->verticalVelocity, 6.0f + 5.0f);
    EXPECT_FLOAT_EQ(player->groundAngularVelocity.z, 31.415928f);
    // The piece and its system die with the test body, before the fixture's world, so the world
    // has to let go of them first.
    piece.RemoveFromWorld(&physics);
}

TEST_F(PhysicsPlayerTest, StandingOnAMovingPlatformFollowsTheSupportSurface) {
    PieceSystem system(physics.world, physkit::MOTION_KEYFRAMED);
    // No entity is registered for this piece, so following it rests on the support surface alone.
    CPhysicsObjectDynamic piece(0, &system);
    piece.AddToWorld(&physics);
    Spawn({0, 0, 0});
    Run(10);
    system.record.body->SetLinearVelocity({0.5f, 0.0f, 0.0f, 0.0f});
    Run(30);
    EXPECT_NEAR(player->commandedVelocity.x, 0.5f, 0.05f);
    EXPECT_NEAR(player->GetBody()->GetPosition().x, system.record.body->GetPosition().x, 0.1f);
    EXPECT_TRUE(player->onGround);
    piece.RemoveFromWorld(&physics);
}

TEST_F(PhysicsPlayerTest, InterpolatedPositionFromTheAccumulator) {
    Spawn({0, 0, 50});
    player->GetBody()->SetPosition({1, 0, 50, 0});
    physics.simulatedTime = 1.0f / 60.0f;
    // A quarter of a step is left over, so the result lies a quarter of the way from the previous
    // x of 0 to the body's x of 1.
    physics.timeAccumulator = 0.25f / 60.0f;
    player->PostStep();
    EXPECT_NEAR(player->interpolatedPosition.x, 0.25f, 1e-4f);
    p_interpolate_player_pos.SetInt(1);
    EXPECT_NEAR(player->GetPosition().x, 0.25f, 1e-4f);
    // Selects the body's own position again and, as the variable is global, leaves interpolation
    // off for later tests.
    p_interpolate_player_pos.SetInt(0);
    EXPECT_NEAR(player->GetPosition().x, 1.0f, 1e-4f);
    // A stopped clock: no part of a step, no division by zero.
    recorder.bulletTime = 0.0f;
    player->PostStep();
    EXPECT_EQ(player->interpolatedPosition.x, player->previousPosition.x);
}

}  // namespace PhysicsCharacterPlayerTestLocal
