// CEntityOccluder: the script's handle for placing occluders - named sets of convex polygons that hide what
// lies behind them.
#pragma once

// A script builds polygons (AddConvex, AddVertex; corners in world coordinates, at most 16 per polygon),
// then registers them under a name with Rebuild, which rebuilds the world's occluder tree. Clear releases
// the registered slots and empties the polygon list, so the next Rebuild reuses the slots; the tree is
// rebuilt only by a Rebuild. The entity draws nothing and its transform does not move its polygons. Every
// face registered under one name switches with SetActive, whichever occluder registered it. The methods carry
// their script names. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "render/scene/PortalPolygon.h"
#include "world/entities/Entity.h"

class CEntityOccluder : public CEntity {
public:
    CEntityOccluder();
    // Frees the polygons; registered slots stay in the scene until reused or cleared with the level.
    ~CEntityOccluder() override;

    // A new occluder, added to the world.
    static CEntityOccluder* CreateOccluder();
    // Appends an empty polygon; its index.
    int32_t AddConvex();
    // Appends a corner to the polygon; the corner's index. -1, with a script error report, for a polygon
    // that does not exist or already holds 16 corners. The flag argument has no effect.
    int32_t AddVertex(int32_t convex, float x, float y, float z, int32_t flag);
    // Empties the polygon (corners and edge flags); an index that names none is ignored. Always true.
    bool ClearConvex(int32_t convex);
    // Registers every polygon under the name (empty for null) and rebuilds the occluder tree. Slots of an
    // earlier Rebuild stay registered.
    void Rebuild(const char* name);
    // Releases the slots registered since the last Clear and empties the polygon list; no tree rebuild.
    void Clear();
    // Switches every face registered under the occluder's name.
    void SetActive(bool active);

    // The script form of AddVertex, without the flag (world/script/ScriptEntityKinds.cpp).
    int32_t ScriptAddVertex(int32_t convex, float x, float y, float z);

    const String& GetName() const { return m_name; }
    uint32_t GetConvexCount() const { return m_convexes.Count(); }
    const PortalPolygon& GetConvex(uint32_t index) const { return m_convexes[index]; }
    uint32_t GetSlotCount() const { return m_slots.Count(); }
    int32_t GetSlot(uint32_t index) const { return m_slots[index]; }

private:
    String m_name;
    TDynArray<PortalPolygon, TaggedAllocator<MEMTAG_ENTITY>> m_convexes;
    TDynArray<int32_t, TaggedAllocator<MEMTAG_ENTITY>> m_slots;
};
