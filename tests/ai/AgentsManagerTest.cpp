// The agents manager: trigger ids and tables, proximity queries, the contact update, physics triggers.
#include <string>
#include <vector>

#include "AiFixture.h"
#include "ai/TriggerZone.h"
#include "pathlib/PathfindManager.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsTrigger.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace {

// Checks the agents manager from trigger creation to event delivery. The id test runs on a manager
// of its own, while the other tests use the global one, which the world hooks, the path search and
// the physics world call back into. The queries read agents that the fixture puts into the
// proximity list, and the contact tests feed moves to UpdateTriggerContacts and compare the
// recorded zone events with the lists kept by zones and agents. Zones built here come straight
// from CTriggerZone::Create, yet the global manager finds them by id and the fixture destroys them
// at teardown.
CTriggerZone* Square(float x0, float y0, float size, int32_t flags = TRIGGER_FLAGS_DEFAULT) {
    CTriggerZone* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(TRIGGER_TYPE_DEFAULT));
    zone->SetHeight(5.0f);
    for (const Vec3& p :
         {Vec3{x0, y0, 0}, Vec3{x0 + size, y0, 0}, Vec3{x0 + size, y0 + size, 0}, Vec3{x0, y0 + size, 0}})
        zone->AddPoint(p);
    zone->flags = flags;
    return zone;
}

// A second manager takes the path search's creature hook while it lives; the global one gets it back.
struct LocalManager {
    // A destructor body runs before the members are destroyed, so the hook already points at the
    // global manager when the local one dies.
    ~LocalManager() { PathLib::CPathfindManager::State().creatureCollisions = &g_agentsManager; }
    CAgentsManager manager;
};

}  // namespace

// The low bits of an id are a running number shared by the four kinds, and the top bits name the
// kind: none for zones and moveables, the sign bit for passive, the top two bits for flyers.
TEST(AgentsManager, OneCounterForEveryTriggerKind) {
    LocalManager local;
    CAgentsManager& m = local.manager;
    CTrigger* zone = m.CreateTrigger(TRIGGER_TYPE_DEFAULT);
    CTrigger* moveable = m.CreateTrigger(TRIGGER_TYPE_MOVEABLE);
    CTrigger* passive = m.CreateTrigger(TRIGGER_TYPE_PASSIVE);
    CTrigger* flyer = m.CreateTrigger(TRIGGER_TYPE_FLYER);
    // A kind the manager doesn't know gives null but still takes a number, so the next good
    // trigger gets 7 and not 5.
    EXPECT_EQ(m.CreateTrigger(7), nullptr);
    EXPECT_EQ(m.CreateTrigger(-1), nullptr);
    CTrigger* later = m.CreateTrigger(TRIGGER_TYPE_DEFAULT);
    ASSERT_TRUE(zone && moveable && passive && flyer && later);

    EXPECT_EQ(static_cast<CAreaTrigger*>(zone)->id, 1);
    EXPECT_EQ(static_cast<CAreaTrigger*>(moveable)->id, 2);
    EXPECT_NE(static_cast<CAreaTrigger*>(moveable)->AsMoveable(), nullptr);
    // 0x80000003 read as a signed int is -2147483648 + 3 = -2147483645.
    EXPECT_EQ(static_cast<CAreaTrigger*>(passive)->id, -2147483645) << "3 with the sign bit: negative";
    // Compared as unsigned because the id is negative as an int32_t: 0x80000000 + 0x40000000 + 4.
    EXPECT_EQ(uint32_t(static_cast<CAreaTrigger*>(flyer)->id), 0xC0000004u);
    EXPECT_EQ(static_cast<CAreaTrigger*>(later)->id, 7) << "the unknown kinds used up 5 and 6";

    EXPECT_EQ(m.GetTriggerById(-2147483645), passive);
    EXPECT_EQ(m.GetTriggerById(3), nullptr) << "a positive id looks only at zones";
    EXPECT_EQ(m.GetTriggerById(int32_t(0xC0000004u)), flyer);
    EXPECT_EQ(m.GetTriggerById(2), moveable);
    // Moveables share the zone lookup. The flyer took number 4, but without its top bits that
    // number finds nothing here.
    EXPECT_EQ(m.GetZoneById(2), moveable);
    EXPECT_EQ(m.GetZoneById(4), nullptr);

    // Destroying takes the full id, kind bits included. The bare 3 below matches no zone and is
    // ignored.
    m.DestroyTrigger(-2147483645);
    EXPECT_EQ(m.GetTriggerById(-2147483645), nullptr);
    m.DestroyTrigger(3);  // names nothing
    m.DestroyTrigger(1);
    EXPECT_EQ(m.GetTriggerById(1), nullptr);
    EXPECT_EQ(m.GetTriggerById(7), later) << "the table keeps its order";
    // The rest goes with the manager.
}

TEST_F(AiTest, PositionAndSegmentQueries) {
    CAgent* near = AddAgent(1, Vec3{3, 0, 0});
    near->radius = 0.5f;
    CAgent* above = AddAgent(2, Vec3{0, 0, 2.5f});
    AddAgent(3, Vec3{1, 39, 0});
    // The near agent is 3 away and the radii add up to 2.5 + 0.5 = 3, so touching counts as
    // occupied. With 2.4 the sum is 2.9 and the spot is free.
    EXPECT_FALSE(g_agentsManager.IsPositionFree(Vec3{0, 0, 0}, 2.5f, -1)) << "a radius-sum contact is occupied";
    EXPECT_TRUE(g_agentsManager.IsPositionFree(Vec3{0, 0, 0}, 2.4f, -1));
    EXPECT_TRUE(g_agentsManager.IsPositionFree(Vec3{0, 0, 0}, 2.5f, 1)) << "the ignored agent";
    EXPECT_TRUE(g_agentsManager.IsPositionFree(Vec3{0, 0, 0}, 0.1f, -1)) << "2.5 above is out of the window";
    // The agent above shares the spot's x and y, so height alone decides: 1.9 is inside the
    // vertical window and 2.5 is outside it.
    above->position.z = 1.9f;
    EXPECT_FALSE(g_agentsManager.IsPositionFree(Vec3{0, 0, 0}, 0.1f, -1));
    // Lifted out of the window again, or it would block the segments that start beneath it.
    above->position.z = 2.5f;

    // At y 39 the segment has reached x 0.49, about 0.51 from agent 3 at x 1. That is just over
    // the 0.5 passed in, so the agent's own radius has to count too.
    EXPECT_FALSE(g_agentsManager.IsSegmentFree(Vec3{0, 0, 0}, Vec3{0.5f, 40, 0}, 0.5f, -1))
        << "found near the far end along y";
    EXPECT_TRUE(g_agentsManager.IsSegmentFree(Vec3{0, 0, 0}, Vec3{0.5f, 40, 0}, 0.5f, 3));
    // Agent 3 is more than 9 from the nearer end at y 30, so being close to the line's direction
    // beyond its end doesn't block it.
    EXPECT_TRUE(g_agentsManager.IsSegmentFree(Vec3{-1, 10, 0}, Vec3{-1, 30, 0}, 0.5f, -1));

    // The path search asks the manager when its creature flag (mesh flag bit 1) is set.
    PathLib::CPathfindManager::CreateEmptyNavigationData();
    const Vec3 spot{3, 0, 0};
    // Agent 1 stands on the spot. With flags 0 it goes unnoticed, with flag 2 it blocks, and
    // passing its id as the last argument leaves it out.
    EXPECT_TRUE(PathLib::CPathfindManager::IsAccessible(spot, 0.5f, 0, 0));
    EXPECT_FALSE(PathLib::CPathfindManager::IsAccessible(spot, 0.5f, 2, 0));
    EXPECT_TRUE(PathLib::CPathfindManager::IsAccessible(spot, 0.5f, 2, 1));
    // The navigation data is static state and would otherwise last into later tests.
    PathLib::CPathfindManager::UnloadNavigation();
}

TEST_F(AiTest, ContactUpdateEntersAndLeavesZones) {
    CTriggerZone* a = Square(0, 0, 10);
    CTriggerZone* b = Square(5, 0, 10);
    CTriggerZone* players = Square(0, 0, 10, TRIGGER_FLAGS_PLAYER_ONLY);
    // Agents list zone ids as unsigned while events carry them signed, so both forms are needed
    // below.
    const uint32_t ia = uint32_t(a->id), ib = uint32_t(b->id);
    CAgent* sweeper = AddAgent(1, Vec3{-5, 5, 1});
    CAgent* stepper = AddAgent(2, Vec3{-5, 6, 1});

    // Through zone a in one step: a sweep enters, a plain move sees nothing.
    g_agentsManager.UpdateTriggerContacts(sweeper, Vec3{17, 5, 1}, true);
    // Zone a spans x 0 to 10 and b 5 to 15, so both ends of the move, -5 and 17, lie outside.
    // Without the sweep there is nothing to enter.
    g_agentsManager.UpdateTriggerContacts(stepper, Vec3{17, 6, 1}, false);
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{a->id, TRIGGER_ENTERED, 1}, {b->id, TRIGGER_ENTERED, 1}}));
    // The sweeper ended at x 17, past both zones, yet it stays listed in them until its next
    // update reports the leaving.
    EXPECT_EQ(ZonesOf(sweeper), (std::vector<uint32_t>{ia, ib}));
    EXPECT_EQ(a->GetObjectInside(0), 1);
    EXPECT_TRUE(ZonesOf(stepper).empty());
    EXPECT_FLOAT_EQ(sweeper->recordedPosition.x, 17.0f);

    // Standing in both, then leaving both: one LEFT each, ascending, after every list changed.
    g_agentsManager.UpdateTriggerContacts(stepper, Vec3{7, 6, 1}, false);
    // x 7 lies in the overlap of a and b, so one plain move enters both, in ascending id order.
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{a->id, TRIGGER_ENTERED, 2}, {b->id, TRIGGER_ENTERED, 2}}));
    // Static because s_onEvent is a plain function pointer, and a lambda that captures can't be
    // converted to one.
    static std::vector<std::string> seen;
    seen.clear();
    // Runs inside the event and notes the zone's object count and the agent's zone count at that
    // moment.
    s_onEvent = [](const ZoneEvent& event) {
        CTriggerZone* zone = static_cast<CTriggerZone*>(g_agentsManager.GetZoneById(event[0]));
        CAgent* agent = g_agentsWorldHooks.findAgent(event[2]);
        seen.push_back(std::to_string(zone->GetObjectsInsideCount()) + "/" +
                       std::to_string(agent->movement->GetTriggerable()->zones.Count()));
    };
    g_agentsManager.UpdateTriggerContacts(stepper, Vec3{40, 6, 1}, false);
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{a->id, TRIGGER_LEFT, 2}, {b->id, TRIGGER_LEFT, 2}}));
    // The agent's list is already empty at the first of the two events, so a handler sees the
    // final state and not a half-finished one.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/0", "1/0"})) << "each zone holds agent 1 only by then";
    s_onEvent = nullptr;

    // A destroyed zone's id leaves the agent's list without an event.
    g_agentsManager.DestroyTrigger(a->id);
    g_agentsManager.UpdateTriggerContacts(sweeper, Vec3{40, 5, 1}, false);
    // The sweeper was in a and b, but a no longer exists, so b alone reports it leaving.
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{int32_t(ib), TRIGGER_LEFT, 1}}));
    EXPECT_TRUE(ZonesOf(sweeper).empty());
    // This zone covers the same square as a, but agents 1 and 2 lack the player flag and were
    // never let in.
    EXPECT_EQ(players->GetObjectsInsideCount(), 0);

    // Non-creatures get only the list upkeep.
    CAgent* crate = AddAgent(3, Vec3{-5, 5, 1}, COLLISION_IS_PLAYER);
    // The target lies inside the player-only zone and the agent has the player flag, but without
    // the creature flag it enters nothing. Its recorded position still moves on.
    g_agentsManager.UpdateTriggerContacts(crate, Vec3{2, 2, 1}, true);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FLOAT_EQ(crate->recordedPosition.x, 2.0f);
    EXPECT_EQ(players->GetObjectsInsideCount(), 0);
}

TEST_F(AiTest, ControllersThenGrid) {
    static std::vector<std::string> calls;
    calls.clear();
    // The hooks are plain function pointers, hence the static list. The fixture's teardown puts
    // the old hooks back.
    g_agentsWorldHooks.updateControllers = [] { calls.push_back("controllers"); };
    g_agentsWorldHooks.updateGrid = [] { calls.push_back("grid"); };
    g_agentsManager.UpdateControllersAndGrid();
    EXPECT_EQ(calls, (std::vector<std::string>{"controllers", "grid"}));
}

namespace {

// Supplies the agent record for the character bodies. The three characters below share one owner,
// so an event can be told apart by its trigger id but not by its agent.
class AgentOwner : public CPhysicsCharacter::COwner {
public:
    CPhysicsCharacter::SAgentRecord* GetAgentRecord() override { return &record; }
    CPhysicsCharacter::SAgentRecord record{55, nullptr};
};

// The least that makes a character concrete: impulses do nothing and the mass is fixed.
class TestCharacter : public CPhysicsCharacter {
public:
    explicit TestCharacter(COwner* owner) : CPhysicsCharacter(1.0f, owner) {}
    void AddImpulse(const Vec3&, bool, uint8_t) override {}
    float GetMass() const override { return 1.0f; }
};

// At file scope because the event hook can't capture. Holds the first argument of the enter
// events, which is the trigger id.
std::vector<int32_t> g_triggerEvents;

}  // namespace

TEST(AgentsManager, PhysicsTriggersByIdAndWithTheirWorld) {
    ASSERT_TRUE(PhysicsStartup(0));
    const SPhysicsServices savedServices = GetPhysicsServices();
    GetPhysicsServices().agentEvent = [](int32_t, int32_t code, const SPhysicsEventArg* args, int32_t) {
        if (code == EVENT_PHYSICS_TRIGGER_ENTER) g_triggerEvents.push_back(args[0].i);
    };
    g_triggerEvents.clear();
    {
        // The inner scope ends the world's life before PhysicsShutdown runs.
        CPhysicsWorld physics;
        ASSERT_TRUE(physics.Create());
        // Without gravity the bodies stay where they are put, inside their triggers, during the
        // step.
        physics.world->SetGravity(physkit::Vector4{0, 0, 0, 0});
        CAgentsManager& m = g_agentsManager;  // the one the physics world calls
        const Vec3 size{2, 2, 2};
        EXPECT_EQ(m.CreatePhysicsTrigger(Vec3{0, 0, 0}, SPhysicsRotation{}, size, 900), 1);
        EXPECT_EQ(m.CreatePhysicsTrigger(Vec3{10, 0, 0}, SPhysicsRotation{}, size, 900), 2);
        EXPECT_EQ(m.CreatePhysicsTrigger(Vec3{20, 0, 0}, SPhysicsRotation{}, size, 900), 3);
        m.DestroyPhysicsTrigger(2);
        // Destroying an id twice is harmless, as the count of 3 after the next creation confirms.
        m.DestroyPhysicsTrigger(2);
        EXPECT_EQ(m.CreatePhysicsTrigger(Vec3{10, 0, 0}, SPhysicsRotation{}, size, 900), 4) << "ids are not reused";
        EXPECT_EQ(CPhysicsTrigger::CountInWorld(), 3);

        // One character body in each trigger, added from the last to the first.
        AgentOwner owner;
        // Declared after the physics world, so they would die before it. The explicit Destroy
        // below first removes the bodies whose user data points at them.
        TestCharacter first(&owner), second(&owner), third(&owner);
        TestCharacter* characters[3] = {&first, &second, &third};
        // The triggers at x 0, 10 and 20 have ids 1, 4 and 3. Bodies go in at 20, 10 and 0, which
        // would give 3, 4, 1 by insertion and 1, 4, 3 by position, so 1, 3, 4 can come from
        // sorting by id alone.
        for (int i = 2; i >= 0; --i) {
            physkit::BodyCinfo info;
            info.shape = physkit::CreateBoxShape(physkit::Vector4{0.25f, 0.25f, 0.25f, 0.0f});
            info.position = physkit::Vector4{10.0f * float(i), 0, 0, 0};
            info.motionType = physkit::MOTION_DYNAMIC;
            info.filterInfo = 8;
            info.userData = characters[i];
            physkit::Body* body = physkit::Body::Create(info);
            info.shape->RemoveReference();
            physics.world->AddBody(body);
            body->RemoveReference();
        }
        physics.world->Step(1.0f / 60.0f);
        m.DispatchPhysicsTriggerEvents();
        EXPECT_EQ(g_triggerEvents, (std::vector<int32_t>{1, 3, 4})) << "in id order";

        // The physics world going takes every trigger with it.
        physics.Destroy();
        EXPECT_EQ(m.GetPhysicsTriggerCount(), 0u);
        // A static count, so it can still be asked once the world is gone.
        EXPECT_EQ(CPhysicsTrigger::CountInWorld(), 0);
    }
    GetPhysicsServices() = savedServices;
    EXPECT_TRUE(PhysicsShutdown());
}
