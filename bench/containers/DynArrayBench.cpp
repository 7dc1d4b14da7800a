// Benchmarks of TDynArray: appends, sorted inserts, id lookups and the string sort.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "core/DynArray.h"
#include "core/Ptr.h"
#include "core/StringSort.h"

namespace {

// The benchmarks fill only the id and leave object null, since ordering and lookup are what they
// time.
struct IdRecord {
    uint32_t id;
    void* object;
};

// A fixed pseudo-random key sequence, so runs compare.
uint32_t NextKey(uint32_t& state) {
    // Unsigned arithmetic wraps modulo 2^32. From state 7 the next state is 1025555898 and the key
    // returned is 4006077.
    state = state * 1664525u + 1013904223u;
    // Drops the low eight bits, which repeat with short periods in a generator of this kind, and
    // leaves keys of 24 bits.
    return state >> 8;
}

void BM_AddInts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new array each iteration, so growth from empty and the final destruction are part of
        // the time.
        TDynArray<int> array;
        for (int i = 0; i < n; ++i) array.Add(i);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddInts)->Arg(16)->Arg(4096);

class Shared : public CRefCountedObject {};

void BM_AddPtrs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // One object serves all the elements, so the gap to BM_AddInts is the cost of handling Ptr
    // elements, not of allocating objects.
    Ptr<Shared> object(new Shared);
    for (auto _ : state) {
        TDynArray<Ptr<Shared>> array;
        for (int i = 0; i < n; ++i) array.Add(object);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddPtrs)->Arg(16)->Arg(4096);

void BM_InsertSorted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TSortedIdTable<IdRecord> table;
        // Restarting the seed gives each iteration the same ids in the same order.
        uint32_t seed = 7;
        for (int i = 0; i < n; ++i) table.InsertSorted({NextKey(seed), nullptr});
        benchmark::DoNotOptimize(table.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertSorted)->Arg(64)->Arg(2048);

void BM_SortedIdFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TSortedIdTable<IdRecord> table;
    uint32_t seed = 7;
    for (int i = 0; i < n; ++i) table.InsertSorted({NextKey(seed), nullptr});
    // Starts from the seed that filled the table, so the first n lookups ask for ids that are
    // present; after that the sequence runs on to new values.
    uint32_t probe = 7;
    for (auto _ : state) benchmark::DoNotOptimize(table.Find(NextKey(probe)));
}
BENCHMARK(BM_SortedIdFind)->Arg(64)->Arg(4096);

void BM_SortStrings(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TDynArray<String> source;
    uint32_t seed = 7;
    for (int i = 0; i < n; ++i) {
        char text[32];
        // Odd items start with a capital and even ones do not, so the sort meets both cases. The
        // longest text, such as Item_99999, has 10 characters and fits the buffer.
        std::snprintf(text, sizeof(text), "%s_%u", (i & 1) ? "Item" : "item", NextKey(seed) % 100000u);
        source.Add(String(text));
    }
    TDynArray<String> strings;
    for (auto _ : state) {
        // Sorting happens in place, so each iteration needs the unsorted order back; the copy is
        // kept out of the time.
        state.PauseTiming();
        strings = source;
        state.ResumeTiming();
        SortStrings(strings.begin(), strings.end());
        benchmark::DoNotOptimize(strings.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortStrings)->Arg(64)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
