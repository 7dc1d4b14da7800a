// Benchmarks of TMap: inserts, lookups, protocol walks (plain and erasing) and the event manager's steady flow.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/EventManager.h"
#include "core/Map.h"

namespace MapBenchLocal {

// A fixed pseudo-random key sequence, so runs compare.
uint32_t NextKey(uint32_t& state) {
    // The state is taken by reference and moves on with each call: from 1 it becomes 1015568748,
    // and the key returned is 3967065.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void BM_MapInsert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The map is local to the iteration, so freeing its nodes is timed together with the
        // inserts.
        TMap<uint32_t, int> map;
        uint32_t seed = 1;
        for (int i = 0; i < n; ++i) map.Set(NextKey(seed), i);
        benchmark::DoNotOptimize(map.root);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapInsert)->Arg(64)->Arg(4096);

void BM_MapFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TMap<uint32_t, int> map;
    uint32_t seed = 1;
    for (int i = 0; i < n; ++i) map.Set(NextKey(seed), i);
    for (auto _ : state) {
        // Replays the sequence that filled the map, so each lookup asks for a key that was
        // inserted.
        seed = 1;
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(map.Find(NextKey(seed)));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapFind)->Arg(64)->Arg(4096);

void BM_MapWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TMap<int, int> map;
    // Keys go in already in ascending order, unlike the scattered keys of the insert and find
    // benchmarks.
    for (int i = 0; i < n; ++i) map.Set(i, i);
    for (auto _ : state) {
        // The sum for 4096 elements is 8386560, well inside an int; it exists to make the walk
        // read each value.
        int sum = 0;
        for (TMapIterator<int, int> it(map); !it.IsEnd(); it.Advance()) sum += it->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapWalk)->Arg(64)->Arg(4096);

// Every step erases the current element, so every step resynchronises by a search.
void BM_MapWalkErasing(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Refilling is left out of the time, because the walk below removes the elements it
        // visits.
        state.PauseTiming();
        TMap<int, int> map;
        for (int i = 0; i < n; ++i) map.Set(i, i);
        state.ResumeTiming();
        for (TMapIterator<int, int> it(map); !it.IsEnd(); it.Advance()) map.Remove(it.GetKey());
        benchmark::DoNotOptimize(map.root);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapWalkErasing)->Arg(64)->Arg(4096);

class Sink : public IEventListener {
public:
    // Adding up the parameters gives each delivery a visible effect; a batch of 64 adds 0 + 1 +
    // ... + 63 = 2016.
    bool OnEvent(const String&, uintptr_t parameter, uint32_t, float) override {
        total += parameter;
        return true;
    }
    uintptr_t total = 0;
};

// A steady flow: once the queues and the batch have grown, posting and delivering allocate nothing.
void BM_EventPostAndUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CEventManager manager;
    Sink sink;
    // Built once outside the loop, so making the string from its literal is not timed.
    const String name("tick");
    manager.RegisterListener(&sink, name);
    for (auto _ : state) {
        // The whole batch is posted before a single Update, so with 64 events the fixed cost of
        // Update is spread over 64 items, and with one event it falls on that one.
        for (int i = 0; i < n; ++i) manager.PostEvent(name, uintptr_t(i));
        manager.Update();
    }
    // The sink is declared after the manager and so is destroyed first; unregistering here keeps
    // the manager from holding a pointer to a dead listener.
    manager.UnregisterListener(&sink);
    benchmark::DoNotOptimize(sink.total);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EventPostAndUpdate)->Arg(1)->Arg(64);

void BM_EventIdleUpdate(benchmark::State& state) {
    // No listener is registered and no event is posted, which leaves only the cost Update has in a
    // frame without work.
    CEventManager manager;
    for (auto _ : state) manager.Update();
}
BENCHMARK(BM_EventIdleUpdate);

}  // namespace MapBenchLocal
