// 200 NPC steering agents following paths among each other on a generated mesh with pillars: the time of one
// frame of CSteeringAgent::Update for all of them (goal: within 4 ms on one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/Agent.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsManager.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "core/RandomGenerator.h"
#include "pathlib/PathMemory.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/navmesh/NavMesh.h"
#include "physics/PhysicsServices.h"

namespace SteeringBenchLocal {

// Simulates a crowd in which each NPC steers, moves and updates its trigger contacts once per
// benchmark iteration. The level has to be built first, because start points and destinations are
// drawn at random and tested against its navigation. Steering only returns a yaw and a local
// velocity; the loop turns them into the position that the next update starts from. Game time is
// g_benchTime, read through the physics services, so it advances by a fixed step however long a
// frame really takes.
float g_benchTime = 0.0f;
constexpr float kBenchFrame = 1.0f / 60.0f;
constexpr int kCells = 40;
constexpr int kNPCs = 200;

// A 40 x 40 floor of unit squares with a 2 x 2 pillar hole every 8 cells, and its generated graph.
bool BuildLevel() {
    PathLib::CPathfindManager::CreateEmptyNavigationData();
    PathLib::CNavMesh& mesh = *PathLib::CPathfindManager::GetNavMesh();
    std::vector<Vec3> vertices;
    std::vector<uint16_t> triangles;
    const float origin = -kCells * 0.5f;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) vertices.push_back(Vec3{origin + float(i), origin + float(j), 0.0f});
    // Vertices lie row by row, 41 to a row, so at(0, 1) is 41 and the last, at(40, 40), is 1680,
    // well within 16 bits.
    auto at = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            // Skips cells 3 and 4 of every 8 in both directions: 25 pillars of 4 cells, leaving
            // 1500 cells and 3000 triangles.
            if (i % 8 >= 3 && i % 8 <= 4 && j % 8 >= 3 && j % 8 <= 4) continue;
            triangles.insert(triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.insert(triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    mesh.Clear();
    // The counts come before the arrays because they give the allocation sizes.
    mesh.vertexCount = uint16_t(vertices.size());
    mesh.triangleCount = uint16_t(triangles.size() / 3);
    mesh.vertices = PathLib::AllocRecords<Vec3>(mesh.vertexCount, MEMTAG_DEFAULT);
    mesh.triangles = PathLib::AllocRecords<PathLib::CTriangleIndices>(mesh.triangleCount, MEMTAG_DEFAULT);
    mesh.neighbours = PathLib::AllocRecords<PathLib::CTriangleIndices>(mesh.triangleCount, MEMTAG_DEFAULT);
    for (size_t v = 0; v < vertices.size(); ++v) mesh.vertices[v] = vertices[v];
    for (size_t t = 0; t < triangles.size() / 3; ++t)
        for (int k = 0; k < 3; ++k) mesh.triangles[t].index[k] = triangles[3 * t + k];
    if (!mesh.WeldAndCheck()) return false;
    PathLib::CGraphGeneratorSettings settings;
    settings.radii.Add(0.5f);
    return mesh.GenerateGraphs(settings);
}

// Draws points until one is accessible at radius 0.5, the radius the graph was generated for, so
// it needs a level that built successfully. The span stays one unit inside the floor's edge: a
// draw of 0.25 gives 0.25 * 38 - 19 = -9.5.
Vec3 RandomFreePoint() {
    for (;;) {
        const Vec3 p{float(CRandomGenerator::NextUnit() * (kCells - 2)) - (kCells - 2) * 0.5f,
                     float(CRandomGenerator::NextUnit() * (kCells - 2)) - (kCells - 2) * 0.5f, 0.0f};
        if (PathLib::CPathfindManager::IsAccessible(p, 0.5f, 0, 0)) return p;
    }
}

void BM_TwoHundredNPCsSteering(benchmark::State& state) {
    SPhysicsServices& services = GetPhysicsServices();
    services.gameTime = [] { return g_benchTime; };
    services.gameDelta = [] { return kBenchFrame; };
    CRandomGenerator::Seed(1234);
    if (!BuildLevel()) {
        state.SkipWithError("the level's navigation could not be built");
        return;
    }
    std::vector<std::unique_ptr<CAgent>> agents;
    std::vector<CNPCMoveBehavior*> npcs;
    for (int i = 0; i < kNPCs; ++i) {
        agents.push_back(std::make_unique<CAgent>(i + 1, BEHAVIOR_CREATURE));
        CAgent* agent = agents.back().get();
        const uint32_t flags = agent->collisionFlags;
        agent->SetCollisionFlags(0);
        agent->position = RandomFreePoint();
        agent->SetCollisionFlags(flags);
        npcs.push_back(AsNPC(agent->movement));
    }
    int planned = 0;
    for (auto _ : state) {
        g_benchTime += kBenchFrame;
        for (CNPCMoveBehavior* npc : npcs) {
            CSteeringAgent& steering = npc->steering;
            // An agent that is not following a path, for whatever reason, gets a new destination.
            // The clock is paused so that planning stays out of the frame time.
            if (steering.state != PathLib::PATH_STATE_FOLLOWING) {
                state.PauseTiming();
                npc->TaskMove(RandomFreePoint(), 0, 0.5f, 0.0f);
                ++planned;
                state.ResumeTiming();
            }
            float yaw;
            Vec3 local;
            steering.Update(yaw, local);
            // Moved as the body would, at the local velocity turned by the yaw.
            CAgent* agent = npc->agent;
            agent->rotation = YawQuat(yaw);
            const Vec3 world = RotateToWorld(agent->rotation, local);
            const Vec3 p{agent->position.x + world.x * kBenchFrame, agent->position.y + world.y * kBenchFrame,
                         agent->position.z};
            // Agents move one after another, so those later in the list steer among neighbours
            // already moved this frame.
            agent->position = p;
            g_agentsManager.UpdateTriggerContacts(agent, p, false);
        }
    }
    // The rate is total updates over elapsed time: at 4 ms a frame, 200 updates make 50,000 per
    // second.
    state.counters["npc_updates_per_s"] =
        benchmark::Counter(double(kNPCs) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["plans"] = double(planned);
    // The agents go before the retired behaviours are deleted, and the navigation they used is
    // unloaded last.
    agents.clear();
    CMovementBehavior::DeleteRetired();
    PathLib::CPathfindManager::UnloadNavigation();
}
// A fixed 600 frames is 10 seconds of game time.
BENCHMARK(BM_TwoHundredNPCsSteering)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace SteeringBenchLocal

BENCHMARK_MAIN();
