// The node tree of a graph: median build, inserts, removals and their rebuilt subtrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"

using PathLib::CNodeKdTree;
using PathLib::CPathNode;

namespace {

using TreeNode = CNodeKdTree::CTreeNode;

// Builds small trees over path nodes held in a local vector and checks their shape, contents and
// visiting order after each kind of change. The tree hands back the very pointers it was given, so
// tests compare items by address and the vector must keep its size while a tree refers to it.
// CheckSubtree walks a tree recursively and returns its item count, so comparing that with the
// expected number catches lost items as well as broken splits.
std::vector<CPathNode> MakeNodes(const std::vector<Vec3>& positions) {
    std::vector<CPathNode> nodes(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        nodes[i].id = uint32_t(i);
        nodes[i].position = positions[i];
    }
    return nodes;
}

std::vector<CPathNode*> Pointers(std::vector<CPathNode>& nodes) {
    std::vector<CPathNode*> out;
    for (CPathNode& n : nodes) out.push_back(&n);
    return out;
}

// Every item lies inside its tree node's box, and left items are at most the split on the node's axis.
// Returns the number of items; records a failure where the shape is broken.
size_t CheckSubtree(const TreeNode* node, uint32_t depth) {
    // An absent child counts as 0, so the sum also works for one-sided nodes and the empty tree.
    // The checks below use EXPECT, since gtest's ASSERT macros need a function that returns void.
    if (!node) return 0;
    const uint32_t axis = depth % 3;
    // Reads x, y and z as p[0] to p[2], which relies on the three floats lying next to each other
    // in Vec3. The box has its lower bounds at 0 to 2 and its upper bounds at 3 to 5.
    const float* p = &node->item->position.x;
    EXPECT_EQ(node->split, p[axis]);
    for (int a = 0; a < 3; ++a) {
        EXPECT_GE(p[a], node->box[a]);
        EXPECT_LE(p[a], node->box[a + 3]);
    }
    if (node->left) {
        EXPECT_LE((&node->left->item->position.x)[axis], node->split);
        // The child's box must end exactly where the parent splits: with a split of 3 on x, the
        // left box has 3 at index 3 and the right box has 3 at index 0.
        EXPECT_EQ(node->left->box[axis + 3], node->split);
    }
    if (node->right) {
        EXPECT_GE((&node->right->item->position.x)[axis], node->split);
        EXPECT_EQ(node->right->box[axis], node->split);
    }
    return 1 + CheckSubtree(node->left, depth + 1) + CheckSubtree(node->right, depth + 1);
}

TEST(NodeKdTreeTest, BuildTakesMediansCyclingTheAxes) {
    auto nodes = MakeNodes({{5, 0, 0}, {1, 7, 0}, {3, 2, 9}, {4, 8, 1}, {2, 1, 5}});
    auto items = Pointers(nodes);
    CNodeKdTree tree;
    ASSERT_TRUE(tree.Build(items.data(), uint32_t(items.size())));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->item, &nodes[2]);  // x median: 3
    EXPECT_EQ(tree.root->box[0], -10000.0f);
    EXPECT_EQ(tree.root->box[5], 10000.0f);
    // Left of x 3: x 1 and 2; the y median of (7, 1) is 7.
    ASSERT_NE(tree.root->left, nullptr);
    EXPECT_EQ(tree.root->left->item, &nodes[1]);
    EXPECT_EQ(tree.root->left->left->item, &nodes[4]);
    EXPECT_EQ(tree.root->left->right, nullptr);  // two items: no right side
    EXPECT_EQ(CheckSubtree(tree.root, 0), 5u);
    // The build does not reorder the caller's list.
    EXPECT_EQ(items[0], &nodes[0]);
}

TEST(NodeKdTreeTest, EmptyTreeAndFirstInsert) {
    CNodeKdTree tree;
    ASSERT_TRUE(tree.Build(nullptr, 0));
    EXPECT_EQ(tree.root, nullptr);
    auto nodes = MakeNodes({{1, 2, 3}});
    ASSERT_TRUE(tree.Insert(&nodes[0]));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->item, &nodes[0]);
    EXPECT_EQ(tree.root->split, 1.0f);
}

TEST(NodeKdTreeTest, EqualCoordinatesInsertLeft) {
    auto nodes = MakeNodes({{2, 0, 0}, {2, 5, 0}, {2, -5, 0}});
    CNodeKdTree tree;
    CPathNode* first = &nodes[0];
    ASSERT_TRUE(tree.Build(&first, 1));
    // Node 1 ties with the root on x (2 against 2) and goes left. Node 2 ties there too, then has
    // y -5 against the split 5 and goes left again, so the right side stays empty.
    ASSERT_TRUE(tree.Insert(&nodes[1]));
    ASSERT_TRUE(tree.Insert(&nodes[2]));
    ASSERT_NE(tree.root->left, nullptr);
    EXPECT_EQ(tree.root->right, nullptr);
    EXPECT_EQ(tree.root->left->item, &nodes[1]);
    EXPECT_EQ(tree.root->left->split, 5.0f);  // y level below the root
    EXPECT_EQ(tree.root->left->left->item, &nodes[2]);
    EXPECT_EQ(CheckSubtree(tree.root, 0), 3u);
}

TEST(NodeKdTreeTest, RemovingTheRootRebuildsInTheSmallerBox) {
    auto nodes = MakeNodes({{0, 0, 0}, {-3, 1, 0}, {3, 2, 0}});
    auto items = Pointers(nodes);
    CNodeKdTree tree;
    ASSERT_TRUE(tree.Build(items.data(), 3));
    ASSERT_EQ(tree.root->item, &nodes[0]);
    // The x median is node 0, so this removes a root with a child on each side. The two left over
    // are rebuilt into a box of 1000 either way, not the 10000 that Build uses.
    tree.Remove(&nodes[0]);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->box[0], -1000.0f);
    EXPECT_EQ(tree.root->box[4], 1000.0f);
    EXPECT_EQ(CheckSubtree(tree.root, 0), 2u);
    EXPECT_FALSE(CNodeKdTree::Contains(tree.root, &nodes[0]));
    tree.Remove(tree.root->item);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->left, nullptr);
    EXPECT_EQ(tree.root->right, nullptr);
    tree.Remove(tree.root->item);
    EXPECT_EQ(tree.root, nullptr);
}

TEST(NodeKdTreeTest, RemovalsRebuildSubtreesAndKeepEveryOtherItem) {
    // Coordinates on a coarse lattice, so equal splits are common and removals must look on both sides.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> cell(-4, 4);
    std::vector<Vec3> positions;
    for (int i = 0; i < 300; ++i)
        positions.push_back(Vec3{float(cell(random)), float(cell(random)), float(cell(random))});
    auto nodes = MakeNodes(positions);
    auto items = Pointers(nodes);
    CNodeKdTree tree;
    // Building 200 items and inserting 100 more gives the removals both median-split and grown
    // parts to work on.
    ASSERT_TRUE(tree.Build(items.data(), 200));
    for (size_t i = 200; i < items.size(); ++i) ASSERT_TRUE(tree.Insert(items[i]));
    std::shuffle(items.begin(), items.end(), random);
    for (size_t removed = 0; removed < items.size(); ++removed) {
        tree.Remove(items[removed]);
        // The whole tree is checked after removal 0, 37, 74 and so on. After the first, 299 items
        // must remain; every seventh of those still to be removed is then looked up by address.
        if (removed % 37 == 0) {
            ASSERT_EQ(CheckSubtree(tree.root, 0), items.size() - removed - 1);
            for (size_t k = removed + 1; k < items.size(); k += 7) {
                ASSERT_TRUE(CNodeKdTree::Contains(tree.root, items[k]));
            }
            ASSERT_FALSE(CNodeKdTree::Contains(tree.root, items[removed]));
        }
    }
    EXPECT_EQ(tree.root, nullptr);
}

// Node-before-children, lower side first: meta connections link the first nodes collected, so the order is
// part of the result.
void PreOrderInBox(const TreeNode* node, const float box[6], std::vector<CPathNode*>& out) {
    // Visits every node and skips nothing by split or box, so the expected list follows from the
    // tree's shape alone. Bounds are inclusive at both ends.
    if (!node) return;
    const float* p = &node->item->position.x;
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && p[a] >= box[a] && p[a] <= box[a + 3];
    if (inside) out.push_back(node->item);
    PreOrderInBox(node->left, box, out);
    PreOrderInBox(node->right, box, out);
}

TEST(NodeKdTreeTest, BoxCollectionVisitsEachItemBeforeItsLowerThenUpperSide) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::vector<Vec3> positions;
    for (int i = 0; i < 120; ++i) positions.push_back(Vec3{coordinate(random), coordinate(random), coordinate(random)});
    auto nodes = MakeNodes(positions);
    auto items = Pointers(nodes);
    CNodeKdTree tree;
    ASSERT_TRUE(tree.Build(items.data(), 100));
    for (size_t i = 100; i < items.size(); ++i) ASSERT_TRUE(tree.Insert(items[i]));
    // The first box holds every item, since coordinates run from -20 to 20; the second cuts
    // through the cloud with different bounds on each axis.
    const float boxes[2][6] = {{-30, -30, -30, 30, 30, 30}, {-8, -12, -15, 10, 6, 15}};
    for (const auto& box : boxes) {
        std::vector<CPathNode*> expected;
        PreOrderInBox(tree.root, box, expected);
        TDynArray<CPathNode*> collected;
        ASSERT_TRUE(CNodeKdTree::CollectNodesInBox(tree.root, box, collected));
        EXPECT_EQ(std::vector<CPathNode*>(collected.begin(), collected.end()), expected);
    }
}

TEST(NodeKdTreeTest, LongInsertChainsStayUsable) {
    std::vector<Vec3> positions;
    for (int i = 0; i < 4000; ++i) positions.push_back(Vec3{float(i), float(i), float(i)});
    auto nodes = MakeNodes(positions);
    CNodeKdTree tree;
    // Each node is larger than all earlier ones on every axis, so it falls on the upper side of
    // every split it meets.
    for (CPathNode& n : nodes) ASSERT_TRUE(tree.Insert(&n));
    EXPECT_TRUE(CNodeKdTree::Contains(tree.root, &nodes.back()));
    // Node 1 went in second, so nearly all other nodes were added after it and may hang below it
    // when it is removed.
    tree.Remove(&nodes[1]);
    EXPECT_FALSE(CNodeKdTree::Contains(tree.root, &nodes[1]));
    tree.Destroy();
    EXPECT_EQ(tree.root, nullptr);
}

}  // namespace
