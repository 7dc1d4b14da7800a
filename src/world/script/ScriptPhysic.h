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
#include "script/host/ScriptObject.h"

class CAgent;
class CAreaTrigger;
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
    static ScriptBindRecords::CPhysicsContactInfo TraceWater(float x1, float y1, float z1, float x2, float y2, float z2,
                                                             bool ignored);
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

    // --- Area searches and explosions (ScriptAreaEffects.cpp) ---
    // Each pass collects its hits, then calls the script's callback (a closure, root table as this) once per
    // hit that still exists; a callback's error is printed and the pass goes on. Creatures come from the
    // agents manager's proximity list, map objects from the map-object grid (each object once).
    // From the point to the agent's cylinder (no height offset); -1 for an id without agent.
    static float DistanceFromAgentCapsule(int32_t agentId, float x, float y, float z);
    // callback(agentId) or, with mode bit 1, callback(agentId, distance); mode bit 0 tests the capsule, else
    // the cylinder from 0.5 below to 2.5 above the point.
    static void EffectActors(ScriptObject callback, int32_t mode, float x, float y, float z, float radius);
    // Damages and pushes the listed targets, the agents explosions affect and the map objects in the radius
    // through the scripts' damage protocol (QDamageInfo, CForceInfo, ApplyDamage); damage and impulse fall off
    // as 1 - distance / radius.
    static void DoExplosion(float x, float y, float z, float damage, float radius, float force, int32_t p7,
                            ScriptObject creatureFilter, ScriptObject objectFilter, int32_t p10, ScriptObject targets);
    // callback(agentId) for pickable agents whose feet are within 1 of the segment z .. z + 1.
    static void CheckPickup(ScriptObject callback, float x, float y, float z);
    // callback(agentId) for every agent of the world that has all the flags.
    static void EffectAllCreaturesByFlags(ScriptObject callback, int32_t flags);
    static void EffectActorsByFlags(ScriptObject callback, int32_t mode, float x, float y, float z, float radius,
                                    int32_t flags);
    // callback(entityId, ownerId, bone, distance) for map objects whose box lies within the radius; at most 256.
    static void EffectPhysicsObjects(ScriptObject callback, float x, float y, float z, float radius);
    // callback(0, agentId, -1, -1) for creatures, callback(1, ownerId, entityId, bone) for map objects in the
    // truncated cone; endRadius not above startRadius searches the cylinder of startRadius along the axis.
    static void FindObjectsInCone(ScriptObject callback, float x, float y, float z, float length, float dx, float dy,
                                  float dz, float startRadius, float endRadius, int32_t ignoreId);
    // As FindObjectsInCone for the distances minRange .. maxRange from the point.
    static void FindObjectsInRange(ScriptObject callback, float x, float y, float z, float minRange, float maxRange,
                                   int32_t ignoreId);

    // --- Navigation placement (ScriptPlacement.cpp); position queries give (FLT_MAX, FLT_MAX, FLT_MAX) when
    // they find nothing ---
    // flags: CREATURES 0x10000, NO_GEOMETRY 0x20000, NO_STARTPOINT_Z 0x40000, the rest the mesh's. A negative
    // radius with an agent id takes the agent's radius.
    static bool TestLine(float x1, float y1, float z1, float x2, float y2, float z2, float radius, int32_t flags,
                         int32_t agentId);
    static bool TestLocation(float x, float y, float z, float radius, int32_t flags, int32_t agentId);
    // The point snapped to the mesh, else the first free spot on rings 0..3 around it.
    static Vec3 GetSafePosition(float x, float y, float z, float radius);
    static bool GetSafePositionFailed(const Vec3& position);
    // The NPC queries: failed for an agent that is no NPC creature.
    static Vec3 GetAccessiblePointAroundPeremiter(CAgent* agent, int32_t targetId, float a, float b, float c);
    static Vec3 GetRandomAccessiblePointNotVisibleFrom(CAgent* agent, float x, float y, float z, float a, float b);
    static Vec3 GetRandomAccessiblePointInRange(CAgent* agent, float x, float y, float z, float range);
    // A node inside the trigger's box and outline.
    static Vec3 GetRandomAccessiblePointInTrigger(CAgent* agent, CAreaTrigger* trigger);
    static Vec3 GetClosestPathPoint(CAgent* agent, float a);
    static Vec3 GetClosestAccessiblePosition(CAgent* agent, float x, float y, float z, float a);
    static Vec3 GetClosestAccessibleRandomizedPosition(CAgent* agent, float x, float y, float z, float a, float b,
                                                       float c);
    // An NPC creature on accessible ground with a node of its graph within 400.
    static bool IsOnNavgraph(CAgent* agent);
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
