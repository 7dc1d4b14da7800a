// PathLib::CNodeKdTree: the nearest-node searches and the collection of hidden nodes.
#include <cmath>

#include "pathlib/PathfindData.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

namespace NodeKdTreeQueriesLocal {

using CTreeNode = CNodeKdTree::CTreeNode;

// Searches the position tree for the nearest item that meets a condition, and collects items near
// a centre that have no walkable line to it. The nearest searches share one template and differ
// just in the predicate they pass; `best` and `bestSquared` carry the state, so the caller's
// starting `bestSquared` limits the search radius. The hidden-node collection instead compares the
// boxes stored in the tree nodes with a query box and writes matches to the caller's array. Both
// run on explicit stacks, and if a stack cannot grow they return with what was found so far.
float Axis(const Vec3& v, uint32_t axis) { return (&v.x)[axis]; }

float DistanceSquared(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The skeleton every nearest search shares, at a tree node on axis a (x at the root, cycling with depth):
// the near side first, then the prune against the best so far, then the item, then the far side without a
// second prune. `accept` is asked only for items strictly nearer than the best. An explicit stack keeps
// trees grown deep by inserts safe.
template <class Accept>
void SearchNearest(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared, Accept&& accept) {
    // A frame is met twice: first to send the search down the near side, then, once that side is
    // finished, to handle the item and the far side.
    struct Frame {
        const CTreeNode* node;
        uint32_t axis;
        bool nearDone;
    };
    TDynArray<Frame> stack;
    if (!root || !stack.Add({root, 0, false})) return;
    while (stack.Count() > 0) {
        Frame& top = stack[stack.Count() - 1];
        const CTreeNode* node = top.node;
        const uint32_t axis = top.axis;
        const uint32_t next = (axis + 1) % 3;
        const float coordinate = Axis(point, axis);
        const CTreeNode* nearChild = coordinate > node->split ? node->right : node->left;
        const CTreeNode* farChild = coordinate > node->split ? node->left : node->right;
        if (!top.nearDone) {
            // The mark is set before the push, since growing the stack may move its storage and
            // leave `top` dangling. For the same reason the fields used later were copied out
            // above.
            top.nearDone = true;
            if (nearChild && !stack.Add({nearChild, next, false})) return;
            continue;
        }
        stack.Resize(stack.Count() - 1);
        const float planeDistance = coordinate - node->split;
        // The item lies on its own split plane, so it is at least as far away as the plane, and
        // one test rules out both it and the far side. With the point at 3, the split at 10 and a
        // best of 25, the plane's 49 exceeds 25 and both are skipped.
        if (planeDistance * planeDistance > bestSquared) continue;
        const float e = DistanceSquared(node->item->position, point);
        // Testing the distance first keeps the predicate, which may run a walk test, away from
        // items that could not win anyway.
        if (e < bestSquared && accept(node->item, e)) {
            best = node->item;
            bestSquared = e;
        }
        if (farChild && !stack.Add({farChild, next, false})) return;
    }
}

bool FlagsPass(const CPathNode* node, const CNodeKdTree::CWalkQuery& query) {
    // No forbidden bit may be set and the required bits must all be present. With required 6,
    // flags 14 pass because 14 & 6 is 6, while flags 2 fail. A required mask of 0 demands nothing.
    return (node->flags & query.forbiddenFlags) == 0 && (node->flags & query.requiredFlags) == query.requiredFlags;
}

bool WalkableFromOrigin(const CPathNode* node, const CNodeKdTree::CWalkQuery& query) {
    return query.mesh && query.origin &&
           query.mesh->IsSegmentWalkable(query.walkFlags, *query.origin, node->position, query.radius);
}

bool BoxesOverlap(const float a[6], const float b[6]) {
    for (int i = 0; i < 3; ++i)
        if (a[i + 3] < b[i] || b[i + 3] < a[i]) return false;
    return true;
}

bool BoxInside(const float inner[6], const float outer[6]) {
    for (int i = 0; i < 3; ++i)
        if (outer[i] > inner[i] || inner[i + 3] > outer[i + 3]) return false;
    return true;
}

bool InsideOnAxes(const Vec3& p, const float box[6], uint32_t skipAxis) {
    for (uint32_t i = 0; i < 3; ++i) {
        // An axis of 3 matches no index, so passing 3 tests all three coordinates.
        if (i == skipAxis) continue;
        const float c = Axis(p, i);
        if (c < box[i] || c > box[i + 3]) return false;
    }
    return true;
}

// The record's tests of one item inside the box; a match past the array's end is dropped.
void TestHidden(CPathNode* item, CNodeKdTree::CHiddenQuery& query) {
    if (item->component != query.component) return;
    const float d = DistanceSquared(item->position, query.centre);
    // Both limits are exclusive and squared, like `d`.
    if (!(query.inner < d && d < query.outer)) return;
    // This keeps the centre's side of the plane halfway between centre and mirror. With the centre
    // at x = 0 and the mirror at x = -10, items with x above -5 remain.
    if (!(DistanceSquared(item->position, query.mirror) > d)) return;
    // The walk test comes after the arithmetic ones, so it runs just for items that passed them. A
    // clear line means the item is not hidden, and without a mesh nothing can match.
    if (!query.mesh || query.mesh->IsSegmentWalkable(0, item->position, query.centre, 0.0f)) return;
    if (query.count >= query.capacity) return;
    query.nodes[query.count++] = item;
}

}  // namespace NodeKdTreeQueriesLocal

void CNodeKdTree::FindNearest(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared) {
    NodeKdTreeQueriesLocal::SearchNearest(root, point, best, bestSquared, [](CPathNode*, float) { return true; });
}

void CNodeKdTree::FindNearestInComponent(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                         int16_t component) {
    NodeKdTreeQueriesLocal::SearchNearest(root, point, best, bestSquared,
                                          [&](CPathNode* item, float) { return item->component == component; });
}

void CNodeKdTree::FindNearestInRange(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                     const CRangeQuery& query) {
    NodeKdTreeQueriesLocal::SearchNearest(root, point, best, bestSquared, [&](CPathNode* item, float) {
        // Two distances are at work: the search ranks items by their 3D distance to `point`, while
        // this limit is a flat circle around the query's own centre. A range of 25 admits an
        // offset of (3, 4), since 25 <= 25.
        const float dx = item->position.x - query.centreX, dy = item->position.y - query.centreY;
        return item->component == query.component && dx * dx + dy * dy <= query.range;
    });
}

void CNodeKdTree::FindNearestInRangeWithAcceptor(const CTreeNode* root, const Vec3& point, CPathNode*& best,
                                                 float& bestSquared, const CRangeQuery& query) {
    NodeKdTreeQueriesLocal::SearchNearest(root, point, best, bestSquared, [&](CPathNode* item, float) {
        const float dx = item->position.x - query.centreX, dy = item->position.y - query.centreY;
        // The acceptor is asked last, after the component and range tests have passed. A null
        // acceptor rejects every item.
        return item->component == query.component && dx * dx + dy * dy <= query.range && query.acceptor &&
               query.acceptor->Accept(&item->position);
    });
}

void CNodeKdTree::FindNearestWalkable(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                      const CWalkQuery& query) {
    using namespace NodeKdTreeQueriesLocal;
    SearchNearest(root, point, best, bestSquared,
                  [&](CPathNode* item, float) { return FlagsPass(item, query) && WalkableFromOrigin(item, query); });
}

void CNodeKdTree::FindNearestWalkableInComponent(const CTreeNode* root, const Vec3& point, CPathNode*& best,
                                                 float& bestSquared, const CWalkQuery& query) {
    using namespace NodeKdTreeQueriesLocal;
    SearchNearest(root, point, best, bestSquared, [&](CPathNode* item, float) {
        return item->component == query.component && FlagsPass(item, query) && WalkableFromOrigin(item, query);
    });
}

void CNodeKdTree::FindNearestReaching(const CTreeNode* root, const Vec3& point, CPathNode*& best, float& bestSquared,
                                      const CReachQuery& query) {
    using namespace NodeKdTreeQueriesLocal;
    SearchNearest(root, point, best, bestSquared, [&](CPathNode* item, float e) {
        if (item->component != query.component) return false;
        // Items this close are accepted with no walk test, so they can match even without a mesh,
        // origin or agent.
        if (e < query.near) return true;
        if (!query.mesh || !query.origin || !query.agent) return false;
        // The walk test runs from the node to the point `reach` away from the origin along the node's direction.
        const float distance = std::sqrt(e);
        // An item exactly at the point would otherwise cause a division by zero below.
        if (distance <= 0.0f) return false;
        const Vec3& o = *query.origin;
        // `distance` is measured from `point` but the direction from the origin, so the offset has
        // length `reach` just when the two coincide. With both at (0, 0, 0), a node at (6, 8, 0)
        // and a reach of 5, k is 0.5 and the segment ends at (3, 4, 0).
        const float k = query.reach / distance;
        const Vec3 r{o.x + (item->position.x - o.x) * k, o.y + (item->position.y - o.y) * k,
                     o.z + (item->position.z - o.z) * k};
        return query.mesh->IsSegmentWalkable(query.agent->meshFlags, item->position, r, query.agent->radius);
    });
}

void CNodeKdTree::CollectHiddenNodes(const CTreeNode* root, const float box[6], CHiddenQuery& query) {
    using namespace NodeKdTreeQueriesLocal;
    struct Frame {
        const CTreeNode* node;
        uint32_t axis;
        bool inside;  // the whole subtree lies in the box
    };
    TDynArray<Frame> stack;
    // The root starts as not inside, so its children's boxes are compared with the query box
    // before the box tests can be dropped.
    if (!root || !stack.Add({root, 0, false})) return;
    while (stack.Count() > 0) {
        const Frame frame = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        const CTreeNode* node = frame.node;
        const uint32_t next = (frame.axis + 1) % 3;
        const CTreeNode* children[2] = {node->left, node->right};
        Frame pushes[2];
        uint32_t pushCount = 0;
        // Below a box that lies wholly in the query box, items skip the position test and go
        // straight to the record's tests.
        if (frame.inside) {
            TestHidden(node->item, query);
            for (const CTreeNode* child : children)
                if (child) pushes[pushCount++] = {child, next, true};
        } else {
            const bool touches[2] = {children[0] && BoxesOverlap(children[0]->box, box),
                                     children[1] && BoxesOverlap(children[1]->box, box)};
            // Between two touching children the item lies inside on the split axis; with a child missing all
            // three axes are tested; otherwise the item is skipped.
            if (touches[0] && touches[1]) {
                // Both children touching means the query box reaches the split plane from either
                // side, so the item's coordinate on that axis, which equals the split, is already
                // known to be in range.
                if (InsideOnAxes(node->item->position, box, frame.axis)) TestHidden(node->item, query);
            } else if (!children[0] || !children[1]) {
                if (InsideOnAxes(node->item->position, box, 3)) TestHidden(node->item, query);
            }
            for (int i = 0; i < 2; ++i)
                if (touches[i]) pushes[pushCount++] = {children[i], next, BoxInside(children[i]->box, box)};
        }
        // Child 0 is visited before child 1: push in reverse.
        for (uint32_t i = pushCount; i-- > 0;)
            if (!stack.Add(pushes[i])) return;
    }
}

}  // namespace PathLib
