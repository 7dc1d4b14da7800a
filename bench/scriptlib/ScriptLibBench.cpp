// Benchmarks of the script library engines: regular-expression search and float-to-text.
#include <benchmark/benchmark.h>

#include <string>

#include "script/vm/SCRex.h"
#include "script/vm/ScFormatFloat.h"

namespace {

// Times two script library calls on their own, handing each result to DoNotOptimize so the
// compiler cannot drop the call. The search compiles its pattern once before the loop and reports
// bytes per second. The float conversion rewrites one stack buffer on each pass.
void BM_RexSearchLongText(benchmark::State& state) {
    const char* error = nullptr;
    SCRex* exp = scstd_rex_compile("(\\w+)@(\\w+)\\.com", &error);
    std::string text(static_cast<size_t>(state.range(0)), ' ');
    // The match sits behind 1024 or 65536 spaces, so a search has to get past them first.
    text += "name@host.com";
    for (auto _ : state) {
        const char* begin = nullptr;
        const char* end = nullptr;
        benchmark::DoNotOptimize(scstd_rex_search(exp, text.c_str(), &begin, &end));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    scstd_rex_free(exp);
}
BENCHMARK(BM_RexSearchLongText)->Arg(1 << 10)->Arg(1 << 16);

void BM_FormatFloatToString(benchmark::State& state) {
    char buffer[64];
    float value = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScFormatFloat(buffer, sizeof buffer, "%g", static_cast<double>(value)));
        value += 1.25f;
    }
}
BENCHMARK(BM_FormatFloatToString);

}  // namespace

BENCHMARK_MAIN();
