// Script game objects: life in the world, placement and the entity, flags and behaviour changes, random ranges.
#include <cmath>
#include <string>
#include <vector>

#include "BehaviorFixture.h"
#include "FakeEntity.h"
#include "ai/AgentsManager.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "core/CrtRand.h"
#include "entity/EntityWorld.h"

namespace AgentTestLocal {

// A behaviour that records what the agent tells it.
class RecordingBehavior : public CMovementBehavior {
public:
    // The code defaults to custom, so a plain recorder takes the place of a custom behaviour. It
    // never forwards calls to the base class; its log is the only effect.
    explicit RecordingBehavior(CAgent* owner, uint32_t code = BEHAVIOR_CUSTOM) : CMovementBehavior(owner, code) {}
    void AttachPhysic(CWorld*) override { log.push_back("attach"); }
    void DetachPhysic(CWorld*) override { log.push_back("detach"); }
    void OnPositionChanged() override { log.push_back("position"); }
    void OnOrientationChanged() override { log.push_back("rotation"); }
    void OnRadiusChanged() override { log.push_back("radius"); }
    // The height is logged in tenths as a whole number, which keeps float formatting out of the
    // comparisons: 2.0 becomes "height 20".
    void OnHeightChanged(float h) override { log.push_back("height " + std::to_string(int(h * 10))); }
    void OnEntityChanged(CEntityBase* e) override { log.push_back(e ? "entity" : "no entity"); }
    bool IsUpdateable() const override { return updateable; }
    // Tests flip this to change what IsUpdateable answers, without needing another behaviour.
    bool updateable = true;
    std::vector<std::string> log;
};

// What the world hooks, the entity and the entity world were asked, as text.
std::vector<std::string> g_worldCalls;

// An entity world that only writes down removals.
class RemovalLog : public IEntityWorld {
public:
    // Every lookup comes up empty, so nothing in these tests can find an entity or agent by way of
    // the entity world.
    CEntityBase* FindEntityById(int32_t) const override { return nullptr; }
    CAgentBase* FindAgentById(int32_t) const override { return nullptr; }
    void RemoveEntityFromWorld(CEntityBase*) override { g_worldCalls.push_back("remove entity"); }
    void UnparentTransform(int32_t) override {}
    bool GetDynamicBodyVelocity(int32_t, Vec3&) override { return false; }
};

class AgentTest : public BehaviorTest {
protected:
    void SetUp() override {
        BehaviorTest::SetUp();
        g_worldCalls.clear();
        // The hooks are captureless lambdas, which is why they write to a global list. There is no
        // world here, so code that asks for one gets null.
        g_agentsWorldHooks.world = [] { return static_cast<CWorld*>(nullptr); };
        g_agentsWorldHooks.registerAgent = [](CAgent* a) {
            g_worldCalls.push_back("register " + std::to_string(a->id));
        };
        g_agentsWorldHooks.unregisterAgent = [](CAgent* a) {
            g_worldCalls.push_back("unregister " + std::to_string(a->id));
        };
        g_agentsWorldHooks.setAgentUpdated = [](CAgent* a, bool on) {
            g_worldCalls.push_back(std::string(on ? "updated " : "not updated ") + std::to_string(a->id));
        };
        previousEntityWorld = IEntityWorld::Current();
        IEntityWorld::SetCurrent(&removals);
        entityStandIn.log = &g_worldCalls;
        agent.id = 3;
        // The agent borrows a behaviour that is a member of this fixture and not on the heap, so
        // the agent must not delete it.
        agent.movement = &behavior;
    }
    void TearDown() override {
        // The entity is a fixture member as well; clearing the pointer keeps the agent from acting
        // on it while it is torn down.
        agent.entity = nullptr;
        // Clearing the flags takes the agent off the global proximity list, which would otherwise
        // keep a pointer to it after the fixture is gone.
        agent.SetCollisionFlags(0);
        IEntityWorld::SetCurrent(previousEntityWorld);
        BehaviorTest::TearDown();
    }
    // Hands over the calls so far and leaves the list empty, so each expectation covers only what
    // happened since the previous Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_worldCalls);
        return out;
    }
    CEntityBase* FakeEntity() { return &entityStandIn; }

    RemovalLog removals;
    IEntityWorld* previousEntityWorld = nullptr;
    CFakeEntity entityStandIn;
    CAgent agent;
    RecordingBehavior behavior{&agent};
};

}  // namespace AgentTestLocal
using namespace AgentTestLocal;

TEST_F(AgentTest, LifeInTheWorldAndTheEntity) {
    agent.ControlEntity(FakeEntity());  // not in the world: the behaviour is not told
    EXPECT_EQ(Take(), (std::vector<std::string>{"transform 0 0 0", "owner 3"}));
    // Registration comes before the entity is moved, and the behaviour is attached before it hears
    // of the position.
    CAgent::Add2World(&agent, 1, 2, 3);
    EXPECT_TRUE(agent.inWorld);
    EXPECT_EQ(Take(), (std::vector<std::string>{"register 3", "transform 1 2 3"}));
    EXPECT_EQ(behavior.log, (std::vector<std::string>{"attach", "position"}));
    behavior.log.clear();

    // The id is the key the world knows the agent by, so a change unregisters the old one and
    // registers the new one. The physics is detached and attached again, and the entity learns its
    // new owner.
    agent.ChangeId(8);
    EXPECT_EQ(Take(), (std::vector<std::string>{"unregister 3", "register 8", "owner 8"}));
    EXPECT_EQ(behavior.log, (std::vector<std::string>{"detach", "attach"}));
    // Letting go of the entity resets its owner to -1 and tells the behaviour, because the agent
    // is now in the world.
    agent.ControlEntity(nullptr);
    EXPECT_EQ(Take(), (std::vector<std::string>{"owner -1"}));
    EXPECT_EQ(behavior.log.back(), "no entity");
    agent.ControlEntity(FakeEntity());
    Take();

    // Attach/DetachPhysic touch the behaviour alone.
    behavior.log.clear();
    CAgent::DetachPhysic(&agent);
    CAgent::AttachPhysic(&agent);
    EXPECT_EQ(behavior.log, (std::vector<std::string>{"detach", "attach"}));
    EXPECT_TRUE(Take().empty());

    agent.RemoveFromWorld();
    EXPECT_FALSE(agent.inWorld);
    // Leaving the world takes the entity out but does not release it; Destroy is what removes it
    // and clears the pointer.
    EXPECT_EQ(Take(), (std::vector<std::string>{"unregister 8", "entity out"}));
    agent.Destroy();  // the test's behaviour is not the agent's to delete
    EXPECT_EQ(Take(), (std::vector<std::string>{"remove entity"}));
    EXPECT_EQ(agent.entity, nullptr);
}

TEST_F(AgentTest, UnlinkedAgentsStillTurnTheirEntity) {
    // Assigned directly instead of through ControlEntity, so no transform or owner entry precedes
    // the ones under test.
    agent.entity = FakeEntity();
    // The offset is added to z for the entity only: an agent at z = 1 puts its entity at 1 + 0.5 =
    // 1.5.
    agent.heightOffset = 0.5f;
    agent.SetPosition(Vec3{1, 1, 1});
    EXPECT_EQ(Take(), (std::vector<std::string>{"transform 1 1 1.5"}));
    agent.ApplyTransformToEntity(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"direct 1 1 1.5"}));

    agent.UnlinkEntity(true);
    EXPECT_EQ(agent.collisionFlags, uint32_t(COLLISION_UNLINKED));
    agent.SetPosition(Vec3{2, 2, 2});
    Vec4 half{0.5f, 0.5f, 0.5f, 0.5f};
    agent.SetOrientation(half[0], half[1], half[2], half[3]);
    // The move to (2, 2, 2) left no entry: an unlinked entity follows the agent's rotation but not
    // its position.
    EXPECT_EQ(Take(), (std::vector<std::string>{"orientation 0.50"}));
    // Unlinking concerns the entity alone, so the behaviour still hears of both moves and of the
    // turn.
    EXPECT_EQ(behavior.log, (std::vector<std::string>{"position", "position", "rotation"}));
    agent.UnlinkEntity(false);
    // Once linked again, the entity catches up with the position it missed, offset included: z = 2
    // + 0.5.
    agent.ApplyTransformToEntity(false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"transform 2 2 2.5"}));
}

TEST_F(AgentTest, RadiusNotifiesOnChangeHeightAlways) {
    // 0.5 is the radius the agent already has, so this call logs nothing. The height of 2.0 set
    // next is reported each time, even when repeated.
    agent.SetRadius(0.5f);
    agent.SetHeight(2.0f);
    agent.SetRadius(0.75f);
    agent.SetHeight(2.0f);
    // NaN compares unequal to everything, itself included, so it counts as a change and is stored.
    agent.SetRadius(NAN);
    EXPECT_EQ(behavior.log, (std::vector<std::string>{"height 20", "radius", "height 20", "radius"}));
    EXPECT_TRUE(std::isnan(agent.GetRadius()));
}

TEST_F(AgentTest, CollisionFlagsDriveTheProximityList) {
    const auto listed = [this] {
        for (CAgent* a : g_agentsManager.GetProximityList())
            if (a == &agent) return true;
        return false;
    };
    agent.SetParented();  // not a proximity bit, and no list update
    EXPECT_FALSE(listed());
    agent.SetUseable(true);
    EXPECT_TRUE(listed());
    // 0x200 comes from SetParented and 0x40 from SetUseable. 0x8 is not asked for by a caller: it
    // marks that the agent is on the list.
    EXPECT_EQ(agent.GetCollisionFlags(), 0x200u | 0x40u | 0x8u);
    agent.SetPickable();
    agent.SetUseable(false);
    EXPECT_TRUE(listed()) << "pickable keeps it";
    agent.SetNonPickable();
    EXPECT_FALSE(listed());
    // With the last proximity bit gone, 0x8 is dropped too, and only the parented bit remains.
    EXPECT_EQ(agent.GetCollisionFlags(), 0x200u);
    agent.SetEffectedByExplosions(true);
    // The explosion bit 0x100 joins 0x200 without putting the agent back on the list.
    EXPECT_EQ(agent.GetCollisionFlags(), 0x300u);
    EXPECT_FALSE(listed());
}

TEST_F(AgentTest, ANPCTurnedCustomStaysListedOnlyWhenUsable) {
    for (bool usable : {true, false}) {
        // The bool adds 0 or 1, so the two rounds use the ids 21 and 20.
        CAgent* npc = Make(20 + usable, BEHAVIOR_CREATURE);
        ASSERT_EQ(npc->collisionFlags, 0x1135u | 0x8u);
        npc->SetUseable(usable);
        npc->ChangeBehavior(BEHAVIOR_CUSTOM);
        bool listed = false;
        for (CAgent* a : g_agentsManager.GetProximityList()) listed |= a == npc;
        EXPECT_EQ(listed, usable);
        // The change of behaviour discards the creature's default flags. A usable agent keeps 0x40
        // plus the list mark 0x8, which makes 0x48; otherwise nothing is left.
        EXPECT_EQ(npc->collisionFlags, usable ? 0x48u : 0u);
        Destroy(npc);
    }
}

TEST_F(AgentTest, RefreshUpdateFlagTellsTheWorldOfChangesOnly) {
    // The stored state already matches the behaviour's answer, so the first refresh has nothing to
    // report.
    agent.updatedEveryFrame = true;
    agent.RefreshUpdateFlag();
    EXPECT_TRUE(Take().empty());
    behavior.updateable = false;
    agent.RefreshUpdateFlag();
    // The second refresh in a row finds no difference and must stay silent; the list below holds
    // one entry per change.
    agent.RefreshUpdateFlag();
    behavior.updateable = true;
    agent.RefreshUpdateFlag();
    EXPECT_EQ(Take(), (std::vector<std::string>{"not updated 3", "updated 3"}));
}

TEST_F(AgentTest, SmoothEntityOffsetFollowsTheFrameTimeWithinTheLimit) {
    // Static so that the captureless lambda can read it and the test can change the frame time
    // between calls.
    static float s_delta = 0.1f;
    GetPhysicsServices().gameDelta = [] { return s_delta; };
    // t is frame time times rate, 0.1 x 5 = 0.5. Going from 0 halfway to -1 gives -0.5, which the
    // limit cuts to -0.4.
    agent.SmoothEntityOffset(-1.0f, 5.0f, 0.4f);  // t = 0.5: -0.5, clamped
    EXPECT_FLOAT_EQ(agent.heightOffset, -0.4f);
    // t = 0.1 x 2.5 = 0.25, so the offset covers a quarter of the way from -0.4 to 0 and stops at
    // -0.3.
    agent.SmoothEntityOffset(0.0f, 2.5f, 1.0f);  // t = 0.25
    EXPECT_FLOAT_EQ(agent.heightOffset, -0.3f);
    // 1 x 100 would overshoot the target a hundredfold; with t held at 1 the offset lands exactly
    // on 0.2.
    s_delta = 1.0f;
    agent.SmoothEntityOffset(0.2f, 100.0f, 1.0f);  // t capped at 1
    EXPECT_FLOAT_EQ(agent.heightOffset, 0.2f);
    s_delta = 0.0f;  // paused
    agent.SmoothEntityOffset(0.9f, 100.0f, 1.0f);
    EXPECT_FLOAT_EQ(agent.heightOffset, 0.2f);
}

TEST_F(AgentTest, AnimationControlledRotateUndoesTheRootBoneTurn) {
    agent.AnimationControlledRotate();  // no entity
    agent.entity = FakeEntity();
    agent.AnimationControlledRotate();  // not a skinned mesh
    EXPECT_EQ(agent.rotation[0], 1.0f);
    // The bone's quaternion is ordered x, y, z, w and the agent's w, x, y, z. Both hold half
    // angles, so 0.5 rad appears as sin and cos of 0.25.
    entityStandIn.rootBone = Vec4{0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)};  // 0.5 rad about z
    agent.rotation = Vec4{std::cos(0.5f), 0.0f, 0.0f, std::sin(0.5f)};            // 1 rad about z
    agent.AnimationControlledRotate();
    // Taking the bone's 0.5 rad from the agent's 1 rad leaves 0.5 rad about z, whose half angle is
    // 0.25.
    EXPECT_NEAR(agent.rotation[0], std::cos(0.25f), 1e-6f);
    EXPECT_NEAR(agent.rotation[3], std::sin(0.25f), 1e-6f);
    // A single entry: the two earlier calls, without an entity and without a skinned mesh, did not
    // notify the behaviour.
    EXPECT_EQ(behavior.log, (std::vector<std::string>{"rotation"}));
}

TEST_F(AgentTest, TestVisibilityCastsAtHeadHeightAgainstTheStaticLevel) {
    // The agents stand 10 units apart on the x axis and both boxes sit midway at x = 0, so only a
    // box's height decides whether it blocks.
    CAgent* a = Make(30, BEHAVIOR_STATIC, Vec3{-5, 0, 0});
    CAgent* b = Make(31, BEHAVIOR_STATIC, Vec3{5, 0, 0});
    EXPECT_TRUE(a->TestVisibility(b));
    AddStaticBox(Vec3{0.5f, 5.0f, 0.5f}, Vec3{0, 0, 3.0f});  // above the heads: no block
    EXPECT_TRUE(a->TestVisibility(b));
    AddStaticBox(Vec3{0.5f, 5.0f, 0.5f}, Vec3{0, 0, 1.5f});
    EXPECT_FALSE(a->TestVisibility(b));
    // The static form, asked from the other end, must agree: the box blocks the view both ways.
    EXPECT_FALSE(CAgent::TestVisibility(b, a));
}

TEST_F(AgentTest, StaticsCreateAndDelete) {
    CAgent* made = CAgent::Create(40, BEHAVIOR_CREATURE);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCreatureBehavior(), made->GetBehavior());
    EXPECT_EQ(made->GetCustomBehavior(), nullptr);
    EXPECT_EQ(made->GetFlyerBehavior(), nullptr);
    EXPECT_FALSE(made->inWorld);
    CAgent::Add2World(made, 0, 0, 0);
    Take();
    CAgent::Delete(made);
    // Deleting an agent that is in the world unregisters it first. It never had an entity, so no
    // removal is logged.
    EXPECT_EQ(Take(), (std::vector<std::string>{"unregister 40"}));
    // A creature's default flags put it on the proximity list, so deletion has to take it off or a
    // dead pointer would stay there.
    EXPECT_EQ(g_agentsManager.GetProximityList().Count(), 0u);
}

TEST(AgentRandom, RangesDrawFromTheRunTimeGenerator) {
    // Seeding with 1 before each draw makes the generator repeat its first value, so the expected
    // results can be computed from first.
    CrtSRand(1);
    const int first = CrtRand();
    CrtSRand(1);
    // Dividing by 32767 lets the largest draw reach the upper bound itself: 2 + 2 x 1 = 4.
    EXPECT_FLOAT_EQ(RandomFloatInRange(2.0f, 4.0f), 2.0f + 2.0f * float(first) * (1.0f / 32767.0f));
    CrtSRand(1);
    // The divisor here is 32768, which keeps the fraction below 1. With ten values in 10..19 the
    // largest draw gives 9.9997, cut to 9, so the result is 19 and never 20.
    EXPECT_EQ(RandomIntInRange(10, 19), 10 + int(float(first) * (1.0f / 32768.0f) * 10.0f));
    // Every value of the range comes out, and nothing outside it.
    std::vector<int> seen(4, 0);
    // 2000 draws over four values average about 500 each, and the fixed seed makes the sequence
    // the same on every run.
    for (int i = 0; i < 2000; ++i) {
        const int v = RandomIntInRange(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 3);
        ++seen[v];
    }
    for (int count : seen) EXPECT_GT(count, 0);
}

TEST_F(AgentTest, ScriptPinUsesTheScriptFreezeFlagAndCreatureReadings) {
    CAgent* npc = Make(50, BEHAVIOR_CREATURE);
    CCreatureMoveBehavior* creature = Creature(npc);
    ASSERT_NE(creature, nullptr);
    creature->Pin(true, 2);  // the world's warm-up
    // A script pin sets a freeze flag of its own, separate from the 2 set above, so the unpin can
    // clear it without ending the warm-up.
    creature->ScriptPin(true);
    creature->ScriptPin(false);
    EXPECT_EQ(creature->pendingFreezeFlags, 2) << "unpinning from a script keeps the warm-up freeze";

    creature->yaw = 0.5f;
    creature->aimPitch = -0.25f;
    creature->controlState = Vec3{1.0f, 0.0f, 0.0f};
    // The two ranges go in together; the second one, 7, is what GetHearingRange answers below.
    creature->SetVisibilityRange(20.0f, 7.0f);
    EXPECT_EQ(creature->GetYawOrientation(), 0.5f);
    EXPECT_EQ(creature->GetAimPitch(), -0.25f);
    EXPECT_EQ(creature->GetControlState().x, 1.0f);
    EXPECT_EQ(creature->GetHearingRange(), 7.0f);
    EXPECT_FALSE(creature->InWater()) << "no body yet";
    Destroy(npc);
}
