// String operations on typical engine texts: formatting, float texts, cutting, splitting and paths.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/CrtFormat.h"
#include "core/DynArray.h"
#include "core/String.h"

namespace {

// A console line: the run-time compatible formatter, interned.
void BM_FormatConsoleLine(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(String::Format("%s = %d (%g)", "r_width", i++ & 1023, 0.75));
    }
}

// The formatter alone against the host's, on the same mixed format.
void BM_CrtSnprintf(benchmark::State& state) {
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CrtSnprintf(buffer, sizeof buffer, "%s = %d (%.3f)", "r_width", i++, 0.75));
    }
}

void BM_HostSnprintf(benchmark::State& state) {
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%s = %d (%.3f)", "r_width", i++, 0.75));
    }
}

void BM_FromFloatStripped(benchmark::State& state) {
    float f = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CStringBuffer::FromFloat(f, 3, true));
        f += 0.25f;
    }
}

// A configuration line of 32 fields split at commas.
void BM_Split(benchmark::State& state) {
    std::string line;
    for (int i = 0; i < 32; ++i) {
        line += "field" + std::to_string(i) + ",";
    }
    const String text(line.c_str());
    const String comma(",");
    for (auto _ : state) {
        TDynArray<String> pieces;
        benchmark::DoNotOptimize(String::Split(text, pieces, comma));
    }
    state.SetItemsProcessed(state.iterations() * 33);
}

void BM_PathPieces(benchmark::State& state) {
    const String path("data\\models\\props\\crate_large.mdl");
    for (auto _ : state) {
        benchmark::DoNotOptimize(path.GetDirectory());
        benchmark::DoNotOptimize(path.GetBaseName());
    }
}

}  // namespace

BENCHMARK(BM_FormatConsoleLine);
BENCHMARK(BM_CrtSnprintf);
BENCHMARK(BM_HostSnprintf);
BENCHMARK(BM_FromFloatStripped);
BENCHMARK(BM_Split);
BENCHMARK(BM_PathPieces);
BENCHMARK_MAIN();
