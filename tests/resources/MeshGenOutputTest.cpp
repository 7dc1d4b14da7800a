// meshgen's output read by the engine's loaders: chunks, parts, materials and the bytes of a box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ResourceFolderFixture.h"
#include "meshgen/MeshGen.h"
#include "render/GeometryRes.h"
#include "render/ResourceManagers.h"
#include "resources/MaterialRes.h"

namespace MeshGenOutputTestLocal {

class MeshGenOutputTest : public ResourceFolderFixture {
protected:
    // The meshes loaded by a test are destroyed first, ahead of the base fixture's teardown.
    void TearDown() override {
        g_geometryManager.DestroyAll();
        ResourceFolderFixture::TearDown();
    }
    // Builds the description into data/<folder>; the files by path.
    std::vector<meshgen::GeneratedFile> Build(const std::string& xml, const std::string& folder) {
        std::vector<meshgen::GeneratedFile> files;
        std::string error;
        // A failed build is reported with the tool's own message, but the function goes on and
        // returns whatever files there are.
        EXPECT_TRUE(meshgen::BuildMeshFiles(xml, &files, &error)) << error;
        m_folder.MakeFolder("data/" + folder + "/materials");
        for (const meshgen::GeneratedFile& file : files) {
            // The string is made from a range and not from a C string, so zero bytes in the binary
            // mesh file are kept.
            m_folder.WriteFile("data/" + folder + "/" + file.path, std::string(file.bytes.begin(), file.bytes.end()));
        }
        return files;
    }
};

// The crate material names no shader, and the last box uses the floor's material inside the crates
// part. These two cases drive the checks on shader names and on how chunks are split.
const char kRoom[] =
    "<meshgen>"
    "<material name=\"floor\" shader=\"opaque\" DiffuseMap=\"gradient\"><option key=\"CullTest\" "
    "value=\"2\"/></material>"
    "<material name=\"crate\" DiffuseMap=\"noise\"/>"
    "<mesh name=\"room\">"
    "<part name=\"ground\"><plane centre=\"0 0 0\" size=\"20 10\" material=\"floor\" group=\"ground\"/></part>"
    "<part name=\"crates\">"
    "<box min=\"-1 0 -1\" max=\"1 2 1\" material=\"crate\" group=\"crates\"/>"
    "<box min=\"3 0 -1\" max=\"4 1 0\" material=\"crate\" group=\"crates\"/>"
    "<box min=\"0 0 3\" max=\"1 1 4\" material=\"floor\" group=\"crates\"/>"
    "</part></mesh></meshgen>";

}  // namespace MeshGenOutputTestLocal

using MeshGenOutputTestLocal::MeshGenOutputTest;

TEST_F(MeshGenOutputTest, ChunksPartsAndMaterialsLoad) {
    Build(MeshGenOutputTestLocal::kRoom, "scenes");
    CGeometryRes* room = g_geometryManager.Get(String("data/scenes/room"));
    ASSERT_NE(room, nullptr);
    // The plane, then two boxes of one group and material, then the box of another material.
    EXPECT_EQ(room->vertexCount, 4u + 48u + 24u);
    EXPECT_EQ(room->indexCount, 6u + 72u + 36u);
    ASSERT_EQ(room->GetChunkCount(), 3u);
    const uint32_t primitives[3] = {2, 24, 12};
    // Each chunk starts where the one before ends: 4 vertices, then 4 + 48 = 52.
    const uint32_t bases[3] = {0, 4, 52};
    // The same sum for indices: 6, then 6 + 72 = 78. Index values count from the chunk's base, not
    // from the start of the file.
    const uint32_t starts[3] = {0, 6, 78};
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(room->chunks[c].primitiveCount, primitives[c]) << c;
        EXPECT_EQ(room->chunks[c].baseIndex, bases[c]) << c;
        EXPECT_EQ(room->chunks[c].startIndex, starts[c]) << c;
        EXPECT_TRUE(room->chunks[c].rangeValid) << c;
    }
    EXPECT_STREQ(room->chunks[1].name.c_str(), "crate");
    // The two merged boxes share one set of bounds, and the second box reaches x = 4.
    EXPECT_FLOAT_EQ(room->chunks[1].boundsMax.x, 4.0f);
    // The plane lies across x and z. Its second size, 10, is centred on 0, so z runs from -5 to 5.
    EXPECT_FLOAT_EQ(room->chunks[0].boundsMin.z, -5.0f);
    ASSERT_EQ(room->meshParts.Count(), 2u);
    EXPECT_STREQ(room->meshParts[1].name.c_str(), "crates");
    // Chunk 0 belongs to the ground part, so the crates part starts at 1. It holds the merged
    // boxes and the box with the floor material.
    EXPECT_EQ(room->meshParts[1].chunkStart, 1u);
    EXPECT_EQ(room->meshParts[1].chunkCount, 2u);
    // Each chunk found its own material beside the mesh, with its shader values and options.
    ASSERT_NE(room->chunks[0].material, nullptr);
    EXPECT_NE(room->chunks[0].material, g_materialManager.defaultResource);
    EXPECT_STREQ(room->chunks[0].material->textParameters.FindValue(String("DiffuseMap"))->c_str(), "gradient");
    EXPECT_EQ(room->chunks[0].material->cullTest, 2);
    // No shader was given for this material, and its file still names the opaque one.
    EXPECT_STREQ(room->chunks[1].material->textParameters.FindValue(String("Name"))->c_str(), "opaque");

    CGeometryRes* cpu = g_geometryManager.Get(String("data/scenes/room(CPU)"));
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->cpuDataSize, 32u * 76u + 2u * 114u);
}

TEST_F(MeshGenOutputTest, TheBytesOfABox) {
    const auto files = Build(
        "<meshgen><mesh name=\"box\"><part name=\"box\"><box min=\"-1 -2 -3\" max=\"1 2 3\" material=\"m\" "
        "group=\"g\"/>"
        "</part></mesh></meshgen>",
        "boxes");
    // Only the .meta and the .qlm are made: the box uses material m, but the description does not
    // define it, so there is no material file.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(
        std::string(files[0].bytes.begin(), files[0].bytes.end()),
        "# box: made by meshgen.\n[Geometry]\nVertices = 24\nIndices = 36\nMeshes = 1\n"
        "[Chunk]\nBaseIndex = 0\nStartIndex = 0\nPrimCount = 12\nBounds = ( -1, -2, -3 ) ( 1, 2, 3 )\n"
        "Material = \"m\"\n"
        "[Mesh]\nName = \"box\"\nChunkStart = 0\nChunkCount = 1\nChildNum = 0\nBounds = ( -1, -2, -3 ) ( 1, 2, 3 )\n");
    const std::vector<uint8_t>& qlm = files[1].bytes;
    // 768 bytes of vertices, 72 of indices and the four-byte stamp make 844.
    ASSERT_EQ(qlm.size(), 24u * 32u + 36u * 2u + 4u);
    // The +z face's first corner: (-1, -2, 3), tangent +x, binormal +y, normal +z, coordinates (0, 1).
    float position[3];
    std::memcpy(position, qlm.data(), 12);
    EXPECT_EQ(position[0], -1.0f);
    EXPECT_EQ(position[1], -2.0f);
    EXPECT_EQ(position[2], 3.0f);
    // Each direction takes four bytes, with 1 stored as 255 and 0 as 128. Tangent +x is therefore
    // 255, 128, 128, and the fourth byte is 255 in all three.
    const uint8_t frame[12] = {255, 128, 128, 255, 128, 255, 128, 255, 128, 128, 255, 255};
    EXPECT_EQ(std::memcmp(qlm.data() + 12, frame, 12), 0);
    // The coordinates are half-precision floats, low byte first: 0 is 00 00 and 1 is 0x3C00,
    // written 00 3C. The last four bytes of the vertex are zero.
    const uint8_t coordinates[8] = {0x00, 0x00, 0x00, 0x3C, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(qlm.data() + 24, coordinates, 8), 0);
    // The first face's triangles: 0 1 2, 0 2 3; the second face starts at vertex 4.
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(qlm.data() + 24 * 32);
    const uint16_t expected[9] = {0, 1, 2, 0, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(indices, expected, sizeof(expected)), 0);
    // Every normal points out of the box: away from its centre.
    for (uint32_t v = 0; v < 24; ++v) {
        float p[3];
        std::memcpy(p, qlm.data() + v * 32, 12);
        // The normal sits at byte 20 of a vertex, after 12 bytes of position, 4 of tangent and 4
        // of binormal.
        const uint8_t* n = qlm.data() + v * 32 + 20;
        // The box is centred on the origin, so a corner's position is also its direction from the
        // centre. Taking 128 off restores the sign: corner (-1, -2, 3) with normal (0, 0, 127)
        // gives 3 x 127 = 381, and an inward normal would give a negative number.
        const float dot = p[0] * (n[0] - 128.0f) + p[1] * (n[1] - 128.0f) + p[2] * (n[2] - 128.0f);
        EXPECT_GT(dot, 0.0f) << v;
    }
    // The same description gives the same file, stamp and all.
    std::vector<meshgen::GeneratedFile> again;
    std::string error;
    ASSERT_TRUE(
        meshgen::BuildMeshFiles("<meshgen><mesh name=\"box\"><part name=\"box\"><box min=\"-1 -2 -3\" max=\"1 2 3\" "
                                "material=\"m\" group=\"g\"/>"
                                "</part></mesh></meshgen>",
                                &again, &error));
    // The comparison takes in the four stamp bytes, so the stamp must not depend on the time or on
    // the run.
    EXPECT_EQ(again[1].bytes, qlm);
}

TEST_F(MeshGenOutputTest, BadDescriptionsSayWhy) {
    // Each reason is a piece of the expected message, not all of it. In the radius 0.6 case the
    // area is 1 wide, and keeping 0.6 from both sides would need 1.2.
    const struct {
        const char* xml;
        const char* reason;
    } cases[] = {
        {"<scene/>", "not a <meshgen> element"},
        {"<meshgen><mesh><part/></mesh></meshgen>", "<mesh> needs a name"},
        {"<meshgen><mesh name=\"a\"><part><box min=\"0 0\" max=\"1 1 1\"/></part></mesh></meshgen>", "needs min"},
        {"<meshgen><mesh name=\"a\"><part><sphere/></part></mesh></meshgen>", "unknown shape <sphere>"},
        {"<meshgen><navigation min=\"0 0\" max=\"1 1\" height=\"0\" radius=\"0.1\" spacing=\"1\"/></meshgen>",
         "<navigation> needs a name"},
        {"<meshgen><navigation name=\"n\" min=\"0 0\" max=\"1 1\" height=\"0\" spacing=\"1\"/></meshgen>",
         "needs radius"},
        {"<meshgen><navigation name=\"n\" min=\"0 0\" max=\"1 1\" height=\"0\" radius=\"0.1\" spacing=\"0\"/>"
         "</meshgen>",
         "positive radius and spacing"},
        {"<meshgen><navigation name=\"n\" min=\"0 0\" max=\"1 1\" height=\"0\" radius=\"0.6\" spacing=\"1\"/>"
         "</meshgen>",
         "narrower than its agent"},
        {"<meshgen><navigation name=\"n\" min=\"0 0\" max=\"1 1\" height=\"0\" radius=\"0.1\" spacing=\"1\" "
         "holes=\"props\"/></meshgen>",
         "no mesh has"},
    };
    for (const auto& c : cases) {
        std::vector<meshgen::GeneratedFile> files;
        std::string error;
        EXPECT_FALSE(meshgen::BuildMeshFiles(c.xml, &files, &error)) << c.xml;
        // The search finds the piece anywhere in the message, so the words around it may change
        // without breaking the test.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A 3 x 3 floor with its middle cell cut out by a box of the named part: eight cells of two triangles over the
// sixteen grid corners, and a ring of eight waypoints joined by their eight straight links (the diagonals graze the
// hole's corners).
TEST(MeshGenNavigation, AFloorWithAHole) {
    std::vector<meshgen::GeneratedFile> files;
    std::string error;
    ASSERT_TRUE(meshgen::BuildMeshFiles(
        "<meshgen><mesh name=\"m\"><part name=\"props\"><box min=\"1 1 0\" max=\"2 2 1\" material=\"w\" group=\"g\"/>"
        "</part></mesh><navigation name=\"n\" min=\"0 0\" max=\"3 3\" height=\"0.5\" radius=\"0.25\" spacing=\"1\" "
        "holes=\"props\"/></meshgen>",
        &files, &error))
        << error;
    // The mesh's .meta and .qlm come first, then the two navigation files, which is why these are
    // read at 2 and 3.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[2].path, "n.navmesh");
    EXPECT_EQ(files[3].path, "n.waypoints");
    // Joins two bytes, low one first: 10 00 gives 16.
    auto u16 = [](const std::vector<uint8_t>& b, size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    // The bytes are copied out because floats in these files can sit at odd offsets, such as the
    // radius at byte 3, where a direct read through a pointer would be misaligned.
    auto f32 = [](const std::vector<uint8_t>& b, size_t at) {
        float v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const std::vector<uint8_t>& mesh = files[2].bytes;
    // Four bytes come before the vertex count, then 16 vertices of three floats, the triangle
    // count and 16 triangles of three 16-bit indices: 4 + 2 + 192 + 2 + 96 = 296.
    ASSERT_EQ(mesh.size(), 4u + 2u + 16u * 12u + 2u + 16u * 6u);
    EXPECT_EQ(u16(mesh, 0), 1u);  // version
    EXPECT_EQ(u16(mesh, 4), 16u);
    EXPECT_EQ(u16(mesh, 6 + 16 * 12), 16u);
    // The third float of a vertex is its height, and each one takes the value given in the
    // description.
    for (unsigned v = 0; v < 16; ++v) EXPECT_EQ(f32(mesh, 6 + v * 12 + 8), 0.5f) << v;
    // No triangle has its centre in the hole, and each turns counter-clockwise seen from above.
    for (unsigned t = 0; t < 16; ++t) {
        float x[3], y[3];
        for (unsigned k = 0; k < 3; ++k) {
            // The triangles start at byte 200, after the 6 leading bytes, 192 of vertices and the
            // 2 of the triangle count.
            const unsigned corner = u16(mesh, 8 + 16 * 12 + t * 6 + k * 2);
            // Stops the test on a bad corner number, before it is used as an offset into the
            // vertices.
            ASSERT_LT(corner, 16u);
            x[k] = f32(mesh, 6 + corner * 12);
            y[k] = f32(mesh, 6 + corner * 12 + 4);
        }
        const float cx = (x[0] + x[1] + x[2]) / 3.0f, cy = (y[0] + y[1] + y[2]) / 3.0f;
        EXPECT_FALSE(cx > 1.0f && cx < 2.0f && cy > 1.0f && cy < 2.0f) << t;
        // This is twice the signed area, positive for a counter-clockwise turn: (0, 0), (1, 0),
        // (0, 1) gives 1 x 1 - 0 x 0 = 1. Swapping two corners would make it -1.
        EXPECT_GT((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]), 0.0f) << t;
    }
    const std::vector<uint8_t>& graph = files[3].bytes;
    EXPECT_EQ(u16(graph, 0), 3u);  // version
    EXPECT_EQ(graph[2], 1u);       // one radius
    EXPECT_EQ(f32(graph, 3), 0.25f);
    // Two bytes of version, one for the radius count and four for the radius put the node count at
    // byte 7 and the link count at 9. Eight nodes with two links each, every link shared by two
    // nodes, give eight links.
    ASSERT_EQ(u16(graph, 7), 8u);
    ASSERT_EQ(u16(graph, 9), 8u);
    // Nodes of 19 bytes with two links each; links of 12 bytes, all one long; the revision closes the file.
    ASSERT_EQ(graph.size(), 11u + 8u * (17u + 2u * 2u) + 8u * 12u + 4u);
    for (unsigned n = 0; n < 8; ++n) {
        const size_t at = 11 + n * 21;
        EXPECT_EQ(u16(graph, at), 4u);  // walkable
        // The hole spans 1 to 2 both ways, so a node in its middle cell would sit at (1.5, 1.5).
        EXPECT_FALSE(f32(graph, at + 4) == 1.5f && f32(graph, at + 8) == 1.5f) << "no node in the hole";
        EXPECT_EQ(graph[at + 16], 2u) << n;
    }
    // The links start at byte 179, with their length four bytes in. Neighbours on the ring are one
    // spacing apart, while a diagonal would measure about 1.41.
    for (unsigned l = 0; l < 8; ++l) EXPECT_EQ(f32(graph, 11 + 8 * 21 + l * 12 + 4), 1.0f) << l;
}
