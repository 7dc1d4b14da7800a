// CPhysicsSystem: loading, list shapes, world membership and record lookups of a breakable object.
#include "physics/PhysicsSystem.h"

#include <cstring>

#include "physics/PhysicsLayers.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitPhysicsData.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "resources/HavokRes.h"

// Turns a packfile and its shape resource into bodies that can come apart piece by piece. Load
// makes one record per chunk, links records to their children and constraints by index, and has
// BuildListShape give the bodies list shapes. BreakRecord then switches entries of those lists and
// reports freed children through newPieces, a static list shared by the systems, so the caller
// must empty it before another system loads or breaks. AddBodyToWorld and RemoveBodyFromWorld also
// count how many ends of each constraint are present. Destroy undoes Load but leaves the objects
// of pieces already set free alive.
std::vector<int> CPhysicsSystem::newPieces;

namespace PhysicsSystemLocal {

using physkit::Quaternion;
using physkit::Transform;
using physkit::Vector4;

// Hamilton product, so the order matters: the result rotates by b first, then by a.
Quaternion QuatMul(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Computes q * v * conj(q). The conjugate equals the inverse only for a unit quaternion, so q must
// be normalised.
Vector4 QuatRotate(const Quaternion& q, const Vector4& v) {
    const Quaternion conj{-q.x, -q.y, -q.z, q.w};
    const Quaternion r = QuatMul(QuatMul(q, Quaternion{v.x, v.y, v.z, 0.0f}), conj);
    return {r.x, r.y, r.z, 0.0f};
}
// a x b: b applied first.
Transform TransformMul(const Transform& a, const Transform& b) {
    const Vector4 moved = QuatRotate(a.rotation, b.position);
    return {QuatMul(a.rotation, b.rotation),
            Vector4{a.position.x + moved.x, a.position.y + moved.y, a.position.z + moved.z, 0.0f}};
}
// Solves p = R * x + t for x: the rotation is conjugated and the position becomes -(R^-1 * t).
// Like QuatRotate it needs a unit rotation.
Transform TransformInverse(const Transform& t) {
    const Quaternion inverse{-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
    const Vector4 back = QuatRotate(inverse, t.position);
    return {inverse, Vector4{-back.x, -back.y, -back.z, 0.0f}};
}

// Falls back to group 0 when there is no world or no filter, so loading still works without them.
int NewSystemGroup() {
    CPhysicsCollisionFilter* filter = g_pPhysicsWorld ? g_pPhysicsWorld->collisionFilter : nullptr;
    return filter ? filter->GetNewSystemGroup() : 0;
}

// Objects with no watch flags are skipped here; the listener is asked to forget the body only for
// the others.
void UnwatchBody(CPhysicsObjectDynamic* owner, physkit::Body* body) {
    if (owner->info.watchFlags && g_pPhysicsWorld && g_pPhysicsWorld->contactEventListener) {
        g_pPhysicsWorld->contactEventListener->UnwatchEntity(body);
    }
}

}  // namespace PhysicsSystemLocal

int PhysicsLayerOfMask(uint32_t mask) {
    // Scans upwards, so the lowest set bit wins: 0x20 gives 5, and 0x30 gives 4. An empty mask
    // gives the same 0 as a mask with bit 0 set.
    for (int bit = 0; bit < 32; ++bit) {
        if (mask & (1u << bit)) return bit;
    }
    return 0;
}

// The first letter picks the type and the second character the rest: "d_arm" gives
// TypeDestructible and bone "arm", while "sm" gives TypeShootable with mFlag set. As 'm' and '_'
// compete for the same position, a name with mFlag has no bone. A one-letter name leaves name[1]
// at the terminator, which matches neither.
void ParsePhysicsBodyName(const char* name, int& type, bool& mFlag, String& boneName) {
    type = CPhysicsSystem::TypeShootable;
    mFlag = false;
    boneName = String();
    if (!name || !name[0]) return;
    if (name[0] == 'd' || name[0] == 'D') type = CPhysicsSystem::TypeDestructible;
    if (name[1] == 'm' || name[1] == 'M') mFlag = true;
    if (name[1] == '_') boneName = String(name + 2);
}

bool PhysicsPieceMayAutodelete(CPhysicsObject* piece) {
    physkit::Body* body = piece ? piece->GetRigidBody() : nullptr;
    if (!body) return false;
    const float mass = body->GetMass();
    // Written as !(mass > 0) so that a NaN mass is refused along with zero and negative ones.
    // Exactly 300 still passes.
    if (mass > 300.0f || !(mass > 0.0f)) return false;
    CPhysicsObjectDynamic* dynamic = piece->AsDynamic();
    // An object outside a CPhysicsSystem, or already detached from one, has no record to consult
    // and is judged by mass alone.
    CPhysicsSystem* system = dynamic ? dynamic_cast<CPhysicsSystem*>(dynamic->system) : nullptr;
    if (system && dynamic->bodyIndex >= 0 && dynamic->bodyIndex < int(system->bodies.size()) &&
        system->bodies[size_t(dynamic->bodyIndex)].constraintCount > 0) {
        return false;
    }
    return true;
}

// Only stores the controller; the object stays empty until Load succeeds.
CPhysicsSystem::CPhysicsSystem(CPhysicsSystemController* owner) : controller(owner) {}

CPhysicsSystem::~CPhysicsSystem() { Destroy(); }

SPhysicsBodyRecord* CPhysicsSystem::GetBodyRecord(int index) {
    if (index < 0 || index >= int(bodies.size())) return nullptr;
    return &bodies[size_t(index)];
}

// Walks the pre-order layout: a child starts right after the previous child's subtree. With child
// counts {2, 1, 0, 0}, record 0 starts at size 1, takes 2 for record 1 and its child, then 1 for
// record 3, giving 4. An index out of range counts as 1, so a caller stepping by this value still
// moves forward.
int CPhysicsSystem::SubtreeSize(int index) const {
    if (index < 0 || index >= int(bodies.size())) return 1;
    int size = 1;
    for (int k = 0; k < bodies[size_t(index)].childCount; ++k) {
        const int child = index + size;
        if (child >= int(bodies.size())) break;
        size += SubtreeSize(child);
    }
    return size;
}

// Needs a new system or one that has been through Destroy, because constraintIndices and
// childIndices are appended to without being cleared. On failure it returns false with the
// resources taken so far released.
bool CPhysicsSystem::Load(const SPhysicsRotation& rotation, const Vec3& position, float massFactor, const String& name,
                          bool quality) {
    using namespace PhysicsSystemLocal;
    highQuality = quality;
    havokResource = g_havokResManager.Get(name);
    if (!havokResource) return false;
    physicsData = havokResource->ClonePhysicsSystem();
    if (!physicsData) {
        ReleaseResources();
        return false;
    }
    shapeResource = GetPhysicsShapeResource(name);
    if (!shapeResource) {
        ReleaseResources();
        return false;
    }
    systemGroup = NewSystemGroup();

    // Records by chunk index.
    bodies.assign(shapeResource->shapes.size(), CBodyRecord{});
    for (physkit::Body* body : physicsData->bodies) {
        const int chunk = shapeResource->FindShape(body->GetName() ? body->GetName() : "");
        // A body whose name matches no chunk gets no record, but it is still moved with the rest
        // when the system is placed.
        if (chunk < 0 || chunk >= int(bodies.size())) continue;
        body->SetMaxLinearVelocity(highQuality ? 50.0f : 25.0f);
        body->SetMaxAngularVelocity(10.0f);
        body->SetQualityType(highQuality ? physkit::QUALITY_USER : physkit::QUALITY_DEBRIS);
        // A factor of 1 and bodies without positive mass are left as they are, so a massless body
        // stays massless.
        if (massFactor != 1.0f && body->GetMass() > 0.0f) body->SetMass(body->GetMass() * massFactor);
        CBodyRecord& record = bodies[size_t(chunk)];
        record.body = body;
        record.childCount = int(shapeResource->shapes[size_t(chunk)].childNum);
        // Taken while the body still has its packfile pose, which is relative to the model. After
        // the placement below, this inverse would contain the world position as well.
        record.modelToBody = TransformInverse(body->GetTransform());
        if (physkit::Shape* chunkMesh = shapeResource->GetMeshShapeTree(uint32_t(chunk))) {
            // The chunk mesh is in model space, so it is wrapped in a transform that brings it
            // into the body's space. Destroy drops this reference.
            record.chunkShape = physkit::CreateTransformShape(chunkMesh, record.modelToBody);
        }
        // Kept because BuildListShape replaces the body's shape, while the parent's list also
        // needs the child's original one.
        record.packfileShape = body->GetShape();
        String bone;
        ParsePhysicsBodyName(body->GetName(), record.type, record.mFlag, bone);
        record.state = StateNotActive;
        new CPhysicsObjectDynamic(chunk, this);  // registers itself as the record's owner
    }

    // Constraints, then each record's share of them in constraint order.
    constraints.clear();
    for (physkit::Constraint* constraint : physicsData->constraints) {
        // A constraint with only one body starts at 1, as if its missing end were already in a
        // world. Adding its single body then reaches the 2 that AddBodyToWorld waits for.
        constraints.push_back({constraint, (constraint->GetBodyA() && constraint->GetBodyB()) ? 0 : 1});
    }
    for (CBodyRecord& record : bodies) {
        record.firstConstraint = int(constraintIndices.size());
        if (!record.body) continue;
        for (int c = 0; c < int(constraints.size()); ++c) {
            const physkit::Constraint* constraint = constraints[size_t(c)].constraint;
            // A constraint joining two recorded bodies is listed under both, so each of them
            // contributes to its count.
            if (constraint->GetBodyA() == record.body || constraint->GetBodyB() == record.body) {
                constraintIndices.push_back(c);
            }
        }
        record.constraintCount = int(constraintIndices.size()) - record.firstConstraint;
    }

    // Children in pre-order.
    for (int i = 0; i < int(bodies.size()); ++i) {
        // Parents come before their children in pre-order, so a record's depth is final by the
        // time its children read it.
        CBodyRecord& record = bodies[size_t(i)];
        record.firstChild = int(childIndices.size());
        // The first child directly follows its parent, and each later one is found by stepping
        // over the subtree before it.
        int child = i + 1;
        for (int k = 0; k < record.childCount && child < int(bodies.size()); ++k) {
            childIndices.push_back(child);
            bodies[size_t(child)].depth = record.depth + 1;
            child += SubtreeSize(child);
        }
        // Cuts the count down to the children that were found, in case the declared number runs
        // past the end of the records. Later code can then index childIndices by childCount.
        record.childCount = int(childIndices.size()) - record.firstChild;
    }

    // Runs as a separate pass because a parent's list uses the shapes and modelToBody of its
    // children, which have higher indices.
    for (int i = 0; i < int(bodies.size()); ++i) BuildListShape(i);

    // Placement of the whole system, then the roots become the first pieces.
    const Transform placement{PhysicsRotationToKit(rotation), Vector4{position.x, position.y, position.z, 0.0f}};
    // The placement goes on the left, so each body keeps its pose relative to the others while the
    // whole model moves.
    for (physkit::Body* body : physicsData->bodies) body->SetTransform(TransformMul(placement, body->GetTransform()));
    ForEachRoot([this](int i) {
        CBodyRecord& record = bodies[size_t(i)];
        // A record without an owner had no matching body in the packfile and cannot become a
        // piece.
        if (!record.owner) return;
        record.state = StateActive;
        record.isRoot = true;
        newPieces.push_back(i);
    });
    return true;
}

// Builds the list in the fixed order that BreakRecord and the shape key lookups count on. With c =
// 2 the entries are 0 intact, 1-2 child bodies, 3 own chunk, 4-5 child chunks. A destructible
// record uses c = 0 and gets just the intact shape and its own chunk.
void CPhysicsSystem::BuildListShape(int index) {
    using namespace PhysicsSystemLocal;
    CBodyRecord& record = bodies[size_t(index)];
    if (!record.body || !record.packfileShape) return;
    const int c = record.type == TypeShootable ? record.childCount : 0;
    std::vector<physkit::Shape*> entries;
    std::vector<physkit::Shape*> made;
    entries.push_back(record.packfileShape);
    for (int k = 0; k < c; ++k) {
        const CBodyRecord& child = bodies[size_t(childIndices[size_t(record.firstChild + k)])];
        // Goes from the child's body space to model space and from there into the parent's body
        // space.
        const Transform place = TransformMul(record.modelToBody, TransformInverse(child.modelToBody));
        physkit::Shape* shape =
            child.packfileShape ? physkit::CreateTransformShape(child.packfileShape, place) : nullptr;
        // A tiny sphere stands in for a missing shape. Leaving the entry out would shift the later
        // indices and break the mapping from shape key to child slot.
        if (!shape) shape = physkit::CreateSphereShape(0.01f);
        made.push_back(shape);
        entries.push_back(shape);
    }
    physkit::Shape* own = record.chunkShape;
    if (!own) {
        own = physkit::CreateSphereShape(0.01f);
        made.push_back(own);
    }
    entries.push_back(own);
    for (int k = 0; k < c; ++k) {
        const CBodyRecord& child = bodies[size_t(childIndices[size_t(record.firstChild + k)])];
        // Unwraps the child's mesh from its own transform, since that one leads into the child's
        // body space rather than the parent's.
        physkit::Shape* inner = child.chunkShape ? child.chunkShape->GetContainedShape() : nullptr;
        // The child's chunk is in model space like the parent's own: placed by the parent's modelToBody.
        physkit::Shape* shape = inner ? physkit::CreateTransformShape(inner, record.modelToBody) : nullptr;
        if (!shape) shape = physkit::CreateSphereShape(0.01f);
        made.push_back(shape);
        entries.push_back(shape);
    }
    physkit::Shape* list = physkit::CreateListShape(entries.data(), int(entries.size()));
    // Drops the creation references before the null test, so they are released even if no list was
    // made. packfileShape and the record's own chunkShape are not in made, as their references are
    // held elsewhere.
    for (physkit::Shape* shape : made) shape->RemoveReference();
    if (!list) return;

    const uint32_t f = record.body->GetFilterInfo();
    const uint32_t bodyLayer = uint32_t(PhysicsLayerOfMask(bodyLayerMask));
    uint32_t bodyInfo;
    if (f != 0) {
        // Keeps bits 5-14 of the packfile's filter value, and replaces the low five bits with the
        // layer and the high half with this system's group.
        bodyInfo = (uint32_t(systemGroup) << 16) | ((f & 0x7FE0u) | bodyLayer);
    } else {
        const uint32_t d = uint32_t(record.depth);
        // Without a packfile value the middle bits come from the depth. At depth 1 they are 0x860,
        // or 0x840 with mFlag; with layer 5 and group 3 the plain case gives 0x30865.
        const uint32_t sub = record.mFlag ? ((d << 11) | (d << 6)) : ((d << 11) | ((d << 6) + 32));
        bodyInfo = bodyLayer | (uint32_t(systemGroup) << 16) | (sub & 0xFFFF7FE0u);
    }
    for (int e = 0; e <= c; ++e) list->SetChildFilterInfo(e, bodyInfo);
    const uint32_t chunkLayer = uint32_t(PhysicsLayerOfMask(chunkLayerMask));
    for (int e = c + 1; e <= 2 * c + 1; ++e) {
        // Each chunk entry gets a group of its own, whereas the body entries share systemGroup.
        list->SetChildFilterInfo(e, (uint32_t(NewSystemGroup()) << 16) | chunkLayer);
    }
    // A shootable parent starts intact: its own chunk and its children's bodies wait for the first break.
    if (record.type == TypeShootable && c > 0) {
        list->SetChildEnabled(c + 1, false);
        for (int e = 1; e <= c; ++e) list->SetChildEnabled(e, false);
    }
    record.body->SetFilterInfo(0);
    record.body->SetShape(list);
    // Keeps the creation reference, which Destroy releases.
    record.listShape = list;
}

void CPhysicsSystem::AddBodyToWorld(int index, CPhysicsWorld* world) {
    CBodyRecord* record = static_cast<CBodyRecord*>(GetBodyRecord(index));
    if (!record || !record->body || !world || !world->world) return;
    // Only roots can start asleep; a piece that breaks off later is added active.
    const bool asleep = startInactive && record->isRoot;
    if (record->body->GetWorld() == nullptr) {
        world->world->AddBody(record->body, asleep ? physkit::ADD_INACTIVE : physkit::ADD_ACTIVE);
    }
    for (int k = 0; k < record->constraintCount; ++k) {
        SConstraint& entry = constraints[size_t(ConstraintOfRecord(index, k))];
        // The constraint goes in when its second end arrives: with two bodies the count runs 0, 1,
        // 2, and the add happens on the second body.
        if (++entry.bodiesInWorld == 2) world->world->AddConstraint(entry.constraint);
    }
}

void CPhysicsSystem::RemoveBodyFromWorld(int index, CPhysicsWorld* world) {
    CBodyRecord* record = static_cast<CBodyRecord*>(GetBodyRecord(index));
    if (!record || !record->body || !world || !world->world) return;
    for (int k = 0; k < record->constraintCount; ++k) {
        SConstraint& entry = constraints[size_t(ConstraintOfRecord(index, k))];
        // Mirrors AddBodyToWorld: the step from 2 to 1 takes the constraint out, and it happens
        // before the body itself is removed. The GetWorld test skips a constraint that is in no
        // world.
        if (entry.bodiesInWorld-- == 2 && entry.constraint->GetWorld())
            world->world->RemoveConstraint(entry.constraint);
    }
    if (record->body->GetWorld() == world->world) world->world->RemoveBody(record->body);
}

bool CPhysicsSystem::BreakRecord(int index, int childSlot) {
    if (index < 0 || index >= int(bodies.size())) return false;
    CBodyRecord& record = bodies[size_t(index)];
    if (record.state != StateActive) return false;
    // A destructible record falls apart at once: childSlot is ignored and every direct child
    // becomes a piece. Deeper descendants keep their state until their own parent breaks.
    if (record.type == TypeDestructible) {
        for (int k = 0; k < record.childCount; ++k) {
            const int child = GetChildRecord(index, k);
            bodies[size_t(child)].state = StateActive;
            PlaceChild(index, k);
            newPieces.push_back(child);
        }
        record.state = StateDestroyed;
        return true;
    }
    if (record.type != TypeShootable || record.childCount == 0 || childSlot < 0 || childSlot >= record.childCount) {
        return false;
    }
    const int child = GetChildRecord(index, childSlot);
    // Refuses a child that has already come off, so brokenChildren counts each child once and can
    // be compared with c below.
    if (bodies[size_t(child)].state != StateNotActive) return false;
    const int c = record.childCount;
    if (physkit::Shape* list = record.listShape) {
        // Entry 0 doubles as the intact flag. The first break swaps it for the children's body
        // shapes, and later breaks skip this step so that children already gone are not enabled
        // again.
        if (list->IsChildEnabled(0)) {
            list->SetChildEnabled(0, false);
            for (int e = 1; e <= c; ++e) list->SetChildEnabled(e, true);
        }
        // Switches off both entries of the freed child, its body shape and its chunk. With c = 3
        // and slot 1 these are entries 2 and 6.
        list->SetChildEnabled(childSlot + 1, false);
        list->SetChildEnabled(c + childSlot + 2, false);
    }
    ++record.brokenChildren;
    bodies[size_t(child)].state = StateActive;
    PlaceChild(index, childSlot);
    newPieces.push_back(child);
    if (record.brokenChildren == c) {
        record.state = StateDestroyed;
        return true;
    }
    return false;
}

// Chains child body to model, model to parent body, and parent body to world. The offset comes
// from the load poses, so it holds however far the parent has moved since. Only the transform is
// set; the velocity is left to the caller.
void CPhysicsSystem::PlaceChild(int index, int childSlot) {
    using namespace PhysicsSystemLocal;
    const int child = GetChildRecord(index, childSlot);
    if (child < 0) return;
    const CBodyRecord& parent = bodies[size_t(index)];
    CBodyRecord& record = bodies[size_t(child)];
    if (!parent.body || !record.body) return;
    record.body->SetTransform(TransformMul(TransformMul(parent.body->GetTransform(), parent.modelToBody),
                                           TransformInverse(record.modelToBody)));
}

// Relabels the entries of one record's list. The masks are not stored in chunkLayerMask or
// bodyLayerMask, so other records keep their layers.
void CPhysicsSystem::SetRecordLayers(int index, uint32_t chunkMask, uint32_t bodyMask) {
    if (index < 0 || index >= int(bodies.size())) return;
    const CBodyRecord& record = bodies[size_t(index)];
    physkit::Shape* list = record.listShape;
    if (!list) return;
    const int c = record.type == TypeShootable ? record.childCount : 0;
    const uint32_t bodyLayer = uint32_t(PhysicsLayerOfMask(bodyMask));
    const uint32_t chunkLayer = uint32_t(PhysicsLayerOfMask(chunkMask));
    // The body's own information is cleared once its list shape is made, so each entry keeps its own group
    // and sub-system bits.
    for (int e = 0; e <= 2 * c + 1 && e < list->GetChildCount(); ++e) {
        // Clears the layer bits and bit 15 and keeps the rest: 0x30865 moved to layer 6 becomes
        // 0x30866.
        const uint32_t kept = list->GetChildFilterInfo(e) & 0xFFFF7FE0u;
        list->SetChildFilterInfo(e, kept | (e <= c ? bodyLayer : chunkLayer));
    }
    if (record.body && record.body->GetWorld()) record.body->SetFilterInfo(record.body->GetFilterInfo());
}

int CPhysicsSystem::GetChildRecord(int index, int childSlot) const {
    if (childSlot < 0 || index < 0 || index >= int(bodies.size())) return -1;
    const CBodyRecord& record = bodies[size_t(index)];
    if (childSlot >= record.childCount) return -1;
    // Children of one record are contiguous in childIndices, though their record indices need not
    // be: a first child with one child of its own puts its sibling two records further on.
    return childIndices[size_t(record.firstChild + childSlot)];
}

int CPhysicsSystem::ChildSlotFromShapeKey(int shapeKey, int index) const {
    if (shapeKey == -1 || index < 0 || index >= int(bodies.size())) return -1;
    const CBodyRecord& record = bodies[size_t(index)];
    if (record.type != TypeShootable || record.childCount == 0) return -1;
    // Reverses the list layout, where child chunks start at c + 2: with three children, key 6 is
    // slot 1. Keys of the intact shape, the child bodies and the own chunk come out negative and
    // give -1.
    const int slot = shapeKey - record.childCount - 2;
    return (slot >= 0 && slot < record.childCount) ? slot : -1;
}

// Returns the record index of the child whose chunk was hit, not an ERecordState value. The
// parent's own chunk, key c + 1, gives -1.
int CPhysicsSystem::GetObjectState(int shapeKey, int index) const {
    if (shapeKey == -1 || index < 0 || index >= int(bodies.size())) return -1;
    const CBodyRecord& record = bodies[size_t(index)];
    if (record.type != TypeShootable || record.childCount == 0 || shapeKey == record.childCount + 1) return -1;
    const int slot = shapeKey - record.childCount - 2;
    if (slot < 0 || slot >= record.childCount) return -1;
    return childIndices[size_t(record.firstChild + slot)];
}

// Looks at the roots alone, so pieces that have broken off do not count. ForEachRoot cannot stop
// early, hence the test of active inside the visitor.
bool CPhysicsSystem::IsActive() const {
    bool active = false;
    ForEachRoot([&](int i) {
        const physkit::Body* body = bodies[size_t(i)].body;
        if (!active && body && body->GetWorld() && body->IsActive()) active = true;
    });
    return active;
}

void CPhysicsSystem::DeleteDestroyedOwners() {
    for (CBodyRecord& record : bodies) {
        if (record.state != StateDestroyed || !record.owner) continue;
        CPhysicsObjectDynamic* owner = record.owner;
        PhysicsSystemLocal::UnwatchBody(owner, record.body);
        // Both links are cut before the delete, so the object's destructor no longer sees this
        // system and the record keeps no dangling pointer.
        owner->system = nullptr;
        record.owner = nullptr;
        delete owner;
    }
}

// Exact, case-sensitive comparison; the first match in record order wins.
int CPhysicsSystem::FindRecordByBodyName(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < int(bodies.size()); ++i) {
        const physkit::Body* body = bodies[size_t(i)].body;
        if (body && body->GetName() && std::strcmp(body->GetName(), name) == 0) return i;
    }
    return -1;
}

int CPhysicsSystem::RecordOfObject(const CPhysicsObject* object) const {
    const CPhysicsObjectDynamic* dynamic = object ? const_cast<CPhysicsObject*>(object)->AsDynamic() : nullptr;
    // An object detached by Destroy or DeleteDestroyedOwners has a null system and therefore gives
    // -1, even if its bodyIndex is still in range.
    if (!dynamic || dynamic->system != this) return -1;
    if (dynamic->bodyIndex < 0 || dynamic->bodyIndex >= int(bodies.size())) return -1;
    return dynamic->bodyIndex;
}

// May be called more than once: the lists end up empty and the pointers null, so the destructor's
// call after an explicit one finds nothing to do.
void CPhysicsSystem::Destroy() {
    for (CBodyRecord& record : bodies) {
        if (!record.body) continue;
        if (record.listShape) record.listShape->RemoveReference();
        if (record.chunkShape) record.chunkShape->RemoveReference();
        record.listShape = nullptr;
        record.chunkShape = nullptr;
        if (CPhysicsObjectDynamic* owner = record.owner) {
            // A record that never became a piece still has the object Load made for it, so that
            // object is deleted here.
            if (record.state == StateNotActive) {
                if (g_pPhysicsWorld) owner->RemoveFromWorld(g_pPhysicsWorld);
                PhysicsSystemLocal::UnwatchBody(owner, record.body);
                owner->system = nullptr;
                delete owner;
            } else {
                // An entity's object: it keeps living without its record.
                owner->system = nullptr;
            }
            record.owner = nullptr;
        }
    }
    // Comes after the loop, which still uses bodies that come from physicsData.
    ReleaseResources();
    bodies.clear();
    constraints.clear();
    constraintIndices.clear();
    childIndices.clear();
}

// Tests and clears each pointer separately, so it also serves Load's early exits, where only some
// of them are set.
void CPhysicsSystem::ReleaseResources() {
    if (physicsData) {
        physicsData->RemoveReference();
        physicsData = nullptr;
    }
    if (havokResource) {
        havokResource->Release();
        havokResource = nullptr;
    }
    if (shapeResource) {
        shapeResource->Release();
        shapeResource = nullptr;
    }
}
