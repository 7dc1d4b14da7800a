// The behaviour factory, agents made with a behaviour and behaviour changes, static and physical behaviours.
#include <cfloat>

#include "BehaviorFixture.h"
#include "FakeEntity.h"
#include "ai/AgentsManager.h"
#include "ai/TriggerZone.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "ai/behaviours/CustomMoveBehavior.h"
#include "ai/behaviours/PhysicalBehavior.h"
#include "core/ScriptHandle.h"
#include "world/entities/EntityMapObject.h"

namespace MovementBehaviorTestLocal {

// One row of the factory table: the code handed to Create, and the answers the behaviour made for
// it must give about updating and default collision flags.
struct SFactoryCase {
    uint32_t code;
    bool updateable;
    uint32_t defaultFlags;
};

}  // namespace MovementBehaviorTestLocal
using namespace MovementBehaviorTestLocal;

TEST_F(BehaviorTest, CreateMakesTheClassOfEachCodeAndNothingElse) {
    // Codes 3, 5 and 129 are the odd ones and have non-zero default flags; the even codes 8, 16,
    // 32 and 96 have none. Only 16 is not updateable.
    const SFactoryCase cases[] = {{3, true, 0x1113}, {5, true, 0x1135}, {129, true, 309}, {8, true, 0},
                                  {16, false, 0},    {32, true, 0},     {96, true, 0}};
    CAgent owner;
    for (const SFactoryCase& c : cases) {
        CMovementBehavior* behavior = CMovementBehavior::Create(c.code, &owner);
        ASSERT_NE(behavior, nullptr) << c.code;
        EXPECT_EQ(behavior->code, c.code);
        EXPECT_EQ(behavior->agent, &owner);
        EXPECT_EQ(behavior->IsUpdateable(), c.updateable) << c.code;
        EXPECT_EQ(behavior->GetDefaultCollisionFlags(), c.defaultFlags) << c.code;
        // The low bit of the code decides whether AsCreature converts: 129 & 1 is 1, so a creature
        // is expected, while 96 & 1 is 0 and must give null.
        EXPECT_EQ(AsCreature(behavior) != nullptr, (c.code & 1) != 0) << c.code;
        // The caller owns what Create returns, so each round frees its object before the next one
        // is made for the same owner.
        delete behavior;
    }
    // The whole code has to match, not single bits: 64 is a bit of the valid 96, and 97 is 96 with
    // the creature bit added, yet both give null.
    for (uint32_t code : {0u, 1u, 2u, 4u, 64u, 97u})
        EXPECT_EQ(CMovementBehavior::Create(code, &owner), nullptr) << code;
    // Physical and ragdoll start with no registration and the empty box.
    std::unique_ptr<CMovementBehavior> ragdoll(CMovementBehavior::Create(BEHAVIOR_RAGDOLL, &owner));
    auto* physical = static_cast<CPhysicalBehavior*>(ragdoll.get());
    EXPECT_EQ(physical->mapObject, nullptr);
    EXPECT_EQ(physical->nextRefreshTime, 0.0f);
    // The empty box is inverted, with its minimum at the largest float and its maximum at the
    // lowest, so it cannot be mistaken for a real box of size zero.
    EXPECT_EQ(physical->boundsMin.x, FLT_MAX);
    EXPECT_EQ(physical->boundsMax.z, -FLT_MAX);
}

TEST_F(BehaviorTest, AnAgentTakesItsBehavioursAnswers) {
    CAgent* npc = Make(1, BEHAVIOR_CREATURE);
    EXPECT_TRUE(npc->updatedEveryFrame);
    EXPECT_EQ(npc->collisionFlags, 0x1135u | COLLISION_IN_PROXIMITY_LIST);
    CAgent* rock = Make(2, BEHAVIOR_STATIC);
    EXPECT_FALSE(rock->updatedEveryFrame) << "static agents are never updated";
    EXPECT_EQ(rock->collisionFlags, 0u) << "no flags: not in the proximity list";
    // Two agents exist here but only the creature is counted, because the static one ended up with
    // no flags at all.
    EXPECT_EQ(g_agentsManager.GetProximityList().Count(), 1u);
    // The factory refuses code 64, so the agent is constructed without a behaviour, and code that
    // uses movement has to allow for null.
    CAgent unknown(3, 64);
    EXPECT_EQ(unknown.movement, nullptr);
}

TEST_F(BehaviorTest, ChangeBehaviorReplacesFlagsAndTheUpdateList) {
    CAgent* agent = Make(4, BEHAVIOR_PLAYER_CREATURE);
    CMovementBehavior* player = agent->movement;
    agent->movement->OnSpawn();
    agent->SetCollisionFlags(agent->collisionFlags | COLLISION_IS_USABLE);
    // Drops whatever was recorded while spawning, so the checks below see only the notices raised
    // by behaviour changes.
    s_notices.clear();

    // False means nothing was changed. It is returned both for the code the agent already has and
    // for a code the factory cannot make, and in both cases the old behaviour stays in place.
    EXPECT_FALSE(agent->ChangeBehavior(BEHAVIOR_PLAYER_CREATURE));
    EXPECT_EQ(agent->movement, player) << "the same code keeps the object";
    EXPECT_TRUE(s_notices.empty()) << "and does not detach it";
    EXPECT_FALSE(agent->ChangeBehavior(64));
    EXPECT_EQ(agent->movement, player);

    // The handle is taken before the change, to show that it stops resolving at the replacement
    // itself and not only once the retired object is freed.
    const uintptr_t handle = player->GetScriptHandle(player);
    ASSERT_EQ(ScriptHandles::Resolve(handle), player);
    EXPECT_TRUE(agent->ChangeBehavior(BEHAVIOR_CREATURE));
    EXPECT_NE(agent->movement, player);
    EXPECT_EQ(agent->movement->code, uint32_t(BEHAVIOR_CREATURE));
    EXPECT_EQ(ScriptHandles::Resolve(handle), nullptr) << "a replaced behaviour answers no script";
    EXPECT_EQ(s_notices, (decltype(s_notices){{"NoticeCreatureDeleted", 4}})) << "detached from the creature list";
    // 0x1135 | (0x1153 & ~0x1135): the player bit 0x2 and the usable bit survive.
    EXPECT_EQ(agent->collisionFlags, 0x1135u | 0x2u | 0x40u | COLLISION_IN_PROXIMITY_LIST);
    EXPECT_TRUE(s_updatedChanges.empty()) << "both are updated every frame";
    EXPECT_EQ(CMovementBehavior::GetRetiredCount(), 1u) << "freed at the end of the frame";

    EXPECT_TRUE(agent->ChangeBehavior(BEHAVIOR_STATIC));
    EXPECT_FALSE(agent->updatedEveryFrame);
    // Leaving the creature behaviour takes its default bits away: 0x1135 | 0x42 is 0x1177, and
    // without 0x1135 that leaves 0x42. Static adds nothing, as its defaults are 0.
    EXPECT_EQ(agent->collisionFlags, 0x2u | 0x40u | COLLISION_IN_PROXIMITY_LIST);
    EXPECT_TRUE(agent->ChangeBehavior(BEHAVIOR_CUSTOM));
    EXPECT_TRUE(agent->updatedEveryFrame);
    // Only a change of the update answer is reported: creature to static gives false, static to
    // custom gives true, and the earlier player to creature step left no entry.
    EXPECT_EQ(s_updatedChanges, (decltype(s_updatedChanges){{agent, false}, {agent, true}}));
    CMovementBehavior::DeleteRetired();
    EXPECT_EQ(CMovementBehavior::GetRetiredCount(), 0u);
}

// --- Physical agents ---

namespace MovementBehaviorTestLocal {

// An entity with a position and bounds; the ragdoll hook reads whether it has a ragdoll.
class FakeEntity : public CFakeEntity {
public:
    FakeEntity(const Vec3& at, const Vec3& min, const Vec3& max, bool withRagdoll = false) : ragdoll(withRagdoll) {
        position = at;
        bounds.min = min;
        bounds.max = max;
    }
    // Without a ragdoll this returns false and leaves min and max as they were, so the caller has
    // to supply the fallback box. The fixed box of -1 to 1 differs from the bounds the tests pass
    // in, which shows which source was used.
    bool GetRagdollBounds(Vec3& min, Vec3& max) const override {
        if (!ragdoll) return false;
        min = Vec3{-1, -1, -1};
        max = Vec3{1, 1, 1};
        return true;
    }
    bool ragdoll = false;
};

FakeEntity* Fake(CEntityBase* entity) { return static_cast<FakeEntity*>(entity); }
CEntityBase* AsEntity(FakeEntity& fake) { return &fake; }

// Adds what physical agents need to the base fixture: a map object grid to register in and a hook
// that records zone events. The grid is reached through a global getter, so TearDown empties it to
// keep registrations from leaking into the next test's count.
class PhysicalBehaviorTest : public BehaviorTest {
protected:
    void SetUp() override {
        BehaviorTest::SetUp();
        g_pfnTriggerEvent = [](int32_t zone, int32_t event, int32_t agent) {
            // Zone events go into the same list as agent events, with the number raised by 100 and
            // the zone id as the first value: event 1 of zone 7 is stored as 101 with 7.0.
            s_events.push_back(AgentEventRecord{agent, 100 + event, {float(zone)}});
        };
        GetEntityMapObjectGrid().Init(Vec3{-64, -64, -64}, Vec3{64, 64, 64});
    }
    void TearDown() override {
        GetEntityMapObjectGrid().Clear();
        BehaviorTest::TearDown();
    }
    int GridCount() const { return GetEntityMapObjectGrid().GetObjectCount(); }
};

}  // namespace MovementBehaviorTestLocal
using namespace MovementBehaviorTestLocal;

TEST_F(PhysicalBehaviorTest, RegistersOnlyWithAnEntityAndNeverTwice) {
    CAgent* agent = Make(7, BEHAVIOR_PHYSICAL, Vec3{9, 9, 9});
    auto* physical = static_cast<CPhysicalBehavior*>(agent->movement);
    physical->AttachPhysic(nullptr);
    EXPECT_EQ(GridCount(), 0);
    EXPECT_EQ(agent->position.x, 9.0f) << "no entity: position unchanged";

    FakeEntity first{{1, 2, 3}, {0, 1, 2}, {2, 3, 4}}, second{{5, 6, 7}, {4, 5, 6}, {6, 7, 8}};
    agent->entity = AsEntity(first);
    physical->AttachPhysic(nullptr);
    EXPECT_EQ(GridCount(), 1);
    EXPECT_EQ(agent->position.x, 1.0f);
    EXPECT_EQ(physical->boundsMax.z, 4.0f) << "a physical agent reports its entity's bounds";
    // The first refresh falls somewhere in the half second after time 0, so tests have to read
    // nextRefreshTime instead of assuming a value.
    EXPECT_GE(physical->nextRefreshTime, 0.0f);
    EXPECT_LT(physical->nextRefreshTime, 0.5f);

    // The agent's entity pointer is switched before OnEntityChanged is called. The count stays at
    // 1 because the old registration is removed before the new one is made.
    agent->entity = AsEntity(second);
    physical->OnEntityChanged(agent->entity);
    EXPECT_EQ(GridCount(), 1) << "the old registration went first";
    EXPECT_EQ(agent->position.z, 7.0f);
    agent->entity = nullptr;
    physical->OnEntityChanged(nullptr);
    EXPECT_EQ(GridCount(), 0);
    agent->entity = AsEntity(first);
    physical->AttachPhysic(nullptr);
    physical->DetachPhysic(nullptr);
    EXPECT_EQ(GridCount(), 0);
}

TEST_F(PhysicalBehaviorTest, RefreshesAtMostEveryHalfSecondAndMovesTheAgent) {
    CTriggerZone* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(TRIGGER_TYPE_DEFAULT));
    zone->SetHeight(5.0f);
    // The outline spans x 10 to 12 and y -1 to 1, so the later move to (11, 0, 0) ends inside it.
    // The missing zone event is then due to the kind of agent, not to a miss.
    for (const Vec3& p : {Vec3{10, -1, 0}, Vec3{12, -1, 0}, Vec3{12, 1, 0}, Vec3{10, 1, 0}}) zone->AddPoint(p);
    zone->flags = TRIGGER_FLAGS_DEFAULT;

    FakeEntity entity{{0, 0, 0}, {}, {}};
    CAgent* agent = Make(8, BEHAVIOR_PHYSICAL);
    agent->entity = AsEntity(entity);
    agent->SetCollisionFlags(COLLISION_IS_USABLE);
    ASSERT_TRUE(agent->collisionFlags & COLLISION_IN_PROXIMITY_LIST);
    auto* physical = static_cast<CPhysicalBehavior*>(agent->movement);
    physical->AttachPhysic(nullptr);
    // Puts the clock exactly on the due time, which already counts as due: the next update runs
    // and books the following one half a second later.
    s_now = physical->nextRefreshTime;

    physical->PostPhysicsUpdate();
    EXPECT_EQ(physical->nextRefreshTime, s_now + 0.5f);
    EXPECT_TRUE(TakeEvents().empty()) << "an unmoved entity raises nothing";

    entity.position = Vec3{11, 0, 0};
    // At 0.4 seconds after the last refresh the update leaves the position alone; the further 0.1
    // below completes the half second and the entity's position is taken over.
    s_now += 0.4f;
    physical->PostPhysicsUpdate();
    EXPECT_EQ(agent->position.x, 0.0f) << "not yet due";
    s_now += 0.1f;
    physical->PostPhysicsUpdate();
    EXPECT_EQ(agent->position.x, 11.0f);
    EXPECT_EQ(agent->recordedPosition.x, 11.0f) << "the proximity list saw the move";
    EXPECT_TRUE(TakeEvents().empty()) << "a non-creature takes no part in zones";

    // Outside the proximity list the agent still follows its entity, and the list is not asked.
    agent->SetCollisionFlags(0);
    entity.position = Vec3{20, 0, 0};
    s_now += 0.5f;
    physical->PostPhysicsUpdate();
    EXPECT_EQ(agent->position.x, 20.0f);
    EXPECT_EQ(agent->recordedPosition.x, 11.0f);
}

TEST_F(PhysicalBehaviorTest, RagdollBoundsAreTheRagdollsOrEmpty) {
    // Both entities have the same bounds of -5 to 5 and differ only in the ragdoll flag, so
    // different results can come only from that flag.
    FakeEntity skinned{{0, 0, 0}, {-5, -5, -5}, {5, 5, 5}, true}, plain{{0, 0, 0}, {-5, -5, -5}, {5, 5, 5}, false};
    CAgent* agent = Make(9, BEHAVIOR_RAGDOLL);
    auto* ragdoll = static_cast<CPhysicalBehavior*>(agent->movement);
    Vec3 min, max;
    agent->entity = AsEntity(skinned);
    ragdoll->GetMapBounds(min, max);
    EXPECT_EQ(min.x, -1.0f);
    EXPECT_EQ(max.z, 1.0f);
    agent->entity = AsEntity(plain);
    ragdoll->GetMapBounds(min, max);
    // Both vectors still held the -1 to 1 box of the first call, so these values show that the
    // empty box is written out and the old contents are not left standing.
    EXPECT_EQ(min.x, FLT_MAX) << "no ragdoll: the empty box, not the entity's bounds";
    EXPECT_EQ(max.x, -FLT_MAX);
    // The entities are locals of this test, so the agent's pointer is dropped before they go out
    // of scope.
    agent->entity = nullptr;
}
