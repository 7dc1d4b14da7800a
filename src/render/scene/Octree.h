// COctree: the spatial index of everything that is drawn or that lights the scene.
#pragma once

// Axis-aligned boxes live under 16-bit entry ids in a plain (not loose) octree whose root covers x and y from
// -1024 to 1024 and z from -256 to 256. An entry lives in the deepest existing cell that contains its box
// whole; boxes reaching past the root are filed in the boundary cells on that side. A leaf splits when an
// insertion would give it a thirteenth entry (unless it is at the maximum depth); MergeSparseCells folds
// eight leaf children back into their parent when together they hold fewer than eight entries.
//
// Owners keep the id that Add returns and pass it to Update when their box changes (the id never changes)
// and to Remove when they leave. 0xFFFF (kOctreeNone) means "not in the octree": Add returns it when all
// 65535 ids are taken, and Remove and Update ignore it and every free id. Always-visible entries belong to
// no cell and are returned by no query; their owners walk `alwaysVisible` themselves.
//
// The entry arrays are read directly by the visibility code (owner and part of each id a query returns).
// Main thread only; no lock.

#include <cstdint>

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

class CBeamTree;
class TBitSet;

inline constexpr uint16_t kOctreeNone = 0xFFFF;

template <typename T>
using TVisArray = TDynArray<T, TaggedAllocator<MEMTAG_VIS>>;
// The ids a query appends to.
using OctreeIdList = TVisArray<uint16_t>;

struct OctreeCell {
    uint16_t parent = kOctreeNone;      // none for the root and for released cells
    uint16_t firstChild = kOctreeNone;  // none: a leaf; else the first of eight consecutive children
    uint16_t entryCount = 0;
    uint16_t firstEntry = kOctreeNone;  // head of the cell's list through COctree::nextInCell
};

struct OctreeEntry {
    uint16_t part = 0;      // which render part of the owner the box belongs to
    void* owner = nullptr;  // opaque here: the owning entity
    BoundingBox bounds = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                          {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
};

class COctree {
public:
    static constexpr uint16_t kMaxLevels = 16;

    COctree() = default;
    COctree(const COctree&) = delete;
    COctree& operator=(const COctree&) = delete;

    // Sets the limits and the root bounds, empties everything and makes the root cell 0. Depths above 16
    // are taken as 16.
    void Init(uint16_t maximumDepth);
    // A new entry id, or kOctreeNone (with one console line) when every id is taken.
    uint16_t Add(void* owner, uint16_t part, bool alwaysVisible, const BoundingBox& box);
    // Releases the id; a free id or kOctreeNone is ignored.
    void Remove(uint16_t id);
    // Moves the entry to its new box; the id stays the same. A free id or kOctreeNone is ignored.
    void Update(uint16_t id, const BoundingBox& box);
    // Appends the ids of entries that may overlap the query box (touching counts); call with cell 0 and
    // rootBounds. Entries of cells wholly inside the query box are not tested one by one.
    void QueryBox(uint16_t cell, const BoundingBox& cellBox, const BoundingBox& query, OctreeIdList& out) const;
    // Sizes `visible` to the entry count and clears it, then appends to `out` (and marks in `visible`) every
    // entry the beam tree leaves visible. With testBoxes false every entry of a straddling cell passes;
    // else each is tested with TestBoxFacesVisible (faces) or TestBoxVisible.
    void QueryBeamTree(TBitSet& visible, const CBeamTree& beams, OctreeIdList& out, bool testBoxes, bool faces) const;
    // Folds sparse leaf groups below the cell back into their parents (the world tick passes cell 0).
    void MergeSparseCells(uint16_t cell);

    // Child k (4 iz + 2 iy + ix) of a cell box: the lower or upper half along each axis.
    static BoundingBox ChildCellBox(const BoundingBox& cellBox, int child);
    // Draws the box of every cell, depth first from the root (list 13).
    void DrawDebug(uint32_t colour) const;
    // Whether the id names an entry that is in a cell or always visible.
    bool IsLive(uint16_t id) const;

    uint16_t maximumDepth = 0;
    uint16_t mergeLimit = 8;
    uint16_t splitLimit = 12;
    BoundingBox rootBounds = {};
    Vec3 levelHalfSize[kMaxLevels] = {};
    Vec3 levelReciprocal[kMaxLevels] = {};
    TVisArray<OctreeCell> cells;
    TVisArray<uint16_t> freeCells;
    TVisArray<OctreeEntry> entries;
    TVisArray<uint16_t> freeIds;
    TVisArray<uint16_t> nextInCell;
    TVisArray<uint16_t> alwaysVisible;
    TVisArray<uint16_t> cellOfEntry;

private:
    uint16_t AllocCell();
    bool SplitCell(uint16_t cell);
    void InsertIntoCell(uint16_t cell, uint16_t id, uint32_t depth, const BoundingBox& cellBox);
    bool TryInsertIntoChild(uint16_t cell, uint16_t id, uint32_t depth, const BoundingBox& cellBox);
    void RedistributeEntries(uint16_t cell, uint32_t depth, const BoundingBox& cellBox);
    void UnlinkFromCell(uint16_t cell, uint16_t id);
    void LinkIntoCell(uint16_t cell, uint16_t id);
    uint16_t AllocEntryId();
    uint16_t FindTargetCell(const BoundingBox& box) const;
    void CollectAll(uint16_t cell, OctreeIdList& out) const;
    void CollectCellEntries(uint16_t cell, const BoundingBox& query, OctreeIdList& out) const;
    void QueryBeamCell(uint16_t cell, uint32_t startNode, const BoundingBox& cellBox, TBitSet& visible,
                       const CBeamTree& beams, OctreeIdList& out, bool testBoxes, bool faces) const;
    void CollectAllVisible(uint16_t cell, TBitSet& visible, OctreeIdList& out) const;
    void TestCellEntries(uint16_t cell, TBitSet& visible, const CBeamTree& beams, OctreeIdList& out, bool testBoxes,
                         bool faces) const;

    bool m_cellsFullReported = false;
};
