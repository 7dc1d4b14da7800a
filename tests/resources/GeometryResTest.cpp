// Static geometry and materials: .meta and .mat reading, the CPU flavour, device commands and range checks.
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ResourceFolderFixture.h"
#include "console/Console.h"
#include "core/FileSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "resources/MaterialRes.h"

namespace GeometryResTestLocal {

// A data folder of the test's own (the working folder while it runs) and a renderer with a recording device.
class GeometryResTest : public ResourceFolderFixture {
protected:
    // Every mesh is destroyed before the base fixture's teardown runs, so none outlives what that
    // fixture set up.
    void TearDown() override {
        g_geometryManager.DestroyAll();
        ResourceFolderFixture::TearDown();
    }
    // A .qlm of vertexCount vertices (vertex v filled with the byte v) and the given indices, with its stamp.
    void WriteMesh(const std::string& relative, uint32_t vertexCount, const std::vector<uint16_t>& indices) {
        // The layout is 32 bytes a vertex, then two bytes an index, then a four-byte stamp. The
        // crate's 5 vertices and 9 indices give 160 + 18 + 4 = 182 bytes.
        std::string bytes;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            // With every byte equal to the vertex number, one byte of a fetched vertex tells which
            // vertex it was. This holds for up to 256 vertices.
            bytes.append(32, char(v));
        }
        for (uint16_t index : indices) {
            // The low byte goes first, so index 0x0102 is written as 02 01.
            bytes.push_back(char(index & 0xFF));
            bytes.push_back(char(index >> 8));
        }
        bytes.append("STMP");
        m_folder.WriteFile(relative, bytes);
    }
};

// The first chunk stands before the Geometry section, so its vertex range depends on counts that
// come later in the text. Chunk 0 uses indices 0 to 5 and chunk 1 indices 6 to 8, which together
// are the nine declared.
constexpr const char* kCrateMeta =
    "[Chunk]\n"
    "BaseIndex = 1\nStartIndex = 0\nPrimCount = 2\n"
    "Bounds = ( -1, -2, -3 ) ( 1, 2, 3 )\n"
    "Material = \"wood\"\n"
    "Quoted = \"( 1, 1, 1, 1 )\"\n"
    "Vector = ( 1, 2, 3, 4 )\n"
    "Half = 0.5\n"
    "Word = shiny\n"
    "[Geometry]\nVertices = 5\nIndices = 9\nMeshes = 2\n"
    "[Chunk]\nStartIndex = 6\nPrimCount = 1\n"
    "[Mesh]\nName = \"lid\"\nChunkStart = 0\nChunkCount = 2\nChildNum = 3\nBounds = ( 0, 0, 0 ) ( 1, 1, 1 )\n"
    "[Other]\nName = \"base\"\n";

}  // namespace GeometryResTestLocal

using GeometryResTestLocal::GeometryResTest;

TEST_F(GeometryResTest, MetaFileGivesChunksPartsAndSortedParameters) {
    m_folder.WriteFile("props/crate.meta", GeometryResTestLocal::kCrateMeta);
    CGeometryRes* crate = g_geometryManager.Get(String("props/crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->vertexCount, 5u);
    EXPECT_EQ(crate->indexCount, 9u);
    ASSERT_EQ(crate->GetChunkCount(), 2u);
    const CMeshMetaInfo& first = crate->chunks[0];
    // The chunk is named after its Material value, as it has no Name key.
    EXPECT_STREQ(first.name.c_str(), "wood");
    EXPECT_STREQ(first.textParameters.FindValue(String("Material"))->c_str(), "wood");
    EXPECT_EQ(first.baseIndex, 1u);
    EXPECT_EQ(crate->GetChunkPrimitiveCount(0), 2u);
    // Five vertices less the base index 1 leave a range of 4.
    EXPECT_EQ(first.vertexRange, 4u) << "computed after the later Geometry section";
    EXPECT_FLOAT_EQ(first.boundsMin.y, -2.0f);
    EXPECT_FLOAT_EQ(first.boundsMax.z, 3.0f);
    // Quotes decide the kind: a quoted value stays text even when it reads like a vector, and the
    // same four numbers without quotes would become a parameter.
    EXPECT_STREQ(first.textParameters.FindValue(String("Quoted"))->c_str(), "( 1, 1, 1, 1 )");
    EXPECT_EQ(first.parameters.FindValue(String("Quoted")), nullptr);
    ASSERT_NE(first.parameters.FindValue(String("Vector")), nullptr);
    EXPECT_FLOAT_EQ(first.parameters.FindValue(String("Vector"))->w, 4.0f);
    ASSERT_NE(first.parameters.FindValue(String("Half")), nullptr);
    // A single number fills the whole vector, so 0.5 is found in z as well.
    EXPECT_FLOAT_EQ(first.parameters.FindValue(String("Half"))->z, 0.5f);
    // A bare word is neither quoted text nor a number, so it ends up in neither map.
    EXPECT_EQ(first.parameters.FindValue(String("Word")), nullptr);
    EXPECT_EQ(first.textParameters.FindValue(String("Word")), nullptr);
    EXPECT_EQ(crate->chunks[1].baseIndex, 0u) << "a left-out field is 0";
    ASSERT_EQ(crate->meshParts.Count(), 2u);
    EXPECT_STREQ(crate->meshParts[0].name.c_str(), "lid");
    EXPECT_EQ(crate->meshParts[0].chunkStart, 0u);
    EXPECT_EQ(crate->meshParts[0].chunkCount, 2u);
    EXPECT_EQ(crate->meshParts[0].childCount, 3u);
    EXPECT_STREQ(crate->meshParts[1].name.c_str(), "base") << "any other section is a mesh part";
    EXPECT_EQ(crate->meshParts[1].chunkCount, 0u);
    // Each chunk fell back to the default material and holds it as a dependency.
    EXPECT_EQ(crate->chunks[0].material, g_materialManager.defaultResource);
    // Dependencies are counted by chunk and not by distinct resource: both chunks hold the same
    // default material, and that makes two entries.
    EXPECT_EQ(crate->dependencies.Count(), 2u);
    crate->Release();

    // An empty file is still a mesh, with no chunks. Only a file that is not there gives null.
    m_folder.WriteFile("props/empty.meta", "");
    CGeometryRes* empty = g_geometryManager.Get(String("props/empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetChunkCount(), 0u);
    empty->Release();
    // This failure must leave nothing behind under the name, or the Get after the file is written
    // would not find the mesh.
    EXPECT_EQ(g_geometryManager.Get(String("props/missing")), nullptr);
    m_folder.WriteFile("props/missing.meta", "[Geometry]\nVertices = 1\n");
    CGeometryRes* late = g_geometryManager.Get(String("props/missing"));
    ASSERT_NE(late, nullptr) << "a missing mesh is tried again at the next Get";
    late->Release();
}

TEST_F(GeometryResTest, CpuFlavourKeepsTheMeshBytesAndTheBareNameMakesDeviceBuffers) {
    m_folder.WriteFile("props/crate.meta", GeometryResTestLocal::kCrateMeta);
    GeometryResTest::WriteMesh("props/crate.qlm", 5, {0, 1, 2, 2, 1, 0, 3, 3, 3});
    CGeometryRes* cpu = g_geometryManager.Get(String("props/crate(CPU)"));
    ASSERT_NE(cpu, nullptr);
    // The name loses its flavour suffix and its slash becomes a backslash. The flavours therefore
    // share a name, though they are separate resources.
    EXPECT_STREQ(cpu->name.c_str(), "props\\crate");
    EXPECT_TRUE(cpu->cpuOnly);
    // 160 bytes of vertices and 18 of indices make 178. The four stamp bytes at the end of the
    // file are not counted.
    EXPECT_EQ(cpu->cpuDataSize, 32u * 5u + 2u * 9u);
    EXPECT_EQ(cpu->deviceHandle, 0);
    ResourceInfo info;
    cpu->GetInfo(info);
    EXPECT_EQ(info.sizeBytes, cpu->cpuDataSize);
    // Loading the CPU flavour must not record anything for the device.
    EXPECT_TRUE(Commands().empty());
    // Triangle t of chunk 0 (base index 1): vertices base + index[start + 3t + k].
    uint8_t vertices[3][32];
    // Triangle 1 of chunk 0 reads indices 3 to 5, which are 2, 1, 0. Adding the base 1 gives
    // vertices 3, 2, 1, and any of their 32 bytes shows the number.
    ASSERT_TRUE(cpu->GetTriangleVertices(0, 1, vertices));
    EXPECT_EQ(vertices[0][0], 3);
    EXPECT_EQ(vertices[1][31], 2);
    EXPECT_EQ(vertices[2][0], 1);
    // The file does hold a third triangle at indices 6 to 8, but it belongs to chunk 1. The limit
    // is the chunk's own count of two.
    EXPECT_FALSE(cpu->GetTriangleVertices(0, 2, vertices)) << "past the chunk's triangles";
    EXPECT_FALSE(cpu->GetTriangleVertices(7, 0, vertices));

    CGeometryRes* lod = g_geometryManager.Get(String("props/crate(LOD)"));
    ASSERT_NE(lod, nullptr);
    EXPECT_STREQ(lod->name.c_str(), "props\\crate");
    EXPECT_FALSE(lod->cpuOnly);
    EXPECT_EQ(lod->cpuData, nullptr);
    lod->Release();

    // Earlier commands are dropped here, so the two counted below come from the bare name alone.
    m_renderer->GetWritingFrameState()->commands.Clear();
    CGeometryRes* device = g_geometryManager.Get(String("props/crate"));
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device, cpu);
    EXPECT_EQ(device->cpuData, nullptr);
    const int32_t handle = device->deviceHandle;
    ASSERT_NE(handle, 0);
    EXPECT_STREQ(m_renderer->geometryTable[uint32_t(handle)].name.c_str(), "props\\crate.qlm");
    device->Release();
    const std::vector<RenderCommand> commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].type, uint32_t(RENDER_CMD_CREATE_GEOMETRY));
    EXPECT_EQ(commands[1].type, uint32_t(RENDER_CMD_RELEASE_GEOMETRY));
    EXPECT_EQ(commands[1].value, uint32_t(handle));
    // The manager still holds the resource after its last Release, so its fields can be read here.
    EXPECT_EQ(device->deviceHandle, handle) << "the handle is kept for the next reference";
    cpu->Release();
}

TEST_F(GeometryResTest, ChunksOutsideTheirDataYieldNoTriangles) {
    // Chunk 0 fits. Chunk 1 starts at index 3 and adds base 1, which turns 0, 1, 2 into vertices
    // 1, 2, 3, where only 0 to 2 exist. Chunk 2 asks for 5 x 3 = 15 indices from 3 on, out of six.
    m_folder.WriteFile("bad/mesh.meta",
                       "[Geometry]\nVertices = 3\nIndices = 6\n"
                       "[Chunk]\nPrimCount = 1\n"
                       "[Chunk]\nStartIndex = 3\nPrimCount = 1\nBaseIndex = 1\n"
                       "[Chunk]\nStartIndex = 3\nPrimCount = 5\n");
    GeometryResTest::WriteMesh("bad/mesh.qlm", 3, {0, 1, 2, 0, 1, 2});
    CGeometryRes* mesh = g_geometryManager.Get(String("bad/mesh(CPU)"));
    ASSERT_NE(mesh, nullptr);
    uint8_t vertices[3][32];
    EXPECT_TRUE(mesh->GetTriangleVertices(0, 0, vertices));
    EXPECT_FALSE(mesh->GetTriangleVertices(1, 0, vertices)) << "index 2 + base 1 leaves the three vertices";
    // Triangle 0 alone would fit, at indices 3 to 5. It is refused because the chunk as a whole
    // runs past the end.
    EXPECT_FALSE(mesh->GetTriangleVertices(2, 0, vertices)) << "15 indices from 3 leave the six";
    mesh->Release();

    // A .qlm too short for its stamp counts as missing.
    m_folder.WriteFile("bad/tiny.meta", "[Geometry]\nVertices = 1\nIndices = 0\n");
    // Two bytes cannot hold the four-byte stamp. The .meta still loads, so the mesh exists but has
    // no data.
    m_folder.WriteFile("bad/tiny.qlm", "ab");
    CGeometryRes* tiny = g_geometryManager.Get(String("bad/tiny(CPU)"));
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->cpuData, nullptr);
    EXPECT_EQ(tiny->cpuDataSize, 0u);
    tiny->Release();
}

TEST_F(GeometryResTest, MaterialOptionsAndDefaults) {
    // An Options section without keys leaves each option at its default, which the checks below
    // spell out.
    m_folder.WriteFile("m/plain.mat", "[Options]\n");
    CMaterialRes* plain = g_materialManager.Get(String("m/plain"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain, g_materialManager.defaultResource);
    EXPECT_EQ(plain->flags, MATERIAL_FOG_RECEIVER | MATERIAL_MOOD_COLOR_RECEIVER | MATERIAL_SHADOW_CASTER |
                                MATERIAL_LIGHTING | MATERIAL_BLOCK_SUN_SHAFTS);
    EXPECT_EQ(plain->flags2, MATERIAL_DECAL_ENABLE);
    EXPECT_EQ(plain->dissolveMode, 1);
    EXPECT_EQ(plain->physicsCollisionGroup, 1);
    EXPECT_FLOAT_EQ(plain->windMultiplier, 1.0f);
    EXPECT_EQ(plain->cullTest, 1);
    plain->Release();

    m_folder.WriteFile("m/set.mat",
                       "[Shader]\nName = \"opaque\"\nTint = \"( 1, 1, 1, 1 )\"\nGloss = ( 1, 2, 3, 4 )\nRough = 0.25\n"
                       "Bad = word\n"
                       "[Options]\nWindDirOverride = 90\nSurfaceVelocity = ( 3, 0, 4, 2 )\nShadowCaster = 0.0\n"
                       "CullTest = 2.9\nNoDraw = 1\nLighting = 0.5\nSortOffset = -3\nInstancing = 1\n"
                       "[Ignored]\nNoDraw = 0\n");
    CMaterialRes* set = g_materialManager.Get(String("m/set"));
    ASSERT_NE(set, nullptr);
    // The angle is in degrees and becomes (cos 90, sin 90) = (0, 1). Giving it also sets the wind
    // direction flag.
    EXPECT_NEAR(set->windDirection[0], 0.0f, 1e-6f);
    EXPECT_NEAR(set->windDirection[1], 1.0f, 1e-6f);
    EXPECT_TRUE(set->HasFlag(MATERIAL_WIND_DIRECTION));
    // The first three numbers are a direction and the fourth a speed: (3, 0, 4) has length 5, so
    // it becomes (0.6, 0, 0.8), and times 2 that is (1.2, 0, 1.6).
    EXPECT_NEAR(set->surfaceVelocity.x, 1.2f, 1e-6f);
    EXPECT_FLOAT_EQ(set->surfaceVelocity.y, 0.0f);
    EXPECT_NEAR(set->surfaceVelocity.z, 1.6f, 1e-6f);
    EXPECT_FALSE(set->HasFlag(MATERIAL_SHADOW_CASTER));
    // A flag is on for 0.5 and off for 0.0, so its value is not cut to a whole number first,
    // unlike CullTest, where 2.9 becomes 2.
    EXPECT_TRUE(set->HasFlag(MATERIAL_LIGHTING));
    // NoDraw = 0 in the unknown section that follows does not undo the 1 set in Options.
    EXPECT_TRUE(set->HasFlag(MATERIAL_NO_DRAW));
    EXPECT_EQ(set->flags2, MATERIAL_DECAL_ENABLE | MATERIAL_INSTANCING);
    EXPECT_EQ(set->cullTest, 2);
    EXPECT_FLOAT_EQ(set->sortOffset, -3.0f);
    EXPECT_STREQ(set->textParameters.FindValue(String("Tint"))->c_str(), "( 1, 1, 1, 1 )");
    Vec4 value{7.0f, 7.0f, 7.0f, 7.0f};
    // Tint was quoted, so it is only text and the parameter search misses it.
    EXPECT_FALSE(set->FindParam(String("Tint"), &value));
    EXPECT_FLOAT_EQ(value.x, 7.0f) << "a miss leaves the output alone";
    ASSERT_TRUE(set->FindParam(String("Gloss"), &value));
    EXPECT_FLOAT_EQ(value.z, 3.0f);
    ASSERT_TRUE(set->FindParam(String("Rough"), &value));
    EXPECT_FLOAT_EQ(value.w, 0.25f);
    EXPECT_FALSE(set->FindParam(String("Bad"), nullptr));

    // Unchanged file: no reload. A rewrite without CullTest and NoDraw keeps both; the others start over.
    EXPECT_FALSE(set->CanReload());
    m_folder.WriteFile("m/set.mat", "[Options]\nCullTest = -1.5\nShadowCaster = 0.5\n");
    struct utimbuf later {};
    // File times set this way count whole seconds, and the rewrite may fall in the same second as
    // the first load. A time one day ahead makes the change certain to be seen.
    later.actime = later.modtime = time(nullptr) + 86400;
    ASSERT_EQ(utime(m_folder.Path("m/set.mat").c_str(), &later), 0);
    ASSERT_TRUE(set->CanReload());
    ASSERT_TRUE(set->Reload());
    // The cut is toward zero: -1.5 gives -1, not -2.
    EXPECT_EQ(set->cullTest, -1);
    EXPECT_TRUE(set->HasFlag(MATERIAL_SHADOW_CASTER));
    EXPECT_TRUE(set->HasFlag(MATERIAL_NO_DRAW));
    EXPECT_FALSE(set->HasFlag(MATERIAL_WIND_DIRECTION));
    EXPECT_EQ(set->flags2, MATERIAL_DECAL_ENABLE);
    // The new text has no Shader section, so the parameters of the first load must be gone.
    EXPECT_FALSE(set->FindParam(String("Gloss"), nullptr));
    m_folder.WriteFile("m/set.mat", "[Options]\nCullTest = 3\n");
    // The rewritten file gets exactly the time of the last load again, so CullTest = 3 goes
    // unread.
    ASSERT_EQ(utime(m_folder.Path("m/set.mat").c_str(), &later), 0);
    EXPECT_FALSE(set->Reload()) << "same time as the last load";
    set->Release();
}
