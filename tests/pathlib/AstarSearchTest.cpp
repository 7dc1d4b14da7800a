// A* path search, its heap, the reachability search and connectivity components.
#include <gtest/gtest.h>

#include <vector>

#include "GraphFixtures.h"

using namespace NavTestSupport;
using PathLib::CPathNode;
using PathLib::CPathRequest;

namespace {

// Copies the request's path into a standard vector so that one comparison covers both its length
// and its order.
std::vector<CPathNode*> PathOf(const CPathRequest& request) {
    return std::vector<CPathNode*>(request.path.begin(), request.path.end());
}

// Fills in the request and runs it on the graph's own search object, which all calls on one
// fixture share. The request's path is not cleared here, so a test can put nodes in it and see
// what a search does to them.
bool Find(GraphFixture& g, CPathNode* start, CPathNode* goal, CPathRequest& request,
          uint32_t required = PathLib::kWalkableRequired, uint32_t forbidden = PathLib::kWalkableForbidden) {
    request.start = start;
    request.goal = goal;
    request.requiredFlags = required;
    request.forbiddenFlags = forbidden;
    request.graph = g.graph;
    return g.graph->FindPath(*g.graph->search, request);
}

TEST(AstarSearchTest, MasksDecideWhichLinksAreCrossed) {
    GraphFixture g;
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    CPathNode* c = g.Node(2, 0);
    CPathNode* d = g.Node(1, 3);
    g.Link(a, b);
    g.Link(b, c, 0x4 | 0x8);  // forbidden for agents
    CPathRequest request;
    request.path.Add(d);  // must survive a failed search
    EXPECT_FALSE(Find(g, a, c, request));
    EXPECT_EQ(PathOf(request), std::vector<CPathNode*>{d});
    // The heap is shared by later searches, so a failed one must not leave entries in it.
    EXPECT_EQ(g.graph->search->open.Count(), 0u);

    // A longer detour without the walkable bit is no way either, with 0x4 required.
    g.Link(a, d, 0);
    g.Link(d, c, 0x4);
    EXPECT_FALSE(Find(g, a, c, request));
    // With nothing required, the bare link from a to d can be used. The link from b to c still
    // carries the forbidden 0x8, so the detour over d is the only way.
    EXPECT_TRUE(Find(g, a, c, request, 0, 0x8));
    EXPECT_EQ(PathOf(request), (std::vector<CPathNode*>{a, d, c}));
}

TEST(AstarSearchTest, ExtraCostCountsAndStartEqualsGoal) {
    GraphFixture g;
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    CPathNode* c = g.Node(2, 0);
    CPathNode* d = g.Node(1, 1);
    // On the plane the straight way from a to c is 2 long and the way over d about 2.83, so
    // without the extra 5 the direct link would win.
    g.Link(a, c)->extraCost = 5.0f;
    g.Link(a, d);
    g.Link(d, c);
    g.Link(a, b);
    CPathRequest request;
    ASSERT_TRUE(Find(g, a, c, request));
    EXPECT_EQ(PathOf(request), (std::vector<CPathNode*>{a, d, c}));
    // The request still holds the three nodes of the search before, and they must be replaced by
    // the single node.
    ASSERT_TRUE(Find(g, b, b, request));
    EXPECT_EQ(PathOf(request), std::vector<CPathNode*>{b});
}

// The open list is a binary heap in an array, with the children of entry 0 at 1 and 2. A pushed
// entry climbs past an equal parent, so q ends up above p, while DecreaseKey moves an entry up
// only when it is strictly smaller.
TEST(AstarSearchTest, HeapTiesFavourTheNewerPushButNotAReprioritisedEntry) {
    GraphFixture g;
    CPathNode* p = g.Node(0, 0);
    CPathNode* q = g.Node(1, 0);
    CPathNode* r = g.Node(2, 0);
    PathLib::CAstarSearch& s = *g.graph->search;
    p->f = 1.0f;
    q->f = 1.0f;
    ASSERT_TRUE(s.Push(p));
    ASSERT_TRUE(s.Push(q));
    EXPECT_EQ(s.open[0], q);
    r->f = 2.0f;
    ASSERT_TRUE(s.Push(r));  // index 2, below q
    // The caller writes the new f first and then passes the entry's index. r now equals q at the
    // root and therefore stays at index 2.
    r->f = 1.0f;
    s.DecreaseKey(2);
    EXPECT_EQ(s.open[0], q);
    EXPECT_EQ(s.open[2], r);
    // Taking q out moves the last entry, r, to the root, with p as its equal child.
    EXPECT_EQ(s.Pop(), q);
    EXPECT_EQ(s.Pop(), r);  // the last entry moved to the root stays above an equal child
    EXPECT_EQ(s.Pop(), p);
}

TEST(AstarSearchTest, ANodeWhoseCostImprovesAfterExpansionIsExpandedAgain) {
    // The estimate makes A look far away, so B is expanded over the dear link first; A then finds B cheaper.
    GraphFixture g;
    CPathNode* s = g.Node(0, 0);
    CPathNode* a = g.Node(100, 0);
    CPathNode* b = g.Node(0, 1);
    CPathNode* goal = g.Node(0, 2);
    g.Link(s, b, 0x4, 10.0f);
    g.Link(s, a, 0x4, 1.0f);
    g.Link(a, b, 0x4, 1.0f);
    // The dear last link keeps the goal waiting. Expanding b at cost 10 puts the goal at 210,
    // while a waits at roughly 1 + 100. So a comes out next, lowers b from 10 to 2, and the goal
    // drops to 202. With a cheap last link the goal would come out before a and the dear route
    // would stand.
    g.Link(b, goal, 0x4, 200.0f);
    CPathRequest request;
    ASSERT_TRUE(Find(g, s, goal, request));
    EXPECT_EQ(PathOf(request), (std::vector<CPathNode*>{s, a, b, goal}));
    EXPECT_FLOAT_EQ(goal->g, 202.0f);
}

TEST(AstarSearchTest, LongChainComesBackWhole) {
    const uint32_t n = 5000;
    GraphFixture g(n, n);
    CPathNode* previous = g.Node(0, 0);
    CPathNode* first = previous;
    for (uint32_t i = 1; i < n; ++i) {
        CPathNode* node = g.Node(float(i), float(i % 3));
        g.Link(previous, node);
        previous = node;
    }
    CPathRequest request;
    ASSERT_TRUE(Find(g, first, previous, request));
    ASSERT_EQ(request.path.Count(), n);
    // The nodes were created in chain order, so entry i of the path must be node i of the graph.
    // The fatal assert stops at the first mismatch instead of reporting thousands.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(request.path[i], &g.graph->nodes[i]);
}

TEST(AstarSearchTest, UpdateComponentsLabelsWalkableParts) {
    GraphFixture g;
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    CPathNode* blocked = g.Node(2, 0, 0, 0x4 | 0x8);
    CPathNode* c = g.Node(5, 0);
    CPathNode* unwalkable = g.Node(6, 0, 0, 0);
    CPathNode* d = g.Node(7, 0);
    g.Link(a, b);
    g.Link(b, blocked);              // a fill reaches it; it still ends -1
    g.Link(blocked, c, 0x4 | 0x80);  // not crossed
    g.Link(c, unwalkable);
    g.Link(unwalkable, d, 0);  // not walkable: not crossed
    // Labels are given in node order starting at 2: a and b share 2, c gets 3 and d gets 4. If the
    // link from blocked to c were crossed, c would join a's part; if the bare link were crossed, d
    // would join c's.
    g.graph->UpdateComponents();
    EXPECT_EQ(g.graph->componentsValid, 1);
    EXPECT_EQ(a->component, 2);
    EXPECT_EQ(b->component, 2);
    EXPECT_EQ(blocked->component, -1);
    EXPECT_EQ(c->component, 3);
    EXPECT_EQ(unwalkable->component, -1);
    EXPECT_EQ(d->component, 4);
    // Nothing changes while the labels are valid.
    a->component = 9;
    g.graph->UpdateComponents();
    EXPECT_EQ(a->component, 9);

    // With no node fit for a component both stay at -1, yet the labels must still be marked valid.
    GraphFixture none;
    CPathNode* x = none.Node(0, 0, 0, 0);
    CPathNode* y = none.Node(1, 0, 0, 0x8);
    none.Link(x, y);
    none.graph->UpdateComponents();
    EXPECT_EQ(x->component, -1);
    EXPECT_EQ(y->component, -1);
    EXPECT_EQ(none.graph->componentsValid, 1);
}

TEST(AstarSearchTest, FindReachableReportsTheTargetsItMeets) {
    GraphFixture g;
    CPathNode* a = g.Node(0, 0);
    CPathNode* b = g.Node(1, 0);
    CPathNode* c = g.Node(2, 0);
    CPathNode* far = g.Node(9, 9);
    g.Link(a, b);
    g.Link(b, c);
    PathLib::CReachRequest request;
    request.targets.Add(far);
    request.targets.Add(a);
    // The search begins at c and meets a by way of b, which explains the order c, a in the result.
    // Targets that are met leave the list, so only far remains, and one remaining target makes the
    // result false.
    request.targets.Add(c);  // the last one starts
    EXPECT_FALSE(g.graph->FindReachable(*g.graph->search, request));
    EXPECT_EQ(std::vector<CPathNode*>(request.reached.begin(), request.reached.end()), (std::vector<CPathNode*>{c, a}));
    EXPECT_EQ(request.targets.Count(), 1u);
    EXPECT_EQ(g.graph->search->open.Count(), 0u);

    PathLib::CReachRequest all;
    all.targets.Add(a);
    all.targets.Add(c);
    EXPECT_TRUE(g.graph->FindReachable(*g.graph->search, all));
}

TEST(AstarSearchTest, BlockingTheBridgeOfADumbbellSplitsItsComponent) {
    GraphFixture g;
    CPathNode* l1 = g.Node(0, 0);
    CPathNode* l2 = g.Node(0, 1);
    CPathNode* left = g.Node(1, 0);
    CPathNode* right = g.Node(3, 0);
    CPathNode* r1 = g.Node(4, 0);
    CPathNode* r2 = g.Node(4, 1);
    g.Link(l1, l2);
    g.Link(l2, left);
    g.Link(l1, left);
    PathLib::CPathLink* bridge = g.Link(left, right);
    g.Link(right, r1);
    g.Link(r1, r2);
    // The full labelling has to come first: the incremental update below starts from these labels
    // and only works on what TrackChange has reported.
    g.graph->UpdateComponents();
    ASSERT_EQ(l1->component, r2->component);
    const int16_t old = l1->component;

    // Only the link changes, so both its end nodes are reported. They go in as right, then left,
    // to show that the list orders itself.
    bridge->flags |= 0x8;
    g.graph->TrackChange(right);
    g.graph->TrackChange(left);
    ASSERT_EQ(g.graph->changedNodes.Count(), 2u);
    EXPECT_EQ(g.graph->changedNodes[0], left);  // sorted by id
    g.graph->UpdateChangedComponents();
    EXPECT_TRUE(g.graph->changedNodes.IsEmpty());
    EXPECT_EQ(l1->component, l2->component);
    EXPECT_EQ(l1->component, left->component);
    EXPECT_EQ(r1->component, right->component);
    EXPECT_EQ(r2->component, right->component);
    EXPECT_NE(left->component, right->component);
    // Neither half keeps the old number, so a label remembered from before the split matches
    // neither of them.
    EXPECT_NE(left->component, old);
    EXPECT_NE(right->component, old);

    // Opening it again joins both halves under one id.
    bridge->flags &= ~0x8u;
    g.graph->TrackChange(left);
    g.graph->TrackChange(right);
    g.graph->UpdateChangedComponents();
    EXPECT_EQ(l1->component, r2->component);

    // A blocked node leaves the list labelled -1.
    left->flags |= 0x80;
    g.graph->TrackChange(left);
    g.graph->UpdateChangedComponents();
    EXPECT_EQ(left->component, -1);
}

}  // namespace
