// Test support: small graphs built in memory with the editing primitives.
#pragma once

#include <gtest/gtest.h>

#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace NavTestSupport {

// One graph of radius 0.5 with room for `nodeRoom` nodes and `linkRoom` links.
class GraphFixture {
public:
    explicit GraphFixture(uint32_t nodeRoom = 64, uint32_t linkRoom = 128) {
        const float radius = 0.5f;
        EXPECT_TRUE(mesh.CreateGraphs(1, &radius));
        graph = mesh.graphs[0];
        EXPECT_TRUE(graph->ReserveNodes(nodeRoom));
        EXPECT_TRUE(graph->ReserveLinks(linkRoom));
    }
    PathLib::CPathNode* Node(float x, float y, float z = 0.0f, uint32_t flags = PathLib::GRAPH_ELEMENT_WALKABLE) {
        return graph->AddNode(Vec3{x, y, z}, flags);
    }
    // A link of the given length (the straight distance when negative).
    PathLib::CPathLink* Link(PathLib::CPathNode* a, PathLib::CPathNode* b,
                             uint32_t flags = PathLib::GRAPH_ELEMENT_WALKABLE, float length = -1.0f) {
        PathLib::CPathLink* link = graph->AddLink(a, b, flags);
        if (link && length >= 0.0f) link->length = length;
        return link;
    }

    PathLib::CNavMesh mesh;
    PathLib::CNavGraph* graph = nullptr;
};

}  // namespace NavTestSupport
