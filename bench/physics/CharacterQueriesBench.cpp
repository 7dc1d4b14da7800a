// 100 NPCs and the player standing and walking on a floor: character ground tests and steps per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/PhysicsCharacterNPC.h"
#include "physics/PhysicsCharacterPlayer.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace CharacterQueriesBenchLocal {

// Simulated time, advanced by the frame loop and not by a real clock. At namespace scope, the
// gameTime lambda can read it without a capture.
float g_benchTime = 0.0f;
constexpr float kBenchFrame = 1.0f / 60.0f;

void BM_HundredNPCsAndThePlayer(benchmark::State& state) {
    PhysicsStartup(0);
    SPhysicsServices& services = GetPhysicsServices();
    services.gameTime = [] { return g_benchTime; };
    services.gameDelta = [] { return kBenchFrame; };
    CPhysicsWorld physics;
    physics.Create();

    physkit::BodyCinfo floor;
    floor.shape = physkit::CreateBoxShape({200.0f, 200.0f, 0.5f, 0.0f}, 0.0f);
    floor.position = {0.0f, 0.0f, -0.5f, 0.0f};
    floor.motionType = physkit::MOTION_FIXED;
    floor.filterInfo = uint32_t(GetLayerFromMask(EPL_LevelStatic));
    physkit::Body* ground = physkit::Body::Create(floor);
    // The body is created first, then the local reference to the shape is given up; the ground
    // body's own reference goes the same way once the world has it.
    floor.shape->RemoveReference();
    physics.world->AddBody(ground);
    ground->RemoveReference();

    const int kNPCs = 100;
    std::vector<CNPCPhysicsCharacter*> npcs;
    for (int i = 0; i < kNPCs; ++i) {
        CNPCPhysicsCharacter* npc = new CNPCPhysicsCharacter(1.0f, nullptr);
        npc->CreateCharacterBody(1000.0f);
        npc->AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f);
        // A 10 x 10 grid with 4 units between neighbours, standing on the floor's top at z = 0.
        // NPC 37 starts at (10, -6); the player at (30, 30) is clear of them all.
        npc->SetPosition(Vec3{float(i % 10) * 4.0f - 18.0f, float(i / 10) * 4.0f - 18.0f, 0.0f});
        npc->Freeze();
        npcs.push_back(npc);
    }
    // The player's character gets a pointer to this owner, so the owner is declared first and the
    // character is deleted before it goes out of scope.
    CPlayerPhysicsCharacter::COwner playerOwner;
    auto* playerBody = new CPlayerPhysicsCharacter(1.0f, &playerOwner);
    CPlayerPhysicsCharacter& player = *playerBody;
    player.CreateCharacterBody(1000.0f);
    player.AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f);
    player.SetPosition(Vec3{30.0f, 30.0f, 0.0f});
    player.Freeze();

    int frame = 0;
    for (auto _ : state) {
        // The clock moves before BeginStep so that whatever asks for the game time during this
        // frame sees the new value.
        g_benchTime += kBenchFrame;
        physics.BeginStep(kBenchFrame);
        // Walk in a slow square so the queries see motion as well as standing.
        const float sign = ((frame / 120) % 2) ? 1.0f : -1.0f;
        // The sign starts at -1 and flips every 120 frames, or 2 seconds, so NPCs go back and
        // forth along x and the player along y. Every character takes its Step before the world
        // steps, and its PostStep after.
        for (CNPCPhysicsCharacter* npc : npcs) {
            benchmark::DoNotOptimize(npc->IsOnGround());
            npc->Step(Vec3{sign * 1.0f, 0.0f, 0.0f});
        }
        player.Step(Vec2{0.0f, sign * 2.0f}, 0.0f, Vec3{0.0f, sign, 0.0f}, false);
        physics.Step();
        for (CNPCPhysicsCharacter* npc : npcs) {
            npc->PostStep();
        }
        player.PostStep();
        ++frame;
    }
    state.counters["character_steps_per_s"] =
        benchmark::Counter(double(kNPCs + 1) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Characters go before the world their bodies live in, and the services are reset before the
    // physics shuts down.
    for (CNPCPhysicsCharacter* npc : npcs) {
        delete npc;
    }
    delete playerBody;
    physics.Destroy();
    ResetPhysicsServices();
    PhysicsShutdown();
}
BENCHMARK(BM_HundredNPCsAndThePlayer)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace CharacterQueriesBenchLocal

BENCHMARK_MAIN();
