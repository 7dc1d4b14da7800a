// QPhysic's traces and readings, the contact records they return, water boxes and physics triggers for scripts.
#pragma once

// Traces fill the scripts' contact record (ScriptBindRecords::CPhysicsContactInfo) from the physics layer's hit
// in one place, FillScriptContact; the record names the hit entity through its handle. Without a physics world
// every trace reports no hit. The multi-trace results are one array shared by every caller, emptied by the next
// TraceMulti or TraceMultiSorted. Nothing here raises a script error: ids that name nothing give null, -1,
// false or a record with Hit false. Main thread only.

#include <cstdint>

#include "core/Vec.h"
#include "physics/PhysicsWater.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptValueClasses.h"

class CAgent;
class CEntity;
class CPhysicsContactInfo;

// The script record of a physics hit: every field, the entity as its handle word.
void FillScriptContact(const CPhysicsContactInfo& hit, ScriptBindRecords::CPhysicsContactInfo& out);

struct QPhysic {
    // The world matrix's translation and rotation of a transform id; (0, 0, 0) and the identity for an id the
    // hierarchy does not hold.
    static Vec3 GetWorldPosition(int32_t transformId);
    static Vec4 GetWorldRotation(int32_t transformId);
    // A static mesh's body centre of mass, any other entity's world position; (0, 0, 0) for null.
    static Vec3 GetPhysicObjectPos(CEntity* entity);
    static void SetGravity(float g);
    static ScriptBindRecords::CPhysicsContactInfo Trace(float x1, float y1, float z1, float x2, float y2, float z2,
                                                        int32_t layerMask, bool option);
    static ScriptBindRecords::CPhysicsContactInfo TraceWater(float x1, float y1, float z1, float x2, float y2,
                                                             float z2, bool ignored);
    static int32_t TraceMulti(float x1, float y1, float z1, float x2, float y2, float z2, int32_t layerMask,
                              bool option);
    // As TraceMulti, nearest hit first.
    static int32_t TraceMultiSorted(float x1, float y1, float z1, float x2, float y2, float z2, int32_t layerMask,
                                    bool option);
    // A copy of result `index` of the last multi trace; Hit false outside 0 .. count - 1.
    static ScriptBindRecords::CPhysicsContactInfo GetTraceMultiContactInfo(int32_t index);
    static int32_t SpawnMetaConnection(float x1, float y1, float z1, float x2, float y2, float z2, int32_t linkKind,
                                       int32_t graphMask, float unused);
    static void DestroyMetaConnection(int32_t id);
    // The movement input (a, b, c) as (a, -c, b).
    static Vec3 GetPlayerControlState();
    // The look input (a, b, c) in radians as (b, a, c) in degrees.
    static Vec3 GetPlayerViewState();
    static float GetCorrectedPhysicsDelta();
};

// The statics of the script class CPhysicsContactInfo: each reads the record of its first argument.
namespace ScriptContactInfo {
Vec3* HitPos(ScriptBindRecords::CPhysicsContactInfo* contact);
float HitFraction(ScriptBindRecords::CPhysicsContactInfo* contact);
Vec4 HitNormal(ScriptBindRecords::CPhysicsContactInfo* contact);
void ReverseNormal(ScriptBindRecords::CPhysicsContactInfo* contact);
const char* TraceHitMaterial(ScriptBindRecords::CPhysicsContactInfo* contact);
Vec3 HitNormalVector(ScriptBindRecords::CPhysicsContactInfo* contact);
int32_t ChildHit(ScriptBindRecords::CPhysicsContactInfo* contact);
CAgent* AgentHit(ScriptBindRecords::CPhysicsContactInfo* contact);
int32_t OIDHit(ScriptBindRecords::CPhysicsContactInfo* contact);
CEntity* EntityHit(ScriptBindRecords::CPhysicsContactInfo* contact);
int32_t BoneHit(ScriptBindRecords::CPhysicsContactInfo* contact);
}  // namespace ScriptContactInfo

// The statics of the script class CPhysicsWater (its methods are the water box's own).
namespace ScriptPhysicsWater {
// The arguments in order: position, rotation (w first), half extents, local flow, density, linear and angular
// drag, owner object id. Null without a physics world.
CPhysicsWaterPhantom* CreatePhantom(const Vec3& position, const Vec4& rotation, const Vec3& halfExtents,
                                    const Vec3& localFlow, float density, float linearDrag, float angularDrag,
                                    int32_t ownerObjectId);
void DestroyPhantom(int32_t id);
CPhysicsWaterPhantom* GetPhantom(int32_t id);
}  // namespace ScriptPhysicsWater

struct QPhysicsTrigger {
    // A box of the given size on the phantom layer that reports bodies entering and leaving it to the agent's
    // "AgentEvent"; ids from 1, never reused.
    static int32_t CreateNewPhysicsTrigger(int32_t agentId, const Vec3& position, const Vec4& rotation,
                                           const Vec3& size);
    // An id not in the table destroys nothing.
    static void DestroyPhysicsTrigger(int32_t id);
};

IQ_SCRIPT_CLASS(CPhysicsWaterPhantom, "CPhysicsWater", ScriptBind::EScriptClass::CPhysicsWater, false);
IQ_SCRIPT_ENGINE_CLASS(QPhysic);
IQ_SCRIPT_ENGINE_CLASS(QPhysicsTrigger);
