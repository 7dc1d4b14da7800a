// CVisibilityScene: the world's octrees of renderables and lights and what they are asked each frame.
#pragma once

// Renderable entities keep one entry per render part in the renderables octree (depth 12), lights one entry
// in the lights octree (depth 8); an entry id is 16 bits (OCTREE_ENTRY_NONE = none). The world owns one
// scene. Main thread only.

#include <cstdint>

#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/Octree.h"
#include "render/scene/PortalPolygon.h"
#include "world/Entity.h"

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
    uint32_t GetRenderableCount() const { return CountLive(renderables_); }
    uint32_t GetLightCount() const { return CountLive(lights_); }

    // The camera's visibility pass and the queries that follow it (each frame while "r_vis" >= 2).
    void BuildViewVisibility();
    void QueryVisible();
    // The shadow casters seen along the sun up to the distance, and the events of entities that asked to be
    // told when they appear or disappear (the render submission, while "r_vis" >= 2).
    void BuildShadowVisibility(float shadowDistance);
    void DispatchVisibilityEvents();
    // Whether the renderables entry was found visible by the last view query.
    bool IsEntryVisible(uint16_t entry) const;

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

    const COctree& Renderables() const { return renderables_; }
    const COctree& Lights() const { return lights_; }

    // Results of the frame's queries, filled by the visibility passes.
    float viewMatrix[16];
    CBeamTree viewBeamTree;
    OctreeIdList visibleRenderables;
    TBitSet visibleRenderableBits;
    PortalPolygon viewPolygon;
    TBitSet eventsRequested;
    TBitSet becameVisible;
    TBitSet becameHidden;
    OctreeIdList visibleLights;
    TBitSet visibleLightBits;
    float shadowMatrix[16];
    OctreeIdList shadowCasters;
    TBitSet shadowCasterBits;
    uint8_t resultsFresh = 0;

private:
    static uint32_t CountLive(const COctree& octree);

    COctree renderables_;
    COctree lights_;
};
