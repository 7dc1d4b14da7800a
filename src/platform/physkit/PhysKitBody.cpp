// physkit::Body over the library's rigid body: origin offsets, motion types and velocities.
#include "platform/physkit/PhysKitLocal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define IQ_PHYSKIT_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define IQ_PHYSKIT_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define IQ_PHYSKIT_POISON(address, bytes) ((void)(address), (void)(bytes))
#define IQ_PHYSKIT_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace physkit {

namespace PhysKitBodyLocal {

bool IsZero(const Vector4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The library keeps a body at its centre of mass; the kit answers at the body's origin.
btTransform CenterOfMassFrame(const btTransform& origin, const Vector4& centerOfMass) {
    return btTransform(origin.getBasis(), origin(ToBt(centerOfMass)));
}

btTransform OriginFrame(const btTransform& centerFrame, const Vector4& centerOfMass) {
    return btTransform(centerFrame.getBasis(), centerFrame.getOrigin() - centerFrame.getBasis() * ToBt(centerOfMass));
}

// Body blocks come from chunks of the kit's memory that hold only body blocks: the bodies a step walks
// lie side by side instead of between the library's broad-phase records and everything else on the heap.
// A freed block goes on a free list; the chunks go back to the kit memory when the last body goes.
class BodyBlockPool {
public:
    static constexpr size_t kBlocksPerChunk = 32;

    void* Take(size_t blockSize) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_) {
            if (!AddChunk(blockSize)) {
                return nullptr;
            }
        }
        FreeBlock* block = free_;
        free_ = block->next;
        ++live_;
        IQ_PHYSKIT_UNPOISON(block, blockSize);
        return block;
    }

    void Give(void* memory, size_t blockSize) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* block = static_cast<FreeBlock*>(memory);
        block->next = free_;
        free_ = block;
        IQ_PHYSKIT_POISON(reinterpret_cast<unsigned char*>(block) + sizeof(FreeBlock), blockSize - sizeof(FreeBlock));
        if (--live_ == 0) {
            ReleaseChunks();
        }
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    void ReleaseChunks() {
        for (void* chunk : chunks_) {
            IQ_PHYSKIT_UNPOISON(chunk, chunkBytes_);
            KitFree(chunk);
        }
        chunks_.clear();
        free_ = nullptr;
    }

    bool AddChunk(size_t blockSize) {
        chunkBytes_ = blockSize * kBlocksPerChunk;
        auto* chunk = static_cast<unsigned char*>(KitAllocate(chunkBytes_, 64));
        if (!chunk) {
            return false;
        }
        chunks_.push_back(chunk);
        // Handed out in address order.
        for (size_t i = kBlocksPerChunk; i-- > 0;) {
            auto* block = reinterpret_cast<FreeBlock*>(chunk + i * blockSize);
            block->next = free_;
            free_ = block;
            IQ_PHYSKIT_POISON(chunk + i * blockSize + sizeof(FreeBlock), blockSize - sizeof(FreeBlock));
        }
        return true;
    }

    std::mutex mutex_;
    std::vector<void*> chunks_;
    FreeBlock* free_ = nullptr;
    size_t live_ = 0;
    size_t chunkBytes_ = 0;
};

// Never destroyed: a body released by a static destructor at exit still finds it.
BodyBlockPool& BodyBlocks() {
    static BodyBlockPool* pool = new BodyBlockPool;
    return *pool;
}

// The body first (its class gives the block back when the last reference goes), then its record.
constexpr size_t kRecordOffset = (sizeof(Body) + alignof(Body::Native) - 1) & ~(alignof(Body::Native) - 1);
constexpr size_t kBodyBlockSize = (kRecordOffset + sizeof(Body::Native) + 15) & ~size_t(15);

}  // namespace PhysKitBodyLocal

void Body::operator delete(void* block) {
    PhysKitBodyLocal::BodyBlocks().Give(block, PhysKitBodyLocal::kBodyBlockSize);
}

// Applies the body's motion type to the library body: mass, inertia, flags and activation.
struct BodyAccess {
    static void ApplyMotion(Body& body) {
        btRigidBody* native = body.native_->body;
        int flags = native->getCollisionFlags() &
                    ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
        if (body.motionType_ == MOTION_DYNAMIC) {
            native->setMassProps(body.mass_, ToBt(body.inertia_));
            native->setCollisionFlags(flags);
            native->updateInertiaTensor();
        } else {
            native->setMassProps(0.0f, btVector3(0, 0, 0));
            native->setCollisionFlags(flags |
                                      (body.motionType_ == MOTION_KEYFRAMED ? btCollisionObject::CF_KINEMATIC_OBJECT
                                                                            : btCollisionObject::CF_STATIC_OBJECT));
            if (body.motionType_ == MOTION_FIXED) {
                native->setLinearVelocity(btVector3(0, 0, 0));
                native->setAngularVelocity(btVector3(0, 0, 0));
            }
            native->updateInertiaTensor();
        }
    }
};

Body* Body::Create(const BodyCinfo& info) {
    using namespace PhysKitBodyLocal;
    if (!info.shape || (info.motionType == MOTION_DYNAMIC && info.mass <= 0.0f)) {
        return nullptr;
    }
    void* block = BodyBlocks().Take(kBodyBlockSize);
    if (!block) {
        return nullptr;
    }
    Body* body = ::new (block) Body();
    static std::atomic<uint32_t> nextSerial{1};
    body->serial_ = nextSerial.fetch_add(1, std::memory_order_relaxed);
    body->native_ = ::new (static_cast<unsigned char*>(block) + kRecordOffset) Native();
    info.shape->AddReference();
    body->shape_ = info.shape;
    if (info.name) {
        const size_t length = std::strlen(info.name);
        body->name_ = static_cast<char*>(KitAllocate(length + 1));
        std::memcpy(body->name_, info.name, length + 1);
    }
    body->userData_ = info.userData;
    body->filterInfo_ = info.filterInfo;
    body->motionType_ = info.motionType;
    body->quality_ = info.quality;
    body->mass_ = info.mass > 0.0f ? info.mass : 1.0f;
    body->centerOfMass_ = info.centerOfMass;
    body->maxLinearVelocity_ = info.maxLinearVelocity;
    body->maxAngularVelocity_ = info.maxAngularVelocity;
    body->native_->maxLinearVelocity = info.maxLinearVelocity;
    body->native_->maxAngularVelocity = info.maxAngularVelocity;
    body->gravityFactor_ = info.gravityFactor;

    btCollisionShape* collisionShape = info.shape->GetNative()->shape;
    if (!IsZero(info.centerOfMass)) {
        body->native_->offsetShape = new btCompoundShape(false, 1);
        body->native_->offsetShape->addChildShape(btTransform(btQuaternion::getIdentity(), -ToBt(info.centerOfMass)),
                                                  collisionShape);
        // The offset compound belongs to the body, not to any kit shape.
        body->native_->offsetShape->setUserPointer(nullptr);
        collisionShape = body->native_->offsetShape;
    }
    if (IsZero(info.inertiaDiagonal)) {
        btVector3 inertia(0, 0, 0);
        info.shape->GetNative()->shape->calculateLocalInertia(body->mass_, inertia);
        body->inertia_ = FromBt(inertia);
    } else {
        body->inertia_ = info.inertiaDiagonal;
    }

    btRigidBody::btRigidBodyConstructionInfo construction(body->mass_, nullptr, collisionShape, ToBt(body->inertia_));
    construction.m_startWorldTransform =
        CenterOfMassFrame(btTransform(ToBt(info.rotation), ToBt(info.position)), info.centerOfMass);
    construction.m_friction = info.friction;
    construction.m_restitution = info.restitution;
    construction.m_linearDamping = info.linearDamping;
    construction.m_angularDamping = info.angularDamping;
    btRigidBody* native = new (body->native_->rigidStorage) btRigidBody(construction);
    body->native_->previous = construction.m_startWorldTransform;
    native->setUserPointer(body);
    native->setUserIndex(kKitObjectBody);
    native->setUserIndex2(0);
    // Gravity is given per body by the world, scaled by the body's factor.
    native->setFlags(native->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->native_->body = native;
    BodyAccess::ApplyMotion(*body);
    if (info.motionType != MOTION_FIXED) {
        native->setLinearVelocity(ToBt(info.linearVelocity));
        native->setAngularVelocity(ToBt(info.angularVelocity));
    }
    return body;
}

namespace PhysKitBodyLocal {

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
    surfaceVelocityEnabled_ = enabled;
    PhysKitBodyLocal::SetContactNeed(native_->body, world_, kKitConveyor, enabled);
}

void Body::SetContactListener(BodyContactListener* listener) {
    contactListener_ = listener;
    PhysKitBodyLocal::SetContactNeed(native_->body, world_, kKitContactListener, listener != nullptr);
}

Body::~Body() {
    native_->body->~btRigidBody();
    delete native_->offsetShape;
    native_->~Native();
    shape_->RemoveReference();
    KitFree(name_);
}

void Body::SetShape(Shape* shape) {
    if (!shape || shape == shape_) {
        return;
    }
    World* world = world_;
    const int state = native_->body->getActivationState();
    if (world) {
        world->GetNative()->dynamics->removeRigidBody(native_->body);
    }
    shape->AddReference();
    Shape* old = shape_;
    shape_ = shape;
    native_->insideAtChecked = false;
    if (native_->offsetShape) {
        native_->offsetShape->removeChildShapeByIndex(0);
        native_->offsetShape->addChildShape(btTransform(btQuaternion::getIdentity(), -ToBt(centerOfMass_)),
                                            shape->GetNative()->shape);
    } else {
        native_->body->setCollisionShape(shape->GetNative()->shape);
    }
    old->RemoveReference();
    if (world) {
        world->GetNative()->dynamics->addRigidBody(native_->body);
        native_->body->setGravity(motionType_ == MOTION_DYNAMIC ? ToBt(world->GetGravity()) * gravityFactor_
                                                                : btVector3(0, 0, 0));
        if (motionType_ != MOTION_FIXED) {
            native_->body->forceActivationState(state);
            native_->body->activate(true);
        }
    }
}

void Body::SetRotationLocked(bool locked) {
    rotationLocked_ = locked;
    native_->body->setAngularFactor(locked ? 0.0f : 1.0f);
    if (locked) {
        native_->body->setAngularVelocity(btVector3(0, 0, 0));
    }
}

void Body::SetFilterInfo(uint32_t info) {
    filterInfo_ = info;
    if (world_) {
        world_->UpdateCollisionFilterOnBody(this);
    }
}

Transform Body::GetTransform() const {
    return FromBt(PhysKitBodyLocal::OriginFrame(native_->body->getWorldTransform(), centerOfMass_));
}

Transform Body::GetTransformAt(float time) const {
    const btTransform& current = native_->body->getWorldTransform();
    if (!world_) {
        return GetTransform();
    }
    const float before = world_->GetPoseTimeBefore();
    const float after = world_->GetPoseTimeAfter();
    float f = 1.0f;
    if (after > before) {
        f = (time - before) / (after - before);
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
    const btTransform& previous = native_->previous;
    const btVector3 origin = previous.getOrigin().lerp(current.getOrigin(), f);
    const btQuaternion rotation = previous.getRotation().slerp(current.getRotation(), f);
    return FromBt(PhysKitBodyLocal::OriginFrame(btTransform(rotation, origin), centerOfMass_));
}

Vector4 Body::GetPosition() const { return GetTransform().position; }

Quaternion Body::GetRotation() const { return FromBt(native_->body->getWorldTransform().getRotation()); }

void Body::SetTransform(const Transform& transform) {
    btRigidBody* native = native_->body;
    const btTransform frame = PhysKitBodyLocal::CenterOfMassFrame(ToBt(transform), centerOfMass_);
    native->setWorldTransform(frame);
    native->setInterpolationWorldTransform(frame);
    native_->previous = frame;
    if (world_) {
        world_->GetNative()->dynamics->updateSingleAabb(native);
    }
}

void Body::SetPosition(const Vector4& position) {
    Transform transform = GetTransform();
    transform.position = position;
    SetTransform(transform);
}

void Body::SetRotation(const Quaternion& rotation) {
    Transform transform = GetTransform();
    transform.rotation = rotation;
    SetTransform(transform);
}

Vector4 Body::GetCenterOfMassInWorld() const { return FromBt(native_->body->getWorldTransform().getOrigin()); }

Vector4 Body::GetLinearVelocity() const { return FromBt(native_->body->getLinearVelocity()); }

Vector4 Body::GetAngularVelocity() const { return FromBt(native_->body->getAngularVelocity()); }

void Body::SetLinearVelocity(const Vector4& velocity) {
    if (motionType_ != MOTION_FIXED) {
        native_->body->setLinearVelocity(ToBt(velocity));
        native_->body->activate(true);
    }
}

void Body::SetAngularVelocity(const Vector4& velocity) {
    if (motionType_ != MOTION_FIXED) {
        native_->body->setAngularVelocity(ToBt(velocity));
        native_->body->activate(true);
    }
}

Vector4 Body::GetPointVelocity(const Vector4& point) const {
    const btRigidBody* native = native_->body;
    return FromBt(native->getVelocityInLocalPoint(ToBt(point) - native->getWorldTransform().getOrigin()));
}

void Body::ApplyLinearImpulse(const Vector4& impulse) {
    if (motionType_ == MOTION_DYNAMIC) {
        native_->body->applyCentralImpulse(ToBt(impulse));
        native_->body->activate(true);
    }
}

void Body::ApplyAngularImpulse(const Vector4& impulse) {
    if (motionType_ == MOTION_DYNAMIC) {
        native_->body->applyTorqueImpulse(ToBt(impulse));
        native_->body->activate(true);
    }
}

void Body::ApplyPointImpulse(const Vector4& impulse, const Vector4& point) {
    if (motionType_ == MOTION_DYNAMIC) {
        btRigidBody* native = native_->body;
        native->applyImpulse(ToBt(impulse), ToBt(point) - native->getWorldTransform().getOrigin());
        native->activate(true);
    }
}

void Body::SetMotionType(MotionType type) {
    if (type == motionType_ || (type != MOTION_DYNAMIC && type != MOTION_KEYFRAMED && type != MOTION_FIXED)) {
        return;
    }
    World* world = world_;
    const bool wasActive = IsActive();
    // The library sorts bodies by motion when they join a world: leave and rejoin around the change.
    if (world) {
        world->GetNative()->dynamics->removeRigidBody(native_->body);
    }
    if (world) {
        World::Native& records = *world->GetNative();
        if (type == MOTION_FIXED && native_->wasActive) {
            records.fixedWhileActive.push_back(this);
        }
        std::vector<Body*>& keyframed = records.keyframed;
        if (motionType_ == MOTION_KEYFRAMED) {
            keyframed.erase(std::find(keyframed.begin(), keyframed.end(), this));
        }
        if (type == MOTION_KEYFRAMED) {
            keyframed.push_back(this);
        } else if (type == MOTION_FIXED) {
            records.fixedPosesToKeep.push_back(this);
        }
    }
    motionType_ = type;
    BodyAccess::ApplyMotion(*this);
    if (world) {
        world->GetNative()->dynamics->addRigidBody(native_->body);
        native_->body->setGravity(type == MOTION_DYNAMIC ? ToBt(world->GetGravity()) * gravityFactor_
                                                         : btVector3(0, 0, 0));
        if (type != MOTION_FIXED && wasActive) {
            native_->body->activate(true);
        }
    }
}

void Body::SetMaxLinearVelocity(float speed) {
    maxLinearVelocity_ = speed;
    native_->maxLinearVelocity = speed;
}

void Body::SetMaxAngularVelocity(float speed) {
    maxAngularVelocity_ = speed;
    native_->maxAngularVelocity = speed;
}

void Body::SetMass(float mass) {
    if (mass <= 0.0f) {
        return;
    }
    const float scale = mass / mass_;
    inertia_ = Vector4{inertia_.x * scale, inertia_.y * scale, inertia_.z * scale, 0.0f};
    mass_ = mass;
    if (motionType_ == MOTION_DYNAMIC) {
        native_->body->setMassProps(mass_, ToBt(inertia_));
        native_->body->updateInertiaTensor();
    }
}

float Body::GetFriction() const { return native_->body->getFriction(); }
void Body::SetFriction(float friction) { native_->body->setFriction(friction); }
float Body::GetRestitution() const { return native_->body->getRestitution(); }
void Body::SetRestitution(float restitution) { native_->body->setRestitution(restitution); }
float Body::GetLinearDamping() const { return native_->body->getLinearDamping(); }
float Body::GetAngularDamping() const { return native_->body->getAngularDamping(); }
void Body::SetDamping(float linear, float angular) { native_->body->setDamping(linear, angular); }

void Body::SetGravityFactor(float factor) {
    gravityFactor_ = factor;
    if (world_ && motionType_ == MOTION_DYNAMIC) {
        native_->body->setGravity(ToBt(world_->GetGravity()) * factor);
    }
}

bool Body::IsActive() const { return world_ && motionType_ != MOTION_FIXED && native_->body->isActive(); }

void Body::Activate() {
    if (motionType_ != MOTION_FIXED) {
        native_->body->activate(true);
    }
}

void Body::Deactivate() {
    if (motionType_ != MOTION_FIXED) {
        native_->body->setActivationState(ISLAND_SLEEPING);
    }
}

}  // namespace physkit
