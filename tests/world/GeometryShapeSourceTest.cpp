// The geometry manager's meshes as the collision geometry of the physics layer.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "core/MemoryManager.h"
#include "physics/PhysicsShapeRes.h"
#include "render/GeometryRes.h"
#include "resources/MaterialRes.h"
#include "world/physics/GeometryShapeSource.h"

namespace GeometryShapeSourceTestLocal {

// Builds a small CPU mesh by hand and checks what the physics layer sees of it through
// g_pPhysicsShapeGeometrySource. AddSlab enters the mesh in g_geometryManager. A test then
// acquires a view by name, reads its counts, chunk values and data pointers, and releases it by
// the same name. The source pointer is global, so the fixture saves it before the install and puts
// it back afterwards.
class GeometryShapeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = g_pPhysicsShapeGeometrySource;
        InstallGeometryShapeSource();
        m_material.physicsCollisionGroup = 5;
        m_material.surfaceVelocity = Vec3{1.0f, 0.0f, 0.0f};
    }
    void TearDown() override {
        UninstallGeometryShapeSource();
        // The saved pointer goes back after the uninstall, so whatever the uninstall leaves in the
        // global is overwritten.
        g_pPhysicsShapeGeometrySource = m_saved;
        g_geometryManager.DestroyAll();
    }
    // A CPU mesh of one 2 x 2 square (two triangles, one chunk, one part) under "slab(CPU)"; `indexCount` may
    // claim more indices than the data holds.
    CGeometryRes* AddSlab(uint32_t indexCount = 6) {
        void* memory = g_memoryManager->Alloc(sizeof(CGeometryRes), MEMTAG_RESOURCE);
        auto* geometry = new (memory) CGeometryRes(String("slab(CPU)"));
        geometry->vertexCount = 4;
        geometry->indexCount = indexCount;
        // The size covers four 32-byte vertices and six 16-bit indices, 128 + 12 = 140 bytes. It
        // ignores `indexCount`, so a larger claim makes the data too short for its counts.
        geometry->cpuDataSize = 4 * CGeometryRes::kVertexBytes + 6 * 2;
        geometry->cpuData = static_cast<uint8_t*>(g_memoryManager->Alloc(geometry->cpuDataSize, MEMTAG_GEOMETRY));
        std::memset(geometry->cpuData, 0, geometry->cpuDataSize);
        const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
        std::memcpy(geometry->cpuData + 4 * CGeometryRes::kVertexBytes, indices, sizeof(indices));
        CMeshMetaInfo chunk;
        chunk.primitiveCount = 2;
        chunk.material = &m_material;
        geometry->chunks.Add(chunk);
        CMeshPartInfo part;
        part.name = String("floor");
        part.chunkCount = 1;
        geometry->meshParts.Add(part);
        // The table is keyed by the normalised name, while the tests acquire and release by the
        // plain one.
        g_geometryManager.resources.Set(NormaliseResourceName(String("slab(CPU)")), geometry);
        return geometry;
    }

    CMaterialRes m_material{String("stone")};
    IPhysicsShapeGeometrySource* m_saved = nullptr;
};

TEST_F(GeometryShapeSourceTest, AViewOfTheCpuMeshHeldUntilItsRelease) {
    CGeometryRes* geometry = AddSlab();
    // The reference count is compared with this starting value, so the test does not depend on how
    // many references a new resource begins with.
    const int32_t before = geometry->GetRefCount();
    SPhysicsGeometryView view;
    ASSERT_TRUE(g_pPhysicsShapeGeometrySource->AcquireGeometry(String("slab(CPU)"), view));
    EXPECT_EQ(geometry->GetRefCount(), before + 1);
    ASSERT_EQ(view.chunkCount, 1u);
    EXPECT_EQ(view.chunks[0].primCount, 2u);
    EXPECT_EQ(view.chunks[0].collisionGroup, 5u) << "the chunk's material values";
    EXPECT_FLOAT_EQ(view.chunks[0].surfaceVelocity.x, 1.0f);
    ASSERT_EQ(view.partCount, 1u);
    EXPECT_STREQ(view.parts[0].name.c_str(), "floor");
    EXPECT_EQ(view.vertexCount, 4u);
    EXPECT_EQ(view.vertexData, geometry->cpuData);
    ASSERT_EQ(view.indexCount, 6u);
    // The vertices are zeroed and the second index is 2, so a pointer into the vertex bytes would
    // read 0 here.
    EXPECT_EQ(view.indexData[1], 2u) << "the indices follow the 32-byte vertices";
    g_pPhysicsShapeGeometrySource->ReleaseGeometry(String("slab(CPU)"));
    EXPECT_EQ(geometry->GetRefCount(), before);
    // A release without an acquire takes nothing.
    g_pPhysicsShapeGeometrySource->ReleaseGeometry(String("slab(CPU)"));
    EXPECT_EQ(geometry->GetRefCount(), before);
}

TEST_F(GeometryShapeSourceTest, DataShorterThanItsCountsGivesNoTriangles) {
    // 600 indices need 1200 bytes, far beyond the 140 allocated. The acquire still succeeds and so
    // needs its release, but the view carries neither vertex data nor indices.
    AddSlab(600);
    SPhysicsGeometryView view;
    ASSERT_TRUE(g_pPhysicsShapeGeometrySource->AcquireGeometry(String("slab(CPU)"), view));
    EXPECT_EQ(view.vertexData, nullptr);
    EXPECT_EQ(view.indexCount, 0u);
    g_pPhysicsShapeGeometrySource->ReleaseGeometry(String("slab(CPU)"));
}

}  // namespace GeometryShapeSourceTestLocal
