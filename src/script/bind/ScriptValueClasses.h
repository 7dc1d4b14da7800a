// The value classes scripts construct: their native records, script constructors and static functions.
#pragma once

// CPPVec (Vec3: X, Y, Z), CPPQuat (Vec4 stored W, X, Y, Z), CForceInfo, CBreakInfo and CPhysicsContactInfo
// (and the sound engine's CSoundInstanceProperties, sound/SoundScriptApi.h) are plain records that scripts make,
// pass and get back by value. Vectors, quaternions and force infos are blocks of the script small-block pool;
// the others come from the engine allocator. The "*" constructors count their arguments
// themselves: integers accept floats (truncated), floats accept integers, any other value reads as 0, and only
// a wrong count is an error. When memory runs out the instance is left without a record, and its members
// then fail as on a null object. Everything here runs on the thread that runs the VM.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"

// The world's entity (world/entities/Entity.h), which sits above the binding.
class CEntity;

// The force kinds of CForceInfo.m_type (2, the default, is neither).
enum EForceType : int32_t { FORCE_TYPE_POINT = 0, FORCE_TYPE_EXPLOSION = 1 };

// A force or hit applied to an entity or a physics system.
class CForceInfo {
public:
    void MultiplyForce(float factor);
    // The hit entity; null when none was set or it has left the world.
    CEntity* GetEntity() const;
    void ForceHitEntity(CEntity* entity);
    // The handle word of an entity; the world installs it (world/script/ScriptWorldClasses.cpp). Until then no entity
    // can be named.
    static uintptr_t (*s_entityHandle)(CEntity* entity);
    int32_t GetBoneHit() const { return boneHit; }
    int32_t GetChildIndex() const { return childIndex; }
    Vec3* GetHitPos() { return &hitPos; }
    float GetForceValue() const;
    Vec3* GetForce() { return &force; }

    int32_t m_type = 2;
    Vec3 force{0.0f, 0.0f, 0.0f};
    float explosionRadius = -1.0f;
    Vec3 hitPos{0.0f, 0.0f, 0.0f};
    uintptr_t entity = 0;  // the entity's handle word: the force info never keeps an address
    int32_t childIndex = -1;
    int32_t boneHit = 0;
};

// The outcome of breaking a physics system.
class CBreakInfo {
public:
    enum : uint32_t { kPerformed = 1, kParentDestroyed = 2, kNewPieces = 4 };
    bool IsSuccess() const { return (flags & kPerformed) != 0; }
    bool ChangedSomething() const { return (flags & (kParentDestroyed | kNewPieces)) != 0; }
    bool IsParentEntityDestroyed() const { return (flags & kParentDestroyed) != 0; }
    int32_t NewEntitiesIndex() const { return newEntitiesIndex; }

    uint32_t flags = 0;
    int32_t newEntitiesIndex = -1;
};

// The binding's own records of a hit live in a namespace of their own: the physics layer has classes of the
// same names, and one program holds both, so the names must differ where the linker sees them.
namespace ScriptBindRecords {

// What a hit says about the physics entity it struck.
struct CPhysicsEntityInfo {
    uintptr_t entity = 0;  // handle word
    int32_t bone = -1;
};

// One ray or contact hit, filled by the physics layer.
struct CPhysicsContactInfo {
    bool Hit = false;  // in a 32-bit slot
    float hitFraction = 0.0f;
    Vec4 hitPos{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 hitNormal{0.0f, 0.0f, 0.0f, 0.0f};
    CPhysicsEntityInfo entityInfo;
    int32_t childIndex = 0;
    // From the hit's shape key: triangle (key & 0xFFFF), sub-part (key >> 16), the sub-part's chunk of the
    // shape resource, the geometry chunk it was cut from; -1 when not resolved.
    int32_t triangle = -1;
    int32_t subPart = -1;
    int32_t part = -1;
    int32_t materialId = -1;
    uintptr_t meshShape = 0;  // the hit mesh shape's identity, the parent a decal's triangles must come from
    String fallbackMaterial;
    String material;
};

// Squared distance of a contact's hit position from `reference`, over all four components.
float ContactDistanceSquared(const CPhysicsContactInfo& contact, const Vec4& reference);
// Orders [first, last) as a heap with the nearest contact at `first`.
void MakeContactHeap(CPhysicsContactInfo* first, CPhysicsContactInfo* last, const Vec4& reference);
// Takes the nearest contact out of the heap [first, last): it ends at last - 1, the rest stays a heap.
void PopNearestContact(CPhysicsContactInfo* first, CPhysicsContactInfo* last, const Vec4& reference);

}  // namespace ScriptBindRecords

// The binding's own code names them plainly; elsewhere they are always qualified (a global name would meet the
// physics layer's classes in any file that sees both).
namespace ScriptBind {
using ScriptBindRecords::CPhysicsContactInfo;
using ScriptBindRecords::CPhysicsEntityInfo;
}  // namespace ScriptBind

IQ_SCRIPT_CLASS(CForceInfo, "CForceInfo", ScriptBind::EScriptClass::CForceInfo, true);
IQ_SCRIPT_CLASS(CBreakInfo, "CBreakInfo", ScriptBind::EScriptClass::CBreakInfo, false);
IQ_SCRIPT_CLASS(ScriptBindRecords::CPhysicsContactInfo, "CPhysicsContactInfo",
                ScriptBind::EScriptClass::CPhysicsContactInfo, false);

namespace ScriptBind {

// Script-argument reads of the "*" constructors (slot 2 is the first argument): other types read as 0 without
// an error.
float ArgFloat(HSCRIPTVM v, int32_t slot);
int32_t ArgInt(HSCRIPTVM v, int32_t slot);
int32_t ArgCount(HSCRIPTVM v);

// The "*" constructors.
int32_t CPPVecConstructor(HSCRIPTVM v);
int32_t CPPQuatConstructor(HSCRIPTVM v);
int32_t CForceInfoConstructor(HSCRIPTVM v);

// CPPVec statics. Serialize gives [X, Y, Z] for a CPPVec instance and null for anything else; Deserialize
// sets X, Y, Z from elements 0..2 of an array (missing ones 0) and touches nothing without a CPPVec.
Vec3 CPPVecGetRotationTo(float x, float y, float z);
ScriptObject CPPVecSerialize(ScriptObject vector);
void CPPVecDeserialize(ScriptObject vector, ScriptObject data);

// CPPQuat statics; the results are stored W, X, Y, Z.
Vec4 CPPQuatQuaternionFromNormal(float x, float y, float z);
Vec4 CPPQuatVectorToZOrientation(float x, float y, float z);
Vec4 CPPQuatVectorToOrientation(float x, float y, float z);
// Row-major 3x3 matrix to quaternion (W, X, Y, Z).
Vec4 QuaternionFromMatrix(const float m[3][3]);

// A force info is saved without data.
ScriptObject CForceInfoSerialize(ScriptObject forceInfo);
void CForceInfoDeserialize(ScriptObject forceInfo, ScriptObject data);

}  // namespace ScriptBind
