// The library side of physkit: conversions and the native records behind shapes, bodies and worlds.
#pragma once

// Included only by physkit's own sources: the library's headers stay out of every public header.

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <vector>

#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitPhantom.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace physkit {

inline btVector3 ToBt(const Vector4& v) { return btVector3(v.x, v.y, v.z); }
inline Vector4 FromBt(const btVector3& v) { return Vector4{v.x(), v.y(), v.z(), 0.0f}; }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion{q.x(), q.y(), q.z(), q.w()}; }
inline btTransform ToBt(const Transform& t) { return btTransform(ToBt(t.rotation), ToBt(t.position)); }
inline Transform FromBt(const btTransform& t) { return Transform{FromBt(t.getRotation()), FromBt(t.getOrigin())}; }

struct ListChildRecord {
    uint32_t filterInfo = 0;
    bool enabled = true;
};

struct Shape::Native {
    PHYSKIT_DECLARE_KIT_MEMORY
    // The library shape that collides for this shape. Its user pointer is the Shape.
    btCollisionShape* shape = nullptr;
    // A shape the library shape wraps that this record owns (the placed cylinder inside its compound).
    btCollisionShape* inner = nullptr;
    std::vector<ListChildRecord> children;
    std::vector<Vector4> hullTriangles;  // three points a face
    // A mesh's copied data: per sub-part its vertices (x, y, z), indexes and material id.
    struct MeshData {
        std::vector<btScalar> vertices;
        std::vector<int32_t> indices;
        int32_t materialId;
    };
    std::vector<MeshData> mesh;
    btTriangleIndexVertexArray* meshArray = nullptr;
    // A mesh's angles between neighbouring triangles, so that a contact near a shared edge takes the face's
    // normal rather than the edge's (see KitContactAdded).
    btTriangleInfoMap* edgeInfo = nullptr;
    // A list's children by their boxes in the list's frame (each leaf's data is the child's key), so that a ray
    // meets only the children whose boxes it crosses; lists of few children have none.
    btDbvt* childTree = nullptr;
};

// A body, its record and its library body live in one block: [Body][Native, the library body first], so that
// the walks of a step find a body's three parts on neighbouring cache lines, and the record from the library
// body without a read.
struct Body::Native {
    // The storage of the library body, built in place by Body::Create.
    alignas(16) unsigned char rigidStorage[sizeof(btRigidBody)];
    btRigidBody* body = nullptr;
    // What the walk at the end of a step reads, next to the library body: the body's speed limits (kept with
    // the body's own) and its activity.
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    bool wasActive = false;
    // The frame and collision shape at the last border test that found the body inside: a body still there
    // with the same shape is inside still (cleared when the shape changes).
    bool insideAtChecked = false;
    const btCollisionShape* checkedShape = nullptr;
    // The centre-of-mass frame before the last integration.
    btTransform previous = btTransform::getIdentity();
    btTransform checkedFrame;
    // The body's collision shape placed about its centre of mass, when that is not the origin.
    btCompoundShape* offsetShape = nullptr;
};

static_assert(offsetof(Body::Native, rigidStorage) == 0, "the library body opens its record");

// The record of a kit body's library body (the object's user index says it is one).
inline Body::Native* KitRecordOf(btRigidBody* rigid) { return reinterpret_cast<Body::Native*>(rigid); }

class KitOverlapFilter;

// The dispatcher keeps the manifolds of the pairs it tested in the last collision pass that hold a point not yet
// recorded: only those have new contact points, so a world whose contacts need nothing else walks just them.
class KitDispatcher : public btCollisionDispatcher {
public:
    explicit KitDispatcher(btCollisionConfiguration* configuration);
    void dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& info,
                                   btDispatcher* dispatcher) override;

    // Contact points get records once someone in the world can hear of them (a world listener, a body's
    // contact listener or conveyor surface); until then the pair step looks for no new points.
    bool recordingContacts = false;
    btManifoldArray tested;
    std::vector<uint8_t> marks;  // by manifold index, while walking them
};

// The dynamics world with its step cut where the kit needs it: new contact points are recorded right after
// collision detection, before the solver changes the velocities, and a step can run in two halves.
class KitDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    KitDynamicsWorld(World* owner, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                     btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), world(owner) {}

    void internalSingleStepSimulation(btScalar dt) override;
    void predictUnconstraintMotion(btScalar dt) override;
    void createPredictiveContacts(btScalar dt) override;
    void saveKinematicState(btScalar dt) override;
    // The last velocity change of a step; with clampInStep set the bodies' speed limits follow at once, while
    // the velocities are still in the cache.
    void updateActivationState(btScalar dt) override;
    // Kit bodies carry no motion state: there is nothing to hand over after a step.
    void synchronizeMotionStates() override {}
    void applyGravity() override;
    void clearForces() override;
    void IntegrateHalf(btScalar dt);
    void CollideHalf(btScalar dt);
    // Gives every new contact point a record and queues its event; removed points queue through the
    // library's contact-destroyed callback.
    void RecordNewContacts();
    // From now on contact points carry records; the points already there get theirs, without events.
    void StartContactRecords();
    void RecordManifold(btPersistentManifold* manifold);

    // Nothing to simulate: no collision objects, constraints or actions. The library's step would walk only
    // empty lists; StepNothing keeps the times such a step leaves behind.
    bool HoldsNothing() const {
        return getNumCollisionObjects() == 0 && m_constraints.size() == 0 && m_actions.size() == 0;
    }
    void StepNothing(btScalar dt) {
        m_localTime = m_latencyMotionStateInterpolation ? btScalar(0) : dt;
        m_fixedTimeStep = 0;
        getDispatchInfo().m_timeStep = dt;
        getDispatchInfo().m_stepCount = 0;
        getSolverInfo().m_timeStep = dt;
    }

    World* world;
    bool clampInStep = false;

private:
    // A body at rest (zero velocities) is predicted where its frame alone puts it, whatever the step: one
    // frame and its prediction per slot of the library's body list, so a resting body is predicted once.
    struct RestingPrediction {
        btTransform frame;
        btTransform predicted;
        bool known = false;
    };
    std::vector<RestingPrediction> m_resting;
    // Slots of the bodies with a swept-motion threshold, found by the prediction walk of a whole step.
    std::vector<int> m_sweptBodies;
};

// The library's sequential impulse solver, its most-run iteration without a call per constraint row.
class KitSolver : public btSequentialImpulseConstraintSolver {
protected:
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info,
                                  btIDebugDraw* debugDrawer) override;
};

// A contact point the kit has reported, kept in the point's user slot until the point goes.
// A recorded contact point's bodies. Records come from blocks their world keeps, so that a new point costs no
// allocation; a free record links to the next free one.
struct ContactRecord {
    World* world;
    Body* bodyA;
    Body* bodyB;
    ContactRecord* nextFree;
};

struct PendingContactEvent {
    bool added;
    ContactPointEvent event;
};

struct World::Native {
    PHYSKIT_DECLARE_KIT_MEMORY
    btDefaultCollisionConfiguration* configuration = nullptr;
    KitDispatcher* dispatcher = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    KitDynamicsWorld* dynamics = nullptr;
    std::vector<PendingContactEvent> pending;
    // Set for a step in which no code outside the kit can run and nobody listens: the contact events it would
    // queue are dropped after it, so it queues none.
    bool stepUnheard = false;
    // Set once any contact point has had conveyor friction directions given: until then no point carries
    // the flag, and there is none to clear.
    bool conveyorPointsMade = false;
    // Bodies in this world with a contact listener or a conveyor surface.
    int bodiesWithContactNeeds = 0;
    // Dynamic bodies keep their poses where the step predicts their motion; the others are kept apart: the
    // keyframed bodies of the world, and fixed bodies that joined or were made fixed since the last step (a
    // fixed body moves only by SetTransform, which keeps its pose itself).
    std::vector<Body*> keyframed;
    std::vector<Body*> fixedPosesToKeep;
    KitOverlapFilter* overlapFilter = nullptr;
    // The blocks of contact records (freed with the world, after its last point is gone) and the free ones.
    std::vector<ContactRecord*> recordBlocks;
    ContactRecord* freeRecords = nullptr;
    // Bodies made fixed while their last step found them active: an unheard step forgets that activity.
    std::vector<Body*> fixedWhileActive;
    // The bodies the last unheard step found outside the broad-phase volume, in the library's order.
    std::vector<Body*> leaving;
    btCollisionAlgorithmCreateFunc* listCreate = nullptr;
    btCollisionAlgorithmCreateFunc* listSwappedCreate = nullptr;
};

// The kit object behind a library object (null for objects physkit did not make).
inline Shape* KitShapeOf(const btCollisionShape* shape) {
    return shape ? static_cast<Shape*>(shape->getUserPointer()) : nullptr;
}
// Library objects carry the kit's broad-phase type in their user index: 1 a body, 2 a phantom.
constexpr int kKitObjectBody = 1;
constexpr int kKitObjectPhantom = 2;
inline Body* KitBodyOf(const btCollisionObject* object) {
    return (object && object->getUserIndex() == kKitObjectBody) ? static_cast<Body*>(object->getUserPointer())
                                                                : nullptr;
}
// A body's library object carries in its second user index what its contacts need beyond the library's work,
// so that the contact walk reads no kit body for the many contacts that need nothing.
constexpr int kKitContactListener = 1;
constexpr int kKitConveyor = 2;
inline int KitContactNeeds(const btCollisionObject* object) { return object->getUserIndex2(); }
inline Phantom* KitPhantomOf(const btCollisionObject* object) {
    return (object && object->getUserIndex() == kKitObjectPhantom) ? static_cast<Phantom*>(object->getUserPointer())
                                                                   : nullptr;
}

struct Constraint::Native {
    PHYSKIT_DECLARE_KIT_MEMORY
    btTypedConstraint* constraint = nullptr;
};

struct Phantom::Native {
    PHYSKIT_DECLARE_KIT_MEMORY
    btCollisionObject* object = nullptr;
    // The bodies overlapping it after the last collision detection.
    std::vector<Body*> overlapping;
};

// The filter information of a body or phantom (0 for other objects).
uint32_t FilterInfoOfObject(const btCollisionObject* object);
// The filter information of a collidable met during collision detection: a list child's own, else its body's.
uint32_t FilterInfoOfWrapper(const btCollisionObjectWrapper* wrapper);

// Registers the list collision path (our child filtering) with a dispatcher.
void RegisterListCollision(World::Native& native, World* world);

}  // namespace physkit
