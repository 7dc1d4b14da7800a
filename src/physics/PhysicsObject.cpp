// CPhysicsObject and its static and dynamic kinds: transforms, creation, pinning, velocities and decals.
#include "physics/PhysicsObject.h"

#include <cmath>

#include "physics/PhysicsBodyTransform.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsSurfaceVelocity.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsObjectLocal {

using physkit::Quaternion;
using physkit::Transform;
using physkit::Vector4;

// Gives an entity one interface to its kit body, converting between engine and kit rotations on
// the way in and out. The static kind holds its body and shape resource itself, while the dynamic
// kind looks its body up in a physics system's record and works through a fixed offset between
// body and model. Pinning, velocities, damping and the conveyor live in the base class and reach
// the body through the virtual GetRigidBody. The body's user data points at the object's info, so
// later changes to info are seen through the body. The quaternion helpers here expect unit
// rotations.
Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
// Computes q * v * conjugate(q). The conjugate stands in for the inverse, which holds only for a
// unit quaternion; any other length would also scale the vector.
Vector4 Rotate(const Quaternion& q, const Vector4& v) {
    const Quaternion p{v.x, v.y, v.z, 0.0f};
    const Quaternion r = Multiply(Multiply(q, p), Conjugate(q));
    return {r.x, r.y, r.z, 0.0f};
}
// The result applies b first and then a: b's position is turned by a's rotation before a's
// position is added. Swapping the arguments gives a different transform.
Transform Compose(const Transform& a, const Transform& b) {
    const Vector4 moved = Rotate(a.rotation, b.position);
    return {Multiply(a.rotation, b.rotation),
            Vector4{a.position.x + moved.x, a.position.y + moved.y, a.position.z + moved.z, 0.0f}};
}
// Undoes t, so Compose(t, Inverse(t)) is the identity. The position must be turned back as well as
// negated, because the inverse rotation is applied before the inverse translation.
Transform Inverse(const Transform& t) {
    const Quaternion inverse = Conjugate(t.rotation);
    const Vector4 back = Rotate(inverse, t.position);
    return {inverse, Vector4{-back.x, -back.y, -back.z, 0.0f}};
}

// The body's transform through the engine's transform reader (current or interpolated).
Transform ReadBodyTransform(const physkit::Body* body) {
    float m[16];
    // Goes through a function pointer, so it must be set before any transform is read. The matrix
    // it fills may be an interpolated pose rather than the one last written to the body.
    g_pfnGetRigidBodyTransform(body, m);
    // Columns: x axis, y axis, z axis, origin. Element (row r, column c) is m[4c + r].
    const float m00 = m[0], m11 = m[5], m22 = m[10];
    // Matrix to quaternion: each branch first derives the component that is safely away from zero,
    // then divides by it. A quarter turn about z has m[1] = 1, m[4] = -1 and trace 1, so s is
    // about 2.83 and both z and w come out near 0.707.
    Quaternion q;
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m[6] - m[9]) / s, (m[8] - m[2]) / s, (m[1] - m[4]) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        // With a trace of zero or less, w may be near zero and useless as a divisor, so the
        // largest diagonal element picks x, y or z instead. A half turn about x has diagonal 1,
        // -1, -1: s is 4, x is 1 and the rest are 0.
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m[4] + m[1]) / s, (m[8] + m[2]) / s, (m[6] - m[9]) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m[4] + m[1]) / s, 0.25f * s, (m[9] + m[6]) / s, (m[8] - m[2]) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m[8] + m[2]) / s, (m[9] + m[6]) / s, 0.25f * s, (m[1] - m[4]) / s};
    }
    return {q, Vector4{m[12], m[13], m[14], 0.0f}};
}

Vec3 ToVec3(const Vector4& v) { return {v.x, v.y, v.z}; }
Vector4 ToKit(const Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }

Transform MakeTransform(const Vec3& position, const SPhysicsRotation& rotation) {
    return {PhysicsRotationToKit(rotation), ToKit(position)};
}

}  // namespace PhysicsObjectLocal

CPhysicsShapeRes* GetPhysicsShapeResource(const String& name) { return g_physicsShapeResManager.Get(name); }

// Negating the vector part reverses the direction of turn. The component order differs too: the
// kit stores w last, the engine first, so the two types cannot be copied field by field.
physkit::Quaternion PhysicsRotationToKit(const SPhysicsRotation& r) { return {-r.x, -r.y, -r.z, r.w}; }
SPhysicsRotation PhysicsRotationFromKit(const physkit::Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }

// --- CPhysicsObject ---

CPhysicsObject::~CPhysicsObject() {
    // The static kind has already released this and set it to null in its own destructor, which
    // runs first; the null check keeps the reference from being dropped twice.
    if (surfaceVelocity) {
        surfaceVelocity->RemoveReference();
        surfaceVelocity = nullptr;
    }
}

// The base only turns the conveyor. The derived versions move their bodies and then call this one
// by its qualified name.
void CPhysicsObject::SetRotation(const SPhysicsRotation& rotation) {
    AimSurfaceVelocity(PhysicsRotationToKit(rotation));
}

// Starts from localSurfaceVelocity on every call, so repeated rotations do not add up. With a
// local velocity of (1, 0, 0) and a kit rotation of a quarter turn about z, the surface moves
// along (0, 1, 0).
void CPhysicsObject::AimSurfaceVelocity(const physkit::Quaternion& kitRotation) {
    if (surfaceVelocity) {
        const physkit::Vector4 world =
            PhysicsObjectLocal::Rotate(kitRotation, PhysicsObjectLocal::ToKit(localSurfaceVelocity));
        surfaceVelocity->SetVelocity(PhysicsObjectLocal::ToVec3(world));
    }
}

void CPhysicsObject::SetPinned(bool pinned) {
    physkit::Body* body = GetRigidBody();
    // A fixed body is left alone, since unpinning would otherwise turn it into a dynamic one.
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return;
    if (pinned) {
        // A keyframed body keeps moving at whatever velocity it has, so changing the motion type
        // alone would let it drift on; both velocities are cleared to hold it in place.
        body->SetMotionType(physkit::MOTION_KEYFRAMED);
        body->Activate();
        body->SetLinearVelocity(physkit::Vector4{});
        body->Activate();
        body->SetAngularVelocity(physkit::Vector4{});
    } else {
        // The earlier motion type is not remembered: unpinning makes any body that is not fixed
        // dynamic, even one that was keyframed before it was pinned.
        body->SetMotionType(physkit::MOTION_DYNAMIC);
    }
}

bool CPhysicsObject::IsKeyframedOrFixed() const {
    const physkit::Body* body = GetRigidBodyConst();
    // Without a body the answer is false, so false does not prove that there is something that can
    // be pushed.
    return body &&
           (body->GetMotionType() == physkit::MOTION_KEYFRAMED || body->GetMotionType() == physkit::MOTION_FIXED);
}

void CPhysicsObject::SetLinearVelocity(float x, float y, float z) {
    physkit::Body* body = GetRigidBody();
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return;
    // Woken before the velocity is written, so that a sleeping body takes part in the next step.
    body->Activate();
    body->SetLinearVelocity(physkit::Vector4{x, y, z, 0.0f});
}

Vec3 CPhysicsObject::GetLinearVelocity() const {
    const physkit::Body* body = GetRigidBodyConst();
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return {0.0f, 0.0f, 0.0f};
    return PhysicsObjectLocal::ToVec3(body->GetLinearVelocity());
}

void CPhysicsObject::SetAngularVelocity(float x, float y, float z) {
    physkit::Body* body = GetRigidBody();
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return;
    body->Activate();
    body->SetAngularVelocity(physkit::Vector4{x, y, z, 0.0f});
}

Vec3 CPhysicsObject::GetAngularVelocity() const {
    const physkit::Body* body = GetRigidBodyConst();
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return {0.0f, 0.0f, 0.0f};
    return PhysicsObjectLocal::ToVec3(body->GetAngularVelocity());
}

void CPhysicsObject::SetMaxLinearVelocity(float speed) {
    if (physkit::Body* body = GetRigidBody()) body->SetMaxLinearVelocity(speed);
}
float CPhysicsObject::GetMaxLinearVelocity() const {
    const physkit::Body* body = GetRigidBodyConst();
    return body ? body->GetMaxLinearVelocity() : 0.0f;
}
void CPhysicsObject::SetMaxAngularVelocity(float speed) {
    if (physkit::Body* body = GetRigidBody()) body->SetMaxAngularVelocity(speed);
}
float CPhysicsObject::GetMaxAngularVelocity() const {
    const physkit::Body* body = GetRigidBodyConst();
    return body ? body->GetMaxAngularVelocity() : 0.0f;
}
void CPhysicsObject::SetAngularDamping(float damping) {
    // The kit sets both dampings in one call, so the linear one is read and passed back to keep it
    // unchanged. ClearLinearDamping does the same for the angular one.
    if (physkit::Body* body = GetRigidBody()) body->SetDamping(body->GetLinearDamping(), damping);
}
void CPhysicsObject::ClearLinearDamping() {
    if (physkit::Body* body = GetRigidBody()) body->SetDamping(0.0f, body->GetAngularDamping());
}

void CPhysicsObject::EnableSurfaceVelocity(const Vec3& v) {
    physkit::Body* body = GetRigidBody();
    if (!body) return;
    // Kept in the body's frame as the source for AimSurfaceVelocity. The new conveyor starts with
    // v as given and is first turned at the next SetRotation.
    localSurfaceVelocity = v;
    if (surfaceVelocity) {
        // The object holds one reference to its conveyor, so the old one is let go before the
        // pointer is replaced.
        surfaceVelocity->RemoveReference();
    }
    surfaceVelocity = new CPhysicsSurfaceVelocity(v, body);
}

Vec3 CPhysicsObject::GetSurfaceVelocity() const {
    // Reads the conveyor's current value, which SetRotation may have turned, not the stored local
    // one. Zero means either no conveyor or one that stands still; HasSurfaceVelocity tells
    // whether one is enabled.
    return surfaceVelocity ? surfaceVelocity->GetVelocity() : Vec3{0.0f, 0.0f, 0.0f};
}

bool CPhysicsObject::HasSurfaceVelocity() const { return surfaceVelocity && surfaceVelocity->IsEnabled(); }

void CPhysicsObject::SetSurfaceVelocityEnabled(bool enabled) {
    if (!surfaceVelocity) return;
    if (enabled) {
        // Enabling wakes the body, so that contacts already at rest on it can feel the moving
        // surface. Disabling needs no wake here.
        surfaceVelocity->GetBody()->Activate();
    }
    surfaceVelocity->SetEnabled(enabled);
}

void CPhysicsObject::ApplyMaterialSurfaceVelocity() {
    // The first chunk's material values come with the shape resource's first record.
    CPhysicsShapeRes* resource = GetShapeResource();
    // info.kind must be set before the call, or nothing happens; CreateLevelGeometryObject does
    // so.
    if (info.kind != 1 || !resource || resource->shapes.empty()) return;
    const Vec3 v = resource->shapes[0].surfaceVelocity;
    // The squared length is enough to tell a moving material from a still one, and a zero velocity
    // creates no conveyor.
    if (v.x * v.x + v.y * v.y + v.z * v.z > 0.0f) {
        EnableSurfaceVelocity(v);
    }
}

uint32_t CPhysicsObject::MakeFilterInfo(uint32_t layerMask) {
    CPhysicsCollisionFilter* filter = g_pPhysicsWorld ? g_pPhysicsWorld->collisionFilter : nullptr;
    // Takes a new group on each call, so two objects built with the same mask still get different
    // filter values. Without a world or filter the group is 0.
    const uint32_t group = filter ? uint32_t(filter->GetNewSystemGroup()) : 0u;
    const int32_t layer = GetLayerFromMask(layerMask);
    // Group in the upper 16 bits, layer in the lower: group 5 and layer 3 give 0x00050003. A mask
    // with no layer, reported as a negative number, falls back to layer 0.
    return (group << 16) | uint32_t(layer < 0 ? 0 : layer);
}

void CPhysicsObject::CollectDecalTriangles(const Vec3& size, const physkit::Transform& transform,
                                           const SPhysicsDecalTarget& target, std::vector<Vec3>& out) {
    physkit::Body* body = GetRigidBody();
    CPhysicsShapeRes* resource = GetShapeResource();
    if (!body || !resource || !g_pPhysicsWorld || !g_pPhysicsWorld->world) return;
    // The kit's box takes half extents, while size is the full width, so a size of 4 becomes 2 on
    // either side of the centre.
    physkit::Shape* box = physkit::CreateBoxShape(physkit::Vector4{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f, 0.0f});
    if (!box) return;
    std::vector<physkit::World::PenetrationHit> hits;
    g_pPhysicsWorld->world->GetPenetrations(box, transform, body, hits);
    // The box serves this one query only; the hits are plain results that are read after it is
    // gone.
    box->RemoveReference();
    for (const physkit::World::PenetrationHit& hit : hits) {
        // The key's upper 16 bits hold the group and the lower 16 the triangle: 0x00020005 is
        // triangle 5 of group 2. The parent shape is compared only as a number, to tell meshes
        // apart that use the same groups.
        if (uintptr_t(hit.parentShape) != target.shapeTag || (hit.shapeKey >> 16) != target.keyGroup) continue;
        // The chunk's triangles in the resource's tables; a target outside them adds nothing.
        if (target.chunkIndex >= resource->subparts.size()) continue;
        const CPhysicsShapeRes::CSubpart* chunk = &resource->subparts[target.chunkIndex];
        const uint32_t triangle = hit.shapeKey & 0xFFFF;
        if (triangle >= chunk->triangleCount) continue;
        for (int k = 0; k < 3; ++k) {
            // Indices count from the chunk's first vertex, so firstVertex is added before the
            // lookup. Triangle 5 reads the entries at firstIndex + 15, 16 and 17.
            const uint32_t local = resource->indices[chunk->firstIndex + 3 * triangle + k];
            if (chunk->firstVertex + local >= resource->vertices.size()) break;
            // Points are copied as the resource stores them, without the body's transform.
            out.push_back(resource->vertices[chunk->firstVertex + local]);
        }
    }
}

// --- CPhysicsObjectStatic ---

CPhysicsObjectStatic::~CPhysicsObjectStatic() {
    // The conveyor was made for this body, so it goes before the body, and the shape resource goes
    // last. Each pointer is cleared so that the base destructor finds nothing left to release.
    if (surfaceVelocity) {
        surfaceVelocity->RemoveReference();
        surfaceVelocity = nullptr;
    }
    if (body) {
        body->RemoveReference();
        body = nullptr;
    }
    if (shapeResource) {
        shapeResource->Release();
        shapeResource = nullptr;
    }
}

void CPhysicsObjectStatic::GetTransform(Vec3& position, SPhysicsRotation& rotation) const {
    // With no body the outputs keep the caller's values, so callers should fill in defaults first.
    // The other getters that write to a reference do the same.
    if (!body) return;
    const physkit::Transform t = PhysicsObjectLocal::ReadBodyTransform(body);
    position = PhysicsObjectLocal::ToVec3(t.position);
    rotation = PhysicsRotationFromKit(t.rotation);
}

void CPhysicsObjectStatic::GetPosition(Vec3& position) const {
    if (!body) return;
    position = PhysicsObjectLocal::ToVec3(PhysicsObjectLocal::ReadBodyTransform(body).position);
}

void CPhysicsObjectStatic::GetRotation(SPhysicsRotation& rotation) const {
    // Asks the body directly instead of using the transform reader that GetTransform and
    // GetPosition go through.
    if (body) rotation = PhysicsRotationFromKit(body->GetRotation());
}

void CPhysicsObjectStatic::SetTransform(const Vec3& position, const SPhysicsRotation& rotation) {
    if (!body) return;
    const physkit::Transform t = PhysicsObjectLocal::MakeTransform(position, rotation);
    body->SetTransform(t);
    // The callback is a plain function pointer, so the lambda can capture nothing and gets the
    // transform through the context. The const_cast only fits it to void*; the lambda casts back
    // to const and does not write to it.
    ForEachExtraBody([](physkit::Body* b, void* c) { b->SetTransform(*static_cast<const physkit::Transform*>(c)); },
                     const_cast<physkit::Transform*>(&t));
}

void CPhysicsObjectStatic::SetPosition(const Vec3& position) {
    if (!body) return;
    physkit::Vector4 p = PhysicsObjectLocal::ToKit(position);
    body->SetPosition(p);
    ForEachExtraBody([](physkit::Body* b, void* c) { b->SetPosition(*static_cast<physkit::Vector4*>(c)); }, &p);
}

void CPhysicsObjectStatic::SetRotation(const SPhysicsRotation& rotation) {
    if (body) {
        physkit::Quaternion q = PhysicsRotationToKit(rotation);
        body->SetRotation(q);
        ForEachExtraBody([](physkit::Body* b, void* c) { b->SetRotation(*static_cast<physkit::Quaternion*>(c)); }, &q);
    }
    // Runs even without a body; AimSurfaceVelocity does its own check for a conveyor.
    CPhysicsObject::SetRotation(rotation);
}

void CPhysicsObjectStatic::AddToWorld(CPhysicsWorld* world) {
    if (!world || !world->world || !body) return;
    world->world->AddBody(body, physkit::ADD_ACTIVE);
    ForEachExtraBody(
        [](physkit::Body* b, void* c) { static_cast<physkit::World*>(c)->AddBody(b, physkit::ADD_ACTIVE); },
        world->world);
}

void CPhysicsObjectStatic::RemoveFromWorld(CPhysicsWorld* world) {
    if (!world || !world->world || !body) return;
    world->world->RemoveBody(body);
    ForEachExtraBody([](physkit::Body* b, void* c) { static_cast<physkit::World*>(c)->RemoveBody(b); }, world->world);
}

bool CPhysicsObjectStatic::CreateFixedBody(physkit::Shape* shape, const Vec3& position,
                                           const SPhysicsRotation& rotation) {
    physkit::BodyCinfo cinfo;
    cinfo.shape = shape;
    cinfo.position = PhysicsObjectLocal::ToKit(position);
    cinfo.rotation = PhysicsRotationToKit(rotation);
    cinfo.motionType = physkit::MOTION_FIXED;
    cinfo.friction = 1.0f;
    cinfo.restitution = 1.0f;
    // The body keeps a pointer into this object, so the object must not move in memory or go away
    // while the body is in use.
    cinfo.userData = &info;
    body = physkit::Body::Create(cinfo);
    // Takes over the caller's shape reference and drops it whether or not the body was made, so
    // callers must not release the shape after this call.
    shape->RemoveReference();
    return body != nullptr;
}

bool CPhysicsObjectStatic::CreateFromShape(const String& shapeName, const Vec3& position,
                                           const SPhysicsRotation& rotation) {
    shapeResource = GetPhysicsShapeResource(shapeName);
    if (!shapeResource) return false;
    physkit::Shape* shape = shapeResource->BuildListShape(0);
    if (!shape) {
        // Without a shape the resource is given back at once. If only the body fails, the resource
        // stays and the destructor releases it.
        shapeResource->Release();
        shapeResource = nullptr;
        return false;
    }
    return CreateFixedBody(shape, position, rotation);
}

bool CPhysicsObjectStatic::CreateBlocker(const SPhysicsRotation& rotation, const Vec3& position, const Vec3& size,
                                         uint32_t layerMask) {
    physkit::Shape* box = physkit::CreateBoxShape(physkit::Vector4{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f, 0.0f});
    if (!box || !CreateFixedBody(box, position, rotation)) return false;
    // CreateFixedBody leaves the filter at its default, so the layer is set here, before the
    // caller adds the body to a world.
    body->SetFilterInfo(MakeFilterInfo(layerMask));
    return true;
}

void CPhysicsObjectStatic::UpdateBlocker(const Vec3& size) {
    if (!body) return;
    physkit::Shape* box = physkit::CreateBoxShape(physkit::Vector4{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f, 0.0f});
    // If no box can be made, the blocker keeps its old shape.
    if (!box) return;
    body->SetShape(box);
    // Drops the reference from creating the box; the body holds the shape from here on.
    box->RemoveReference();
}

CPhysicsObjectStatic* CreateLevelGeometryObject(const String& levelName, CEntityBase* entity) {
    CPhysicsObjectStatic* object = new CPhysicsObjectStatic();
    if (!object->CreateFromShape(levelName, Vec3{0.0f, 0.0f, 0.0f}, SPhysicsRotation{})) {
        delete object;
        return nullptr;
    }
    // The body already points at info, so filling it in after creation is enough. The caller owns
    // the returned object and still has to add it to a world.
    object->info.entity = entity;
    object->info.kind = 1;
    object->info.bone = -1;
    object->info.collisionCategory = 0x10000000u;
    object->info.lowContactTime = 100.0f;
    // Must follow the kind and the shape resource, both of which it checks.
    object->ApplyMaterialSurfaceVelocity();
    return object;
}

// --- CPhysicsObjectDynamic ---

CPhysicsObjectDynamic::CPhysicsObjectDynamic(int index, IPhysicsObjectSystem* owner) : system(owner), bodyIndex(index) {
    SPhysicsBodyRecord* record = system ? system->GetBodyRecord(bodyIndex) : nullptr;
    if (record && record->body) {
        // The body's pose at this moment is taken as its offset from the model, so the object must
        // be created while the body still stands in its model pose. Later moves do not change
        // either stored transform.
        bodyModelTransform = record->body->GetTransform();
        localToBody = PhysicsObjectLocal::Inverse(bodyModelTransform);
        record->body->SetUserData(&info);
        record->owner = this;
    }
}

CPhysicsObjectDynamic::~CPhysicsObjectDynamic() {
    if (system) {
        if (SPhysicsBodyRecord* record = system->GetBodyRecord(bodyIndex)) {
            // Another object may have claimed the same record since, and its claim must survive.
            // The system is called here, so it has to outlive its objects.
            if (record->owner == this) record->owner = nullptr;
        }
    }
}

physkit::Body* CPhysicsObjectDynamic::GetRigidBody() {
    // Looked up on each call and not cached, so a body that the system replaces or drops is
    // noticed at once. A missing system, record or body all give null.
    SPhysicsBodyRecord* record = system ? system->GetBodyRecord(bodyIndex) : nullptr;
    return record ? record->body : nullptr;
}

const physkit::Body* CPhysicsObjectDynamic::GetRigidBodyConst() const {
    SPhysicsBodyRecord* record = system ? system->GetBodyRecord(bodyIndex) : nullptr;
    return record ? record->body : nullptr;
}

physkit::Transform CPhysicsObjectDynamic::ModelTransform() const {
    const physkit::Body* body = GetRigidBodyConst();
    if (!body) return {};
    // Body = model * offset, so model = body * inverse offset. For a body placed at (0, 2, 0) in
    // the model, without rotation, localToBody is (0, -2, 0), and a body read at (5, 2, 0) gives a
    // model origin of (5, 0, 0).
    return PhysicsObjectLocal::Compose(PhysicsObjectLocal::ReadBodyTransform(body), localToBody);
}

void CPhysicsObjectDynamic::SetModelTransform(const physkit::Transform& model) {
    if (physkit::Body* body = GetRigidBody()) {
        // The opposite step to ModelTransform: with the same offset, a model at (5, 0, 0) puts the
        // body at (5, 2, 0).
        body->SetTransform(PhysicsObjectLocal::Compose(model, bodyModelTransform));
    }
}

void CPhysicsObjectDynamic::GetTransform(Vec3& position, SPhysicsRotation& rotation) const {
    if (!GetRigidBodyConst()) return;
    const physkit::Transform t = ModelTransform();
    position = PhysicsObjectLocal::ToVec3(t.position);
    rotation = PhysicsRotationFromKit(t.rotation);
}

void CPhysicsObjectDynamic::GetPosition(Vec3& position) const {
    if (GetRigidBodyConst()) position = PhysicsObjectLocal::ToVec3(ModelTransform().position);
}

void CPhysicsObjectDynamic::GetRotation(SPhysicsRotation& rotation) const {
    if (GetRigidBodyConst()) rotation = PhysicsRotationFromKit(ModelTransform().rotation);
}

void CPhysicsObjectDynamic::GetCenterOfMass(Vec3& point) const {
    if (const physkit::Body* body = GetRigidBodyConst())
        point = PhysicsObjectLocal::ToVec3(body->GetCenterOfMassInWorld());
}

void CPhysicsObjectDynamic::GetCenterOfMassLocal(Vec3& point) const {
    if (const physkit::Body* body = GetRigidBodyConst()) {
        const physkit::Vector4 local = body->GetCenterOfMassLocal();
        // Carries the point from the body's frame to the model's. A centre at (0, 0.5, 0) in a
        // body placed at (0, 2, 0), without rotation, becomes (0, 2.5, 0).
        const physkit::Vector4 moved = PhysicsObjectLocal::Rotate(bodyModelTransform.rotation, local);
        point = {bodyModelTransform.position.x + moved.x, bodyModelTransform.position.y + moved.y,
                 bodyModelTransform.position.z + moved.z};
    }
}

CPhysicsShapeRes* CPhysicsObjectDynamic::GetShapeResource() const {
    return system ? system->GetShapeResource() : nullptr;
}

void CPhysicsObjectDynamic::SetTransform(const Vec3& position, const SPhysicsRotation& rotation) {
    SetModelTransform(PhysicsObjectLocal::MakeTransform(position, rotation));
    // The qualified call turns only the conveyor; the virtual SetRotation would read the model
    // transform back and write the body a second time.
    CPhysicsObject::SetRotation(rotation);
}

void CPhysicsObjectDynamic::SetPosition(const Vec3& position) {
    if (!GetRigidBody()) return;
    // Reads the whole model pose and replaces only the position, so the rotation is kept as the
    // transform reader reports it.
    physkit::Transform model = ModelTransform();
    model.position = PhysicsObjectLocal::ToKit(position);
    SetModelTransform(model);
}

void CPhysicsObjectDynamic::SetRotation(const SPhysicsRotation& rotation) {
    if (GetRigidBody()) {
        physkit::Transform model = ModelTransform();
        // The model's origin stays put, so a body with an offset swings around it instead of
        // turning on the spot.
        model.rotation = PhysicsRotationToKit(rotation);
        SetModelTransform(model);
    }
    CPhysicsObject::SetRotation(rotation);
}

void CPhysicsObjectDynamic::AddToWorld(CPhysicsWorld* world) {
    // Left to the system, which owns the body record, rather than adding the body to the world
    // directly.
    if (system) system->AddBodyToWorld(bodyIndex, world);
}

void CPhysicsObjectDynamic::RemoveFromWorld(CPhysicsWorld* world) {
    if (system) system->RemoveBodyFromWorld(bodyIndex, world);
}

void CPhysicsObjectDynamic::ApplyPointImpulse(const Vec3& point, const Vec3& impulse) {
    if (physkit::Body* body = GetRigidBody()) {
        body->Activate();
        // The kit takes the impulse first and the point second, the reverse of this method's
        // order. Both are vectors of the same type, so a swap would still compile.
        body->ApplyPointImpulse(PhysicsObjectLocal::ToKit(impulse), PhysicsObjectLocal::ToKit(point));
    }
}

void CPhysicsObjectDynamic::ApplyLinearImpulse(const Vec3& impulse) {
    if (physkit::Body* body = GetRigidBody()) {
        // Woken first, so that the push is not lost on a sleeping body.
        body->Activate();
        body->ApplyLinearImpulse(PhysicsObjectLocal::ToKit(impulse));
    }
}
