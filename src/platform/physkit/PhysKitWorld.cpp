// physkit::World over the library's discrete dynamics world: bodies, filtering, stepping and the border.
#include "platform/physkit/PhysKitLocal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cstring>

#include "platform/physkit/PhysKitFilter.h"

namespace physkit {

// Body pairs: fixed and keyframed bodies never meet each other; other pairs ask the world's filter. Bodies
// join the broad phase with the library's groups (movable ones in the default group with every mask bit,
// fixed and keyframed ones and phantoms in the static group, masking it out), so without a filter the
// library's own group test gives the same answer and this callback is not installed.
class KitOverlapFilter : public btOverlapFilterCallback {
public:
    explicit KitOverlapFilter(World* owner) : world(owner) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        // Fixed and keyframed bodies and phantoms join the broad phase in the library's static group, and a
        // motion change takes a body out and back in: the proxies tell without a read of the objects.
        if ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterGroup & btBroadphaseProxy::StaticFilter) != 0) {
            return false;
        }
        const CollisionFilter* filter = world->GetCollisionFilter();
        if (!filter) {
            return true;
        }
        const btCollisionObject* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
        const btCollisionObject* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
        return filter->IsCollisionEnabled(FilterInfoOfObject(a), FilterInfoOfObject(b));
    }
    World* world;
};

uint32_t FilterInfoOfObject(const btCollisionObject* object) {
    if (const Body* body = KitBodyOf(object)) {
        return body->GetFilterInfo();
    }
    if (const Phantom* phantom = KitPhantomOf(object)) {
        return phantom->GetFilterInfo();
    }
    return 0;
}

uint32_t FilterInfoOfWrapper(const btCollisionObjectWrapper* wrapper) {
    for (const btCollisionObjectWrapper* w = wrapper; w; w = w->m_parent) {
        if (!w->m_parent) {
            return FilterInfoOfObject(w->getCollisionObject());
        }
        const Shape* parent = KitShapeOf(w->m_parent->getCollisionShape());
        if (parent && parent->GetType() == SHAPE_LIST) {
            return parent->GetChildFilterInfo(w->m_index);
        }
    }
    return 0;
}

namespace {

// The border test of one movable body: true when it has left the broad-phase volume.
bool LeavesBorder(Body::Native& native, const btVector3& low, const btVector3& high) {
    // A body where it was at its last test, with the same shape, is inside still: resting piles cost no
    // bounding boxes.
    const btRigidBody* rigid = native.body;
    if (native.insideAtChecked && native.checkedShape == rigid->getCollisionShape() &&
        native.checkedFrame == rigid->getWorldTransform()) {
        return false;
    }
    btVector3 min, max;
    rigid->getAabb(min, max);
    if (!TestAabbAgainstAabb2(min, max, low, high) || min.x() < low.x() || min.y() < low.y() || min.z() < low.z() ||
        max.x() > high.x() || max.y() > high.y() || max.z() > high.z()) {
        native.insideAtChecked = false;
        return true;
    }
    // Only a body at rest is likely to be where it is at the next test: a moving one keeps no frame.
    native.insideAtChecked = !rigid->isActive();
    if (native.insideAtChecked) {
        native.checkedFrame = rigid->getWorldTransform();
        native.checkedShape = rigid->getCollisionShape();
    }
    return false;
}

}  // namespace

namespace PhysKitWorldLocal {

// A body sunk a little into a mesh touches the edges that its triangles share with their neighbours, and the
// library's normal at such an edge leans off the face: a body standing still on a flat floor is pushed sideways.
// The mesh's edge angles (Shape::Native::edgeInfo) give such a contact its face's normal back. The library looks
// for the mesh as the body's own shape; a mesh inside a list is handed over as the shape of a stand-in object.
bool KitContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                     const btCollisionObjectWrapper* wrap1, int part1, int index1) {
    // The convex body comes first in the manifold and the mesh's triangle second.
    const btCollisionObjectWrapper* mesh = wrap1->m_parent;
    if (wrap1->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE || !mesh ||
        mesh->getCollisionShape()->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        return true;
    }
    if (wrap1->getCollisionObject()->getCollisionShape() == mesh->getCollisionShape()) {
        btAdjustInternalEdgeContacts(point, wrap1, wrap0, part1, index1);
        return true;
    }
    // The list's children sit at its origin: the triangle's frame is the body's.
    static thread_local btCollisionObject standIn;
    standIn.setCollisionShape(const_cast<btCollisionShape*>(mesh->getCollisionShape()));
    const btCollisionObjectWrapper triangle(mesh, wrap1->getCollisionShape(), &standIn, wrap1->getWorldTransform(),
                                            part1, index1);
    btAdjustInternalEdgeContacts(point, &triangle, wrap0, part1, index1);
    return true;
}

}  // namespace PhysKitWorldLocal

// Events of the world, queued during the step and handed to the listeners after it.
struct WorldEvents {
    static bool ContactDestroyed(void* data) {
        ContactRecord* record = static_cast<ContactRecord*>(data);
        World::Native* native = record->world->GetNative();
        // The bodies of a point are in its world until their points are gone: with no body of the world
        // listening, neither of them is.
        if (native->bodiesWithContactNeeds > 0) {
            if (BodyContactListener* listener = record->bodyA->GetContactListener()) {
                listener->OnBodyContactRemoved(record->bodyA, record->bodyB);
            }
            if (BodyContactListener* listener = record->bodyB->GetContactListener()) {
                listener->OnBodyContactRemoved(record->bodyB, record->bodyA);
            }
        }
        if (!native->stepUnheard) {
            PendingContactEvent pending;
            pending.added = false;
            pending.event.bodyA = record->bodyA;
            pending.event.bodyB = record->bodyB;
            native->pending.push_back(pending);
        }
        record->nextFree = native->freeRecords;
        native->freeRecords = record;
        return true;
    }

    // Compares each listened phantom's overlapping bodies with the last detection's and reports the changes.
    static void UpdatePhantomOverlaps(World& world) {
        bool anyListener = false;
        for (Phantom* phantom : world.m_phantoms) {
            anyListener = anyListener || phantom->GetListener();
        }
        if (!anyListener) {
            return;
        }
        btDispatcher* dispatcher = world.m_native->dispatcher;
        for (Phantom* phantom : world.m_phantoms) {
            PhantomListener* listener = phantom->GetListener();
            if (!listener) {
                continue;
            }
            const btCollisionObject* self = phantom->GetNative()->object;
            std::vector<Body*> now;
            for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
                const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
                const bool first = manifold->getBody0() == self;
                if (!first && manifold->getBody1() != self) {
                    continue;
                }
                Body* body = KitBodyOf(first ? manifold->getBody1() : manifold->getBody0());
                if (!body) {
                    continue;
                }
                bool touching = false;
                for (int j = 0; j < manifold->getNumContacts() && !touching; ++j) {
                    touching = manifold->getContactPoint(j).getDistance() <= 0.0f;
                }
                if (touching && std::find(now.begin(), now.end(), body) == now.end()) {
                    now.push_back(body);
                }
            }
            std::vector<Body*>& before = phantom->GetNative()->overlapping;
            std::vector<Body*> began;
            for (Body* body : now) {
                if (std::find(before.begin(), before.end(), body) == before.end()) {
                    began.push_back(body);
                }
            }
            std::vector<Body*> ended;
            for (Body* body : before) {
                if (std::find(now.begin(), now.end(), body) == now.end()) {
                    ended.push_back(body);
                }
            }
            before.swap(now);
            for (Body* body : ended) {
                listener->OnPhantomOverlapEnd(phantom, body);
            }
            for (Body* body : began) {
                listener->OnPhantomOverlapBegin(phantom, body);
            }
        }
    }

    // The end of a step in a world nobody listens to: no code outside the kit runs between the events and the
    // border test, so the walk at the end of the library's step (KitDynamicsWorld::updateActivationState) has
    // noted the activity and the leaving bodies while the bodies were in the cache; fixed bodies are not in
    // that walk, and only those made fixed while active can hold an activity to forget.
    static void FinishUnheardStep(World& world) {
        World::Native& native = *world.m_native;
        native.pending.clear();
        MarkBrokenConstraints(world);
        for (Body* body : native.fixedWhileActive) {
            if (body->GetMotionType() == MOTION_FIXED) {
                body->GetNative()->wasActive = false;
            }
        }
        native.fixedWhileActive.clear();
        if (native.leaving.empty()) {
            return;
        }
        // The library's list of bodies changes its order on removals: leaving bodies go in the world's order.
        std::vector<Body*> leaving;
        leaving.swap(native.leaving);
        if (leaving.size() > 1) {
            std::vector<Body*> ordered;
            for (Body* body : world.m_bodies) {
                if (std::find(leaving.begin(), leaving.end(), body) != leaving.end()) {
                    ordered.push_back(body);
                }
            }
            leaving.swap(ordered);
        }
        world.HandleLeaving(leaving);
    }

    // The library's activation rule for one body at the end of a step: a body slow for long enough wants to
    // sleep (a body whose island sleeps loses its velocities), any other is awake.
    static void UpdateActivation(btRigidBody& rigid, btScalar dt) {
        rigid.updateDeactivation(dt);
        if (!rigid.wantsSleeping()) {
            if (rigid.getActivationState() != DISABLE_DEACTIVATION) {
                rigid.setActivationState(ACTIVE_TAG);
            }
            return;
        }
        if (rigid.isStaticOrKinematicObject()) {
            rigid.setActivationState(ISLAND_SLEEPING);
            return;
        }
        if (rigid.getActivationState() == ACTIVE_TAG) {
            rigid.setActivationState(WANTS_DEACTIVATION);
        }
        if (rigid.getActivationState() == ISLAND_SLEEPING) {
            rigid.setAngularVelocity(btVector3(0, 0, 0));
            rigid.setLinearVelocity(btVector3(0, 0, 0));
        }
    }

    // The end of a whole step, one walk of the movable bodies while each is in the cache: the activation
    // rule, the speed limits and, in a world nobody listens to, the activity and the border test.
    static void FinishStepBodies(World& world, btAlignedObjectArray<btRigidBody*>& bodies, btScalar dt) {
        World::Native& native = *world.m_native;
        const bool unheard = world.m_listeners.empty();
        native.leaving.clear();
        const bool border = unheard && (world.m_cinfo.borderBehaviour != BORDER_DO_NOTHING || world.m_borderListener);
        const float half = world.m_cinfo.broadPhaseWorldSize * 0.5f;
        const btVector3 low(-half, -half, -half);
        const btVector3 high(half, half, half);
        for (int i = 0; i < bodies.size(); ++i) {
            btRigidBody* rigid = bodies[i];
            if (!rigid) {
                continue;
            }
            UpdateActivation(*rigid, dt);
            rigid->clearForces();
            if (rigid->getUserIndex() != kKitObjectBody) {
                continue;
            }
            // The record follows the library body: no read of the kit body unless it leaves. A dynamic body is
            // the one the library sees as neither static nor kinematic.
            Body::Native* kit = KitRecordOf(rigid);
            if (!rigid->isStaticOrKinematicObject()) {
                ClampBody(*kit, *rigid);
            }
            if (!unheard) {
                continue;
            }
            kit->wasActive = rigid->isActive();
            if (border && LeavesBorder(*kit, low, high)) {
                native.leaving.push_back(KitBodyOf(rigid));
            }
        }
    }

    static void ClampBody(const Body::Native& body, btRigidBody& rigid) {
        // A speed whose square is at most the limit's square (exact in double) has a root at most the limit:
        // the roots are needed only above it.
        const double maxLinear = body.maxLinearVelocity;
        const double maxAngular = body.maxAngularVelocity;
        if (double(rigid.getLinearVelocity().length2()) <= maxLinear * maxLinear &&
            double(rigid.getAngularVelocity().length2()) <= maxAngular * maxAngular) {
            return;
        }
        const btScalar linear = rigid.getLinearVelocity().length();
        if (linear > body.maxLinearVelocity && linear > 0) {
            rigid.setLinearVelocity(rigid.getLinearVelocity() * (body.maxLinearVelocity / linear));
        }
        const btScalar angular = rigid.getAngularVelocity().length();
        if (angular > body.maxAngularVelocity && angular > 0) {
            rigid.setAngularVelocity(rigid.getAngularVelocity() * (body.maxAngularVelocity / angular));
        }
    }

    // Marks the constraints the library switched off when they broke and tells the listeners of each.
    static void MarkBrokenConstraints(World& world) {
        for (Constraint* constraint : world.m_constraints) {
            if (constraint->m_enabled && !constraint->m_broken && !constraint->GetNative()->constraint->isEnabled()) {
                constraint->m_broken = true;
                for (WorldListener* listener : world.m_listeners) {
                    listener->OnConstraintBroken(constraint);
                }
            }
        }
    }

    // A body leaving the world ends its phantom overlaps.
    static void ForgetPhantomOverlaps(World& world, Body* body) {
        for (Phantom* phantom : world.m_phantoms) {
            std::vector<Body*>& overlapping = phantom->GetNative()->overlapping;
            auto it = std::find(overlapping.begin(), overlapping.end(), body);
            if (it != overlapping.end()) {
                overlapping.erase(it);
                if (PhantomListener* listener = phantom->GetListener()) {
                    listener->OnPhantomOverlapEnd(phantom, body);
                }
            }
        }
    }

    static void Deliver(World& world) {
        std::vector<PendingContactEvent> events;
        events.swap(world.m_native->pending);
        for (const PendingContactEvent& pending : events) {
            for (WorldListener* listener : world.m_listeners) {
                if (pending.added) {
                    listener->OnContactPointAdded(pending.event);
                } else {
                    listener->OnContactPointRemoved(pending.event.bodyA, pending.event.bodyB);
                }
            }
        }
        // The next step's events reuse the storage, unless a listener has queued some already.
        if (world.m_native->pending.empty()) {
            events.clear();
            events.swap(world.m_native->pending);
        }
        MarkBrokenConstraints(world);
        for (Body* body : world.m_bodies) {
            Body::Native* native = body->GetNative();
            const bool active = body->GetMotionType() != MOTION_FIXED && native->body->isActive();
            if (active == native->wasActive) {
                continue;
            }
            native->wasActive = active;
            for (WorldListener* listener : world.m_listeners) {
                if (active) {
                    listener->OnBodyActivated(body);
                } else {
                    listener->OnBodyDeactivated(body);
                }
            }
        }
    }
};

void KitDynamicsWorld::internalSingleStepSimulation(btScalar dt) {
    predictUnconstraintMotion(dt);
    btDispatcherInfo& dispatchInfo = getDispatchInfo();
    dispatchInfo.m_timeStep = dt;
    dispatchInfo.m_stepCount = 0;
    dispatchInfo.m_debugDraw = getDebugDrawer();
    createPredictiveContacts(dt);
    performDiscreteCollisionDetection();
    RecordNewContacts();
    calculateSimulationIslands();
    getSolverInfo().m_timeStep = dt;
    solveConstraints(getSolverInfo());
    integrateTransforms(dt);
    updateActions(dt);
    updateActivationState(dt);
}

namespace {

inline bool SameBits(const btTransform& a, const btTransform& b) {
    return std::memcmp(&a, &b, sizeof(btTransform)) == 0;
}

// +0 in x, y and z (a -0 is not: damping and prediction keep its sign).
inline bool ZeroBits(const btVector3& v) {
    uint32_t bits[3];
    std::memcpy(bits, &v, sizeof bits);
    return (bits[0] | bits[1] | bits[2]) == 0;
}

}  // namespace

void KitDynamicsWorld::predictUnconstraintMotion(btScalar dt) {
    // The library damps and predicts every dynamic body. With +0 velocities damping keeps them and the
    // prediction depends on the frame alone, so a body whose frame and prediction are the remembered pair
    // would be given the same bits again: it is skipped.
    // In a whole step this walk also does the library's gravity walk and the hit fractions of its predictive
    // contact walk (see applyGravity and createPredictiveContacts): nothing between them reads what the other
    // writes, and each body is loaded once.
    const bool fused = clampInStep;
    const bool continuous = getDispatchInfo().m_useContinuous;
    m_sweptBodies.clear();
    const int count = m_nonStaticRigidBodies.size();
    if (m_resting.size() < size_t(count)) {
        m_resting.resize(size_t(count));
    }
    for (int i = 0; i < count; ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (fused) {
            if (continuous && body->getCcdSquareMotionThreshold() != btScalar(0)) {
                m_sweptBodies.push_back(i);
            } else {
                body->setHitFraction(1.f);
            }
            if (body->isActive()) {
                body->applyGravity();
            }
        }
        if (body->isStaticOrKinematicObject()) {
            continue;
        }
        // The pose before this step's integration, for GetTransformAt (KeepPoses keeps the other bodies').
        if (body->getUserIndex() == kKitObjectBody) {
            KitRecordOf(body)->previous = body->getWorldTransform();
        }
        RestingPrediction& memo = m_resting[size_t(i)];
        const bool still = ZeroBits(body->getLinearVelocity()) && ZeroBits(body->getAngularVelocity());
        if (still && memo.known && SameBits(body->getWorldTransform(), memo.frame) &&
            SameBits(body->getInterpolationWorldTransform(), memo.predicted)) {
            continue;
        }
        body->applyDamping(dt);
        body->predictIntegratedTransform(dt, body->getInterpolationWorldTransform());
        if (ZeroBits(body->getLinearVelocity()) && ZeroBits(body->getAngularVelocity())) {
            memo.known = true;
            memo.frame = body->getWorldTransform();
            memo.predicted = body->getInterpolationWorldTransform();
        }
    }
}

void KitDynamicsWorld::createPredictiveContacts(btScalar dt) {
    // The library predicts every active body once more here but keeps the prediction only for a body with a
    // swept-motion threshold: the others just get their hit fraction back.
    releasePredictiveContacts();
    if (clampInStep) {
        // The prediction walk has given the other bodies their hit fraction.
        for (int i : m_sweptBodies) {
            createPredictiveContactsInternal(&m_nonStaticRigidBodies[i], 1, dt);
        }
        return;
    }
    const bool continuous = getDispatchInfo().m_useContinuous;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (continuous && body->getCcdSquareMotionThreshold() != btScalar(0)) {
            createPredictiveContactsInternal(&m_nonStaticRigidBodies[i], 1, dt);
        } else {
            body->setHitFraction(1.f);
        }
    }
}

void KitDynamicsWorld::saveKinematicState(btScalar dt) {
    // Only keyframed bodies are kinematic to the library: the world's list of them is every body the library's
    // walk of all objects would save, and each body's save touches that body alone.
    for (Body* body : world->GetNative()->keyframed) {
        btRigidBody* rigid = body->GetNative()->body;
        if (rigid->getActivationState() != ISLAND_SLEEPING) {
            rigid->saveKinematicState(dt);
        }
    }
}

void KitDynamicsWorld::applyGravity() {
    // A whole step applies gravity in its prediction walk.
    if (!clampInStep) {
        btDiscreteDynamicsWorld::applyGravity();
    }
}

void KitDynamicsWorld::clearForces() {
    // A whole step clears the forces in its last walk of the bodies.
    if (!clampInStep) {
        btDiscreteDynamicsWorld::clearForces();
    }
}

void KitDynamicsWorld::updateActivationState(btScalar dt) {
    if (!clampInStep) {
        btDiscreteDynamicsWorld::updateActivationState(dt);
        return;
    }
    WorldEvents::FinishStepBodies(*world, m_nonStaticRigidBodies, dt);
}

void KitDynamicsWorld::IntegrateHalf(btScalar dt) {
    saveKinematicState(dt);
    applyGravity();
    // Bodies may have joined or left since the last collision half: the islands must cover them all.
    calculateSimulationIslands();
    predictUnconstraintMotion(dt);
    getDispatchInfo().m_timeStep = dt;
    getSolverInfo().m_timeStep = dt;
    solveConstraints(getSolverInfo());
    integrateTransforms(dt);
    updateActions(dt);
    clearForces();
}

void KitDynamicsWorld::CollideHalf(btScalar dt) {
    btDispatcherInfo& dispatchInfo = getDispatchInfo();
    dispatchInfo.m_timeStep = dt;
    dispatchInfo.m_stepCount = 0;
    performDiscreteCollisionDetection();
    RecordNewContacts();
    calculateSimulationIslands();
    updateActivationState(dt);
}

namespace {

// Gives a contact point the conveyor motion of its surface: the solver drives the relative tangential
// velocity (A minus B) along the first friction direction to the point's motion.
void PhysKitApplySurfaceVelocity(btManifoldPoint& point, const Body* surface, bool surfaceIsA) {
    const btVector3& normal = point.m_normalWorldOnB;
    btVector3 velocity = ToBt(surface->GetSurfaceVelocity());
    velocity -= normal * normal.dot(velocity);
    const btScalar speed = velocity.length();
    if (speed > SIMD_EPSILON) {
        point.m_lateralFrictionDir1 = velocity / speed;
        point.m_lateralFrictionDir2 = normal.cross(point.m_lateralFrictionDir1).normalized();
    } else {
        btPlaneSpace1(normal, point.m_lateralFrictionDir1, point.m_lateralFrictionDir2);
    }
    point.m_contactMotion1 = surfaceIsA ? -speed : speed;
    point.m_contactMotion2 = 0.0f;
    point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
}

}  // namespace

KitDispatcher::KitDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {
    setNearCallback([](btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
        const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // The library's own test skips a pair with neither object active before anything else.
        if (!a->isActive() && !b->isActive()) {
            return;
        }
        KitDispatcher& self = static_cast<KitDispatcher&>(dispatcher);
        if (!self.needsCollision(a, b)) {
            return;
        }
        // The library's own pair step, its test made once.
        btCollisionObjectWrapper wrapA(nullptr, a->getCollisionShape(), a, a->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper wrapB(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
        if (!pair.m_algorithm) {
            pair.m_algorithm = self.findAlgorithm(&wrapA, &wrapB, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        }
        if (!pair.m_algorithm) {
            return;
        }
        btManifoldResult result(&wrapA, &wrapB);
        if (info.m_dispatchFunc == btDispatcherInfo::DISPATCH_DISCRETE) {
            pair.m_algorithm->processCollision(&wrapA, &wrapB, info, &result);
        } else {
            const btScalar toi = pair.m_algorithm->calculateTimeOfImpact(
                const_cast<btCollisionObject*>(a), const_cast<btCollisionObject*>(b), info, &result);
            if (info.m_timeOfImpact > toi) {
                info.m_timeOfImpact = toi;
            }
        }
        if (self.recordingContacts) {
            // Manifolds the algorithm released are gone from its list; those of earlier pairs stay alive. Only
            // a manifold with a point not yet recorded needs the walk after detection: look while its points
            // are still in the cache.
            const int first = self.tested.size();
            pair.m_algorithm->getAllContactManifolds(self.tested);
            int kept = first;
            for (int i = first; i < self.tested.size(); ++i) {
                btPersistentManifold* manifold = self.tested[i];
                for (int j = 0; j < manifold->getNumContacts(); ++j) {
                    if (!manifold->getContactPoint(j).m_userPersistentData) {
                        self.tested[kept++] = manifold;
                        break;
                    }
                }
            }
            self.tested.resize(kept);
        }
    });
}

void KitDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& info,
                                              btDispatcher* dispatcher) {
    tested.resize(0);
    btCollisionDispatcher::dispatchAllCollisionPairs(pairCache, info, dispatcher);
}

void KitDynamicsWorld::RecordNewContacts() {
    World::Native& native = *world->GetNative();
    KitDispatcher& dispatcher = *native.dispatcher;
    if (!dispatcher.recordingContacts) {
        WorldEvents::UpdatePhantomOverlaps(*world);
        return;
    }
    if (native.bodiesWithContactNeeds == 0 && !native.conveyorPointsMade) {
        // Nothing but new points needs the walk: they are in the tested manifolds and the predictive ones,
        // walked in the dispatcher's order as a walk of them all would meet them.
        for (int i = 0; i < m_predictiveManifolds.size(); ++i) {
            dispatcher.tested.push_back(m_predictiveManifolds[i]);
        }
        const int manifolds = dispatcher.getNumManifolds();
        std::vector<uint8_t>& marks = dispatcher.marks;
        marks.assign(size_t(manifolds), 0);
        for (int i = 0; i < dispatcher.tested.size(); ++i) {
            marks[size_t(dispatcher.tested[i]->m_index1a)] = 1;
        }
        for (int i = 0; i < manifolds; ++i) {
            if (marks[size_t(i)]) {
                RecordManifold(dispatcher.getManifoldByIndexInternal(i));
            }
        }
    } else {
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            RecordManifold(dispatcher.getManifoldByIndexInternal(i));
        }
    }
    dispatcher.tested.resize(0);
    WorldEvents::UpdatePhantomOverlaps(*world);
}

namespace {

constexpr size_t kContactRecordsPerBlock = 256;

ContactRecord* NewContactRecord(World::Native& native) {
    if (!native.freeRecords) {
        auto* block = static_cast<ContactRecord*>(KitAllocate(sizeof(ContactRecord) * kContactRecordsPerBlock));
        native.recordBlocks.push_back(block);
        for (size_t i = kContactRecordsPerBlock; i-- > 0;) {
            block[i].nextFree = native.freeRecords;
            native.freeRecords = &block[i];
        }
    }
    ContactRecord* record = native.freeRecords;
    native.freeRecords = record->nextFree;
    return record;
}

}  // namespace

void KitDynamicsWorld::StartContactRecords() {
    World::Native& native = *world->GetNative();
    KitDispatcher& dispatcher = *native.dispatcher;
    if (dispatcher.recordingContacts) {
        return;
    }
    dispatcher.recordingContacts = true;
    // The points already there were found when nobody heard: they get their records without an event, and
    // their removal is told like any other.
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        Body* bodyA = KitBodyOf(manifold->getBody0());
        Body* bodyB = KitBodyOf(manifold->getBody1());
        if (!bodyA || !bodyB) {
            continue;
        }
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            btManifoldPoint& point = manifold->getContactPoint(j);
            if (!point.m_userPersistentData) {
                ContactRecord* record = NewContactRecord(native);
                record->world = world;
                record->bodyA = bodyA;
                record->bodyB = bodyB;
                point.m_userPersistentData = record;
            }
        }
    }
}

void KitDynamicsWorld::RecordManifold(btPersistentManifold* manifold) {
    World::Native& native = *world->GetNative();
    const btCollisionObject* objectA = manifold->getBody0();
    const btCollisionObject* objectB = manifold->getBody1();
    Body* bodyA = KitBodyOf(objectA);
    Body* bodyB = KitBodyOf(objectB);
    if (!bodyA || !bodyB) {
        return;
    }
    // The dispatcher skips a pair with neither body active, so its points are the ones already recorded.
    const bool detected = objectA->isActive() || objectB->isActive();
    const int needsA = KitContactNeeds(objectA);
    const int needsB = KitContactNeeds(objectB);
    if (!detected && (needsA | needsB) == 0 && !native.conveyorPointsMade) {
        return;
    }
    for (int j = 0; detected && j < manifold->getNumContacts(); ++j) {
        btManifoldPoint& point = manifold->getContactPoint(j);
        if (point.m_userPersistentData) {
            continue;
        }
        ContactRecord* record = NewContactRecord(native);
        record->world = world;
        record->bodyA = bodyA;
        record->bodyB = bodyB;
        point.m_userPersistentData = record;
        if (native.stepUnheard) {
            continue;
        }
        const btRigidBody* a = static_cast<const btRigidBody*>(objectA);
        const btRigidBody* b = static_cast<const btRigidBody*>(objectB);
        const btVector3 position = point.getPositionWorldOnB();
        const btVector3 velocityA = a->getVelocityInLocalPoint(position - a->getWorldTransform().getOrigin());
        const btVector3 velocityB = b->getVelocityInLocalPoint(position - b->getWorldTransform().getOrigin());
        PendingContactEvent pending;
        pending.added = true;
        pending.event.bodyA = bodyA;
        pending.event.bodyB = bodyB;
        pending.event.position = FromBt(position);
        pending.event.normal = FromBt(point.m_normalWorldOnB);
        pending.event.projectedVelocity = (velocityA - velocityB).dot(point.m_normalWorldOnB);
        native.pending.push_back(pending);
        if (KitContactNeeds(objectA) & kKitContactListener) {
            bodyA->GetContactListener()->OnBodyContactAdded(bodyA, bodyB);
        }
        if (KitContactNeeds(objectB) & kKitContactListener) {
            bodyB->GetContactListener()->OnBodyContactAdded(bodyB, bodyA);
        }
    }
    if (manifold->getNumContacts() == 0) {
        return;
    }
    const bool conveyorA = (KitContactNeeds(objectA) & kKitConveyor) != 0;
    const bool conveyorB = (KitContactNeeds(objectB) & kKitConveyor) != 0;
    if (conveyorA || conveyorB) {
        native.conveyorPointsMade = true;
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            PhysKitApplySurfaceVelocity(manifold->getContactPoint(j), conveyorA ? bodyA : bodyB, conveyorA);
        }
    } else if (native.conveyorPointsMade) {
        // A point that left a conveyor gets its friction directions from the solver again.
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            manifold->getContactPoint(j).m_contactPointFlags &= ~BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
        }
    }
    if (KitContactNeeds(objectA) & kKitContactListener) {
        bodyA->GetContactListener()->OnBodyContactProcess(bodyA, bodyB);
    }
    if (KitContactNeeds(objectB) & kKitContactListener) {
        bodyB->GetContactListener()->OnBodyContactProcess(bodyB, bodyA);
    }
}

World* World::Create(const WorldCinfo& info) {
    gContactDestroyedCallback = WorldEvents::ContactDestroyed;
    gContactAddedCallback = PhysKitWorldLocal::KitContactAdded;
    World* world = new World();
    world->m_cinfo = info;
    Native* native = new Native();
    world->m_native = native;
    native->configuration = new btDefaultCollisionConfiguration();
    native->dispatcher = new KitDispatcher(native->configuration);
    native->broadphase = new btDbvtBroadphase();
    native->solver = new KitSolver();
    native->dynamics =
        new KitDynamicsWorld(world, native->dispatcher, native->broadphase, native->solver, native->configuration);
    // The pair cache asks the kit's filter only while the world has a collision filter: without one the
    // library's own group test is the same rule (see KitOverlapFilter).
    native->overlapFilter = new KitOverlapFilter(world);
    RegisterListCollision(*native, world);
    btContactSolverInfo& solver = native->dynamics->getSolverInfo();
    solver.m_numIterations = info.solverIterations > 0 ? info.solverIterations : 1;
    solver.m_tau = info.solverTau;
    solver.m_damping = info.solverDamping;
    // Conveyor contacts hand the solver their own friction directions and motion.
    solver.m_solverMode |= SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
    native->dynamics->setGravity(ToBt(info.gravity));
    return world;
}

World::~World() {
    m_listeners.clear();
    while (!m_constraints.empty()) {
        RemoveConstraint(m_constraints.back());
    }
    while (!m_phantoms.empty()) {
        RemovePhantom(m_phantoms.back());
    }
    while (!m_bodies.empty()) {
        RemoveBody(m_bodies.back());
    }
    delete m_native->dynamics;
    delete m_native->solver;
    delete m_native->broadphase;
    delete m_native->dispatcher;
    delete m_native->configuration;
    delete m_native->overlapFilter;
    delete m_native->listCreate;
    delete m_native->listSwappedCreate;
    // The library is gone, and with it every point that held a record.
    for (ContactRecord* block : m_native->recordBlocks) {
        KitFree(block);
    }
    delete m_native;
    if (m_filter) {
        m_filter->RemoveReference();
    }
}

void World::SetGravity(const Vector4& gravity) {
    m_cinfo.gravity = gravity;
    m_native->dynamics->setGravity(ToBt(gravity));
    for (Body* body : m_bodies) {
        if (body->GetMotionType() == MOTION_DYNAMIC) {
            body->GetNative()->body->setGravity(ToBt(gravity) * body->GetGravityFactor());
        }
    }
}

Vector4 World::GetGravity() const { return m_cinfo.gravity; }

void World::SetCollisionFilter(CollisionFilter* filter) {
    if (filter) {
        filter->AddReference();
    }
    if (m_filter) {
        m_filter->RemoveReference();
    }
    m_filter = filter;
    m_native->dynamics->getPairCache()->setOverlapFilterCallback(filter ? m_native->overlapFilter : nullptr);
    for (Body* body : m_bodies) {
        UpdateCollisionFilterOnBody(body);
    }
}

bool World::AddBody(Body* body, ActivationMode mode) {
    if (!body || body->m_world) {
        return false;
    }
    btRigidBody* native = body->GetNative()->body;
    m_native->dynamics->addRigidBody(native);
    body->m_world = this;
    body->AddReference();
    m_bodies.push_back(body);
    body->GetNative()->insideAtChecked = false;
    if (KitContactNeeds(native) != 0) {
        ++m_native->bodiesWithContactNeeds;
        m_native->dynamics->StartContactRecords();
    }
    if (body->GetMotionType() == MOTION_KEYFRAMED) {
        m_native->keyframed.push_back(body);
    } else if (body->GetMotionType() == MOTION_FIXED) {
        m_native->fixedPosesToKeep.push_back(body);
    }
    native->setGravity(body->GetMotionType() == MOTION_DYNAMIC ? ToBt(m_cinfo.gravity) * body->GetGravityFactor()
                                                               : btVector3(0, 0, 0));
    if (body->GetMotionType() != MOTION_FIXED) {
        if (mode == ADD_INACTIVE) {
            native->setActivationState(ISLAND_SLEEPING);
        } else {
            native->activate(true);
        }
    }
    return true;
}

bool World::RemoveBody(Body* body) {
    if (!body || body->m_world != this) {
        return false;
    }
    for (size_t i = m_constraints.size(); i-- > 0;) {
        if (m_constraints[i]->GetBodyA() == body || m_constraints[i]->GetBodyB() == body) {
            RemoveConstraint(m_constraints[i]);
        }
    }
    m_native->dynamics->removeRigidBody(body->GetNative()->body);
    m_native->bodiesWithContactNeeds -= KitContactNeeds(body->GetNative()->body) != 0 ? 1 : 0;
    m_bodies.erase(std::find(m_bodies.begin(), m_bodies.end(), body));
    for (std::vector<Body*>* list : {&m_native->fixedWhileActive, &m_native->keyframed, &m_native->fixedPosesToKeep}) {
        list->erase(std::remove(list->begin(), list->end(), body), list->end());
    }
    WorldEvents::ForgetPhantomOverlaps(*this, body);
    // The body's contacts are gone with it: tell of them, and of the body, while it still exists.
    WorldEvents::Deliver(*this);
    body->GetNative()->wasActive = false;
    for (WorldListener* listener : m_listeners) {
        listener->OnBodyRemoved(body);
    }
    body->m_world = nullptr;
    body->RemoveReference();
    return true;
}

bool World::AddConstraint(Constraint* constraint) {
    if (!constraint || constraint->m_world || constraint->GetBodyA()->GetWorld() != this ||
        constraint->GetBodyB()->GetWorld() != this) {
        return false;
    }
    m_native->dynamics->addConstraint(constraint->GetNative()->constraint, true);
    constraint->m_world = this;
    constraint->AddReference();
    m_constraints.push_back(constraint);
    for (WorldListener* listener : m_listeners) {
        listener->OnConstraintAdded(constraint);
    }
    return true;
}

bool World::RemoveConstraint(Constraint* constraint) {
    if (!constraint || constraint->m_world != this) {
        return false;
    }
    m_native->dynamics->removeConstraint(constraint->GetNative()->constraint);
    m_constraints.erase(std::find(m_constraints.begin(), m_constraints.end(), constraint));
    constraint->m_world = nullptr;
    for (WorldListener* listener : m_listeners) {
        listener->OnConstraintRemoved(constraint);
    }
    constraint->RemoveReference();
    return true;
}

bool World::AddPhantom(Phantom* phantom) {
    if (!phantom || phantom->m_world) {
        return false;
    }
    m_native->dynamics->addCollisionObject(phantom->GetNative()->object);
    phantom->m_world = this;
    phantom->AddReference();
    m_phantoms.push_back(phantom);
    return true;
}

bool World::RemovePhantom(Phantom* phantom) {
    if (!phantom || phantom->m_world != this) {
        return false;
    }
    m_native->dynamics->removeCollisionObject(phantom->GetNative()->object);
    phantom->GetNative()->overlapping.clear();
    m_phantoms.erase(std::find(m_phantoms.begin(), m_phantoms.end(), phantom));
    phantom->m_world = nullptr;
    WorldEvents::Deliver(*this);
    phantom->RemoveReference();
    return true;
}

void World::UpdateCollisionFilterOnBody(Body* body) {
    if (!body || body->m_world != this) {
        return;
    }
    // Leaving and rejoining drops the body's pairs and lets the broad phase test them all again.
    btRigidBody* native = body->GetNative()->body;
    const int state = native->getActivationState();
    m_native->dynamics->removeRigidBody(native);
    m_native->dynamics->addRigidBody(native);
    if (body->GetMotionType() != MOTION_FIXED) {
        native->forceActivationState(state);
    }
}

void World::ApplyBorder() {
    const float half = m_cinfo.broadPhaseWorldSize * 0.5f;
    const btVector3 low(-half, -half, -half);
    const btVector3 high(half, half, half);
    std::vector<Body*> leaving;
    for (Body* body : m_bodies) {
        if (body->GetMotionType() != MOTION_FIXED && LeavesBorder(*body->GetNative(), low, high)) {
            leaving.push_back(body);
        }
    }
    if (!leaving.empty()) {
        HandleLeaving(leaving);
    }
}

void World::HandleLeaving(const std::vector<Body*>& leaving) {
    for (Body* body : leaving) {
        body->AddReference();
        switch (m_cinfo.borderBehaviour) {
            case BORDER_ASSERT:
                ReportMessage(3, 0, "A body left the broad-phase volume.", __FILE__, __LINE__);
                body->SetMotionType(MOTION_FIXED);
                break;
            case BORDER_FIX_ENTITY:
                body->SetMotionType(MOTION_FIXED);
                break;
            case BORDER_REMOVE_ENTITY:
                RemoveBody(body);
                break;
            case BORDER_DO_NOTHING:
                break;
        }
        if (m_borderListener) {
            m_borderListener->OnBodyLeftBroadPhase(body);
        }
        body->RemoveReference();
    }
}

void World::AddWorldListener(WorldListener* listener) {
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
        m_native->dynamics->StartContactRecords();
    }
}

void World::RemoveWorldListener(WorldListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void World::KeepPoses(float dt) {
    for (Body* body : m_native->fixedPosesToKeep) {
        if (body->GetMotionType() == MOTION_FIXED) {
            body->GetNative()->previous = body->GetNative()->body->getWorldTransform();
        }
    }
    m_native->fixedPosesToKeep.clear();
    for (Body* body : m_native->keyframed) {
        Body::Native* native = body->GetNative();
        btRigidBody* rigid = native->body;
        native->previous = rigid->getWorldTransform();
        if (!rigid->isActive()) {
            continue;
        }
        // The library derives a keyframed body's velocity from where it was and where it is at the step: put
        // it where its velocity takes it, so that it moves by that velocity and pushes with it.
        const btTransform current = rigid->getWorldTransform();
        btTransform next;
        btTransformUtil::integrateTransform(current, rigid->getLinearVelocity(), rigid->getAngularVelocity(), dt, next);
        rigid->setInterpolationWorldTransform(current);
        rigid->setWorldTransform(next);
    }
    m_poseTimeBefore = m_currentTime;
    m_poseTimeAfter = m_currentTime + dt;
}

void World::Step(float dt) {
    if (!(dt > 0.0f)) {
        return;
    }
    if (m_pendingDt > 0.0f) {
        StepCollideAndAdvanceTime();
    }
    KeepPoses(dt);
    // The velocities are clamped at the end of the library's step, before anything reads them.
    m_native->dynamics->clampInStep = true;
    m_native->stepUnheard = m_listeners.empty() && m_native->bodiesWithContactNeeds == 0 && m_phantoms.empty();
    if (m_native->dynamics->HoldsNothing()) {
        // The front end's world between levels: every frame steps it, and the library has nothing to move.
        m_native->dynamics->StepNothing(dt);
    } else {
        m_native->dynamics->stepSimulation(dt, 0, dt);
    }
    m_native->stepUnheard = false;
    m_native->dynamics->clampInStep = false;
    m_currentTime += dt;
    if (m_listeners.empty()) {
        WorldEvents::FinishUnheardStep(*this);
        return;
    }
    WorldEvents::Deliver(*this);
    if (m_cinfo.borderBehaviour != BORDER_DO_NOTHING || m_borderListener) {
        ApplyBorder();
    }
}

void World::StepIntegrate(float dt) {
    if (!(dt > 0.0f)) {
        return;
    }
    if (m_pendingDt > 0.0f) {
        StepCollideAndAdvanceTime();
    }
    KeepPoses(dt);
    m_native->dynamics->IntegrateHalf(dt);
    ClampVelocities();
    m_pendingDt = dt;
    WorldEvents::Deliver(*this);
}

void World::StepCollideAndAdvanceTime() {
    if (!(m_pendingDt > 0.0f)) {
        return;
    }
    const float dt = m_pendingDt;
    m_pendingDt = 0.0f;
    m_native->dynamics->CollideHalf(dt);
    m_currentTime += dt;
    WorldEvents::Deliver(*this);
    if (m_cinfo.borderBehaviour != BORDER_DO_NOTHING || m_borderListener) {
        ApplyBorder();
    }
}

void World::ClampVelocities() {
    for (Body* body : m_bodies) {
        if (body->GetMotionType() == MOTION_DYNAMIC) {
            WorldEvents::ClampBody(*body->GetNative(), *body->GetNative()->body);
        }
    }
}

}  // namespace physkit
