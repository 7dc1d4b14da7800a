// The behaviour tests' physics world, agents, hooks and recorders.
#include "BehaviorFixture.h"

#include <algorithm>

#include "ai/AgentsManager.h"
#include "core/RandomGenerator.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsStartup.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

// Runs real agents and behaviours in a physics world and records what they report. Make creates an
// agent and enters it in the table behind the findAgent hook, Step advances physics and then the
// creatures, and the Take functions hand over the recorded events. The state is static because the
// hooks are plain function pointers. Startup, world and hooks are set up in that order, and the
// agents must be gone before the world is destroyed.
float BehaviorTest::s_now = 0.0f;
std::vector<AgentEventRecord> BehaviorTest::s_events;
void (*BehaviorTest::s_onEvent)(const AgentEventRecord&) = nullptr;
std::vector<std::pair<std::string, int32_t>> BehaviorTest::s_notices;
std::vector<CAgent*> BehaviorTest::s_world;
std::vector<std::pair<CAgent*, bool>> BehaviorTest::s_updatedChanges;

void BehaviorTest::SetUp() {
    ASSERT_TRUE(PhysicsStartup(0));
    ASSERT_TRUE(physics.Create());
    // Half a unit of half-height around z -0.5 puts the top of the floor at z 0, the height at
    // which Make places agents by default.
    AddStaticBox(Vec3{50.0f, 50.0f, 0.5f}, Vec3{0.0f, 0.0f, -0.5f});
    // A fixed seed gives every test the same run of random numbers.
    CRandomGenerator::Seed(5489);

    m_savedHooks = g_agentsWorldHooks;
    m_savedServices = GetPhysicsServices();
    m_savedNotice = g_pfnCreatureNotice;
    m_savedTriggerEvent = g_pfnTriggerEvent;
    s_now = 0.0f;
    s_events.clear();
    s_onEvent = nullptr;
    s_notices.clear();
    s_world.clear();
    s_updatedChanges.clear();

    // The clock stands still until a test changes s_now; Step doesn't advance it.
    GetPhysicsServices().gameTime = [] { return s_now; };
    GetPhysicsServices().agentEvent = [](int32_t id, int32_t code, const SPhysicsEventArg* args, int32_t count) {
        // Integer arguments are turned into floats so that one list can hold both kinds, and an
        // agent id of 12 is stored as 12.0.
        AgentEventRecord record{id, code, {}};
        for (int32_t i = 0; i < count; ++i)
            record.args.push_back(args[i].kind == SPhysicsEventArg::Float ? args[i].f : float(args[i].i));
        s_events.push_back(record);
        // The callback gets the local record and not the stored one, so it stays valid even if
        // further events make the vector grow.
        if (s_onEvent) s_onEvent(record);
    };
    g_pfnCreatureNotice = [](const char* method, int32_t id) { s_notices.emplace_back(method, id); };
    g_agentsWorldHooks.findAgent = [](int32_t id) -> CAgent* {
        for (CAgent* agent : s_world)
            if (agent->id == id) return agent;
        return nullptr;
    };
    g_agentsWorldHooks.setAgentUpdated = [](CAgent* agent, bool on) { s_updatedChanges.emplace_back(agent, on); };
}

void BehaviorTest::TearDown() {
    // The entities are the tests' own fakes, gone with the test's body: the agents go without them.
    for (const std::unique_ptr<CAgent>& agent : m_agents) agent->entity = nullptr;
    while (!m_agents.empty()) Destroy(m_agents.back().get());
    // Frees behaviours that were set aside for later deletion, while the physics world still
    // exists.
    CMovementBehavior::DeleteRetired();
    EXPECT_EQ(g_agentsManager.GetCreatureList().Count(), 0u);
    EXPECT_EQ(g_agentsManager.GetProximityList().Count(), 0u);
    g_agentsManager.DestroyAllTriggers();
    physics.Destroy();
    PhysicsShutdown();
    g_agentsWorldHooks = m_savedHooks;
    GetPhysicsServices() = m_savedServices;
    g_pfnCreatureNotice = m_savedNotice;
    g_pfnTriggerEvent = m_savedTriggerEvent;
    s_onEvent = nullptr;
}

// The fixture keeps ownership and the returned pointer is good until Destroy or teardown.
CAgent* BehaviorTest::Make(int32_t id, uint32_t code, const Vec3& p) {
    m_agents.push_back(std::make_unique<CAgent>(id, code));
    CAgent* agent = m_agents.back().get();
    // Out of the proximity list and back, so it is sorted in at p.
    const uint32_t flags = agent->collisionFlags & ~uint32_t(COLLISION_IN_PROXIMITY_LIST);
    agent->SetCollisionFlags(0);
    agent->position = p;
    agent->SetCollisionFlags(flags);
    s_world.push_back(agent);
    return agent;
}

// The agent leaves the lookup table first, so events sent while its behaviour detaches can't find
// it any more. It must come from Make and not have been destroyed yet, because erasing at end() is
// undefined.
void BehaviorTest::Destroy(CAgent* agent) {
    s_world.erase(std::remove(s_world.begin(), s_world.end(), agent), s_world.end());
    if (agent->movement) agent->movement->DetachPhysic(nullptr);
    m_agents.erase(
        std::find_if(m_agents.begin(), m_agents.end(), [&](const auto& owned) { return owned.get() == agent; }));
}

// Takes half extents, not full sizes. The creating reference is dropped once the body is in the
// world, so the returned pointer is borrowed and ends with the world.
physkit::Body* BehaviorTest::AddStaticBox(const Vec3& half, const Vec3& centre) {
    physkit::BodyCinfo info;
    info.shape = physkit::CreateBoxShape(physkit::Vector4{half.x, half.y, half.z, 0.0f}, 0.0f);
    info.position = physkit::Vector4{centre.x, centre.y, centre.z, 0.0f};
    info.motionType = physkit::MOTION_FIXED;
    info.filterInfo = GetLayerFromMask(EPL_LevelStatic);
    physkit::Body* body = physkit::Body::Create(info);
    info.shape->RemoveReference();
    physics.world->AddBody(body);
    body->RemoveReference();
    return body;
}

// Creatures are updated after the step, so they read the positions it produced. Agents without a
// behaviour, or with one that isn't a creature's, are passed over.
void BehaviorTest::Step(float dt) {
    physics.BeginStep(dt);
    physics.Step();
    for (auto& agent : m_agents)
        if (agent->movement && agent->movement->IsCreature()) agent->movement->PostPhysicsUpdate();
}

std::vector<AgentEventRecord> BehaviorTest::TakeEvents() {
    std::vector<AgentEventRecord> events;
    events.swap(s_events);
    return events;
}

// Empties the whole recorder, so events with other codes are lost to later calls. A matching event
// needs at least one argument, since at(0) throws on an empty list.
std::vector<std::pair<int32_t, int32_t>> BehaviorTest::TakeIdEvents(int32_t code) {
    std::vector<std::pair<int32_t, int32_t>> ids;
    for (const AgentEventRecord& event : TakeEvents())
        if (event.code == code) ids.emplace_back(event.agentId, int32_t(event.args.at(0)));
    return ids;
}
