// CWorld: the running level - physics world, transform hierarchy, visibility scene, entities, lists and agents.
#pragma once

// The init thread creates the one world and stores it in g_world, with g_worldHierarchy pointing at its
// transform hierarchy; the shutdown deletes it. Entities register in its table when they are constructed and
// join its lists through AddToWorld; the world deletes them only at the end of a frame (FlushDeletes) or when
// it is destroyed. Tick and PausedTick advance it once per frame (WorldTick.cpp). Main thread only.
//
// Construction installs what the lower layers ask of the world: the physics services' entity look-ups, the
// sound occlusion ray, the animated-FOV hooks and the Animatix stereo camera; destruction restores them.

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"
#include "core/TransformHierarchy.h"
#include "core/Vec.h"
#include "entity/EntityWorld.h"
#include "physics/PhysicsWorld.h"
#include "render/RenderFrameState.h"
#include "render/SunCascades.h"
#include "world/VisibilityScene.h"

class CAgent;
class CEntity;
class CEntityCamera;
class CEntitySkinnedMesh;

class CWorld : public IEntityWorld {
public:
    using EntityList = TDynArray<CEntity*, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using IdList = TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;
    struct SAgentEntry {
        uint32_t id;
        CAgent* agent;
        bool operator==(const SAgentEntry& other) const { return id == other.id && agent == other.agent; }
    };

    // Creates the physics world and the empty tables; slot 0 of the entity table is never used.
    CWorld();
    // Empties the remains, drops the camera, deletes every entity, then destroys the physics world.
    virtual ~CWorld();
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // --- Entity registry ---
    // Appends the entity to the table and writes its index into the id (entity constructors call it).
    void AddEntity(CEntity* entity);
    // The entity of the id, null for a freed or unknown id.
    CEntity* GetEntity(int32_t id) const;
    // Frees the id and queues the entity for deletion; one still in the world leaves it first.
    void RemoveEntity(CEntity* entity);
    // Appends the entity to the pending deletes, once.
    void QueueDelete(CEntity* entity);
    // Deletes the pending entities; ones queued meanwhile wait for the next flush.
    void FlushDeletes();
    // Takes an entity being destroyed out of the table and lists that still name it.
    void ForgetEntity(CEntity* entity);
    uint32_t GetEntityTableCount() const { return m_entities.Count(); }

    // --- World membership (entities' AddToWorld and RemoveFromWorld) ---
    void AddToWorldLists(CEntity* entity);
    void UnregisterEntity(CEntity* entity);
    void AddToPreUpdateList(CEntity* entity);
    void AddToPostUpdateList(CEntity* entity);
    void AddToLateUpdateList(CEntity* entity);
    void RemoveFromPreUpdateList(CEntity* entity);
    void RemoveFromPostUpdateList(CEntity* entity);
    void RemoveFromLateUpdateList(CEntity* entity);

    // --- Remains (discarded meshes left lying in the level) ---
    void AddRemains(CEntity* entity);
    void RemoveRemains(CEntity* entity);
    // Starts the dissolve of the oldest remains beyond the console limits.
    void EnforceRemainsLimits();

    // --- Agents ---
    void RegisterAgent(CAgent* agent);
    // Takes the agent out of the map and out of the per-frame list (every occurrence).
    void UnregisterAgent(CAgent* agent);
    // True adds the agent to the per-frame list (once), false removes it keeping the order.
    void SetAgentUpdated(CAgent* agent, bool updated);
    // The agent with this id, or null.
    CAgent* FindAgent(int32_t id) const;
    uint32_t GetAgentCount() const { return m_agents.Count(); }

    // --- Level, camera and warm-up ---
    // Creates the camera entity, adds it to the world and places it at (30, 10, 5).
    void CreateDefaultCamera();
    CEntityCamera* GetDefaultCamera() const { return m_camera; }
    void BeginWarmup();
    void EndWarmup();
    bool IsWarmingUp() const { return m_warmingUp != 0; }

    // --- Visibility ---
    // Whether the entity's octree entry was seen by the last view query; true for an entity without one.
    bool IsEntityCellVisible(const CEntity* entity) const {
        return entity != nullptr &&
               (entity->m_octreeEntry == OCTREE_ENTRY_NONE || m_visibility.IsEntryVisible(entity->m_octreeEntry));
    }
    // Drops the level's occluders.
    void ClearVisibility() { m_visibility.ClearOccluders(); }

    // --- Frame (WorldTick.cpp) ---
    void Tick(float dt);
    void PausedTick();

    // --- Render submission (WorldRender.cpp) ---
    // Turns the world into the writing frame state's items, camera values, fog records and sun cascades,
    // culled by the visibility scene while "r_vis" >= 2; once per frame after the world update.
    void Render();
    // Fills the visible fog volumes: those without an octree entry, all while "r_vis" < 2, else the visible.
    void CollectVisibleFogVolumes();
    // The sun shadow range: "r_shadows_csm_force_shadow_range" above 0.0001, else the level's.
    static float GetSunShadowRange();
    // The sun cascades of the default camera into the writing frame state (ComputeSunCascades).
    void WriteSunCascades();
    // The forward lights of a box (WorldLights.cpp): the (at most) four most important lights touching it
    // written into one block of 15 registers, lanes without a light zeroed in registers 0..3; the block count
    // (0 or 1) and the frame's ambient-cube flag. Always true.
    bool SelectLights(const SEntityBox& box, uint32_t& blockCount, bool& ambientCube, Vec4 block[15]);

    // --- Level geometry ---
    // Replaces the level mesh: a static mesh of the geometry with the level's fixed body; its entity id, also
    // when the geometry cannot be loaded (a console line says so).
    int32_t LoadLevel(const String& name);
    // Frees the level entities and resets what belongs to a level: collision system groups, floating bodies,
    // occluders and rain.
    void ClearLevelEntities();

    // --- Services for the lower layers (the entity world, entity/EntityWorld.h) ---
    CEntityBase* FindEntityById(int32_t id) const override;
    CAgentBase* FindAgentById(int32_t id) const override;
    void RemoveEntityFromWorld(CEntityBase* entity) override;
    // Detaches the transform node from its parent.
    void UnparentTransform(int32_t transformId) override;
    // The linear velocity of the dynamic physics body of the entity holding the transform; false for none.
    bool GetDynamicBodyVelocity(int32_t transformId, Vec3& velocity) override;

    String m_levelName;
    CPhysicsWorld m_physics;
    CTransformHierarchy m_hierarchy;
    CVisibilityScene m_visibility;
    uint8_t m_warmingUp = 0;
    IdList m_lightRemains;
    IdList m_heavyRemains;
    IdList m_skinnedRemains;
    EntityList m_entities;
    EntityList m_inWorld;
    EntityList m_renderables;
    EntityList m_preUpdate;
    EntityList m_postUpdate;
    EntityList m_lateUpdate;
    EntityList m_pendingDeletes;
    EntityList m_fogVolumes;
    EntityList m_visibleFogVolumes;
    // The sun cascades last computed and what from: a still camera under a still sun keeps them.
    SunCascadeInputs m_keptSunInputs{};
    float m_keptSunRange = 0.0f;
    bool m_sunCascadesKept = false;
    // Per cascade the part of its block the computation writes: matrices and radius.
    float m_keptSunCascades[kCascadeCount * (kCascadeRadius + 1)] = {};
    EntityList m_levelEntities;
    TSortedIdTable<SAgentEntry> m_agents;
    TDynArray<CAgent*, TaggedAllocator<MEMTAG_DYNARRAY>> m_perFrameAgents;
    CEntityCamera* m_camera = nullptr;

    // Set by the shell: delivers the queued Animatix events to the scripts (first step of both ticks).
    static inline void (*s_dispatchAnimatixEvents)() = nullptr;
    // Set by the physics layer: the owner map forgets an unregistered agent.
    static inline void (*s_onAgentUnregistered)(int32_t agentId) = nullptr;
    // Set by the breakable objects: the global world is about to delete its entities and its physics world.
    static inline void (*s_onDestroying)() = nullptr;

private:
    // Empties the entity's table slot and clears its id.
    void FreeSlot(CEntity* entity);
    void InstallServices();
    void RestoreServices();
    static void RemoveIndexed(EntityList& list, CEntity* entity, int32_t CEntity::*index);
};

// The default camera for the Animatix stereo probe: world position, forward axis (the negated third axis)
// and near distance; false without a camera or with its stereo off.
bool WorldStereoCamera(Vec3& position, Vec3& forward, float& nearDistance);

// The sound occlusion ray: the first hit of level geometry between the points (false for none).
bool WorldCastSoundRay(const Vec3& from, const Vec3& to, Vec3& hit);

// The skinned mesh of the id in the world, or null (no world, no entity, or another kind of entity).
CEntitySkinnedMesh* WorldFindSkinnedMesh(int32_t id);

// The game's one world, or null. Setting it also makes it the current entity world (IEntityWorld::Current), so
// the libraries below the world see the same one.
class CWorldPointer {
public:
    constexpr CWorldPointer() = default;
    CWorldPointer(const CWorldPointer&) = delete;
    CWorldPointer& operator=(const CWorldPointer&) = delete;
    CWorldPointer& operator=(CWorld* world) {
        m_world = world;
        IEntityWorld::SetCurrent(world);
        return *this;
    }
    operator CWorld*() const { return m_world; }
    CWorld* operator->() const { return m_world; }

private:
    CWorld* m_world = nullptr;
};

extern CWorldPointer g_world;
