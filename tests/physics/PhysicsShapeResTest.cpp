// Tests of CPhysicsShapeRes: welding, the ".mopp" cache, the ".hit" file and the list shape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "PhysicsTestKit.h"
#include "core/FileSystem.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsWorld.h"

namespace PhysicsShapeResTestLocal {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A geometry in the engine's layout: 32-byte vertices, u16 indices, chunks and parts.
struct FakeGeometry {
    std::vector<uint8_t> vertexBytes;
    std::vector<uint16_t> indexData;
    std::vector<SPhysicsGeometryChunk> chunks;
    std::vector<SPhysicsGeometryPart> parts;

    uint32_t Vertex(float x, float y, float z) {
        const uint32_t n = uint32_t(vertexBytes.size() / 32);
        vertexBytes.resize(vertexBytes.size() + 32);
        const float p[3] = {x, y, z};
        std::memcpy(vertexBytes.data() + n * 32, p, 12);
        return n;
    }
    // A chunk of the triangles (absolute vertex numbers; the chunk's base is 0).
    void Chunk(const std::vector<uint16_t>& tris, uint32_t group = 0, Vec3 velocity = {0, 0, 0}) {
        SPhysicsGeometryChunk c;
        c.startIndex = uint32_t(indexData.size());
        c.primCount = uint32_t(tris.size() / 3);
        c.collisionGroup = group;
        c.surfaceVelocity = velocity;
        indexData.insert(indexData.end(), tris.begin(), tris.end());
        chunks.push_back(c);
    }
    void Part(const char* name, uint32_t start, uint32_t count, uint32_t childNum = 0) {
        parts.push_back({String(name), start, count, childNum});
    }
    SPhysicsGeometryView View() const {
        return {chunks.data(), uint32_t(chunks.size()), parts.data(), uint32_t(parts.size()), vertexBytes.data(),
                uint32_t(vertexBytes.size() / 32), indexData.data(), uint32_t(indexData.size())};
    }
};

class FakeSource : public IPhysicsShapeGeometrySource {
public:
    bool AcquireGeometry(const String& name, SPhysicsGeometryView& out) override {
        auto it = geometries.find(name.c_str());
        if (it == geometries.end()) return false;
        ++acquired[name.c_str()];
        out = it->second.View();
        return true;
    }
    void ReleaseGeometry(const String& name) override { ++released[name.c_str()]; }

    std::map<std::string, FakeGeometry> geometries;
    std::map<std::string, int> acquired;
    std::map<std::string, int> released;
};

class PhysicsShapeResTest : public PhysicsTestKitLocal::PhysicsKitTest {
protected:
    void SetUp() override {
        PhysicsKitTest::SetUp();
        // Loose files are found from the current folder.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.Root().c_str()), 0);
        fileSystem = std::make_unique<CFileSystem>(String(folder.Root().c_str()), String(""));
        savedFileSystem = g_fileSystem;
        g_fileSystem = fileSystem.get();
        g_pPhysicsShapeGeometrySource = &source;
        physicsWorld.collisionFilter = filter;
        savedWorld = g_pPhysicsWorld;
        g_pPhysicsWorld = &physicsWorld;
        folder.WriteFile("lvl.qlm", std::string("....stmp", 8));
    }
    void TearDown() override {
        g_pPhysicsWorld = savedWorld;
        physicsWorld.collisionFilter = nullptr;
        g_pPhysicsShapeGeometrySource = nullptr;
        g_fileSystem = savedFileSystem;
        fileSystem.reset();
        EXPECT_EQ(chdir(previousFolder.c_str()), 0);
        PhysicsKitTest::TearDown();
    }
    // Two parts: "b" a quad of two triangles in one chunk, "a" one triangle in each of two chunks that share
    // a position.
    void TwoParts(uint32_t groupB = 1, uint32_t groupA = 2) {
        FakeGeometry g;
        const uint16_t v0 = uint16_t(g.Vertex(0, 0, 0)), v1 = uint16_t(g.Vertex(1, 0, 0));
        const uint16_t v2 = uint16_t(g.Vertex(1, 1, 0)), v3 = uint16_t(g.Vertex(0, 1, 0));
        const uint16_t v4 = uint16_t(g.Vertex(0, 0, 0));  // the same position as v0
        g.Chunk({v0, v1, v2, v0, v2, v3}, groupB, {1, 0, 0});
        g.Chunk({v1, v2, v0}, groupA);
        g.Chunk({v4, v1, v3}, 5);
        g.Part("b", 0, 1, 7);
        g.Part("a", 1, 2);
        source.geometries["lvl(CPU)"] = g;
        source.geometries["lvl"] = g;
    }
    uint32_t Stamp() const { return uint32_t('s') | uint32_t('t') << 8 | uint32_t('m') << 16 | uint32_t('p') << 24; }

    TempFolder folder;
    std::string previousFolder;
    std::unique_ptr<CFileSystem> fileSystem;
    CFileSystem* savedFileSystem = nullptr;
    FakeSource source;
    CPhysicsWorld physicsWorld;
    CPhysicsWorld* savedWorld = nullptr;
};

TEST(PhysicsShapeResHashTest, MixesThePositionBits) {
    EXPECT_EQ(PhysicsShapeWeldHash(Bits(1.0f), Bits(2.0f), Bits(3.0f)), 0x92C57EA8u);
    EXPECT_EQ(PhysicsShapeWeldHash(Bits(0.0f), Bits(0.0f), Bits(0.0f)), 0u);
    EXPECT_EQ(PhysicsShapeWeldHash(Bits(-0.0f), Bits(0.0f), Bits(0.0f)), 0xC8E117F5u);
    const struct {
        uint32_t group;
        int32_t layer;
    } layers[] = {{0, 24}, {1, 3}, {2, 21}, {3, 22}, {4, 20}, {5, 28}, {6, 29}, {7, 3}, {1000, 3}};
    for (const auto& row : layers) {
        EXPECT_EQ(PhysicsShapeGroupLayer(row.group), row.layer) << row.group;
    }
}

TEST_F(PhysicsShapeResTest, LoadTakesTheStampAndNeedsTheMeshFile) {
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
    EXPECT_EQ(res.sourceStamp, Stamp());
    CPhysicsShapeRes missing("none");
    EXPECT_FALSE(missing.Load());
}

TEST_F(PhysicsShapeResTest, WeldsPerChunkAndDropsDegenerateParts) {
    FakeGeometry g;
    const uint16_t a = uint16_t(g.Vertex(0, 0, 0)), b = uint16_t(g.Vertex(1, 0, 0)), c = uint16_t(g.Vertex(0, 1, 0));
    const uint16_t d = uint16_t(g.Vertex(1, 1, 0)), negZero = uint16_t(g.Vertex(-0.0f, 0, 0));
    const uint16_t line = uint16_t(g.Vertex(2, 0, 0));
    g.Chunk({a, b, c, b, d, c, a, b, a});  // two kept sharing an edge, one with a repeated corner
    g.Chunk({a, b, line});                  // collinear: dropped
    g.Chunk({negZero, b, c, a, b, c});      // -0 and +0 stay apart
    g.Part("first", 0, 1);
    g.Part("flat", 1, 1);
    g.Part("last", 2, 1, 3);
    CPhysicsShapeRes res("x");
    res.BuildFromGeometry(g.View());

    ASSERT_EQ(res.shapes.size(), 2u);
    EXPECT_STREQ(res.shapes[0].name.c_str(), "first");
    EXPECT_STREQ(res.shapes[1].name.c_str(), "last");
    EXPECT_EQ(res.shapes[1].firstSubpart, 1u);
    EXPECT_EQ(res.shapes[1].subpartCount, 1u);
    EXPECT_EQ(res.shapes[1].childNum, 3u);
    ASSERT_EQ(res.subparts.size(), 2u);
    EXPECT_EQ(res.subparts[0], (CPhysicsShapeRes::CSubpart{0, 4, 0, 2, 0}));
    EXPECT_EQ(res.subparts[1], (CPhysicsShapeRes::CSubpart{4, 4, 6, 2, 2}));
    const std::vector<uint16_t> expected = {0, 1, 2, 1, 3, 2, 0, 1, 2, 3, 1, 2};
    EXPECT_EQ(res.indices, expected);
    EXPECT_EQ(Bits(res.vertices[4].x), Bits(-0.0f));
    EXPECT_EQ(res.vertices[7].x, 0.0f);
    ASSERT_NE(res.GetMeshShapeTree(1), nullptr);
    EXPECT_EQ(res.GetMeshShapeTree(1)->GetType(), physkit::SHAPE_MESH);
}

TEST_F(PhysicsShapeResTest, CacheRoundTripsAndCopiesMaterials) {
    TwoParts();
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
    EXPECT_EQ(res.FindShape("a"), 1);
    EXPECT_EQ(res.FindShape("b"), 0);
    EXPECT_EQ(res.FindShape("c"), -1);
    std::string cache = folder.ReadFile("lvl.mopp");
    ASSERT_GE(cache.size(), 12u);
    uint32_t head[3];
    std::memcpy(head, cache.data(), 12);
    EXPECT_EQ(head[0], 11u);
    EXPECT_EQ(head[1], Stamp());
    EXPECT_EQ(head[2], 3u);

    res.Release();
    EXPECT_TRUE(res.shapes.empty());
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
    const Case cases[] = {
        {"version 10", 0, 10, false},        {"version 12", 0, 12, false},
        {"stamp one bit off", 4, uint8_t(good[4] ^ 1), false},
        {"ends early", good.size() - 5, 0, true},
        {"subpart count beyond the file", 10, 0x7F, false},
        {"name length over the limit", 0, 0, false},
        {"blob magic broken", 0, 0, false},
    };
    // Offsets of the first shape record's name length and its first blob.
    const uint32_t subpartCount = 3, vertexCount = uint32_t(std::strlen(""));
    (void)vertexCount;
    size_t at = 8 + 4 + 20 * subpartCount;
    uint32_t n;
    std::memcpy(&n, good.data() + at, 4);
    at += 4 + 12 * n;
    std::memcpy(&n, good.data() + at, 4);
    at += 4 + 2 * n + 4;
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
        EXPECT_EQ(source.acquired["lvl(CPU)"], ++builds) << c.what;
        EXPECT_EQ(res.shapes.size(), 2u) << c.what;
        EXPECT_EQ(res.subparts.size(), 3u) << c.what;
        EXPECT_EQ(res.nameIndex.size(), 2u) << c.what;
        EXPECT_EQ(folder.ReadFile("lvl.mopp"), good) << c.what;
        res.Release();
    }
}

TEST_F(PhysicsShapeResTest, UnwritableCacheStillIndexesAndCopiesMaterials) {
    TwoParts(3, 4);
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

TEST_F(PhysicsShapeResTest, NoGeometryGivesNoShapes) {
    CPhysicsShapeRes res("lvl");
    ASSERT_TRUE(res.Load());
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
    physkit::Shape* byGroup = res.BuildListShape(0);
    ASSERT_NE(byGroup, nullptr);
    physkit::Shape* list = byGroup->GetContainedShape();
    ASSERT_EQ(list->GetChildCount(), 2);
    EXPECT_EQ(list->GetChildFilterInfo(0) & 0x1F, 24u);
    EXPECT_EQ(list->GetChildFilterInfo(1) & 0x1F, 3u);  // a group beyond the table
    EXPECT_NE(list->GetChildFilterInfo(0) >> 16, list->GetChildFilterInfo(1) >> 16);
    byGroup->RemoveReference();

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
