// Small-block alloc/free mixes: the tagged allocator against the C library's malloc.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/MemoryManager.h"

namespace {

constexpr int kBatch = 512;

struct TaggedHeap {
    static void* Alloc(uint32_t size) { return g_memoryManager->Alloc(size, MEMTAG_UTILS); }
    static void Free(void* p) { g_memoryManager->Free(p); }
};
struct SystemHeap {
    static void* Alloc(uint32_t size) { return malloc(size); }
    static void Free(void* p) { free(p); }
};

// Sizes 16..256 and a free order, fixed per thread so both heaps see the same work.
struct Workload {
    explicit Workload(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<uint32_t> size(16, 256);
        for (int i = 0; i < kBatch; ++i) {
            sizes.push_back(size(rng));
            order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), rng);
    }
    std::vector<uint32_t> sizes;
    std::vector<int> order;
};

// Allocates a batch, touches each block, frees it newest first (LIFO) or in a random order.
template <typename Heap, bool RandomOrder>
void BM_SmallBlocks(benchmark::State& state) {
    const Workload work(1234 + state.thread_index());
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = Heap::Alloc(work.sizes[i]);
            *static_cast<char*>(blocks[i]) = char(i);
        }
        if (RandomOrder) {
            for (int i : work.order) {
                Heap::Free(blocks[i]);
            }
        } else {
            for (int i = kBatch; i-- > 0;) {
                Heap::Free(blocks[i]);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Interleaved: each step frees one random live block and allocates a new one, as a running program does.
template <typename Heap>
void BM_SmallBlocksChurn(benchmark::State& state) {
    const Workload work(99 + state.thread_index());
    std::vector<void*> blocks(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        blocks[i] = Heap::Alloc(work.sizes[i]);
    }
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const int slot = work.order[(i + step) % kBatch];
            Heap::Free(blocks[slot]);
            blocks[slot] = Heap::Alloc(work.sizes[(slot + step) % kBatch]);
        }
        ++step;
        benchmark::ClobberMemory();
    }
    for (void* p : blocks) {
        Heap::Free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK_TEMPLATE(BM_SmallBlocks, TaggedHeap, false)->Name("Tagged/LIFO")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocks, SystemHeap, false)->Name("Malloc/LIFO")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocks, TaggedHeap, true)->Name("Tagged/RandomFree")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocks, SystemHeap, true)->Name("Malloc/RandomFree")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocksChurn, TaggedHeap)->Name("Tagged/Churn")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocksChurn, SystemHeap)->Name("Malloc/Churn")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
