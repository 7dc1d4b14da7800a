// Tests of CPhysicsShapeRes: welding, the ".mopp" cache, the ".hit" file and the list shape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "PhysicsShapeFixture.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "physics/PhysicsShapeRes.h"
#include "resources/ResourceKinds.h"
#include "script/host/ScriptEngineStatics.h"

namespace PhysicsShapeResTestLocal {

using PhysicsShapeFixtureLocal::Bits;
using PhysicsShapeFixtureLocal::FakeGeometry;
using PhysicsShapeResTest = PhysicsShapeFixtureLocal::PhysicsShapeTest;

// Checks how mesh geometry becomes collision shapes and how the result survives on disk. Most of
// the fixture tests follow one path: Load reads the stamp, the first AddRef builds the shapes or
// reads them from the cache, and the last Release frees them. The source's acquire counter for
// "lvl(CPU)" tells a build from a cache read. Other tests call BuildFromGeometry directly to check
// exact tables, or BuildListShape to check the filter info of each child.
TEST(PhysicsShapeResHashTest, MixesThePositionBits) {
    EXPECT_EQ(PhysicsShapeWeldHash(Bits(1.0f), Bits(2.0f), Bits(3.0f)), 0x92C57EA8u);
    EXPECT_EQ(PhysicsShapeWeldHash(Bits(0.0f), Bits(0.0f), Bits(0.0f)), 0u);
    // The hash works on raw bits, so -0 and +0 differ although they compare equal as floats.
    EXPECT_EQ(PhysicsShapeWeldHash(Bits(-0.0f), Bits(0.0f), Bits(0.0f)), 0xC8E117F5u);
    const struct {
        uint32_t group;
        int32_t layer;
    } layers[] = {{0, 24}, {1, 3}, {2, 21}, {3, 22}, {4, 20}, {5, 28}, {6, 29}, {7, 3}, {1000, 3}};
    // Groups 7 and 1000 show the fallback: a group outside the table gets layer 3, the same as
    // group 1.
    for (const auto& row : layers) {
        EXPECT_EQ(PhysicsShapeGroupLayer(row.group), row.layer) << row.group;
    }
}

TEST_F(PhysicsShapeResTest, LoadTakesTheStampAndNeedsTheMeshFile) {
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    EXPECT_EQ(res.sourceStamp, Stamp());
    // The fixture writes only lvl.qlm, so this name has no mesh file to take a stamp from.
    CPhysicsShapeRes missing("none");
    EXPECT_FALSE(missing.Load());
}

TEST_F(PhysicsShapeResTest, WeldsPerChunkAndDropsDegenerateParts) {
    FakeGeometry g;
    const uint16_t a = uint16_t(g.Vertex(0, 0, 0)), b = uint16_t(g.Vertex(1, 0, 0)), c = uint16_t(g.Vertex(0, 1, 0));
    const uint16_t d = uint16_t(g.Vertex(1, 1, 0)), negZero = uint16_t(g.Vertex(-0.0f, 0, 0));
    const uint16_t line = uint16_t(g.Vertex(2, 0, 0));
    g.Chunk({a, b, c, b, d, c, a, b, a});  // two kept sharing an edge, one with a repeated corner
    g.Chunk({a, b, line});                 // collinear: dropped
    g.Chunk({negZero, b, c, a, b, c});     // -0 and +0 stay apart
    g.Part("first", 0, 1);
    g.Part("flat", 1, 1);
    g.Part("last", 2, 1, 3);
    CPhysicsShapeRes res("x");
    // Builds straight from the view, with no Load or AddRef, so neither the source nor the cache
    // takes part.
    res.BuildFromGeometry(g.View());

    // "flat" loses its only triangle and gets no shape, so "last" moves up to shape 1 and its
    // first subpart is 1, not 2.
    ASSERT_EQ(res.shapes.size(), 2u);
    EXPECT_STREQ(res.shapes[0].name.c_str(), "first");
    EXPECT_STREQ(res.shapes[1].name.c_str(), "last");
    EXPECT_EQ(res.shapes[1].firstSubpart, 1u);
    EXPECT_EQ(res.shapes[1].subpartCount, 1u);
    EXPECT_EQ(res.shapes[1].childNum, 3u);
    ASSERT_EQ(res.subparts.size(), 2u);
    // The values are first vertex, vertex count, first index, triangle count and source chunk
    // number. The second subpart starts at vertex 4 and index 6, after the first one's 4 vertices
    // and 2 triangles, and keeps chunk number 2 although chunk 1 was dropped.
    EXPECT_EQ(res.subparts[0], (CPhysicsShapeRes::CSubpart{0, 4, 0, 2, 0}));
    EXPECT_EQ(res.subparts[1], (CPhysicsShapeRes::CSubpart{4, 4, 6, 2, 2}));
    // Indices count from their own subpart's first vertex, in order of first use. The last chunk
    // numbers negZero 0, b 1, c 2 and a 3, which gives 0, 1, 2, 3, 1, 2.
    const std::vector<uint16_t> expected = {0, 1, 2, 1, 3, 2, 0, 1, 2, 3, 1, 2};
    EXPECT_EQ(std::vector<uint16_t>(res.indices.begin(), res.indices.end()), expected);
    // Compared by bits because -0.0f == 0.0f would hold even if the sign had been lost.
    EXPECT_EQ(Bits(res.vertices[4].x), Bits(-0.0f));
    EXPECT_EQ(res.vertices[7].x, 0.0f);
    ASSERT_NE(res.GetMeshShapeTree(1), nullptr);
    EXPECT_EQ(res.GetMeshShapeTree(1)->GetType(), physkit::SHAPE_MESH);
}

TEST_F(PhysicsShapeResTest, CacheRoundTripsAndCopiesMaterials) {
    TwoParts();
    // A value of 5, a length of 3 and three data bytes. The explicit size of 11 is needed because
    // the text contains zero bytes.
    folder.WriteFile("lvl.hit", std::string("\x05\0\0\0\x03\0\0\0xyz", 11));
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    res.AddRef(false);
    EXPECT_EQ(source.acquired["lvl(CPU)"], 1);
    ASSERT_TRUE(folder.Exists("lvl.mopp"));
    const auto built = res.subparts;
    const auto vertexCount = res.vertices.size();
    const auto indexCopy = res.indices;
    ASSERT_EQ(res.shapes.size(), 2u);
    EXPECT_EQ(res.shapes[0].collisionGroup, 1u);
    EXPECT_EQ(res.shapes[0].surfaceVelocity.x, 1.0f);
    EXPECT_EQ(res.shapes[1].collisionGroup, 2u);
    // FindShape returns the position in build order, not in name order: "b" was added first. An
    // unknown name gives -1.
    EXPECT_EQ(res.FindShape("a"), 1);
    EXPECT_EQ(res.FindShape("b"), 0);
    EXPECT_EQ(res.FindShape("c"), -1);
    std::string cache = folder.ReadFile("lvl.mopp");
    ASSERT_GE(cache.size(), 12u);
    uint32_t head[3];
    std::memcpy(head, cache.data(), 12);
    // The header is three 32-bit numbers: the version, the mesh stamp and the subpart count, here
    // one for each chunk of TwoParts.
    EXPECT_EQ(head[0], 11u);
    EXPECT_EQ(head[1], Stamp());
    EXPECT_EQ(head[2], 3u);

    res.Release();
    EXPECT_TRUE(res.shapes.empty());
    // The stamp outlives the last Release, so the next AddRef can match the cache without another
    // Load.
    EXPECT_EQ(res.sourceStamp, Stamp());
    res.AddRef(false);
    EXPECT_EQ(source.acquired["lvl(CPU)"], 1);  // read from the cache
    EXPECT_EQ(res.subparts, built);
    EXPECT_EQ(res.vertices.size(), vertexCount);
    EXPECT_EQ(res.indices, indexCopy);
    ASSERT_EQ(res.hitData.size(), 1u);
    EXPECT_EQ(res.hitData[0].value, 5u);
    EXPECT_EQ(std::string(res.hitData[0].bytes.begin(), res.hitData[0].bytes.end()), "xyz");
    EXPECT_EQ(res.nameIndex.size(), 2u);
    EXPECT_EQ(res.shapes[1].collisionGroup, 2u);
    EXPECT_EQ(res.shapes[0].childNum, 7u);
    res.Release();
}

TEST_F(PhysicsShapeResTest, StaleOrDamagedCachesAreRebuilt) {
    TwoParts();
    {
        CPhysicsShapeRes res("lvl");
        ASSERT_TRUE(res.Load());
        res.AddRef(false);
        res.Release();
    }
    const std::string good = folder.ReadFile("lvl.mopp");
    struct Case {
        const char* what;
        size_t offset;  // the byte changed, or the length kept when truncating
        uint8_t value;
        bool truncate;
    };
    // The subpart count sits at bytes 8 to 11, so 0x7F at byte 10 turns 3 into 0x7F0003. The last
    // two cases have dummy offsets; the loop recognises them by their text and patches nameAt or
    // blobAt.
    const Case cases[] = {
        {"version 10", 0, 10, false},
        {"version 12", 0, 12, false},
        {"stamp one bit off", 4, uint8_t(good[4] ^ 1), false},
        {"ends early", good.size() - 5, 0, true},
        {"subpart count beyond the file", 10, 0x7F, false},
        {"name length over the limit", 0, 0, false},
        {"blob magic broken", 0, 0, false},
    };
    // Offsets of the first shape record's name length and its first blob.
    const uint32_t subpartCount = 3, vertexCount = uint32_t(std::strlen(""));
    (void)vertexCount;
    // Walks the file: 8 + 4 + 20 * 3 = 72 is the vertex count, and 10 vertices of 12 bytes lead to
    // the index count at 196. Twelve 2-byte indices and one more 4-byte field lead to the first
    // shape record at 228.
    size_t at = 8 + 4 + 20 * subpartCount;
    uint32_t n;
    std::memcpy(&n, good.data() + at, 4);
    at += 4 + 12 * n;
    std::memcpy(&n, good.data() + at, 4);
    at += 4 + 2 * n + 4;
    // Past the name's length come its single letter "b" and 16 bytes of fields, so the blob starts
    // at 228 + 21 = 249.
    const size_t nameAt = at, blobAt = at + 4 + 1 + 16;

    int builds = source.acquired["lvl(CPU)"];
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.truncate) {
            bytes.resize(c.offset);
        } else if (std::string(c.what) == "name length over the limit") {
            const uint32_t big = 1024;
            std::memcpy(bytes.data() + nameAt, &big, 4);
        } else if (std::string(c.what) == "blob magic broken") {
            bytes[blobAt] ^= 0x40;
        } else {
            bytes[c.offset] = char(c.value);
        }
        folder.WriteFile("lvl.mopp", bytes);
        CPhysicsShapeRes res("lvl");
        ASSERT_TRUE(res.Load());
        res.AddRef(false);
        // Each damaged file must cost exactly one more build, so the expected count rises with
        // every case.
        EXPECT_EQ(source.acquired["lvl(CPU)"], ++builds) << c.what;
        // Exact sizes, so entries left over from a partly read cache would show up here.
        EXPECT_EQ(res.shapes.size(), 2u) << c.what;
        EXPECT_EQ(res.subparts.size(), 3u) << c.what;
        EXPECT_EQ(res.nameIndex.size(), 2u) << c.what;
        // The rebuild must also replace the damaged file with the same bytes as before.
        EXPECT_EQ(folder.ReadFile("lvl.mopp"), good) << c.what;
        res.Release();
    }
}

TEST_F(PhysicsShapeResTest, UnwritableCacheStillIndexesAndCopiesMaterials) {
    TwoParts(3, 4);
    // A folder in the cache file's place makes it impossible to write, so the shapes must come
    // from the build alone.
    folder.MakeFolder("lvl.mopp");
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    res.AddRef(false);
    ASSERT_EQ(res.shapes.size(), 2u);
    EXPECT_EQ(res.nameIndex.size(), 2u);
    EXPECT_EQ(res.shapes[0].collisionGroup, 3u);
    EXPECT_EQ(res.shapes[1].collisionGroup, 4u);
    res.Release();
}

// The tables are "resource physics" memory while the shapes exist, built or read back, and the last Release gives
// every byte back; a full table grows to 2n + 2.
TEST_F(PhysicsShapeResTest, TablesAreResourcePhysicsMemoryFreedByTheLastRelease) {
    TwoParts();
    // Flushes this thread's counts first, so that the total read next is up to date.
    const auto held = [] {
        g_memoryManager->FlushThreadStats();
        return g_memoryStats[2 * MEMTAG_RESOURCE_PHYSICS + 1].first.load();
    };
    const uint64_t before = held();
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    // The first pass builds and writes the cache; the second finds it, so both ways of filling the
    // tables are measured.
    for (const char* pass : {"built", "read from the cache"}) {
        res.AddRef(false);
        ASSERT_EQ(res.vertices.size(), 10u) << pass;
        // 10 vertices of 12 bytes, 3 subparts of 20 and 12 indices of 2 make 204 bytes. This is a
        // lower bound, as tables may hold spare capacity.
        EXPECT_GE(held() - before, 12u * 10 + 20u * 3 + 2u * 12) << pass;
        res.Release();
        EXPECT_EQ(held(), before) << pass;
    }
    res.AddRef(false);
    // Drops the tables read from the cache but keeps the reference, so the build below grows them
    // from empty. Ten vertices need capacities 2, 2 * 2 + 2 = 6 and 2 * 6 + 2 = 14.
    res.FreeShapes();
    res.BuildFromGeometry(source.geometries["lvl(CPU)"].View());
    EXPECT_EQ(res.vertices.capacity(), 14u) << "2, 6, 14";
    res.Release();
}

TEST_F(PhysicsShapeResTest, NoGeometryGivesNoShapes) {
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    // No geometry was added, so the source refuses the request. The reference still counts and
    // needs its Release, but no cache may be written, or later loads could find an empty one.
    res.AddRef(false);
    EXPECT_TRUE(res.shapes.empty());
    EXPECT_EQ(res.BuildListShape(0), nullptr);
    EXPECT_FALSE(folder.Exists("lvl.mopp"));
    res.Release();
}

TEST_F(PhysicsShapeResTest, ListShapeChildrenTakeLayersAndNewGroups) {
    TwoParts(0, 9);
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    res.AddRef(false);
    // With a mask of 0, each child's layer comes from its collision group: 0 gives 24, and 9 falls
    // back to 3.
    physkit::Shape* byGroup = res.BuildListShape(0);
    ASSERT_NE(byGroup, nullptr);
    physkit::Shape* list = byGroup->GetContainedShape();
    ASSERT_EQ(list->GetChildCount(), 2);
    EXPECT_EQ(list->GetChildFilterInfo(0) & 0x1F, 24u);
    EXPECT_EQ(list->GetChildFilterInfo(1) & 0x1F, 3u);  // a group beyond the table
    // The low five bits hold the layer and the upper sixteen a group number, which must differ
    // between children.
    EXPECT_NE(list->GetChildFilterInfo(0) >> 16, list->GetChildFilterInfo(1) >> 16);
    // The caller owns a reference to the returned shape. The list was borrowed from it, so it is
    // fetched again from the next one.
    byGroup->RemoveReference();

    // 0x30 has bits 4 and 5 set; both children get layer 4, the lower of them, whatever their
    // collision groups.
    physkit::Shape* byMask = res.BuildListShape(0x30);
    ASSERT_NE(byMask, nullptr);
    list = byMask->GetContainedShape();
    EXPECT_EQ(list->GetChildFilterInfo(0) & 0x1F, 4u);
    EXPECT_EQ(list->GetChildFilterInfo(1) & 0x1F, 4u);
    EXPECT_NE(list->GetChildFilterInfo(0) >> 16, list->GetChildFilterInfo(1) >> 16);
    byMask->RemoveReference();
    res.Release();
}

}  // namespace PhysicsShapeResTestLocal

// The script API and the physics library name one class: both headers meet in one translation unit, and the
// shape the scripts get is the physics library's resource.
TEST(PhysicsShapeResType, TheScriptApiUsesThePhysicsLibrarysClass) {
    static_assert(std::is_base_of_v<CEngineRes, CPhysicsShapeRes>);
    // decltype only inspects the return type, so nothing is created here and a mismatch stops
    // compilation.
    static_assert(std::is_same_v<decltype(ScriptCreateMopp("")), CPhysicsShapeRes*>);
    // A missing mesh gives the script a null pointer, not an empty resource.
    EXPECT_EQ(ScriptCreateMopp("no such mesh"), nullptr);
}
