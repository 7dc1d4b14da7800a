// QPhysic's area searches: creatures and map objects around a point or in a cone, actor effects, pickups and
// explosions, each hit handed to a script callback.
#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "core/DynArray.h"
#include "core/ScriptHandle.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCVM.h"
#include "world/MapObjectQuery.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"
#include "world/script/ScriptEntity.h"
#include "world/script/ScriptPhysic.h"

// Every pass collects its hits first and calls the scripts afterwards, naming agents by id and entities by
// handle: a callback may delete or add agents and map objects, and each later hit is looked up again (a
// deleted one is skipped, an added one is not visited).

namespace ScriptAreaEffectsLocal {

// The map-object hit lists of EffectPhysicsObjects and DoExplosion hold at most this many entries.
constexpr uint32_t kObjectHitCapacity = 256;

// An agent found by a scan, kept by id so that it can be looked up again after a callback. The
// distance is whatever the scan's test reported, and stays 0 for tests that do not measure one.
struct SAgentHit {
    int32_t id;
    float distance;
};
using CAgentHits = TDynArray<SAgentHit, TaggedAllocator<MEMTAG_DYNARRAY>>;

// A map object found by a scan. The handle stands in for a pointer, which a callback could leave
// dangling. A negative bone means the entity as a whole, and the distance stays squared until
// someone needs it.
struct SObjectHit {
    uintptr_t entity;  // the entity's handle word
    int32_t bone;
    float distanceSquared;
};
using CObjectHits = TDynArray<SObjectHit, TaggedAllocator<MEMTAG_DYNARRAY>>;

// Brings an infinite value back to the largest finite float, so that a search with an unlimited
// range still has a finite box.
float Clamped(float v) { return v > FLT_MAX ? FLT_MAX : (v < -FLT_MAX ? -FLT_MAX : v); }
float Square(float v) { return v * v; }
float DistanceSquared(const Vec3& a, const Vec3& b) {
    return Square(a.x - b.x) + Square(a.y - b.y) + Square(a.z - b.z);
}

// From p to a vertical cylinder standing on base up to the top height: the vertical distance outside the
// height range when p is within the radius horizontally, else the distance to the nearest rim point.
float DistancePointToVerticalCylinder(const Vec3& base, const Vec3& p, float top, float radius) {
    // Example: base (0, 0, 0), top 2, radius 0.5 and p at (3.5, 0, 6). The horizontal distance is
    // 3.5, so p is 3 outside the wall and 4 above the top, and the result is 5. A point inside the
    // cylinder gives 0.
    const float dx = p.x - base.x, dy = p.y - base.y;
    const float vertical = p.z < base.z ? base.z - p.z : (p.z > top ? p.z - top : 0.0f);
    const float horizontal = std::sqrt(dx * dx + dy * dy);
    if (horizontal <= radius) return vertical;
    const float out = horizontal - radius;
    return std::sqrt(out * out + vertical * vertical);
}

// The agent's position raised by its collision offset: the bottom of the body that the area tests
// measure against.
Vec3 CapsuleBase(const CAgent* agent) {
    return Vec3{agent->position.x, agent->position.y, agent->position.z + agent->collisionVerticalOffset};
}
// Bit 0 of the behaviour's code decides; an agent without a behaviour is not a creature.
bool IsCreatureKind(const CAgent* agent) { return agent->movement && (agent->movement->code & 1u) != 0; }

// The proximity list's agents in the x window whose y lies in the range; `test` decides and gives the distance.
template <class Test>
void ScanAgents(float minX, float maxX, float minY, float maxY, CAgentHits& out, Test&& test) {
    // Relies on the proximity list being sorted by x: the search for minX finds the first
    // candidate, and the loop ends at the first agent beyond maxX. The test is called while the
    // list is being walked, so it must not add, move or delete agents; hits are only collected
    // here.
    const CAgentsManager::CAgentList& agents = g_agentsManager.GetProximityList();
    const uint32_t count = agents.Count();
    for (uint32_t i = g_agentsManager.LowerBoundAgentByX(minX); i < count; ++i) {
        const CAgent* agent = agents[i];
        // Sorted by x, so all later agents are out too and the loop can stop. Nothing orders y, so
        // a miss there only skips the one agent.
        if (agent->position.x > maxX) break;
        if (agent->position.y < minY || agent->position.y > maxY) continue;
        float distance = 0.0f;
        if (test(agent, distance)) out.Add(SAgentHit{agent->id, distance});
    }
}

// The agent of a collected hit, if it is still there.
CAgent* Refetch(int32_t id) { return FindAgentInWorld(id); }
// The overload is picked by argument type: an int32_t is an agent id, a uintptr_t is an entity
// handle. Keep the hit fields at these types, or the wrong lookup may be chosen.
CEntity* Refetch(uintptr_t entityHandle) { return static_cast<CEntity*>(ScriptHandles::Resolve(entityHandle)); }

// The map objects whose bounds overlap the box; `test` decides (with the entity) and gives the squared distance.
template <class Test>
void ScanMapObjects(const Vec3& boxMin, const Vec3& boxMax, CObjectHits& out, uint32_t capacity, Test&& test) {
    // The broad query gives candidates, each object's own bounds are then compared with the box,
    // and only then does the caller's test run. Hits are stored by handle, for use after the scan.
    CMapObjectList candidates;
    CollectMapObjectsInBox(boxMin, boxMax, candidates);
    for (CEntityMapObject* object : candidates) {
        // Once the list is full the scan ends. Hits are kept in the order they are found, not by
        // distance, so with a capacity of 256 a nearer object that comes later is left out.
        if (out.Count() >= capacity) return;
        CEntity* entity = object->GetEntity();
        if (!entity) continue;
        Vec3 min, max;
        object->GetBounds(min, max);
        if (!BoxesOverlap(min, max, boxMin, boxMax)) continue;
        float distanceSquared = 0.0f;
        if (test(object, entity, min, max, distanceSquared))
            out.Add(SObjectHit{entity->GetScriptHandle(entity), object->GetBoneIndex(), distanceSquared});
    }
}

// Each axis adds only the part by which the point lies outside the box. For p = (5, 0, 0) and a
// box from -1 to 1 on each axis, x adds 4 and the others 0, giving 16. A point inside gives 0.
float DistanceSquaredToBox(const Vec3& p, const Vec3& min, const Vec3& max) {
    const auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0f); };
    return Square(axis(p.x, min.x, max.x)) + Square(axis(p.y, min.y, max.y)) + Square(axis(p.z, min.z, max.z));
}

// A slot of a table or instance; null when the value has no such slot.
ScriptObject Slot(const ScriptObject& object, const char* name) {
    // The type is tested before the lookup because other values have no named slots. As a missing
    // slot gives null and null is accepted here, calls can be nested, as ObjectStep does with the
    // owner's template.
    if (object.m_Type != SCTYPE_TABLE && object.m_Type != SCTYPE_INSTANCE && object.m_Type != SCTYPE_CLASS)
        return ScriptObject();
    return object.Exists(name) ? object.GetValueByName(name) : ScriptObject();
}
// Null counts as false, so a slot that does not exist reads as a flag that is not set.
bool IsTrue(const ScriptObject& value) { return !value.IsNull() && !value.IsFalse(); }
ScriptObject Root() { return g_pScriptVM ? ScriptObject(g_pScriptVM->m_RootTable) : ScriptObject(); }

// The native record of a CForceInfo instance, or null.
CForceInfo* ForceRecordOf(const ScriptObject& instance) {
    // The lookup works on the VM's stack, so the instance is pushed, examined at index -1 and
    // popped again. Push and Pop must stay paired on every path, or the stack would be left one
    // value too high.
    HSCRIPTVM v = g_pScriptVM;
    if (!v || instance.m_Type != SCTYPE_INSTANCE) return nullptr;
    v->Push(instance);
    void* object = nullptr;
    // The last error is saved and put back, so that a failed lookup leaves no error behind for the
    // scripts to see.
    const SCObject savedError = v->m_LastError;
    if (!ScriptBind::FindNativeObject(v, -1, ScriptBind::ScriptTypeTag(ScriptBind::EScriptClass::CForceInfo), object))
        object = nullptr;
    v->m_LastError = savedError;
    v->Pop();
    return static_cast<CForceInfo*>(object);
}

// Unit vector from a to b times the scale; the plain difference when it is at most 1e-7 long.
Vec3 ScaledDirection(const Vec3& from, const Vec3& to, float scale) {
    Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The guard avoids dividing by zero when both points coincide. Otherwise the length is
    // replaced by the scale: from the origin to (0, 3, 4) with scale 10 gives (0, 6, 8).
    if (length > 1e-7f) d = Vec3{d.x / length, d.y / length, d.z / length};
    return Vec3{d.x * scale, d.y * scale, d.z * scale};
}

// The damage protocol's two records: root."QDamageInfo"(damage, p10, p7) and root."CForceInfo"(1, impulse).
void MakeDamageRecords(float damage, int32_t p10, int32_t p7, const Vec3& impulse, ScriptObject& info,
                       ScriptObject& forceInfo) {
    // Both records are made by calling what the script root holds under these names, so the
    // scripts define what they contain. Arguments go by position: note that p10 comes before p7.
    const ScriptObject root = Root();
    CScriptCall()
        .BeginMethodByName(root, "QDamageInfo")
        .PushFloat(damage)
        .PushInt(p10)
        .PushInt(p7)
        .CallWithResult(info);
    CScriptCall()
        .BeginMethodByName(root, "CForceInfo")
        .PushInt(1)
        .PushFloat(impulse.x)
        .PushFloat(impulse.y)
        .PushFloat(impulse.z)
        .CallWithResult(forceInfo);
}

// The values that the stages of one explosion share, along with the hit list of the map objects.
// Falloff does not clamp; it stays between 0 and 1 because the searches pass on only distances up
// to the radius. With radius 10, a hit at 2.5 keeps 0.75 of the damage and force.
struct SExplosion {
    Vec3 centre;
    float damage;
    float radius;
    float force;
    int32_t p7;
    int32_t p10;
    ScriptObject creatureFilter;
    ScriptObject objectFilter;
    CObjectHits objects;

    // 1 - distance / radius; a radius of 0 (only a hit at the centre) gives the full amount, not 0 / 0.
    float Falloff(float distance) const { return radius > 0.0f ? 1.0f - distance / radius : 1.0f; }
};

// Damages one agent. The filter runs first and is given the full damage and force, not the reduced
// ones; a true answer spares the agent. Only after that are the agent and its script object looked
// up, since the filter may have deleted them.
void CreatureStep(const SExplosion& e, int32_t agentId, float distance) {
    if (!e.creatureFilter.IsNull()) {
        ScriptObject skip;
        CScriptCall()
            .BeginClosure(e.creatureFilter)
            .PushInt(agentId)
            .PushFloat(e.radius)
            .PushFloat(distance)
            .PushFloat(e.damage)
            .PushFloat(e.force)
            .PushInt(e.p7)
            .CallWithResult(skip);
        if (IsTrue(skip)) return;
    }
    const CAgent* agent = Refetch(agentId);
    if (!agent) return;
    const ScriptObject object = GetScriptObjectById(agentId);
    if (object.IsNull()) return;
    const float falloff = e.Falloff(distance);
    // Pushes away from the explosion's centre towards the agent's centre of mass, weakened by the
    // same falloff as the damage.
    const Vec3 impulse = ScaledDirection(e.centre, agent->GetCenterOfMass(), e.force * falloff);
    ScriptObject info, forceInfo;
    MakeDamageRecords(e.damage * falloff, e.p10, e.p7, impulse, info, forceInfo);
    CScriptCall().BeginMethodByName(object, "ApplyDamage").PushObject(info).PushObject(forceInfo).PushBool(1).Finish();
}

// Damages one map object. Damage is delivered to the script object of the entity's owner, so an
// entity whose owner has none is skipped.
void ObjectStep(const SExplosion& e, const SObjectHit& hit) {
    CEntity* entity = Refetch(hit.entity);
    if (!entity) return;
    const ScriptObject owner = GetScriptObjectById(entity->GetOwnerId());
    if (owner.IsNull()) return;
    if (!e.objectFilter.IsNull()) {
        ScriptObject skip;
        CScriptCall()
            .BeginClosure(e.objectFilter)
            .PushObject(owner)
            .PushInt(entity->GetId())
            .PushInt(hit.bone)
            .PushFloat(e.force)
            .CallWithResult(skip);
        if (IsTrue(skip)) return;
        // The filter may have deleted the entity.
        entity = Refetch(hit.entity);
        if (!entity) return;
    }
    // A hit on a bone is pushed at that bone's centre of mass, a hit without one at the entity's
    // position.
    const Vec3 centre =
        hit.bone >= 0 ? EntityScript::GetCenterOfMass4Bone(entity, hit.bone) : entity->GetWorldPosition();
    // The distance is to the nearest point of the object's bounds, while the push aims at its
    // centre. A large object whose edge touches the centre of the explosion therefore takes full
    // damage.
    const float falloff = e.Falloff(std::sqrt(hit.distanceSquared));
    // Nested lookups: if the template or the flag is missing, the result is null and the force
    // applies.
    const bool ignoreForce = IsTrue(Slot(Slot(owner, "qm_Template"), "IgnoreExplosionForce"));
    const Vec3 impulse =
        ignoreForce || e.force == 0.0f ? Vec3{0.0f, 0.0f, 0.0f} : ScaledDirection(e.centre, centre, e.force * falloff);
    ScriptObject info, forceInfo;
    MakeDamageRecords(e.damage * falloff, e.p10, e.p7, impulse, info, forceInfo);
    // The script call passed only the type and the impulse; the remaining fields are written
    // straight into the native record behind the script object. This has to happen before
    // ApplyDamage, which receives that object.
    if (CForceInfo* record = ForceRecordOf(forceInfo)) {
        record->hitPos = e.centre;
        record->ForceHitEntity(entity);
        record->childIndex = -1;
        record->boneHit = hit.bone;
        record->explosionRadius = e.radius;
    }
    CScriptCall().BeginMethodByName(owner, "ApplyDamage").PushObject(info).PushObject(forceInfo).Finish();
}

// The capsule passes of EffectActors and the explosion: the capsule meets [z - radius, z + radius] and lies
// within radius of the point.
bool CapsuleHit(const CAgent* agent, const Vec3& p, float radius, float& distance) {
    // The height test is a cheap rejection before the square roots. The distance is meaningful
    // only when the answer is true; ScanAgents ignores it otherwise.
    const Vec3 base = CapsuleBase(agent);
    const float top = base.z + agent->height;
    if (base.z > p.z + radius || top < p.z - radius) return false;
    distance = DistancePointToVerticalCylinder(base, p, top, agent->radius);
    return distance <= radius;
}

// Shared by both EffectActors calls. Bit 0 of the mode selects the capsule test in place of the
// flat one, and bit 1 adds the distance as a second callback argument, so mode 3 does both.
void EffectActorsPass(const ScriptObject& callback, int32_t mode, const Vec3& p, float radius, bool byFlags,
                      uint32_t flags) {
    CAgentHits hits;
    // ScanAgents compares the agents' positions, but the tests reach to the surface of their
    // bodies. The window is widened by 5 so that an agent standing outside the radius with its
    // body reaching in is still considered.
    const float reach = radius + 5.0f;
    ScanAgents(p.x - reach, p.x + reach, p.y - reach, p.y + reach, hits, [&](const CAgent* agent, float& distance) {
        // All the requested flags must be set, not just one; with flags of 0 every agent passes.
        if (byFlags && (agent->collisionFlags & flags) != flags) return false;
        if (mode & 1) return CapsuleHit(agent, p, radius, distance);
        // The flat test: the agent's position may lie from 0.5 below the point to 2.5 above it,
        // and from there on only x and y count.
        if (agent->position.z < p.z - 0.5f || agent->position.z > p.z + 2.5f) return false;
        const float d2 = Square(agent->position.x - p.x) + Square(agent->position.y - p.y);
        if (d2 > Square(agent->radius + radius)) return false;
        // Measured to the body's edge. With a radius of 2 and an agent of radius 0.5 standing 2.3
        // away, 2.3 is within 2.5 and the distance is 1.8. When the point is inside the body the
        // value is negative and is reported as 0.
        const float d = std::sqrt(d2) - agent->radius;
        distance = d > 0.0f ? d : 0.0f;
        return true;
    });
    for (const SAgentHit& hit : hits) {
        // An earlier callback may have deleted this agent, so each hit is checked just before its
        // own call.
        if (!Refetch(hit.id)) continue;
        CScriptCall call;
        call.BeginClosure(callback).PushInt(hit.id);
        if (mode & 2) call.PushFloat(hit.distance);
        call.Finish();
    }
}

// Reports both lists through one callback with four arguments. Creatures come first, as 0, the
// agent's id, -1, -1; objects follow as 1, the owner's id, the entity's id and the bone. The first
// argument tells scripts how to read the rest.
void CallObjectSearchHits(const ScriptObject& callback, const CAgentHits& creatures, const CObjectHits& objects) {
    for (const SAgentHit& hit : creatures) {
        if (!Refetch(hit.id)) continue;
        CScriptCall().BeginClosure(callback).PushInt(0).PushInt(hit.id).PushInt(-1).PushInt(-1).Finish();
    }
    for (const SObjectHit& hit : objects) {
        const CEntity* entity = Refetch(hit.entity);
        if (!entity) continue;
        CScriptCall()
            .BeginClosure(callback)
            .PushInt(1)
            .PushInt(entity->GetOwnerId())
            .PushInt(entity->GetId())
            .PushInt(hit.bone)
            .Finish();
    }
}

}  // namespace ScriptAreaEffectsLocal

// Measures from the agent's plain position, without the collision offset that CapsuleBase adds. A
// result of 0 means that the point is inside the cylinder, and -1 that there is no such agent.
float QPhysic::DistanceFromAgentCapsule(int32_t agentId, float x, float y, float z) {
    using namespace ScriptAreaEffectsLocal;
    const CAgent* agent = FindAgentInWorld(agentId);
    if (!agent) return -1.0f;
    return DistancePointToVerticalCylinder(agent->position, Vec3{x, y, z}, agent->position.z + agent->height,
                                           agent->radius);
}

void QPhysic::EffectActors(ScriptObject callback, int32_t mode, float x, float y, float z, float radius) {
    using namespace ScriptAreaEffectsLocal;
    EffectActorsPass(callback, mode, Vec3{x, y, z}, radius, false, 0);
}

void QPhysic::EffectActorsByFlags(ScriptObject callback, int32_t mode, float x, float y, float z, float radius,
                                  int32_t flags) {
    using namespace ScriptAreaEffectsLocal;
    EffectActorsPass(callback, mode, Vec3{x, y, z}, radius, true, uint32_t(flags));
}

// Goes through all the agents of the world, wherever they are, so there is no distance to report.
// Without a world no callback is made.
void QPhysic::EffectAllCreaturesByFlags(ScriptObject callback, int32_t flags) {
    using namespace ScriptAreaEffectsLocal;
    CAgentHits hits;
    const uint32_t mask = uint32_t(flags);
    if (g_world)
        for (const CWorld::SAgentEntry& entry : g_world->m_agents)
            if (entry.agent && (entry.agent->collisionFlags & mask) == mask) hits.Add(SAgentHit{entry.agent->id, 0.0f});
    for (const SAgentHit& hit : hits)
        if (Refetch(hit.id)) CScriptCall().BeginClosure(callback).PushInt(hit.id).Finish();
}

void QPhysic::CheckPickup(ScriptObject callback, float x, float y, float z) {
    using namespace ScriptAreaEffectsLocal;
    CAgentHits hits;
    // A window of 1 is enough, because an agent whose feet are more than 1 away in x or y fails
    // the final test anyway.
    ScanAgents(x - 1.0f, x + 1.0f, y - 1.0f, y + 1.0f, hits, [&](const CAgent* agent, float&) {
        if (!(agent->collisionFlags & COLLISION_IS_PICKABLE)) return false;
        // The height window uses the raised base, whereas the distance below uses the feet.
        const float baseZ = CapsuleBase(agent).z;
        if (baseZ < z - 1.0f || baseZ > z + 2.0f) return false;
        // The pickup is the segment from z to z + 1; the feet must be within 1 of it.
        const Vec3& feet = agent->position;
        const float horizontal2 = Square(feet.x - x) + Square(feet.y - y);
        // Zero while the feet are level with the segment. With z = 0, feet at height 1.6 and 0.7
        // away horizontally, the vertical part is 0.6 and 0.49 + 0.36 = 0.85, a hit.
        const float vertical = feet.z < z ? z - feet.z : (feet.z > z + 1.0f ? feet.z - (z + 1.0f) : 0.0f);
        return horizontal2 + vertical * vertical <= 1.0f;
    });
    for (const SAgentHit& hit : hits)
        if (Refetch(hit.id)) CScriptCall().BeginClosure(callback).PushInt(hit.id).Finish();
}

void QPhysic::EffectPhysicsObjects(ScriptObject callback, float x, float y, float z, float radius) {
    using namespace ScriptAreaEffectsLocal;
    const Vec3 p{x, y, z};
    CObjectHits hits;
    ScanMapObjects(Vec3{p.x - radius, p.y - radius, p.z - radius}, Vec3{p.x + radius, p.y + radius, p.z + radius}, hits,
                   kObjectHitCapacity, [&](CEntityMapObject*, CEntity*, const Vec3& min, const Vec3& max, float& d2) {
                       // The box search also finds objects in the corners outside the sphere; this
                       // test drops them. The squared distance is kept so that the root is taken
                       // only for real hits.
                       d2 = DistanceSquaredToBox(p, min, max);
                       return d2 <= radius * radius;
                   });
    for (const SObjectHit& hit : hits) {
        const CEntity* entity = Refetch(hit.entity);
        if (!entity) continue;
        // The entity's id comes before the owner's id here, the other way round from
        // CallObjectSearchHits.
        CScriptCall()
            .BeginClosure(callback)
            .PushInt(entity->GetId())
            .PushInt(entity->GetOwnerId())
            .PushInt(hit.bone)
            .PushFloat(std::sqrt(hit.distanceSquared))
            .Finish();
    }
}

void QPhysic::FindObjectsInRange(ScriptObject callback, float x, float y, float z, float minRange, float maxRange,
                                 int32_t ignoreId) {
    using namespace ScriptAreaEffectsLocal;
    const Vec3 p{x, y, z};
    // A very large maxRange may overflow to infinity; the clamp keeps the box finite.
    const Vec3 boxMin{Clamped(x - maxRange), Clamped(y - maxRange), Clamped(z - maxRange)};
    const Vec3 boxMax{Clamped(x + maxRange), Clamped(y + maxRange), Clamped(z + maxRange)};
    const float min2 = minRange * minRange, max2 = maxRange * maxRange;
    CAgentHits creatures;
    ScanAgents(boxMin.x, boxMax.x, boxMin.y, boxMax.y, creatures, [&](const CAgent* agent, float&) {
        if (!IsCreatureKind(agent)) return false;
        const Vec3 base = CapsuleBase(agent);
        // The base must lie within the box's height, and in addition the middle of the body must
        // be in range.
        if (base.z < boxMin.z || base.z > boxMax.z) return false;
        if (ignoreId != -1 && agent->id == ignoreId) return false;
        // Creatures are measured to the middle of their height, objects below to their world
        // position. Both range limits are inclusive.
        const float d2 = DistanceSquared(p, Vec3{base.x, base.y, base.z + agent->height * 0.5f});
        return min2 <= d2 && d2 <= max2;
    });
    CObjectHits objects;
    ScanMapObjects(boxMin, boxMax, objects, UINT32_MAX,
                   [&](CEntityMapObject*, CEntity* entity, const Vec3&, const Vec3&, float& d2) {
                       // Ignoring goes by owner, so every object that belongs to this id is left
                       // out; -1 ignores nobody.
                       if (ignoreId != -1 && entity->GetOwnerId() == ignoreId) return false;
                       d2 = DistanceSquared(p, entity->GetWorldPosition());
                       return min2 <= d2 && d2 <= max2;
                   });
    CallObjectSearchHits(callback, creatures, objects);
}

void QPhysic::FindObjectsInCone(ScriptObject callback, float x, float y, float z, float length, float dx, float dy,
                                float dz, float startRadius, float endRadius, int32_t ignoreId) {
    using namespace ScriptAreaEffectsLocal;
    const Vec3 p{x, y, z};
    Vec3 axis{dx, dy, dz};
    const float axisLength = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The tests below need a unit axis, since they use dot products as lengths and cosines. An
    // axis close to zero length is left as it is.
    if (axisLength > 1e-7f) axis = Vec3{dx / axisLength, dy / axisLength, dz / axisLength};
    const Vec3 far{p.x + axis.x * length, p.y + axis.y * length, p.z + axis.z * length};

    // A widening cone has its apex behind the point; any other shape is searched as the cylinder of the start
    // radius along the axis (the apex would lie at infinity or ahead).
    const bool cone = endRadius > startRadius;
    // Similar triangles: with length 10 and radii 1 and 3 the apex lies 10 * 1 / 2 = 5 behind the
    // point. The widening is 0.2 per unit, and 15 units from the apex that gives the end radius of
    // 3 again.
    const float apexDistance = cone ? length * startRadius / (endRadius - startRadius) : 0.0f;
    const Vec3 apex{p.x - axis.x * apexDistance, p.y - axis.y * apexDistance, p.z - axis.z * apexDistance};
    // tan(half angle) = startRadius / apexDistance = (endRadius - startRadius) / length, which also holds for a
    // cone starting in a point.
    const float cosHalf = cone ? std::cos(std::atan((endRadius - startRadius) / length)) : 1.0f;
    const Vec3& from = cone ? apex : p;
    // The box spans the axis from the apex, or the start point, to the far end, and is then
    // widened on every side by at least the largest radius.
    const float widen = cone ? endRadius + startRadius : startRadius;
    const Vec3 boxMin{std::fmin(from.x, far.x) - widen, std::fmin(from.y, far.y) - widen,
                      std::fmin(from.z, far.z) - widen};
    const Vec3 boxMax{std::fmax(from.x, far.x) + widen, std::fmax(from.y, far.y) + widen,
                      std::fmax(from.z, far.z) + widen};

    // Decides for a single point, and is shared by creatures and objects so that both follow the
    // same shape.
    const auto inside = [&](const Vec3& t) {
        if (cone) {
            const float d2 = DistanceSquared(t, apex);
            // The near and far ends are spheres around the apex, not flat planes: in the example
            // above, points from 5 to 15 away from the apex are accepted.
            if (d2 < apexDistance * apexDistance || d2 > Square(apexDistance + length)) return false;
            // Reached only when the cone starts in a point and t is that point; returning here
            // avoids dividing by zero.
            if (d2 == 0.0f) return true;
            const float d = std::sqrt(d2);
            // The dot product over the distance is the cosine of the angle to the axis. Cosines
            // shrink as angles grow, so at least cosHalf means within the half angle.
            return ((t.x - apex.x) * axis.x + (t.y - apex.y) * axis.y + (t.z - apex.z) * axis.z) / d >= cosHalf;
        }
        const Vec3 r{t.x - p.x, t.y - p.y, t.z - p.z};
        const float along = r.x * axis.x + r.y * axis.y + r.z * axis.z;
        if (along < 0.0f || along > length) return false;
        // Pythagoras: the squared length less the squared part along the axis is the squared
        // distance from the axis. For r = (3, 4, 0) and the x axis that is 25 - 9 = 16, so the
        // point is 4 away.
        return r.x * r.x + r.y * r.y + r.z * r.z - along * along <= startRadius * startRadius;
    };
    CAgentHits creatures;
    ScanAgents(boxMin.x, boxMax.x, boxMin.y, boxMax.y, creatures, [&](const CAgent* agent, float&) {
        if (!IsCreatureKind(agent)) return false;
        const Vec3 base = CapsuleBase(agent);
        if (base.z < boxMin.z || base.z > boxMax.z) return false;
        if (ignoreId != -1 && agent->id == ignoreId) return false;
        return inside(Vec3{base.x, base.y, base.z + agent->height * 0.5f});
    });
    CObjectHits objects;
    ScanMapObjects(boxMin, boxMax, objects, UINT32_MAX,
                   [&](CEntityMapObject*, CEntity* entity, const Vec3&, const Vec3&, float&) {
                       if (ignoreId != -1 && entity->GetOwnerId() == ignoreId) return false;
                       return inside(entity->GetWorldPosition());
                   });
    CallObjectSearchHits(callback, creatures, objects);
}

void QPhysic::DoExplosion(float x, float y, float z, float damage, float radius, float force, int32_t p7,
                          ScriptObject creatureFilter, ScriptObject objectFilter, int32_t p10, ScriptObject targets) {
    using namespace ScriptAreaEffectsLocal;
    // Three stages share this record. Each search runs after the callbacks of the stage before it,
    // so it sees the world as those callbacks left it.
    SExplosion e;
    e.centre = Vec3{x, y, z};
    e.damage = damage;
    e.radius = radius;
    e.force = force;
    e.p7 = p7;
    e.p10 = p10;
    e.creatureFilter = creatureFilter;
    e.objectFilter = objectFilter;

    // 1. The listed targets (their ids copied first: the hooks may change the list).
    TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>> targetIds;
    // Any other kind of value counts as no targets, and entries that are not numbers are passed
    // over.
    if ((targets.m_Type == SCTYPE_TABLE || targets.m_Type == SCTYPE_ARRAY) && targets.Len() > 0) {
        ScriptIteration it;
        ScriptObject::BeginIteration(targets, it);
        while (ScriptObject::Next(it))
            if (it.value.IsNumeric()) targetIds.Add(SCToInteger(it.value));
        ScriptObject::EndIteration(it);
    }
    for (const int32_t id : targetIds) {
        const ScriptObject object = GetScriptObjectById(id);
        if (object.IsNull()) continue;
        const ScriptObject description = Slot(object, "qm_Template");
        // The presence of the slot is what counts, not its value: any Immortal entry other than
        // null exempts the target.
        if (!Slot(description, "Immortal").IsNull()) continue;
        const CAgent* agent = FindAgentInWorld(id);
        const ScriptObject receivedRadius = Slot(description, "DamageReceivedRadius");
        // A target without a body in the world or without a DamageReceivedRadius gets neither the
        // damage nor the hook below.
        if (!agent || receivedRadius.IsNull()) continue;
        const float j = SCToFloat(receivedRadius);
        const float height = SCToFloat(Slot(description, "DamageReceivedHeight"));
        const float d2 = Square(agent->position.x - x) + Square(agent->position.y - y);
        // Here the target is a cylinder taken from its template, not from the agent's capsule.
        // With radius 5 and j = 2, a target 6 away passes as 36 < 49, its distance is 6 - 2 = 4,
        // and 1 - 4 / 5 leaves 0.2 of the damage.
        if (d2 < Square(radius + j) && agent->position.z < z + radius && agent->position.z + height > z - radius)
            CreatureStep(e, id, d2 > j * j ? std::sqrt(d2) - j : 0.0f);
        // The hook runs for a target whether or not the range test above passed, and gets the full
        // radius and damage, not the reduced amount.
        ScriptObject centre;
        CreateScriptVector(centre, e.centre);
        CScriptCall()
            .BeginMethodByName(description, "OnExplosionDamage")
            .PushObject(centre)
            .PushFloat(radius)
            .PushFloat(damage)
            .PushObject(object)
            .Finish();
    }

    // 2. The agents explosions affect.
    CAgentHits agents;
    // Widened by 5 for the agents' own bodies, as in EffectActorsPass.
    const float reach = radius + 5.0f;
    ScanAgents(x - reach, x + reach, y - reach, y + reach, agents, [&](const CAgent* agent, float& distance) {
        return (agent->collisionFlags & COLLISIONS_EFFECTED_BY_EXPLOSIONS) &&
               CapsuleHit(agent, e.centre, radius, distance);
    });
    for (const SAgentHit& hit : agents) CreatureStep(e, hit.id, hit.distance);

    // 3. The map objects.
    ScanMapObjects(Vec3{x - radius, y - radius, z - radius}, Vec3{x + radius, y + radius, z + radius}, e.objects,
                   kObjectHitCapacity, [&](CEntityMapObject*, CEntity*, const Vec3& min, const Vec3& max, float& d2) {
                       d2 = DistanceSquaredToBox(e.centre, min, max);
                       return d2 <= radius * radius;
                   });
    // ObjectStep resolves each handle again, so an object destroyed by an earlier hit's damage is
    // skipped.
    for (const SObjectHit& hit : e.objects) ObjectStep(e, hit);
}
