// PathLib::CAstarSearch: the A* search state each graph owns, and the requests it answers.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

// A graph's searches share one search state and every node's search record: each search takes a new number
// and a node's record counts only when its stamp equals it, so nothing is cleared between searches. The open
// list is a binary min-heap on f kept between searches; each node remembers its slot in it, so a re-prioritised
// node is found at once.
// Main thread only, one search at a time.

namespace PathLib {

class CNavGraph;
struct CPathNode;

using TNodeList = TDynArray<CPathNode*, TaggedAllocator<MEMTAG_DYNARRAY>>;

// Link masks of agents and of the connectivity labelling.
inline constexpr uint32_t kWalkableRequired = 0x4;
inline constexpr uint32_t kWalkableForbidden = 0x89;

struct CPathRequest {
    CPathNode* start = nullptr;
    uint32_t requiredFlags = kWalkableRequired;
    uint32_t forbiddenFlags = kWalkableForbidden;
    CPathNode* goal = nullptr;
    Vec3 goalPosition{0.0f, 0.0f, 0.0f};
    TNodeList path;  // start first, goal last
    CNavGraph* graph = nullptr;
};

// The multi-target search: which of the targets the last one reaches.
struct CReachRequest {
    CPathNode* start = nullptr;
    uint32_t requiredFlags = kWalkableRequired;
    uint32_t forbiddenFlags = kWalkableForbidden;
    TNodeList reached;
    TNodeList targets;
};

class CAstarSearch {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    explicit CAstarSearch(CNavGraph* owner) : graph(owner) {}

    // Heap on f: an entry pushed with f equal to its parent's rises above it; popping prefers the left child
    // on ties. False when the open list cannot grow.
    bool Push(CPathNode* node);
    CPathNode* Pop();
    // Restores the order after the entry's f fell: up while strictly smaller than its parent, else down.
    void DecreaseKey(uint32_t index);
    // The entry's index in the open list, or -1.
    int32_t FindOpen(const CPathNode* node) const;

    CNavGraph* graph;
    TDynArray<CPathNode*, TaggedAllocator<MEMTAG_DEFAULT>> open;
    uint32_t searchNumber = 0;
    // Nodes the last search took off the open list (re-expansions included), for profiling.
    uint32_t expansions = 0;
    // Path reconstruction, goal first; grows as long paths need and keeps its block.
    TDynArray<CPathNode*, TaggedAllocator<MEMTAG_DEFAULT>> pathBuffer;

private:
    void SiftDown(uint32_t index);
    // Swaps two entries of the open list and tells both nodes their new slots.
    void Swap(uint32_t a, uint32_t b);
};

}  // namespace PathLib
