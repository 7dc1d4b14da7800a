// CWorld::Tick over 10,000 renderable entities in update lists A, B and C, a tenth of them moving each frame:
// entities per second through the whole frame (lists, transforms, UpdateBounds and octree moves).
#include <benchmark/benchmark.h>

#include <vector>

#include "world/World.h"
#include "world/entities/Entity.h"

namespace WorldTickBenchLocal {

// Wants every list; the movers walk along x in PreUpdate, which moves their octree entry in UpdateBounds.
class BenchEntity : public CEntityRenderable {
public:
    BenchEntity() : CEntityRenderable(ENTITY_DECAL) {}
    bool NeedsPreUpdate() const override { return IsInWorld(); }
    bool NeedsPostUpdate() const override { return IsInWorld(); }
    bool NeedsLateUpdate() const override { return IsInWorld(); }
    void PreUpdate() override {
        if (moving) {
            x += 0.01f;
            SetPosition(Vec3{x, y, 0.0f});
        }
    }
    void PostUpdate() override { ++calls; }
    void LateUpdate() override { ++calls; }
    bool moving = false;
    float x = 0.0f, y = 0.0f;
    uint32_t calls = 0;
};

void BM_WorldTick(benchmark::State& state) {
    const int count = int(state.range(0));
    CWorld* world = new CWorld();
    g_world = world;
    g_worldHierarchy = &world->m_hierarchy;
    world->CreateDefaultCamera();
    for (int i = 0; i < count; ++i) {
        BenchEntity* e = new BenchEntity();
        e->moving = i % 10 == 0;
        e->x = float(i % 100) * 10.0f - 500.0f;
        e->y = float(i / 100) * 10.0f - 500.0f;
        e->AddToWorld(world);
        e->SetPosition(Vec3{e->x, e->y, 0.0f});
    }
    world->Tick(1.0f / 60.0f);
    for (auto _ : state) {
        world->Tick(1.0f / 60.0f);
    }
    state.counters["entities/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    delete world;
    g_world = nullptr;
    g_worldHierarchy = nullptr;
}
BENCHMARK(BM_WorldTick)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace WorldTickBenchLocal

BENCHMARK_MAIN();
