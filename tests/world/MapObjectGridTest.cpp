// The map-object grid: sizing, cells of points, filing by bounds, moves, the updateable objects' intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/behaviours/NPCMoveBehavior.h"
#include "world/entities/EntityMapObject.h"

namespace MapObjectGridTestLocal {

// A box of half-size `half` around a position the test sets.
class Box : public CUpdateableEntityMapObject {
public:
    Box(Vec3 p, float h, bool moves = false) : position(p), half(h), updateable(moves) {}
    CUpdateableEntityMapObject* AsUpdateable() override { return updateable ? this : nullptr; }
    Vec3 GetPosition() const override {
        ++reads;
        return position;
    }
    CEntity* GetEntity() const override { return nullptr; }
    void GetBounds(Vec3& min, Vec3& max) const override {
        if (empty) {
            min = Vec3{3.4e38f, 3.4e38f, 3.4e38f};
            max = Vec3{-3.4e38f, -3.4e38f, -3.4e38f};
            return;
        }
        min = Vec3{position.x - half, position.y - half, position.z - half};
        max = Vec3{position.x + half, position.y + half, position.z + half};
    }
    Vec3 position;
    float half;
    bool updateable;
    bool empty = false;
    mutable int reads = 0;
};

// Grid over x and y from 0 to 100: 8 x 8 cells.
class MapObjectGridTest : public ::testing::Test {
protected:
    void SetUp() override { grid.Init(Vec3{0, 0, 0}, Vec3{100, 100, 10}); }
    bool Listed(const CEntityMapObject* o, int x, int y) const {
        for (const CEntityMapObject* listed : grid.GetCellList(x, y))
            if (listed == o) return true;
        return false;
    }
    // The cells that list the object, as x + 8 y.
    std::vector<int> CellsOf(const CEntityMapObject* o) const {
        std::vector<int> out;
        for (int y = 0; y < grid.cellCountY; ++y)
            for (int x = 0; x < grid.cellCountX; ++x)
                if (Listed(o, x, y)) out.push_back(x + 8 * y);
        return out;
    }
    CEntityMapObjectGrid grid;
};

}  // namespace MapObjectGridTestLocal
using namespace MapObjectGridTestLocal;

TEST_F(MapObjectGridTest, SizingAndCellsOfPoints) {
    EXPECT_EQ(grid.cellCountX, 8);  // ceil(100 / 16) + 1
    EXPECT_EQ(grid.cellCountY, 8);
    EXPECT_EQ(grid.GetCellCount(), 64);
    EXPECT_EQ(grid.cellSizeX, 16.0f);
    struct Case {
        float x, y;
        int cx, cy;
    } cases[] = {{-50, -1, 0, 0}, {0, 0, 0, 0}, {15.9f, 16.0f, 0, 1}, {99, 500, 6, 7}, {1e9f, NAN, 7, 0}};
    for (const Case& c : cases) {
        int32_t cx = -1, cy = -1;
        EXPECT_TRUE(grid.GetCell(c.x, c.y, cx, cy));
        EXPECT_EQ(cx, c.cx) << c.x;
        EXPECT_EQ(cy, c.cy) << c.y;
    }
}

TEST_F(MapObjectGridTest, AnUnsizedGridFilesNothing) {
    CEntityMapObjectGrid unsized;
    Box box({5, 5, 0}, 1, true);
    int32_t cx = 9, cy = 9;
    EXPECT_FALSE(unsized.GetCell(5, 5, cx, cy));
    EXPECT_EQ(cx, 0);
    unsized.AddObject(&box);  // no cells to divide into
    EXPECT_EQ(unsized.GetCellList(0, 0).Count(), 0u);
    box.position = {40, 40, 0};
    unsized.UpdateObject(&box);
    EXPECT_EQ(box.registeredPosition.x, 40.0f);
    unsized.RemoveObject(&box);
    EXPECT_FALSE(unsized.Contains(&box));

    // An empty navigation box leaves a grid unsized; so does Clear.
    unsized.Init(Vec3{1, 1, 1}, Vec3{-1, -1, -1});
    EXPECT_FALSE(unsized.IsSized());
    grid.Clear();
    EXPECT_FALSE(grid.IsSized());
    EXPECT_EQ(grid.GetCellCount(), 0);
    EXPECT_EQ(grid.cellSizeX, 0.0f);
}

TEST_F(MapObjectGridTest, ObjectsAreListedInEveryCellOfTheirBoundsAndMoveAtTheBorder) {
    Box box({16, 8, 0}, 1);  // x 15..17 spans cells 0 and 1
    grid.AddObject(&box);
    EXPECT_EQ(CellsOf(&box), (std::vector<int>{0, 1}));
    EXPECT_TRUE(grid.GetUpdateableObjects().IsEmpty());

    // Within its cells: only the stored position and bounds change.
    box.position = {16.5f, 9, 0};
    grid.UpdateObject(&box);
    EXPECT_EQ(box.registeredPosition.y, 9.0f);
    EXPECT_EQ(box.boundsMax.x, 17.5f);
    EXPECT_EQ(CellsOf(&box), (std::vector<int>{0, 1}));

    // Across a border: leaves cell 0, joins 2, stays listed once in 1.
    box.position = {32, 9, 0};
    grid.UpdateObject(&box);
    EXPECT_EQ(CellsOf(&box), (std::vector<int>{1, 2}));
    EXPECT_EQ(grid.GetCellList(1, 0).Count(), 1u);

    // Removal keeps the order of the others.
    Box a({20, 2, 0}, 0.5f), b({21, 2, 0}, 0.5f);
    grid.AddObject(&a);
    grid.AddObject(&b);
    grid.RemoveObject(&box);
    const auto& cell = grid.GetCellList(1, 0);
    ASSERT_EQ(cell.Count(), 2u);
    EXPECT_EQ(cell[0], &a);
    EXPECT_EQ(cell[1], &b);
    EXPECT_EQ(grid.GetObjectCount(), 2);
    grid.AddObject(&a);  // again: re-filed, still listed once
    EXPECT_EQ(grid.GetCellList(1, 0).Count(), 2u);
    grid.RemoveObject(&a);
    EXPECT_FALSE(grid.Contains(&a));
}

TEST_F(MapObjectGridTest, AnObjectWithoutBoundsIsListedNowhereUntilItHasSome) {
    Box shapeless({40, 40, 0}, 1);
    shapeless.empty = true;  // the empty box: min above max
    grid.AddObject(&shapeless);
    EXPECT_TRUE(CellsOf(&shapeless).empty());
    shapeless.empty = false;
    shapeless.position = {41, 40, 0};
    grid.UpdateObject(&shapeless);
    EXPECT_EQ(CellsOf(&shapeless), (std::vector<int>{2 + 8 * 2}));
    grid.RemoveObject(&shapeless);
    EXPECT_EQ(grid.GetObjectCount(), 0);
}

TEST_F(MapObjectGridTest, UpdateableObjectsAreReexaminedAtTheirInterval) {
    Box mover({8, 8, 0}, 1, true);
    mover.checkInterval = 0.5f;
    grid.AddObject(&mover);
    ASSERT_EQ(grid.GetUpdateableObjects().Count(), 1u);
    const int afterAdd = mover.reads;
    // Sixty frames of one game second: at most twice.
    for (int frame = 1; frame <= 60; ++frame) grid.UpdateObjects(10.0f + frame / 60.0f);
    EXPECT_LE(mover.reads - afterAdd, 2);
    EXPECT_GE(mover.reads - afterAdd, 1);

    mover.position = {60, 60, 0};
    grid.UpdateObjects(20.0f);
    EXPECT_EQ(CellsOf(&mover), (std::vector<int>{3 + 8 * 3}));
    grid.RemoveObject(&mover);
    EXPECT_TRUE(grid.GetUpdateableObjects().IsEmpty());
    EXPECT_FALSE(grid.Contains(&mover));
}

TEST_F(MapObjectGridTest, ARecordedRangeIsClampedAfterTheGridShrinks) {
    Box far({95, 95, 0}, 1);
    grid.AddObject(&far);
    EXPECT_EQ(far.cellRange.maxX, 6);
    grid.Init(Vec3{0, 0, 0}, Vec3{20, 20, 0});  // 3 x 3: the stored range points past the cells
    EXPECT_EQ(grid.GetCellCount(), 9);
    far.position = {1, 1, 0};
    grid.UpdateObject(&far);
    EXPECT_TRUE(Listed(&far, 0, 0));
    grid.RemoveObject(&far);
    EXPECT_FALSE(grid.Contains(&far));
    grid.Clear();
    grid.RemoveObject(&far);  // no cells left: nothing to touch
}

// The NPCs' debris walk over the world's grid: the cells that cover the box, each object once, and only loose
// static meshes push.
TEST(MapObjectGridDebris, TheWalkVisitsEachObjectOnceAndOnlyMeshesPush) {
    ASSERT_NE(g_npcMoveHooks.forEachMapObject, nullptr);
    CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    grid.Init(Vec3{0, 0, 0}, Vec3{100, 100, 10});
    Box across({16, 16, 0}, 2);  // four cells
    Box far({90, 90, 0}, 1);
    grid.AddObject(&across);
    grid.AddObject(&far);
    std::vector<SDebrisObject> seen;
    g_npcMoveHooks.forEachMapObject(
        Vec3{10, 10, -3}, Vec3{22, 22, 3},
        [](void* context, const SDebrisObject& o) { static_cast<std::vector<SDebrisObject>*>(context)->push_back(o); },
        &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].boundsMin.x, 14.0f);
    EXPECT_EQ(seen[0].boundsMax.y, 18.0f);
    EXPECT_FALSE(seen[0].pushes);
    grid.RemoveObject(&across);
    grid.RemoveObject(&far);
    grid.Clear();
    seen.clear();
    g_npcMoveHooks.forEachMapObject(
        Vec3{10, 10, -3}, Vec3{22, 22, 3},
        [](void* context, const SDebrisObject& o) { static_cast<std::vector<SDebrisObject>*>(context)->push_back(o); },
        &seen);
    EXPECT_TRUE(seen.empty()) << "an unsized grid lists nothing";
}
