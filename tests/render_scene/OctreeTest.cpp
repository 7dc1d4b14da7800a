// COctree: splitting, merging, moves, always-visible entries, box queries and the id guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "console/Console.h"
#include "render/scene/BeamTree.h"
#include "render/scene/BitSet.h"
#include "render/scene/Octree.h"

namespace OctreeTestLocal {

BoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1) { return {{x0, y0, z0}, {x1, y1, z1}}; }
// A small cube around a point.
BoundingBox Around(float x, float y, float z, float r = 1.0f) { return Box(x - r, y - r, z - r, x + r, y + r, z + r); }
void* Owner(uintptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<uint16_t> ListOf(const COctree& tree, uint16_t cell) {
    std::vector<uint16_t> ids;
    for (uint16_t id = tree.cells[cell].firstEntry; id != kOctreeNone; id = tree.nextInCell[id]) {
        ids.push_back(id);
    }
    return ids;
}

std::set<uint16_t> Query(const COctree& tree, const BoundingBox& q) {
    OctreeIdList out;
    tree.QueryBox(0, tree.rootBounds, q, out);
    std::set<uint16_t> ids(out.begin(), out.end());
    EXPECT_EQ(ids.size(), out.Count()) << "an id is returned once";
    return ids;
}

bool ConsoleSaid(const char* text) {
    for (int back = 0; back < 4; ++back) {
        const CConsole::CLine* line = g_console.GetLine(back);
        if (line && line->text && std::strstr(line->text, text)) {
            return true;
        }
    }
    return false;
}

// The cell of child octant (-x, -y, -z) of the root: its box is (-1024, -1024, -256) .. (0, 0, 0).
constexpr uint16_t kLowCorner = 1;

class Octree : public ::testing::Test {
protected:
    void SetUp() override { tree.Init(12); }
    // n small entries in the root's low-corner octant, spread along x and y.
    std::vector<uint16_t> AddInLowCorner(int n, uintptr_t firstOwner = 1) {
        std::vector<uint16_t> ids;
        for (int i = 0; i < n; ++i) {
            ids.push_back(tree.Add(Owner(firstOwner + i), 0, false, Around(-900.0f + 60.0f * i, -500.0f, -100.0f)));
        }
        return ids;
    }
    // n small entries, entry i in root octant i mod 8 (so no octant ever holds 13 and splits in turn).
    std::vector<uint16_t> AddSpread(int n, uintptr_t firstOwner = 1) {
        std::vector<uint16_t> ids;
        for (int i = 0; i < n; ++i) {
            const int k = i % 8;
            const float x = (k & 1) ? 300.0f : -700.0f;
            const float y = (k & 2) ? 300.0f : -700.0f;
            const float z = (k & 4) ? 100.0f : -200.0f;
            ids.push_back(tree.Add(Owner(firstOwner + i), 0, false, Around(x + 40.0f * (i / 8), y, z)));
        }
        return ids;
    }
    COctree tree;
};

TEST_F(Octree, InitSetsTheRootAndTheLevelTables) {
    EXPECT_EQ(tree.cells.Count(), 1u);
    EXPECT_EQ(tree.maximumDepth, 12);
    EXPECT_EQ(tree.mergeLimit, 8);
    EXPECT_EQ(tree.splitLimit, 12);
    EXPECT_EQ(tree.rootBounds.min.x, -1024.0f);
    EXPECT_EQ(tree.rootBounds.max.y, 1024.0f);
    EXPECT_EQ(tree.rootBounds.min.z, -256.0f);
    EXPECT_EQ(tree.rootBounds.max.z, 256.0f);
    EXPECT_EQ(tree.levelHalfSize[0].x, 1024.0f);
    EXPECT_EQ(tree.levelHalfSize[0].z, 256.0f);
    EXPECT_EQ(tree.levelReciprocal[0].z, 1.0f / 256.0f);
    EXPECT_EQ(tree.levelHalfSize[3].y, 128.0f);
    // A fresh entry record is empty until Add fills it.
    const OctreeEntry fresh;
    EXPECT_EQ(fresh.bounds.min.x, 3.4028235e38f);
    EXPECT_EQ(fresh.bounds.max.z, -3.4028235e38f);
}

TEST_F(Octree, TheThirteenthEntrySplitsALeafAndTheTwelfthDoesNot) {
    // One entry straddles the root's middle and must stay in the root after the split.
    const uint16_t straddler = tree.Add(Owner(100), 0, false, Box(-10, -10, -10, 10, 10, 10));
    AddInLowCorner(11);
    EXPECT_EQ(tree.cells.Count(), 1u);
    EXPECT_EQ(tree.cells[0].entryCount, 12);
    const uint16_t last = tree.Add(Owner(50), 0, false, Around(500.0f, 500.0f, 100.0f));
    ASSERT_EQ(tree.cells.Count(), 9u);
    EXPECT_EQ(tree.cells[0].firstChild, 1);
    for (uint16_t c = 1; c < 9; ++c) {
        EXPECT_EQ(tree.cells[c].parent, 0) << c;
    }
    EXPECT_EQ(ListOf(tree, 0), (std::vector<uint16_t>{straddler}));
    EXPECT_EQ(tree.cells[kLowCorner].entryCount, 11);
    // Octant (+x, +y, +z) is child 7.
    EXPECT_EQ(tree.cellOfEntry[last], 8);
}

TEST_F(Octree, ALeafAtTheMaximumDepthKeepsAnyNumberOfEntries) {
    COctree flat;
    flat.Init(0);
    for (int i = 0; i < 40; ++i) {
        flat.Add(Owner(1 + i), 0, false, Around(float(i), 0, 0));
    }
    EXPECT_EQ(flat.cells.Count(), 1u);
    EXPECT_EQ(flat.cells[0].entryCount, 40);

    // Depth 1: the root splits, its children never do.
    COctree shallow;
    shallow.Init(1);
    for (int i = 0; i < 40; ++i) {
        shallow.Add(Owner(1 + i), 0, false, Around(-900.0f + float(i), -500, -100));
    }
    EXPECT_EQ(shallow.cells.Count(), 9u);
    EXPECT_EQ(shallow.cells[kLowCorner].entryCount, 40);
}

TEST_F(Octree, ChildrenFoldBackAtSevenEntriesNotEight) {
    const std::vector<uint16_t> ids = AddSpread(13);
    ASSERT_EQ(tree.cells.Count(), 9u);
    for (int i = 0; i < 5; ++i) {
        tree.Remove(ids[i]);
    }
    tree.MergeSparseCells(0);
    EXPECT_EQ(tree.cells[0].firstChild, 1) << "8 entries keep the children";
    tree.Remove(ids[5]);
    tree.MergeSparseCells(0);
    EXPECT_EQ(tree.cells[0].firstChild, kOctreeNone);
    EXPECT_EQ(tree.cells[0].entryCount, 7);
    EXPECT_EQ(tree.freeCells.Count(), 8u);
    for (int i = 6; i < 13; ++i) {
        EXPECT_EQ(tree.cellOfEntry[ids[i]], 0) << i;
    }
    for (uint16_t c = 1; c < 9; ++c) {
        EXPECT_EQ(tree.cells[c].parent, kOctreeNone) << c;
        EXPECT_EQ(tree.cells[c].entryCount, 0) << c;
    }
}

TEST_F(Octree, TheCellsOfAMergeAreReusedInAscendingOrder) {
    // All 13 entries lie in the low corner's own low corner, so the root's split (cells 1..8) goes on in the
    // low corner (9..16) and in its child 9 (17..24), whose children finally separate them.
    std::vector<uint16_t> ids;
    for (int i = 0; i < 13; ++i) {
        ids.push_back(tree.Add(Owner(1 + i), 0, false, Around(-1000.0f + 30.0f * i, -1000.0f, -250.0f, 0.5f)));
    }
    ASSERT_EQ(tree.cells.Count(), 25u);
    ASSERT_EQ(tree.cells[kLowCorner].firstChild, 9);
    ASSERT_EQ(tree.cells[9].firstChild, 17);
    for (int i = 0; i < 6; ++i) {
        tree.Remove(ids[i]);
    }
    // Merged from the bottom up: every block goes back, the root's last.
    tree.MergeSparseCells(0);
    ASSERT_EQ(tree.cells[0].firstChild, kOctreeNone);
    ASSERT_EQ(tree.cells[0].entryCount, 7);
    ASSERT_EQ(tree.freeCells.Count(), 24u);
    for (int i = 0; i < 6; ++i) {
        tree.Add(Owner(200 + i), 0, false, Around(600.0f + 30.0f * i, 600.0f, 100.0f));
    }
    ASSERT_EQ(tree.cells[0].firstChild, 1);
    for (uint16_t c = 1; c < 9; ++c) {
        EXPECT_EQ(tree.cells[c].parent, 0) << c;
    }
    EXPECT_EQ(tree.freeCells.Count(), 16u);
    EXPECT_EQ(tree.freeCells[tree.freeCells.Count() - 1], 9) << "the next block pops 9 first";
}

TEST_F(Octree, UpdateKeepsThePlaceWithinTheCellAndTheIdAcrossCells) {
    const std::vector<uint16_t> ids = AddSpread(13);
    // Entries 0 and 8 share the low corner, 8 behind 0 (the split pushed the root's list down from its head).
    const uint16_t moved = ids[8];
    const std::vector<uint16_t> before = ListOf(tree, kLowCorner);
    ASSERT_EQ(before, (std::vector<uint16_t>{ids[0], ids[8]}));
    tree.Update(moved, Around(-880.0f, -510.0f, -90.0f));
    EXPECT_EQ(ListOf(tree, kLowCorner), before);
    EXPECT_EQ(tree.entries[moved].bounds.min.x, -881.0f);

    tree.Update(moved, Around(700.0f, 700.0f, 100.0f));
    EXPECT_EQ(tree.cellOfEntry[moved], 8);
    EXPECT_EQ(tree.entries[moved].owner, Owner(9));
    EXPECT_EQ(tree.cells[kLowCorner].entryCount, 1);
    EXPECT_EQ(Query(tree, Around(700.0f, 700.0f, 100.0f)), (std::set<uint16_t>{moved}));
}

TEST_F(Octree, AlwaysVisibleEntriesAreReturnedByNoQueryAndStaySo) {
    const uint16_t shown = tree.Add(Owner(9), 2, true, Around(0, 0, 0));
    const uint16_t plain = tree.Add(Owner(8), 0, false, Around(0, 0, 0));
    EXPECT_EQ(tree.cellOfEntry[shown], kOctreeNone);
    EXPECT_EQ(Query(tree, tree.rootBounds), (std::set<uint16_t>{plain}));
    EXPECT_EQ(Query(tree, Around(0, 0, 0, 5)), (std::set<uint16_t>{plain}));
    tree.Update(shown, Around(300, 300, 30));
    EXPECT_EQ(tree.cellOfEntry[shown], kOctreeNone);
    ASSERT_EQ(tree.alwaysVisible.Count(), 1u);
    EXPECT_EQ(tree.alwaysVisible[0], shown);
    EXPECT_EQ(tree.entries[shown].part, 2);
    EXPECT_EQ(tree.entries[shown].bounds.min.x, 299.0f);

    CBeamTree beams;
    const float everything[4] = {0, 0, 0, 1};
    beams.AddNode(everything);
    TBitSet visible;
    OctreeIdList out;
    tree.QueryBeamTree(visible, beams, out, true, false);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), (std::vector<uint16_t>{plain}));
    EXPECT_FALSE(visible.TestBit(shown));
    EXPECT_TRUE(visible.TestBit(plain));

    tree.Remove(shown);
    EXPECT_EQ(tree.alwaysVisible.Count(), 0u);
}

TEST_F(Octree, BoxesOutsideTheRootLiveInBoundaryCells) {
    AddInLowCorner(12);
    const uint16_t high = tree.Add(Owner(77), 0, false, Box(500, 500, 300, 510, 510, 310));
    // Above z 256 in the (+x, +y) quarter: the upper child on every axis.
    EXPECT_EQ(tree.cellOfEntry[high], 8);
    EXPECT_TRUE(Query(tree, Box(500, 500, 300, 510, 510, 310)).empty()) << "a query outside the root finds nothing";
    EXPECT_EQ(Query(tree, Box(400, 400, 200, 600, 600, 400)), (std::set<uint16_t>{high}));
}

TEST_F(Octree, QueriesTakeTouchingEntriesSkipTouchingCellsAndTakeWholeCells) {
    const uint16_t rootEntry = tree.Add(Owner(100), 0, false, Box(-1, -1, -1, 1, 1, 1));
    const std::vector<uint16_t> low = AddInLowCorner(12);
    ASSERT_EQ(tree.cells[0].firstChild, 1);
    // Touching the root's straddling entry by a face returns it.
    EXPECT_EQ(Query(tree, Box(1, -0.5f, -0.5f, 3, 0.5f, 0.5f)), (std::set<uint16_t>{rootEntry}));
    EXPECT_TRUE(Query(tree, Box(1.01f, -0.5f, -0.5f, 3, 0.5f, 0.5f)).empty());
    // A query equal to the low corner's box takes all of it without tests, and nothing of the cells it touches.
    const BoundingBox lowBox = COctree::ChildCellBox(tree.rootBounds, 0);
    std::set<uint16_t> expected(low.begin(), low.end());
    expected.insert(rootEntry);
    const uint16_t neighbour = tree.Add(Owner(101), 0, false, Around(10, -500, -100));
    EXPECT_EQ(tree.cellOfEntry[neighbour], 2);
    EXPECT_EQ(Query(tree, lowBox), expected);
    // A query from the cell's face outward touches it only: none of its entries come back.
    EXPECT_EQ(Query(tree, Box(0, -600, -200, 20, -400, -50)), (std::set<uint16_t>{neighbour}));
    // Entries of a wholly covered cell come back untested: the query below misses every one of them.
    OctreeIdList out;
    tree.QueryBox(kLowCorner, lowBox, Box(-2000, -2000, -2000, 2000, 2000, 2000), out);
    EXPECT_EQ(out.Count(), 12u);
}

TEST_F(Octree, TheBeamQueryOfAnEmptyTreeReturnsNothingAndAClearedSet) {
    AddInLowCorner(20);
    CBeamTree empty;
    TBitSet visible;
    visible.Resize(3);
    visible.SetBit(1);
    OctreeIdList out;
    out.Add(7);
    tree.QueryBeamTree(visible, empty, out, true, false);
    EXPECT_EQ(out.Count(), 1u) << "the list is left as the caller prepared it";
    EXPECT_EQ(visible.BitCount(), 20u);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_FALSE(visible.TestBit(i)) << i;
    }
}

TEST_F(Octree, RemovingAFreeIdIsIgnoredSoNoTwoOwnersShareAnId) {
    const uint16_t a = tree.Add(Owner(1), 0, false, Around(0, 0, 0));
    tree.Remove(a);
    tree.Remove(a);
    tree.Remove(kOctreeNone);
    tree.Remove(500);
    EXPECT_EQ(tree.freeIds.Count(), 1u);
    const uint16_t b = tree.Add(Owner(2), 0, false, Around(0, 0, 0));
    const uint16_t c = tree.Add(Owner(3), 0, false, Around(0, 0, 0));
    EXPECT_EQ(b, a);
    EXPECT_NE(c, b);
    // Moving a free id does nothing either.
    tree.Remove(c);
    tree.Update(c, Around(5, 5, 5));
    EXPECT_FALSE(tree.IsLive(c));
    EXPECT_EQ(tree.cells[0].entryCount, 1);
    // An always-visible entry whose owner is null is still live.
    const uint16_t anonymous = tree.Add(nullptr, 0, true, Around(0, 0, 0));
    EXPECT_TRUE(tree.IsLive(anonymous));
    tree.Remove(anonymous);
    EXPECT_FALSE(tree.IsLive(anonymous));
}

TEST_F(Octree, AddRefusesBeyondTheLastIdWithOneConsoleLine) {
    COctree flat;
    flat.Init(0);
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        ASSERT_EQ(flat.Add(Owner(1), 0, true, Around(0, 0, 0)), uint16_t(i));
    }
    EXPECT_EQ(flat.Add(Owner(2), 0, true, Around(0, 0, 0)), kOctreeNone);
    EXPECT_TRUE(ConsoleSaid("Octree is full"));
    EXPECT_EQ(flat.entries.Count(), 0xFFFFu);
    flat.Remove(kOctreeNone);
    flat.Update(kOctreeNone, Around(1, 1, 1));
    flat.Remove(10);
    EXPECT_EQ(flat.Add(Owner(3), 0, false, Around(0, 0, 0)), 10);
}

TEST_F(Octree, CrowdedCellsStayUnsplitOnceEveryCellIsTaken) {
    // Clusters of 13 points shrinking toward distinct spots each build a chain of splits 16 levels deep.
    COctree deep;
    deep.Init(16);
    uintptr_t owner = 1;
    int clusters = 0;
    while (deep.cells.Count() + 8 <= 0xFFFF && clusters < 4000) {
        const float cx = -1000.0f + 13.0f * float(clusters % 150);
        const float cy = -1000.0f + 13.0f * float(clusters / 150);
        for (int i = 0; i < 14 + 16; ++i) {
            const float d = 0.001f * float(i % 14);
            deep.Add(Owner(owner++), 0, false, Box(cx + d, cy + d, -255.0f, cx + d, cy + d, -255.0f));
        }
        ++clusters;
    }
    ASSERT_LT(clusters, 4000);
    const uint32_t cells = deep.cells.Count();
    EXPECT_LE(cells, 0xFFFFu);
    // More crowding: entries are still accepted and found, no cell is made.
    const BoundingBox spot = Box(900, 900, 200, 900, 900, 200);
    std::set<uint16_t> added;
    for (int i = 0; i < 30; ++i) {
        const uint16_t id = deep.Add(Owner(owner++), 0, false, spot);
        ASSERT_NE(id, kOctreeNone);
        added.insert(id);
    }
    EXPECT_EQ(deep.cells.Count(), cells);
    EXPECT_TRUE(ConsoleSaid("Octree is full"));
    OctreeIdList out;
    deep.QueryBox(0, deep.rootBounds, Box(899, 899, 199, 901, 901, 201), out);
    EXPECT_EQ(std::set<uint16_t>(out.begin(), out.end()), added);
}

}  // namespace OctreeTestLocal
