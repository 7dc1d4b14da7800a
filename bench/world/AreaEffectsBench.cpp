// QPhysic.FindObjectsInRange and QPhysic.DoExplosion called from a script over 1,000 agents and 5,000 map objects
// on a 1,000 x 1,000 field, against a brute-force scan of every agent and object with the same tests and the
// same script callback per hit: searches per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/Agent.h"
#include "ai/AgentsManager.h"
#include "ai/MovementBehavior.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"

namespace AreaEffectsBenchLocal {

// Builds a populated world with a script host, then times area searches started from script next
// to plain loops over the same scene. CScene owns the setup: it publishes the world globals, fills
// the entity grid, updates the hierarchy and then starts the script and runs its top level. The
// script-driven benchmarks call a script function by name for a new point on each pass. Their
// brute-force partners walk the scene's own vectors for the same sequence of points and call the
// script's Hit themselves.
constexpr int kAgents = 1000;
constexpr int kObjects = 5000;
constexpr float kField = 1000.0f;
// Must equal the literal 25 in the script's Range and Explode, since the script text is not built
// from this constant. On an even spread, a circle of this radius covers about 1963 of 1000000
// square units, so roughly 10 objects and 2 agents.
constexpr float kRange = 25.0f;

class CBenchMapObject : public CEntityMapObject {
public:
    // The position is a copy and does not follow the entity. CScene passes the same Spot to both,
    // and nothing here moves them afterwards.
    CBenchMapObject(CEntity* e, const Vec3& p) : entity(e), position(p) {}
    Vec3 GetPosition() const override { return position; }
    CEntity* GetEntity() const override { return entity; }
    // A cube of side 1 centred on the position.
    void GetBounds(Vec3& min, Vec3& max) const override {
        min = Vec3{position.x - 0.5f, position.y - 0.5f, position.z - 0.5f};
        max = Vec3{position.x + 0.5f, position.y + 0.5f, position.z + 0.5f};
    }
    CEntity* entity;
    Vec3 position;
};

// A deterministic spread of points over the field.
Vec3 Spot(int i, int salt) {
    // Unsigned arithmetic wraps, so every i is valid. The last three decimal digits of h give x
    // and the next three give y: i = 0 with salt 1 gives 40503, so x is about 503 and y about 40.
    // The salt separates agents (1), objects (2), search points (3) and explosion points (4).
    const uint32_t h = uint32_t(i) * 2654435761u + uint32_t(salt) * 40503u;
    return Vec3{float(h % 1000u) / 1000.0f * kField, float((h / 1000u) % 1000u) / 1000.0f * kField, 0.0f};
}

// Hit takes two required and two optional arguments, so callers may pass two to four. GetById
// returns the one shared target for any id, and both Hit and ApplyDamage only raise the counter.
const char* kScript = R"(
    hits <- 0
    function Hit(a, b, c = 0, d = 0) { hits++ }
    class Target {
        qm_Template = {}
        function ApplyDamage(info, force, creature = false) { hits++ }
    }
    target <- Target()
    function GetById(id) { return target }
    function QDamageInfo(damage, p10, p7) { return damage }
    function Range(x, y) { QPhysic.FindObjectsInRange(Hit, x, y, 0, 0, 25, -1) }
    function Explode(x, y) { QPhysic.DoExplosion(x, y, 0, 100, 25, 10, 0, null, null, 0, null) }
)";

struct CScene {
    CScene() {
        world = new CWorld();
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        // Spot yields coordinates from 0 to about 999 at height 0, so every point lies inside
        // these limits.
        GetEntityMapObjectGrid().Init(Vec3{0, 0, -16}, Vec3{kField, kField, 16});
        for (int i = 0; i < kAgents; ++i) {
            CAgent* agent = new CAgent();
            agent->id = 100000 + i;
            // The behaviors vector owns the object and the agent gets a plain pointer. Growth of
            // the vector moves the unique_ptrs but not what they point to, so earlier agents keep
            // valid pointers.
            behaviors.emplace_back(new CMovementBehavior(agent, 5));
            agent->movement = behaviors.back().get();
            agent->SetPosition(Spot(i, 1));
            agent->recordedPosition = agent->position;
            // The brute-force explosion scan skips agents without the explosion flag, so it must
            // be set here for them to count.
            agent->SetCollisionFlags(COLLISION_IS_CREATURE | COLLISIONS_EFFECTED_BY_EXPLOSIONS);
            world->RegisterAgent(agent);
            agents.push_back(agent);
        }
        for (int i = 0; i < kObjects; ++i) {
            CEntity* entity = new CEntity();
            world->AddEntity(entity);
            entity->AddToWorld(world);
            entity->SetPosition(Spot(i, 2));
            entity->SetOwnerId(7);
            objects.emplace_back(new CBenchMapObject(entity, Spot(i, 2)));
            GetEntityMapObjectGrid().AddObject(objects.back().get());
        }
        // Runs after the last SetPosition, so world positions are current before the first search
        // reads them.
        world->m_hierarchy.UpdateAll();
        ScriptSystemStartup();
        ScriptObject main = sc_compilebuffer(kScript, int32_t(std::char_traits<char>::length(kScript)), "bench.nut");
        // Running the compiled closure executes the script's top level, which is what defines Hit,
        // Range and Explode; the lookup below needs that done.
        CScriptCall().BeginClosure(main).Finish();
        root = ScriptObject(g_pScriptVM->m_RootTable);
        hit = root.GetValueByName("Hit");
    }
    ~CScene() {
        // Both script references are dropped before the host is destroyed. Left to the member
        // destructors, they would be released after it was gone.
        hit.SetNull();
        root.SetNull();
        DestroyScriptHost();
        // Taken out of the grid while still alive; the unique_ptrs free the objects only after
        // this body ends.
        for (auto& object : objects) GetEntityMapObjectGrid().RemoveObject(object.get());
        GetEntityMapObjectGrid().Clear();
        for (CAgent* agent : agents) {
            world->UnregisterAgent(agent);
            agent->SetCollisionFlags(0);
            // The behavior belongs to the behaviors vector, so the agent lets go of it before
            // being deleted.
            agent->movement = nullptr;
            delete agent;
        }
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
    }
    // The function is looked up by name in the root table for each call, so that lookup is part of
    // the measured time. Only x and y are passed; the script supplies 0 for the height.
    void Call(const char* function, const Vec3& p) {
        CScriptCall().BeginMethodByName(root, function).PushFloat(p.x).PushFloat(p.y).Finish();
    }
    // Uses the closure fetched once by the constructor, so the scans pay for the call but not for
    // a name lookup.
    void Hit() { CScriptCall().BeginClosure(hit).PushInt(0).PushInt(0).Finish(); }

    CWorld* world = nullptr;
    std::vector<CAgent*> agents;
    std::vector<std::unique_ptr<CMovementBehavior>> behaviors;
    std::vector<std::unique_ptr<CBenchMapObject>> objects;
    ScriptObject root;
    ScriptObject hit;
};

void BM_FindObjectsInRangeFromScript(benchmark::State& state) {
    CScene scene;
    int i = 0;
    for (auto _ : state) scene.Call("Range", Spot(i++, 3));
    state.counters["searches/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindObjectsInRangeFromScript)->Unit(benchmark::kMicrosecond);

// Every agent and object tested, each hit calling the script.
void BM_FindObjectsInRangeBruteForce(benchmark::State& state) {
    CScene scene;
    int i = 0;
    for (auto _ : state) {
        const Vec3 p = Spot(i++, 3);
        for (const CAgent* agent : scene.agents) {
            const float dx = agent->position.x - p.x, dy = agent->position.y - p.y;
            // Agents are measured to half their height above their position, objects to their
            // origin.
            const float dz = agent->position.z + agent->height * 0.5f - p.z;
            if (dx * dx + dy * dy + dz * dz <= kRange * kRange) scene.Hit();
        }
        for (const auto& object : scene.objects) {
            const Vec3 q = object->entity->GetWorldPosition();
            const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            if (dx * dx + dy * dy + dz * dz <= kRange * kRange) scene.Hit();
        }
    }
    state.counters["searches/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindObjectsInRangeBruteForce)->Unit(benchmark::kMicrosecond);

void BM_DoExplosionFromScript(benchmark::State& state) {
    CScene scene;
    int i = 0;
    for (auto _ : state) scene.Call("Explode", Spot(i++, 4));
    state.counters["explosions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DoExplosionFromScript)->Unit(benchmark::kMicrosecond);

// The explosion's agent and object tests over everything, each hit calling the script.
void BM_DoExplosionBruteForce(benchmark::State& state) {
    CScene scene;
    int i = 0;
    for (auto _ : state) {
        const Vec3 p = Spot(i++, 4);
        for (const CAgent* agent : scene.agents) {
            const float dx = agent->position.x - p.x, dy = agent->position.y - p.y;
            // Horizontal distance from the point to the agent's edge, with height ignored: offsets
            // 3 and 4 with a radius of 1 give 5 - 1 = 4. A point inside the radius gives a
            // negative value and passes.
            const float h = std::sqrt(dx * dx + dy * dy) - agent->radius;
            if ((agent->collisionFlags & COLLISIONS_EFFECTED_BY_EXPLOSIONS) && h <= kRange) scene.Hit();
        }
        for (const auto& object : scene.objects) {
            Vec3 min, max;
            object->GetBounds(min, max);
            // Gap between a coordinate and an interval, 0 inside it: for 9.5 to 10.5, both 8 and
            // 12 give 1.5 and 10 gives 0.
            const auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0f); };
            const float ax = axis(p.x, min.x, max.x), ay = axis(p.y, min.y, max.y), az = axis(p.z, min.z, max.z);
            // The three gaps lead to the nearest point of the box, so a box that merely reaches
            // into the range counts even when its centre lies outside. Comparing squares avoids a
            // root.
            if (ax * ax + ay * ay + az * az <= kRange * kRange) scene.Hit();
        }
    }
    state.counters["explosions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DoExplosionBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace AreaEffectsBenchLocal

BENCHMARK_MAIN();
