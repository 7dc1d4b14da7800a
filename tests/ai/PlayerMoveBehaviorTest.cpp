// The player's movement: the controls (look, smoothed velocity, jumps), the look-at, the landing conversion,
// turning floors, the body settings, and walking, jumping and landing on a real floor.
#include <cmath>
#include <map>

#include "BehaviorFixture.h"
#include "FakeEntity.h"
#include "ai/AgentRotation.h"
#include "ai/PlayerControls.h"
#include "ai/behaviours/PlayerMoveBehavior.h"
#include "console/CVarTable.h"
#include "entity/EntityWorld.h"

namespace PlayerMoveBehaviorTestLocal {

// Frame time that the behaviour reads through the gameDelta service. It sits at namespace scope,
// like the jump counter, because the lambdas installed in SetUp capture nothing.
float s_dt = 1.0f / 60.0f;
int s_jumps = 0;
// Look-at targets by id: the entity's position, and by minus the id its "head" attachment's.
std::map<int32_t, Vec3> s_targets;

// A look-at target entity of s_targets.
class CTargetEntity : public CFakeEntity {
public:
    // An empty name asks for the entity's own position and looks up its id; "head" looks up the
    // negated id, so entity 7 reads s_targets[-7]. Any other name, or a key without an entry,
    // returns false and leaves out untouched.
    bool GetAttachmentWorldPosition(const String& name, Vec3& out) override {
        if (!name.IsEmpty() && name != String("head")) return false;
        const auto found = s_targets.find(name.IsEmpty() ? m_id : -m_id);
        if (found == s_targets.end()) return false;
        out = found->second;
        return true;
    }
};

// An entity world of the targets: every id of s_targets names one.
class CTargetWorld : public IEntityWorld {
public:
    // Creates the entity on first request and returns the same one afterwards. std::map does not
    // move its elements, so a pointer handed out earlier stays valid when further ids are added.
    CEntityBase* FindEntityById(int32_t id) const override {
        if (!s_targets.count(id)) return nullptr;
        CTargetEntity& entity = m_entities[id];
        entity.m_id = id;
        return &entity;
    }
    CAgentBase* FindAgentById(int32_t) const override { return nullptr; }
    void RemoveEntityFromWorld(CEntityBase*) override {}
    void UnparentTransform(int32_t) override {}
    bool GetDynamicBodyVelocity(int32_t, Vec3&) override { return false; }

private:
    // Mutable because the const lookup above fills it on demand.
    mutable std::map<int32_t, CTargetEntity> m_entities;
};

// A player body that records what the behaviour hands it and reports a turning floor when asked.
struct RecordingBody : CPlayerPhysicsCharacter {
    RecordingBody() : CPlayerPhysicsCharacter(1.0f, nullptr) { CreateCharacterBody(1000.0f); }
    // Replaces the real step without calling it, so nothing moves and the velocities a test writes
    // into the body stay as written. The floor's spin is copied here, which means the behaviour
    // can see it only after Step has run within the same Update.
    void Step(const Vec2& wanted, float up, const Vec3& direction, bool jump) override {
        move = Vec3{wanted.x, wanted.y, up};
        jumpDirection = direction;
        jumped = jump;
        groundAngularVelocity = floorSpin;
    }
    // A plain switch in place of a contact test, letting a test put the player in the air without
    // simulating a jump.
    bool IsOnGround() override { return ground; }
    Vec3 move{}, jumpDirection{}, floorSpin{};
    bool jumped = false;
    bool ground = true;
};

class PlayerTest : public BehaviorTest {
protected:
    // The base fixture is set up first, then its frame time service is replaced and the agent
    // made. The jump callback and the current entity world are globals, so their old values are
    // kept for TearDown.
    void SetUp() override {
        BehaviorTest::SetUp();
        s_dt = 1.0f / 60.0f;
        s_jumps = 0;
        s_targets.clear();
        GetPhysicsServices().gameDelta = [] { return s_dt; };
        m_savedJump = g_pfnUserJump;
        g_pfnUserJump = [] { ++s_jumps; };
        m_savedEntityWorld = IEntityWorld::Current();
        IEntityWorld::SetCurrent(&m_targets);
        agent = Make(1, BEHAVIOR_PLAYER_CREATURE);
        // An unchecked cast: it relies on Make giving an agent of this type a CPlayerMoveBehavior.
        player = static_cast<CPlayerMoveBehavior*>(agent->movement);
    }
    // m_targets is a member of the fixture, so the global world pointer must be put back before
    // the fixture is destroyed. The console variable is reset here too, in case a test ends before
    // its own reset.
    void TearDown() override {
        g_pfnUserJump = m_savedJump;
        IEntityWorld::SetCurrent(m_savedEntityWorld);
        g_player_jumping_control_direction.SetInt(0);
        BehaviorTest::TearDown();
    }
    // Gives the behaviour a recording body in place of its real one.
    RecordingBody* UseRecordingBody() {
        // The returned pointer is the object the behaviour now uses: tests set its fields before
        // Update and read the recorded values afterwards.
        auto* recording = new RecordingBody();
        player->body = recording;
        return recording;
    }
    // One game frame: the controls, the update, the physics step.
    void Frame(const CPlayerControls& controls) {
        // The clock advances first so that the input sees this frame's time. ApplyInput then works
        // out the velocity and the jump request, Update hands them to the body, and the physics
        // step acts on them.
        s_now += s_dt;
        player->ApplyInput(controls);
        player->Update();
        Step(s_dt);
    }
    // A forward axis of -1 means walking forward, which becomes +1 in the y of the local velocity.
    static CPlayerControls Move(float strafe, float forwardAxis, uint8_t jump = 0) {
        CPlayerControls controls;
        controls.movement = Vec3{strafe, 0.0f, forwardAxis};
        controls.jump = jump;
        return controls;
    }
    static float Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

    CAgent* agent = nullptr;
    CPlayerMoveBehavior* player = nullptr;
    UserJumpFunction m_savedJump = nullptr;
    CTargetWorld m_targets;
    IEntityWorld* m_savedEntityWorld = nullptr;
};

}  // namespace PlayerMoveBehaviorTestLocal
using namespace PlayerMoveBehaviorTestLocal;

TEST_F(PlayerTest, LookClampsThePitchWrapsTheYawAndSetsTheRotation) {
    CPlayerControls up;
    up.lookPitch = 0.5f;
    // Ten calls add up to 5 radians, far past the limit, so the accumulator has to stop at 89
    // degrees. aimPitch carries the opposite sign.
    for (int i = 0; i < 10; ++i) player->ApplyInput(up);
    EXPECT_FLOAT_EQ(player->pitchAccumulator, 1.553343f) << "89 degrees, never pi/2";
    EXPECT_FLOAT_EQ(player->aimPitch, -1.553343f);

    struct Case {
        float start, delta, expected;
    };
    // Sums outside -pi to pi come back by one full turn: 3.0 + 0.5 = 3.5 becomes about -2.783.
    // Writing the start value directly keeps the cases independent of each other.
    for (const Case& c :
         {Case{0.0f, 7.0f, 7.0f - kTwoPi}, Case{0.0f, -7.0f, -7.0f + kTwoPi}, Case{3.0f, 0.5f, 3.5f - kTwoPi}}) {
        player->yawAccumulator = c.start;
        CPlayerControls turn;
        turn.lookYaw = c.delta;
        player->ApplyInput(turn);
        EXPECT_NEAR(player->yawAccumulator, c.expected, 1e-5f) << c.delta;
        EXPECT_NEAR(player->yaw, -c.expected, 1e-5f);
        // Elements 0 and 3 are the w and z of a quaternion about the vertical axis, hence the half
        // angle.
        EXPECT_NEAR(agent->rotation[0], std::cos(-c.expected / 2), 1e-6f);
        EXPECT_NEAR(agent->rotation[3], std::sin(-c.expected / 2), 1e-6f);
        // The pitch is still at its limit from the first part, yet x and y add up to 0: the
        // agent's rotation takes the yaw, and the pitch stays in aimPitch.
        EXPECT_EQ(agent->rotation[1] + agent->rotation[2], 0.0f);
    }
}

TEST_F(PlayerTest, DesiredVelocityIsNormalisedAndSlowerBackwards) {
    s_dt = 1.0f;  // one call reaches the desired velocity
    struct Case {
        float strafe, forwardAxis, x, y;
    };
    const float h = std::sqrt(0.5f);
    // Diagonal input (1, 1) has length 1.414 and is scaled to length 1, giving 0.7071 on each
    // axis. Walking backwards gets 0.7 of the forward speed, and half a strafe is already shorter
    // than 1, so it is not stretched.
    for (const Case& c : {Case{1, -1, h, h}, Case{0, 1, 0, -0.7f}, Case{0, -1, 0, 1}, Case{-0.5f, 0, -0.5f, 0}}) {
        // A wrong desired velocity would pull the value away from this start within the one second
        // step.
        player->localVelocity = Vec2{c.x, c.y};  // already there: no halving of the step
        player->ApplyInput(Move(c.strafe, c.forwardAxis));
        EXPECT_NEAR(player->localVelocity.x, c.x, 1e-6f) << c.strafe << "," << c.forwardAxis;
        EXPECT_NEAR(player->localVelocity.y, c.y, 1e-6f) << c.strafe << "," << c.forwardAxis;
        EXPECT_EQ(player->controlState.x, player->localVelocity.x);
        EXPECT_EQ(player->controlState.y, player->localVelocity.y);
        EXPECT_EQ(player->controlState.z, 0.0f);
    }
}

TEST_F(PlayerTest, FullInputIsReachedInAnEighthOfASecondAndStoppingTakesTwiceAsLong) {
    // A power of two, so the sums are exact in floating point and the frame counts cannot be off
    // by one. Speeding up adds 1/8 per frame, 8 frames in all; stopping removes 1/16 per frame and
    // takes 16.
    s_dt = 1.0f / 64.0f;
    int frames = 0;
    // The cap of 100 frames turns a velocity that never arrives into a failed count instead of an
    // endless loop.
    while (Length(player->localVelocity) < 1.0f && frames < 100) {
        player->ApplyInput(Move(0, -1));
        ++frames;
    }
    EXPECT_EQ(frames, 8);
    frames = 0;
    while (Length(player->localVelocity) > 0.0f && frames < 100) {
        player->ApplyInput(Move(0, 0));
        ++frames;
    }
    EXPECT_EQ(frames, 16);

    // The velocity is 0 after the stopping loop, so full forward input with no elapsed time must
    // leave it there.
    s_dt = 0.0f;  // paused: nothing accelerates
    player->ApplyInput(Move(0, -1));
    EXPECT_EQ(Length(player->localVelocity), 0.0f);
}

TEST_F(PlayerTest, HoldingJumpMakesOneJumpUntilReleasedOnTheGround) {
    RecordingBody* body = UseRecordingBody();
    player->localVelocity = Vec2{0.0f, 0.5f};
    s_now = 5.0f;
    player->ApplyInput(Move(0, 0, 1));
    EXPECT_EQ(s_jumps, 1);
    EXPECT_TRUE(player->jumpRequested);
    // The player counts as airborne as soon as the input is applied, before the body has moved.
    EXPECT_EQ(player->airborne, 1);
    player->Update();
    EXPECT_TRUE(body->jumped);

    // The key is still down, but the request lasts for one input call, so the body is not told to
    // jump again.
    player->ApplyInput(Move(0, 0, 1));
    EXPECT_FALSE(player->jumpRequested);
    body->ground = false;
    player->ApplyInput(Move(0, 0, 0));  // released in the air: still latched
    body->ground = true;
    // Back on the ground with the key down: the release in the air did not clear the latch, so the
    // count stays at 1. The release that follows happens on the ground and does clear it.
    player->ApplyInput(Move(0, 0, 1));
    EXPECT_EQ(s_jumps, 1);
    player->ApplyInput(Move(0, 0, 0));
    player->ApplyInput(Move(0, 0, 1));
    EXPECT_EQ(s_jumps, 2);

    // Jumping before the last landing time boosts the ground velocity by 1.15, to at most 1.5.
    player->ApplyInput(Move(0, 0, 0));
    player->landingTime = s_now + 1.0f;
    // With no elapsed time the missing movement input cannot slow the player, so 1.4 is what gets
    // boosted: 1.4 x 1.15 = 1.61, cut to 1.5.
    s_dt = 0.0f;
    player->localVelocity = Vec2{0.0f, 1.4f};
    player->ApplyInput(Move(0, 0, 1));
    EXPECT_FLOAT_EQ(player->groundVelocity.y, 1.5f);
}

TEST_F(PlayerTest, LandingConvertsTheBodysVelocityIntoTheLocalFrame) {
    player->AttachPhysic(nullptr);
    auto* body = player->PlayerBody();
    // Each row gives the movement speed, the yaw and the body's velocity, then the expected local
    // velocity, the impulse and whether the landing is accepted. In the first row 4 / 2 = 2 is cut
    // to length 1, and the 4 - 2 = 2 that walking does not cover becomes the impulse.
    struct Case {
        const char* what;
        float speed, yaw, vx, vy, vz;
        float localX, localY, impulseX, impulseY;
        bool lands;
    };
    const Case cases[] = {
        {"twice the speed: unit velocity, the rest carried", 2, 0, 0, 4, 0, 0, 1, 0, 2, true},
        {"slower than the speed", 2, 0, 1, 0, 0, 0.5f, 0, 0, 0, true},
        {"turned by the creature yaw", 1, kPi / 2, 1, 0, 0, 0, 1, 0, 0, true},
        {"speed 0 gives nothing and carries nothing", 0, 0, 3, 0, 0, 0, 0, 0, 0, true},
        {"still rising", 2, 0, 1, 0, 0.5f, 0.25f, 0.25f, 0, 0, false},
        {"no horizontal velocity", 2, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, false},
    };
    for (const Case& c : cases) {
        player->SetMovementSpeed(c.speed, 1.0f);
        player->yaw = c.yaw;
        player->airborne = 1;
        player->landingTime = 0.0f;
        // A recognisable start value: the rows that do not land expect it back unchanged, while an
        // accepted landing overwrites it.
        player->localVelocity = Vec2{0.25f, 0.25f};
        body->velocity = Vec3{c.vx, c.vy, 0.0f};
        // The vertical speed is held apart from velocity, whose z stays 0 here. A value above 0
        // means still rising and blocks the landing.
        body->verticalVelocity = c.vz;
        body->impulse[0] = body->impulse[1] = 0.0f;
        body->impulseActive = false;
        s_now = 3.0f;
        player->GetLandingVelocity();
        EXPECT_NEAR(player->localVelocity.x, c.localX, 1e-5f) << c.what;
        EXPECT_NEAR(player->localVelocity.y, c.localY, 1e-5f) << c.what;
        EXPECT_NEAR(body->impulse[0], c.impulseX, 1e-5f) << c.what;
        EXPECT_NEAR(body->impulse[1], c.impulseY, 1e-5f) << c.what;
        // Comparing with y alone is enough, because no row expects an impulse along x.
        EXPECT_EQ(body->impulseActive, c.impulseY != 0.0f) << c.what;
        EXPECT_EQ(player->airborne, c.lands ? 0 : 1) << c.what;
        EXPECT_EQ(player->landingTime, c.lands ? 3.0f : 0.0f) << c.what;
    }
}

TEST_F(PlayerTest, UpdateHandsTheBodyWorldVelocitiesAndFollowsATurningFloor) {
    RecordingBody* body = UseRecordingBody();
    player->SetMovementSpeed(2.0f, 1.0f);
    // Update turns the local velocity by the agent's rotation and scales it by the movement speed:
    // local (0, 1) at speed 2 becomes world (2, 0).
    agent->rotation = YawQuat(kPi / 2);  // forward is +x
    player->localVelocity = Vec2{0.0f, 1.0f};
    player->groundVelocity = Vec2{0.0f, 0.5f};
    player->Update();
    EXPECT_NEAR(body->move.x, 2.0f, 1e-5f);
    EXPECT_NEAR(body->move.y, 0.0f, 1e-5f);
    EXPECT_EQ(body->jumpDirection.x, 0.0f) << "no jump direction by default";

    g_player_jumping_control_direction.SetInt(1);
    player->Update();
    EXPECT_NEAR(body->move.x, 2.0f, 1e-5f);
    EXPECT_NEAR(body->jumpDirection.x, 0.5f, 1e-5f) << "the ground velocity turned, not scaled";
    g_player_jumping_control_direction.SetInt(0);

    // Airborne and back on the ground: the landing conversion gives the move.
    player->airborne = 1;
    // The landing conversion turns by this yaw, not by the agent's rotation, so both must agree. A
    // world velocity of 4 along x then becomes local (0, 1), handed over as a move of 2 with an
    // impulse of 2 for the rest.
    player->yaw = kPi / 2;
    body->velocity = Vec3{4.0f, 0.0f, 0.0f};
    body->verticalVelocity = 0.0f;
    player->Update();
    EXPECT_EQ(player->airborne, 0);
    EXPECT_NEAR(body->move.x, 2.0f, 1e-5f);
    EXPECT_NEAR(body->impulse[0], 2.0f, 1e-5f);

    // The floor turns 3 x 1/60 = 0.05 radians in one physics step, and the player's yaw drops by
    // that amount.
    physics.stepLength = 1.0f / 60.0f;
    body->floorSpin = Vec3{0.0f, 0.0f, 3.0f};
    player->Update();
    const float yaw = kPi / 2 - 3.0f / 60.0f;  // h = -0.5 x 3 x step, twice h as an angle
    EXPECT_NEAR(agent->rotation[0], std::cos(yaw / 2), 1e-5f);
    EXPECT_NEAR(agent->rotation[3], std::sin(yaw / 2), 1e-5f);
    // The accumulator has to follow the floor, since the next ApplyInput derives the yaw from it
    // and would otherwise undo the turn.
    EXPECT_NEAR(player->yawAccumulator, -yaw, 1e-5f);
}

TEST_F(PlayerTest, LookAtSnapsBlendsAndStops) {
    // Yaw is measured from +y toward +x, so a target straight along +x lies at pi/2. A target
    // above the player gives a negative pitch.
    s_targets[7] = Vec3{10.0f, 0.0f, 0.0f};    // yaw pi/2, level
    s_targets[-7] = Vec3{0.0f, 10.0f, 10.0f};  // the attachment "head": yaw 0, pitch -pi/4
    const CPlayerControls none;

    player->LookAt(7, nullptr, 0.0f);
    player->ApplyInput(none);
    EXPECT_NEAR(player->yaw, kPi / 2, 1e-5f) << "blend time 0 snaps";
    EXPECT_NEAR(player->yawAccumulator, -kPi / 2, 1e-5f);
    // Time 0 undoes the look-at in one frame and returns to the angles held when LookAt was
    // called.
    player->StopLookAt(0.0f);
    player->ApplyInput(none);
    EXPECT_NEAR(player->yaw, 0.0f, 1e-6f) << "the start angles come back";
    EXPECT_EQ(player->lookAt.targetId, 0);

    // Each frame now moves the blend by 0.25 / 1.0, so the first one reaches a quarter of -pi/4,
    // which is -pi/16.
    s_dt = 0.25f;
    player->LookAt(7, "head", 1.0f);
    player->ApplyInput(none);
    EXPECT_NEAR(player->yaw, 0.0f, 1e-6f);
    EXPECT_NEAR(player->aimPitch, -kPi / 16, 1e-5f) << "a quarter of the way to the attachment";
    // The blend time runs on during this frame although the angles hold still, which is why the
    // factor stands at 0.5 afterwards.
    player->lookAt.attachment = String("missing");
    const float pitchBefore = player->aimPitch;
    player->ApplyInput(none);
    EXPECT_NEAR(player->aimPitch, pitchBefore, 1e-6f) << "a missing attachment changes nothing that frame";

    // An empty name selects the entity's own position again. The way back takes 0.25 / 0.5 = 0.5
    // per frame, so a single frame brings the factor to 0.
    player->lookAt.attachment = String();
    player->StopLookAt(0.5f);  // back over 0.5 s from the factor 0.5
    player->ApplyInput(none);
    EXPECT_NEAR(player->aimPitch, 0.0f, 1e-6f);
    EXPECT_EQ(player->lookAt.targetId, 0) << "blended out to 0: ended";

    // The shorter way round: from 3.0 toward -3.0 passes pi, not 0.
    player->yawAccumulator = -3.0f;
    // Turns the accumulator into a yaw of 3.0 before LookAt takes its start angles.
    player->ApplyInput(none);
    // Lies in the direction of yaw -3.0. The short way there is 2 pi - 6 = 0.283, and half of it
    // leads from 3.0 to 3.1416; blending the plain numbers would give 0.
    s_targets[8] = Vec3{std::sin(-3.0f), std::cos(-3.0f), 0.0f};
    player->LookAt(8, nullptr, 1.0f);
    s_dt = 0.5f;
    player->ApplyInput(none);
    // The absolute value accepts both pi and -pi, the same direction on either side of the wrap.
    EXPECT_NEAR(std::fabs(player->yaw), kPi, 1e-3f);
    // A negative time ends the look-at where it is, unlike 0, which brings the start angles back.
    player->StopLookAt(-1.0f);
    const float kept = player->yaw;
    player->ApplyInput(none);
    EXPECT_EQ(player->lookAt.targetId, 0);
    EXPECT_NEAR(player->yaw, kept, 1e-5f) << "stopped at once, the view stays";
}

TEST_F(PlayerTest, OrientationFromOutsideSetsTheAccumulators) {
    agent->rotation = YawQuat(0.8f);
    player->OnOrientationChanged();
    EXPECT_NEAR(player->yawAccumulator, -0.8f, 1e-6f);
    EXPECT_NEAR(player->pitchAccumulator, 0.0f, 1e-6f);
    // Twice the product of the two parts is about 1.0003, slightly more than an arcsine accepts,
    // so this needs its own branch. The result is a full quarter turn, beyond the 89 degrees that
    // look input allows, with the yaw set to 0.
    agent->rotation = Vec4{0.7072f, 0.7072f, 0.0f, 0.0f};  // past straight up: s >= 1
    player->OnOrientationChanged();
    EXPECT_FLOAT_EQ(player->pitchAccumulator, -1.5707964f);
    EXPECT_EQ(player->yawAccumulator, 0.0f);
}

TEST_F(PlayerTest, BodySettingsReachThePlayersBody) {
    // Mass, force, jump strength and speed are set before there is a body; the behaviour keeps
    // them and AttachPhysic passes them on. The gravity multiplier is not kept, so the new body
    // starts at 1.
    player->SetMass(2.0f);
    player->SetMaxForce(300.0f);
    player->SetJumpStrength(6.0f);
    player->SetMovementSpeed(4.0f, 1.0f);
    player->SetGravityMultiplier(3.0f);  // no body yet: nothing to set
    player->AttachPhysic(nullptr);
    CPlayerPhysicsCharacter* body = player->PlayerBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->massFactor, 2.0f);
    EXPECT_EQ(body->maxForce, 300.0f);
    EXPECT_EQ(body->jumpSpeed, 6.0f);
    EXPECT_EQ(body->maxSpeed, 4.0f);
    EXPECT_EQ(body->gravityScale, 1.0f);

    // Changing the body behind the behaviour's back shows whether the setter writes: repeating 6
    // leaves the 1 in place, while 7 gets through.
    body->jumpSpeed = 1.0f;
    player->SetJumpStrength(6.0f);
    EXPECT_EQ(body->jumpSpeed, 1.0f) << "only a change reaches the body";
    player->SetJumpStrength(7.0f);
    EXPECT_EQ(body->jumpSpeed, 7.0f);
    player->SetGravityMultiplier(0.5f);
    EXPECT_EQ(body->gravityScale, 0.5f);
    // Sets the accumulator with the opposite sign as well, so later look input continues from this
    // pitch.
    player->SetAimPitch(0.3f);
    EXPECT_EQ(player->aimPitch, 0.3f);
    EXPECT_EQ(player->pitchAccumulator, -0.3f);
}

TEST_F(PlayerTest, OnARealFloorThePlayerWalksIsStoppedByAWallJumpsAndLands) {
    AddStaticBox(Vec3{5.0f, 0.5f, 3.0f}, Vec3{0.0f, 4.0f, 3.0f});  // a wall across +y
    player->SetMovementSpeed(3.0f, 1.0f);
    player->SetJumpStrength(6.0f);
    player->AttachPhysic(nullptr);
    player->OnPositionChanged();
    // Idle frames let the player settle on the floor, so that the walk and the height taken later
    // start from firm ground.
    for (int i = 0; i < 10; ++i) Frame(Move(0, 0));
    ASSERT_TRUE(player->OnGround());

    // Half a second at speed 3 covers at most 1.5, less what speeding up costs, so 0.8 leaves a
    // margin.
    for (int i = 0; i < 30; ++i) Frame(Move(0, -1));
    EXPECT_GT(agent->position.y, 0.8f) << "walked forward";
    // Two more seconds would carry the player about 6 further, well past the wall if it did not
    // hold.
    for (int i = 0; i < 120; ++i) Frame(Move(0, -1));
    EXPECT_LT(agent->position.y, 3.5f) << "stopped by the wall";
    EXPECT_GT(agent->position.y, 2.5f);

    const float ground = agent->position.z;
    Frame(Move(0, 0, 1));
    EXPECT_EQ(s_jumps, 1);
    float highest = ground;
    // Two seconds with the key held cover the rise and the fall, and leave time on the ground in
    // which a missing latch would start a second jump.
    for (int i = 0; i < 120; ++i) {
        Frame(Move(0, 0, 1));
        highest = std::max(highest, agent->position.z);
    }
    EXPECT_TRUE(player->OnGround());
    EXPECT_GT(highest, ground + 0.5f) << "jumped";
    EXPECT_NEAR(agent->position.z, ground, 0.05f) << "landed";
    EXPECT_EQ(s_jumps, 1) << "the key is still held";
}
