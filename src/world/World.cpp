// The world object: construction and destruction, the entity registry, list membership, remains and agents.
#include "world/World.h"

#include <ctime>

#include "ai/Agent.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "core/RandomGenerator.h"
#include "core/ShellTrace.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "world/effects/MaterialParamUpdaters.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityStaticMesh.h"

// Keeps the entities of a world from the giving of an id to deletion, along with their list
// membership, remains and agents. AddEntity gives an entity its table slot, AddToWorldLists makes
// it a member and UnregisterEntity undoes that. RemoveEntity takes it out, frees the slot and
// queues it, and FlushDeletes deletes it later. Most lists have a matching index inside the
// entity, and list and index must change together.
CWorldPointer g_world;

namespace WorldLocal {

// Remains of exactly this mass already count as heavy: 24.9 goes to the light list, 25.0 to the
// heavy one.
constexpr float kHeavyRemainsMass = 25.0f;

// Removes the first occurrence of the id keeping the order of the others.
void RemoveId(CWorld::IdList& list, int32_t id) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == id) {
            // Shifts instead of swapping, because the order of the list is the age order that
            // PopOldest relies on: removing 7 from 4, 7, 9 leaves 4, 9.
            for (uint32_t j = i + 1; j < list.Count(); ++j) {
                list[j - 1] = list[j];
            }
            list.Resize(list.Count() - 1);
            return;
        }
    }
}

// Takes the oldest id off the list.
int32_t PopOldest(CWorld::IdList& list) {
    // Needs a list that is not empty. EnforceRemainsLimits calls it only while the count exceeds
    // an unsigned limit, so there is at least one id.
    const int32_t id = list[0];
    RemoveId(list, id);
    return id;
}

// The script world object's member qm_Area gets the method call.
void CallAreaMethod(const char* method) {
    ScriptObject area;
    GetScriptWorld(area);
    if (area.IsNull()) {
        return;
    }
    // Until here the variable holds the script world itself; the lookup replaces it with the
    // member, hence the second null test.
    area.GetSlot(ScriptNames::qm_Area);
    if (!area.IsNull()) {
        CScriptCall().BeginMethodByName(area, method).Finish();
    }
}

}  // namespace WorldLocal

CWorld::CWorld() {
    ShellTrace("CWorld::CWorld");
    m_physics.worldSize = 1024.0f;
    m_physics.gravity = 9.81f;
    // Slot 0 is ENTITY_INVALID_ID: the first entity gets id 1.
    m_entities.Add(nullptr);
    m_physics.Create();
    // The seed has a resolution of whole seconds, so worlds created within the same second start
    // from the same seed.
    CRandomGenerator::Seed(uint32_t(std::time(nullptr)));
    InstallServices();
}

CWorld::~CWorld() {
    // What outlives the world (scripts holding breakable objects) lets go of its entities and bodies first.
    if (g_world == this && s_onDestroying) {
        s_onDestroying();
    }
    m_lightRemains.Clear();
    m_heavyRemains.Clear();
    m_skinnedRemains.Clear();
    if (m_camera) {
        m_camera->RemoveFromWorld(this);
        // Only queues the camera; the FlushDeletes below frees it.
        RemoveEntity(m_camera);
        m_camera = nullptr;
    }
    FlushDeletes();
    while (!m_inWorld.IsEmpty()) {
        // Index 0 is fetched anew on each turn, because a removal moves the last entity into the
        // gap.
        CEntity* first = m_inWorld[0];
        first->RemoveFromWorld(this);
        if (!m_inWorld.IsEmpty() && m_inWorld[0] == first) {
            UnregisterEntity(first);  // a kind whose removal leaves it listed must not stall the loop
        }
    }
    // What is left was registered but not in the world, so only the table still knows it. The slot
    // is freed before the delete, so a lookup by id cannot return an entity while it is being
    // destroyed.
    for (uint32_t id = 1; id < m_entities.Count(); ++id) {
        if (CEntity* entity = m_entities[id]) {
            FreeSlot(entity);
            delete entity;
        }
    }
    // Updaters name entities by id; the next world's ids start again at 1.
    CMaterialParamUpdater::DropAll();
    RestoreServices();
    // Follows the deletion of the entities, so their destructors still run with the physics in
    // place.
    m_physics.Destroy();
}

// --- Entity registry

void CWorld::AddEntity(CEntity* entity) {
    // The id is the table's present length: with only the null slot 0 in it, the first entity gets
    // 1. Freed slots are not refilled, so a stale id finds null and not some other entity.
    entity->m_id = int32_t(m_entities.Count());
    entity->m_tableSlot = entity->m_id;
    m_entities.Add(entity);
}

// Null for 0, for negative ids, for ids past the table and for slots already freed.
CEntity* CWorld::GetEntity(int32_t id) const {
    return id > 0 && uint32_t(id) < m_entities.Count() ? m_entities[uint32_t(id)] : nullptr;
}

void CWorld::RemoveEntity(CEntity* entity) {
    if (!entity) {
        return;
    }
    // No list or octree may keep an entity that is about to be freed.
    if (entity->IsInWorld()) {
        entity->RemoveFromWorld(this);
    }
    // From here on GetEntity no longer finds the entity, though the object itself lives until the
    // next FlushDeletes.
    FreeSlot(entity);
    // Reset ahead of the refreshes, so that they run on an entity already marked as outside the
    // world.
    entity->m_inWorldIndex = -1;
    entity->RefreshPreUpdateList();
    entity->RefreshPostUpdateList();
    entity->RefreshLateUpdateList();
    QueueDelete(entity);
}

void CWorld::QueueDelete(CEntity* entity) {
    // The flag keeps an entity from being listed, and so deleted, twice.
    if (!entity || entity->m_queuedForDelete) {
        return;
    }
    entity->m_queuedForDelete = 1;
    m_pendingDeletes.Add(entity);
}

void CWorld::FlushDeletes() {
    // Behaviours replaced during the frame: what ran them has returned by now.
    CMovementBehavior::DeleteRetired();
    if (m_pendingDeletes.IsEmpty()) {
        return;
    }
    // Destructors may queue more entities: they go to a fresh list and wait for the next flush.
    EntityList taken;
    taken = m_pendingDeletes;
    m_pendingDeletes.Clear();
    for (CEntity* entity : taken) {
        // ForgetEntity leaves null where an entity was destroyed while it waited in the queue.
        if (entity) {
            entity->m_queuedForDelete = 0;  // it is going now; its destructor must not find it pending
            delete entity;
        }
    }
}

// Clears the world's lists, table slot, pending delete and camera pointer of this entity, but does
// not delete it.
void CWorld::ForgetEntity(CEntity* entity) {
    if (entity->IsInWorld() || entity->m_transformId != TRANSFORM_INVALID_ID) {
        if (entity->m_transformId != TRANSFORM_INVALID_ID) {
            // The parent link has to go first: UnregisterEntity releases the transform id and then
            // sets it to invalid.
            m_hierarchy.SetParent(entity->m_transformId, TRANSFORM_INVALID_ID);
        }
        UnregisterEntity(entity);
    }
    // Repeated outside the branch for an entity that is on an update list without being in the
    // world. Where UnregisterEntity has already done it, these calls change nothing.
    RemoveIndexed(m_preUpdate, entity, &CEntity::m_preUpdateIndex);
    RemoveIndexed(m_postUpdate, entity, &CEntity::m_postUpdateIndex);
    RemoveIndexed(m_lateUpdate, entity, &CEntity::m_lateUpdateIndex);
    FreeSlot(entity);
    if (entity->m_queuedForDelete) {
        for (CEntity*& pending : m_pendingDeletes) {
            if (pending == entity) {
                // Blanked in place, which leaves the queue's other entries where they are;
                // FlushDeletes skips nulls.
                pending = nullptr;
            }
        }
    }
    if (entity == m_camera) {
        m_camera = nullptr;
    }
}

void CWorld::FreeSlot(CEntity* entity) {
    const int32_t slot = entity->m_tableSlot;
    // Clears the slot only while it still holds this entity. A second call finds m_tableSlot at 0
    // and leaves the table alone.
    if (slot > 0 && uint32_t(slot) < m_entities.Count() && m_entities[uint32_t(slot)] == entity) {
        m_entities[uint32_t(slot)] = nullptr;
    }
    entity->m_tableSlot = 0;
    entity->m_id = ENTITY_INVALID_ID;
}

// --- World membership

void CWorld::RemoveIndexed(EntityList& list, CEntity* entity, int32_t CEntity::*index) {
    const int32_t at = entity->*index;
    // The stored index counts only if the list really holds the entity there. Otherwise the list
    // stays untouched, which makes a repeated removal harmless.
    if (at < 0 || uint32_t(at) >= list.Count() || list[uint32_t(at)] != entity) {
        entity->*index = -1;
        return;
    }
    list.RemoveAtSwap(uint32_t(at));
    // The last element has moved into the gap and needs its index corrected: taking position 1
    // from A, B, C, D gives A, D, C, and D's index becomes 1. If the removed element was itself
    // the last, there is nothing to correct.
    if (uint32_t(at) < list.Count()) {
        list[uint32_t(at)]->*index = at;
    }
    entity->*index = -1;
}

// The entity must not be in the world yet, as nothing here tests for an earlier entry.
void CWorld::AddToWorldLists(CEntity* entity) {
    entity->m_inWorldIndex = int32_t(m_inWorld.Count());
    m_inWorld.Add(entity);
    entity->RefreshPreUpdateList();
    entity->RefreshPostUpdateList();
    entity->RefreshLateUpdateList();
    if (entity->IsRenderable()) {
        entity->m_renderablesIndex = int32_t(m_renderables.Count());
        m_renderables.Add(entity);
    }
    entity->m_transformId = m_hierarchy.CreateId(entity);
    if (entity->m_typeBits == ENTITY_FOG_VOLUME) {
        m_fogVolumes.Add(entity);
    }
}

void CWorld::UnregisterEntity(CEntity* entity) {
    if (entity->m_typeBits == ENTITY_FOG_VOLUME) {
        // Fog volumes keep no index inside the entity, so the list has to be searched.
        for (uint32_t i = 0; i < m_fogVolumes.Count(); ++i) {
            if (m_fogVolumes[i] == entity) {
                m_fogVolumes.RemoveAtSwap(i);
                break;
            }
        }
    }
    if (entity->m_transformId != TRANSFORM_INVALID_ID) {
        m_hierarchy.ReleaseId(entity->m_transformId);
    }
    RemoveIndexed(m_inWorld, entity, &CEntity::m_inWorldIndex);
    RemoveIndexed(m_preUpdate, entity, &CEntity::m_preUpdateIndex);
    RemoveIndexed(m_postUpdate, entity, &CEntity::m_postUpdateIndex);
    RemoveIndexed(m_lateUpdate, entity, &CEntity::m_lateUpdateIndex);
    if (entity->m_renderablesIndex != -1) {
        RemoveIndexed(m_renderables, entity, &CEntity::m_renderablesIndex);
    }
    entity->m_inWorldIndex = -1;
    entity->m_transformId = TRANSFORM_INVALID_ID;
}

// The index doubles as the membership mark, with -1 for absent, so a second add does nothing. The
// post- and late-update lists work the same way.
void CWorld::AddToPreUpdateList(CEntity* entity) {
    if (entity->m_preUpdateIndex == -1) {
        entity->m_preUpdateIndex = int32_t(m_preUpdate.Count());
        m_preUpdate.Add(entity);
    }
}

void CWorld::AddToPostUpdateList(CEntity* entity) {
    if (entity->m_postUpdateIndex == -1) {
        entity->m_postUpdateIndex = int32_t(m_postUpdate.Count());
        m_postUpdate.Add(entity);
    }
}

void CWorld::AddToLateUpdateList(CEntity* entity) {
    if (entity->m_lateUpdateIndex == -1) {
        entity->m_lateUpdateIndex = int32_t(m_lateUpdate.Count());
        m_lateUpdate.Add(entity);
    }
}

void CWorld::RemoveFromPreUpdateList(CEntity* entity) {
    RemoveIndexed(m_preUpdate, entity, &CEntity::m_preUpdateIndex);
}

void CWorld::RemoveFromPostUpdateList(CEntity* entity) {
    RemoveIndexed(m_postUpdate, entity, &CEntity::m_postUpdateIndex);
}

void CWorld::RemoveFromLateUpdateList(CEntity* entity) {
    RemoveIndexed(m_lateUpdate, entity, &CEntity::m_lateUpdateIndex);
}

// --- Remains

void CWorld::AddRemains(CEntity* entity) {
    if (!entity) {
        return;
    }
    if (entity->IsKind(ENTITY_STATIC_MESH)) {
        float mass = 0.0f;  // no body, or a fixed one
        // An entity that reports this kind but is of another class keeps mass 0 and counts as
        // light.
        if (const CEntityStaticMesh* mesh = dynamic_cast<const CEntityStaticMesh*>(entity)) {
            mass = mesh->GetBodyMass();
        }
        (mass < WorldLocal::kHeavyRemainsMass ? m_lightRemains : m_heavyRemains).Add(entity->m_id);
    } else if (entity->IsKind(ENTITY_SKINNED_MESH)) {
        m_skinnedRemains.Add(entity->m_id);
    }
}

// Goes by m_id, so it must run before FreeSlot resets that. An id left behind stays listed until
// EnforceRemainsLimits pops it and finds no entity.
void CWorld::RemoveRemains(CEntity* entity) {
    if (!entity) {
        return;
    }
    if (entity->IsKind(ENTITY_STATIC_MESH)) {
        // Both lists are searched, because the mass that chose one of them is not recorded and may
        // have changed.
        WorldLocal::RemoveId(m_lightRemains, entity->m_id);
        WorldLocal::RemoveId(m_heavyRemains, entity->m_id);
    } else if (entity->IsKind(ENTITY_SKINNED_MESH)) {
        WorldLocal::RemoveId(m_skinnedRemains, entity->m_id);
    }
}

void CWorld::EnforceRemainsLimits() {
    using namespace WorldLocal;
    // An id whose entity has gone is dropped without a dissolve.
    const auto dissolveOldest = [this](IdList& list, float delay) {
        if (CEntity* entity = GetEntity(PopOldest(list))) {
            entity->StartDissolving(delay, -1.0f);
        }
    };
    // The cast turns a negative limit into a huge number, which in effect lifts it; a limit of 0
    // dissolves everything on the list.
    while (m_lightRemains.Count() > uint32_t(g_autodelete_meshes_limit.GetInt())) {
        // Spreads the delay between 0.9 and 1.1 of the minimum time, so pieces popped together do
        // not all go at once: 10 seconds become 9 to 11.
        const float factor = 0.9f + 0.2f * float(CrtRand()) / 32767.0f;
        dissolveOldest(m_lightRemains, g_autodelete_meshes_min_time.GetFloat() * factor);
    }
    while (m_heavyRemains.Count() > uint32_t(g_autodelete_meshes_limit_large.GetInt())) {
        const float factor = 0.9f + 0.2f * float(CrtRand()) / 32767.0f;
        dissolveOldest(m_heavyRemains, g_autodelete_meshes_min_time.GetFloat() * factor);
    }
    while (m_skinnedRemains.Count() > uint32_t(g_autodelete_skinned_meshes_stay_onlevel.GetInt())) {
        dissolveOldest(m_skinnedRemains, -1.0f);
    }
}

// --- Agents

void CWorld::RegisterAgent(CAgent* agent) {
    if (!agent) {
        return;
    }
    // The first agent registered under an id keeps it. A later one with the same id is not
    // entered, but can still join the per-frame list below.
    if (m_agents.Find(uint32_t(agent->id)) == m_agents.end()) {
        m_agents.InsertSorted(SAgentEntry{uint32_t(agent->id), agent});
    }
    if (agent->updatedEveryFrame) {
        SetAgentUpdated(agent, true);
    }
}

void CWorld::UnregisterAgent(CAgent* agent) {
    if (!agent) {
        return;
    }
    SAgentEntry* entry = m_agents.Find(uint32_t(agent->id));
    // The id may belong to another agent, whose entry must stay.
    if (entry != m_agents.end() && entry->agent == agent) {
        m_agents.Remove(*entry);
    }
    // Every occurrence: a stale pointer in the per-frame list would be called after the agent is gone.
    for (uint32_t i = 0; i < m_perFrameAgents.Count();) {
        if (m_perFrameAgents[i] == agent) {
            // The index stays put here, because the element swapped into this place has not been
            // tested yet.
            m_perFrameAgents.RemoveAtSwap(i);
        } else {
            ++i;
        }
    }
    if (s_onAgentUnregistered) {
        s_onAgentUnregistered(agent->id);
    }
}

void CWorld::SetAgentUpdated(CAgent* agent, bool updated) {
    if (!agent) {
        return;
    }
    if (updated) {
        for (CAgent* listed : m_perFrameAgents) {
            if (listed == agent) {
                return;  // an agent is updated once per frame
            }
        }
        m_perFrameAgents.Add(agent);
    } else {
        m_perFrameAgents.Remove(agent);
    }
}

CAgent* CWorld::FindAgent(int32_t id) const {
    const SAgentEntry* entry = m_agents.Find(uint32_t(id));
    return entry != m_agents.end() ? entry->agent : nullptr;
}

// --- Level, camera and warm-up

void CWorld::CreateDefaultCamera() {
    ShellTrace("CWorld::CreateDefaultCamera");
    if (m_camera) {
        return;
    }
    m_camera = new CEntityCamera();
    m_camera->AddToWorld(this);
    m_camera->SetPosition(Vec3{30.0f, 10.0f, 5.0f});
}

// The flag is raised before the script call, and EndWarmup lowers it before its own, so both
// script methods run with the new state already set.
void CWorld::BeginWarmup() {
    m_warmingUp = 1;
    WorldLocal::CallAreaMethod("LoadingWarmup");
}

void CWorld::EndWarmup() {
    m_warmingUp = 0;
    WorldLocal::CallAreaMethod("LoadingWarmupEnded");
    for (CAgent* agent : m_perFrameAgents) {
        if (agent && agent->movement) {
            agent->movement->Pin(false, 2);
        }
    }
}

// --- Services for the lower layers

CEntityBase* CWorld::FindEntityById(int32_t id) const { return GetEntity(id); }

CAgentBase* CWorld::FindAgentById(int32_t id) const { return FindAgent(id); }

// Every entity base in the game is one of the world's entities.
void CWorld::RemoveEntityFromWorld(CEntityBase* entity) { RemoveEntity(static_cast<CEntity*>(entity)); }

void CWorld::UnparentTransform(int32_t transformId) {
    // An id outside the hierarchy's range, including a negative one, is ignored.
    if (transformId >= 0 && transformId < m_hierarchy.GetCount()) {
        m_hierarchy.SetParent(transformId, TRANSFORM_INVALID_ID);
    }
}

CEntitySkinnedMesh* WorldFindSkinnedMesh(int32_t id) {
    CEntity* entity = g_world ? g_world->GetEntity(id) : nullptr;
    // The cast rests on this exact comparison: an entity with further type bits set gives null, as
    // does an unknown id or a missing world.
    return entity && entity->m_typeBits == ENTITY_SKINNED_MESH ? static_cast<CEntitySkinnedMesh*>(entity) : nullptr;
}
