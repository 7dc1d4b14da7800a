// CVisibilityScene: the world's octrees of renderables and lights and what they are asked each frame.
#pragma once

// Renderable entities keep one entry per render part in the renderables octree (depth 12), lights one entry
// in the lights octree (depth 8); an entry id is 16 bits (OCTREE_ENTRY_NONE = none). Occluder entities
// register polygons in occluder slots, from which the occluder tree is rebuilt. Each frame while "r_vis" >= 2
// the world update runs the view pass (BuildViewVisibility: the camera pyramid with the occluders' beams) and
// the queries (QueryVisible); the render submission runs the shadow pass (BuildShadowVisibility), reads the
// lists and finally sends the visibility events (DispatchVisibilityEvents). "v_lock" freezes both beam trees
// while the queries go on. The world owns one scene, and the passes use the world's default camera.
// Main thread only.

#include <cstdint>

#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/Octree.h"
#include "render/scene/PortalPolygon.h"
#include "render/scene/VisibilityBsp.h"
#include "world/entities/Entity.h"

class CVisibilityScene {
public:
    CVisibilityScene();

    // Lights octree: a new entry (part 0, never always-visible); its id.
    uint16_t AddLight(CEntity* light, const SEntityBox& box);
    void UpdateLight(uint16_t entry, const SEntityBox& box);
    void RemoveLight(uint16_t entry);
    // Appends the entries of the lights octree that may meet the box.
    void QueryLights(const SEntityBox& box, OctreeIdList& out) const;
    // Renderables octree: a new entry; its id.
    uint16_t AddRenderable(CEntity* owner, uint16_t part, bool alwaysVisible, const SEntityBox& box);
    void UpdateRenderable(uint16_t entry, const SEntityBox& box);
    void RemoveRenderable(uint16_t entry);
    void QueryRenderables(const SEntityBox& box, OctreeIdList& out) const;
    // Both octrees fold sparse cells into their parents, renderables first.
    void MergeSparseCells();
    // The owner and part of a renderables entry; false for an id that names none.
    bool GetRenderableEntry(uint16_t entry, CEntity*& owner, uint16_t& part) const;
    // The light of a lights entry, null for an id that names none.
    CEntity* GetLightEntry(uint16_t entry) const;
    // Whether the renderables entry sits in the octree's always-visible list.
    bool IsRenderableAlwaysVisible(uint16_t entry) const;
    // Live entries of each octree (tests and statistics).
    uint32_t GetRenderableCount() const { return CountLive(m_renderables); }
    uint32_t GetLightCount() const { return CountLive(m_lights); }

    // --- Occluder slots (the occluder entity's) ---
    // Copies the polygon into a slot under the name (empty for null): the last freed slot, else a new one.
    int32_t AddOccluder(const PortalPolygon& polygon, const char* name);
    // Frees the slot for reuse; its polygon stays until then, but takes no part in a rebuild. A slot that
    // does not exist (any more) is ignored.
    void RemoveOccluder(int32_t slot);
    // Rebuilds the occluder tree from every slot in use, in slot order; every occluder is active after it.
    void RebuildOccluders();
    // Drops every slot, their names and the occluder tree (the level's entities are being cleared).
    void ClearOccluders();
    uint32_t GetOccluderSlotCount() const { return m_occluderSlots.Count(); }
    const PortalPolygon& GetOccluderSlot(uint32_t slot) const { return m_occluderSlots[slot]; }
    const String& GetOccluderName(uint32_t slot) const { return m_occluderNames[slot]; }

    // --- Visibility passes ---
    // The camera's pyramid with the occluders inserted, and the view polygon (the far face of the 1..500
    // slice of the frustum); nothing while "v_lock" is set or without a default camera.
    void BuildViewVisibility();
    // The renderables and lights the view tree leaves visible, and the shadow casters of the swept tree the
    // last shadow pass built.
    void QueryVisible();
    // The camera frustum swept along the sun up to the far distance, with the occluders inserted along the
    // sun; reads the outermost cascade's world-to-shadow matrix from the writing frame state.
    void BuildShadowVisibility(float farDistance);
    // Whether the renderables entry was seen by the last query; always true while "r_vis" is below 2, false
    // for an id added since.
    bool IsEntryVisible(uint16_t entry) const;

    // --- Visibility events ---
    // Asks (or stops asking) for EntityVisibleEvent calls for the entity; answers whether it was seen in the
    // last submission. While "r_vis" is below 2: true, and nothing is recorded.
    bool SetVisibilityEvents(int32_t entityId, bool enabled);
    // Calls the script world's EntityVisibleEvent(agent, true/false) for entities that asked and became
    // visible or hidden since the last call; lightning and entities without an agent get none, and nothing
    // happens while a load is in progress.
    void DispatchVisibilityEvents();

    // The results of the last queries, for the render submission.
    const OctreeIdList& GetVisibleRenderables() const { return m_visibleRenderables; }
    const OctreeIdList& GetVisibleLights() const { return m_visibleLights; }
    const OctreeIdList& GetShadowCasters() const { return m_shadowCasters; }
    const TBitSet& GetVisibleRenderableBits() const { return m_visibleRenderableBits; }
    const TBitSet& GetVisibleLightBits() const { return m_visibleLightBits; }
    const TBitSet& GetShadowCasterBits() const { return m_shadowCasterBits; }
    // Scratch list of the world's light selection.
    OctreeIdList& LightsNearBox() { return m_lightsNearBox; }
    // Scratch list of the lights' shadow-caster queries (emptied by each user, never freed).
    OctreeIdList& SharedQueryList() { return m_sharedQueryList; }
    // 1 after the queries ran, 0 once the submission or the debug pass has used them.
    bool AreResultsFresh() const { return m_resultsFresh != 0; }
    void MarkResultsUsed() { m_resultsFresh = 0; }

    // --- The world's render submission (VisibilitySubmission.cpp) ---
    // The visible renderables (pass mask 1), the always-visible ones (1), the shadow casters (2), the
    // always-visible ones again (2), each owner prepared once per entry; then the visible lights prepare.
    void SubmitVisible();
    // Each entry of the list: its owner prepared unless the cache slot of the entry id holds a context already
    // (-1: not yet), then the entry's part submitted with the mask and the entry's box.
    void SubmitEntryList(const OctreeIdList& list, uint32_t passMask, TVisArray<int32_t>& contextCache);
    // The visibility debug displays the console variables ask for, then the debug-draw queues (only with
    // "d_visual_debug" 1) aged by the game frame time.
    void DrawDebug(float gameFrameTime);

    const COctree& Renderables() const { return m_renderables; }
    const COctree& Lights() const { return m_lights; }
    CVisibilityBsp& OccluderTree() { return m_occluderTree; }
    const CVisibilityBsp& OccluderTree() const { return m_occluderTree; }
    const CBeamTree& ViewTree() const { return m_viewTree; }
    const CBeamTree& ShadowTree() const { return m_shadowTree; }
    const PortalPolygon& ViewPolygon() const { return m_viewPolygon; }
    const float* ViewMatrix() const { return m_viewMatrix; }
    const float* ShadowMatrix() const { return m_shadowMatrix; }

    // Installed by the shell: whether a load is in progress (the system's pause flag), which holds the events.
    static inline bool (*s_loadInProgress)() = nullptr;

private:
    friend struct VisibilitySceneTestAccess;
    static uint32_t CountLive(const COctree& octree);
    // The world's entity table count (0 without a world).
    static uint32_t EntityCount();
    void CallVisibleEvents(const TBitSet& changed, bool visible) const;

    COctree m_renderables;
    COctree m_lights;
    CVisibilityBsp m_occluderTree;
    TVisArray<PortalPolygon> m_occluderSlots;
    TVisArray<String> m_occluderNames;
    TVisArray<uint16_t> m_freeOccluderSlots;
    float m_viewMatrix[16];
    CBeamTree m_viewTree;
    OctreeIdList m_visibleRenderables;
    TBitSet m_visibleRenderableBits;
    PortalPolygon m_viewPolygon;
    TBitSet m_entitiesVisibleNow;
    TBitSet m_entitiesVisibleBefore;
    TBitSet m_eventsRequested;
    TBitSet m_becameVisible;
    TBitSet m_becameHidden;
    OctreeIdList m_visibleLights;
    TBitSet m_visibleLightBits;
    float m_shadowMatrix[16];
    CBeamTree m_shadowTree;
    OctreeIdList m_shadowCasters;
    TBitSet m_shadowCasterBits;
    OctreeIdList m_lightsNearBox;
    OctreeIdList m_sharedQueryList;
    uint8_t m_resultsFresh = 0;
};

// Switches every occluder face registered under the name on or off; whether any face carries it.
bool SetOccludersActiveByName(CVisibilityScene& scene, const String& name, bool active);
