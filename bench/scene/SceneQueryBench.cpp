// Octree queries against brute force over 10,000 and 60,000 level-like boxes: box overlap (a light gathering
// what it reaches) and beam-tree visibility (the view pyramid with one occluder). Each query's result is checked
// equal to its baseline once before timing; counters give queries per second and entries tested per query.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/Octree.h"
#include "render/scene/SceneMath.h"

namespace SceneQueryBenchLocal {

// Each octree benchmark first runs its queries untimed, compares the ids with a test of every box,
// and counts the entry tests by walking the cells a second time; only then does it time the query
// alone. The brute-force benchmarks time the same tests without the tree. All four share the
// scenes from SceneOf, whose boxes, queries and view trees come from fixed seeds and fixed eyes,
// so every run measures the same work. An octree id is taken to be the index of its box, which
// holds only while boxes are added in order to a fresh octree.
constexpr int kQueryCount = 64;

// Boxes that share just a face, edge or corner count as overlapping, since only a strict gap on
// some axis rejects them.
bool Overlaps(const BoundingBox& a, const BoundingBox& b) {
    return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
             b.min.z > a.max.z);
}

// Keeps a box within 1024 units in x and y and 256 in z. A large piece centred at x = 960 with
// size 200 would reach 1060 and is cut back to 1024.
BoundingBox ClampToRoot(BoundingBox b) {
    b.min = {std::max(b.min.x, -1024.0f), std::max(b.min.y, -1024.0f), std::max(b.min.z, -256.0f)};
    b.max = {std::min(b.max.x, 1024.0f), std::min(b.max.y, 1024.0f), std::min(b.max.z, 256.0f)};
    return b;
}

// Rooms of props (0.2 to 2 units), a few walls and floors (up to 40 units) and the odd large piece of terrain.
std::vector<BoundingBox> MakeLevel(int count) {
    // The fixed seed makes the smaller level the first part of the larger one: both draw the same
    // numbers until the count is reached.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BoundingBox> boxes;
    boxes.reserve(size_t(count));
    while (int(boxes.size()) < count) {
        const float rx = -950.0f + 1900.0f * unit(random);
        const float ry = -950.0f + 1900.0f * unit(random);
        const float rz = -40.0f + 120.0f * unit(random);
        // A room takes 60 boxes within 15 units of its centre in x and y, so boxes cluster instead
        // of spreading evenly. 10,000 boxes make 166 full rooms and one of 40.
        for (int i = 0; i < 60 && int(boxes.size()) < count; ++i) {
            const float kind = unit(random);
            // About 85 in 100 boxes are small, 14 are mid-sized and 1 is large; the height below
            // is then 0.3 to 1 times this size.
            const float size = kind < 0.85f   ? 0.2f + 1.8f * unit(random)
                               : kind < 0.99f ? 4.0f + 36.0f * unit(random)
                                              : 80.0f + 120.0f * unit(random);
            const float x = rx + 30.0f * (unit(random) - 0.5f);
            const float y = ry + 30.0f * (unit(random) - 0.5f);
            const float z = rz + 8.0f * unit(random);
            const float h = size * (0.3f + 0.7f * unit(random));
            const BoundingBox box = {{x - size * 0.5f, y - size * 0.5f, z}, {x + size * 0.5f, y + size * 0.5f, z + h}};
            boxes.push_back(ClampToRoot(box));
        }
    }
    return boxes;
}

// Cubes reaching 5 to 30 units from their centre. Centres stay within 900 units in x and y, so a
// query ends at 930 at most and needs no clamping as the level's boxes do.
std::vector<BoundingBox> MakeQueries() {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BoundingBox> queries;
    for (int i = 0; i < kQueryCount; ++i) {
        const float r = 5.0f + 25.0f * unit(random);
        const Vec3 c = {-900.0f + 1800.0f * unit(random), -900.0f + 1800.0f * unit(random),
                        -20.0f + 80.0f * unit(random)};
        queries.push_back({{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}});
    }
    return queries;
}

// The view pyramid of a camera at the eye looking along +y (z up, 90 degrees, near 1, far 1000) with an occluder
// 40 units wide and tall, 50 units ahead.
void MakeViewTree(CBeamTree& tree, const Vec3& eye) {
    // Laid out for row vectors, with the translation in the last row. World y becomes depth and
    // world z becomes up, so a point 50 units ahead of the eye in y lands at depth 50.
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, -eye.x, -eye.z, -eye.y, 1};
    const float n = 1.0f;
    const float f = 1000.0f;
    // Scale 1 on both axes gives the 90 degrees; depth 1 maps to 0 and depth 1000 to 1 after the
    // divide by w.
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0};
    float viewProjection[16], inverse[16];
    Matrix4Multiply(viewProjection, view, projection);
    Matrix4Inverse(viewProjection, inverse);
    tree.Clear();
    tree.BuildViewPyramid(inverse, eye);
    // Read before any occluder node is added, because it relies on the pyramid's last node being
    // the last in the array.
    const uint32_t leaf = tree.nodes.Count() - 1;
    // Positive on the eye's side of the occluder and negative behind it: a point 30 units ahead
    // gives 20, one 80 ahead gives -30. Only the back side goes on to the four edge planes.
    const float facing[4] = {0, -1, 0, eye.y + 50.0f};
    const uint32_t occluder = tree.AddNode(facing);
    tree.nodes[leaf].front = occluder;
    // Brings the edge normals to unit length, as 50 and 20 are the legs of a right triangle.
    const float s = 1.0f / std::sqrt(50.0f * 50.0f + 20.0f * 20.0f);
    const float normals[4][3] = {
        {50 * s, -20 * s, 0}, {-50 * s, -20 * s, 0}, {0, -20 * s, 50 * s}, {0, -20 * s, -50 * s}};
    uint32_t previous = occluder;
    for (const auto& nrm : normals) {
        // Each edge plane passes through the eye. For the first, the value is negative while the
        // sideways offset is below 0.4 of the distance ahead, which is 20 units at 50 ahead, half
        // the occluder's width.
        const float plane[4] = {nrm[0], nrm[1], nrm[2], -(nrm[0] * eye.x + nrm[1] * eye.y + nrm[2] * eye.z)};
        const uint32_t node = tree.AddNode(plane);
        // Chained through the back links, so a point is in the occluder's shadow only when it is
        // behind all five planes. Nodes are held by index, which stays valid as the array grows.
        tree.nodes[previous].back = node;
        previous = node;
    }
}

// One level, its octree, the query boxes and the view trees, built once per entry count.
struct Scene {
    explicit Scene(int count) : boxes(MakeLevel(count)), queries(MakeQueries()) {
        octree.Init(12);
        for (size_t i = 0; i < boxes.size(); ++i) {
            // The object pointer is just a tag; adding 1 keeps the first from being null.
            octree.Add(reinterpret_cast<void*>(uintptr_t(i + 1)), 0, false, boxes[i]);
        }
        const Vec3 eyes[4] = {{0, -900, 20}, {-500, -300, 10}, {400, 0, 30}, {-100, 500, 5}};
        for (int i = 0; i < 4; ++i) {
            MakeViewTree(trees[i], eyes[i]);
        }
    }
    std::vector<BoundingBox> boxes;
    std::vector<BoundingBox> queries;
    COctree octree;
    CBeamTree trees[4];
};

// Both scenes are built on the first call, whichever is asked for, and kept for later runs,
// outside the timed loops. Any count other than 10000 gets the large scene, so a new Arg needs its
// own case here.
Scene& SceneOf(int count) {
    static Scene small(10000);
    static Scene large(60000);
    return count == 10000 ? small : large;
}

// The entries a box query tests one by one (cells wholly inside the query are taken untested).
uint64_t CountBoxTests(const COctree& tree, uint16_t cell, const BoundingBox& c, const BoundingBox& q) {
    // Containment is checked before rejection. This walk has to make the same choices as QueryBox,
    // or the reported count no longer describes the query.
    if (c.min.x >= q.min.x && c.min.y >= q.min.y && c.min.z >= q.min.z && c.max.x <= q.max.x && c.max.y <= q.max.y &&
        c.max.z <= q.max.z) {
        return 0;
    }
    if (q.min.x >= c.max.x || c.min.x >= q.max.x || q.min.y >= c.max.y || c.min.y >= q.max.y || q.min.z >= c.max.z ||
        c.min.z >= q.max.z) {
        return 0;
    }
    uint64_t tested = tree.cells[cell].entryCount;
    if (tree.cells[cell].firstChild != kOctreeNone) {
        for (int k = 0; k < 8; ++k) {
            // The eight children sit side by side from firstChild, and ChildCellBox must be given
            // the same k as the index for cell and box to match.
            tested += CountBoxTests(tree, uint16_t(tree.cells[cell].firstChild + k), COctree::ChildCellBox(c, k), q);
        }
    }
    return tested;
}

// The entries a beam query tests with TestBoxVisible (those of cells straddling a plane).
uint64_t CountBeamTests(const COctree& tree, const CBeamTree& beams, uint16_t cell, uint32_t node,
                        const BoundingBox& c) {
    uint32_t straddled = node;
    // A cell wholly on one side is settled as a whole, so neither its entries nor its children
    // need a test of their own.
    if (beams.ClassifyBox(node, c, &straddled) != CBeamTree::kStraddling) {
        return 0;
    }
    uint64_t tested = tree.cells[cell].entryCount;
    if (tree.cells[cell].firstChild != kOctreeNone) {
        for (int k = 0; k < 8; ++k) {
            // Children start at the node their parent straddled: the planes before it are already
            // decided for any box inside the parent.
            tested += CountBeamTests(tree, beams, uint16_t(tree.cells[cell].firstChild + k), straddled,
                                     COctree::ChildCellBox(c, k));
        }
    }
    return tested;
}

void SetCounters(benchmark::State& state, double testedPerQuery) {
    // One iteration is one query, so the rate is queries per second.
    state.counters["queries"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tested/query"] = testedPerQuery;
}

void BM_OctreeQueryBox(benchmark::State& state) {
    Scene& scene = SceneOf(int(state.range(0)));
    OctreeIdList out;
    uint64_t tested = 0;
    for (const BoundingBox& q : scene.queries) {
        out.Clear();
        scene.octree.QueryBox(0, scene.octree.rootBounds, q, out);
        std::set<uint16_t> found(out.begin(), out.end());
        std::set<uint16_t> expected;
        for (size_t i = 0; i < scene.boxes.size(); ++i) {
            if (Overlaps(scene.boxes[i], q)) {
                expected.insert(uint16_t(i));
            }
        }
        // The sets hide repeats, so the sizes are compared too: ids 3, 7, 7 make a set of 2 but a
        // count of 3.
        if (found != expected || found.size() != out.Count()) {
            state.SkipWithError("the octree's box query differs from the brute-force overlap");
            return;
        }
        tested += CountBoxTests(scene.octree, 0, scene.octree.rootBounds, q);
    }
    size_t i = 0;
    // Goes round the 64 queries in turn, which is why the count of tests is averaged over all of
    // them below.
    for (auto _ : state) {
        out.Clear();
        scene.octree.QueryBox(0, scene.octree.rootBounds, scene.queries[i++ % kQueryCount], out);
        benchmark::DoNotOptimize(out.Data());
    }
    SetCounters(state, double(tested) / kQueryCount);
}
BENCHMARK(BM_OctreeQueryBox)->Arg(10000)->Arg(60000);

void BM_BruteForceQueryBox(benchmark::State& state) {
    Scene& scene = SceneOf(int(state.range(0)));
    std::vector<uint16_t> out;
    // Room for every box up front, so the baseline never pays for an allocation inside the timed
    // loop.
    out.reserve(scene.boxes.size());
    size_t i = 0;
    for (auto _ : state) {
        out.clear();
        const BoundingBox& q = scene.queries[i++ % kQueryCount];
        for (size_t k = 0; k < scene.boxes.size(); ++k) {
            if (Overlaps(scene.boxes[k], q)) {
                out.push_back(uint16_t(k));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, double(scene.boxes.size()));
}
BENCHMARK(BM_BruteForceQueryBox)->Arg(10000)->Arg(60000);

void BM_OctreeQueryBeamTree(benchmark::State& state) {
    Scene& scene = SceneOf(int(state.range(0)));
    OctreeIdList out;
    TBitSet visible;
    uint64_t tested = 0;
    for (const CBeamTree& tree : scene.trees) {
        out.Clear();
        scene.octree.QueryBeamTree(visible, tree, out, true, false);
        std::set<uint16_t> found(out.begin(), out.end());
        std::set<uint16_t> expected;
        for (size_t k = 0; k < scene.boxes.size(); ++k) {
            if (tree.TestBoxVisible(scene.boxes[k])) {
                expected.insert(uint16_t(k));
            }
        }
        if (found != expected || found.size() != out.Count()) {
            state.SkipWithError("the octree's beam query differs from testing every box");
            return;
        }
        // Both walks start at their roots: cell 0 with the whole bounds, and node 0 of the view
        // tree.
        tested += CountBeamTests(scene.octree, tree, 0, 0, scene.octree.rootBounds);
    }
    size_t i = 0;
    for (auto _ : state) {
        out.Clear();
        // The bit set and the id list are reused between queries, so their setup is not part of
        // each timing.
        scene.octree.QueryBeamTree(visible, scene.trees[i++ % 4], out, true, false);
        benchmark::DoNotOptimize(out.Data());
    }
    SetCounters(state, double(tested) / 4.0);
}
BENCHMARK(BM_OctreeQueryBeamTree)->Arg(10000)->Arg(60000);

void BM_BruteForceBeamTree(benchmark::State& state) {
    Scene& scene = SceneOf(int(state.range(0)));
    std::vector<uint16_t> out;
    out.reserve(scene.boxes.size());
    size_t i = 0;
    for (auto _ : state) {
        out.clear();
        // The same four eyes in the same order as the octree version, so the two times can be
        // compared directly.
        const CBeamTree& tree = scene.trees[i++ % 4];
        for (size_t k = 0; k < scene.boxes.size(); ++k) {
            if (tree.TestBoxVisible(scene.boxes[k])) {
                out.push_back(uint16_t(k));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, double(scene.boxes.size()));
}
BENCHMARK(BM_BruteForceBeamTree)->Arg(10000)->Arg(60000);

}  // namespace SceneQueryBenchLocal

BENCHMARK_MAIN();
