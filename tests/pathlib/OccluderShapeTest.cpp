// Named occluder shapes (.occluder files, the library) and the occluders the manager makes from shapes,
// point lists and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NavFileWriter.h"
#include "core/FileSystem.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"
#include "pathlib/navmesh/OccluderGrid.h"
#include "pathlib/navmesh/OccluderShape.h"

namespace OccluderShapeTestLocal {

using NavTestSupport::Bytes;
using NavTestSupport::PutF32;
using NavTestSupport::PutU16;
using NavTestSupport::PutU32;
using PathLib::CConvexOccluder;
using PathLib::CConvexShape;
using PathLib::COccluder;
using PathLib::CPathfindManager;

using Outline = std::vector<Vec2>;

// Writes shape files as raw bytes into the in-memory file system, loads them by name through the
// grid's shape library or turns them into occluders through the manager, and checks the resulting
// outlines, boxes and ids. The tests share the one nav mesh that the manager hands out, so
// occluders, cached shapes and registered files would carry over between them if the fixture's
// TearDown did not clear them. A piece is stored as a 16-bit vertex count, the x and y pairs, then
// the lower and upper corner of its box.
void PutPiece(Bytes& out, const Outline& outline, float zMin = 0.0f, float zMax = 2.0f) {
    PutU16(out, uint16_t(outline.size()));
    for (const Vec2& v : outline) {
        PutF32(out, v.x);
        PutF32(out, v.y);
    }
    // The x and y bounds are the same for each piece and need not enclose its outline, as with the
    // piece at x 20 to 21. The tests rely only on the z range from here.
    for (float f : {-9.0f, -9.0f, zMin, 9.0f, 9.0f, zMax}) PutF32(out, f);
}

// Version 1 holds one piece right after the version number; version 2 puts a 16-bit piece count in
// between.
Bytes Version1(const Outline& outline) {
    Bytes out;
    PutU32(out, 1);
    PutPiece(out, outline);
    return out;
}

const Outline kSquareCcw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const Outline kSquareCw = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

class OccluderShapeTest : public ::testing::Test {
protected:
    PathLib::COccluderGrid& Grid() { return CPathfindManager::GetNavMesh()->occluderGrid; }
    void Register(const std::string& name, const Bytes& bytes) {
        m_names.push_back(name + ".occluder");
        NavTestSupport::RegisterFile(m_names.back(), bytes);
    }
    COccluder* Find(int32_t id) {
        for (auto& entry : Grid().occluders) {
            if (int32_t(entry.key) == id) return entry.occluder;
        }
        return nullptr;
    }
    // Each pass removes the first entry, because the list shrinks as it goes and an index loop
    // would skip entries. The shapes are cleared with true, since false would leave those marked
    // keep for the next test.
    void TearDown() override {
        while (Grid().occluders.Count() > 0) CPathfindManager::RemoveOccluder(int32_t(Grid().occluders[0].key));
        Grid().ClearShapes(true);
        for (const std::string& name : m_names) g_fileSystem->UnregisterMemoryFile(name.c_str());
    }
    std::vector<std::string> m_names;
};

std::vector<Vec2> OutlineOf(const CConvexShape* piece) {
    return std::vector<Vec2>(piece->outline.begin(), piece->outline.end());
}

// Compares vertex by vertex from index 0, so the same polygon with another starting corner counts
// as different.
bool Same(const std::vector<Vec2>& a, const Outline& b, float tolerance = 1e-5f) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i].x - b[i].x) > tolerance || std::fabs(a[i].y - b[i].y) > tolerance) return false;
    }
    return true;
}

TEST_F(OccluderShapeTest, PiecesAreCleanedAndStoredCounterClockwise) {
    struct Case {
        const char* name;
        Outline given;
        Outline stored;
    };
    // In repeats, (0, 0.0009) lies 0.0009 from the kept corner (0, 0) but about 0.00103 from the
    // dropped (0.0005, 0), and still has to go. In closed, the last vertex nearly meets the first,
    // and it is the last that is dropped.
    const std::vector<Case> cases = {
        {"ccw", kSquareCcw, kSquareCcw},
        {"cw", kSquareCw, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"repeats", {{0, 0}, {0.0005f, 0}, {0, 0.0009f}, {1, 0}, {1, 1}, {0, 1}}, kSquareCcw},
        {"closed", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.0002f, 0}}, kSquareCcw},
    };
    for (const Case& c : cases) {
        Register(c.name, Version1(c.given));
        const CConvexShape* shape = Grid().GetShape(c.name);
        ASSERT_NE(shape, nullptr) << c.name;
        EXPECT_TRUE(Same(OutlineOf(shape), c.stored)) << c.name;
        EXPECT_EQ(shape->next, nullptr);
        EXPECT_EQ(shape->boxMin.z, 0.0f);
        EXPECT_EQ(shape->boxMax.z, 2.0f);
        EXPECT_EQ(Grid().GetShape(c.name), shape) << "the library keeps it";
    }
}

TEST_F(OccluderShapeTest, MalformedFilesAreRejectedWarnedOnceAndReadAgain) {
    Bytes version3 = Version1(kSquareCcw);
    version3[0] = 3;
    Bytes truncated = Version1(kSquareCcw);
    truncated.pop_back();
    Bytes noPieces;
    PutU32(noPieces, 2);
    PutU16(noPieces, 0);
    // In degenerate, the third vertex is about 0.00014 from the first, so cleaning leaves two, too
    // few for a polygon.
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"v3", version3},
        {"degenerate", Version1({{0, 0}, {1, 0}, {0.0001f, 0.0001f}})},
        {"two", Version1({{0, 0}, {1, 0}})},
        {"short", truncated},
        {"none", noPieces},
    };
    NavTestSupport::BoxRecorder boxes;
    for (const auto& [name, bytes] : files) {
        Register(name, bytes);
        EXPECT_EQ(Grid().GetShape(name), nullptr) << name;
        // The second request fails as well but must not warn again, which is why five files give
        // five boxes.
        EXPECT_EQ(Grid().GetShape(name), nullptr) << name;
    }
    ASSERT_EQ(boxes.boxes().size(), files.size()) << "one warning per name";
    EXPECT_NE(boxes.boxes()[0].text.find("v3.occluder"), std::string::npos);
    // Not cached: once the file is mended, the next request reads it.
    g_fileSystem->UnregisterMemoryFile("v3.occluder");
    Register("v3", Version1(kSquareCcw));
    EXPECT_NE(Grid().GetShape("v3"), nullptr);
    // A missing file is quietly absent.
    EXPECT_EQ(Grid().GetShape("missing"), nullptr);
    EXPECT_EQ(CPathfindManager::CreateOccluder("missing", Vec3{0, 0, 0}, false, Vec4{0, 0, 0, 0}, 0), -1);
    EXPECT_EQ(boxes.boxes().size(), files.size());
    // Clearing the library lets a broken shape be reported again.
    Grid().ClearShapes(true);
    EXPECT_EQ(Grid().GetShape("two"), nullptr);
    EXPECT_EQ(boxes.boxes().size(), files.size() + 1);
}

TEST_F(OccluderShapeTest, ClearShapesKeepsMarkedShapesUnlessAll) {
    Register("a", Version1(kSquareCcw));
    Register("b", Version1(kSquareCcw));
    Grid().GetShape("a")->keep = 1;
    Grid().GetShape("b");
    Grid().ClearShapes(false);
    EXPECT_EQ(Grid().shapes.count, 1u);
    // Looks in the library directly: GetShape would read the file again and hide a lost shape.
    EXPECT_NE(Grid().shapes.Find("a"), nullptr);
    Grid().ClearShapes(true);
    EXPECT_EQ(Grid().shapes.count, 0u);
}

TEST_F(OccluderShapeTest, MultiPieceShapeMakesAGroupInPieceOrder) {
    Bytes file;
    PutU32(file, 2);
    PutU16(file, 3);
    for (int i = 0; i < 3; ++i) {
        const float x = float(10 * i);
        PutPiece(file, {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}}, 0.0f, 1.0f + float(i));
    }
    Register("three", file);
    const int32_t id = CPathfindManager::CreateOccluder("three", Vec3{100, 200, 5}, true, Vec4{0, 0, 0, 0}, 6);
    ASSERT_GT(id, 0);
    COccluder* occluder = Find(id);
    ASSERT_NE(occluder, nullptr);
    PathLib::COccludersGroup* group = occluder->AsGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->IsPersistent());
    EXPECT_EQ(group->mask, 6u);
    ASSERT_EQ(group->children.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        CConvexOccluder* child = group->children[i]->AsConvex();
        ASSERT_NE(child, nullptr);
        // With no rotation, the position is simply added: child 2 starts at x 100 + 20 = 120 and
        // its top is at 5 + 3 = 8.
        EXPECT_FLOAT_EQ(child->outline[0].x, 100.0f + 10.0f * float(i));
        EXPECT_FLOAT_EQ(child->boxMax.z, 6.0f + float(i));
        EXPECT_EQ(child->mask, 6u);
    }
    EXPECT_FLOAT_EQ(group->boxMin.x, 100.0f);
    EXPECT_FLOAT_EQ(group->boxMax.x, 121.0f);
    EXPECT_FLOAT_EQ(group->boxMin.z, 5.0f);
    EXPECT_FLOAT_EQ(group->boxMax.z, 8.0f);
    CPathfindManager::RemoveOccluder(id);
    EXPECT_EQ(Find(id), nullptr);
    // Both -1, the result of a failed create, and an id not in use must be ignored.
    CPathfindManager::RemoveOccluder(-1);
    CPathfindManager::RemoveOccluder(id + 100);
}

TEST_F(OccluderShapeTest, OrientationTurnsTheOutline) {
    Register("bar", Version1({{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
    // Quaternions here have the scalar part first; h is the cosine and the sine of 45 degrees,
    // half of the quarter turn.
    const float h = std::sqrt(0.5f);
    struct Case {
        Vec4 q;
        Vec2 farCorner;  // where the local corner (2, 0) lands
        float zMin, zMax;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, {2, 0}, 0.0f, 2.0f},  // zero means no rotation
        {{2, 0, 0, 0}, {2, 0}, 0.0f, 2.0f},  // scaled to unit length
        // A quarter turn about z: theta = 90 degrees, outline turned by -theta.
        {{h, 0, 0, h}, {0, -2}, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        const int32_t id = CPathfindManager::CreateOccluder("bar", Vec3{0, 0, 0}, false, c.q, 0);
        ASSERT_GT(id, 0);
        CConvexOccluder* o = Find(id)->AsConvex();
        ASSERT_NE(o, nullptr);
        EXPECT_FALSE(o->IsPersistent());
        // Corner 1 can be followed by index because a turn about z keeps the vertex order. For the
        // quarter turn, (2, 0) becomes (0, -2).
        EXPECT_NEAR(o->outline[1].x, c.farCorner.x, 1e-5f);
        EXPECT_NEAR(o->outline[1].y, c.farCorner.y, 1e-5f);
        EXPECT_FLOAT_EQ(o->boxMin.z, c.zMin);
        EXPECT_FLOAT_EQ(o->boxMax.z, c.zMax);
    }
    // A half turn about x flips the bar over: its footprint is the hull of the turned corners.
    const int32_t id = CPathfindManager::CreateOccluder("bar", Vec3{0, 0, 10}, false, Vec4{0, 1, 0, 0}, 0);
    ASSERT_GT(id, 0);
    CConvexOccluder* o = Find(id)->AsConvex();
    ASSERT_NE(o, nullptr);
    // The half turn maps y to -y and z to -z. Top and bottom corners land on the same four points,
    // so the hull has 4 vertices; z 0 to 2 becomes -2 to 0 and, raised by 10, 8 to 10.
    EXPECT_EQ(o->outline.Count(), 4u);
    EXPECT_NEAR(o->boxMin.y, -1.0f, 1e-5f);
    EXPECT_NEAR(o->boxMax.y, 0.0f, 1e-5f);
    EXPECT_NEAR(o->boxMin.z, 8.0f, 1e-5f);
    EXPECT_NEAR(o->boxMax.z, 10.0f, 1e-5f);
    EXPECT_FALSE(o->IsPointFree(Vec3{1.0f, -0.5f, 9.0f}));
    // The quarter turn about z with a slight tilt takes the hull path and must land where the pure turn does.
    const int32_t tilted = CPathfindManager::CreateOccluder("bar", Vec3{0, 0, 0}, false, Vec4{h, 1e-3f, 0, h}, 0);
    ASSERT_GT(tilted, 0);
    o = Find(tilted)->AsConvex();
    ASSERT_NE(o, nullptr);
    // The pure turn maps (x, y) to (y, -x), giving x 0 to 1 and y -2 to 0. The tilt moves the
    // bar's top, 2 up, sideways by only about 0.003, well inside the 0.02 allowed.
    EXPECT_NEAR(o->boxMin.x, 0.0f, 0.02f);
    EXPECT_NEAR(o->boxMax.x, 1.0f, 0.02f);
    EXPECT_NEAR(o->boxMin.y, -2.0f, 0.02f);
    EXPECT_NEAR(o->boxMax.y, 0.0f, 0.02f);
}

TEST_F(OccluderShapeTest, PointsAreOrderedCounterClockwiseAndBoxesKeepCornerOrder) {
    const Vec2 clockwise[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const int32_t a = CPathfindManager::CreateOccluderFromPoints(clockwise, 4, 1.0f, 3.0f, true, 1);
    CConvexOccluder* o = Find(a)->AsConvex();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(Same(std::vector<Vec2>(o->outline.begin(), o->outline.end()), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(o->boxMin.z, 1.0f);
    EXPECT_EQ(o->mask, 1u);
    const int32_t b = CPathfindManager::CreateOccluderFromPoints(kSquareCcw.data(), 4, 0.0f, 1.0f, false, 0);
    EXPECT_TRUE(
        Same(std::vector<Vec2>(Find(b)->AsConvex()->outline.begin(), Find(b)->AsConvex()->outline.end()), kSquareCcw));
    // The corners are relative to the position: x runs from 10 - 1 = 9 to 10 + 1 = 11, y from 18
    // to 22 and z from 1 to 5. The outline starts at the lower corner and runs counter-clockwise.
    const int32_t c =
        CPathfindManager::CreateOccluderFromBox(Vec3{10, 20, 1}, Vec3{-1, -2, 0}, Vec3{1, 2, 4}, false, 0);
    o = Find(c)->AsConvex();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(Same(std::vector<Vec2>(o->outline.begin(), o->outline.end()), {{9, 18}, {11, 18}, {11, 22}, {9, 22}}));
    EXPECT_EQ(o->boxMin.z, 1.0f);
    EXPECT_EQ(o->boxMax.z, 5.0f);
    // Two points enclose no area, so no occluder is made and the result is -1.
    EXPECT_EQ(CPathfindManager::CreateOccluderFromPoints(clockwise, 2, 0.0f, 1.0f, false, 0), -1);
}

}  // namespace OccluderShapeTestLocal
