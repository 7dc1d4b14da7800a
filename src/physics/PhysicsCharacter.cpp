// CPhysicsCharacter: the character body, freezing, impulses, free-position queries and extra shapes.
#include "physics/PhysicsCharacter.h"

#include "physics/PhysicsBodyTransform.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsCharacterLocal {

// Drives a character as one rotation-locked body, which starts as a capsule and can be given a
// list of extra shapes instead. The shapes live in a slot table, and each change to it rebuilds
// the list shape and hands that to the body. Freeze flags decide between keyframed and dynamic
// motion, and PostStep, meant to run after each step, lifts the ones set on entry in two stages.
// Velocities are multiplied by the world's deltaRatio on the way into the body and divided by it
// on the way out.
constexpr uint16_t kFreezeOnEntry = 24;
constexpr uint8_t kFirstRestore = 8;
constexpr uint8_t kSecondRestore = 16;
constexpr float kDegreesToRadians = 0.017453292f;

physkit::World* KitWorld() { return g_pPhysicsWorld ? g_pPhysicsWorld->world : nullptr; }

}  // namespace PhysicsCharacterLocal

CPhysicsCharacter::CPhysicsCharacter(float factor, COwner* characterOwner)
    : CPhysicsUserData(4), massFactor(factor), owner(characterOwner) {}

CPhysicsCharacter::~CPhysicsCharacter() {
    ReleaseShapes();
    if (listShape) {
        listShape->RemoveReference();
        listShape = nullptr;
    }
    ReleaseBody();
}

// The body leaves its world before the character's reference is dropped, as the world is reached
// through the body. Calling it without a body does nothing.
void CPhysicsCharacter::ReleaseBody() {
    if (!body) {
        return;
    }
    if (body->GetWorld()) {
        body->GetWorld()->RemoveBody(body);
    }
    body->RemoveReference();
    body = nullptr;
}

// Replaces any earlier body. The new one is not in a world yet; Freeze puts it there. It starts
// with the capsule even if a list shape exists, until the next RebuildShapes.
void CPhysicsCharacter::CreateCharacterBody(float force) {
    ReleaseBody();
    maxForce = force;
    physkit::BodyCinfo info;
    // The end centres lie at z 0.5 and 1.5 with radius 0.5, so the capsule reaches from 0 to 2 and
    // the body's origin is at its foot.
    info.shape = physkit::CreateCapsuleShape({0.0f, 0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.5f, 0.0f}, 0.5f);
    info.mass = GetMass();
    info.friction = 0.0f;
    info.restitution = 0.0f;
    info.maxLinearVelocity = 100.0f;
    info.gravityFactor = bodyGravityFactor;
    info.quality = physkit::QUALITY_CHARACTER;
    info.userData = static_cast<CPhysicsUserData*>(this);
    body = physkit::Body::Create(info);
    // Gives up the reference held since creation, whether or not a body was made.
    info.shape->RemoveReference();
    if (body) {
        body->SetRestitution(0.0f);
        body->SetRotationLocked(true);
    }
}

void CPhysicsCharacter::RemoveFromWorld() {
    if (body && body->GetWorld()) {
        body->GetWorld()->RemoveBody(body);
    }
}

Vec3 CPhysicsCharacter::GetPosition() const {
    if (!body) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    float matrix[16];
    // Read through the pointer, so the position can be the current or the interpolated one,
    // depending on the reader in use.
    g_pfnGetRigidBodyTransform(body, matrix);
    return Vec3{matrix[12], matrix[13], matrix[14]};
}

void CPhysicsCharacter::SetPosition(const Vec3& position) {
    if (body) {
        body->SetPosition({position.x, position.y, position.z, 0.0f});
    }
}

void CPhysicsCharacter::UpdateMass() {
    if (body) {
        body->SetMass(GetMass());
    }
}

void CPhysicsCharacter::AddFreezeFlags(uint16_t flags) {
    // Only the step from no flags to some changes the body. Its velocities are cleared because a
    // keyframed body would go on moving with them.
    if (freezeFlags == 0 && body) {
        body->SetMotionType(physkit::MOTION_KEYFRAMED);
        body->SetLinearVelocity({0.0f, 0.0f, 0.0f, 0.0f});
        body->SetAngularVelocity({0.0f, 0.0f, 0.0f, 0.0f});
    }
    freezeFlags = uint16_t(freezeFlags | flags);
}

void CPhysicsCharacter::RemoveFreezeFlags(uint16_t flags) {
    // The body is released only when the flags removed are exactly those held. With 24 held,
    // removing 8 leaves 16 and the body stays keyframed; removing 16 then makes it dynamic.
    if (freezeFlags == flags && body) {
        body->SetMotionType(physkit::MOTION_DYNAMIC);
    }
    freezeFlags = uint16_t(freezeFlags & ~flags);
}

// Holds the body for two PostStep calls. The flags start at 24 = 8 + 16; the first call clears 8
// and leaves 16, the second finds 16 equal to restoreFlags, makes the body dynamic and clears the
// rest. A further flag, say 1, prevents that match, and the body stays keyframed until
// RemoveFreezeFlags takes it away.
void CPhysicsCharacter::Freeze() {
    AddFreezeFlags(PhysicsCharacterLocal::kFreezeOnEntry);
    restoreFlags = PhysicsCharacterLocal::kFirstRestore;
    physkit::World* world = PhysicsCharacterLocal::KitWorld();
    // Added after the flags are set, so the body enters the world already keyframed and at rest.
    if (body && world && !body->GetWorld()) {
        world->AddBody(body, physkit::ADD_ACTIVE);
    }
}

void CPhysicsCharacter::PostStep() {
    if (!body) {
        return;
    }
    // Compared before the flags are cleared below; afterwards the last restore could no longer be
    // told from a body that was never frozen.
    if (freezeFlags == restoreFlags) {
        body->SetMotionType(physkit::MOTION_DYNAMIC);
    }
    freezeFlags = uint16_t(freezeFlags & ~restoreFlags);
    restoreFlags = PhysicsCharacterLocal::kSecondRestore;
    const physkit::Quaternion rotation = body->GetRotation();
    if (rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f || rotation.w != 1.0f) {
        body->SetRotation(physkit::Quaternion{});
    }
    const physkit::Vector4 v = body->GetLinearVelocity();
    // Undoes the scaling of SetBodyVelocity: at a ratio of 0.5 a wanted speed of 4 is set as 2 and
    // read back as 4. The ratio must not be zero.
    const float ratio = g_pPhysicsWorld ? g_pPhysicsWorld->deltaRatio : 1.0f;
    velocity = Vec3{v.x / ratio, v.y / ratio, v.z / ratio};
}

bool CPhysicsCharacter::AcceptImpulse(uint8_t priority) {
    const uint32_t frame = GetPhysicsServices().frameNumber();
    // Within a frame only a lower priority is refused: after 5, a 3 is rejected and another 5
    // accepted. In the next frame a 3 is accepted again.
    if (impulsePriority > priority && impulseFrame == frame) {
        return false;
    }
    impulsePriority = priority;
    impulseFrame = frame;
    return true;
}

bool CPhysicsCharacter::IsMovementBlocked() const {
    const float commandedSq = commandedVelocity.x * commandedVelocity.x + commandedVelocity.y * commandedVelocity.y;
    const bool commanded = commandedVelocity.x > 1e-7f || commandedVelocity.x < -1e-7f || commandedVelocity.y > 1e-7f ||
                           commandedVelocity.y < -1e-7f;
    // Without a command nothing can be blocked, and the division below would be by zero.
    if (!commanded) {
        return false;
    }
    // Compares squares, so 0.04 means a fifth of the commanded speed, in x and y only. Commanded 5
    // and moving at 0.9 gives 0.81 / 25 = 0.0324, blocked; at 1.1 it is 0.0484, not blocked.
    return (velocity.x * velocity.x + velocity.y * velocity.y) / commandedSq < 0.04f;
}

bool CPhysicsCharacter::IsFree() const {
    if (!body || !body->GetWorld()) {
        return true;
    }
    physkit::ClosestPoint point;
    if (!body->GetWorld()->GetClosestPoint(body->GetShape(), body->GetTransform(), body->GetFilterInfo(), body,
                                           point)) {
        return true;
    }
    // Exact contact, a distance of 0, does not count as free; finding no point at all does.
    return point.distance > 0.0f;
}

bool CPhysicsCharacter::FitsAt(const Vec3& position) const {
    if (!body || !body->GetWorld()) {
        return true;
    }
    // Only the position is replaced: the test keeps the body's present rotation, shape and filter,
    // and the body itself is not moved.
    physkit::Transform at = body->GetTransform();
    at.position = physkit::Vector4{position.x, position.y, position.z, 0.0f};
    physkit::ClosestPoint point;
    if (!body->GetWorld()->GetClosestPoint(body->GetShape(), at, body->GetFilterInfo(), body, point)) {
        return true;
    }
    return point.distance > 0.0f;
}

// Tests the list shape, not the body's own, and makes a single attempt: 0.25 along the normal of
// the point found, so (10,0,0) with normal (1,0,0) becomes (10.25,0,0). Unlike IsFree, any point
// reported counts as an obstacle, whatever its distance. The position is changed only when the
// moved place is clear.
bool CPhysicsCharacter::FindFreePosition(Vec3& position) const {
    physkit::World* world = PhysicsCharacterLocal::KitWorld();
    if (!world || !listShape) {
        return true;
    }
    const uint32_t info = body ? body->GetFilterInfo() : 0;
    physkit::ClosestPoint point;
    physkit::Transform at{physkit::Quaternion{}, physkit::Vector4{position.x, position.y, position.z, 0.0f}};
    if (!world->GetClosestPoint(listShape, at, info, body, point)) {
        return true;
    }
    const Vec3 moved{position.x + 0.25f * point.normal.x, position.y + 0.25f * point.normal.y,
                     position.z + 0.25f * point.normal.z};
    at.position = physkit::Vector4{moved.x, moved.y, moved.z, 0.0f};
    if (world->GetClosestPoint(listShape, at, info, body, point)) {
        return false;
    }
    position = moved;
    return true;
}

int32_t CPhysicsCharacter::CheckSupport(Vec3& surfaceVelocity, Vec3& surfaceAngularVelocity) const {
    // Zeroed first, so the caller has defined velocities even when there is no body in a world to
    // ask.
    surfaceVelocity = Vec3{0.0f, 0.0f, 0.0f};
    surfaceAngularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    if (!body || !body->GetWorld()) {
        return physkit::SUPPORT_UNSUPPORTED;
    }
    physkit::SupportInfo support;
    body->GetWorld()->GetSupport(body, {0.0f, 0.0f, 1.0f, 0.0f},
                                 maxSlopeDegrees * PhysicsCharacterLocal::kDegreesToRadians, support);
    surfaceVelocity = Vec3{support.velocity.x, support.velocity.y, support.velocity.z};
    surfaceAngularVelocity = Vec3{support.angularVelocity.x, support.angularVelocity.y, support.angularVelocity.z};
    return support.state;
}

// Takes over the caller's reference, which RemoveShape or ReleaseShapes later gives up. The
// returned slot stays valid as a handle until that shape is removed; -1 means there was no shape,
// which also covers a failed creation in the two helpers below.
int32_t CPhysicsCharacter::AddShape(physkit::Shape* shape, uint32_t layerMask) {
    if (!shape) {
        return -1;
    }
    int32_t group = 0;
    if (g_pPhysicsWorld && g_pPhysicsWorld->collisionFilter) {
        group = g_pPhysicsWorld->collisionFilter->GetNewSystemGroup();
    }
    // The layer sits in the low bits and the group from bit 16 up: layer 5 with group 3 gives 5 +
    // 196608 = 196613.
    const uint32_t info = uint32_t(GetLayerFromMask(layerMask)) | (uint32_t(group) << 16);
    int32_t slot;
    if (!freeSlots.IsEmpty()) {
        slot = freeSlots[freeSlots.Count() - 1];
        freeSlots.Resize(freeSlots.Count() - 1);
        shapes[uint32_t(slot)] = shape;
        shapeFilterInfos[uint32_t(slot)] = info;
    } else {
        slot = int32_t(shapes.Count());
        shapes.Add(shape);
        shapeFilterInfos.Add(info);
    }
    RebuildShapes();
    return slot;
}

int32_t CPhysicsCharacter::AddCylinder(uint32_t layerMask, float radius, float top, float bottom) {
    return AddShape(physkit::CreateCylinderShape({0.0f, 0.0f, bottom, 0.0f}, {0.0f, 0.0f, top, 0.0f}, radius),
                    layerMask);
}

// Here top and bottom are the outer ends of the capsule, so the centres are moved inwards by the
// radius: 0 to 2 with radius 0.5 gives centres at 0.5 and 1.5. The height should be at least twice
// the radius, or the centres cross.
int32_t CPhysicsCharacter::AddCapsule(uint32_t layerMask, float radius, float top, float bottom) {
    return AddShape(
        physkit::CreateCapsuleShape({0.0f, 0.0f, bottom + radius, 0.0f}, {0.0f, 0.0f, top - radius, 0.0f}, radius),
        layerMask);
}

void CPhysicsCharacter::RemoveShape(int32_t slot) {
    if (slot < 0 || uint32_t(slot) >= shapes.Count() || !shapes[uint32_t(slot)]) {
        return;
    }
    shapes[uint32_t(slot)]->RemoveReference();
    // The slot is emptied, not erased, so the other slots keep their numbers. The null also makes
    // a second removal return early, which keeps the slot from entering freeSlots twice.
    shapes[uint32_t(slot)] = nullptr;
    freeSlots.Add(slot);
    RebuildShapes();
}

// Packs the occupied slots into a new list, so a child index is not a slot number: with slots 0
// and 2 in use, slot 2 becomes child 1. Children start from their stored filter infos, so changes
// made by SetShapesGhost or SetCharacterLayer on the old list are not carried over.
void CPhysicsCharacter::RebuildShapes() {
    TDynArray<physkit::Shape*, TaggedAllocator<MEMTAG_DYNARRAY>> children;
    TDynArray<uint32_t, TaggedAllocator<MEMTAG_DYNARRAY>> infos;
    for (uint32_t i = 0; i < shapes.Count(); ++i) {
        if (shapes[i]) {
            children.Add(shapes[i]);
            infos.Add(shapeFilterInfos[i]);
        }
    }
    physkit::Shape* list =
        children.IsEmpty() ? nullptr : physkit::CreateListShape(children.Data(), int(children.Count()));
    for (uint32_t i = 0; list && i < infos.Count(); ++i) {
        list->SetChildFilterInfo(int(i), infos[i]);
    }
    if (listShape) {
        listShape->RemoveReference();
    }
    listShape = list;
    if (body && listShape) {
        body->SetShape(listShape);
    }
}

// Empties the slot table only; the list shape is a separate reference, which the destructor drops
// itself.
void CPhysicsCharacter::ReleaseShapes() {
    for (physkit::Shape*& shape : shapes) {
        if (shape) {
            shape->RemoveReference();
            shape = nullptr;
        }
    }
    shapes.Clear();
    shapeFilterInfos.Clear();
    freeSlots.Clear();
}

void CPhysicsCharacter::SetShapesGhost(bool ghost) {
    if (!listShape) {
        return;
    }
    int child = 0;
    for (uint32_t i = 0; i < shapes.Count(); ++i) {
        if (!shapes[i]) {
            continue;
        }
        // Works from the stored info, which is never overwritten here, so turning ghost off brings
        // back the original filter.
        const uint32_t stored = shapeFilterInfos[i];
        const int32_t layer = int32_t(stored & 31);
        if (layer == GetLayerFromMask(EPL_Character0) || layer == GetLayerFromMask(EPL_Character1)) {
            listShape->SetChildFilterInfo(
                child, ghost ? (SetFilterInfoLayer(stored, GetLayerFromMask(EPL_CharacterGhost)) & ~0x8000u) : stored);
        } else if (layer == GetLayerFromMask(EPL_CharacterDynamic) && child <= 255) {
            listShape->SetChildEnabled(child, !ghost);
        }
        // Counts occupied slots only, in the order RebuildShapes used, which keeps child in step
        // with the list.
        ++child;
    }
    if (body && body->GetWorld()) {
        body->GetWorld()->UpdateCollisionFilterOnBody(body);
    }
}

void CPhysicsCharacter::SetCharacterLayer(uint32_t layerMask) {
    if (!listShape) {
        return;
    }
    bool changed = false;
    int child = 0;
    for (uint32_t i = 0; i < shapes.Count(); ++i) {
        if (!shapes[i]) {
            continue;
        }
        const uint32_t stored = shapeFilterInfos[i];
        // Shapes are picked by their stored layer, so they are still found after an earlier call
        // has moved them to another one. This and SetShapesGhost write the same child infos, so
        // for these shapes the later call wins.
        if (int32_t(stored & 31) == GetLayerFromMask(EPL_Character0)) {
            listShape->SetChildFilterInfo(child, SetFilterInfoLayer(stored, GetLayerFromMask(layerMask)) & ~0x8000u);
            changed = true;
        }
        ++child;
    }
    if (changed && body && body->GetWorld()) {
        body->GetWorld()->UpdateCollisionFilterOnBody(body);
    }
}

void CPhysicsCharacter::SetBodyVelocity(const Vec3& v) {
    if (!body) {
        return;
    }
    // Our kit's body takes the velocity as it is; the step length the kit's character setter wants is the
    // world's own.
    const float ratio = g_pPhysicsWorld ? g_pPhysicsWorld->deltaRatio : 1.0f;
    body->SetLinearVelocity({v.x * ratio, v.y * ratio, v.z * ratio, 0.0f});
}

// Clearing the command as well makes IsMovementBlocked return false for a body that is meant to
// stand still. Motion type and freeze flags are left alone.
void CPhysicsCharacter::StopFrozenBody() {
    commandedVelocity = Vec3{0.0f, 0.0f, 0.0f};
    if (body) {
        body->SetLinearVelocity({0.0f, 0.0f, 0.0f, 0.0f});
        body->SetAngularVelocity({0.0f, 0.0f, 0.0f, 0.0f});
    }
}

bool CPhysicsCharacter::CastGroundRay(float above, float below, uint32_t layerMask, CPhysicsContactInfo& out) const {
    // The qualified name picks this class's position even if a derived class overrides it. At
    // height 10, above 0.5 and below 2 cast from 10.5 down to 8.
    const Vec3 p = CPhysicsCharacter::GetPosition();
    return CPhysicsWorld::CastRay(Vec4{p.x, p.y, p.z + above, 0.0f}, &out, g_pPhysicsWorld, layerMask, false,
                                  Vec4{p.x, p.y, p.z - below, 0.0f});
}
