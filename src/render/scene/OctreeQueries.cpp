// COctree queries: boxes overlapping a box, and entries left visible by a beam tree.
#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/Octree.h"

// Walks the octree from a given cell downwards and appends entry ids to the caller's list, either
// for a box or for a beam tree. Both walks sort a cell into three cases: wholly accepted, where
// the subtree is gathered without further tests; wholly rejected; or mixed, where the cell's own
// entries are examined and its eight children visited. The entries of a cell form a chain through
// nextInCell, and the children sit at consecutive indices from firstChild. The list is only
// appended to, never cleared, while the beam walk also sets one bit per accepted entry.
void COctree::QueryBox(uint16_t cell, const BoundingBox& c, const BoundingBox& q, OctreeIdList& out) const {
    if (c.min.x >= q.min.x && c.min.y >= q.min.y && c.min.z >= q.min.z && c.max.x <= q.max.x && c.max.y <= q.max.y &&
        c.max.z <= q.max.z) {
        CollectAll(cell, out);
        return;
    }
    // A cell that only touches the query box holds nothing inside it.
    if (q.min.x >= c.max.x || c.min.x >= q.max.x || q.min.y >= c.max.y || c.min.y >= q.max.y || q.min.z >= c.max.z ||
        c.min.z >= q.max.z) {
        return;
    }
    CollectCellEntries(cell, q, out);
    const uint16_t first = cells[cell].firstChild;
    if (first == kOctreeNone) {
        return;
    }
    for (int k = 0; k < 8; ++k) {
        QueryBox(uint16_t(first + k), ChildCellBox(c, k), q, out);
    }
}

// Relies on the caller having accepted the whole cell box, so the bounds of single entries are not
// read.
void COctree::CollectAll(uint16_t cell, OctreeIdList& out) const {
    for (uint16_t id = cells[cell].firstEntry; id != kOctreeNone; id = nextInCell[id]) {
        out.Add(id);
    }
    const uint16_t first = cells[cell].firstChild;
    if (first == kOctreeNone) {
        return;
    }
    for (int k = 0; k < 8; ++k) {
        CollectAll(uint16_t(first + k), out);
    }
}

void COctree::CollectCellEntries(uint16_t cell, const BoundingBox& q, OctreeIdList& out) const {
    for (uint16_t id = cells[cell].firstEntry; id != kOctreeNone; id = nextInCell[id]) {
        const BoundingBox& b = entries[id].bounds;
        // The strict comparisons keep an entry that just touches the query box: with q.max.x = 10,
        // an entry starting at x = 10 is still added.
        if (q.min.x > b.max.x || b.min.x > q.max.x || q.min.y > b.max.y || b.min.y > q.max.y || q.min.z > b.max.z ||
            b.min.z > q.max.z) {
            continue;
        }
        out.Add(id);
    }
}

void COctree::QueryBeamTree(TBitSet& visible, const CBeamTree& beams, OctreeIdList& out, bool testBoxes,
                            bool faces) const {
    // The bit index is the entry id, so the set must hold entries.Count() bits before the first
    // SetBit. When Resize fails, the walk is skipped and no id is added.
    if (!visible.Resize(entries.Count())) {
        return;
    }
    visible.ClearAll();
    // Without beam nodes nothing counts as visible: the bits are already cleared and the list
    // stays as it came in.
    if (beams.nodes.IsEmpty()) {
        return;
    }
    QueryBeamCell(0, 0, rootBounds, visible, beams, out, testBoxes, faces);
}

void COctree::QueryBeamCell(uint16_t cell, uint32_t startNode, const BoundingBox& cellBox, TBitSet& visible,
                            const CBeamTree& beams, OctreeIdList& out, bool testBoxes, bool faces) const {
    // Preset to the start node, so the children have a node to begin from even if ClassifyBox
    // leaves it unwritten.
    uint32_t straddled = startNode;
    const int side = beams.ClassifyBox(startNode, cellBox, &straddled);
    if (side == CBeamTree::kVisible) {
        CollectAllVisible(cell, visible, out);
        return;
    }
    if (side == CBeamTree::kHidden) {
        return;
    }
    TestCellEntries(cell, visible, beams, out, testBoxes, faces);
    const uint16_t first = cells[cell].firstChild;
    if (first == kOctreeNone) {
        return;
    }
    // A child lies inside its parent, so the planes above the straddled one need no second test.
    for (int k = 0; k < 8; ++k) {
        QueryBeamCell(uint16_t(first + k), straddled, ChildCellBox(cellBox, k), visible, beams, out, testBoxes, faces);
    }
}

void COctree::CollectAllVisible(uint16_t cell, TBitSet& visible, OctreeIdList& out) const {
    for (uint16_t id = cells[cell].firstEntry; id != kOctreeNone; id = nextInCell[id]) {
        out.Add(id);
        visible.SetBit(id);
    }
    const uint16_t first = cells[cell].firstChild;
    if (first == kOctreeNone) {
        return;
    }
    for (int k = 0; k < 8; ++k) {
        CollectAllVisible(uint16_t(first + k), visible, out);
    }
}

void COctree::TestCellEntries(uint16_t cell, TBitSet& visible, const CBeamTree& beams, OctreeIdList& out,
                              bool testBoxes, bool faces) const {
    for (uint16_t id = cells[cell].firstEntry; id != kOctreeNone; id = nextInCell[id]) {
        // Without testBoxes every entry of a straddling cell is accepted on its cell's result
        // alone, which is cheaper but may keep hidden ones.
        if (testBoxes) {
            const BoundingBox& b = entries[id].bounds;
            if (!(faces ? beams.TestBoxFacesVisible(b) : beams.TestBoxVisible(b))) {
                continue;
            }
        }
        out.Add(id);
        visible.SetBit(id);
    }
}
