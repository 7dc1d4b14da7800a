// physkit ray casts: the broad phase finds candidate bodies, then each body's shape tree is walked by the
// kit itself, so disabled and filtered list children are never met and every hit knows its key path.
#include "platform/physkit/PhysKitLocal.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/physkit/PhysKitFilter.h"

namespace physkit {
namespace PhysKitRayLocal {

// The broad phase's candidates with where the ray enters each one's box: nearer candidates are walked first, so
// that a closest-hit ray skips the leaves behind its best hit.
struct Candidate {
    const btCollisionObject* object;
    btScalar entry;  // along the ray, in length units
    int order;       // the broad phase's own order, which decides exact ties
};

struct CandidateCollector : public btBroadphaseRayCallback {
    bool process(const btBroadphaseProxy* proxy) override {
        btScalar entry = 0;
        btVector3 bounds[2] = {proxy->m_aabbMin, proxy->m_aabbMax};
        if (!btRayAabb2(from, m_rayDirectionInverse, m_signs, bounds, entry, 0, m_lambda_max)) {
            entry = 0;
        }
        objects->push_back({static_cast<const btCollisionObject*>(proxy->m_clientObject), entry, int(objects->size())});
        return true;
    }
    btVector3 from;
    std::vector<Candidate>* objects = nullptr;
};

// A leaf whose box, grown by this much, the ray misses or enters behind the best hit cannot give a hit that
// counts: the casts' own tolerance is far smaller.
constexpr btScalar kLeafBoxSlack = 0.01f;

struct LeafHit {
    btScalar fraction;
    btVector3 normal;
    int part;
    int triangle;
};

// The lists a cast fills and throws away, kept per thread between casts: the characters, the feet and the
// particles cast rays every frame, and each cast made and freed these anew. A cast started from inside another
// (a filter that casts) takes lists of its own.
struct RayScratch {
    std::vector<Candidate> candidates;
    std::vector<int> keys[kMaxShapeKeyDepth];  // one list per shape depth: a list's walk recurses into its children
    std::vector<LeafHit> leafHits;
    bool busy = false;
};

class ScratchLease {
public:
    ScratchLease() {
        static thread_local RayScratch shared;
        if (!shared.busy) {
            m_scratch = &shared;
        } else {
            m_own = std::make_unique<RayScratch>();
            m_scratch = m_own.get();
        }
        m_scratch->busy = true;
    }
    ~ScratchLease() { m_scratch->busy = false; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    RayScratch& Get() { return *m_scratch; }

private:
    RayScratch* m_scratch = nullptr;
    std::unique_ptr<RayScratch> m_own;
};

// Receives the library's hits on one leaf shape.
struct LeafCallback : public btCollisionWorld::RayResultCallback {
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        LeafHit hit;
        hit.fraction = result.m_hitFraction;
        hit.normal = normalInWorldSpace ? result.m_hitNormalLocal : leafFrame.getBasis() * result.m_hitNormalLocal;
        hit.part = result.m_localShapeInfo ? result.m_localShapeInfo->m_shapePart : -1;
        hit.triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        hits->push_back(hit);
        if (!collectAll) {
            m_closestHitFraction = result.m_hitFraction;
        }
        return m_closestHitFraction;
    }
    btTransform leafFrame;
    bool collectAll = false;
    std::vector<LeafHit>* hits = nullptr;
};

struct RayWalk {
    const RayInput* input;
    const CollisionFilter* filter;
    bool collectAll;
    btTransform from;
    btTransform to;
    const btCollisionObject* object = nullptr;
    Body* body = nullptr;
    Phantom* phantom = nullptr;
    int32_t path[kMaxShapeKeyDepth];
    bool copyNext[kMaxShapeKeyDepth];
    RayHit closest;
    int order = 0;         // the broad-phase order of the body being walked
    int closestOrder = 0;  // and of the closest hit's body
    std::vector<RayHit>* all = nullptr;
    RayScratch* scratch = nullptr;

    void Record(const LeafHit& leaf, const Shape* leafShape, int depth) {
        RayHit hit;
        hit.phantom = phantom;
        hit.shape = const_cast<Shape*>(leafShape);
        hit.fraction = float(leaf.fraction);
        btVector3 normal = leaf.normal;
        if (normal.length2() > 0) {
            normal.normalize();
        }
        hit.normal = FromBt(normal);
        hit.body = body;
        for (int d = 0; d < depth && d < kMaxShapeKeyDepth; ++d) {
            hit.shapeKeys[d] = path[d];
        }
        if (leaf.triangle >= 0 && depth < kMaxShapeKeyDepth) {
            hit.shapeKeys[depth] = int32_t((uint32_t(leaf.part < 0 ? 0 : leaf.part) << 16) | uint32_t(leaf.triangle));
        }
        // A tree or transform level carries the key of the level below it.
        for (int d = (depth < kMaxShapeKeyDepth ? depth : kMaxShapeKeyDepth) - 1; d >= 0; --d) {
            if (copyNext[d]) {
                hit.shapeKeys[d] = d + 1 < kMaxShapeKeyDepth ? hit.shapeKeys[d + 1] : kInvalidShapeKey;
            }
        }
        if (collectAll) {
            all->push_back(hit);
        } else if (!closest.HasHit() || hit.fraction < closest.fraction ||
                   (hit.fraction == closest.fraction && order < closestOrder)) {
            // Bodies are walked nearest first; an exact tie goes to the body the broad phase gave first.
            closest = hit;
            closestOrder = order;
        }
    }

    void WalkChild(const Shape* list, int key, const btTransform& frame, int depth) {
        if (!list->IsChildEnabled(key) || (input->enableShapeCollectionFilter && filter &&
                                           !filter->IsRayShapeChildEnabled(input->filterInfo, *list, key))) {
            return;
        }
        path[depth] = key;
        Walk(list->GetChild(key), frame, depth + 1);
    }

    // The keys of the leaves whose boxes, grown as a leaf's own test grows them, the ray crosses.
    static void CrossedLeaves(const btDbvtNode* node, const btVector3& from, const btVector3& to,
                              std::vector<int>& keys) {
        if (!node) {
            return;
        }
        const btVector3 slack(kLeafBoxSlack, kLeafBoxSlack, kLeafBoxSlack);
        btScalar entry = 1;
        btVector3 entryNormal;
        if (!btRayAabb(from, to, node->volume.Mins() - slack, node->volume.Maxs() + slack, entry, entryNormal)) {
            return;
        }
        if (node->isleaf()) {
            keys.push_back(node->dataAsInt);
            return;
        }
        CrossedLeaves(node->childs[0], from, to, keys);
        CrossedLeaves(node->childs[1], from, to, keys);
    }

    void Walk(const Shape* shape, const btTransform& frame, int depth) {
        if (depth >= kMaxShapeKeyDepth) {
            return;
        }
        path[depth] = kInvalidShapeKey;
        copyNext[depth] = false;
        switch (shape->GetType()) {
            case SHAPE_LIST: {
                const btDbvt* tree = shape->GetNative()->childTree;
                if (!tree) {
                    for (int key = 0; key < shape->GetChildCount(); ++key) {
                        WalkChild(shape, key, frame, depth);
                    }
                } else {
                    // Only the children whose boxes the ray crosses, in key order as the plain walk meets them.
                    std::vector<int>& keys = scratch->keys[depth];
                    keys.clear();
                    const btTransform toLocal = frame.inverse();
                    CrossedLeaves(tree->m_root, toLocal * from.getOrigin(), toLocal * to.getOrigin(), keys);
                    std::sort(keys.begin(), keys.end());
                    for (const int key : keys) {
                        WalkChild(shape, key, frame, depth);
                    }
                }
                path[depth] = kInvalidShapeKey;
                break;
            }
            case SHAPE_TREE:
                copyNext[depth] = true;
                Walk(shape->GetContainedShape(), frame, depth + 1);
                copyNext[depth] = false;
                break;
            case SHAPE_TRANSFORM:
                copyNext[depth] = true;
                Walk(shape->GetContainedShape(), frame * ToBt(shape->GetChildTransform()), depth + 1);
                copyNext[depth] = false;
                break;
            default: {
                const btCollisionShape* native = shape->GetNative()->shape;
                btVector3 low, high;
                native->getAabb(frame, low, high);
                const btVector3 slack(kLeafBoxSlack, kLeafBoxSlack, kLeafBoxSlack);
                btScalar entry = 1;
                btVector3 entryNormal;
                if (!btRayAabb(from.getOrigin(), to.getOrigin(), low - slack, high + slack, entry, entryNormal)) {
                    break;
                }
                if (!collectAll && closest.HasHit() && entry > closest.fraction) {
                    break;
                }
                LeafCallback leaf;
                leaf.leafFrame = frame;
                leaf.collectAll = collectAll;
                std::vector<LeafHit>& leafHits = scratch->leafHits;
                leafHits.clear();
                leaf.hits = &leafHits;
                // The GJK cast is exact on curved convex shapes where the sub-simplex cast is off by millimetres.
                leaf.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
                if (!collectAll && closest.HasHit()) {
                    // A hit level with the best one still counts when this body came first from the broad phase.
                    leaf.m_closestHitFraction =
                        order < closestOrder ? std::nextafter(closest.fraction, 2.0f) : closest.fraction;
                }
                btCollisionObjectWrapper wrap(nullptr, shape->GetNative()->shape, object, frame, -1, -1);
                btCollisionWorld::rayTestSingleInternal(from, to, &wrap, leaf);
                for (const LeafHit& hit : leafHits) {
                    Record(hit, shape, depth);
                }
                break;
            }
        }
    }
};

bool CastRayInto(const World& world, const RayInput& input, RayWalk& walk) {
    const btVector3 from = ToBt(input.from);
    const btVector3 to = ToBt(input.to);
    walk.input = &input;
    walk.filter = world.GetCollisionFilter();
    walk.from = btTransform(btQuaternion::getIdentity(), from);
    walk.to = btTransform(btQuaternion::getIdentity(), to);
    ScratchLease lease;
    walk.scratch = &lease.Get();
    CandidateCollector candidates;
    candidates.objects = &walk.scratch->candidates;
    candidates.objects->clear();
    btVector3 direction = to - from;
    if (direction.length2() <= SIMD_EPSILON) {
        return false;
    }
    direction.normalize();
    for (int i = 0; i < 3; ++i) {
        candidates.m_rayDirectionInverse[i] = direction[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / direction[i];
    }
    candidates.m_signs[0] = candidates.m_rayDirectionInverse[0] < 0;
    candidates.m_signs[1] = candidates.m_rayDirectionInverse[1] < 0;
    candidates.m_signs[2] = candidates.m_rayDirectionInverse[2] < 0;
    candidates.m_lambda_max = direction.dot(to - from);
    candidates.from = from;
    world.GetNative()->broadphase->rayTest(from, to, candidates);
    if (!walk.collectAll) {
        // Nearest entry first, ties in the broad phase's order: the order is unique, so this is the stable order
        // without the stable sort's buffer.
        std::sort(candidates.objects->begin(), candidates.objects->end(), [](const Candidate& a, const Candidate& b) {
            return a.entry < b.entry || (a.entry == b.entry && a.order < b.order);
        });
    }
    for (const Candidate& candidate : *candidates.objects) {
        const btCollisionObject* object = candidate.object;
        Body* body = KitBodyOf(object);
        Phantom* phantom = KitPhantomOf(object);
        if (!body && !phantom) {
            continue;
        }
        if (walk.filter && !walk.filter->IsRayCollidableEnabled(input.filterInfo, FilterInfoOfObject(object))) {
            continue;
        }
        walk.object = object;
        walk.order = candidate.order;
        walk.body = body;
        walk.phantom = phantom;
        if (body) {
            walk.Walk(body->GetShape(), ToBt(body->GetTransform()), 0);
        } else {
            walk.Walk(phantom->GetShape(), object->getWorldTransform(), 0);
        }
    }
    return true;
}

}  // namespace PhysKitRayLocal

bool World::CastRay(const RayInput& input, RayHit& out) const {
    PhysKitRayLocal::RayWalk walk;
    walk.collectAll = false;
    PhysKitRayLocal::CastRayInto(*this, input, walk);
    out = walk.closest;
    return out.HasHit();
}

void World::CastRayAll(const RayInput& input, std::vector<RayHit>& out) const {
    out.clear();
    PhysKitRayLocal::RayWalk walk;
    walk.collectAll = true;
    walk.all = &out;
    PhysKitRayLocal::CastRayInto(*this, input, walk);
}

}  // namespace physkit
