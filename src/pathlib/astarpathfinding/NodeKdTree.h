// PathLib::CNodeKdTree: the three-dimensional tree over the positions of a graph's nodes.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

// Every tree node holds one graph node. The split axis cycles x, y, z with the depth; an item goes left when
// its coordinate on the axis is at most the split. Built trees (median splits, root box +-10000) may also hold
// equal coordinates on the right, so a removal that meets an equal coordinate looks left first. Removing a
// tree node rebuilds the subtree below it; removing the root's item rebuilds the whole tree in +-1000.
// Walks of the tree use no recursion deeper than the built part, so trees grown by many inserts stay safe.

namespace PathLib {

struct CPathNode;
class CNavMesh;
class CPathfindData;

// A filter of the random-point queries: whether a node position may be the answer.
class CNodeAcceptor {
public:
    virtual ~CNodeAcceptor() = default;
    virtual bool Accept(const Vec3* position) = 0;
};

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

    // --- Searches ---
    // The nearest searches start with `best` null and `bestSquared` at their limit (a squared radius or
    // FLT_MAX); an item replaces the best only when strictly nearer and its search's conditions hold, so ties
    // keep the earlier find. A subtree is skipped when its split plane lies farther than the best so far.

    struct CHiddenQuery {
        CNavMesh* mesh = nullptr;
        int16_t component = 0;
        Vec3 centre{0.0f, 0.0f, 0.0f};
        Vec3 mirror{0.0f, 0.0f, 0.0f};  // 2 x centre - the reference point
        float inner = 0.0f;             // squared distances
        float outer = 0.0f;
        uint32_t count = 0;
        uint32_t capacity = 0;  // entries of `nodes`; matches past it are dropped
        CPathNode** nodes = nullptr;
    };
    struct CReachQuery {
        CNavMesh* mesh = nullptr;
        int16_t component = 0;
        const Vec3* origin = nullptr;
        float reach = 0.0f;
        float near = 0.0f;  // squared distance accepted without a walk test
        const CPathfindData* agent = nullptr;
    };
    struct CRangeQuery {
        float centreX = 0.0f;
        float centreY = 0.0f;
        float range = 0.0f;  // squared, in x-y
        int16_t component = 0;
        CNodeAcceptor* acceptor = nullptr;
    };
    struct CWalkQuery {
        CNavMesh* mesh = nullptr;
        const Vec3* origin = nullptr;
        uint32_t requiredFlags = 0;
        uint32_t forbiddenFlags = 0;
        uint32_t walkFlags = 0;
        float radius = 0.0f;
        int16_t component = 0;
    };

    static void FindNearest(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared);
    static void FindNearestInComponent(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                       int16_t component);
    static void FindNearestInRange(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                   const CRangeQuery& query);
    static void FindNearestInRangeWithAcceptor(const CTreeNode* root, const Vec3& point, CPathNode*& best,
                                               float& bestSquared, const CRangeQuery& query);
    static void FindNearestWalkable(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                    const CWalkQuery& query);
    static void FindNearestWalkableInComponent(const CTreeNode* root, const Vec3& point, CPathNode*& best,
                                               float& bestSquared, const CWalkQuery& query);
    static void FindNearestReaching(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                    const CReachQuery& query);
    // Appends the nodes inside the box (min x, y, z, max x, y, z) that are in the record's component, between
    // its inner and outer distances from the centre, nearer the centre than the mirror point, and without a
    // walkable line to the centre.
    static void CollectHiddenNodes(const CTreeNode* root, const float box[6], CHiddenQuery& query);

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
