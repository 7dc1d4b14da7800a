// CPhysicsSystemSkeleton: the bone-to-body map and the per-frame drive of skeleton-driven pieces.
#include "world/physics/PhysicsSystemSkeleton.h"

#include <cmath>
#include <cstring>

#include "physics/PhysicsSystem.h"
#include "platform/physkit/PhysKitBody.h"
#include "world/entities/EntityProxy.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"

namespace PhysicsSystemSkeletonLocal {

using physkit::Quaternion;
using physkit::Transform;
using physkit::Vector4;

// Hamilton product: the result turns by b first and then by a, so the argument order matters to
// every caller below.
Quaternion Mul(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Computes q * v * conjugate(q) with v as a quaternion of zero w. The conjugate stands in for the
// inverse, which holds only for unit quaternions; another length would scale the vector.
Vector4 Rotate(const Quaternion& q, const Vector4& v) {
    const Quaternion r = Mul(Mul(q, Quaternion{v.x, v.y, v.z, 0.0f}), Quaternion{-q.x, -q.y, -q.z, q.w});
    return {r.x, r.y, r.z, 0.0f};
}
// Takes b, given in a's frame, into the frame a is given in. With a at (1,0,0) turned 90 degrees
// about z and b at (2,0,0), moved is (0,2,0) and the result lies at (1,2,0).
Transform Compose(const Transform& a, const Transform& b) {
    const Vector4 moved = Rotate(a.rotation, b.position);
    return {Mul(a.rotation, b.rotation),
            Vector4{a.position.x + moved.x, a.position.y + moved.y, a.position.z + moved.z, 0.0f}};
}

// The velocities that carry the body from where it is to the target in dt (its centre of mass moves
// straight, its rotation turns about one axis).
void KeyframeBody(physkit::Body* body, const Transform& target, float invDt) {
    // The linear velocity moves the centre of mass, not the body's origin, so the distance is
    // measured between its present place and where the target transform would put it. Using the
    // origins would be off whenever the body turns about an off-centre mass.
    const Vector4 comLocal = body->GetCenterOfMassLocal();
    const Vector4 now = body->GetCenterOfMassInWorld();
    const Vector4 moved = Rotate(target.rotation, comLocal);
    const Vector4 then{target.position.x + moved.x, target.position.y + moved.y, target.position.z + moved.z, 0.0f};
    body->SetLinearVelocity({(then.x - now.x) * invDt, (then.y - now.y) * invDt, (then.z - now.z) * invDt, 0.0f});
    const Quaternion current = body->GetRotation();
    // The turn that takes the current rotation to the target, in world axes: delta * current =
    // target.
    Quaternion delta = Mul(target.rotation, Quaternion{-current.x, -current.y, -current.z, current.w});
    // q and -q are the same rotation. Keeping w at or above zero picks the short way round: a turn
    // of 270 degrees has w = cos(135) < 0 and becomes 90 degrees the other way.
    if (delta.w < 0.0f) delta = {-delta.x, -delta.y, -delta.z, -delta.w};
    const float sinHalf = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    Vector4 angular;
    // With almost no turn the axis is undefined and the division below would blow up, so angular
    // keeps its default value.
    if (sinHalf > 1e-6f) {
        const float angle = 2.0f * std::atan2(sinHalf, delta.w);
        // Dividing by sinHalf makes the axis unit length, and angle * invDt is the speed. A 90
        // degree turn in 1/60 s gives 1.5708 * 60, about 94.2 rad/s.
        const float scale = angle * invDt / sinHalf;
        angular = {delta.x * scale, delta.y * scale, delta.z * scale, 0.0f};
    }
    body->SetAngularVelocity(angular);
    body->Activate();
}

}  // namespace PhysicsSystemSkeletonLocal

// The proxy is built from animatedSkeleton.get(), not from source, which is empty after the move.
// This relies on animatedSkeleton being declared before proxy in the class, since members are
// initialised in declaration order.
CPhysicsSystemSkeleton::CPhysicsSystemSkeleton(CPhysicsSystemController* owner,
                                               std::unique_ptr<IPhysicsSkeletonSource> source, const Vec3& position,
                                               const SPhysicsRotation& rotation, bool teleportBodies)
    : controller(owner),
      animatedSkeleton(std::move(source)),
      proxy(std::make_unique<CEntityProxy>(animatedSkeleton.get())),
      teleport(teleportBodies) {
    proxy->AddToWorld();
    if (animatedSkeleton) {
        animatedSkeleton->CreateAttachmentNodes(proxy->GetTransformId());
        animatedSkeleton->SamplePose();
    }
    // The engine's Vec4 carries a rotation with w first, so its x member holds the scalar part.
    // Drive reads it back and writes mesh rotations in the same order.
    proxy->SetLocalTransform(position, Vec4{rotation.w, rotation.x, rotation.y, rotation.z});
    BuildBoneToBody();
}

// Teardown runs against construction: the attachment nodes go while the proxy is still in the
// world, and the proxy's owner is cleared before the source is deleted.
CPhysicsSystemSkeleton::~CPhysicsSystemSkeleton() {
    if (animatedSkeleton) animatedSkeleton->DestroyAttachmentNodes();
    proxy->owner = nullptr;
    animatedSkeleton.reset();
    // Out of the world and its update lists before it goes.
    proxy->RemoveFromWorld();
    proxy->m_id = 0;
    proxy->m_transformId = -1;
}

// The transform id is read only after the proxy has entered the world, and the pose is sampled
// again for the newly made nodes.
void CPhysicsSystemSkeleton::AttachToWorld() {
    proxy->AddToWorld();
    if (!animatedSkeleton) return;
    animatedSkeleton->CreateAttachmentNodes(proxy->GetTransformId());
    animatedSkeleton->SamplePose();
}

void CPhysicsSystemSkeleton::DetachFromWorld() {
    if (animatedSkeleton) animatedSkeleton->DestroyAttachmentNodes();
    proxy->RemoveFromWorld();
}

// Null once the controller has no physics system, so each caller tests it before touching records.
CPhysicsSystem* CPhysicsSystemSkeleton::System() const { return controller ? controller->system : nullptr; }

// Rebuilds the map from nothing, which also brings back bones released earlier. A body named
// "b_Arm" is matched to bone "Arm", case included; when several bodies match one bone, the last
// record wins.
void CPhysicsSystemSkeleton::BuildBoneToBody() {
    const int bones = animatedSkeleton ? animatedSkeleton->GetBoneCount() : 0;
    boneToBody.assign(size_t(bones), kNoBody);
    CPhysicsSystem* system = System();
    if (!system) return;
    for (int i = 0; i < int(system->bodies.size()); ++i) {
        const CPhysicsSystem::CBodyRecord& record = system->bodies[size_t(i)];
        const char* name = (record.owner && record.body) ? record.body->GetName() : nullptr;
        // Testing name[0] first keeps name[1] inside the string: for a one-letter name it reads
        // the terminator.
        if (!name || !name[0] || name[1] != '_') continue;
        for (int bone = 0; bone < bones; ++bone) {
            const char* boneName = animatedSkeleton->GetBoneName(bone);
            if (boneName && std::strcmp(boneName, name + 2) == 0) boneToBody[size_t(bone)] = uint16_t(i);
        }
    }
}

// Stopping takes effect only from Driving and still lets one more frame be driven; enabling works
// from any state and cancels a pending stop.
void CPhysicsSystemSkeleton::EnableAnimation(bool enable, bool settle) {
    if (enable) {
        driveState = Driving;
    } else if (driveState == Driving) {
        // With settle the velocities are zeroed in the Update after that last drive; without it
        // the bodies keep whatever velocity the drive left them.
        driveState = settle ? DriveOnceThenSettle : DriveOnceThenIdle;
    }
}

bool CPhysicsSystemSkeleton::IsAnimated(int record) const {
    for (uint16_t mapped : boneToBody) {
        if (mapped != kNoBody && int(mapped) == record) return true;
    }
    return false;
}

// Makes the mapped bodies dynamic but weightless, so gravity doesn't pull them away from the pose
// between drives. The mapping stays, so the drive goes on.
void CPhysicsSystemSkeleton::DynamicAnimationPrepare() {
    CPhysicsSystem* system = System();
    if (!system) return;
    for (uint16_t mapped : boneToBody) {
        if (mapped == kNoBody || mapped >= system->bodies.size()) continue;
        CPhysicsSystem::CBodyRecord& record = system->bodies[mapped];
        if (!record.owner || !record.body) continue;
        record.body->SetMotionType(physkit::MOTION_DYNAMIC);
        record.body->SetGravityFactor(0.0f);
    }
}

// Gives back gravity only: the bodies stay dynamic and mapped.
void CPhysicsSystemSkeleton::DynamicAnimationCleanup() {
    CPhysicsSystem* system = System();
    if (!system) return;
    for (uint16_t mapped : boneToBody) {
        if (mapped == kNoBody || mapped >= system->bodies.size()) continue;
        CPhysicsSystem::CBodyRecord& record = system->bodies[mapped];
        if (record.owner && record.body) record.body->SetGravityFactor(1.0f);
    }
}

void CPhysicsSystemSkeleton::DynamicAnimationBreak() {
    // Must come before the map is cleared, because the cleanup finds its bodies through it.
    DynamicAnimationCleanup();
    for (uint16_t& mapped : boneToBody) mapped = kNoBody;
}

// Releases a single piece: its bones lose their mapping, then its body falls under gravity. A null
// entity, or one that isn't a static mesh of this system, gives record -1 and changes nothing.
void CPhysicsSystemSkeleton::DisableAnimationOnEntity(CEntity* entity) {
    CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    CPhysicsSystem* system = System();
    const int record = (mesh && system) ? system->RecordOfObject(mesh->physicsObject) : -1;
    if (record < 0) return;
    for (uint16_t& mapped : boneToBody) {
        if (mapped == uint16_t(record)) mapped = kNoBody;
    }
    if (physkit::Body* body = system->bodies[size_t(record)].body) {
        body->SetGravityFactor(1.0f);
        body->SetMotionType(physkit::MOTION_DYNAMIC);
    }
}

void CPhysicsSystemSkeleton::UpdateCollisionGroup(uint32_t chunkMask, uint32_t bodyMask) {
    CPhysicsSystem* system = System();
    if (!system) return;
    for (uint16_t mapped : boneToBody) {
        if (mapped != kNoBody) system->SetRecordLayers(int(mapped), chunkMask, bodyMask);
    }
}

SPhysicsAnimationState CPhysicsSystemSkeleton::SerializeAnimationState() const {
    SPhysicsAnimationState state;
    for (uint16_t mapped : boneToBody) state.mapping.push_back(int(mapped));
    if (CPhysicsSystem* system = System()) {
        for (const CPhysicsSystem::CBodyRecord& record : system->bodies) {
            // A record without an owner still adds an entry, false, so that index i in pinned
            // remains record i.
            const physkit::Body* body = record.owner ? record.body : nullptr;
            state.pinned.push_back(body && (body->GetMotionType() == physkit::MOTION_FIXED ||
                                            body->GetMotionType() == physkit::MOTION_KEYFRAMED));
        }
    }
    return state;
}

bool CPhysicsSystemSkeleton::DeserializeAnimationState(const SPhysicsAnimationState& state) {
    CPhysicsSystem* system = System();
    if (!system || state.mapping.size() < boneToBody.size() || state.pinned.size() < system->bodies.size()) {
        return false;
    }
    // Checks every mapping before the first write, so a refused state leaves the bones and pins
    // untouched. No body must be given as 65535; -1 is refused.
    for (size_t i = 0; i < boneToBody.size(); ++i) {
        const int mapped = state.mapping[i];
        if (mapped != kNoBody && (mapped < 0 || mapped >= int(system->bodies.size()))) return false;
    }
    for (size_t i = 0; i < boneToBody.size(); ++i) boneToBody[i] = uint16_t(state.mapping[i]);
    for (size_t i = 0; i < system->bodies.size(); ++i) {
        if (CPhysicsObjectDynamic* owner = system->bodies[i].owner) owner->SetPinned(state.pinned[i]);
    }
    return true;
}

// Runs the stop sequence one state per frame. After EnableAnimation(false, true) the first Update
// drives and moves to Settle, the second zeroes the velocities and goes idle, and later ones
// return at once.
void CPhysicsSystemSkeleton::Update(float dt) {
    switch (driveState) {
        case DriveIdle:
            return;
        case Settle: {
            CPhysicsSystem* system = System();
            for (uint16_t mapped : boneToBody) {
                if (!system || mapped == kNoBody || mapped >= system->bodies.size()) continue;
                CPhysicsObjectDynamic* owner = system->bodies[mapped].owner;
                CEntityStaticMesh* mesh = owner ? dynamic_cast<CEntityStaticMesh*>(owner->info.entity) : nullptr;
                // Pieces outside the world are passed over, so their velocities stay as they are.
                if (!mesh || !mesh->InWorld()) continue;
                owner->SetLinearVelocity(0.0f, 0.0f, 0.0f);
                owner->SetAngularVelocity(0.0f, 0.0f, 0.0f);
            }
            driveState = DriveIdle;
            return;
        }
        case DriveOnceThenIdle:
            driveState = DriveIdle;
            break;
        case DriveOnceThenSettle:
            driveState = Settle;
            break;
        default:
            break;
    }
    Drive(dt);
}

void CPhysicsSystemSkeleton::Drive(float dt) {
    using namespace PhysicsSystemSkeletonLocal;
    if (!animatedSkeleton) return;
    // Advances even when there is no physics system, so the attachments still follow the
    // animation.
    animatedSkeleton->Advance(dt);
    CPhysicsSystem* system = System();
    if (!system) return;
    const Vec4& r = proxy->worldRotation;
    const Transform placement{PhysicsRotationToKit(SPhysicsRotation{r.x, r.y, r.z, r.w}),
                              Vector4{proxy->worldPosition.x, proxy->worldPosition.y, proxy->worldPosition.z, 0.0f}};
    for (int bone = 0; bone < int(boneToBody.size()); ++bone) {
        const uint16_t mapped = boneToBody[size_t(bone)];
        if (mapped == kNoBody) continue;
        CPhysicsObjectDynamic* owner = mapped < system->bodies.size() ? system->bodies[mapped].owner : nullptr;
        if (!owner) {
            // The piece is gone, so the bone is unmapped for good; a later owner in the same
            // record isn't driven unless the map is rebuilt or restored.
            boneToBody[size_t(bone)] = kNoBody;
            continue;
        }
        CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(owner->info.entity);
        physkit::Body* body = system->bodies[mapped].body;
        if (!mesh || !body) continue;
        // The bone transform is in model space; the proxy's placement takes it into the world, so
        // moving the proxy moves the whole skeleton.
        const Transform target = Compose(placement, animatedSkeleton->GetBoneModelTransform(bone));
        if (teleport) {
            body->SetTransform(target);
        } else if (dt > 0.0f) {
            KeyframeBody(body, target, 1.0f / dt);
        }
        // The entity follows the bone at once, whatever the body does this frame.
        const Transform model = Compose(target, owner->localToBody);
        mesh->worldPosition = {model.position.x, model.position.y, model.position.z};
        const SPhysicsRotation r = PhysicsRotationFromKit(model.rotation);
        mesh->worldRotation = Vec4{r.w, r.x, r.y, r.z};
    }
}
