// A temporary data folder, a fake geometry source and a physics world for shape resource tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "PhysicsTestKit.h"
#include "core/FileSystem.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsWorld.h"

namespace PhysicsShapeFixtureLocal {

// Gives shape resource tests a closed environment: mesh data built by hand, a source that counts
// how often each mesh is handed out, and globals pointed at the fixture's own objects.
// FakeGeometry collects vertices, chunks and parts, and FakeSource hands out views of it by name.
// PhysicsShapeTest installs the source, a file system and a physics world in SetUp and undoes this
// in TearDown. A test that loads shapes through the source must add its geometry before the build.
inline uint32_t Bits(float f) {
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

    // The new vertex's number is the old size over 32: with two vertices stored, 64 / 32 = 2 and
    // the position goes to byte 64. The remaining 20 bytes stay zero from resize.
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
        // Taken before the indices are appended: in TwoParts the chunks start at 0, 6 and 9.
        c.startIndex = uint32_t(indexData.size());
        c.primCount = uint32_t(tris.size() / 3);
        c.collisionGroup = group;
        c.surfaceVelocity = velocity;
        indexData.insert(indexData.end(), tris.begin(), tris.end());
        chunks.push_back(c);
    }
    // The range counts chunks, not triangles: in TwoParts, "a" covers chunks 1 and 2.
    void Part(const char* name, uint32_t start, uint32_t count, uint32_t childNum = 0) {
        parts.push_back({String(name), start, count, childNum});
    }
    // Points into the vectors, so adding a vertex, chunk or part can leave an earlier view
    // dangling.
    SPhysicsGeometryView View() const {
        return {chunks.data(),      uint32_t(chunks.size()),           parts.data(),     uint32_t(parts.size()),
                vertexBytes.data(), uint32_t(vertexBytes.size() / 32), indexData.data(), uint32_t(indexData.size())};
    }
};

class FakeSource : public IPhysicsShapeGeometrySource {
public:
    bool AcquireGeometry(const String& name, SPhysicsGeometryView& out) override {
        // Uses find, not operator[], so that an unknown name adds no empty geometry. Such a
        // request fails uncounted and leaves out untouched.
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

class PhysicsShapeTest : public PhysicsTestKitLocal::PhysicsKitTest {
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
        physicsWorld.world = world;
        savedWorld = g_pPhysicsWorld;
        g_pPhysicsWorld = &physicsWorld;
        // Four filler bytes, then at offset 4 the stamp that Stamp() returns.
        folder.WriteFile("lvl.qlm", std::string("....stmp", 8));
    }
    void TearDown() override {
        g_pPhysicsWorld = savedWorld;
        // physicsWorld is destroyed only after TearDown, so it drops the borrowed filter and world
        // before the base class tears down.
        physicsWorld.collisionFilter = nullptr;
        physicsWorld.world = nullptr;
        // Done while the geometry source and the test's file system are still installed.
        g_physicsShapeResManager.DestroyAll();
        g_pPhysicsShapeGeometrySource = nullptr;
        g_fileSystem = savedFileSystem;
        fileSystem.reset();
        // EXPECT, not ASSERT, so that a failure here does not skip the base class's tear-down.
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
        // Gives part "a" two different groups; its shape takes that of its first chunk, groupA,
        // not this 5.
        g.Chunk({v4, v1, v3}, 5);
        g.Part("b", 0, 1, 7);
        g.Part("a", 1, 2);
        source.geometries["lvl(CPU)"] = g;
        source.geometries["lvl"] = g;
    }
    // The bytes "stmp" read as a little-endian number: 0x706D7473.
    uint32_t Stamp() const { return uint32_t('s') | uint32_t('t') << 8 | uint32_t('m') << 16 | uint32_t('p') << 24; }

    TempFolder folder;
    std::string previousFolder;
    std::unique_ptr<CFileSystem> fileSystem;
    CFileSystem* savedFileSystem = nullptr;
    FakeSource source;
    CPhysicsWorld physicsWorld;
    CPhysicsWorld* savedWorld = nullptr;
};

}  // namespace PhysicsShapeFixtureLocal
