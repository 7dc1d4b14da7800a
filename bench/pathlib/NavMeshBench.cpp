// Navigation mesh queries on a generated two-storey terrain of 64,000 triangles: point lookups through the
// bin tree against a scan of every triangle, and the walks.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "pathlib/PathMemory.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace {

// The mesh counts are 16 bits wide, which limits these sizes: 160 x 100 cells x 2 triangles x 2
// storeys gives 64,000, just under 65,535. With 164 cells across, the count would be 65,600 and
// wrap to 64.
constexpr int kCellsX = 160;
constexpr int kCellsY = 100;
constexpr float kUpperStorey = 4.0f;

// Two bumpy storeys of kCellsX x kCellsY unit cells, the upper one kUpperStorey above the lower.
PathLib::CNavMesh& Terrain() {
    // Built once on first use and kept until the process ends, so all the benchmarks query the
    // same mesh and none of them times its construction.
    static PathLib::CNavMesh* mesh = [] {
        auto* m = new PathLib::CNavMesh;
        const int vx = kCellsX + 1, vy = kCellsY + 1;
        m->vertexCount = uint16_t(2 * vx * vy);
        m->triangleCount = uint16_t(2 * 2 * kCellsX * kCellsY);
        m->vertices = PathLib::AllocRecords<Vec3>(m->vertexCount, MEMTAG_DEFAULT);
        m->triangles = PathLib::AllocRecords<PathLib::CTriangleIndices>(m->triangleCount, MEMTAG_DEFAULT);
        m->neighbours = PathLib::AllocRecords<PathLib::CTriangleIndices>(m->triangleCount, MEMTAG_DEFAULT);
        uint32_t t = 0;
        for (int storey = 0; storey < 2; ++storey) {
            // The second storey's vertices start at 161 * 101 = 16,261. The storeys share no
            // vertex, so no triangle joins them.
            const int base = storey * vx * vy;
            for (int j = 0; j < vy; ++j) {
                for (int i = 0; i < vx; ++i) {
                    // The bump depends on the cell position alone, so both storeys have the same
                    // shape and stay exactly kUpperStorey apart. Heights stay within 0.3 of 0 and
                    // of 4.
                    const float bump = 0.3f * std::sin(0.37f * float(i)) * std::cos(0.23f * float(j));
                    m->vertices[base + j * vx + i] = Vec3{float(i), float(j), storey * kUpperStorey + bump};
                }
            }
            for (int j = 0; j < kCellsY; ++j) {
                for (int i = 0; i < kCellsX; ++i) {
                    // The corners run counter-clockwise seen from above, and both triangles share
                    // the diagonal from a to c. For the first cell a = 0, b = 1, c = 162 and d =
                    // 161, giving triangles (0, 1, 162) and (0, 162, 161).
                    const uint16_t a = uint16_t(base + j * vx + i), b = uint16_t(a + 1);
                    const uint16_t c = uint16_t(a + vx + 1), d = uint16_t(a + vx);
                    m->triangles[t++] = PathLib::CTriangleIndices{{a, b, c}};
                    m->triangles[t++] = PathLib::CTriangleIndices{{a, c, d}};
                }
            }
        }
        // Must come after the vertices and triangles are filled in. Nothing else here sets up the
        // neighbours or the bin tree that the queries use.
        m->WeldAndCheck();
        return m;
    }();
    return *mesh;
}

// Points fall inside the terrain's outline and alternate between the nominal heights 0 and 4,
// ignoring the bumps. The fixed seed gives the tree and the scan the same points.
std::vector<Vec3> QueryPoints(int count) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(0.0f, float(kCellsX)), y(0.0f, float(kCellsY));
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) points.push_back(Vec3{x(random), y(random), (i % 2) * kUpperStorey});
    return points;
}

// The lookup the tree replaces: every triangle, highest surface within the window wins.
uint16_t ScanForTriangle(const PathLib::CNavMesh& mesh, float x, float y, float zMin, float zMax) {
    uint16_t best = PathLib::kNoTriangle;
    float bestHeight = -FLT_MAX;
    for (uint16_t t = 0; t < mesh.triangleCount; ++t) {
        Vec3 v[3];
        mesh.GetTriangleVertices(t, v);
        // The test takes pointers to the x of each vertex and so relies on y following x in
        // memory.
        if (!PathLib::CBinTree::IsPointInTriangleXY(x, y, &v[0].x, &v[1].x, &v[2].x) ||
            !PathLib::CBinTree::PassesHeightWindow(x, y, zMin, zMax, t, mesh)) {
            continue;
        }
        const float h = mesh.GetHeightOnTriangle(t, x, y);
        // On equal heights the lower triangle index stays. If nothing passes, the result is
        // kNoTriangle.
        if (h > bestHeight) {
            bestHeight = h;
            best = t;
        }
    }
    return best;
}

void BM_FindTriangle_BinTree(benchmark::State& state) {
    PathLib::CNavMesh& mesh = Terrain();
    const std::vector<Vec3> points = QueryPoints(4096);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index cheaply, and works only because the number of points, 4096, is
        // a power of two.
        const Vec3& p = points[i++ & 4095];
        benchmark::DoNotOptimize(mesh.tree->FindTriangle(p.x, p.y, -FLT_MAX, p.z + 1.0f, mesh));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FindTriangle_BinTree);

void BM_FindTriangle_Scan(benchmark::State& state) {
    PathLib::CNavMesh& mesh = Terrain();
    const std::vector<Vec3> points = QueryPoints(4096);
    size_t i = 0;
    for (auto _ : state) {
        const Vec3& p = points[i++ & 4095];
        // The window is open downwards and ends 1 above the point. For z = 0 it ends at 1, below
        // the upper storey, so the lower one is found; for z = 4 it ends at 5 and holds both
        // storeys, and the higher one wins.
        benchmark::DoNotOptimize(ScanForTriangle(mesh, p.x, p.y, -FLT_MAX, p.z + 1.0f));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FindTriangle_Scan);

void BM_GetHeightAt_BinTree(benchmark::State& state) {
    PathLib::CNavMesh& mesh = Terrain();
    const std::vector<Vec3> points = QueryPoints(4096);
    size_t i = 0;
    for (auto _ : state) {
        const Vec3& p = points[i++ & 4095];
        float h = 0;
        benchmark::DoNotOptimize(mesh.GetHeightAt(p.x, p.y, -FLT_MAX, p.z + 1.0f, h));
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GetHeightAt_BinTree);

void BM_GetHeightAt_Scan(benchmark::State& state) {
    PathLib::CNavMesh& mesh = Terrain();
    const std::vector<Vec3> points = QueryPoints(4096);
    size_t i = 0;
    for (auto _ : state) {
        const Vec3& p = points[i++ & 4095];
        const uint16_t t = ScanForTriangle(mesh, p.x, p.y, -FLT_MAX, p.z + 1.0f);
        // Finds the triangle first and then its height, the work GetHeightAt does in one call. The
        // test keeps kNoTriangle from being used as a triangle index.
        benchmark::DoNotOptimize(t == PathLib::kNoTriangle ? 0.0f : mesh.GetHeightOnTriangle(t, p.x, p.y));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GetHeightAt_Scan);

// Circles of the given radius (argument, in tenths) around random points.
void BM_IsCircleOnMesh(benchmark::State& state) {
    PathLib::CNavMesh& mesh = Terrain();
    const std::vector<Vec3> points = QueryPoints(4096);
    // The arguments 5 and 20 become radii of 0.5 and 2.0. Points may lie close to the border, so
    // some circles reach past the terrain.
    const float radius = float(state.range(0)) / 10.0f;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mesh.IsCircleOnMesh(points[i++ & 4095], radius));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IsCircleOnMesh)->Arg(5)->Arg(20);

// Segments between random points of one storey, of the given length (argument) in a random direction.
void BM_IsSegmentOnMesh(benchmark::State& state) {
    PathLib::CNavMesh& mesh = Terrain();
    const std::vector<Vec3> points = QueryPoints(4096);
    const float length = float(state.range(0));
    std::mt19937 random(99);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    // The ends are worked out before the loop so that the sine and cosine are not timed. They are
    // not clamped: a start at x = 159 with length 20 can end at 179, outside the 160 wide terrain.
    std::vector<Vec3> ends;
    for (const Vec3& p : points) {
        const float a = angle(random);
        ends.push_back(Vec3{p.x + length * std::cos(a), p.y + length * std::sin(a), p.z});
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & 4095;
        benchmark::DoNotOptimize(mesh.IsSegmentOnMesh(points[k], ends[k], 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IsSegmentOnMesh)->Arg(2)->Arg(20);

}  // namespace
