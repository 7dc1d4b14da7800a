// PathLib::CAstarSearch: the A* search state each graph owns.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "pathlib/PathMemory.h"

namespace PathLib {

class CNavGraph;
struct CPathNode;

// Made with its graph and bound to it for life. Node records carry the per-search fields; a node belongs to
// the running search only when its stamp equals `searchNumber`, so a new search clears nothing.
class CAstarSearch {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    explicit CAstarSearch(CNavGraph* owner) : graph(owner) {}

    CNavGraph* graph;
    uint32_t searchNumber = 0;
    TDynArray<CPathNode*> openList;
};

}  // namespace PathLib
