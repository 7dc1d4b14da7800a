// Building delegate chains: a script that stacks N tables on each other (t = delegate t : {}); the time per
// table should stay flat as N grows.
#include <benchmark/benchmark.h>

#include <string>

#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"

namespace ScriptDelegateBenchLocal {

void BM_DelegateChain(benchmark::State& state) {
    const std::string text =
        "local t = {}; for (local i = 0; i < " + std::to_string(state.range(0)) + "; i++) t = delegate t : {}";
    HSCRIPTVM v = sc_open(1024);
    SCBufState buffer{text.data(), 0, int32_t(text.size())};
    if (SC_FAILED(sc_compile(v, SCBufReader, &buffer, "bench", false))) {
        state.SkipWithError("compile failed");
        sc_close(v);
        return;
    }
    for (auto _ : state) {
        sc_pushroottable(v);
        if (SC_FAILED(sc_call(v, 1, false, false))) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    sc_close(v);
}
BENCHMARK(BM_DelegateChain)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace ScriptDelegateBenchLocal

BENCHMARK_MAIN();
