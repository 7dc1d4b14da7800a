// A* on generated grid graphs (317 x 317, about 100,000 nodes, and 255 x 255, the largest a .waypoints file
// holds) against a Dijkstra search over the same graph with a standard priority queue.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace {

// A 4-connected grid of unit links with walls: every 20th column is a wall except for a gap every 37 rows.
struct GridGraph {
    PathLib::CNavMesh mesh;
    PathLib::CNavGraph* graph = nullptr;
    int side = 0;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // start and goal node indexes, both reachable
};

// Walls stand at x = 10, 30, 50 and so on, with gaps at y = 0, 37, 74 and so on: (30, 37) is open,
// (30, 38) is wall. Row 0 has no wall at all, so it joins all the open columns and any two open
// cells have a path between them.
bool IsWall(int x, int y) { return x % 20 == 10 && y % 37 != 0; }

// Builds the graph for a side on the first call and keeps it for the whole run, so both benchmarks
// search the same nodes and pairs. The map's reference starts out as a null pointer, which is how
// a first call is told apart.
GridGraph& Grid(int side) {
    static std::unordered_map<int, GridGraph*> grids;
    GridGraph*& grid = grids[side];
    if (grid) return *grid;
    grid = new GridGraph;
    grid->side = side;
    const float radius = 0.5f;
    grid->mesh.CreateGraphs(1, &radius);
    PathLib::CNavGraph* graph = grid->graph = grid->mesh.graphs[0];
    const uint32_t n = uint32_t(side * side);
    graph->ReserveNodes(n);
    // Each cell adds at most two links, one to the right and one to the next row, so 2 * n is an
    // upper bound.
    graph->ReserveLinks(2 * n);
    for (int y = 0; y < side; ++y) {
        // Nodes go in row by row because the code below finds cell (x, y) at index y * side + x:
        // for side 317, cell (5, 2) is node 639. Wall cells get a node too, or the indexes after
        // them would shift.
        for (int x = 0; x < side; ++x) graph->AddNode(Vec3{float(x), float(y), 0.0f}, 0x4);
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // A wall is a node without links: it is skipped here as a source and by the two tests
            // below as a target.
            if (IsWall(x, y)) continue;
            PathLib::CPathNode* node = &graph->nodes[uint32_t(y * side + x)];
            if (x + 1 < side && !IsWall(x + 1, y)) graph->AddLink(node, &graph->nodes[uint32_t(y * side + x + 1)], 0x4);
            if (y + 1 < side && !IsWall(x, y + 1))
                graph->AddLink(node, &graph->nodes[uint32_t((y + 1) * side + x)], 0x4);
        }
    }
    // The fixed seed draws the same pairs in each run, so timings can be compared.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> coordinate(0, side - 1);
    while (grid->pairs.size() < 64) {
        const int sx = coordinate(random), sy = coordinate(random), gx = coordinate(random), gy = coordinate(random);
        if (IsWall(sx, sy) || IsWall(gx, gy)) continue;
        grid->pairs.emplace_back(uint32_t(sy * side + sx), uint32_t(gy * side + gx));
    }
    return *grid;
}

// Dijkstra with std::priority_queue over the graph's own links; returns the cost and counts expansions.
float Dijkstra(PathLib::CNavGraph& graph, uint32_t start, uint32_t goal, uint64_t& expanded) {
    std::vector<float> cost(graph.nodes.Count(), FLT_MAX);
    using Entry = std::pair<float, uint32_t>;
    // std::greater turns the queue into a min-heap, so the cheapest entry comes out first.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    cost[start] = 0.0f;
    open.emplace(0.0f, start);
    PathLib::CPathNode* base = graph.nodes.Data();
    while (!open.empty()) {
        const auto [c, index] = open.top();
        open.pop();
        // A node is pushed again whenever its cost drops and the older entry stays queued. Such an
        // entry carries a higher cost than the table and is dropped here, before it counts as an
        // expansion.
        if (c > cost[index]) continue;
        ++expanded;
        // With no negative link costs, the first current entry popped for the goal already holds
        // its lowest cost.
        if (index == goal) return c;
        PathLib::CPathNode* node = base + index;
        for (PathLib::CPathLink* link : node->links) {
            // Turning a node pointer back into an index needs all nodes to lie in one array
            // starting at base.
            const uint32_t far = uint32_t(link->GetOther(node) - base);
            const float next = c + link->length + link->extraCost;
            if (next < cost[far]) {
                cost[far] = next;
                open.emplace(next, far);
            }
        }
    }
    return FLT_MAX;
}

void BM_AstarGrid(benchmark::State& state) {
    GridGraph& grid = Grid(int(state.range(0)));
    PathLib::CPathRequest request;
    uint64_t expanded = 0;
    size_t i = 0;
    // Both searches must agree on every pair's cost before anything is timed.
    for (const auto& [start, goal] : grid.pairs) {
        request.start = &grid.graph->nodes[start];
        request.goal = &grid.graph->nodes[goal];
        uint64_t ignored = 0;
        // A failed A* search ends the benchmark too, as every pair has a path. The cost is read
        // from the goal node right after the search that wrote it.
        if (!grid.graph->FindPath(*grid.graph->search, request) ||
            std::fabs(request.goal->g - Dijkstra(*grid.graph, start, goal, ignored)) > 1e-3f) {
            state.SkipWithError("A* and Dijkstra disagree");
            return;
        }
    }
    for (auto _ : state) {
        const auto& [start, goal] = grid.pairs[i++ % grid.pairs.size()];
        request.start = &grid.graph->nodes[start];
        request.goal = &grid.graph->nodes[goal];
        benchmark::DoNotOptimize(grid.graph->FindPath(*grid.graph->search, request));
        expanded += grid.graph->search->expansions;
    }
    state.counters["expanded/s"] = benchmark::Counter(double(expanded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AstarGrid)->Arg(317)->Arg(255)->Unit(benchmark::kMillisecond);

// Makes no check of its own; BM_AstarGrid compares the costs on the same pairs.
void BM_DijkstraPriorityQueueGrid(benchmark::State& state) {
    GridGraph& grid = Grid(int(state.range(0)));
    uint64_t expanded = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& [start, goal] = grid.pairs[i++ % grid.pairs.size()];
        benchmark::DoNotOptimize(Dijkstra(*grid.graph, start, goal, expanded));
    }
    state.counters["expanded/s"] = benchmark::Counter(double(expanded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DijkstraPriorityQueueGrid)->Arg(317)->Arg(255)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
