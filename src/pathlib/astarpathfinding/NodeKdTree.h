// PathLib::CNodeKdTree: the three-dimensional tree over the positions of a graph's nodes.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "pathlib/PathMemory.h"

// Every tree node holds one graph node. The split axis cycles x, y, z with the depth; an item goes left when
// its coordinate on the axis is at most the split. Built trees (median splits, root box +-10000) may also hold
// equal coordinates on the right, so a removal that meets an equal coordinate looks left first. Removing a
// tree node rebuilds the subtree below it; removing the root's item rebuilds the whole tree in +-1000.
// Walks of the tree use no recursion deeper than the built part, so trees grown by many inserts stay safe.

namespace PathLib {

struct CPathNode;

class CNodeKdTree {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    struct CTreeNode {
        IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)
        float split;
        float box[6];  // min x, y, z, max x, y, z
        CTreeNode* left;
        CTreeNode* right;
        CPathNode* item;
    };

    CNodeKdTree() = default;
    ~CNodeKdTree() { Destroy(); }
    CNodeKdTree(const CNodeKdTree&) = delete;
    CNodeKdTree& operator=(const CNodeKdTree&) = delete;

    // Replaces the tree by one over the items (in the root box +-10000); an empty list gives a null root.
    // False when memory ran out (the tree is then empty).
    bool Build(CPathNode* const* items, uint32_t count);
    // Adds one item; an empty tree makes it the root. False when memory ran out.
    bool Insert(CPathNode* item);
    // Takes one item out; nothing happens when the tree does not hold it.
    void Remove(CPathNode* item);
    // Searches the whole subtree for the item.
    static bool Contains(const CTreeNode* subtree, const CPathNode* item);
    // Appends every item inside the box (closed on all three axes; min x, y, z, max x, y, z). False when
    // memory ran out.
    static bool CollectNodesInBox(const CTreeNode* subtree, const float box[6], TDynArray<CPathNode*>& out);
    // Frees every tree node and the scratch array.
    void Destroy();

    CTreeNode* root = nullptr;
    TDynArray<CPathNode*> scratch;

private:
    // Builds a subtree of the items (sorted in place) at the depth, in the box; null for no items.
    static CTreeNode* BuildSubtree(CPathNode** items, uint32_t count, uint32_t depth, const float box[6], bool& ok);
    // Appends the items of a subtree; false when memory ran out.
    static bool GatherItems(const CTreeNode* subtree, TDynArray<CPathNode*>& out);
    static void FreeSubtree(CTreeNode* subtree);
};

}  // namespace PathLib
