// COctree: cells and entries, insertion with splits, removal, moves and the merge of sparse cells.
#include "render/scene/Octree.h"

#include "console/Console.h"

namespace OctreeLocal {

// Index of the child along one axis: the value truncated toward zero and clamped to 0..1, so boxes outside
// the cell go to the boundary child on that side (and huge or NaN coordinates convert nothing out of range).
inline int ChildIndex(float value) { return value >= 1.0f ? 1 : 0; }

}  // namespace OctreeLocal

// Bit 0 of child picks the upper half in x, bit 1 in y and bit 2 in z. Child 5 of the root
// therefore covers x 0 to 1024, y -1024 to 0 and z 0 to 256.
BoundingBox COctree::ChildCellBox(const BoundingBox& box, int child) {
    const float hx = (box.max.x - box.min.x) * 0.5f;
    const float hy = (box.max.y - box.min.y) * 0.5f;
    const float hz = (box.max.z - box.min.z) * 0.5f;
    const float ix = float(child & 1);
    const float iy = float((child >> 1) & 1);
    const float iz = float((child >> 2) & 1);
    BoundingBox out;
    out.min = {box.min.x + ix * hx, box.min.y + iy * hy, box.min.z + iz * hz};
    out.max = {box.min.x + (ix + 1.0f) * hx, box.min.y + (iy + 1.0f) * hy, box.min.z + (iz + 1.0f) * hz};
    return out;
}

void COctree::Init(uint16_t depth) {
    // The per-level tables hold kMaxLevels entries, so a greater depth would have no sizes to look
    // up.
    maximumDepth = depth > kMaxLevels ? kMaxLevels : depth;
    // The gap between the two limits stops cells from flipping back and forth: a folded cell holds
    // at most 7 entries and needs six more insertions before it splits again.
    mergeLimit = 8;
    splitLimit = 12;
    cells.Clear();
    freeCells.Clear();
    entries.Clear();
    freeIds.Clear();
    nextInCell.Clear();
    alwaysVisible.Clear();
    cellOfEntry.Clear();
    rootBounds.min = {-1024.0f, -1024.0f, -256.0f};
    rootBounds.max = {1024.0f, 1024.0f, 256.0f};
    for (uint32_t i = 0; i < kMaxLevels; ++i) {
        // Entry i is the size of a child of a level i cell: in x, 1024 at level 0 and 512 at level
        // 1. FindTargetCell steps by these sizes and uses the reciprocals to avoid divisions.
        const float scale = 0.5f / float(1u << i);
        Vec3& h = levelHalfSize[i];
        h = {(rootBounds.max.x - rootBounds.min.x) * scale, (rootBounds.max.y - rootBounds.min.y) * scale,
             (rootBounds.max.z - rootBounds.min.z) * scale};
        levelReciprocal[i] = {1.0f / h.x, 1.0f / h.y, 1.0f / h.z};
    }
    m_cellsFullReported = false;
    // With the arrays just emptied this returns cell 0, which the insertion and search code takes
    // as the root.
    AllocCell();
}

// Takes the most recently freed cell, or else extends the array. A reused cell is handed out as it
// is, so it must have been reset before it was pushed.
uint16_t COctree::AllocCell() {
    if (!freeCells.IsEmpty()) {
        const uint16_t cell = freeCells[freeCells.Count() - 1];
        freeCells.Resize(freeCells.Count() - 1);
        return cell;
    }
    // Index 0xFFFF means none, so 0xFFFE is the last cell.
    if (cells.Count() >= kOctreeNone || !cells.Add(OctreeCell())) {
        return kOctreeNone;
    }
    return uint16_t(cells.Count() - 1);
}

bool COctree::SplitCell(uint16_t cell) {
    // Eight pops of the free stack always give eight consecutive cells (merges push them in blocks), so
    // either the stack or the array's tail must have room for a whole block.
    if (freeCells.Count() < 8 && cells.Count() + 8 > kOctreeNone) {
        if (!m_cellsFullReported) {
            m_cellsFullReported = true;
            g_console.Print(nullptr, CConsole::kFailureColour,
                            "Octree is full: %u cells in use, crowded cells stay unsplit\n", cells.Count());
        }
        return false;
    }
    // Only the first index is stored in the parent; the other children are found by adding 1 to 7
    // to it, so the block has to be consecutive.
    const uint16_t first = AllocCell();
    if (first == kOctreeNone) {
        return false;
    }
    cells[first].parent = cell;
    for (uint32_t k = 1; k < 8; ++k) {
        const uint16_t child = AllocCell();
        cells[child].parent = cell;
    }
    cells[cell].firstChild = first;
    return true;
}

// Puts the entry at the head of the cell's list, which makes linking constant time and leaves the
// list in no particular order. The entry must not be in another cell, because its next link is
// overwritten.
void COctree::LinkIntoCell(uint16_t cell, uint16_t id) {
    OctreeCell& c = cells[cell];
    nextInCell[id] = c.firstEntry;
    cellOfEntry[id] = cell;
    ++c.entryCount;
    c.firstEntry = id;
}

// Files the entry in the deepest cell that holds it whole, splitting a crowded leaf on the way. A
// leaf with 12 entries splits when the thirteenth arrives; at the maximum depth, or when no cells
// are left, it just grows past the limit.
void COctree::InsertIntoCell(uint16_t cell, uint16_t id, uint32_t depth, const BoundingBox& cellBox) {
    if (cells[cell].firstChild == kOctreeNone && cells[cell].entryCount + 1u > splitLimit && depth < maximumDepth &&
        SplitCell(cell)) {
        RedistributeEntries(cell, depth, cellBox);
    }
    // The cell is looked up by index again because a split can grow the array and move its cells.
    // An entry that straddles the new children stays here, so inner cells hold entries too.
    if (cells[cell].firstChild != kOctreeNone && TryInsertIntoChild(cell, id, depth, cellBox)) {
        return;
    }
    LinkIntoCell(cell, id);
}

// Passes the entry to the one child that contains its box. On false nothing has been linked, and
// the caller must file the entry in this cell.
bool COctree::TryInsertIntoChild(uint16_t cell, uint16_t id, uint32_t depth, const BoundingBox& cellBox) {
    namespace L = OctreeLocal;
    const BoundingBox& b = entries[id].bounds;
    const Vec3 half = {(cellBox.max.x - cellBox.min.x) * 0.5f, (cellBox.max.y - cellBox.min.y) * 0.5f,
                       (cellBox.max.z - cellBox.min.z) * 0.5f};
    const Vec3 inverse = {1.0f / half.x, 1.0f / half.y, 1.0f / half.z};
    const int x0 = L::ChildIndex((b.min.x - cellBox.min.x) * inverse.x);
    const int x1 = L::ChildIndex((b.max.x - cellBox.min.x) * inverse.x);
    const int y0 = L::ChildIndex((b.min.y - cellBox.min.y) * inverse.y);
    const int y1 = L::ChildIndex((b.max.y - cellBox.min.y) * inverse.y);
    const int z0 = L::ChildIndex((b.min.z - cellBox.min.z) * inverse.z);
    const int z1 = L::ChildIndex((b.max.z - cellBox.min.z) * inverse.z);
    // The product is the number of children the box touches, so only 1 fits: a box across the x
    // middle gives 2 * 1 * 1 = 2. A box that ends exactly on the middle also gets index 1 there
    // and stays in the parent.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1) != 1) {
        return false;
    }
    // The same bit order as ChildCellBox, so that the index and the box passed down describe the
    // same child.
    const int child = 4 * z0 + 2 * y0 + x0;
    InsertIntoCell(uint16_t(cells[cell].firstChild + child), id, depth + 1, ChildCellBox(cellBox, child));
    return true;
}

void COctree::RedistributeEntries(uint16_t cell, uint32_t depth, const BoundingBox& cellBox) {
    uint16_t id = cells[cell].firstEntry;
    while (id != kOctreeNone) {
        // Read first, because unlinking clears the entry's link. Entries put back go to the head,
        // behind the walk, and are not visited twice.
        const uint16_t next = nextInCell[id];
        UnlinkFromCell(cell, id);
        if (!TryInsertIntoChild(cell, id, depth, cellBox)) {
            LinkIntoCell(cell, id);
        }
        id = next;
    }
}

// The list is singly linked, so removing anything but the head searches for its predecessor. An id
// that is not in this cell leaves the list and the count unchanged.
void COctree::UnlinkFromCell(uint16_t cell, uint16_t id) {
    OctreeCell& c = cells[cell];
    if (c.firstEntry == id) {
        c.firstEntry = nextInCell[id];
    } else {
        uint16_t previous = c.firstEntry;
        while (previous != kOctreeNone && nextInCell[previous] != id) {
            previous = nextInCell[previous];
        }
        if (previous == kOctreeNone) {
            return;
        }
        nextInCell[previous] = nextInCell[id];
    }
    nextInCell[id] = kOctreeNone;
    // Having no cell is part of what IsLive checks, so this has to be cleared along with the link.
    cellOfEntry[id] = kOctreeNone;
    --c.entryCount;
}

uint16_t COctree::AllocEntryId() {
    if (!freeIds.IsEmpty()) {
        const uint16_t id = freeIds[freeIds.Count() - 1];
        freeIds.Resize(freeIds.Count() - 1);
        return id;
    }
    // Ids run from 0 to 0xFFFE, since 0xFFFF is the none value.
    if (entries.Count() >= kOctreeNone) {
        return kOctreeNone;
    }
    // The three per-id arrays grow together; a failure leaves them the same length.
    const uint32_t count = entries.Count();
    if (!entries.Add(OctreeEntry())) {
        return kOctreeNone;
    }
    if (!nextInCell.Add(kOctreeNone) || !cellOfEntry.Add(kOctreeNone)) {
        entries.Resize(count);
        nextInCell.Resize(count);
        return kOctreeNone;
    }
    return uint16_t(count);
}

uint16_t COctree::Add(void* owner, uint16_t part, bool visibleAlways, const BoundingBox& box) {
    const uint16_t id = AllocEntryId();
    if (id == kOctreeNone) {
        g_console.Print(nullptr, CConsole::kFailureColour, "Octree is full: no room for another entry\n");
        return kOctreeNone;
    }
    OctreeEntry& entry = entries[id];
    entry.owner = owner;
    entry.part = part;
    entry.bounds = box;
    if (visibleAlways) {
        alwaysVisible.Add(id);
        cellOfEntry[id] = kOctreeNone;
        return id;
    }
    // Starts at the root with depth 0 and the root's bounds; the recursion derives each child's
    // box from its parent's.
    InsertIntoCell(0, id, 0, rootBounds);
    return id;
}

bool COctree::IsLive(uint16_t id) const {
    // Also rejects kOctreeNone, as there are at most 65535 entries.
    if (id >= entries.Count()) {
        return false;
    }
    // A cell or an owner settles it at once. The scan below is needed only for an always-visible
    // entry added with a null owner, which otherwise looks like a free id.
    if (cellOfEntry[id] != kOctreeNone || entries[id].owner) {
        return true;
    }
    for (uint16_t v : alwaysVisible) {
        if (v == id) {
            return true;
        }
    }
    return false;
}

void COctree::Remove(uint16_t id) {
    // A free id is on the free stack already; pushing it again would give it to two owners.
    if (!IsLive(id)) {
        return;
    }
    OctreeEntry& entry = entries[id];
    // Without this the freed id would still pass IsLive through its old owner.
    entry.owner = nullptr;
    entry.part = 0;
    if (cellOfEntry[id] != kOctreeNone) {
        UnlinkFromCell(cellOfEntry[id], id);
    } else {
        alwaysVisible.Remove(id);
    }
    freeIds.Add(id);
}

// If the box still belongs in the same cell, only the bounds change. Otherwise the entry is
// removed and added again, which may split the cell it lands in.
void COctree::Update(uint16_t id, const BoundingBox& box) {
    if (!IsLive(id)) {
        return;
    }
    const uint16_t target = FindTargetCell(box);
    // An always-visible entry has no cell and so never matches; it takes the longer path and is
    // added to the visible list again.
    if (target == cellOfEntry[id]) {
        entries[id].bounds = box;
        return;
    }
    // Copied out first because Remove clears the owner and part.
    void* owner = entries[id].owner;
    const uint16_t part = entries[id].part;
    const bool visibleAlways = cellOfEntry[id] == kOctreeNone;
    // The removal pushes the id and the addition pops it again, so the owner's id stays valid.
    Remove(id);
    Add(owner, part, visibleAlways, box);
}

// Follows the same child choice as TryInsertIntoChild but changes nothing, and tracks only the
// cell's lower corner. The two must agree, or Update would compare against a cell the insertion
// would not pick.
uint16_t COctree::FindTargetCell(const BoundingBox& box) const {
    namespace L = OctreeLocal;
    uint16_t cell = 0;
    uint32_t level = 0;
    Vec3 corner = rootBounds.min;
    // The level bound keeps the lookups inside the per-level tables.
    while (cells[cell].firstChild != kOctreeNone && level < kMaxLevels) {
        const Vec3& r = levelReciprocal[level];
        const int x0 = L::ChildIndex((box.min.x - corner.x) * r.x);
        const int x1 = L::ChildIndex((box.max.x - corner.x) * r.x);
        const int y0 = L::ChildIndex((box.min.y - corner.y) * r.y);
        const int y1 = L::ChildIndex((box.max.y - corner.y) * r.y);
        const int z0 = L::ChildIndex((box.min.z - corner.z) * r.z);
        const int z1 = L::ChildIndex((box.max.z - corner.z) * r.z);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1) != 1) {
            break;
        }
        const Vec3& h = levelHalfSize[level];
        corner = {corner.x + float(x0) * h.x, corner.y + float(y0) * h.y, corner.z + float(z0) * h.z};
        cell = uint16_t(cells[cell].firstChild + 4 * z0 + 2 * y0 + x0);
        ++level;
    }
    return cell;
}

// Works from the bottom up: children are merged first, so a group that has just folded into leaves
// can fold again into this cell in the same pass.
void COctree::MergeSparseCells(uint16_t cell) {
    const uint16_t first = cells[cell].firstChild;
    if (first == kOctreeNone) {
        return;
    }
    for (uint16_t k = 0; k < 8; ++k) {
        MergeSparseCells(uint16_t(first + k));
    }
    // The parent's own entries count too: 2 here and 5 in the children make 7 and fold, while a
    // total of 8 stays split.
    uint32_t total = cells[cell].entryCount;
    for (uint16_t k = 0; k < 8; ++k) {
        // A child that is still split blocks the merge, because its own children would lose their
        // parent.
        if (cells[first + k].firstChild != kOctreeNone) {
            return;
        }
        total += cells[first + k].entryCount;
    }
    if (total >= mergeLimit) {
        return;
    }
    // Pushed from child 7 down, so the next split pops them in ascending order.
    for (int k = 7; k >= 0; --k) {
        const uint16_t child = uint16_t(first + k);
        uint16_t id = cells[child].firstEntry;
        while (id != kOctreeNone) {
            const uint16_t next = nextInCell[id];
            UnlinkFromCell(child, id);
            // Linking also updates the entry's recorded cell, so later updates and removals find
            // it in the parent.
            LinkIntoCell(cell, id);
            id = next;
        }
        // Reset before it goes on the free stack, since AllocCell returns cells without clearing
        // them.
        cells[child] = OctreeCell();
        freeCells.Add(child);
    }
    // Makes the cell a leaf again; its next split takes a new block.
    cells[cell].firstChild = kOctreeNone;
}
