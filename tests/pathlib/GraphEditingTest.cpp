// Graph editing: appends, link reserves with pointer repair, relinking, node sets, change tracking, compaction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GraphFixtures.h"
#include "NavFileWriter.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"

using namespace NavTestSupport;
using PathLib::CNodeSet;
using PathLib::CPathLink;
using PathLib::CPathNode;

namespace {

// Every link a node lists names the node as an end and lies in the link array or a node set.
void ExpectConsistent(PathLib::CNavGraph& graph) {
    for (CPathNode& node : graph.nodes) {
        for (CPathLink* link : node.links) {
            EXPECT_TRUE(link->nodeA == &node || link->nodeB == &node) << "node " << node.id;
            // Links of a node set are stored outside graph.links, so the address check covers only
            // the graph's own links. A pointer left behind by a moved array fails it.
            if (!(link->flags & PathLib::GRAPH_ELEMENT_IN_NODE_SET)) {
                EXPECT_GE(link, graph.links.begin());
                EXPECT_LT(link, graph.links.end());
            }
        }
    }
    for (uint32_t j = 0; j < graph.links.Count(); ++j) EXPECT_EQ(graph.links[j].id, j);
    for (uint32_t i = 0; i < graph.nodes.Count(); ++i) EXPECT_EQ(graph.nodes[i].id, i);
}

// Growing would move the nodes that links and callers point to, so a full array makes AddNode
// return null and keep its count. Room has to be made beforehand with ReserveNodes.
TEST(GraphEditingTest, AddNodeNeverGrows) {
    GraphFixture g(2, 4);
    EXPECT_NE(g.Node(0, 0), nullptr);
    CPathNode* second = g.Node(1, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->id, 1u);
    EXPECT_EQ(g.Node(2, 0), nullptr);
    EXPECT_EQ(g.graph->nodes.Count(), 2u);
}

TEST(GraphEditingTest, FullLinkArrayWarnsAndGrowsWithThePointersRepaired) {
    GraphFixture g(4, 1);
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(3, 4);
    CPathNode* c = g.Node(0, 4);
    CPathLink* first = g.Link(a, b);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->length, 5.0f);
    // Kept only to compare addresses. Once the next link makes the array grow, first is stale, and
    // the records are reached through graph->links instead.
    const CPathLink* oldBlock = g.graph->links.Data();
    BoxRecorder boxes;
    CPathLink* second = g.Link(b, c);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Warning!");
    EXPECT_EQ(boxes.boxes()[0].text, "OUT OF LINKS ARRAY!\n");
    EXPECT_EQ(g.graph->links.Capacity(), 6u);  // twice the three nodes
    EXPECT_NE(g.graph->links.Data(), oldBlock);
    for (CPathNode& node : g.graph->nodes) {
        for (CPathLink* link : node.links) EXPECT_NE(link, oldBlock);
    }
    EXPECT_EQ(a->links[0], &g.graph->links[0]);
    EXPECT_EQ(b->links[1], &g.graph->links[1]);
    ExpectConsistent(*g.graph);

    // Twice the node count no longer gives room: the array grows further, no record is overwritten.
    for (int i = 0; i < 10; ++i) ASSERT_NE(g.Link(a, c), nullptr);
    // Capacity 6 is already twice the three nodes, so that rule alone gives no more room. Parallel
    // links between a and c are accepted, which makes 2 + 10 = 12.
    EXPECT_EQ(g.graph->links.Count(), 12u);
    EXPECT_EQ(g.graph->links[0].nodeB, b);
    EXPECT_EQ(g.graph->links[1].nodeA, b);
    ExpectConsistent(*g.graph);
}

TEST(GraphEditingTest, ReserveNodesMovesLinkEnds) {
    GraphFixture g(2, 4);
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    g.Link(a, b);
    // a and b may point into the old array after this call, so the link ends are compared with
    // addresses taken from the graph.
    ASSERT_TRUE(g.graph->ReserveNodes(100));
    EXPECT_EQ(g.graph->links[0].nodeA, &g.graph->nodes[0]);
    EXPECT_EQ(g.graph->links[0].nodeB, &g.graph->nodes[1]);
    ExpectConsistent(*g.graph);
}

TEST(GraphEditingTest, RelinkAndDetach) {
    GraphFixture g;
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    CPathNode* c = g.Node(0, 2);
    CPathLink* ab = g.Link(a, b);
    CPathLink* other = g.Link(c, a);
    ab->extraCost = 3.0f;
    // The link moves from a-b to c-b. The passed flags replace the old ones and the length is
    // measured again, from (0, 2) to (1, 0), while extraCost is kept. In c's list the moved link
    // comes after the one already there.
    ASSERT_TRUE(g.graph->RelinkLink(ab, c, b, 0x4 | 0x400));
    EXPECT_EQ(std::vector<CPathLink*>(a->links.begin(), a->links.end()), std::vector<CPathLink*>{other});
    EXPECT_EQ(std::vector<CPathLink*>(c->links.begin(), c->links.end()), (std::vector<CPathLink*>{other, ab}));
    EXPECT_EQ(b->links[0], ab);
    EXPECT_EQ(ab->flags, 0x404u);
    EXPECT_FLOAT_EQ(ab->length, std::sqrt(5.0f));
    EXPECT_EQ(ab->extraCost, 3.0f);
    EXPECT_EQ(c->FindLinkTo(b), ab);
    EXPECT_EQ(a->FindLinkTo(b), nullptr);

    c->DetachAllLinks();
    EXPECT_TRUE(c->links.IsEmpty());
    EXPECT_TRUE(a->links.IsEmpty());
    EXPECT_TRUE(b->links.IsEmpty());
    // Detaching unhooks the links at both ends and flags them, but their records stay in the array
    // until Compact, so ab and other can still be read here.
    EXPECT_TRUE(ab->flags & PathLib::GRAPH_ELEMENT_REMOVED);
    EXPECT_TRUE(other->flags & PathLib::GRAPH_ELEMENT_REMOVED);
    EXPECT_EQ(ab->nodeA, nullptr);
    g.graph->Compact();
    EXPECT_EQ(g.graph->links.Count(), 0u);
}

TEST(GraphEditingTest, CompactRenumbersAndRepairsEveryPointer) {
    GraphFixture g;
    std::vector<CPathNode*> n;
    for (int i = 0; i < 6; ++i) n.push_back(g.Node(float(i), float(i % 2)));
    for (int i = 0; i < 5; ++i) g.Link(n[i], n[i + 1]);
    g.Link(n[0], n[5]);
    g.Link(n[1], n[4]);  // 7 links
    ASSERT_TRUE(g.graph->BuildNodeTree());
    // Links 0 to 4 form the chain, 5 joins nodes 0 and 5, and 6 joins nodes 1 and 4. Setting the
    // flag leaves links 2 and 5 listed at their nodes, so Compact has to clear those entries too.
    // Old link 6 then slides down to index 4.
    g.graph->links[2].flags |= PathLib::GRAPH_ELEMENT_REMOVED;
    g.graph->links[5].flags |= PathLib::GRAPH_ELEMENT_REMOVED;
    const float lengthOf6 = g.graph->links[6].length;
    g.graph->Compact();
    ASSERT_EQ(g.graph->links.Count(), 5u);
    EXPECT_EQ(g.graph->links[4].length, lengthOf6);
    ExpectConsistent(*g.graph);
    size_t listed = 0;
    for (CPathNode& node : g.graph->nodes) listed += node.links.Count();
    // Five links, each listed by both of its ends.
    EXPECT_EQ(listed, 10u);

    // Dropping a node (its links detached first) renumbers the nodes and rebuilds the tree.
    CPathNode* third = &g.graph->nodes[2];
    third->DetachAllLinks();
    third->Disable();
    g.graph->Compact();
    ASSERT_EQ(g.graph->nodes.Count(), 5u);
    ExpectConsistent(*g.graph);
    EXPECT_EQ(g.graph->nodes[2].position.x, 3.0f);
    for (CPathNode& node : g.graph->nodes) {
        EXPECT_TRUE(PathLib::CNodeKdTree::Contains(g.graph->nodeTree->root, &node));
    }
    // The graph still finds its way: 0 - 1 - (4) - 5 after the renumbering.
    PathLib::CPathRequest request;
    request.start = &g.graph->nodes[0];
    // Index 2 is now the node that used to be 3. Its link to the dropped node is gone, so the way
    // from node 0 leads over node 1, the cross link and old node 4.
    request.goal = &g.graph->nodes[2];
    ASSERT_TRUE(g.graph->FindPath(*g.graph->search, request));
    EXPECT_EQ(request.path[request.path.Count() - 1], &g.graph->nodes[2]);
}

TEST(GraphEditingTest, NodeSetsRegisterUnderNewBlocks) {
    GraphFixture g;
    CPathNode* base = g.Node(0, 0);
    const uint32_t revision = g.graph->revision;
    CNodeSet sets[3];
    for (CNodeSet& set : sets) ASSERT_TRUE(g.graph->RegisterNodeSet(&set));
    EXPECT_EQ(sets[0].blockId, 1);
    EXPECT_EQ(sets[1].blockId, 2);
    EXPECT_EQ(g.graph->revision, revision + 3);
    CPathNode* added[3];
    for (int i = 0; i < 3; ++i) added[i] = g.graph->AddNodeToSet(&sets[2], Vec3{float(i), 5, 0}, 0x4);
    // An id holds the block in its upper 16 bits and the position in the set below, so the third
    // node of block 3 is (3 << 16) | 2. The graph's own elements use plain indices, which is why
    // blocks start at 1. AddNodeToSet also adds 0x10 to the flags it is given.
    EXPECT_EQ(added[2]->id, (3u << 16) | 2);
    EXPECT_EQ(added[2]->flags, 0x14u);
    EXPECT_EQ(g.graph->GetNodeById((3u << 16) | 2), added[2]);
    CPathLink* link = g.graph->AddLinkToSet(&sets[2], base, added[0], 0x4);
    EXPECT_EQ(link->id, 3u << 16);
    EXPECT_EQ(base->links[0], link);
    EXPECT_EQ(g.graph->GetLinkById(3u << 16), link);

    // The base node outlives the set, so its list must lose the set's link. The sets are declared
    // after the fixture and destroyed before it, so each is unregistered while it still exists.
    g.graph->UnregisterNodeSet(&sets[2]);
    EXPECT_EQ(g.graph->GetNodeById((3u << 16) | 2), nullptr);
    EXPECT_TRUE(base->links.IsEmpty());
    EXPECT_TRUE(link->flags & PathLib::GRAPH_ELEMENT_REMOVED);
    g.graph->UnregisterNodeSet(&sets[0]);
    EXPECT_EQ(g.graph->GetNodeById(1u << 16), nullptr);
    g.graph->UnregisterNodeSet(&sets[1]);
}

TEST(GraphEditingTest, ChangesAreTrackedSortedOnceWhileComponentsAreValid) {
    GraphFixture g;
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    CPathNode* c = g.Node(2, 0);
    g.Link(c, a);
    EXPECT_TRUE(g.graph->changedNodes.IsEmpty());  // labels not valid yet
    // Tracking starts once the components are labelled. The three links that follow touch a, b and
    // c twice each, yet each is recorded once and in array order, not in the order touched. Node d
    // gets in through AddNode alone, without a link.
    g.graph->UpdateComponents();
    g.Link(c, b);
    g.Link(b, a);
    g.Link(c, a);
    CPathNode* d = g.Node(3, 0);
    EXPECT_EQ(std::vector<CPathNode*>(g.graph->changedNodes.begin(), g.graph->changedNodes.end()),
              (std::vector<CPathNode*>{a, b, c, d}));
}

}  // namespace
