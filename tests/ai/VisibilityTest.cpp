// Creature visibility: the periodic scan, hearing and sight ranges, masks, unlimited visibility, the agents
// manager's creature list and its script notices, and a behaviour changed from its own event.
#include <string>

#include "BehaviorFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentsManager.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

namespace VisibilityTestLocal {

using IdEvents = std::vector<std::pair<int32_t, int32_t>>;

class VisibilityTest : public BehaviorTest {
protected:
    // An NPC seen by observers that look for mask 1 (or the given mask).
    CAgent* Target(int32_t id, const Vec3& p, uint32_t mask = 1) {
        // Targets get a visibility mask but no range of their own, so the events in these tests
        // come from the observers.
        CAgent* agent = Make(id, BEHAVIOR_CREATURE, p);
        Creature(agent)->SetVisibilityMask(mask);
        return agent;
    }
    CAgent* Observer(int32_t id, const Vec3& p, float visibility, float hearing) {
        CAgent* agent = Make(id, BEHAVIOR_CREATURE, p);
        // The observe mask is what this agent looks for, matched against the other's visibility
        // mask; a target with mask 2 therefore goes unnoticed.
        Creature(agent)->SetVisibilityObserveMask(1);
        Creature(agent)->SetVisibilityRange(visibility, hearing);
        return agent;
    }
    void Scan(CAgent* observer, float at) {
        // The clock is set before the update because the scan decides from it whether a second has
        // passed.
        s_now = at;
        observer->movement->Update();
    }
};

}  // namespace VisibilityTestLocal
using namespace VisibilityTestLocal;

TEST_F(VisibilityTest, ScansOncePerSecondAndReportsChangesInIdOrder) {
    CAgent* eye = Observer(1, Vec3{0, 0, 0}, 20.0f, 5.0f);
    CAgent* near = Target(30, Vec3{3, 0, 0});
    Target(20, Vec3{15, 0, 0});     // beyond hearing, in clear sight
    Target(10, Vec3{0, 15, 0});     // beyond hearing, behind a wall
    Target(40, Vec3{-3, 0, 0}, 2);  // not looked for
    // The box sits at y 8, between the eye at the origin and agent 10 at y 15. The line to agent
    // 20 runs along x and stays free.
    AddStaticBox(Vec3{5, 0.2f, 5}, Vec3{0, 8, 2});
    CAgent* outside = Target(25, Vec3{30, 0, 0});  // beyond sight

    Scan(eye, 0.0f);
    // Agent 30 was created before 20, yet 20 is reported first: the order is by id and not by
    // creation or distance.
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{1, 20}, {1, 30}}));

    // Nothing before the second is up; then only what changed, spotted and vanished interleaved by id.
    outside->position = Vec3{6, 0, 0};
    g_agentsManager.UpdateTriggerContacts(outside, outside->position, false);
    near->position = Vec3{40, 0, 0};
    g_agentsManager.UpdateTriggerContacts(near, near->position, false);
    Scan(eye, 0.5f);
    EXPECT_TRUE(TakeEvents().empty());
    Scan(eye, 1.0f);
    // Agent 25 now stands at 6, beyond the hearing range of 5 but in clear sight; agent 30 at 40
    // is out of both ranges.
    EXPECT_EQ(TakeEvents(), (std::vector<AgentEventRecord>{{1, AGENT_EVENT_AGENT_SPOTTED, {25}},
                                                           {1, AGENT_EVENT_AGENT_VANISHED, {30}}}));
    Scan(eye, 2.0f);
    EXPECT_TRUE(TakeEvents().empty()) << "agents that stay in sight are spotted once";

    // Forgets the seen agents without reporting them as vanished, so the next scan spots again
    // whoever is still visible.
    Creature(eye)->ResetVisibility();
    Scan(eye, 3.0f);
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{1, 20}, {1, 25}})) << "no vanished between";

    // Within the hearing range no ray is cast: the wall hides nothing there.
    Creature(eye)->SetVisibilityRange(20.0f, 20.0f);
    Scan(eye, 4.0f);
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{1, 10}}));

    Creature(eye)->SetVisibilityRange(0.0f, 0.0f);
    EXPECT_FALSE(eye->collisionFlags & COLLISION_USE_VISIBILITY);
    Creature(eye)->ResetVisibility();
    // Ten seconds is long past the next scan, so the silence comes from the ranges and not from
    // the timer.
    Scan(eye, 10.0f);
    EXPECT_TRUE(TakeEvents().empty()) << "both ranges 0: no scan";
}

TEST_F(VisibilityTest, CandidatesAreNotLimitedToAFixedBuffer) {
    CAgent* eye = Observer(1, Vec3{0, 0, 0}, 10.0f, 10.0f);
    // Rows of 40 agents, 0.2 apart, with the integer division giving the row. The farthest corner
    // (-4, -3) is 5 from the eye, so all 1100 are within hearing and no sight test can remove one.
    for (int32_t i = 0; i < 1100; ++i)
        Target(100 + i, Vec3{float(i % 40) * 0.2f - 4.0f, float(i / 40) * 0.2f - 3.0f, 0.0f});
    Scan(eye, 0.0f);
    const IdEvents spotted = TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED);
    // Fatal, because front and back below need a filled list. The ids run from 100 to 100 + 1099 =
    // 1199.
    ASSERT_EQ(spotted.size(), 1100u);
    EXPECT_EQ(spotted.front().second, 100);
    EXPECT_EQ(spotted.back().second, 1199);
    EXPECT_EQ(Creature(eye)->visibility.seen.Count(), 1100u);
}

TEST_F(VisibilityTest, CreatureListAndUnlimitedVisibility) {
    CAgent* a = Target(3, Vec3{0, 0, 0});
    CAgent* b = Target(4, Vec3{500, 0, 0});
    CAgent* c = Target(5, Vec3{0, 500, 0}, 2);
    for (CAgent* agent : {a, b, c}) agent->movement->OnSpawn();
    // A second spawn of a listed creature must not add it again, otherwise a fourth notice would
    // follow.
    a->movement->OnSpawn();
    EXPECT_EQ(s_notices,
              (decltype(s_notices){{"NoticeNewCreature", 3}, {"NoticeNewCreature", 4}, {"NoticeNewCreature", 5}}))
        << "OnSpawn adds a creature once";
    s_notices.clear();

    CAgent* eye = Observer(9, Vec3{0, 0, 0}, 10.0f, 5.0f);
    eye->movement->OnSpawn();
    // Reports inside the call, without a scan: agent 4 is 500 away against a range of 10. Agent 5
    // stays out because its mask is 2, so unlimited sight still respects masks.
    Creature(eye)->SetUnlimitedVisibility(true);
    // The flag for the periodic scan goes off; from here on sightings follow the creature list
    // instead of the clock.
    EXPECT_FALSE(eye->collisionFlags & COLLISION_USE_VISIBILITY);
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{9, 3}, {9, 4}})) << "far ones too; not itself";

    // A newcomer is spotted by unlimited observers before the scripts hear of it.
    CAgent* d = Target(7, Vec3{900, 900, 0});
    d->movement->OnSpawn();
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{9, 7}}));
    EXPECT_EQ(s_notices.back(), (std::pair<std::string, int32_t>{"NoticeNewCreature", 7}));

    // Detaching removes it: the last creature fills its slot, unlimited observers lose it.
    s_notices.clear();
    // The list holds 3, 4, 5, 9, 7 at this point. Taking out the first moves the last, agent 7,
    // into slot 0, so the list's order must not be relied upon.
    a->movement->DetachPhysic(nullptr);
    // A reference and not a copy, so the counts below follow later additions and removals.
    const CAgentsManager::CAgentList& list = g_agentsManager.GetCreatureList();
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list[0], d);
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_VANISHED), (IdEvents{{9, 3}}));
    EXPECT_EQ(s_notices, (decltype(s_notices){{"NoticeCreatureDeleted", 3}}));
    a->movement->AttachPhysic(nullptr);
    EXPECT_EQ(list.Count(), 5u) << "the next attach adds it again";
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{9, 3}}));

    // Removing what is not listed does nothing and tells nobody.
    s_notices.clear();
    // Made but never spawned, so it was never entered in the list.
    CAgent* stray = Target(8, Vec3{0, 0, 0});
    g_agentsManager.RemoveCreature(stray);
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_TRUE(s_notices.empty());
    EXPECT_TRUE(TakeEvents().empty());

    // An agent deleted without a detach leaves the list as well.
    auto* passing = new CAgent(50, BEHAVIOR_CREATURE);
    passing->movement->OnSpawn();
    EXPECT_EQ(list.Count(), 6u);
    // The list holds plain pointers, so deleting the agent must take its entry out, or a dangling
    // pointer would remain.
    delete passing;
    EXPECT_EQ(list.Count(), 5u);
    // Discards what the passing agent raised, so that it does not mix with later checks.
    TakeEvents();

    // Switching unlimited sight off restarts the scan, unless the agent carries bit 0x2.
    Creature(eye)->SetUnlimitedVisibility(false);
    EXPECT_TRUE(eye->collisionFlags & COLLISION_USE_VISIBILITY);
    Creature(eye)->SetUnlimitedVisibility(true);
    eye->SetCollisionFlags(eye->collisionFlags | COLLISION_IS_PLAYER);
    // The same call as before now leaves the scan flag off, because the agent has the player bit.
    Creature(eye)->SetUnlimitedVisibility(false);
    EXPECT_FALSE(eye->collisionFlags & COLLISION_USE_VISIBILITY);
}

TEST_F(VisibilityTest, ABehaviourChangedByItsOwnEventGoesAfterTheFrame) {
    CAgent* eye = Observer(1, Vec3{0, 0, 0}, 10.0f, 10.0f);
    Target(2, Vec3{1, 0, 0});
    Target(3, Vec3{2, 0, 0});
    // Static, so that the handler can use it without a capture.
    static CAgent* s_eye;
    s_eye = eye;
    s_onEvent = [](const AgentEventRecord& event) {
        // Replaces the behaviour while its own Update is still running further up the call stack.
        if (event.code == AGENT_EVENT_AGENT_SPOTTED) s_eye->ChangeBehavior(BEHAVIOR_STATIC);
    };
    CMovementBehavior* old = eye->movement;
    Scan(eye, 0.0f);
    // Agent 3 is in range as well, but the loop has to notice the replacement after the event for
    // agent 2 and report nothing more.
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_AGENT_SPOTTED), (IdEvents{{1, 2}})) << "the scan stops once it is replaced";
    EXPECT_NE(eye->movement, old);
    // The old behaviour is set aside, not deleted, since its Update still has to return through
    // it. That also keeps its address from being reused, so the comparison with the old pointer is
    // reliable.
    EXPECT_EQ(CMovementBehavior::GetRetiredCount(), 1u);
    // Done only after Update has returned, when nothing runs in the old behaviour any more.
    CMovementBehavior::DeleteRetired();
}

TEST_F(VisibilityTest, TheWorldScriptHearsOfNewAndDeletedCreatures) {
    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    // Sends the creature notices on to the script instead of leaving them with the fixture.
    g_pfnCreatureNotice = CallScriptCreatureNotice;
    // Both functions append to log without naming its table, so they have to be called with
    // qm_User as their this.
    const std::string source = R"(
        world <- { qm_User = { log = "" } }
        world.qm_User.NoticeNewCreature <- function(id) { log += "new " + id + ";" }
        world.qm_User.NoticeCreatureDeleted <- function(id) { log += "deleted " + id + ";" }
    )";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "creatures.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    ScriptObject world = ScriptObject(g_pScriptVM->m_RootTable).GetValueByName("world");
    // The notices look for their functions in the registered world, so this has to come before the
    // first spawn.
    SetRegisteredWorld(world);

    CAgent* agent = Target(12, Vec3{0, 0, 0});
    agent->movement->OnSpawn();
    agent->movement->DetachPhysic(nullptr);
    agent->movement->AttachPhysic(nullptr);
    ScriptObject log = world.GetValueByName("qm_User").GetValueByName("log");
    ASSERT_TRUE(log.IsString());
    EXPECT_STREQ(log.String()->Text(), "new 12;deleted 12;new 12;");
    // Takes the creature off the list while the script host still exists, because removal calls
    // the script. The text was read before, so this deletion is not in it.
    agent->movement->DetachPhysic(nullptr);

    main.SetNull();
    log.SetNull();
    world.SetNull();
    // The host keeps its own reference to the world besides the local one, and both are dropped
    // before the host is destroyed.
    g_pScriptHost->worldObject.SetNull();
    DestroyScriptHost();
}
