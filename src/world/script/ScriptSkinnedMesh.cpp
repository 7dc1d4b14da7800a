// The script methods and static functions of CEntitySkinnedMesh, and their API rows.
#include "world/script/ScriptSkinnedMesh.h"

#include <vector>

#include "core/Rotation.h"
#include "core/String.h"
#include "core/TransformHierarchy.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "render/SkinnedMeshRes.h"
#include "script/bind/ScriptApiRows.h"
#include "script/vm/SCAuxLib.h"
#include "world/World.h"
#include "world/effects/MaterialParamUpdaters.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"
#include "world/script/ScriptEntity.h"
#include "world/script/ScriptWorldClasses.h"

// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CAnimAnimatedSkeleton
#define IQ_SCRIPT_DECLARED_CAnimAnimatedSkeleton
// Adapts skinned meshes to script calls: C strings become String, ragdoll state becomes script
// tables and back, and the work goes on to the mesh, its animated skeleton, its ragdoll or the
// world's transform hierarchy. The attachment transform getters share one record look-up and
// differ in which part they read and in their fallback. The ragdoll functions test the mesh's
// ragdoll pointer first, so a mesh without one gives a neutral result or nothing happens. A global
// object at the end registers the API rows during static initialisation.
IQ_SCRIPT_ENGINE_CLASS(CAnimAnimatedSkeleton);
#endif

// --- CEntitySkinnedMesh's script forms ---

int32_t CEntitySkinnedMesh::ScriptGetChunkByName(const char* name) const { return GetChunkByName(String(name)); }

// The temporary String lives until the call returns, as in the other forms that convert a name
// this way.
void CEntitySkinnedMesh::ScriptSetChunkVisible(bool show, const char* name) { SetChunkVisible(show, String(name)); }

int32_t CEntitySkinnedMesh::ScriptGetFloatTrackIndex(const char* name) const {
    return GetFloatTrackIndex(String(name));
}

// Points into the resource's own name without a copy, so the pointer is good only while that
// geometry lives and keeps its name. A mesh with no geometry gives an empty string rather than
// null.
const char* CEntitySkinnedMesh::ScriptGetResourceName() const { return m_geometry ? m_geometry->name.c_str() : ""; }

void CEntitySkinnedMesh::ScriptProceduralTransformCreateLookAt(int32_t bone, int32_t target, const char* attachment,
                                                               const Vec3& up, int32_t lookAxis, int32_t upAxis,
                                                               float speed) {
    ProceduralTransformCreateLookAt(bone, target, String(attachment), up, lookAxis, upAxis, speed);
}

bool CEntitySkinnedMesh::ScriptProceduralTransformSetFloat(int32_t bone, const char* name, float value) {
    return ProceduralTransformSetFloat(bone, String(name), value);
}

// The table goes to the skeleton unread. Without an animated skeleton the call does nothing, and
// the script gets no sign of it.
void CEntitySkinnedMesh::ScriptIKCreateFootPlacementSolver(const ScriptObject& table) {
    if (m_animatedSkeleton) m_animatedSkeleton->IKCreateFootPlacementSolver(table);
}

void CEntitySkinnedMesh::ScriptIKCreateThreeJointsSolver(const ScriptObject& table) {
    if (m_animatedSkeleton) m_animatedSkeleton->IKCreateThreeJointsSolver(table);
}

namespace SkinnedMeshScriptLocal {

// The kind is tested before the cast because static_cast checks nothing at run time. Null and
// entities of other kinds both come out as null.
CEntitySkinnedMesh* AsSkinned(CEntity* entity) {
    return entity && entity->IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(entity) : nullptr;
}

// Null has three causes here: no entity, an entity of another kind, or a skinned mesh without a
// ragdoll. Callers need just one test for all of them.
CSkinnedMeshRagdoll* RagdollOf(CEntity* entity) {
    CEntitySkinnedMesh* mesh = AsSkinned(entity);
    return mesh ? mesh->m_ragdoll : nullptr;
}

// The attachment's transform record, null (with the script call stack printed) when the mesh has none of that
// name in the world.
const CTransformHierarchy::CRecord* AttachmentRecord(CEntitySkinnedMesh* mesh, const char* name) {
    const int32_t id = mesh->GetAttachmentTransformId(String(name));
    // The world is tested here because the record is read from its hierarchy below; a valid id
    // alone is not enough.
    if (id == TRANSFORM_INVALID_ID || !g_world) {
        if (g_pScriptVM) scstd_printcallstack(g_pScriptVM);
        return nullptr;
    }
    // The address is that of the hierarchy's record, not of a copy. The getters below read it at
    // once and do not keep it.
    return &g_world->m_hierarchy.GetRecord(id);
}

ScriptObject Text(const char* text) { return ScriptVM::CreateString(text); }

ScriptObject FloatArray(const std::vector<float>& values) {
    // Created at its final length, so the loop sets elements by index and keeps their order.
    ScriptObject array = ScriptVM::CreateArray(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) array.SetValueAt(int32_t(i), values[i]);
    return array;
}

std::vector<float> ReadFloats(const ScriptObject& array) {
    std::vector<float> values;
    const int32_t count = array.Len();
    for (int32_t i = 0; i < count; ++i) values.push_back(array.GetFloatAt(i));
    return values;
}

}  // namespace SkinnedMeshScriptLocal

namespace SkinnedMeshScript {

using namespace SkinnedMeshScriptLocal;

// An id that names an entity of another kind gives null, just as an unknown one would.
CEntitySkinnedMesh* GetById(int32_t id) { return AsSkinned(EntityScript::GetById(id)); }

CEntitySkinnedMesh* CreateMesh(const char* a, const char* b, const char* c) {
    // Tested before the mesh is made, so that no mesh is created without a world to add it to.
    if (!g_world) return nullptr;
    CEntitySkinnedMesh* mesh = CEntitySkinnedMesh::CreateMesh(String(a), String(b), String(c));
    mesh->AddToWorld(g_world);
    return mesh;
}

// --- Attachments ---

Vec3 GetAttachmentLocalPosition(CEntitySkinnedMesh* mesh, const char* name) {
    const CTransformHierarchy::CRecord* record = AttachmentRecord(mesh, name);
    return record ? record->localPosition : Vec3{0.0f, 0.0f, 0.0f};
}

Vec4 GetAttachmentLocalOrientation(CEntitySkinnedMesh* mesh, const char* name) {
    const CTransformHierarchy::CRecord* record = AttachmentRecord(mesh, name);
    // The fallback (1, 0, 0, 0) is the identity rotation when the scalar part comes first.
    return record ? record->localRotation : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
}

Vec3 GetAttachmentGlobalPosition(CEntitySkinnedMesh* mesh, const char* name) {
    const CTransformHierarchy::CRecord* record = AttachmentRecord(mesh, name);
    // The matrix is flat, in groups of four: the translation starts at element 3 * 4 = 12. The
    // fallback is the mesh's own world position, not the origin.
    return record ? Vec3{record->world[12], record->world[13], record->world[14]} : mesh->GetWorldPosition();
}

Vec4 GetAttachmentGlobalOrientation(CEntitySkinnedMesh* mesh, const char* name) {
    const CTransformHierarchy::CRecord* record = AttachmentRecord(mesh, name);
    if (!record) return mesh->GetWorldOrientation();
    Vec4 rotation;
    // The groups starting at elements 0 and 4 are the first two axes; the third is not passed.
    GetMatrixRotation(record->world, record->world + 4, rotation);
    return rotation;
}

int32_t GetAttachmentBoneIndex(CEntitySkinnedMesh* mesh, const char* name) {
    // Asks the mesh rather than the world's hierarchy, so a missing name gives -1 without the call
    // stack being printed here.
    const CAnimAnimatedSkeleton::CAttachment* attachment = mesh->FindAttachment(String(name));
    return attachment ? attachment->bone : -1;
}

// --- Bones ---

const char* GetBoneNameById(CEntitySkinnedMesh* mesh, int32_t bone) {
    // The body keeps its name for the ragdoll's life; the interned copy would not outlive this call.
    const CSkinnedMeshRagdoll* ragdoll = mesh->m_ragdoll;
    const physkit::Body* body =
        ragdoll && ragdoll->drivenInstance ? ragdoll->drivenInstance->GetBodyOfBone(bone) : nullptr;
    // A bone without a body and a body without a name both give the empty string, so the result is
    // never null.
    return body && body->GetName() ? body->GetName() : "";
}

int32_t GetBoneByName(CEntitySkinnedMesh* mesh, const char* name) {
    return mesh->m_ragdoll ? mesh->m_ragdoll->GetBoneByName(name) : -1;
}

int32_t GetDisabledBonesCount(CEntitySkinnedMesh* mesh) {
    // Zero rather than -1, so a loop up to this count does not run for a mesh without a ragdoll.
    return mesh->m_ragdoll ? mesh->m_ragdoll->GetDisabledBonesCount() : 0;
}

int32_t GetDisabledBone(CEntitySkinnedMesh* mesh, int32_t index) {
    return mesh->m_ragdoll ? mesh->m_ragdoll->GetDisabledBone(index) : -1;
}

int32_t GetRootBone(CEntitySkinnedMesh* mesh, int32_t bone) {
    return mesh->m_ragdoll ? mesh->m_ragdoll->GetRootBone(bone) : -1;
}

int32_t GetParentBone(CEntitySkinnedMesh* mesh, int32_t bone) {
    return mesh->m_ragdoll ? mesh->m_ragdoll->GetParentBone(bone) : -1;
}

int32_t GetRagdollBoneForAnimBone(CEntitySkinnedMesh* mesh, int32_t animBone) {
    return mesh->m_ragdoll ? mesh->m_ragdoll->GetRagdollBoneForAnimBone(animBone) : -1;
}

void SetBonePhysicsLayer(CEntitySkinnedMesh* mesh, int32_t bone, int32_t layerMask) {
    // The cast keeps the bit pattern: a script's -1 becomes 0xFFFFFFFF, a mask with all 32 bits
    // set.
    if (mesh->m_ragdoll) mesh->m_ragdoll->SetBoneLayer(bone, uint32_t(layerMask));
}

void SetBoneTranslationLocked(CEntitySkinnedMesh* mesh, int32_t bone, bool locked) {
    if (mesh->m_ragdoll) mesh->m_ragdoll->SetBoneLockTranslation(bone, locked);
}

// --- Ragdolls ---

void SetRagdollMassMultiplier(CEntitySkinnedMesh* mesh, float multiplier) {
    if (mesh->m_ragdoll) mesh->m_ragdoll->SetMassMultiplier(multiplier);
}

void SetRagdollGravityFactor(CEntitySkinnedMesh* mesh, float factor) {
    if (mesh->m_ragdoll) mesh->m_ragdoll->SetGravityFactor(factor);
}

ScriptObject SerializeRagdollState(CEntity* entity) {
    const CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity);
    // A ragdoll that exists but is not valid also gives null.
    if (!ragdoll || !ragdoll->IsValid()) return ScriptObject();
    const SRagdollSavedState state = ragdoll->Serialize();
    ScriptObject table = ScriptVM::CreateTable();
    // UnserializeRagdollState looks up the same key, and "Limbs" below, by exact spelling; change
    // them on both sides together.
    table.NewSlot(Text("BoneTransforms"), FloatArray(state.boneTransforms));
    // The slot is left out when there are no limbs to save, and reading turns its absence back
    // into a false hasLimbs.
    if (state.hasLimbs) {
        ScriptObject limbs = ScriptVM::CreateArray(int32_t(state.limbs.size()));
        for (size_t i = 0; i < state.limbs.size(); ++i) limbs.SetValueAt(int32_t(i), state.limbs[i]);
        table.NewSlot(Text("Limbs"), limbs);
    }
    return table;
}

bool UnserializeRagdollState(CEntity* entity, const ScriptObject& value) {
    CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity);
    if (!ragdoll || !ragdoll->IsValid()) return false;
    SRagdollSavedState state;
    // The constant is cut to its low 16 bits to match what TypeId is compared as; any higher bits
    // in it would make the test fail.
    if (value.TypeId() == (SCTYPE_ARRAY & 0xFFFF)) {
        // A bare array is the second accepted form. It goes into a field of its own, and isArray
        // tells Unserialize which form it was given.
        state.isArray = true;
        state.array = ReadFloats(value);
    } else if (value.IsTable()) {
        const ScriptObject transforms = value.GetValueByName("BoneTransforms");
        // The flag comes from the entry, not from the number of values read, so an empty array
        // still counts as present.
        state.hasBoneTransforms = !transforms.IsNull();
        state.boneTransforms = ReadFloats(transforms);
        const ScriptObject limbs = value.GetValueByName("Limbs");
        state.hasLimbs = !limbs.IsNull();
        for (int32_t i = 0; i < limbs.Len(); ++i) state.limbs.push_back(limbs.GetNumberAsInt(i));
    } else {
        return false;
    }
    // False can therefore also come from the ragdoll itself, after the value had an accepted form.
    return ragdoll->Unserialize(state);
}

void PauseRagdoll(CEntitySkinnedMesh* mesh, bool pause) {
    if (mesh->m_ragdoll) mesh->m_ragdoll->Pause(pause);
}

void DeactivateRagdoll(CEntitySkinnedMesh* mesh) {
    if (mesh->m_ragdoll) mesh->m_ragdoll->Deactivate();
}

void SetRagdollInstantDriving(CEntitySkinnedMesh* mesh, bool on) {
    // The field is written directly as 1 or 0, with no ragdoll method called, unlike the other
    // ragdoll setters here.
    if (mesh->m_ragdoll) mesh->m_ragdoll->instantDriving = on ? 1 : 0;
}

// --- Material parameter updaters ---

int32_t MaterialParamUpdaterCreateSimple(CEntitySkinnedMesh* mesh, int32_t param, bool byName, bool allChunks) {
    // The leading :: selects the global function; without it the name would also match this
    // wrapper. The same holds for the two wrappers below.
    return ::MaterialParamUpdaterCreateSimple(mesh, param, byName, allChunks);
}

int32_t MaterialParamUpdaterCreateLinear(CEntitySkinnedMesh* mesh, int32_t param, bool byName, bool allChunks,
                                         float value) {
    return ::MaterialParamUpdaterCreateLinear(mesh, param, byName, allChunks, value);
}

int32_t MaterialParamUpdaterCreateColorMap(CEntitySkinnedMesh* mesh, int32_t param, bool byName, bool allChunks,
                                           float value, const char* curveText) {
    return ::MaterialParamUpdaterCreateColorMap(mesh, param, byName, allChunks, value, curveText);
}

}  // namespace SkinnedMeshScript

namespace ScriptBind {

// The rows of ApiSkinnedMesh.inc.
void VisitSkinnedMeshApi(IScriptApiSink& sink) {
#include "world/script/ApiSkinnedMesh.inc"
}

}  // namespace ScriptBind

namespace SkinnedMeshScriptLocal {

struct CSkinnedMeshApiRegistrar {
    // Passes the visitor's address, not the rows themselves; the binding calls it with a sink to
    // receive them.
    CSkinnedMeshApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitSkinnedMeshApi); }
};
// Holds no data and exists for its constructor, which runs at static initialisation. A build that
// leaves this object out would lose the rows without a compile error.
CSkinnedMeshApiRegistrar g_registrar;

}  // namespace SkinnedMeshScriptLocal
