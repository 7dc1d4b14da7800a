// PathLib::CNodeKdTree: build, insert, remove and the subtree walks.
#include "pathlib/astarpathfinding/NodeKdTree.h"

#include <utility>

#include "core/HeapSort.h"
#include "pathlib/astarpathfinding/NavGraph.h"

namespace PathLib {

namespace NodeKdTreeLocal {

// Builds and edits a binary tree that sorts graph nodes by position, one axis per depth, and walks
// it to find or collect items. Build copies the caller's list and hands it to the recursive median
// split; Insert hangs a leaf without rebalancing; Remove gathers the items below the removed one
// and runs the same median split over them. Descents derive the axis from the depth alone, so a
// subtree has to be rebuilt at the depth it occupied. Tree nodes are owned here, while the path
// nodes they point to are never deleted by this code.
float Coordinate(const CPathNode* node, uint32_t axis) { return (&node->position.x)[axis]; }

// The child's box: the parent's, cut at the split on the parent's axis.
void ChildBox(const float parent[6], uint32_t axis, float split, bool right, float out[6]) {
    for (int i = 0; i < 6; ++i) {
        out[i] = parent[i];
    }
    if (right) {
        // Entries 0 to 2 are minima and 3 to 5 maxima. A box spanning -10 to 10 on the axis, split
        // at 4, gives 4 to 10 on the right and -10 to 4 on the left.
        out[axis] = split;
    } else {
        out[axis + 3] = split;
    }
}

// Depth-first walk of a subtree on an explicit stack; `visit` returns false to stop early. False only when the
// stack cannot grow.
template <class TreeNode, class Visit>
bool WalkSubtree(const TreeNode* subtree, Visit&& visit) {
    if (!subtree) {
        return true;
    }
    TDynArray<const TreeNode*> pending;
    if (!pending.Add(subtree)) {
        return false;
    }
    while (pending.Count() > 0) {
        const TreeNode* node = pending[pending.Count() - 1];
        pending.Resize(pending.Count() - 1);
        if (!visit(node)) {
            // An early stop also reports true, so a visitor has to keep its own result in a
            // captured variable, as Contains and GatherItems do.
            return true;
        }
        if ((node->left && !pending.Add(node->left)) || (node->right && !pending.Add(node->right))) {
            return false;
        }
    }
    return true;
}

}  // namespace NodeKdTreeLocal

CNodeKdTree::CTreeNode* CNodeKdTree::BuildSubtree(CPathNode** items, uint32_t count, uint32_t depth, const float box[6],
                                                  bool& ok) {
    using NodeKdTreeLocal::Coordinate;
    // Once an allocation has failed, the pending recursive calls return here without building
    // more. The partial tree still comes back, and the caller has to free it.
    if (count == 0 || !ok) {
        return nullptr;
    }
    const uint32_t axis = depth % 3;
    CTreeNode* node = new CTreeNode;
    if (!node) {
        ok = false;
        return nullptr;
    }
    for (int i = 0; i < 6; ++i) {
        node->box[i] = box[i];
    }
    node->left = nullptr;
    node->right = nullptr;
    if (count == 1) {
        node->item = items[0];
        node->split = Coordinate(items[0], axis);
        return node;
    }
    // Sorting in place lets both halves be passed on as plain ranges of the same array, with no
    // copies.
    HeapSortAscending(items, items + count, [axis](const CPathNode* a, const CPathNode* b) {
        const float ca = Coordinate(a, axis);
        const float cb = Coordinate(b, axis);
        return ca < cb ? -1 : (ca > cb ? 1 : 0);
    });
    // Median splits keep the depth near log2(count), so recursion here stays shallow.
    const uint32_t median = count / 2;
    // With 5 items the median is index 2: items 0 and 1 go left, 3 and 4 go right. With 2 items
    // the median is 1, so the right side is empty and becomes null.
    node->item = items[median];
    node->split = Coordinate(items[median], axis);
    float childBox[6];
    NodeKdTreeLocal::ChildBox(box, axis, node->split, false, childBox);
    node->left = BuildSubtree(items, median, depth + 1, childBox, ok);
    NodeKdTreeLocal::ChildBox(box, axis, node->split, true, childBox);
    node->right = BuildSubtree(items + median + 1, count - median - 1, depth + 1, childBox, ok);
    return node;
}

bool CNodeKdTree::Build(CPathNode* const* items, uint32_t count) {
    FreeSubtree(root);
    root = nullptr;
    if (count == 0) {
        return true;
    }
    if (!scratch.Resize(count)) {
        return false;
    }
    // The build reorders its input, so it works on this copy and leaves the caller's array as it
    // was.
    for (uint32_t i = 0; i < count; ++i) {
        scratch[i] = items[i];
    }
    static constexpr float kBox[6] = {-10000.0f, -10000.0f, -10000.0f, 10000.0f, 10000.0f, 10000.0f};
    bool ok = true;
    root = BuildSubtree(scratch.Data(), count, 0, kBox, ok);
    scratch.Resize(0);
    if (!ok) {
        FreeSubtree(root);
        root = nullptr;
    }
    return ok;
}

bool CNodeKdTree::Insert(CPathNode* item) {
    using NodeKdTreeLocal::Coordinate;
    CTreeNode* leaf = new CTreeNode;
    if (!leaf) {
        return false;
    }
    leaf->left = nullptr;
    leaf->right = nullptr;
    leaf->item = item;
    if (!root) {
        static constexpr float kBox[6] = {-10000.0f, -10000.0f, -10000.0f, 10000.0f, 10000.0f, 10000.0f};
        for (int i = 0; i < 6; ++i) {
            leaf->box[i] = kBox[i];
        }
        leaf->split = Coordinate(item, 0);
        root = leaf;
        return true;
    }
    CTreeNode* node = root;
    for (uint32_t depth = 0;; ++depth) {
        const uint32_t axis = depth % 3;
        // The strict comparison sends an equal coordinate left: with a split of 4, an item at 4
        // goes left. Remove relies on the same rule.
        const bool right = node->split < Coordinate(item, axis);
        CTreeNode*& child = right ? node->right : node->left;
        if (child) {
            node = child;
            continue;
        }
        NodeKdTreeLocal::ChildBox(node->box, axis, node->split, right, leaf->box);
        // The leaf sits one level below its parent, so its split lies on the next axis of the
        // cycle.
        leaf->split = Coordinate(item, (depth + 1) % 3);
        child = leaf;
        return true;
    }
}

void CNodeKdTree::Remove(CPathNode* item) {
    using NodeKdTreeLocal::Coordinate;
    if (!root) {
        return;
    }
    TDynArray<CPathNode*> gathered;
    // The descent below compares a child's item while holding the link to that child. The root has
    // no parent link, so it is handled separately.
    if (root->item == item) {
        GatherItems(root->left, gathered);
        GatherItems(root->right, gathered);
        FreeSubtree(root);
        root = nullptr;
        static constexpr float kRootBox[6] = {-1000.0f, -1000.0f, -1000.0f, 1000.0f, 1000.0f, 1000.0f};
        bool ok = true;
        root = BuildSubtree(gathered.Data(), gathered.Count(), 0, kRootBox, ok);
        return;
    }
    CTreeNode* node = root;
    for (uint32_t depth = 0;; ++depth) {
        const uint32_t axis = depth % 3;
        const float c = Coordinate(item, axis);
        bool left;
        // Equal coordinates may lie on either side after a median split, so the left subtree is
        // searched in full before the descent commits to a side. The descent uses the item's
        // current position; a node moved while in the tree may be looked for down the wrong
        // branch.
        if (c == node->split) {
            left = node->left && Contains(node->left, item);
        } else {
            left = c < node->split;
        }
        CTreeNode*& child = left ? node->left : node->right;
        if (!child) {
            return;
        }
        if (child->item == item) {
            GatherItems(child->left, gathered);
            GatherItems(child->right, gathered);
            float box[6];
            // The box is copied out because freeing the child destroys it, and the rebuilt subtree
            // has to fill the same region.
            for (int i = 0; i < 6; ++i) {
                box[i] = child->box[i];
            }
            FreeSubtree(child);
            bool ok = true;
            // `child` refers to the parent's own link, so this assignment attaches the new
            // subtree. Removing a leaf gathers nothing and leaves the link null.
            child = BuildSubtree(gathered.Data(), gathered.Count(), depth + 1, box, ok);
            return;
        }
        node = child;
    }
}

bool CNodeKdTree::Contains(const CTreeNode* subtree, const CPathNode* item) {
    bool found = false;
    NodeKdTreeLocal::WalkSubtree(subtree, [&](const CTreeNode* node) {
        found = node->item == item;
        return !found;
    });
    return found;
}

bool CNodeKdTree::GatherItems(const CTreeNode* subtree, TDynArray<CPathNode*>& out) {
    bool added = true;
    const bool walked = NodeKdTreeLocal::WalkSubtree(subtree, [&](const CTreeNode* node) {
        added = out.Add(node->item);
        return added;
    });
    // A failed append stops the walk early, which the walk reports as true, so both flags are
    // needed.
    return walked && added;
}

bool CNodeKdTree::CollectNodesInBox(const CTreeNode* subtree, const float box[6], TDynArray<CPathNode*>& out) {
    if (!subtree) {
        return true;
    }
    // Depth rides along with each tree node, since the split axis follows it.
    TDynArray<std::pair<const CTreeNode*, uint32_t>> pending;
    // Depth counting starts at 0, so the subtree passed in must split on x at its top, as the root
    // does.
    if (!pending.Add({subtree, 0})) {
        return false;
    }
    while (pending.Count() > 0) {
        const auto [node, depth] = pending[pending.Count() - 1];
        pending.Resize(pending.Count() - 1);
        const float* p = &node->item->position.x;
        if (p[0] >= box[0] && p[0] <= box[3] && p[1] >= box[1] && p[1] <= box[4] && p[2] >= box[2] && p[2] <= box[5] &&
            !out.Add(node->item)) {
            return false;
        }
        const uint32_t axis = depth % 3;
        // Built trees may hold equal coordinates on either side of a split. The lower side is pushed last so
        // it is collected first: callers take the first few nodes in collection order.
        if (node->right && box[axis + 3] >= node->split && !pending.Add({node->right, depth + 1})) {
            return false;
        }
        if (node->left && box[axis] <= node->split && !pending.Add({node->left, depth + 1})) {
            return false;
        }
    }
    return true;
}

void CNodeKdTree::FreeSubtree(CTreeNode* subtree) {
    // Rotates left children up until the node has none, then frees it: no stack and no recursion.
    while (subtree) {
        if (subtree->left) {
            // For node 4 with left child 2, whose right child is 3: 2 moves up, 4 becomes its
            // right child and 3 becomes the left child of 4. The nodes are then freed in the order
            // 2, 3, 4.
            CTreeNode* left = subtree->left;
            subtree->left = left->right;
            left->right = subtree;
            subtree = left;
        } else {
            CTreeNode* next = subtree->right;
            delete subtree;
            subtree = next;
        }
    }
}

void CNodeKdTree::Destroy() {
    FreeSubtree(root);
    // Clearing the root lets the destructor run after an explicit Destroy without freeing the tree
    // twice.
    root = nullptr;
    ReleaseArray(scratch);
}

}  // namespace PathLib
