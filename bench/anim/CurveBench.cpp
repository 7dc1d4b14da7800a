// Curve benchmarks: evaluation costs the same for 4 and 1,000 nodes; the build of a long Bezier curve.
#include <benchmark/benchmark.h>

#include "anim/CurveClasses.h"

namespace {

using CurveBench3D = Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe>;

CurveBench3D MakeCurveBenchCurve(int nodes, bool bezier) {
    CurveBench3D c(new CCurve3D(-1));
    for (int i = 0; i < nodes; ++i) {
        c->AddNode(Vec3{float(i), float(i % 7), float(i % 3)});
    }
    if (bezier) {
        c->MakeSmooth(1.0f, false);
    }
    return c;
}

void BM_CurveEvaluate(benchmark::State& state) {
    CurveBench3D c = MakeCurveBenchCurve(int(state.range(0)), false);
    const Vec3 unit{1, 1, 1};
    Vec3 out;
    c->Evaluate(out, 0.5f, unit);
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.0137f;
        if (t >= 1.0f) t -= 1.0f;
        benchmark::DoNotOptimize(c->Evaluate(out, t, unit));
    }
}
BENCHMARK(BM_CurveEvaluate)->Arg(4)->Arg(1000);

void BM_CurveBuildBezier(benchmark::State& state) {
    CurveBench3D c = MakeCurveBenchCurve(1000, true);
    float s = 1.0f;
    for (auto _ : state) {
        s = s == 1.0f ? 2.0f : 1.0f;  // another scale each round forces the build
        c->Resample(Vec3{s, s, s});
        benchmark::DoNotOptimize(c->length);
    }
}
BENCHMARK(BM_CurveBuildBezier);

}  // namespace

BENCHMARK_MAIN();
