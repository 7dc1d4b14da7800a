// Benchmarks of the script allocator: the VM's allocation mix on the small-block pool and on plain malloc.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "script/vm/ScriptMemory.h"

namespace ScriptMemoryBenchLocal {

// Sizes the VM asks for most: strings, table nodes, closures, instances, with the odd large array.
constexpr size_t kScriptMixSizes[] = {16, 24, 32, 40, 24, 48, 64, 16, 88, 120, 32, 160, 256, 40, 320, 640, 24, 1200};
constexpr size_t kScriptMixCount = sizeof(kScriptMixSizes) / sizeof(kScriptMixSizes[0]);

// Keeps `live` blocks alive; each step frees the oldest-but-scattered one and makes a new one in its place,
// with an occasional growth by reallocation, as tables and arrays grow.
void RunScriptAllocationMix(benchmark::State& state, bool systemMalloc) {
    ScriptSmallPool pool(nullptr, systemMalloc);
    const size_t live = size_t(state.range(0));
    std::vector<void*> blocks(live);
    std::vector<size_t> sizes(live);
    for (size_t i = 0; i < live; ++i) {
        sizes[i] = kScriptMixSizes[i % kScriptMixCount];
        blocks[i] = pool.Alloc(sizes[i]);
    }
    uint32_t step = 0;
    for (auto _ : state) {
        const size_t slot = (step * 2654435761u) % live;
        const size_t size = kScriptMixSizes[step % kScriptMixCount];
        if (step % 8 == 0) {
            blocks[slot] = pool.Realloc(blocks[slot], sizes[slot], sizes[slot] + 24);
            sizes[slot] += 24;
            if (sizes[slot] > 2000) {
                pool.Free(blocks[slot], sizes[slot]);
                sizes[slot] = size;
                blocks[slot] = pool.Alloc(size);
            }
        } else {
            pool.Free(blocks[slot], sizes[slot]);
            blocks[slot] = pool.Alloc(size);
            sizes[slot] = size;
        }
        benchmark::DoNotOptimize(blocks[slot]);
        ++step;
    }
    for (size_t i = 0; i < live; ++i) pool.Free(blocks[i], sizes[i]);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ScriptAllocMixPool(benchmark::State& state) { RunScriptAllocationMix(state, false); }
void BM_ScriptAllocMixMalloc(benchmark::State& state) { RunScriptAllocationMix(state, true); }

BENCHMARK(BM_ScriptAllocMixPool)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ScriptAllocMixMalloc)->Arg(1024)->Arg(65536);

}  // namespace ScriptMemoryBenchLocal
BENCHMARK_MAIN();
