// The script functions of CPhysicsSystemController, the conversion of its script values and its API rows.
#include "world/script/PhysicsSystemScriptApi.h"

#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptObject.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsRagdoll.h"

namespace PhysicsSystemScriptLocal {

// Construct hands this to BindNativeInstance as the release callback, so the controller lives
// exactly as long as the script value that owns it. The delete needs the cast, because a void
// pointer would not run the destructor.
int32_t ReleaseController(void* object, int32_t /*size*/) {
    delete static_cast<CPhysicsSystemController*>(object);
    return 1;
}

// Copies the script's record field by field into the physics layer's own struct. The record's
// boneHit is not carried over; the piece is named by childIndex alone.
SPhysicsForce ForceFromScript(const CForceInfo& info) {
    SPhysicsForce force;
    force.type = info.m_type;
    force.force = info.force;
    force.radius = info.explosionRadius;
    force.hitPosition = info.hitPos;
    force.entity = info.GetEntity();
    force.childIndex = info.childIndex;
    return force;
}

// The way back from physics to script: the flags and the index of the new entities are passed on,
// and the rest of CBreakInfo stays as its constructor left it.
CBreakInfo BreakToScript(const SPhysicsBreakResult& result) {
    CBreakInfo info;
    info.flags = result.flags;
    info.newEntitiesIndex = result.newEntitiesIndex;
    return info;
}

// The four values go in by position, not by name, so what each one means depends on the order in
// which SPhysicsRotation takes them. Reordering that struct would silently change the rotations
// that scripts pass in.
SPhysicsRotation RotationFromScript(const Vec4& q) { return SPhysicsRotation{q.x, q.y, q.z, q.w}; }

ScriptObject Text(const char* text) { return ScriptVM::CreateString(text); }

// One record's entry: "State", "Type", "Animated" and "Children" (keyed by the children's body names).
ScriptObject InfoTable(const SPhysicsSystemInfoEntry& entry) {
    // Recursive: each child gets its table from this same function, so the nesting follows the
    // entry tree. State and Type are left out when empty, so a reader must allow for missing
    // slots.
    ScriptObject table = ScriptVM::CreateTable();
    if (!entry.state.empty()) table.NewSlot(Text("State"), Text(entry.state.c_str()));
    if (!entry.type.empty()) table.NewSlot(Text("Type"), Text(entry.type.c_str()));
    // Unlike State and Type, this slot is written whatever its value, so false can be told from
    // absent.
    ScriptObject animated;
    animated = entry.animated;
    table.NewSlot(Text("Animated"), animated);
    ScriptObject children = ScriptVM::CreateTable();
    // The child's name is the key, so siblings sharing a name also share one slot and only one of
    // them can show up.
    for (const SPhysicsSystemInfoEntry& child : entry.children) {
        children.NewSlot(Text(child.name.c_str()), InfoTable(child));
    }
    // Added even when there are no children: a leaf carries an empty table, and scripts can
    // iterate it without testing first.
    table.NewSlot(Text("Children"), children);
    return table;
}

}  // namespace PhysicsSystemScriptLocal

// --- Methods ---

void CPhysicsSystemController::ScriptApplyForce(CForceInfo* info) {
    if (info) ApplyForce(PhysicsSystemScriptLocal::ForceFromScript(*info));
}

// A null record breaks nothing and answers with a default result, so the script still gets a
// CBreakInfo to read.
CBreakInfo CPhysicsSystemController::ScriptBreak(CForceInfo* info, bool scriptTest, bool dissolveDebris) {
    if (!info) return PhysicsSystemScriptLocal::BreakToScript(SPhysicsBreakResult{});
    return PhysicsSystemScriptLocal::BreakToScript(
        Break(PhysicsSystemScriptLocal::ForceFromScript(*info), scriptTest, dissolveDebris));
}

CBreakInfo CPhysicsSystemController::ScriptBreakPassive(CEntity* entity) {
    return PhysicsSystemScriptLocal::BreakToScript(BreakPassive(entity));
}

// Script integers are signed, so both masks are cast to keep their bit pattern: -1 arrives as
// 0xFFFFFFFF, every bit set. InitializePhysicSystem takes the rotation before the position, the
// reverse of the script's order.
bool CPhysicsSystemController::ScriptInitializePhysicSystem(const char* objectName, const char* pieceGeometry,
                                                            const Vec3& position, const Vec4& rotation,
                                                            int32_t chunkMask, int32_t bodyMask, float massFactor,
                                                            bool highQuality, bool meshFlag, bool keepDebris) {
    return InitializePhysicSystem(String(objectName), String(pieceGeometry),
                                  PhysicsSystemScriptLocal::RotationFromScript(rotation), position, uint32_t(chunkMask),
                                  uint32_t(bodyMask), massFactor, highQuality, meshFlag, keepDebris);
}

// CreateSkeleton keeps the script's order, position first and rotation second, unlike
// InitializePhysicSystem above.
void CPhysicsSystemController::ScriptCreateSkeleton(const char* skeletonName, const Vec3& position,
                                                    const Vec4& rotation, bool teleport) {
    CreateSkeleton(String(skeletonName), position, PhysicsSystemScriptLocal::RotationFromScript(rotation), teleport);
}

// A controller may have no skeleton. This call and the other animation calls below then do
// nothing, so scripts need not ask first.
void CPhysicsSystemController::ScriptEnableAnimation(bool enable, bool settle) {
    if (skeleton) skeleton->EnableAnimation(enable, settle);
}

// A null agent is how a script clears the owner: it becomes owner id 0.
void CPhysicsSystemController::ScriptSetOwner(CAgent* agent) { SetOwner(agent ? agent->id : 0); }

// Builds a new table on each call, keyed by the root entries' names. It is a snapshot: changing it
// in a script does not change the controller.
ScriptObject CPhysicsSystemController::ScriptGetSystemInfo() const {
    ScriptObject table = ScriptVM::CreateTable();
    for (const SPhysicsSystemInfoEntry& root : GetSystemInfo()) {
        table.NewSlot(PhysicsSystemScriptLocal::Text(root.name.c_str()), PhysicsSystemScriptLocal::InfoTable(root));
    }
    return table;
}

void CPhysicsSystemController::ScriptDynamicAnimationPrepare() {
    if (skeleton) skeleton->DynamicAnimationPrepare();
}

void CPhysicsSystemController::ScriptDynamicAnimationCleanup() {
    if (skeleton) skeleton->DynamicAnimationCleanup();
}

void CPhysicsSystemController::ScriptDynamicAnimationBreak() {
    if (skeleton) skeleton->DynamicAnimationBreak();
}

void CPhysicsSystemController::ScriptDisableAnimationOnEntity(CEntity* entity) {
    if (skeleton) skeleton->DisableAnimationOnEntity(entity);
}

// Turns the skeleton's animation state into a table of two arrays, which
// ScriptDeserializeAnimationState reads back by the same slot names. Without a skeleton the result
// is a null object, not an empty table.
ScriptObject CPhysicsSystemController::ScriptSerializeAnimationState() const {
    if (!skeleton) return ScriptObject();
    const SPhysicsAnimationState state = skeleton->SerializeAnimationState();
    // The arrays are created at their full length and then filled by index, so position i in the
    // script array is entry i of the state.
    ScriptObject mapping = ScriptVM::CreateArray(int32_t(state.mapping.size()));
    for (size_t i = 0; i < state.mapping.size(); ++i) mapping.SetValueAt(int32_t(i), int32_t(state.mapping[i]));
    ScriptObject pinnedArray = ScriptVM::CreateArray(int32_t(state.pinned.size()));
    for (size_t i = 0; i < state.pinned.size(); ++i) {
        ScriptObject flag;
        // The cast makes the script value a real boolean, which is what GetBoolAt expects when the
        // state is read back.
        flag = bool(state.pinned[i]);
        pinnedArray.SetValueAt(int32_t(i), flag);
    }
    ScriptObject table = ScriptVM::CreateTable();
    table.NewSlot(PhysicsSystemScriptLocal::Text("Mapping"), mapping);
    table.NewSlot(PhysicsSystemScriptLocal::Text("Pinned"), pinnedArray);
    return table;
}

// The reverse of ScriptSerializeAnimationState. Both arrays are first gathered into a local state,
// and the skeleton sees it only once it is complete.
void CPhysicsSystemController::ScriptDeserializeAnimationState(ScriptObject state) {
    if (!skeleton) return;
    const ScriptObject mapping = state.GetValueByName("Mapping");
    const ScriptObject pinnedArray = state.GetValueByName("Pinned");
    SPhysicsAnimationState read;
    for (int32_t i = 0; i < mapping.Len(); ++i) read.mapping.push_back(mapping.GetNumberAsInt(i));
    for (int32_t i = 0; i < pinnedArray.Len(); ++i) read.pinned.push_back(pinnedArray.GetBoolAt(i));
    // Short or wrong arrays change nothing.
    skeleton->DeserializeAnimationState(read);
}

// --- Statics ---

namespace PhysicsSystemScript {

// Ownership passes to the script value here: BindNativeInstance gets the controller with its type
// tag and ReleaseController. The integer it returns goes back to the VM as the constructor's own
// result.
int32_t Construct(int32_t ownerId, HSCRIPTVM v) {
    CPhysicsSystemController* controller = new CPhysicsSystemController(ownerId);
    return ScriptBind::BindNativeInstance(v, controller,
                                          ScriptBind::ScriptTypeTag(ScriptBind::EScriptClass::CPhysicsSystemController),
                                          &PhysicsSystemScriptLocal::ReleaseController);
}

// The controller is given the time at which it enters the world. The clock service is optional,
// and without one the time is 0.
void AttachToWorld(CPhysicsSystemController* controller) {
    const SPhysicsServices& services = GetPhysicsServices();
    controller->AttachToWorld(services.gameTime ? services.gameTime() : 0.0f);
}

void DetachFromWorld(CPhysicsSystemController* controller) { controller->DetachFromWorld(); }

// The null test has to come first: && stops there, so the member is not called on a null
// controller.
bool TrackConstraints(CPhysicsSystemController* controller, const char* pieceName, float reportInterval, float minSpeed,
                      bool reportReversals, int32_t ownerId, bool angular) {
    return controller &&
           controller->TrackConstraints(pieceName, reportInterval, minSpeed, reportReversals, ownerId, angular);
}

// The unnamed int holds a place in the argument list that scripts pass; removing it would shift
// the arguments after it.
void TrackRotation(CPhysicsSystemController* controller, CEntity* entity, float reportInterval, float minLinearSpeed,
                   int32_t /*unused*/, float minAngularSpeed, float minDuration, const char* axisName) {
    controller->TrackRotation(entity, reportInterval, minLinearSpeed, minAngularSpeed, minDuration, axisName);
}

// Writes the three report values where the entity's kind keeps them. True means that the kind is
// supported, not that something was written: a skinned mesh without a valid ragdoll, or a static
// mesh without a physics object, also answers true.
bool ApplyCollisionInfo(CEntity* entity, int32_t reportMask, float reportInterval, float minSpeed) {
    auto store = [&](CPhysicsEntityInfo& info) {
        info.collisionReportMask = uint32_t(reportMask);
        info.collisionReportInterval = reportInterval;
        info.collisionMinSpeed = minSpeed;
    };
    if (entity->IsKind(ENTITY_SKINNED_MESH)) {
        CSkinnedMeshRagdoll* ragdoll = static_cast<CEntitySkinnedMesh*>(entity)->m_ragdoll;
        if (ragdoll && ragdoll->IsValid()) {
            for (int i = 0; i < ragdoll->instance->GetBodyCount(); ++i) {
                // Body i of the ragdoll instance belongs to entityInfos[i], so both must be
                // indexed alike. The test is strict: a body of mass 2.5 keeps its old values, one
                // of 2.6 gets the new ones.
                if (ragdoll->instance->GetBody(i)->GetMass() > 2.5f) store(ragdoll->entityInfos[size_t(i)]);
            }
        }
        return true;
    }
    if (entity->IsKind(ENTITY_STATIC_MESH)) {
        if (CPhysicsObject* object = static_cast<CEntityStaticMesh*>(entity)->physicsObject) store(object->info);
        return true;
    }
    if (entity->IsKind(ENTITY_PARTICLE_EMITTER)) {
        // The emitter stores the values itself and takes the mask as a signed int, so the lambda
        // is not used here.
        static_cast<CEntityParticleEmitter*>(entity)->SetCollisionInfo(reportMask, reportInterval, minSpeed);
        return true;
    }
    return false;
}

// False has three causes: a null entity, values taken over by the collision display, or an
// unsupported kind. A caller can't read it as a plain failure.
bool SetCollisionInfo(CEntity* entity, int32_t a, float b, float c) {
    if (!entity) return false;
    // With the collision display on, the values go to the display, which puts them back when it goes.
    if (GetPhysicsServices().debugCollisionInfo(entity->GetId(), a, b, c)) return false;
    return ApplyCollisionInfo(entity, a, b, c);
}

int32_t GetObjectState(CPhysicsSystemController* controller, CEntity* entity, int32_t shapeKey) {
    return controller->GetObjectState(entity, shapeKey);
}

void DissolveSubMeshes(CPhysicsSystemController* controller) { controller->DissolveSubMeshes(); }

// Turns one attachment of a skinned mesh into a physics mesh at the attachment's present global
// position and orientation. The index is resolved on the skeleton first; a null mesh, skeleton or
// controller, or an index without an attachment, gives null before anything is created.
CEntity* CreatePhysicMeshFromAttachment(CPhysicsSystemController* controller, CEntitySkinnedMesh* mesh, int32_t index,
                                        bool discard) {
    CAnimAnimatedSkeleton* skeleton = mesh ? mesh->m_animatedSkeleton : nullptr;
    const CAnimAnimatedSkeleton::CAttachment* byIndex = skeleton ? skeleton->GetAttachment(index) : nullptr;
    if (!controller || !byIndex) {
        return nullptr;
    }
    // A copy, so the calls below do not depend on the attachment record staying in place.
    const String name = byIndex->name;
    // The index came from the skeleton, but the mesh must know the attachment by name as well;
    // otherwise nothing is created.
    if (!mesh->FindAttachment(name)) {
        return nullptr;
    }
    const Vec3 position = skeleton->GetAttachmentGlobalPosition(name.c_str());
    const Vec4 q = skeleton->GetAttachmentGlobalOrientation(name.c_str());
    // Engine quaternions keep w in the first field.
    SPhysicsRotation rotation;
    // Shifts each field by one place. The identity is held as x = 1 and y = z = w = 0, and becomes
    // w = 1 with x, y and z at 0. Copying like-named fields would turn it into a half turn about
    // x.
    rotation.w = q.x;
    rotation.x = q.y;
    rotation.y = q.z;
    rotation.z = q.w;
    return controller->CreatePhysicMeshFromAttachment(name.c_str(), position, rotation, mesh->GetAgent(), discard);
}

}  // namespace PhysicsSystemScript

namespace ScriptBind {

// The included rows are this function's body, so they compile inside this namespace and with this
// parameter in scope.
void VisitPhysicsSystemApi(IScriptApiSink& sink) {
#include "world/script/ApiPhysicsSystemController.inc"
}

}  // namespace ScriptBind

namespace PhysicsSystemScriptApiLocal {
// The controller's rows join the binding's table before any script starts.
struct CPhysicsSystemApiRegistrar {
    // Runs during static initialisation and does no more than pass on a function pointer; the rows
    // are visited later through it.
    CPhysicsSystemApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitPhysicsSystemApi); }
};
// Exists for its constructor's side effect. Nothing here refers to it by name, yet removing it
// would take the class's rows out of the binding.
CPhysicsSystemApiRegistrar g_physicsSystemApiRegistrar;
}  // namespace PhysicsSystemScriptApiLocal
