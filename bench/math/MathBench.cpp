// Throughput of the per-item math paths: colour packing, random draws, polygon tests and MD5.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/ConvexPolygon.h"
#include "core/MD5.h"
#include "core/PlaneGeometry.h"
#include "core/RandomGenerator.h"
#include "core/Vec.h"

namespace {

// Packed once per drawn item by the renderer and the UI.
void BM_ToARGB(benchmark::State& state) {
    Vec4 colours[64];
    // Red climbs from 0 to 1 while green falls from 1 to 0; dividing by 63 makes the last colour
    // reach exactly 1.
    for (int i = 0; i < 64; ++i) colours[i] = {i / 63.0f, 1.0f - i / 63.0f, 0.5f, 1.0f};
    for (auto _ : state) {
        uint32_t acc = 0;
        // Folding each packed value into acc makes all 64 conversions count towards a result that
        // is kept.
        for (const Vec4& c : colours) acc ^= c.ToARGB();
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ToARGB);

void BM_RandomNextUInt32(benchmark::State& state) {
    // A fixed seed makes each run draw the same sequence.
    CRandomGenerator::Seed(1);
    for (auto _ : state) benchmark::DoNotOptimize(CRandomGenerator::NextUInt32());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNextUInt32);

std::vector<Vec2> Circle(int n) {
    std::vector<Vec2> pts(n);
    for (int i = 0; i < n; ++i) {
        // Points run counter-clockwise from (1, 0), and the first is not repeated at the end: for
        // n = 8 the last angle is 7/8 of a turn.
        const float a = 6.2831853f * i / n;
        pts[i] = {std::cos(a), std::sin(a)};
    }
    return pts;
}

// Navigation queries run the crossing test and the projections over mesh polygons.
void BM_PointInPolygon(benchmark::State& state) {
    const std::vector<Vec2> poly = Circle(static_cast<int>(state.range(0)));
    // The point is about 0.36 from the centre, while the sides of the octagon are about 0.92 away,
    // so it is inside at both sizes.
    const Vec2 probe = {0.3f, 0.2f};
    for (auto _ : state)
        benchmark::DoNotOptimize(IsPointInPolygon2D(probe, poly.data(), static_cast<int>(poly.size())));
    // Items are polygon vertices, not queries, so the rates for 8 and 64 can be compared per edge.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PointInPolygon)->Arg(8)->Arg(64);

void BM_PolygonsOverlap(benchmark::State& state) {
    const std::vector<Vec2> a = Circle(static_cast<int>(state.range(0)));
    std::vector<Vec2> b = a;
    // Both shapes have radius 1, so a shift of 1.5 leaves them overlapping between x = 0.5 and x =
    // 1. No separating axis exists that could end a test early.
    for (Vec2& p : b) p.x += 1.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DoPolygonsOverlap2D(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())));
    }
}
BENCHMARK(BM_PolygonsOverlap)->Arg(8)->Arg(32);

void BM_ConvexHull(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Vec2> source(n);
    // Seeded so the same point set in the unit square is built each time, x drawn before y.
    CRandomGenerator::Seed(2);
    for (Vec2& p : source)
        p = {static_cast<float>(CRandomGenerator::NextUnit()), static_cast<float>(CRandomGenerator::NextUnit())};
    TDynArray<Vec2> hull;
    for (auto _ : state) {
        // The hull call gets a fresh copy of the points and the count, so nothing it changes
        // carries over to the next iteration. The copy is part of the measured time.
        std::vector<Vec2> pts = source;
        int count = n;
        benchmark::DoNotOptimize(ComputeConvexHull2D(pts.data(), count, hull));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ConvexHull)->Arg(16)->Arg(1024);

void BM_MD5(benchmark::State& state) {
    const std::vector<char> data(static_cast<size_t>(state.range(0)), 'k');
    // An MD5 digest is 32 hexadecimal digits, plus the terminating zero.
    char out[33];
    for (auto _ : state) benchmark::DoNotOptimize(MD5HexString(data.data(), data.size(), out));
    // Reported as bytes, which shows how the fixed cost per digest weighs on 64 bytes compared
    // with 4096.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
