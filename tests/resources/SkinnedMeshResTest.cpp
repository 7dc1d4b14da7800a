// Skinned meshes built from packfile scenes made in memory: vertex conversion, chunks, bind pose, bounding
// points, the .qls cache and the device buffers across references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../core/PackageBuilder.h"
#include "ResourceFolderFixture.h"
#include "core/FileSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "render/Renderer.h"
#include "render/SkinnedMeshRes.h"
#include "resources/HavokRes.h"
#include "resources/MaterialRes.h"

namespace SkinnedMeshResTestLocal {

// What the installed packfile loader builds for a name (null: the file does not read).
std::function<physkit::Packfile*(const String&)> g_buildPackfile;

// SetHavokPackfileLoader takes a plain function, so this one stays installed and forwards to
// whatever builder a test has set. With no builder set it returns null, as for a file that does
// not read.
physkit::Packfile* LoadTestPackfile(const String& name) { return g_buildPackfile ? g_buildPackfile(name) : nullptr; }

// Source vertices of 64 bytes: position, normal, tangent, binormal (3 floats each), uv, weights, indices.
struct SourceVertex {
    float position[3];
    float normal[3];
    float tangent[3];
    float binormal[3];
    float uv[2];
    uint8_t weights[4];
    uint8_t indices[4];
};
// The offsets in FullFormat are written out by hand and the vertices are copied as raw bytes, so
// the struct must have no padding: 4 * 12 + 8 + 4 + 4 = 64.
static_assert(sizeof(SourceVertex) == 64);

physkit::VertexFormat FullFormat() {
    physkit::VertexFormat format;
    format.stride = sizeof(SourceVertex);
    format.elements = {{0, physkit::USAGE_POSITION},      {12, physkit::USAGE_NORMAL},
                       {24, physkit::USAGE_TANGENT},      {36, physkit::USAGE_BINORMAL},
                       {48, physkit::USAGE_TEXCOORD},     {56, physkit::USAGE_BLEND_WEIGHTS},
                       {60, physkit::USAGE_BLEND_INDICES}};
    return format;
}

void SetVertices(physkit::VertexBuffer& buffer, const std::vector<SourceVertex>& vertices) {
    buffer.format = FullFormat();
    buffer.vertexCount = uint32_t(vertices.size());
    buffer.data.resize(vertices.size() * sizeof(SourceVertex));
    // The data pointer of an empty vector may be null, which memcpy does not accept even for a
    // size of 0.
    if (!vertices.empty()) {
        memcpy(buffer.data.data(), vertices.data(), buffer.data.size());
    }
}

// A file with a scene and an animation container; the caller adds meshes, nodes and skins.
struct TestFile {
    // The struct has no destructor that frees this: a builder returns the pointer after its
    // TestFile has gone, and ownership goes with it. The scene and container pointers refer to
    // objects the packfile owns.
    physkit::Packfile* file = new physkit::Packfile();
    physkit::Scene* scene = nullptr;
    physkit::AnimationContainer* container = nullptr;

    // Without a scene, AddLocator must not be called, and AddSkin works just with an empty node
    // name, because both add nodes through the scene pointer.
    explicit TestFile(bool withScene = true) {
        if (withScene) {
            scene = file->Add(std::make_unique<physkit::Scene>());
            scene->AddNode("root", nullptr);
        }
        container = file->Add(std::make_unique<physkit::AnimationContainer>());
    }
    // A skin of the mesh with `bones` transforms, bound by a node of that name under the root (none when empty).
    physkit::MeshBinding* AddSkin(physkit::Mesh* mesh, const std::string& nodeName, int bones = 0) {
        // The skin is added to the container in either case. An empty name leaves out the node,
        // and with it the link from the scene to the mesh.
        if (!nodeName.empty()) {
            physkit::SceneNode* node = scene->AddNode(nodeName, scene->rootNode);
            node->objectKind = physkit::OBJECT_SKIN_BINDING;
            node->object = scene->AddSkinBinding(mesh);
        }
        container->skins.push_back(std::make_unique<physkit::MeshBinding>());
        physkit::MeshBinding* skin = container->skins.back().get();
        skin->mesh = mesh;
        for (int b = 0; b < bones; ++b) {
            physkit::QsTransform t;
            // The x value is the bone's number, so a test can tell the bones apart: bone 2 sits at
            // (2, 2, 3).
            t.translation = {float(b), 2.0f, 3.0f, 0.0f};
            skin->boneFromSkinMesh.push_back(t);
        }
        return skin;
    }
    void AddLocator(const std::string& nodeName, float x, float y, float z) {
        physkit::SceneNode* node = scene->AddNode(nodeName, scene->rootNode);
        physkit::Matrix4 frame;
        // Elements 12 to 14 hold the translation, the same places the tests read in a bind pose
        // matrix.
        frame.m[12] = x;
        frame.m[13] = y;
        frame.m[14] = z;
        node->keyFrames.push_back(frame);
    }
};

uint16_t U16At(const std::string& bytes, size_t at) {
    // Low byte first: the bytes 00 3C give 0x3C00. The cast to uint8_t comes before widening
    // because char may be signed, and a byte such as 0xC0 would otherwise fill the upper bits with
    // ones.
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}
uint32_t U32At(const std::string& bytes, size_t at) {
    return uint32_t(U16At(bytes, at)) | (uint32_t(U16At(bytes, at + 2)) << 16);
}

class SkinnedMeshResTest : public ResourceFolderFixture {
protected:
    void SetUp() override {
        // The base goes first because it makes the data folder the working folder and sets up the
        // file system and renderer that loading a mesh uses.
        ResourceFolderFixture::SetUp();
        m_folder.MakeFolder("chars");
        m_previousLoader = SetHavokPackfileLoader(&LoadTestPackfile);
    }
    void TearDown() override {
        // Meshes go while the renderer still exists, since releasing their buffers writes a render
        // command. The base TearDown, which shuts the renderer down and empties the material
        // manager, therefore comes last.
        g_skinnedMeshManager.DestroyAll();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(m_previousLoader);
        g_buildPackfile = nullptr;
        ResourceFolderFixture::TearDown();
    }
    std::string ReadFile(const std::string& relative) {
        // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as
        // an empty string.
        std::ifstream in(m_folder.Path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    HavokPackfileLoader m_previousLoader = nullptr;
};

// The man: one mesh of two sections (the second lacking all but positions, with a strip buffer), a
// material with four texture stages, three bones, locators boundingbox1 and boundingbox3.
physkit::Packfile* BuildMan(const String&) {
    TestFile out;
    physkit::Material* skin = out.scene->AddMaterial("skin");
    // The stages cover the ways a name is cut down: a drive path with backslashes, a path with
    // slashes, a bare name and a stage with no file. The last one, with hint 3, leaves no text
    // parameter.
    skin->stages = {{true, "c:\\art\\chars\\skin_d.png", physkit::TEXTURE_HINT_DIFFUSE},
                    {true, "art/chars/skin_n.tga", physkit::TEXTURE_HINT_NORMAL},
                    {true, "skin_s", physkit::TEXTURE_HINT_SPECULAR},
                    {false, "", physkit::TEXTURE_HINT_EMISSIVE},
                    {true, "ignored.png", 3}};
    physkit::Mesh* mesh = out.scene->AddMesh();
    mesh->sections.resize(2);
    physkit::MeshSection& first = mesh->sections[0];
    // The position values have exact half-float forms, and 65504 is the largest finite half.
    // Weights and indices are distinct bytes, so a swapped order would show in the cache file.
    SourceVertex v0{{1.0f, -2.0f, 65504.0f}, {0, 0, 1},        {1, 0, 0},   {0, -1, 0},
                    {0.25f, 0.25f},          {10, 20, 30, 40}, {1, 2, 3, 4}};
    // The normal of -1 tests the low end of the packed range, which must give the byte 0.
    SourceVertex v1{{0, 0, 0}, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}, {0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // Three vertices here mean that the indices of the second section have to move up by 3.
    SetVertices(first.vertices, {v0, v1, v1});
    first.indexBuffers.push_back(physkit::IndexBuffer{{0, 1, 2, 2, 1, 0}, 0, true});
    first.material = skin;
    physkit::MeshSection& second = mesh->sections[1];
    second.vertices.format.stride = 12;
    second.vertices.format.elements = {{0, physkit::USAGE_POSITION}};
    second.vertices.vertexCount = 2;
    second.vertices.data.assign(24, 0);
    // The false flag marks this buffer as a strip. Its three indices must appear neither in the
    // index count nor as a chunk, which leaves 6 + 3 = 9 indices in two chunks.
    second.indexBuffers.push_back(physkit::IndexBuffer{{0, 1, 1}, 0, false});
    second.indexBuffers.push_back(physkit::IndexBuffer{{1, 0, 1}, 0, true});
    out.AddSkin(mesh, "Body", 3);
    out.AddLocator("boundingbox1", 4.0f, 5.0f, 6.0f);
    // The number 2 is left out on purpose of the count: points are taken in sequence up to the
    // first gap, so this third locator is not reached.
    out.AddLocator("BoundingBox3", 7.0f, 8.0f, 9.0f);
    return out.file;
}

}  // namespace SkinnedMeshResTestLocal

using SkinnedMeshResTestLocal::SkinnedMeshResTest;

TEST(SkinnedMeshConversion, FloatToHalfAndComponentPacking) {
    // 65504 is the largest finite half, and 65520 already rounds to the infinity pattern 0x7C00.
    // Values far beyond, such as a million, give 0x7FFF instead, with the sign kept in the top
    // bit. At the small end 2^-24 is the least value a half can hold, and 2^-25, halfway to it,
    // rounds down to 0.
    const struct {
        float value;
        uint16_t half;
    } halves[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1000000.0f, 0x7FFF},
        {-1000000.0f, 0xFFFF},
        {0.0f, 0},
        {std::ldexp(1.0f, -25), 0},
        {std::ldexp(1.0f, -24), 1},
        {0.25f, 0x3400},
        {0.75f, 0x3A00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
        {-std::numeric_limits<float>::quiet_NaN(), 0xFFFF},
    };
    for (const auto& c : halves) {
        EXPECT_EQ(SkinnedFloatToHalf(c.value), c.half) << c.value;
    }
    // The range -1 to 1 is spread over 0 to 255 and the fraction is dropped: 0 lies at 127.5 and
    // gives 127, 0.5 lies at 191.25 and gives 191. Values outside the range are clamped first, and
    // a NaN gives 0.
    const struct {
        float component;
        uint8_t byte;
    } packs[] = {{0.0f, 127},
                 {1.0f, 255},
                 {-1.0f, 0},
                 {2.0f, 255},
                 {-3.0f, 0},
                 {0.5f, 191},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : packs) {
        EXPECT_EQ(SkinnedPackComponent(c.component), c.byte) << c.component;
    }
}

TEST_F(SkinnedMeshResTest, LoadNeedsTheSourceFileAndAnAnimationContainer) {
    using namespace SkinnedMeshResTestLocal;
    // This file has a scene but no animation container, so it can fail for two reasons: first
    // because there is no source file on disk, then because of the container.
    g_buildPackfile = [](const String&) {
        auto* file = new physkit::Packfile();
        file->Add(std::make_unique<physkit::Scene>());
        return file;
    };
    EXPECT_EQ(g_skinnedMeshManager.Get(String("chars/man")), nullptr) << "no .hkx";
    // The installed loader is given the name and never looks at the content, so a single byte is
    // enough for the source file to exist.
    m_folder.WriteFile("chars/man.hkx", "x");
    EXPECT_EQ(g_skinnedMeshManager.Get(String("chars/man")), nullptr) << "no animation container";
    // Neither failure is remembered: the same name is asked for a third time and is now built by
    // the new builder.
    g_buildPackfile = [](const String&) { return TestFile(false).file; };
    CAnimSkinnedMeshRes* man = g_skinnedMeshManager.Get(String("chars/man"));
    ASSERT_NE(man, nullptr) << "a container without a scene loads";
    EXPECT_EQ(man->deviceHandle, 0) << "but builds nothing";
    EXPECT_EQ(man->GetChunkCount(), 0u);
    EXPECT_TRUE(Commands().empty());
    man->Release();
    CHavokRes* packfile = g_havokResManager.Get(String("chars/man"));
    ASSERT_NE(packfile, nullptr);
    // The Get above adds one reference itself, so a count of 1 means that neither the failed loads
    // nor the finished mesh still hold one.
    EXPECT_EQ(packfile->GetRefCount(), 1) << "every packfile reference given back";
    packfile->Release();
}

TEST_F(SkinnedMeshResTest, BuildConvertsVerticesChunksBindPoseAndPointsIntoTheCache) {
    using namespace SkinnedMeshResTestLocal;
    g_buildPackfile = &BuildMan;
    m_folder.WriteFile("chars/man.hkx", "x");
    CAnimSkinnedMeshRes* man = g_skinnedMeshManager.Get(String("chars/man"));
    ASSERT_NE(man, nullptr);
    // Three vertices of the first section and two of the second.
    EXPECT_EQ(man->vertexCount, 5u);
    EXPECT_EQ(man->indexCount, 9u) << "the strip buffer adds nothing";
    EXPECT_EQ(man->vertexData, nullptr) << "the memory copy is dropped after the cache write";
    EXPECT_EQ(man->indexData, nullptr);

    const std::string qls = ReadFile("chars/man.qls");
    // The cache holds 32 bytes for each vertex, 2 for each index and a trailer of 12: 160 + 18 +
    // 12 = 190 bytes.
    ASSERT_EQ(qls.size(), 32u * 5 + 2u * 9 + 12);
    const uint16_t position[4] = {U16At(qls, 0), U16At(qls, 2), U16At(qls, 4), U16At(qls, 6)};
    EXPECT_EQ(position[0], 0x3C00);
    EXPECT_EQ(position[1], 0xC000);
    EXPECT_EQ(position[2], 0x7BFF);
    EXPECT_EQ(position[3], 0x3C00) << "w is 1";
    // The position takes the first 8 bytes of a vertex as four halves; these are the other 24.
    const std::vector<uint8_t> packed(qls.begin() + 8, qls.begin() + 32);
    EXPECT_EQ(packed, (std::vector<uint8_t>{255,  127,  127,  0,     // tangent (1, 0, 0)
                                            127,  255,  127,  0,     // binormal (0, -1, 0) negated
                                            127,  127,  255,  0,     // normal (0, 0, 1)
                                            0x00, 0x34, 0x00, 0x3A,  // uv (0.25, 1 - 0.25) as halves
                                            10,   20,   30,   40,   1, 2, 3, 4}));
    // Vertex 1 starts at byte 32, and its normal follows 16 bytes in, after position, tangent and
    // binormal.
    EXPECT_EQ(uint8_t(qls[32 + 16]), 0) << "a normal component of -1";
    // The second section's vertices have positions only: every other byte stays 0.
    for (size_t b = 3 * 32 + 8; b < 4 * 32; ++b) {
        EXPECT_EQ(qls[b], 0) << b;
    }
    const size_t indexStart = 32 * 5;
    std::vector<uint16_t> indices;
    for (size_t i = 0; i < 9; ++i) {
        indices.push_back(U16At(qls, indexStart + 2 * i));
    }
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0, 4, 3, 4})) << "the second section offset by 3";
    // The trailer begins after the 18 index bytes: a version of 4 bytes, here 3, then a stamp of 8
    // bytes. The next line reads the upper half of that stamp.
    EXPECT_EQ(U32At(qls, indexStart + 18), 3u);
    EXPECT_EQ(U32At(qls, indexStart + 26), 0u);

    ASSERT_EQ(man->GetChunkCount(), 2u) << "one chunk per triangle-list buffer";
    const CMeshMetaInfo& body = man->chunks[0];
    EXPECT_STREQ(body.name.c_str(), "Body");
    EXPECT_EQ(body.baseIndex, 0u);
    EXPECT_EQ(body.startIndex, 0u);
    // Six indices make two triangles. The vertex range below is the highest index the chunk uses,
    // 2 here, and not a number of vertices.
    EXPECT_EQ(body.primitiveCount, 2u);
    EXPECT_EQ(body.vertexRange, 2u);
    for (uint8_t flags : body.passFlags) {
        EXPECT_EQ(flags, 1);
    }
    const struct {
        const char* key;
        const char* value;
    } texts[] = {{"Diffuse", "skin_d"}, {"Normal", "art/chars/skin_n"}, {"Specular", "skin_s"}, {"Material", "skin"}};
    // The extension is dropped in each case where there is one. A path with backslashes is also
    // cut to its last part, while one with slashes keeps its folders, so "art/chars/skin_n.tga"
    // becomes "art/chars/skin_n".
    for (const auto& t : texts) {
        const String* value = body.textParameters.FindValue(String(t.key));
        ASSERT_NE(value, nullptr) << t.key;
        EXPECT_STREQ(value->c_str(), t.value) << t.key;
    }
    EXPECT_EQ(body.textParameters.FindValue(String("Emissive")), nullptr) << "a stage without a file";
    EXPECT_EQ(body.textParameters.Count(), 4u);
    const CMeshMetaInfo& tail = man->chunks[1];
    EXPECT_EQ(tail.startIndex, 6u);
    EXPECT_EQ(tail.primitiveCount, 1u);
    // The highest index after the shift by 3: the buffer {1, 0, 1} is stored as {4, 3, 4}.
    EXPECT_EQ(tail.vertexRange, 4u);
    EXPECT_STREQ(tail.textParameters.FindValue(String("Material"))->c_str(), "") << "a section without material";
    // The fixture's folder holds no material named "skin", so the chunk is bound to the manager's
    // default.
    EXPECT_EQ(body.material, g_materialManager.defaultResource) << "bound to a material";

    ASSERT_EQ(man->boneCount, 3u);
    ASSERT_NE(man->bindPose, nullptr);
    // A bone takes 16 floats with the translation at 12 to 14, so bone 2's x is element 44. The
    // source transform has no bottom row; the build has to fill in the 0 at element 3 and the 1 at
    // element 15.
    EXPECT_FLOAT_EQ(man->bindPose[16 * 2 + 12], 2.0f) << "bone 2's translation";
    EXPECT_FLOAT_EQ(man->bindPose[16 * 2 + 15], 1.0f);
    EXPECT_FLOAT_EQ(man->bindPose[16 * 1 + 0], 1.0f);
    EXPECT_FLOAT_EQ(man->bindPose[16 * 1 + 3], 0.0f);
    ASSERT_EQ(man->boundingPointCount, 1u) << "boundingbox2 is missing";
    EXPECT_FLOAT_EQ(man->boundingPoints[0].x, 4.0f);
    EXPECT_FLOAT_EQ(man->boundingPoints[0].z, 6.0f);

    ResourceInfo info;
    man->GetInfo(info);
    EXPECT_TRUE(info.resident);
    // Vertices, indices and a 64-byte matrix for each of the three bones: 160 + 18 + 192 = 370
    // bytes. The cache trailer is not part of it.
    EXPECT_EQ(info.sizeBytes, 32u * 5 + 2u * 9 + 64u * 3);
    ASSERT_NE(man->deviceHandle, 0);
    // The handle is the index into the renderer's geometry table, and 0 stands for no buffer.
    const GeometryBuffer& buffer = m_renderer->geometryTable[uint32_t(man->deviceHandle)];
    EXPECT_STREQ(buffer.name.c_str(), "chars\\man.qls");
    EXPECT_EQ(buffer.vertexBytes, 32u * 5);
    EXPECT_EQ(buffer.indexBytes, 2u * 9);
    man->Release();
}

TEST_F(SkinnedMeshResTest, ReleaseDropsTheBuildAndTheNextReferenceMakesItAgain) {
    using namespace SkinnedMeshResTestLocal;
    g_buildPackfile = &BuildMan;
    m_folder.WriteFile("chars/man.hkx", "x");
    CAnimSkinnedMeshRes* man = g_skinnedMeshManager.Get(String("chars/man"));
    ASSERT_NE(man, nullptr);
    const int32_t handle = man->deviceHandle;
    ASSERT_NE(handle, 0);
    ASSERT_GT(man->dependencies.Count(), 0u);
    CMaterialRes* material = man->chunks[0].material;
    // Taken while both chunks are bound. Both use the default material, so this one count shows
    // the references of the two together.
    const int32_t materialRefs = material->GetRefCount();
    // Creating the buffers has already written commands; without this the check below would not
    // see the release command by itself.
    m_renderer->GetWritingFrameState()->commands.Clear();
    man->Release();
    EXPECT_EQ(man->bindPose, nullptr);
    EXPECT_EQ(man->boneCount, 0u);
    EXPECT_EQ(man->boundingPoints, nullptr);
    EXPECT_EQ(man->dependencies.Count(), 0u);
    // The material can still be read here, because its manager keeps an object whose count has
    // dropped.
    EXPECT_EQ(material->GetRefCount(), materialRefs - 2) << "both chunks' material references given back";
    EXPECT_EQ(man->GetChunkCount(), 2u) << "chunk records stay until the next build";
    std::vector<RenderCommand> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].type, uint32_t(RENDER_CMD_RELEASE_GEOMETRY));
    EXPECT_EQ(commands[0].value, uint32_t(handle));

    // The mesh stays mapped at count 0, so the same object comes back and builds its bones,
    // points, chunks and buffers anew.
    EXPECT_EQ(g_skinnedMeshManager.Get(String("chars/man")), man);
    EXPECT_EQ(man->boneCount, 3u);
    EXPECT_EQ(man->boundingPointCount, 1u);
    EXPECT_EQ(man->GetChunkCount(), 2u);
    EXPECT_NE(man->deviceHandle, 0);
    EXPECT_EQ(material->GetRefCount(), materialRefs) << "references counted once, not again by AddRef";

    // A reload while referenced gives the old binding's references back before binding again.
    EXPECT_TRUE(man->Reload());
    // If the old references were kept when binding again, the count would be 2 higher here.
    EXPECT_EQ(material->GetRefCount(), materialRefs);
    EXPECT_EQ(man->boneCount, 3u);
    man->Release();
}

TEST_F(SkinnedMeshResTest, SectionsPastSixteenBitIndicesGetANewBaseVertex) {
    using namespace SkinnedMeshResTestLocal;
    g_buildPackfile = [](const String&) {
        TestFile out;
        physkit::Mesh* mesh = out.scene->AddMesh();
        mesh->sections.resize(2);
        for (physkit::MeshSection& section : mesh->sections) {
            section.vertices.format = FullFormat();
            section.vertices.vertexCount = 40000;
            section.vertices.data.assign(40000 * sizeof(SourceVertex), 0);
            // The indices touch the first and last vertex of the section. Moved up by 40000, the
            // last becomes 79999, which does not fit in 16 bits.
            section.indexBuffers.push_back(physkit::IndexBuffer{{0, 39999, 7}, 0, true});
        }
        out.AddSkin(mesh, "Big");
        return out.file;
    };
    m_folder.WriteFile("chars/big.hkx", "x");
    CAnimSkinnedMeshRes* big = g_skinnedMeshManager.Get(String("chars/big"));
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->GetChunkCount(), 2u);
    EXPECT_EQ(big->chunks[0].baseIndex, 0u);
    EXPECT_EQ(big->chunks[0].vertexRange, 39999u);
    // The second chunk starts at its own base vertex, so its indices can stay small: base 40000
    // plus index 39999 reaches vertex 79999.
    EXPECT_EQ(big->chunks[1].baseIndex, 40000u);
    EXPECT_EQ(big->chunks[1].startIndex, 3u);
    EXPECT_EQ(big->chunks[1].vertexRange, 79999u) << "measured before the new base";
    const std::string qls = ReadFile("chars/big.qls");
    ASSERT_EQ(qls.size(), 32u * 80000 + 2u * 6 + 12);
    const size_t indices = 32u * 80000;
    // The first section's three indices take 6 bytes, so the second section's begin at offset 6.
    EXPECT_EQ(U16At(qls, indices + 6), 0);
    EXPECT_EQ(U16At(qls, indices + 8), 39999) << "copied unshifted";
    EXPECT_EQ(U16At(qls, indices + 10), 7);
    big->Release();
}

TEST_F(SkinnedMeshResTest, SkinsWithoutABindingNodeAreSkippedAndScenelessFilesBuildNothing) {
    using namespace SkinnedMeshResTestLocal;
    g_buildPackfile = [](const String& name) {
        // The builder gets the name with backslashes although the test asks for it with a slash,
        // so the comparison has to use the stored form.
        TestFile out(name != String("chars\\ghost"));
        if (!out.scene) {
            out.AddSkin(nullptr, "");
            return out.file;
        }
        // The first skin has no node and 2 bones, the second has the node "Kept" and 5 bones. The
        // chunk must then come from the second while the bind pose still comes from the first,
        // which the differing bone counts make visible.
        for (int m = 0; m < 2; ++m) {
            physkit::Mesh* mesh = out.scene->AddMesh();
            mesh->sections.resize(1);
            SetVertices(mesh->sections[0].vertices, std::vector<SourceVertex>(3));
            mesh->sections[0].indexBuffers.push_back(physkit::IndexBuffer{{0, 1, 2}, 0, true});
            out.AddSkin(mesh, m == 0 ? "" : "Kept", m == 0 ? 2 : 5);
        }
        return out.file;
    };
    m_folder.WriteFile("chars/half.hkx", "x");
    CAnimSkinnedMeshRes* half = g_skinnedMeshManager.Get(String("chars/half"));
    ASSERT_NE(half, nullptr);
    ASSERT_EQ(half->GetChunkCount(), 1u);
    EXPECT_STREQ(half->chunks[0].name.c_str(), "Kept");
    EXPECT_EQ(half->vertexCount, 3u);
    EXPECT_EQ(half->boneCount, 2u) << "the bind pose is the first skin's";
    half->Release();

    m_folder.WriteFile("chars/ghost.hkx", "x");
    CAnimSkinnedMeshRes* ghost = g_skinnedMeshManager.Get(String("chars/ghost"));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->deviceHandle, 0);
    // With no scene there is nothing to build, so no cache file may appear either.
    EXPECT_FALSE(std::ifstream(m_folder.Path("chars/ghost.qls")).good());
    ghost->Release();
}

TEST_F(SkinnedMeshResTest, CacheFileIsRewrittenOnlyWhenStale) {
    using namespace SkinnedMeshResTestLocal;
    g_buildPackfile = &BuildMan;
    m_folder.WriteFile("chars/man.hkx", "x");
    CAnimSkinnedMeshRes* man = g_skinnedMeshManager.Get(String("chars/man"));
    ASSERT_NE(man, nullptr);
    // The count has to drop to 0, as it is the next first reference that builds again and looks at
    // the cache file.
    man->Release();
    const std::string written = ReadFile("chars/man.qls");
    ASSERT_FALSE(written.empty());

    // Same stamp: left alone, whatever it holds.
    std::string current = written;
    // This changes a vertex byte and leaves the trailer alone. If the file were written again, the
    // first byte would no longer be Q.
    current[0] = 'Q';
    m_folder.WriteFile("chars/man.qls", current);
    ASSERT_EQ(g_skinnedMeshManager.Get(String("chars/man")), man);
    man->Release();
    EXPECT_EQ(ReadFile("chars/man.qls"), current);

    // Another stamp, another version, or too short to hold one: written again.
    const std::string stale[] = {
        current.substr(0, current.size() - 8) + std::string("\x01\x02\x03\x04\0\0\0\0", 8),
        current.substr(0, current.size() - 12) + std::string("\x04\0\0\0", 4) + current.substr(current.size() - 8),
        "short"};
    for (const std::string& bytes : stale) {
        m_folder.WriteFile("chars/man.qls", bytes);
        ASSERT_EQ(g_skinnedMeshManager.Get(String("chars/man")), man);
        man->Release();
        // The whole file must match the first build, so the Q carried over from the altered copy
        // has to be gone as well.
        EXPECT_EQ(ReadFile("chars/man.qls"), written);
    }

    // A cache that cannot be written is skipped; the buffers still come from that name.
    std::remove(m_folder.Path("chars/man.qls").c_str());
    // A folder of the same name makes opening the file for writing fail, whatever rights the test
    // runs with.
    m_folder.MakeFolder("chars/man.qls");
    ASSERT_EQ(g_skinnedMeshManager.Get(String("chars/man")), man);
    EXPECT_NE(man->deviceHandle, 0);
    // The memory copy is dropped even though nothing could be written.
    EXPECT_EQ(man->vertexData, nullptr);
    man->Release();
}

TEST_F(SkinnedMeshResTest, CacheFileInsideADataPackageIsNeverRewritten) {
    using namespace SkinnedMeshResTestLocal;
    g_buildPackfile = &BuildMan;
    m_folder.WriteFile("chars/man.hkx", "x");
    ASSERT_TRUE(WritePackage(m_folder.Path("data/data.bin"), {{"chars/man.qls", "shipped, another stamp"}}, ""));
    // The fixture's file system was made before the package existed, so a new one is opened over
    // the same folder. The assignment destroys the old object, and g_fileSystem must be set again
    // before anything uses it.
    m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
    g_fileSystem = m_fileSystem.get();
    CAnimSkinnedMeshRes* man = g_skinnedMeshManager.Get(String("chars/man"));
    ASSERT_NE(man, nullptr);
    EXPECT_NE(man->deviceHandle, 0);
    // The packaged bytes do not carry the current stamp, so a loose file with this content would
    // be written again. The package entry must prevent that.
    EXPECT_FALSE(std::ifstream(m_folder.Path("chars/man.qls")).good()) << "no loose copy written over it";
    man->Release();
}

TEST_F(SkinnedMeshResTest, BuffersFarPastTheBaseVertexAreRebasedNotWrapped) {
    using namespace SkinnedMeshResTestLocal;
    // 70,000 vertices lie before the second section: a 16-bit offset would wrap to 4,464.
    g_buildPackfile = [](const String&) {
        TestFile out;
        physkit::Mesh* mesh = out.scene->AddMesh();
        mesh->sections.resize(2);
        // In the test with two sections of 40000 the offset itself still fitted in 16 bits and the
        // highest index did not. Here the offset is already too large.
        const uint32_t counts[2] = {70000, 3};
        for (int s = 0; s < 2; ++s) {
            physkit::MeshSection& section = mesh->sections[size_t(s)];
            section.vertices.format = FullFormat();
            section.vertices.vertexCount = counts[s];
            section.vertices.data.assign(counts[s] * sizeof(SourceVertex), 0);
            section.indexBuffers.push_back(physkit::IndexBuffer{{0, 1, 2}, 0, true});
        }
        out.AddSkin(mesh, "Huge");
        return out.file;
    };
    m_folder.WriteFile("chars/huge.hkx", "x");
    CAnimSkinnedMeshRes* huge = g_skinnedMeshManager.Get(String("chars/huge"));
    ASSERT_NE(huge, nullptr);
    ASSERT_EQ(huge->GetChunkCount(), 2u);
    EXPECT_EQ(huge->chunks[1].baseIndex, 70000u);
    // The range is measured against the first base, 70000 + 2, although the stored indices are
    // relative to the new one.
    EXPECT_EQ(huge->chunks[1].vertexRange, 70002u);
    const std::string qls = ReadFile("chars/huge.qls");
    ASSERT_EQ(qls.size(), 32u * 70003 + 2u * 6 + 12);
    EXPECT_EQ(U16At(qls, 32u * 70003 + 6), 0) << "indices relative to the new base";
    // The third index of the second section, 4 bytes after its first, keeps its source value 2.
    EXPECT_EQ(U16At(qls, 32u * 70003 + 10), 2);
    huge->Release();
}
