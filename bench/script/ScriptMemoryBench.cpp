// Benchmarks of the script allocator: the VM's allocation mix on the small-block pool and on plain malloc.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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

// A VM stack or an array growing by doubling to `state.range(0)` bytes, each new part written once (as a stack
// fills its new slots), then freed: what a deep recursion or a long append loop asks of the allocator. Odd
// iterations stop one doubling short, so a kept block is not simply the same size each time.
void BM_ScriptGrowByDoubling(benchmark::State& state) {
    ScriptSmallPool& pool = ScriptMemPool();
    const size_t target = size_t(state.range(0));
    bool shorter = false;
    for (auto _ : state) {
        const size_t last = shorter ? target / 2 : target;
        size_t size = 64;
        auto* block = static_cast<unsigned char*>(pool.Alloc(size));
        std::memset(block, 0, size);
        while (size < last) {
            block = static_cast<unsigned char*>(pool.Realloc(block, size, 2 * size));
            std::memset(block + size, 0, size);
            size *= 2;
        }
        benchmark::DoNotOptimize(block);
        pool.Free(block, size);
        shorter = !shorter;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target));
}

BENCHMARK(BM_ScriptGrowByDoubling)->Arg(1 << 20)->Arg(8 << 20);

}  // namespace ScriptMemoryBenchLocal
BENCHMARK_MAIN();
