// QPhysic's traces and readings, contact records, water boxes and physics triggers, and their API rows.
#include "world/script/ScriptPhysic.h"

#include <algorithm>
#include <cstddef>

#include "ai/AgentsManager.h"
#include "console/InputHooks.h"
#include "core/DynArray.h"
#include "core/Rotation.h"
#include "core/ScriptHandle.h"
#include "core/TransformHierarchy.h"
#include "entity/EntityBase.h"
#include "pathlib/PathfindManager.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsRotation.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWorld.h"
#include "script/bind/ScriptApiRows.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/script/PhysicsSystemScriptApi.h"
#include "world/script/ScriptTriggerZone.h"
#include "world/script/ScriptWorldClasses.h"

namespace ScriptPhysicLocal {

using ScriptContact = ScriptBindRecords::CPhysicsContactInfo;

// Every trace also meets the level's static obstacles.
constexpr uint32_t kLevelStaticObstacles = 0x10000u;
// 180 / pi rounded to four decimals: 3.14159 radians give about 180 degrees.
constexpr float kRadiansToDegrees = 57.2958f;

// The multi-trace results: one array for every caller, valid until the next multi trace. Never freed, so no
// record outlives the string pool at exit.
TDynArray<ScriptContact, TaggedAllocator<MEMTAG_DYNARRAY>>& MultiTraceResults() {
    static auto* results = new TDynArray<ScriptContact, TaggedAllocator<MEMTAG_DYNARRAY>>();
    return *results;
}

// Both the wrapper and its inner world must exist; folding the two tests into one pointer lets
// each caller check for null once.
CPhysicsWorld* Physics() { return g_pPhysicsWorld && g_pPhysicsWorld->world ? g_pPhysicsWorld : nullptr; }

// The world record of a transform id, or null for an id the hierarchy does not hold.
const CTransformHierarchy::CRecord* WorldRecord(int32_t id) {
    // Null covers a missing hierarchy as well as a negative or too large id. The record is brought
    // up to date before its address is taken, since its world matrix may lag behind. The pointer
    // leads into the hierarchy's own storage, so read it at once and do not keep it.
    if (!g_worldHierarchy || id < 0 || id >= g_worldHierarchy->GetCount()) return nullptr;
    g_worldHierarchy->EnsureUpToDate(id);
    return &g_worldHierarchy->GetRecord(id);
}

// Shared by TraceMulti and TraceMultiSorted. It casts the ray into a local list, converts each hit
// to the script's record and returns the number stored, which is also the valid index range for
// GetTraceMultiContactInfo.
int32_t MultiTrace(float x1, float y1, float z1, float x2, float y2, float z2, int32_t layerMask, bool option) {
    auto& results = MultiTraceResults();
    // Emptied before the physics check, so that a trace without a world leaves no results of an
    // earlier one behind the returned 0.
    results.Clear();
    CPhysicsWorld* physics = Physics();
    if (!physics) return 0;
    TDynArray<CPhysicsContactInfo, TaggedAllocator<MEMTAG_DYNARRAY>> hits;
    // The obstacle bit is added to whatever the script asks for: a layerMask of 0 becomes 0x10000,
    // not an empty mask. The end point goes last, after the option.
    CPhysicsWorld::CastRayAll(Vec4{x1, y1, z1, 0.0f}, physics, uint32_t(layerMask) | kLevelStaticObstacles, hits,
                              option, Vec4{x2, y2, z2, 0.0f});
    for (const CPhysicsContactInfo& hit : hits) {
        ScriptContact record;
        FillScriptContact(hit, record);
        results.Add(record);
    }
    return int32_t(results.Count());
}

}  // namespace ScriptPhysicLocal

// The record keeps a handle instead of the entity pointer because scripts may hold it longer than
// the entity exists; EntityHit resolves the handle when asked. A hit without an entity stores 0.
void FillScriptContact(const CPhysicsContactInfo& hit, ScriptBindRecords::CPhysicsContactInfo& out) {
    out.Hit = hit.Hit;
    out.hitFraction = hit.HitFraction;
    out.hitPos = hit.HitPos;
    out.hitNormal = hit.HitNormal;
    // The cast is unchecked: whatever sets info.entity for a body must store a CEntity there.
    CEntity* entity = static_cast<CEntity*>(hit.info.entity);
    out.entityInfo.entity = entity ? entity->GetScriptHandle(entity) : 0;
    out.entityInfo.bone = hit.info.bone;
    out.childIndex = hit.ChildHit;
    out.triangle = hit.triangle;
    out.subPart = hit.subPart;
    out.part = hit.part;
    out.materialId = hit.materialId;
    // Kept only as a number; it does not keep the shape alive.
    out.meshShape = reinterpret_cast<uintptr_t>(hit.meshShape);
    // The names cross over here: the hit's material becomes the fallback, and its diffuse becomes
    // the material that TraceHitMaterial prefers when it is not empty.
    out.fallbackMaterial = hit.material;
    out.material = hit.diffuse;
}

// --- QPhysic ---

Vec3 QPhysic::GetWorldPosition(int32_t transformId) {
    const CTransformHierarchy::CRecord* record = ScriptPhysicLocal::WorldRecord(transformId);
    // Elements 12 to 14 of the 16-float matrix hold the translation.
    return record ? Vec3{record->world[12], record->world[13], record->world[14]} : Vec3{0.0f, 0.0f, 0.0f};
}

Vec4 QPhysic::GetWorldRotation(int32_t transformId) {
    const CTransformHierarchy::CRecord* record = ScriptPhysicLocal::WorldRecord(transformId);
    Vec4 rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // Only the first two axes are passed, at offsets 0 and 4. Without a record the rotation keeps
    // its initial identity, stored with w first as (1, 0, 0, 0).
    if (record) GetMatrixRotation(record->world, record->world + 4, rotation);
    return rotation;
}

Vec3 QPhysic::GetPhysicObjectPos(CEntity* entity) {
    if (!entity) return Vec3{0.0f, 0.0f, 0.0f};
    // The kind test guards the cast below it. A static mesh that has no physics object falls
    // through to the entity's world position.
    if (entity->IsKind(ENTITY_STATIC_MESH)) {
        const CPhysicsObject* object = static_cast<CEntityStaticMesh*>(entity)->physicsObject;
        if (object) {
            Vec3 centre{0.0f, 0.0f, 0.0f};
            object->GetCenterOfMass(centre);
            return centre;
        }
    }
    return entity->GetWorldPosition();
}

void QPhysic::SetGravity(float g) {
    // Goes through the game world's own physics member, so unlike the traces it depends on g_world
    // and not on g_pPhysicsWorld.
    if (g_world) g_world->m_physics.SetGravity(g);
}

ScriptBindRecords::CPhysicsContactInfo QPhysic::Trace(float x1, float y1, float z1, float x2, float y2, float z2,
                                                      int32_t layerMask, bool option) {
    ScriptBindRecords::CPhysicsContactInfo record;
    CPhysicsWorld* physics = ScriptPhysicLocal::Physics();
    if (!physics) return record;
    CPhysicsContactInfo hit;
    CPhysicsWorld::CastRay(Vec4{x1, y1, z1, 0.0f}, &hit, physics,
                           uint32_t(layerMask) | ScriptPhysicLocal::kLevelStaticObstacles, option,
                           Vec4{x2, y2, z2, 0.0f});
    // Copied whether or not the ray hit, so a script must read Hit before it trusts the other
    // fields.
    FillScriptContact(hit, record);
    return record;
}

ScriptBindRecords::CPhysicsContactInfo QPhysic::TraceWater(float x1, float y1, float z1, float x2, float y2, float z2,
                                                           bool) {
    ScriptBindRecords::CPhysicsContactInfo record;
    CPhysicsWorld* physics = ScriptPhysicLocal::Physics();
    if (!physics) return record;
    CPhysicsContactInfo hit;
    // Cleared first because the test after the cast relies on it: only a reported hit is copied,
    // and a miss returns the default record. The bool parameter is ignored, and there is no layer
    // mask.
    hit.Hit = false;
    CPhysicsWorld::CastRayWater(Vec3{x1, y1, z1}, Vec3{x2, y2, z2}, &hit, physics);
    if (hit.Hit) FillScriptContact(hit, record);
    return record;
}

int32_t QPhysic::TraceMulti(float x1, float y1, float z1, float x2, float y2, float z2, int32_t layerMask,
                            bool option) {
    return ScriptPhysicLocal::MultiTrace(x1, y1, z1, x2, y2, z2, layerMask, option);
}

// Sorts the shared array in place, so GetTraceMultiContactInfo(0) then gives the nearest hit. With
// distances 5, 2, 9 the heap has 2 on top; the pops move 2 to the end, then 5 before it, leaving
// 9, 5, 2, which the reversal turns into 2, 5, 9. With no hit or one hit the loop does not run.
int32_t QPhysic::TraceMultiSorted(float x1, float y1, float z1, float x2, float y2, float z2, int32_t layerMask,
                                  bool option) {
    auto& results = ScriptPhysicLocal::MultiTraceResults();
    const int32_t count = ScriptPhysicLocal::MultiTrace(x1, y1, z1, x2, y2, z2, layerMask, option);
    // Popping the heap leaves the farthest at the front: the popped tail ends nearest-first once reversed.
    const Vec4 from{x1, y1, z1, 0.0f};
    // Read after the trace, because adding records can move the array's storage.
    ScriptBindRecords::CPhysicsContactInfo* first = results.Data();
    ScriptBindRecords::CPhysicsContactInfo* last = first + count;
    ScriptBindRecords::MakeContactHeap(first, last, from);
    for (ScriptBindRecords::CPhysicsContactInfo* end = last; end - first > 1; --end) {
        ScriptBindRecords::PopNearestContact(first, end, from);
    }
    std::reverse(first, last);
    return count;
}

ScriptBindRecords::CPhysicsContactInfo QPhysic::GetTraceMultiContactInfo(int32_t index) {
    const auto& results = ScriptPhysicLocal::MultiTraceResults();
    if (index < 0 || uint32_t(index) >= results.Count()) return ScriptBindRecords::CPhysicsContactInfo();
    // Being a copy, it stays usable after the next multi trace clears the array.
    return results[uint32_t(index)];
}

int32_t QPhysic::SpawnMetaConnection(float x1, float y1, float z1, float x2, float y2, float z2, int32_t linkKind,
                                     int32_t graphMask, float) {
    return int32_t(PathLib::CPathfindManager::SpawnMetaConnection(Vec3{x1, y1, z1}, Vec3{x2, y2, z2}, linkKind,
                                                                  uint32_t(graphMask)));
}

// Ids are signed in scripts and unsigned in the path finder; the cast here undoes the one in
// SpawnMetaConnection, so an id that looks negative to a script still names the same connection.
void QPhysic::DestroyMetaConnection(int32_t id) { PathLib::CPathfindManager::DestroyMetaConnection(uint32_t(id)); }

Vec3 QPhysic::GetPlayerControlState() {
    float movement[3], look[3];
    GetPlayerInput(movement, look);
    // Swaps the last two axes and negates one: a movement of (1, 2, 3) comes out as (1, -3, 2).
    return Vec3{movement[0], -movement[2], movement[1]};
}

Vec3 QPhysic::GetPlayerViewState() {
    float movement[3], look[3];
    GetPlayerInput(movement, look);
    using ScriptPhysicLocal::kRadiansToDegrees;
    // The first two angles trade places: a look input of (0.5, 1, 0) radians gives about (57.3,
    // 28.6, 0) degrees.
    return Vec3{look[1] * kRadiansToDegrees, look[0] * kRadiansToDegrees, look[2] * kRadiansToDegrees};
}

float QPhysic::GetCorrectedPhysicsDelta() {
    CPhysicsWorld* physics = ScriptPhysicLocal::Physics();
    // Without a physics world the result is 0, so a caller must not divide by it unchecked.
    return physics ? physics->GetCorrectedPhysicsDelta() : 0.0f;
}

// --- CPhysicsContactInfo ---

namespace ScriptContactInfo {

Vec3* HitPos(ScriptBindRecords::CPhysicsContactInfo* contact) {
    // The position's first three floats, shared with the record (the alias keeps the record alive).
    static_assert(sizeof(Vec3) == 3 * sizeof(float) && offsetof(Vec4, x) == 0, "Vec3 overlays Vec4's x, y, z");
    // Points into the record itself, so a script that writes to the result moves the stored hit
    // position.
    return contact ? reinterpret_cast<Vec3*>(&contact->hitPos.x) : nullptr;
}
float HitFraction(ScriptBindRecords::CPhysicsContactInfo* contact) { return contact ? contact->hitFraction : 0.0f; }
// Gives a rotation built from the normal, not the normal itself; HitNormalVector gives the plain
// vector. A null contact gives the identity, w first.
Vec4 HitNormal(ScriptBindRecords::CPhysicsContactInfo* contact) {
    if (!contact) return Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    return ScriptBind::CPPQuatQuaternionFromNormal(contact->hitNormal.x, contact->hitNormal.y, contact->hitNormal.z);
}
void ReverseNormal(ScriptBindRecords::CPhysicsContactInfo* contact) {
    if (!contact) return;
    Vec4& n = contact->hitNormal;
    // Changes the record in place, so HitNormal and HitNormalVector both see the flipped normal
    // afterwards, and a second call restores it.
    n = Vec4{-n.x, -n.y, -n.z, -n.w};
}
const char* TraceHitMaterial(ScriptBindRecords::CPhysicsContactInfo* contact) {
    if (!contact) return "";
    // The pointer belongs to the record's string, so it is valid only while the record lives and
    // its material is unchanged.
    return contact->material.IsEmpty() ? contact->fallbackMaterial.c_str() : contact->material.c_str();
}
Vec3 HitNormalVector(ScriptBindRecords::CPhysicsContactInfo* contact) {
    return contact ? Vec3{contact->hitNormal.x, contact->hitNormal.y, contact->hitNormal.z} : Vec3{0.0f, 0.0f, 0.0f};
}
// A null contact gives 0, which cannot be told from child 0; BoneHit uses -1 for that case.
int32_t ChildHit(ScriptBindRecords::CPhysicsContactInfo* contact) { return contact ? contact->childIndex : 0; }
CEntity* EntityHit(ScriptBindRecords::CPhysicsContactInfo* contact) {
    // Resolved on each call, not stored as a pointer; callers must expect null, as OIDHit does.
    return contact ? static_cast<CEntity*>(ScriptHandles::Resolve(contact->entityInfo.entity)) : nullptr;
}
// The middle step of a chain: EntityHit finds the entity, this reads its agent id, and AgentHit
// turns the id into an agent. -1 means there is no entity or no agent.
int32_t OIDHit(ScriptBindRecords::CPhysicsContactInfo* contact) {
    const CEntity* entity = EntityHit(contact);
    return entity ? EntityAgentOf(entity) : -1;
}
CAgent* AgentHit(ScriptBindRecords::CPhysicsContactInfo* contact) {
    const int32_t owner = OIDHit(contact);
    // The -1 test keeps the "no agent" value from being looked up as an id.
    return owner != -1 && g_world ? g_world->FindAgent(owner) : nullptr;
}
int32_t BoneHit(ScriptBindRecords::CPhysicsContactInfo* contact) { return contact ? contact->entityInfo.bone : -1; }

}  // namespace ScriptContactInfo

// --- CPhysicsWater ---

namespace ScriptPhysicsWater {

CPhysicsWaterPhantom* CreatePhantom(const Vec3& position, const Vec4& rotation, const Vec3& halfExtents,
                                    const Vec3& localFlow, float density, float linearDrag, float angularDrag,
                                    int32_t ownerObjectId) {
    CPhysicsWorld* physics = ScriptPhysicLocal::Physics();
    if (!physics) return nullptr;
    // The script's rotation has w first, so rotation.x holds w here; the four values are passed on
    // in that same order.
    return physics->water.CreatePhantom(position, SPhysicsRotation{rotation.x, rotation.y, rotation.z, rotation.w},
                                        halfExtents, localFlow, density, linearDrag, angularDrag, ownerObjectId);
}

void DestroyPhantom(int32_t id) {
    // The id is reinterpreted as unsigned, so a script's -1 becomes 4294967295 in the look-up.
    // GetPhantom does the same.
    if (CPhysicsWorld* physics = ScriptPhysicLocal::Physics()) physics->water.DestroyPhantom(uint32_t(id));
}

CPhysicsWaterPhantom* GetPhantom(int32_t id) {
    CPhysicsWorld* physics = ScriptPhysicLocal::Physics();
    return physics ? physics->water.GetPhantom(uint32_t(id)) : nullptr;
}

}  // namespace ScriptPhysicsWater

// --- QPhysicsTrigger ---

int32_t QPhysicsTrigger::CreateNewPhysicsTrigger(int32_t agentId, const Vec3& position, const Vec4& rotation,
                                                 const Vec3& size) {
    // The agent id moves from first place in the script's call to last in the manager's.
    return g_agentsManager.CreatePhysicsTrigger(
        position, SPhysicsRotation{rotation.x, rotation.y, rotation.z, rotation.w}, size, agentId);
}

void QPhysicsTrigger::DestroyPhysicsTrigger(int32_t id) { g_agentsManager.DestroyPhysicsTrigger(id); }

namespace ScriptBind {
// The rows of ApiPhysicsWater.inc, ApiContactInfo.inc, ApiPhysic.inc and ApiPhysicsTrigger.inc.
void VisitPhysicQueriesApi(IScriptApiSink& sink) {
#include "world/script/ApiContactInfo.inc"
#include "world/script/ApiPhysic.inc"
#include "world/script/ApiPhysicsTrigger.inc"
#include "world/script/ApiPhysicsWater.inc"
}
}  // namespace ScriptBind

namespace ScriptPhysicLocal {
// The rows join the binding's table before any script starts.
struct CPhysicQueriesApiRegistrar {
    CPhysicQueriesApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitPhysicQueriesApi); }
};
// Exists only for its constructor, which runs during static initialisation; nothing else refers to
// it.
CPhysicQueriesApiRegistrar g_physicQueriesApiRegistrar;
}  // namespace ScriptPhysicLocal
