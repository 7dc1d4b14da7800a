// Benchmarks of the script host's hot paths: member reads and calls by interned key against text names.
#include <benchmark/benchmark.h>

#include <string>

#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCVM.h"

namespace {

// A started host with a world object like the game's: a table of numbers and an Update function.
struct ScriptHostBenchSetup {
    ScriptHostBenchSetup() {
        ScriptSystemStartup();
        const std::string source =
            "world <- { X = 1.0, Y = 2.0, Z = 3.0, frames = 0, Update = function(dt) { frames++ } }";
        // Compiling alone defines nothing; running the closure creates the global world, which is
        // then fetched from the root table.
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "bench.nut");
        CScriptCall().BeginClosure(main).Finish();
        world = ScriptObject(g_pScriptVM->m_RootTable).GetValueByName("world");
    }
    ~ScriptHostBenchSetup() {
        // The member would otherwise be destroyed after this body, when the host is already gone,
        // so its reference is dropped first.
        world.SetNull();
        DestroyScriptHost();
    }
    ScriptObject world;
};

void BM_ReadVec3ByKey(benchmark::State& state) {
    ScriptHostBenchSetup setup;
    // One call fetches all three coordinates, so an iteration compares directly with the three
    // separate reads by name in the next benchmark.
    for (auto _ : state) benchmark::DoNotOptimize(setup.world.GetVec3());
}
BENCHMARK(BM_ReadVec3ByKey);

void BM_ReadThreeFloatsByName(benchmark::State& state) {
    ScriptHostBenchSetup setup;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.world.GetFloatByName("X"));
        benchmark::DoNotOptimize(setup.world.GetFloatByName("Y"));
        benchmark::DoNotOptimize(setup.world.GetFloatByName("Z"));
    }
}
BENCHMARK(BM_ReadThreeFloatsByName);

void BM_CallUpdateByKey(benchmark::State& state) {
    ScriptHostBenchSetup setup;
    // CallWorldUpdate takes only the time step, so the world must be registered before the loop.
    SetRegisteredWorld(setup.world);
    for (auto _ : state) CallWorldUpdate(0.016f);
    // Replaces the registered world with an empty object before setup goes out of scope and
    // destroys the host, so no reference to the table outlives it.
    SetRegisteredWorld(ScriptObject());
}
BENCHMARK(BM_CallUpdateByKey);

void BM_CallUpdateByName(benchmark::State& state) {
    ScriptHostBenchSetup setup;
    // Looks up "Update" by its text on every call. The chain has to begin the call, push its
    // argument and then finish it; the function's frames++ relies on world being passed as this.
    for (auto _ : state) CScriptCall().BeginMethodByName(setup.world, "Update").PushFloat(0.016f).Finish();
}
BENCHMARK(BM_CallUpdateByName);

}  // namespace

BENCHMARK_MAIN();
