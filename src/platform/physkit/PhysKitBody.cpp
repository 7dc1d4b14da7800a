// physkit::Body over the library's rigid body: origin offsets, motion types and velocities.
#include "platform/physkit/PhysKitLocal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// While the address sanitizer is on, a block on the free list is marked unreadable, so touching a
// released body is reported although its chunk is still allocated.
#define IQ_PHYSKIT_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define IQ_PHYSKIT_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
// The casts to void keep arguments used only by these macros, such as Give's blockSize, from
// raising unused warnings.
#define IQ_PHYSKIT_POISON(address, bytes) ((void)(address), (void)(bytes))
#define IQ_PHYSKIT_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace physkit {

namespace PhysKitBodyLocal {

// An exact test of x, y and z that ignores w. Create uses it to tell a given centre of mass or
// inertia from one left at zero.
bool IsZero(const Vector4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A mesh, or a list (or a centre-of-mass offset) holding one.
bool HoldsMesh(const btCollisionShape& shape) {
    if (shape.getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        return true;
    }
    // Any other shape that is not a compound ends the recursion here; the static_cast below
    // depends on this test.
    if (shape.getShapeType() != COMPOUND_SHAPE_PROXYTYPE) {
        return false;
    }
    const auto& compound = static_cast<const btCompoundShape&>(shape);
    for (int i = 0; i < compound.getNumChildShapes(); ++i) {
        if (HoldsMesh(*compound.getChildShape(i))) {
            return true;
        }
    }
    return false;
}

// The library keeps a body at its centre of mass; the kit answers at the body's origin.
btTransform CenterOfMassFrame(const btTransform& origin, const Vector4& centerOfMass) {
    // Both frames share one rotation and only the position differs. A body at (10, 0, 0), turned
    // 90 degrees about z with its centre at (1, 0, 0), gets its centre frame at (10, 1, 0).
    return btTransform(origin.getBasis(), origin(ToBt(centerOfMass)));
}

// The inverse of CenterOfMassFrame: it subtracts the rotated offset, so (10, 1, 0) in that example
// goes back to (10, 0, 0).
btTransform OriginFrame(const btTransform& centerFrame, const Vector4& centerOfMass) {
    return btTransform(centerFrame.getBasis(), centerFrame.getOrigin() - centerFrame.getBasis() * ToBt(centerOfMass));
}

// Body blocks come from chunks of the kit's memory that hold only body blocks: the bodies a step walks
// lie side by side instead of between the library's broad-phase records and everything else on the heap.
// A freed block goes on a free list; the chunks go back to the kit memory when the last body goes.
class BodyBlockPool {
public:
    static constexpr size_t kBlocksPerChunk = 32;

    // Pops the head of the free list, adding a chunk first when the list is empty; null when the
    // kit has no memory. The block is raw storage. Take and Give must be passed the same size
    // throughout, because nothing in a block or chunk records it.
    void* Take(size_t blockSize) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_free) {
            if (!AddChunk(blockSize)) {
                return nullptr;
            }
        }
        FreeBlock* block = m_free;
        m_free = block->next;
        ++m_live;
        IQ_PHYSKIT_UNPOISON(block, blockSize);
        return block;
    }

    // Writes the list link over the first bytes of the block, so whatever lived there must already
    // be destroyed.
    void Give(void* memory, size_t blockSize) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* block = static_cast<FreeBlock*>(memory);
        block->next = m_free;
        m_free = block;
        // The link itself stays readable, since Take follows it before it unpoisons the rest of
        // the block.
        IQ_PHYSKIT_POISON(reinterpret_cast<unsigned char*>(block) + sizeof(FreeBlock), blockSize - sizeof(FreeBlock));
        // Chunks are not released one by one: a single live block keeps them all, and the last one
        // returned frees them together.
        if (--m_live == 0) {
            ReleaseChunks();
        }
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    // Runs with m_mutex held by Give. Each chunk is unpoisoned first, otherwise the next user of
    // that memory would be reported for touching it.
    void ReleaseChunks() {
        for (void* chunk : m_chunks) {
            IQ_PHYSKIT_UNPOISON(chunk, m_chunkBytes);
            KitFree(chunk);
        }
        m_chunks.clear();
        // The list runs through the chunks just freed, so it must be emptied with them.
        m_free = nullptr;
    }

    bool AddChunk(size_t blockSize) {
        m_chunkBytes = blockSize * kBlocksPerChunk;
        auto* chunk = static_cast<unsigned char*>(KitAllocate(m_chunkBytes, 64));
        if (!chunk) {
            return false;
        }
        m_chunks.push_back(chunk);
        // Handed out in address order.
        for (size_t i = kBlocksPerChunk; i-- > 0;) {
            // Going down from block 31 leaves block 0 at the head, so Take then returns offsets 0,
            // blockSize, 2 x blockSize and so on.
            auto* block = reinterpret_cast<FreeBlock*>(chunk + i * blockSize);
            block->next = m_free;
            m_free = block;
            IQ_PHYSKIT_POISON(chunk + i * blockSize + sizeof(FreeBlock), blockSize - sizeof(FreeBlock));
        }
        return true;
    }

    // Guards every member below; bodies may be created and released on different threads.
    std::mutex m_mutex;
    std::vector<void*> m_chunks;
    FreeBlock* m_free = nullptr;
    // Blocks handed out and not yet given back.
    size_t m_live = 0;
    size_t m_chunkBytes = 0;
};

// Never destroyed: a body released by a static destructor at exit still finds it.
BodyBlockPool& BodyBlocks() {
    static BodyBlockPool* pool = new BodyBlockPool;
    return *pool;
}

// The body first (its class gives the block back when the last reference goes), then its record.
constexpr size_t kRecordOffset = (sizeof(Body) + alignof(Body::Native) - 1) & ~(alignof(Body::Native) - 1);
// Rounds up to a multiple of 16, for example 1001 to 1008, so that each block in a chunk starts on
// a 16-byte boundary.
constexpr size_t kBodyBlockSize = (kRecordOffset + sizeof(Body::Native) + 15) & ~size_t(15);

}  // namespace PhysKitBodyLocal

// Reached after ~Body has run. The record lies in the same block, so the destructor must have
// ended it and the library body by then.
void Body::operator delete(void* block) {
    PhysKitBodyLocal::BodyBlocks().Give(block, PhysKitBodyLocal::kBodyBlockSize);
}

// Applies the body's motion type to the library body: mass, inertia, flags and activation.
struct BodyAccess {
    static void ApplyMotion(Body& body) {
        btRigidBody* native = body.m_native->body;
        // Clears only the two motion flags, so a type change leaves neither behind while others,
        // such as the custom material callback set in Create, survive.
        int flags = native->getCollisionFlags() &
                    ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
        if (body.m_motionType == MOTION_DYNAMIC) {
            // The mass goes in before the flags because setMassProps itself sets or clears the
            // static flag, depending on whether the mass is zero.
            native->setMassProps(body.m_mass, ToBt(body.m_inertia));
            native->setCollisionFlags(flags);
            native->updateInertiaTensor();
        } else {
            // Zero mass makes the library treat the body as immovable. The real mass and inertia
            // stay in m_mass and m_inertia for a return to dynamic.
            native->setMassProps(0.0f, btVector3(0, 0, 0));
            native->setCollisionFlags(flags |
                                      (body.m_motionType == MOTION_KEYFRAMED ? btCollisionObject::CF_KINEMATIC_OBJECT
                                                                             : btCollisionObject::CF_STATIC_OBJECT));
            // A keyframed body keeps its velocity, as that is what moves it; a fixed one must not
            // carry any.
            if (body.m_motionType == MOTION_FIXED) {
                native->setLinearVelocity(btVector3(0, 0, 0));
                native->setAngularVelocity(btVector3(0, 0, 0));
            }
            native->updateInertiaTensor();
        }
    }
};

Body* Body::Create(const BodyCinfo& info) {
    using namespace PhysKitBodyLocal;
    // Only a dynamic body needs a positive mass here; a fixed or keyframed one may come with zero.
    if (!info.shape || (info.motionType == MOTION_DYNAMIC && info.mass <= 0.0f)) {
        return nullptr;
    }
    void* block = BodyBlocks().Take(kBodyBlockSize);
    if (!block) {
        return nullptr;
    }
    Body* body = ::new (block) Body();
    // Relaxed order is enough: the counter only has to hand out distinct numbers and orders no
    // other memory.
    static std::atomic<uint32_t> nextSerial{1};
    body->m_serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    body->m_native = ::new (static_cast<unsigned char*>(block) + kRecordOffset) Native();
    // Held until SetShape replaces the shape or ~Body releases it.
    info.shape->AddReference();
    body->m_shape = info.shape;
    if (info.name) {
        const size_t length = std::strlen(info.name);
        body->m_name = static_cast<char*>(KitAllocate(length + 1));
        std::memcpy(body->m_name, info.name, length + 1);
    }
    body->m_userData = info.userData;
    body->m_filterInfo = info.filterInfo;
    body->m_motionType = info.motionType;
    body->m_quality = info.quality;
    // A fixed or keyframed body given no mass stores 1, so a later switch to dynamic and the
    // division in SetMass have a positive value to work with.
    body->m_mass = info.mass > 0.0f ? info.mass : 1.0f;
    body->m_centerOfMass = info.centerOfMass;
    body->m_maxLinearVelocity = info.maxLinearVelocity;
    body->m_maxAngularVelocity = info.maxAngularVelocity;
    // The limits are held both in the body and in its record; the setters must write both copies.
    body->m_native->maxLinearVelocity = info.maxLinearVelocity;
    body->m_native->maxAngularVelocity = info.maxAngularVelocity;
    body->m_gravityFactor = info.gravityFactor;

    btCollisionShape* collisionShape = info.shape->GetNative()->shape;
    if (!IsZero(info.centerOfMass)) {
        // The library takes a shape's origin as the centre of mass, so the shape is shifted back
        // inside a compound. With the centre at (0, 1, 0) the child sits at (0, -1, 0) from the
        // centre frame, which puts it back at the body's origin.
        body->m_native->offsetShape = new btCompoundShape(false, 1);
        body->m_native->offsetShape->addChildShape(btTransform(btQuaternion::getIdentity(), -ToBt(info.centerOfMass)),
                                                   collisionShape);
        // The offset compound belongs to the body, not to any kit shape.
        body->m_native->offsetShape->setUserPointer(nullptr);
        collisionShape = body->m_native->offsetShape;
    }
    if (IsZero(info.inertiaDiagonal)) {
        btVector3 inertia(0, 0, 0);
        // Asks the kit's own shape rather than the offset compound, which would only estimate the
        // inertia from its bounding box.
        info.shape->GetNative()->shape->calculateLocalInertia(body->m_mass, inertia);
        body->m_inertia = FromBt(inertia);
    } else {
        body->m_inertia = info.inertiaDiagonal;
    }

    // There is no motion state, so the library takes the starting pose from m_startWorldTransform.
    btRigidBody::btRigidBodyConstructionInfo construction(body->m_mass, nullptr, collisionShape, ToBt(body->m_inertia));
    construction.m_startWorldTransform =
        CenterOfMassFrame(btTransform(ToBt(info.rotation), ToBt(info.position)), info.centerOfMass);
    construction.m_friction = info.friction;
    construction.m_restitution = info.restitution;
    construction.m_linearDamping = info.linearDamping;
    construction.m_angularDamping = info.angularDamping;
    // Built in place inside the record, which is why ~Body calls its destructor by hand instead of
    // deleting it.
    btRigidBody* native = new (body->m_native->rigidStorage) btRigidBody(construction);
    // Both kept poses start equal, so GetTransformAt has nothing to blend until the body moves.
    body->m_native->previous = construction.m_startWorldTransform;
    native->setUserPointer(body);
    native->setUserIndex(kKitObjectBody);
    // This index holds the contact-need bits that SetContactNeed sets and clears; a new body has
    // none.
    native->setUserIndex2(0);
    // Contacts with a mesh get their normals mended at shared edges (KitContactAdded in PhysKitWorld.cpp).
    if (PhysKitBodyLocal::HoldsMesh(*collisionShape)) {
        native->setCollisionFlags(native->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }
    // Gravity is given per body by the world, scaled by the body's factor.
    native->setFlags(native->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->m_native->body = native;
    // Needs m_native->body, assigned just above, and comes before the velocities because it zeroes
    // those of a fixed body.
    BodyAccess::ApplyMotion(*body);
    if (info.motionType != MOTION_FIXED) {
        native->setLinearVelocity(ToBt(info.linearVelocity));
        native->setAngularVelocity(ToBt(info.angularVelocity));
    }
    return body;
}

namespace PhysKitBodyLocal {

// Sets or clears one need bit. The world counts bodies with at least one bit, so the count moves
// only when the bits go from none to some or back: a conveyor that also gains a listener is still
// counted once. Outside a world only the bits change.
void SetContactNeed(btRigidBody* native, World* world, int need, bool on) {
    const int before = native->getUserIndex2();
    const int after = on ? (before | need) : (before & ~need);
    native->setUserIndex2(after);
    if (world && (before != 0) != (after != 0)) {
        world->GetNative()->bodiesWithContactNeeds += after != 0 ? 1 : -1;
        if (after != 0) {
            world->GetNative()->dynamics->StartContactRecords();
        }
    }
}

}  // namespace PhysKitBodyLocal

void Body::SetSurfaceVelocityEnabled(bool enabled) {
    m_surfaceVelocityEnabled = enabled;
    PhysKitBodyLocal::SetContactNeed(m_native->body, m_world, kKitConveyor, enabled);
}

void Body::SetContactListener(BodyContactListener* listener) {
    m_contactListener = listener;
    PhysKitBodyLocal::SetContactNeed(m_native->body, m_world, kKitContactListener, listener != nullptr);
}

// Takes things down from user to used: the library body points at the offset compound, which
// points at the kit shape, so the shape's reference is dropped only after both are gone.
Body::~Body() {
    m_native->body->~btRigidBody();
    delete m_native->offsetShape;
    m_native->~Native();
    m_shape->RemoveReference();
    KitFree(m_name);
}

void Body::SetShape(Shape* shape) {
    if (!shape || shape == m_shape) {
        return;
    }
    World* world = m_world;
    // Saved now because leaving and rejoining the world may change it.
    const int state = m_native->body->getActivationState();
    if (world) {
        // Leaving the world drops the pairs and contacts found with the old shape, which must not
        // be used with the new one.
        world->GetNative()->dynamics->removeRigidBody(m_native->body);
    }
    shape->AddReference();
    Shape* old = m_shape;
    m_shape = shape;
    m_native->insideAtChecked = false;
    if (m_native->offsetShape) {
        // Only the child is swapped: the library body keeps pointing at the same compound, and the
        // centre of mass offset is applied again to the new shape.
        m_native->offsetShape->removeChildShapeByIndex(0);
        m_native->offsetShape->addChildShape(btTransform(btQuaternion::getIdentity(), -ToBt(m_centerOfMass)),
                                             shape->GetNative()->shape);
    } else {
        m_native->body->setCollisionShape(shape->GetNative()->shape);
    }
    // Released last, once the library no longer points at the old shape, as this may be its final
    // reference.
    old->RemoveReference();
    if (world) {
        world->GetNative()->dynamics->addRigidBody(m_native->body);
        // The library does not give this body the world's gravity (BT_DISABLE_WORLD_GRAVITY, set
        // in Create), so it is set again here. Gravity of -10 with a factor of 0.5 gives -5.
        m_native->body->setGravity(m_motionType == MOTION_DYNAMIC ? ToBt(world->GetGravity()) * m_gravityFactor
                                                                  : btVector3(0, 0, 0));
        if (m_motionType != MOTION_FIXED) {
            // Forcing puts back even a state that forbids sleeping, which the activate call then
            // leaves alone; a body that was asleep is woken to meet its new shape.
            m_native->body->forceActivationState(state);
            m_native->body->activate(true);
        }
    }
}

void Body::SetRotationLocked(bool locked) {
    m_rotationLocked = locked;
    // A zero factor cancels the turning effect of contacts and impulses but not spin the body
    // already has, so that is cleared as well.
    m_native->body->setAngularFactor(locked ? 0.0f : 1.0f);
    if (locked) {
        m_native->body->setAngularVelocity(btVector3(0, 0, 0));
    }
}

void Body::SetFilterInfo(uint32_t info) {
    m_filterInfo = info;
    if (m_world) {
        m_world->UpdateCollisionFilterOnBody(this);
    }
}

Transform Body::GetTransform() const {
    return FromBt(PhysKitBodyLocal::OriginFrame(m_native->body->getWorldTransform(), m_centerOfMass));
}

// Blends the previous and current centre of mass frames and only then converts to the origin, so
// the centre follows a straight line while the origin swings around it. Outside a world there are
// no pose times and the current pose is returned.
Transform Body::GetTransformAt(float time) const {
    const btTransform& current = m_native->body->getWorldTransform();
    if (!m_world) {
        return GetTransform();
    }
    const float before = m_world->GetPoseTimeBefore();
    const float after = m_world->GetPoseTimeAfter();
    // Stays 1, the current pose, when the two pose times are equal, which also avoids a division
    // by zero. With times 2.0 and 2.5, asking for 2.25 gives 0.5.
    float f = 1.0f;
    if (after > before) {
        f = (time - before) / (after - before);
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
    const btTransform& previous = m_native->previous;
    const btVector3 origin = previous.getOrigin().lerp(current.getOrigin(), f);
    const btQuaternion rotation = previous.getRotation().slerp(current.getRotation(), f);
    return FromBt(PhysKitBodyLocal::OriginFrame(btTransform(rotation, origin), m_centerOfMass));
}

Vector4 Body::GetPosition() const { return GetTransform().position; }

Quaternion Body::GetRotation() const { return FromBt(m_native->body->getWorldTransform().getRotation()); }

// Places the body at once, without waking it or changing its velocity.
void Body::SetTransform(const Transform& transform) {
    btRigidBody* native = m_native->body;
    const btTransform frame = PhysKitBodyLocal::CenterOfMassFrame(ToBt(transform), m_centerOfMass);
    native->setWorldTransform(frame);
    native->setInterpolationWorldTransform(frame);
    // The previous pose is overwritten too, otherwise GetTransformAt would sweep the body from its
    // old place to the new one.
    m_native->previous = frame;
    if (m_world) {
        // Refreshes the broad-phase box now, so the world does not keep finding the body at its
        // old place until the next step.
        m_world->GetNative()->dynamics->updateSingleAabb(native);
    }
}

void Body::SetPosition(const Vector4& position) {
    Transform transform = GetTransform();
    transform.position = position;
    SetTransform(transform);
}

// Turns the body about its origin, so an offset centre of mass moves.
void Body::SetRotation(const Quaternion& rotation) {
    Transform transform = GetTransform();
    transform.rotation = rotation;
    SetTransform(transform);
}

Vector4 Body::GetCenterOfMassInWorld() const { return FromBt(m_native->body->getWorldTransform().getOrigin()); }

Vector4 Body::GetLinearVelocity() const { return FromBt(m_native->body->getLinearVelocity()); }

Vector4 Body::GetAngularVelocity() const { return FromBt(m_native->body->getAngularVelocity()); }

void Body::SetLinearVelocity(const Vector4& velocity) {
    if (m_motionType != MOTION_FIXED) {
        m_native->body->setLinearVelocity(ToBt(velocity));
        // The true forces the wake-up for keyframed bodies too; without it the library ignores
        // activate on kinematic objects.
        m_native->body->activate(true);
    }
}

void Body::SetAngularVelocity(const Vector4& velocity) {
    if (m_motionType != MOTION_FIXED) {
        m_native->body->setAngularVelocity(ToBt(velocity));
        m_native->body->activate(true);
    }
}

Vector4 Body::GetPointVelocity(const Vector4& point) const {
    const btRigidBody* native = m_native->body;
    // Linear velocity plus spin crossed with the arm from the centre of mass. A spin of 2 rad/s
    // about z adds 2 m/s along y at a point 1 m out on x.
    return FromBt(native->getVelocityInLocalPoint(ToBt(point) - native->getWorldTransform().getOrigin()));
}

void Body::ApplyLinearImpulse(const Vector4& impulse) {
    if (m_motionType == MOTION_DYNAMIC) {
        m_native->body->applyCentralImpulse(ToBt(impulse));
        m_native->body->activate(true);
    }
}

void Body::ApplyAngularImpulse(const Vector4& impulse) {
    if (m_motionType == MOTION_DYNAMIC) {
        m_native->body->applyTorqueImpulse(ToBt(impulse));
        m_native->body->activate(true);
    }
}

void Body::ApplyPointImpulse(const Vector4& impulse, const Vector4& point) {
    if (m_motionType == MOTION_DYNAMIC) {
        btRigidBody* native = m_native->body;
        // The library wants the point relative to the centre of mass in world axes, not relative
        // to the body's origin.
        native->applyImpulse(ToBt(impulse), ToBt(point) - native->getWorldTransform().getOrigin());
        native->activate(true);
    }
}

void Body::SetMotionType(MotionType type) {
    if (type == m_motionType || (type != MOTION_DYNAMIC && type != MOTION_KEYFRAMED && type != MOTION_FIXED)) {
        return;
    }
    World* world = m_world;
    // Read before anything changes, as IsActive depends on both the world and the current motion
    // type.
    const bool wasActive = IsActive();
    // The library sorts bodies by motion when they join a world: leave and rejoin around the change.
    if (world) {
        world->GetNative()->dynamics->removeRigidBody(m_native->body);
    }
    if (world) {
        World::Native& records = *world->GetNative();
        // This is the flag in the body's record, not the local wasActive read above.
        if (type == MOTION_FIXED && m_native->wasActive) {
            records.fixedWhileActive.push_back(this);
        }
        std::vector<Body*>& keyframed = records.keyframed;
        // m_motionType still holds the old type here. The world's list must contain each keyframed
        // body in it, because the erase relies on finding this one.
        if (m_motionType == MOTION_KEYFRAMED) {
            keyframed.erase(std::find(keyframed.begin(), keyframed.end(), this));
        }
        if (type == MOTION_KEYFRAMED) {
            keyframed.push_back(this);
        } else if (type == MOTION_FIXED) {
            records.fixedPosesToKeep.push_back(this);
        }
    }
    m_motionType = type;
    // Must follow the assignment it reads and come before addRigidBody, which sorts the body by
    // the flags set here.
    BodyAccess::ApplyMotion(*this);
    if (world) {
        world->GetNative()->dynamics->addRigidBody(m_native->body);
        m_native->body->setGravity(type == MOTION_DYNAMIC ? ToBt(world->GetGravity()) * m_gravityFactor
                                                          : btVector3(0, 0, 0));
        if (type != MOTION_FIXED && wasActive) {
            m_native->body->activate(true);
        }
    }
}

void Body::SetMaxLinearVelocity(float speed) {
    m_maxLinearVelocity = speed;
    m_native->maxLinearVelocity = speed;
}

void Body::SetMaxAngularVelocity(float speed) {
    m_maxAngularVelocity = speed;
    m_native->maxAngularVelocity = speed;
}

void Body::SetMass(float mass) {
    if (mass <= 0.0f) {
        return;
    }
    // Inertia grows in proportion to mass: going from 2 to 6 gives a scale of 3, so (1, 2, 1)
    // becomes (3, 6, 3).
    const float scale = mass / m_mass;
    m_inertia = Vector4{m_inertia.x * scale, m_inertia.y * scale, m_inertia.z * scale, 0.0f};
    m_mass = mass;
    // For other motion types the values are only stored; ApplyMotion hands them over when the body
    // turns dynamic.
    if (m_motionType == MOTION_DYNAMIC) {
        m_native->body->setMassProps(m_mass, ToBt(m_inertia));
        m_native->body->updateInertiaTensor();
    }
}

float Body::GetFriction() const { return m_native->body->getFriction(); }
void Body::SetFriction(float friction) { m_native->body->setFriction(friction); }
float Body::GetRestitution() const { return m_native->body->getRestitution(); }
void Body::SetRestitution(float restitution) { m_native->body->setRestitution(restitution); }
float Body::GetLinearDamping() const { return m_native->body->getLinearDamping(); }
float Body::GetAngularDamping() const { return m_native->body->getAngularDamping(); }
void Body::SetDamping(float linear, float angular) { m_native->body->setDamping(linear, angular); }

void Body::SetSleepingSpeeds(float linear, float angular) { m_native->body->setSleepingThresholds(linear, angular); }

void Body::SetGravityFactor(float factor) {
    m_gravityFactor = factor;
    // Otherwise the factor is only stored. SetMotionType applies it when a body in a world becomes
    // dynamic.
    if (m_world && m_motionType == MOTION_DYNAMIC) {
        m_native->body->setGravity(ToBt(m_world->GetGravity()) * factor);
    }
}

// False outside a world, whatever state the library body is in.
bool Body::IsActive() const { return m_world && m_motionType != MOTION_FIXED && m_native->body->isActive(); }

void Body::Activate() {
    if (m_motionType != MOTION_FIXED) {
        m_native->body->activate(true);
    }
}

void Body::Deactivate() {
    if (m_motionType != MOTION_FIXED) {
        // Leaves the velocities as they are. The unforced call has no effect on a body whose state
        // forbids sleeping.
        m_native->body->setActivationState(ISLAND_SLEEPING);
    }
}

}  // namespace physkit
