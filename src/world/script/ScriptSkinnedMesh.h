// The static script functions of CEntitySkinnedMesh: look-up, creation, attachments, bones, ragdolls and the
// material parameter updaters' entry points.
#pragma once

// Every function takes the mesh as the binder gives it (never null); a mesh without a ragdoll, and bone,
// disabled-bone and attachment indexes outside their tables, give -1, "", the fallback of the function or
// nothing. Main thread only.

#include <cstdint>

#include "core/Vec.h"
#include "script/host/ScriptObject.h"

class CEntity;
class CEntitySkinnedMesh;

namespace SkinnedMeshScript {

CEntitySkinnedMesh* GetById(int32_t id);
// A new mesh loaded from the three names in order, added to the world.
CEntitySkinnedMesh* CreateMesh(const char* a, const char* b, const char* c);

// --- Attachments: a missing one prints the script call stack and answers the fallback ---
Vec3 GetAttachmentLocalPosition(CEntitySkinnedMesh* mesh, const char* name);
Vec4 GetAttachmentLocalOrientation(CEntitySkinnedMesh* mesh, const char* name);
Vec3 GetAttachmentGlobalPosition(CEntitySkinnedMesh* mesh, const char* name);
Vec4 GetAttachmentGlobalOrientation(CEntitySkinnedMesh* mesh, const char* name);
int32_t GetAttachmentBoneIndex(CEntitySkinnedMesh* mesh, const char* name);

// --- Bones (ragdoll bones unless said) ---
const char* GetBoneNameById(CEntitySkinnedMesh* mesh, int32_t bone);
int32_t GetBoneByName(CEntitySkinnedMesh* mesh, const char* name);
int32_t GetDisabledBonesCount(CEntitySkinnedMesh* mesh);
int32_t GetDisabledBone(CEntitySkinnedMesh* mesh, int32_t index);
int32_t GetRootBone(CEntitySkinnedMesh* mesh, int32_t bone);
int32_t GetParentBone(CEntitySkinnedMesh* mesh, int32_t bone);
// The ragdoll bone of the animation bone or of its nearest ancestor that has one; -1 when none has.
int32_t GetRagdollBoneForAnimBone(CEntitySkinnedMesh* mesh, int32_t animBone);
void SetBonePhysicsLayer(CEntitySkinnedMesh* mesh, int32_t bone, int32_t layerMask);
void SetBoneTranslationLocked(CEntitySkinnedMesh* mesh, int32_t bone, bool locked);

// --- Ragdolls ---
void SetRagdollMassMultiplier(CEntitySkinnedMesh* mesh, float multiplier);
// Stored in half precision: the upper 16 bits of the float.
void SetRagdollGravityFactor(CEntitySkinnedMesh* mesh, float factor);
// Null for other kinds and for a mesh without a ragdoll.
ScriptObject SerializeRagdollState(CEntity* entity);
// False for other kinds, for a mesh without a ragdoll and for a value that is neither form.
bool UnserializeRagdollState(CEntity* entity, const ScriptObject& value);
void PauseRagdoll(CEntitySkinnedMesh* mesh, bool pause);
void DeactivateRagdoll(CEntitySkinnedMesh* mesh);
void SetRagdollInstantDriving(CEntitySkinnedMesh* mesh, bool on);

// --- Material parameter updaters ---
int32_t MaterialParamUpdaterCreateSimple(CEntitySkinnedMesh* mesh, int32_t param, bool byName, bool allChunks);
int32_t MaterialParamUpdaterCreateLinear(CEntitySkinnedMesh* mesh, int32_t param, bool byName, bool allChunks,
                                         float value);
int32_t MaterialParamUpdaterCreateColorMap(CEntitySkinnedMesh* mesh, int32_t param, bool byName, bool allChunks,
                                           float value, const char* curveText);

}  // namespace SkinnedMeshScript
