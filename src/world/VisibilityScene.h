// CVisibilityScene: the world's octrees of renderables and lights and what they are asked each frame.
#pragma once

// Renderable entities keep one entry per render part in the renderables octree, lights one entry in the
// lights octree; an entry id is 16 bits (0xffff = none). The world owns one scene. Main thread only.
//
// The octrees come with the scene's octree; until then the entries live in a plain table without cells,
// so the protocol of adding, moving and removing entries already holds.

#include <cstdint>

#include "core/DynArray.h"
#include "world/Entity.h"

class CVisibilityScene {
public:
    // One octree entry: owner entity, render part, box, and whether it skips culling.
    struct SEntry {
        CEntity* owner = nullptr;
        uint16_t part = 0;
        uint8_t alwaysVisible = 0;
        uint8_t used = 0;
        SEntityBox box{};
    };
    using EntryIds = TDynArray<uint16_t, TaggedAllocator<MEMTAG_VIS>>;

    // Lights octree: a new entry (part 0, never always-visible); its id.
    uint16_t AddLight(CEntity* light, const SEntityBox& box);
    void UpdateLight(uint16_t entry, const SEntityBox& box);
    void RemoveLight(uint16_t entry);
    // Entries of the lights octree whose box meets the box.
    void QueryLights(const SEntityBox& box, EntryIds& out) const;
    // Renderables octree: a new entry; its id.
    uint16_t AddRenderable(CEntity* owner, uint16_t part, bool alwaysVisible, const SEntityBox& box);
    void UpdateRenderable(uint16_t entry, const SEntityBox& box);
    void RemoveRenderable(uint16_t entry);
    void QueryRenderables(const SEntityBox& box, EntryIds& out) const;
    // The camera's visibility pass and the queries that follow it (each frame while "r_vis" >= 2).
    void BuildViewVisibility();
    void QueryVisible();
    // Both octrees fold cells that hold too few entries into their parents.
    void MergeSparseCells();
    // The owner and part of a renderables entry; false for an id that names none.
    bool GetRenderableEntry(uint16_t entry, CEntity*& owner, uint16_t& part) const;
    // The light of a lights entry, null for an id that names none.
    CEntity* GetLightEntry(uint16_t entry) const;
    // Number of live entries (tests and statistics).
    uint32_t GetRenderableCount() const { return CountUsed(renderables_); }
    uint32_t GetLightCount() const { return CountUsed(lights_); }
    const SEntry* FindRenderable(uint16_t entry) const;

private:
    using Entries = TDynArray<SEntry, TaggedAllocator<MEMTAG_VIS>>;
    static uint16_t Add(Entries& entries, EntryIds& freeIds, CEntity* owner, uint16_t part, bool alwaysVisible,
                        const SEntityBox& box);
    static void Remove(Entries& entries, EntryIds& freeIds, uint16_t entry);
    static void Query(const Entries& entries, const SEntityBox& box, EntryIds& out);
    static uint32_t CountUsed(const Entries& entries);

    Entries renderables_;
    EntryIds freeRenderables_;
    Entries lights_;
    EntryIds freeLights_;
};
