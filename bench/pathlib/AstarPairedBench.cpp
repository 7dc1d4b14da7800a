// A* on a 10,000-node graph against a plain A* over a std::priority_queue, the same random node pairs for both,
// interleaved query by query so that a loaded machine slows both alike. The graph is a jittered 100 x 100 grid
// with straight and diagonal links, some with extra cost, so that searches re-prioritise open nodes often.
// Every pair's path cost must agree before the rates count; the sum of the costs goes to stderr so that a
// change can be shown to keep the results.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "../CpuMeter.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace AstarPairedBenchLocal {

constexpr int kSide = 100;
constexpr int kPairs = 200;

struct Graph {
    PathLib::CNavMesh mesh;
    PathLib::CNavGraph* graph = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

Graph& TheGraph() {
    static Graph* built = [] {
        Graph* g = new Graph;
        const float radius = 0.5f;
        g->mesh.CreateGraphs(1, &radius);
        PathLib::CNavGraph* graph = g->graph = g->mesh.graphs[0];
        const uint32_t n = kSide * kSide;
        graph->ReserveNodes(n);
        graph->ReserveLinks(4 * n);
        std::mt19937 random(149);
        std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
        std::uniform_int_distribution<int> roll(0, 99);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                graph->AddNode(Vec3{float(x) + jitter(random), float(y) + jitter(random), 0.0f}, 0x4);
            }
        }
        const auto node = [&](int x, int y) { return &graph->nodes[uint32_t(y * kSide + x)]; };
        const auto link = [&](int x, int y, int fx, int fy) {
            if (fx < 0 || fy < 0 || fx >= kSide || fy >= kSide) return;
            PathLib::CPathLink* made = graph->AddLink(node(x, y), node(fx, fy), 0x4);
            // Some links cost more than their length (mud, doors): the heuristic stays admissible.
            if (made && roll(random) < 20) made->extraCost = float(roll(random) % 5);
        };
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                if (roll(random) < 8) continue;  // a few nodes without links of their own
                link(x, y, x + 1, y);
                link(x, y, x, y + 1);
                if (roll(random) < 50) link(x, y, x + 1, y + 1);
                if (roll(random) < 50) link(x, y, x - 1, y + 1);
            }
        }
        std::uniform_int_distribution<uint32_t> pick(0, n - 1);
        while (g->pairs.size() < kPairs) {
            const uint32_t a = pick(random), b = pick(random);
            if (graph->nodes[a].links.Count() > 0 && graph->nodes[b].links.Count() > 0) g->pairs.emplace_back(a, b);
        }
        return g;
    }();
    return *built;
}

// The plain program: a priority queue with lazy deletion, costs kept in a vector reset through a touched list.
struct PlainAstar {
    explicit PlainAstar(PathLib::CNavGraph& graph) : graph(graph), g(graph.nodes.Count(), FLT_MAX) {}

    float Estimate(uint32_t from, uint32_t to) const {
        const Vec3& a = graph.nodes[from].position;
        const Vec3& b = graph.nodes[to].position;
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        return std::sqrt(dy * dy + dz * dz + dx * dx);
    }

    // The path cost, or FLT_MAX when the goal cannot be reached.
    float Search(uint32_t start, uint32_t goal) {
        for (uint32_t index : touched) g[index] = FLT_MAX;
        touched.clear();
        struct Entry {
            float f, g;
            uint32_t index;
            bool operator>(const Entry& other) const { return f > other.f; }
        };
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        PathLib::CPathNode* base = graph.nodes.Data();
        g[start] = 0.0f;
        touched.push_back(start);
        open.push({Estimate(start, goal), 0.0f, start});
        while (!open.empty()) {
            const Entry top = open.top();
            open.pop();
            const uint32_t index = top.index;
            if (index == goal) return g[goal];
            if (top.g > g[index]) continue;  // a stale entry
            PathLib::CPathNode* node = base + index;
            for (PathLib::CPathLink* link : node->links) {
                if ((link->flags & PathLib::kWalkableForbidden) != 0 ||
                    (link->flags & PathLib::kWalkableRequired) != PathLib::kWalkableRequired) {
                    continue;
                }
                const uint32_t far = uint32_t(link->GetOther(node) - base);
                const float next = (link->extraCost + link->length) + g[index];
                if (next < g[far]) {
                    if (g[far] == FLT_MAX) touched.push_back(far);
                    g[far] = next;
                    open.push({next + Estimate(far, goal), next, far});
                }
            }
        }
        return FLT_MAX;
    }

    PathLib::CNavGraph& graph;
    std::vector<float> g;
    std::vector<uint32_t> touched;
};

float OurSearch(Graph& graph, PathLib::CPathRequest& request, uint32_t start, uint32_t goal) {
    request.start = &graph.graph->nodes[start];
    request.goal = &graph.graph->nodes[goal];
    return graph.graph->FindPath(*graph.graph->search, request) ? request.goal->g : FLT_MAX;
}

void BM_AstarPaired(benchmark::State& state) {
    Graph& graph = TheGraph();
    PlainAstar plain(*graph.graph);
    PathLib::CPathRequest request;
    double costSum = 0.0;
    int reached = 0;
    for (const auto& [start, goal] : graph.pairs) {
        const float ours = OurSearch(graph, request, start, goal);
        const float theirs = plain.Search(start, goal);
        if ((ours == FLT_MAX) != (theirs == FLT_MAX) || (ours != FLT_MAX && std::fabs(ours - theirs) > 1e-3f)) {
            state.SkipWithError("the two searches disagree on a path cost");
            return;
        }
        if (ours != FLT_MAX) {
            costSum += ours;
            ++reached;
        }
    }
    std::fprintf(stderr, "A*: %d of %d pairs reached, path cost sum %.9g\n", reached, int(graph.pairs.size()), costSum);
    CpuMeter ourMeter, plainMeter;
    double queries = 0.0;
    for (auto _ : state) {
        for (const auto& [start, goal] : graph.pairs) {
            ourMeter.Start();
            benchmark::DoNotOptimize(OurSearch(graph, request, start, goal));
            ourMeter.Stop();
            plainMeter.Start();
            benchmark::DoNotOptimize(plain.Search(start, goal));
            plainMeter.Stop();
        }
        queries += double(graph.pairs.size());
    }
    state.counters["our_queries_per_s"] = queries / ourMeter.seconds;
    state.counters["plain_queries_per_s"] = queries / plainMeter.seconds;
    state.counters["ratio"] = plainMeter.seconds / ourMeter.seconds;
}
BENCHMARK(BM_AstarPaired)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace AstarPairedBenchLocal
