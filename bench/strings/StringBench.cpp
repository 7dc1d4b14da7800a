// Interning and looking up 100k texts: the intern table against std::unordered_set<std::string>.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/String.h"

namespace {

// Compares String with a standard hash set over one shared list of texts, once creating every
// entry and once finding entries that already exist. All four benchmarks fetch the list before
// their loop, so building it is not timed. Each reports kTexts items per iteration, which makes
// the rates directly comparable.
constexpr int kTexts = 100000;

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int i = 0; i < kTexts; ++i) {
            // The texts are distinct because 1000003 is prime and larger than kTexts, so no two
            // values of i share a remainder: 1 gives 7919 and 127 gives 1005713 - 1000003 = 5710.
            // The largest product, 99999 * 7919, still fits a 32-bit int.
            t.push_back("data\\models\\props\\crate_" + std::to_string(i * 7919 % 1000003) + ".mdl");
        }
        return t;
    }();
    return texts;
}

// 100k distinct texts made, held, then all dropped (each body is created and later removed).
void BM_InternDistinct(benchmark::State& state) {
    const auto& texts = Texts();
    std::vector<String> held;
    // Reserved up front so that growing the vector is not timed; clear() keeps this capacity for
    // later passes.
    held.reserve(kTexts);
    for (auto _ : state) {
        for (const auto& text : texts) {
            held.emplace_back(text.c_str());
        }
        held.clear();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_UnorderedSetDistinct(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        // Built and destroyed within the pass, so freeing the entries is timed here as it is with
        // held.clear() above. The buckets start small, so rehashing counts too.
        std::unordered_set<std::string> set;
        for (const auto& text : texts) {
            benchmark::DoNotOptimize(set.insert(text));
        }
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

// Lookups of texts that are already interned (the common case: names built again and again).
void BM_InternRepeated(benchmark::State& state) {
    const auto& texts = Texts();
    // These handles live until the function returns, so dropping the timed String below does not
    // release the last use of a text.
    std::vector<String> held;
    for (const auto& text : texts) {
        held.emplace_back(text.c_str());
    }
    for (auto _ : state) {
        for (const auto& text : texts) {
            String again(text.c_str());
            benchmark::DoNotOptimize(again.Get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_UnorderedSetRepeated(benchmark::State& state) {
    const auto& texts = Texts();
    std::unordered_set<std::string> set(texts.begin(), texts.end());
    for (auto _ : state) {
        for (const auto& text : texts) {
            benchmark::DoNotOptimize(set.find(text));
        }
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

BENCHMARK(BM_InternDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSetDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternRepeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSetRepeated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
