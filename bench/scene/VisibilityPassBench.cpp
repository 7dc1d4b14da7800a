// The world's camera pass and queries (BuildViewVisibility + QueryVisible) over 10,000 level-like renderables
// with 0 and 50 occluders, beside a brute-force baseline that builds the same view tree and tests every entry's
// box against it. The visible sets are checked equal once before timing; counters give passes per second and
// entries tested per pass.
#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <vector>

#include "render/scene/BeamTree.h"
#include "render/scene/Octree.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace VisibilityPassBenchLocal {

constexpr int kRenderables = 10000;

// Rooms of props and the odd wall over the whole octree, of which the camera sees about a quarter.
std::vector<BoundingBox> MakeLevel() {
    std::mt19937 random(4321);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BoundingBox> boxes;
    while (int(boxes.size()) < kRenderables) {
        const float rx = -950.0f + 1900.0f * unit(random);
        const float ry = -950.0f + 1900.0f * unit(random);
        for (int i = 0; i < 40 && int(boxes.size()) < kRenderables; ++i) {
            const float size = unit(random) < 0.9f ? 0.2f + 1.8f * unit(random) : 4.0f + 30.0f * unit(random);
            const float x = rx + 30.0f * (unit(random) - 0.5f);
            const float y = ry + 30.0f * (unit(random) - 0.5f);
            const float z = -20.0f + 40.0f * unit(random);
            boxes.push_back({{x - size * 0.5f, y - size * 0.5f, z}, {x + size * 0.5f, y + size * 0.5f, z + size}});
        }
    }
    return boxes;
}

// A world whose camera hangs 600 units above the level looking down, with the renderables in its octree and
// the given number of 40-unit roofs between them.
struct Scene {
    explicit Scene(int occluders) : boxes(MakeLevel()) {
        world = new CWorld();
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        world->CreateDefaultCamera();
        CEntityCamera* camera = world->GetDefaultCamera();
        camera->SetPosition({0.0f, 0.0f, 600.0f});
        world->m_hierarchy.UpdateAll();
        camera->UpdateBounds();
        for (size_t i = 0; i < boxes.size(); ++i) {
            world->m_visibility.AddRenderable(reinterpret_cast<CEntity*>(uintptr_t(i + 1) * 16), 0, false, boxes[i]);
        }
        std::mt19937 random(77);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < occluders; ++i) {
            const float x = -550.0f + 1100.0f * unit(random);
            const float y = -300.0f + 600.0f * unit(random);
            const float z = 300.0f + 100.0f * unit(random);
            PortalPolygon roof;
            roof.count = 4;
            roof.points[0] = {x - 20.0f, y - 20.0f, z};
            roof.points[1] = {x + 20.0f, y - 20.0f, z};
            roof.points[2] = {x + 20.0f, y + 20.0f, z};
            roof.points[3] = {x - 20.0f, y + 20.0f, z};
            world->m_visibility.AddOccluder(roof, "roof");
        }
        world->m_visibility.RebuildOccluders();
    }
    ~Scene() {
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
    }
    std::vector<BoundingBox> boxes;
    CWorld* world = nullptr;
};

// The entries a beam query tests one by one (those of cells straddling a plane).
uint64_t CountBeamTests(const COctree& tree, const CBeamTree& beams, uint16_t cell, uint32_t node,
                        const BoundingBox& c) {
    uint32_t straddled = node;
    if (beams.ClassifyBox(node, c, &straddled) != CBeamTree::kStraddling) {
        return 0;
    }
    uint64_t tested = tree.cells[cell].entryCount;
    if (tree.cells[cell].firstChild != kOctreeNone) {
        for (int k = 0; k < 8; ++k) {
            tested += CountBeamTests(tree, beams, uint16_t(tree.cells[cell].firstChild + k), straddled,
                                     COctree::ChildCellBox(c, k));
        }
    }
    return tested;
}

void SetCounters(benchmark::State& state, double tested, size_t visible) {
    state.counters["passes"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tested/pass"] = tested;
    state.counters["visible"] = double(visible);
}

void BM_CameraPassAndQueries(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    CVisibilityScene& visibility = scene.world->m_visibility;
    visibility.BuildViewVisibility();
    visibility.QueryVisible();
    std::set<uint16_t> found(visibility.GetVisibleRenderables().begin(), visibility.GetVisibleRenderables().end());
    std::set<uint16_t> expected;
    for (size_t i = 0; i < scene.boxes.size(); ++i) {
        if (visibility.ViewTree().TestBoxVisible(scene.boxes[i])) {
            expected.insert(uint16_t(i));
        }
    }
    if (found != expected || found.size() != visibility.GetVisibleRenderables().Count()) {
        state.SkipWithError("the pass's visible set differs from testing every box against its view tree");
        return;
    }
    const double tested = double(
        CountBeamTests(visibility.Renderables(), visibility.ViewTree(), 0, 0, visibility.Renderables().rootBounds));
    for (auto _ : state) {
        visibility.BuildViewVisibility();
        visibility.QueryVisible();
        benchmark::DoNotOptimize(visibility.GetVisibleRenderables().Data());
    }
    SetCounters(state, tested, found.size());
}
BENCHMARK(BM_CameraPassAndQueries)->Arg(0)->Arg(50);

void BM_CameraPassBruteForce(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    CVisibilityScene& visibility = scene.world->m_visibility;
    std::vector<uint16_t> out;
    out.reserve(scene.boxes.size());
    for (auto _ : state) {
        visibility.BuildViewVisibility();
        out.clear();
        const CBeamTree& tree = visibility.ViewTree();
        for (size_t k = 0; k < scene.boxes.size(); ++k) {
            if (tree.TestBoxVisible(scene.boxes[k])) {
                out.push_back(uint16_t(k));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, double(scene.boxes.size()), out.size());
}
BENCHMARK(BM_CameraPassBruteForce)->Arg(0)->Arg(50);

}  // namespace VisibilityPassBenchLocal

BENCHMARK_MAIN();
