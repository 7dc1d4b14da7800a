// The collision path of compound shapes: every child met on its own, list children only when enabled and
// when the filter lets the child's information meet the other side.
#include "platform/physkit/PhysKitLocal.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include <new>

#include "platform/physkit/PhysKitFilter.h"

namespace physkit {

namespace PhysKitListCollisionLocal {

// Collides a compound shape with another object by giving each child its own algorithm from the
// dispatcher. Each processing pass filters the children, drops those whose boxes miss the other
// side, and runs the rest against the shared result. Child algorithms are kept between passes in a
// slot per child index, and are freed when the child stops meeting. RegisterListCollision installs
// two creators, one for the compound as first body and one for it as second, and the swapped flag
// tells the algorithm which side to take apart.
class ListAlgorithm : public btActivatingCollisionAlgorithm {
public:
    ListAlgorithm(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                  const btCollisionObjectWrapper* body1, bool swapped, World* world)
        : btActivatingCollisionAlgorithm(info, body0, body1), m_swapped(swapped), m_world(world) {}

    ~ListAlgorithm() override { FreeChildren(); }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override {
        const btCollisionObjectWrapper* compoundWrap = m_swapped ? body1 : body0;
        const btCollisionObjectWrapper* otherWrap = m_swapped ? body0 : body1;
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(compoundWrap->getCollisionShape());
        const int count = compound->getNumChildShapes();
        // The slots go by child index, so a changed child count makes them all stale and they are
        // rebuilt from nothing.
        if (m_children.size() != count) {
            FreeChildren();
            m_children.resize(count, nullptr);
        }
        const Shape* list = KitShapeOf(compound);
        const bool filtered = list && list->GetType() == SHAPE_LIST;
        // Read anew on each pass, so a replaced filter takes effect at the next one. The world is
        // used without a check and must outlive the algorithm.
        const CollisionFilter* filter = m_world->GetCollisionFilter();
        const uint32_t otherInfo = FilterInfoOfWrapper(otherWrap);
        btVector3 otherMin, otherMax;
        otherWrap->getCollisionShape()->getAabb(otherWrap->getWorldTransform(), otherMin, otherMax);
        for (int i = 0; i < count; ++i) {
            const btCollisionShape* childShape = compound->getChildShape(i);
            const btTransform childFrame = compoundWrap->getWorldTransform() * compound->getChildTransform(i);
            // Compounds that are not lists skip the filter rules altogether. For a list, a
            // disabled child never meets, and with no filter set every enabled child passes on to
            // the box test.
            bool meet = !filtered || (list->IsChildEnabled(i) &&
                                      (!filter || filter->IsCollisionEnabled(list->GetChildFilterInfo(i), otherInfo)));
            if (meet) {
                btVector3 childMin, childMax;
                childShape->getAabb(childFrame, childMin, childMax);
                meet = TestAabbAgainstAabb2(childMin, childMax, otherMin, otherMax);
            }
            if (!meet) {
                // Freeing the algorithm also lets go of the contacts it owned, so a disabled,
                // filtered or distant child leaves none behind.
                FreeChild(i);
                continue;
            }
            btCollisionObjectWrapper childWrap(compoundWrap, childShape, compoundWrap->getCollisionObject(), childFrame,
                                               -1, i);
            // The child takes the compound's place in the pair, so the two sides keep the order in
            // which the result holds them.
            const btCollisionObjectWrapper* first = m_swapped ? otherWrap : &childWrap;
            const btCollisionObjectWrapper* second = m_swapped ? &childWrap : otherWrap;
            if (!m_children[i]) {
                // Children meet by contact points, for the simulation and for queries: the query sees
                // what the simulation would.
                m_children[i] = m_dispatcher->findAlgorithm(first, second, nullptr, BT_CONTACT_POINT_ALGORITHMS);
            }
            if (m_swapped) {
                // The result must name the child while its contacts are added, and the index i
                // marks which child they came from. The old wrapper is put back because childWrap
                // lives on the stack and is gone after this pass of the loop.
                const btCollisionObjectWrapper* saved = result->getBody1Wrap();
                result->setBody1Wrap(&childWrap);
                result->setShapeIdentifiersB(-1, i);
                m_children[i]->processCollision(first, second, dispatchInfo, result);
                result->setBody1Wrap(saved);
            } else {
                const btCollisionObjectWrapper* saved = result->getBody0Wrap();
                result->setBody0Wrap(&childWrap);
                result->setShapeIdentifiersA(-1, i);
                m_children[i]->processCollision(first, second, dispatchInfo, result);
                result->setBody0Wrap(saved);
            }
        }
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        // A fraction of 1 reports no impact within the step, so compounds do not shorten the
        // motion.
        return 1.0f;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override {
        for (int i = 0; i < m_children.size(); ++i) {
            if (m_children[i]) {
                // This algorithm makes no manifold of its own; the contacts all sit with the
                // children.
                m_children[i]->getAllContactManifolds(manifolds);
            }
        }
    }

    struct CreateFunc : public btCollisionAlgorithmCreateFunc {
        explicit CreateFunc(World* owner) : world(owner) {}
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override {
            // The memory comes from the dispatcher and the object is built in place, so it must go
            // back the same way: destructor first, then freeCollisionAlgorithm, as FreeChild does
            // for the children.
            void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(ListAlgorithm));
            return new (memory) ListAlgorithm(info, body0, body1, m_swapped, world);
        }
        World* world;
    };

private:
    void FreeChild(int i) {
        if (m_children[i]) {
            m_children[i]->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(m_children[i]);
            // Emptying the slot lets a later pass create the algorithm again and keeps a second
            // call from freeing it twice.
            m_children[i] = nullptr;
        }
    }
    void FreeChildren() {
        for (int i = 0; i < m_children.size(); ++i) {
            FreeChild(i);
        }
    }

    // One slot per child of the compound, null while that child does not meet the other side.
    btAlignedObjectArray<btCollisionAlgorithm*> m_children;
    bool m_swapped;
    World* m_world;
};

}  // namespace PhysKitListCollisionLocal

// Needs native.dispatcher to be set already. The creators keep the world pointer and hand it to
// each algorithm they build.
void RegisterListCollision(World::Native& native, World* world) {
    using PhysKitListCollisionLocal::ListAlgorithm;
    native.listCreate = new ListAlgorithm::CreateFunc(world);
    native.listSwappedCreate = new ListAlgorithm::CreateFunc(world);
    native.listSwappedCreate->m_swapped = true;
    btCollisionDispatcher* dispatcher = native.dispatcher;
    for (int other = 0; other < MAX_BROADPHASE_COLLISION_TYPES; ++other) {
        // Contacts of the simulation and closest-point queries alike.
        dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, other, native.listCreate);
        dispatcher->registerClosestPointsCreateFunc(COMPOUND_SHAPE_PROXYTYPE, other, native.listCreate);
        // Two compounds use the plain form, which takes the first apart; a convex child against
        // the second compound then finds the swapped form through the dispatcher. Registering the
        // swapped form here as well would overwrite the plain one.
        if (other != COMPOUND_SHAPE_PROXYTYPE) {
            dispatcher->registerCollisionCreateFunc(other, COMPOUND_SHAPE_PROXYTYPE, native.listSwappedCreate);
            dispatcher->registerClosestPointsCreateFunc(other, COMPOUND_SHAPE_PROXYTYPE, native.listSwappedCreate);
        }
    }
}

}  // namespace physkit
