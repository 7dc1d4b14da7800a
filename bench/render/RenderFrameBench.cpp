// Appending render items with one vertex and one pixel constant block each to a frame state, then clearing it:
// after the first frame the arrays keep their capacity, so a frame allocates nothing.
#include <benchmark/benchmark.h>

#include "render/RenderFrameState.h"

static void BM_FillFrameState(benchmark::State& state) {
    RenderFrameState frame;
    const RenderFloat4 constants[4] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 10, 11, 12}}, {{13, 14, 15, 16}}};
    const int64_t items = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < items; ++i) {
            RenderItem* item = frame.AddRenderItem();
            const uint32_t vertexBlock = frame.AddConstantBlock(28, constants, 4);
            const uint32_t pixelBlock = frame.AddConstantBlock(60, constants, 1);
            item->vertexConstants = frame.constantLists.Count();
            frame.PushConstantListEntry(vertexBlock);
            frame.EndVertexConstantList();
            item->pixelConstants = frame.constantLists.Count();
            frame.PushConstantListEntry(pixelBlock);
            frame.EndPixelConstantList();
        }
        benchmark::DoNotOptimize(frame.items.Data());
        frame.Clear();
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_FillFrameState)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
