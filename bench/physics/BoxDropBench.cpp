// 1,000 boxes dropped on a plane at 60 Hz: body steps per second of the physics kit.
#include <benchmark/benchmark.h>

#include "platform/physkit/PhysKit.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace BoxDropBenchLocal {

void BM_ThousandBoxesOnAPlane(benchmark::State& state) {
    // The kit has to be running before the first world, shape or body is made, and is stopped only
    // after the last reference is released.
    physkit::StartKit(physkit::MemoryHooks{}, nullptr);
    physkit::WorldCinfo info;
    info.borderBehaviour = physkit::BORDER_FIX_ENTITY;
    physkit::World* world = physkit::World::Create(info);
    physkit::Shape* plane = physkit::CreateBoxShape({100.0f, 100.0f, 0.5f}, 0.0f);
    physkit::Shape* box = physkit::CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f);
    physkit::BodyCinfo floor;
    floor.shape = plane;
    // The sizes are half extents, so a centre at -0.5 puts the top of the floor at z = 0.
    floor.position = {0.0f, 0.0f, -0.5f};
    floor.motionType = physkit::MOTION_FIXED;
    physkit::Body* ground = physkit::Body::Create(floor);
    world->AddBody(ground);
    ground->RemoveReference();
    const int kBoxes = 1000;
    // Box 237, for example, lands in column 7, row 3, layer 2, at (3.5, -2.5, 3.4).
    for (int i = 0; i < kBoxes; ++i) {
        physkit::BodyCinfo body;
        body.shape = box;
        // A 10 x 10 grid, ten layers high, slightly apart so they fall and settle.
        body.position = {float(i % 10) * 1.5f - 7.0f, float((i / 10) % 10) * 1.5f - 7.0f, 1.0f + float(i / 100) * 1.2f};
        physkit::Body* created = physkit::Body::Create(body);
        world->AddBody(created);
        created->RemoveReference();
    }
    // The pile is not reset between iterations: 300 steps cover 5 seconds of falling and settling.
    // Another iteration count would average over a different mix of motion, so rates compare only
    // at the same count.
    for (auto _ : state) {
        world->Step(1.0f / 60.0f);
    }
    state.counters["body_steps_per_s"] =
        benchmark::Counter(double(kBoxes) * double(state.iterations()), benchmark::Counter::kIsRate);
    world->RemoveReference();
    plane->RemoveReference();
    box->RemoveReference();
    physkit::StopKit();
}
BENCHMARK(BM_ThousandBoxesOnAPlane)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace BoxDropBenchLocal

BENCHMARK_MAIN();
